-- Slideshow tracker: the commands, the panel settings, the exports and the
-- graphics check of the slideshow module, all posted by the host under
-- "SlideshowWaymark". Every report answers one notification at once; the
-- tracker keeps nothing from one notification to the next.
--
-- Raw settings never leave as they are: a labelled view (a class of the
-- host's class facility) turns each raw field into a coarse label ("YES",
-- "half opaque", "more than 500" ...). Each label is a row of a table, a raw
-- field and a rule; the panels and the export types are tables of keys.

local Tracker = require "QxWaymarkTracker"
local QxClass = import "QxClass"

local YES, NO, NOVALUE = "YES", "NO", "NOVALUE"

local KNOWN_RESOLUTIONS = {}
for _, text in ipairs {
    "3840x2160", "1920x1080", "1920x1200", "1600x1200", "1280x720", "1200x800",
    "1024x768", "640x480", "480x320", "480x270", "320x240",
} do
    KNOWN_RESOLUTIONS[text] = true
end

---------------------------------------------------------------------------
-- Label rules
---------------------------------------------------------------------------

-- A band list is tried in order and the first band whose bounds all hold
-- gives the label: eq (==), above (>), from (>=), below (<), atMost (<=).
-- Every list ends with a band without bounds, which takes the rest.
local OPACITY = {
    { "fully transparent", eq = 0 },
    { "fully opaque", eq = 1 },
    { "half transparent", above = 0, atMost = 0.5 },
    { "half opaque" },
}
local SCALE = {
    { "small scale", below = 0.2 },
    { "medium scale", from = 0.2, below = 0.4 },
    { "large scale", from = 0.4, below = 0.7 },
    { "very large scale" },
}
local DURATION = {
    { "very fast", below = 2 },
    { "fast", from = 2, below = 5 },
    { "medium", from = 5, below = 10 },
    { "slow", from = 10, below = 15 },
    { "very slow" },
}
local STROKE_WIDTH = {
    { "thin", below = 5 },
    { "medium", from = 5, below = 10 },
    { "bold", from = 10, below = 15 },
    { "very bold" },
}
-- Shadow offset and shadow radius share their bounds; a negative value falls
-- through to the last band.
local function shadowBands(noun)
    return {
        { "no " .. noun, eq = 0 },
        { "small " .. noun, above = 0, below = 0.25 },
        { "medium " .. noun, from = 0.25, below = 0.5 },
        { "large " .. noun, from = 0.5, below = 0.75 },
        { "very large " .. noun },
    }
end
local AUDIO_BALANCE = {
    { "video sound only", eq = 0 },
    { "music sound only", eq = 1 },
    { "more video sound", above = 0, atMost = 0.5 },
    { "more music sound" },
}
local PAN_AND_ZOOM_SPEED = {
    { "very slow", below = 10 },
    { "slow", from = 10, below = 20 },
    { "medium", from = 20, below = 30 },
    { "fast", from = 30, below = 40 },
    { "very fast" },
}
local PLAYBACK_SCREEN = {
    { "no screen", eq = 0 },
    { "1st screen", eq = 1 },
    { "2nd screen", eq = 2 },
    { "other screen" },
}
local TEXT_ADORNMENT_COUNT = {
    { "0 text adornment", eq = 0 },
    { "1 text adornment", eq = 1 },
    { "2 text adornments", eq = 2 },
    { ">=3 text adornments" },
}
local IMAGE_COUNT = {
    { "0", eq = 0 },
    { "less than 100", above = 0, below = 100 },
    { "more than 100", from = 100, below = 200 },
    { "more than 200", from = 200, below = 300 },
    { "more than 300", from = 300, below = 500 },
    { "more than 500", from = 500, below = 800 },
    { "more than 800", from = 800, below = 1000 },
    { "more than 1000", from = 1000, below = 2000 },
    { "more than 2000", from = 2000, below = 3000 },
    { "more than 3000", from = 3000, below = 5000 },
    { "more than 5000", from = 5000, below = 10000 },
    { "more than 10000" },
}
local JPEG_QUALITY = {
    { Tracker.spelt "maxium quality", from = 1 },
    { "high quality", from = 0.8, below = 1 },
    { "medium quality", from = 0.5, below = 0.8 },
    { "low quality" },
}
local ASPECT_RATIOS = { [0.5625] = "16:9", [0.75] = "4:3" }

-- Whether a number is in a band: every bound the band has holds.
local function inBand(band, n)
    return (band.eq == nil or n == band.eq)
        and (band.above == nil or n > band.above)
        and (band.from == nil or n >= band.from)
        and (band.below == nil or n < band.below)
        and (band.atMost == nil or n <= band.atMost)
end

-- The label of the first band that holds `n`.
local function firstBand(bands, n)
    for _, band in ipairs(bands) do
        if inBand(band, n) then return band[1] end
    end
    error("no band of " .. bands[1][1] .. " ... holds " .. n)
end

-- A band list cut, once at load, into what labels a number with it: the
-- bounds of all bands in ascending order cut the numbers into the bounds
-- themselves and the open gaps between them; no band starts or ends inside
-- a gap, so each bound and each gap has one label, that of the first band
-- holding it, worked out here. A label is then found by walking the bounds
-- up to the number: about one comparison per bound passed, and no band
-- looked into. Returns { bounds, gaps = label of the numbers below
-- bounds[i] (and above the one before), at = label of bounds[i] itself,
-- above = label of the numbers above the last bound }.
local function bandCuts(bands)
    local bounds, isBound = {}, {}
    for _, band in ipairs(bands) do
        for _, name in ipairs { "eq", "above", "from", "below", "atMost" } do
            local bound = band[name]
            if bound ~= nil and not isBound[bound] then
                isBound[bound] = true
                bounds[#bounds + 1] = bound
            end
        end
    end
    table.sort(bounds)
    -- Each gap is labelled at a number inside it, one that stays inside
    -- whatever the size of its bounds.
    local gaps, at = {}, {}
    for i, bound in ipairs(bounds) do
        local below = bounds[i - 1]
        local inside = below and below / 2 + bound / 2 or bound - 1 - math.abs(bound)
        gaps[i] = firstBand(bands, inside)
        at[i] = firstBand(bands, bound)
    end
    local last = bounds[#bounds] or 0
    return { bounds = bounds, gaps = gaps, at = at, above = firstBand(bands, last + 1 + math.abs(last)) }
end

-- A band list made, once at load, into the function that labels a number
-- (or nil for none) with it; given a field, into the function that labels
-- that field of a record, converted by `tonumber` (so a numeric text
-- counts as its number), which spares a call per label.
--
-- A raw value that is missing or not numeric has no band: it is reported
-- as "NOVALUE", the same text as a missing quality, rather than being
-- compared with a number (which would raise) or guessed into a band. NaN
-- is no number here either: it would fall through every bound into the
-- last band and pass for a real setting.
local function bandLabeller(bands, field)
    local cuts = bandCuts(bands)
    local bounds, gapLabels, boundLabels, aboveAll, count = cuts.bounds, cuts.gaps, cuts.at, cuts.above, #cuts.bounds
    return function(value)
        local n = value
        if field then n = tonumber(value[field]) end
        if n == nil or n ~= n then return NOVALUE end
        for i = 1, count do
            local bound = bounds[i]
            if n < bound then return gapLabels[i] end
            if n == bound then return boundLabels[i] end
        end
        return aboveAll
    end
end

-- The number a raw value stands for (a numeric text counts as its number),
-- or nil when it stands for none (NaN included).
local function numeric(raw)
    local n = tonumber(raw)
    if n ~= n then return nil end
    return n
end

-- The raw value at a field name or a path of names; nil wherever a step is
-- not a table, so a record missing a level reads as missing.
local function read(source, path)
    if path == nil then return nil end
    if type(path) == "string" then
        if type(source) ~= "table" then return nil end
        return source[path]
    end
    local value = source
    for i = 1, #path do
        if type(value) ~= "table" then return nil end
        value = value[path[i]]
    end
    return value
end

-- The rules. A rule makes, once at load, the labeller of one computed
-- property from the raw field it reads (the resolution two, each a name or
-- a path of names): a function of the view's source, always a table by
-- then (see `labelledView`), that reads the field and labels it in place.
local function banded(bands)
    return function(field) return bandLabeller(bands, field) end
end

-- The rules that label a number by a band list.
local BANDED_RULES = {
    opacity = OPACITY,
    scale = SCALE,
    duration = DURATION,
    strokeWidth = STROKE_WIDTH,
    shadowOffset = shadowBands("offset"),
    shadowRadius = shadowBands("radius"),
    audioBalance = AUDIO_BALANCE,
    panAndZoomSpeed = PAN_AND_ZOOM_SPEED,
    playbackScreen = PLAYBACK_SCREEN,
    jpegQuality = JPEG_QUALITY,
}

local textAdornmentLabel = bandLabeller(TEXT_ADORNMENT_COUNT)
local imageCountLabel = bandLabeller(IMAGE_COUNT)

local RULES = {
    yesNo = function(field)
        return function(raw)
            if raw[field] then return YES end
            return NO
        end
    end,
    -- Counted through the object's own iterator. An object without one
    -- cannot say how many it has: "NOVALUE" rather than a made-up 0.
    textAdornmentCount = function()
        return function(props)
            local forEach = props.forEachAdornment
            if type(forEach) ~= "function" then return NOVALUE end
            local count = 0
            forEach(props, function(adornment)
                if type(adornment) == "table" and adornment.adornment_type == "text" then
                    count = count + 1
                end
            end)
            return textAdornmentLabel(count)
        end
    end,

    -- The music files come as a list, or as nil or the empty text when there
    -- are none. Anything else is not a list of files, and its length (for a
    -- text, the number of its bytes) would be a wrong count: "NOVALUE".
    musicFileCount = function(field)
        return function(raw)
            local files = raw[field]
            if files == nil or files == "" then return "0" end
            if type(files) ~= "table" then return NOVALUE end
            return tostring(#files)
        end
    end,

    slideshowMode = function(field)
        return function(raw)
            if raw[field] then return "manual" end
            return "automatic"
        end
    end,

    quality = function(field)
        return function(raw)
            local quality = raw[field]
            if quality == nil or quality == "" then return NOVALUE end
            return quality
        end
    end,

    imageCount = function(field)
        return function(raw)
            local images = raw[field]
            return imageCountLabel(type(images) == "table" and #images or 0)
        end
    end,

    -- Only the listed sizes are reported as such; every other pair, a
    -- missing side included ("nilx1080"), is "other".
    resolution = function(width, height)
        return function(raw)
            local text = tostring(read(raw, width)) .. "x" .. tostring(read(raw, height))
            if KNOWN_RESOLUTIONS[text] then return text end
            return "other"
        end
    end,

    aspectRatio = function(field)
        return function(raw)
            local aspect = raw[field]
            if aspect == "screen" then return "screen" end
            return ASPECT_RATIOS[numeric(aspect)] or "unknown aspect ratio"
        end
    end,
}
for name, bands in pairs(BANDED_RULES) do RULES[name] = banded(bands) end

---------------------------------------------------------------------------
-- Panels and export types
---------------------------------------------------------------------------

-- Each key row: the key sent, the view property (named after its raw
-- field), the rule, and `when`: labels that keys sent earlier in the same
-- group must have for this key to be sent at all.
local PANELS = {
    { entry = "addOptionsPanelProperties", name = "OptionsPanel", keys = {
        { "ZoomToFill", "cropToFill", "yesNo" },
        { "StrokeBorder", "useFrameColor", "yesNo" },
        { "StrokeBorderWidth", "frameStrokeWidth", "strokeWidth", when = { StrokeBorder = YES } },
        { "CastShadow", "useDropShadow", "yesNo" },
        { "ShadowOpacity", "dropShadowOpacity", "opacity", when = { CastShadow = YES } },
        { "ShadowOffset", "dropShadowOffset", "shadowOffset", when = { CastShadow = YES } },
        { "ShadowRadius", "dropShadowRadius", "shadowRadius", when = { CastShadow = YES } },
    } },
    -- The identity-plate and rating keys go out whether or not the plate or
    -- the ratings are shown.
    { entry = "addOverlaysPanelProperties", name = "OverlaysPanel", keys = {
        { "ShowIdentityPlate", "showVanity", "yesNo" },
        { "IdentityColorOverride", "vanityColorOverride", "yesNo" },
        { "IdentityOpacity", "vanityOpacity", "opacity" },
        { "IdentityScale", "vanityScale", "scale" },
        { "IdentityRenderBehindImage", "vanityBehind", "yesNo" },
        { "UseWatermark", "useWatermark", "yesNo" },
        { "ShowRatings", "showRatings", "yesNo" },
        { "RatingScale", "ratingScale", "scale" },
        { "RatingOpacity", "ratingOpacity", "opacity" },
        { "ShowTextAdornments", "showCustomObjects", "yesNo" },
        { "TotalTextAdornments", "totalTextAdornments", "textAdornmentCount", when = { ShowTextAdornments = YES } },
    } },
    { entry = "addBackDropPanelProperties", name = "BackDropPanel", keys = {
        { "UseColorWash", "useGradientOverlay", "yesNo" },
        { "ColorWashOpacity", "gradientOpacity", "opacity", when = { UseColorWash = YES } },
        { "UseBackgroundImage", "useBackgroundImage", "yesNo" },
        { "BackgroundImageOpacity", "backgroundImageOpacity", "opacity", when = { UseBackgroundImage = YES } },
        { "UseBackgroundColor", "useBackgroundColor", "yesNo" },
    } },
    { entry = "addTitlesPanelProperties", name = "TitlesPanel", keys = {
        { "UseIntroScreen", "introScreen", "yesNo" },
        { "IntroScreenUseIdentityPlate", "introUseIdentityPlate", "yesNo", when = { UseIntroScreen = YES } },
        { "IntroScreenIdentityPlateOverrideColor", "introIPUseColorOverride", "yesNo", when = { UseIntroScreen = YES } },
        { "IntroScreenIdentityPlateScale", "introIdentityPlateScale", "scale", when = { UseIntroScreen = YES } },
        { "UseEndingScreen", "outroScreen", "yesNo" },
        { "EndingScreenUseIdentityPlate", "outroUseIdentityPlate", "yesNo", when = { UseEndingScreen = YES } },
        { "EndingScreenIdentityPlateOverrideColor", "outroIPUseColorOverride", "yesNo", when = { UseEndingScreen = YES } },
        { "EndingScreenIdentityPlateScale", "outroIdentityPlateScale", "scale", when = { UseEndingScreen = YES } },
    } },
    { entry = "addMusicPanelProperties", name = "MusicPanel", keys = {
        { "PlayMusic", "playMusic", "yesNo" },
        { "TotalMusics", "musicSourceFiles", "musicFileCount", when = { PlayMusic = YES } },
    } },
    -- Synchronisation, timing, pan and zoom and the audio balance belong to
    -- automatic slideshows only.
    { entry = "addPlaybackPanelProperties", name = "PlaybackPanel", keys = {
        { "SlideshowMode", "manualSlideshow", "slideshowMode" },
        { "SyncSlideToMusic", "musicSync", "yesNo", when = { SlideshowMode = "automatic" } },
        { "SlideLength", "speed", "duration", when = { SlideshowMode = "automatic", SyncSlideToMusic = NO } },
        { "CrossFades", "transitionSpeed", "duration", when = { SlideshowMode = "automatic", SyncSlideToMusic = NO } },
        { "PanAndZoom", "applyPanAndZoom", "yesNo", when = { SlideshowMode = "automatic" } },
        { "PanAndZoomSpeed", "zoomRatio", "panAndZoomSpeed", when = { SlideshowMode = "automatic", PanAndZoom = YES } },
        { "AudioBalance", "soundtrackPriority", "audioBalance", when = { SlideshowMode = "automatic" } },
        { "RepeatSlideshow", "repeatForever", "yesNo" },
        { "RandomOrder", "randomize", "yesNo" },
        { "PlaybackScreen", "screen", "playbackScreen" },
        { "BlankOtherScreens", "blankOtherScreens", "yesNo" },
        { "SlideshowQuality", "quality", "quality" },
        { "TotalImages", "imageArray", "imageCount" },
    } },
}

-- Defined beside the others but not part of a "Properties" report: the
-- host's layout panel has no settings worth a report of its own yet, and
-- the six panel groups stay the whole of that report.
local LAYOUT_PANEL = { entry = "addLayoutPanelProperties", name = "LayoutPanel", keys = {
    { "ShowGuides", "showGuides", "yesNo" },
    { "AspectPreview", "aspectPreview", "aspectRatio" },
} }

-- Keys of the export-settings group by export type. Another type gets an
-- empty group named after it.
local EXPORT_TYPES = {
    ExportPDF = { entry = "addPDFExportSettings", keys = {
        { "PDFResolution", "resolution" },
        { "PDFQuality", "quality" },
        { "PDFAutoFullScreen", "autoFullScreen" },
    } },
    ExportVideo = { entry = "addVideoExportSettings", keys = {
        { "VideoResolution", "videoResolution" },
    } },
    ExportJpeg = { entry = "addJPEGExportSettings", keys = {
        { "JpegResolution", "resolution" },
        { Tracker.spelt "Jpeguality", "quality" },
    } },
}

-- The export view's properties: name, rule, raw fields (a path for a
-- nested field).
local EXPORT_SETTINGS_PROPERTIES = {
    { "videoResolution", "resolution", from = { { "av_params", "video", "width" }, { "av_params", "video", "height" } } },
    { "resolution", "resolution", from = { "size_maxWidth", "size_maxHeight" } },
    { "quality", "jpegQuality", from = { "jpeg_quality" } },
    { "autoFullScreen", "yesNo", from = { "fullScreen" } },
}

---------------------------------------------------------------------------
-- Labelled views
---------------------------------------------------------------------------

-- What a view over a source that is no table reads its raw fields from:
-- nothing, so every field reads nil. Never written to.
local NO_FIELDS = {}

-- A read-only view over `source` (kept under `sourceField`) with one
-- computed property per row: { property, rule name, from = raw fields },
-- the raw field defaulting to the property's own name. Each property's
-- labeller is made here, once, by the row's rule; its getter labels the
-- source. Returns the class and the labellers by property name.
local function labelledView(className, sourceField, rows)
    local definition = {
        __fields = { sourceField },
        init = function(self, source) self[sourceField] = source end,
    }
    local labellers = {}
    for _, row in ipairs(rows) do
        local rule = RULES[row[2]]
        if not rule then error(className .. "." .. row[1] .. ": no rule " .. tostring(row[2])) end
        local from = row.from or { row[1] }
        local label = rule(from[1], from[2])
        labellers[row[1]] = label
        definition[row[1]] = { get = function(self)
            local source = self[sourceField]
            if type(source) ~= "table" then source = NO_FIELDS end
            return label(source)
        end }
    end
    return QxClass(className)(definition), labellers
end

local function propertyRows()
    local rows = {}
    local function addPanel(panel)
        for _, key in ipairs(panel.keys) do
            rows[#rows + 1] = { key[2], key[3] }
        end
    end
    for _, panel in ipairs(PANELS) do addPanel(panel) end
    addPanel(LAYOUT_PANEL)
    return rows
end

local QxWaymarkSlideshowProperties, PROPERTY_LABELLERS = labelledView("QxWaymarkSlideshowProperties", "_props", propertyRows())
local QxWaymarkSlideshowExportSettings =
    labelledView("QxWaymarkSlideshowExportSettings", "_settings", EXPORT_SETTINGS_PROPERTIES)

---------------------------------------------------------------------------
-- The module
---------------------------------------------------------------------------

local SUBSCRIPTIONS = {
    { "SlideshowWaymark", "CheckOGLSupport", "checkOGLSupportNotificationFunction" },
    { "SlideshowWaymark", "Commands", "commandNotificationFunction" },
    { "SlideshowWaymark", "Properties", "propertiesNotificationFunction" },
    { "SlideshowWaymark", "ExportSettings", "exportSettingsNotificationFunction" },
}

local M, link = Tracker.module { subscriptions = SUBSCRIPTIONS, unregObserver = true, forwarders = true }

-- The classes, for whoever wants a view of their own (the layout panel).
M.QxWaymarkSlideshowProperties = QxWaymarkSlideshowProperties
M.QxWaymarkSlideshowExportSettings = QxWaymarkSlideshowExportSettings

-- A panel's key rows made, once at load, into the rows its report walks:
-- { key, property (the view property, named after its raw field), rule,
-- opens, block }. The keys that depend on an earlier key (its `when`)
-- follow it in the table, so each key's dependants are the block of rows
-- right after it: `opens` is the label that lets the block be sent, and a
-- key with another label skips `block` rows. A `when` that does not nest so
-- is refused here, at load.
local function panelRows(panel)
    local keys, rows = panel.keys, {}
    for i, row in ipairs(keys) do
        local block, opens = 0, nil
        for j = i + 1, #keys do
            local when = keys[j].when
            if not (when and when[row[1]] ~= nil) then break end
            if opens ~= nil and when[row[1]] ~= opens then
                error(panel.name .. "." .. keys[j][1] .. " wants another label of " .. row[1])
            end
            block, opens = block + 1, when[row[1]]
        end
        -- What a row waits for must be just what the blocks around it open on.
        local around = {}
        for j = 1, i - 1 do
            if rows[j].opens ~= nil and j + rows[j].block >= i then around[rows[j].key] = rows[j].opens end
        end
        for key, label in pairs(row.when or {}) do
            if around[key] ~= label then error(panel.name .. "." .. row[1] .. " depends on " .. key
                .. ", but does not follow it") end
            around[key] = nil
        end
        if next(around) then error(panel.name .. "." .. row[1] .. " does not depend on " .. next(around)) end
        rows[i] = { key = row[1], property = row[2], rule = row[3], opens = opens, block = block }
    end
    return rows
end

-- Lua source of a label found by a band list's cuts, for the number `n`.
local function bandSource(cuts)
    local parts = { "if n == nil or n ~= n then label = NOVALUE" }
    for i, bound in ipairs(cuts.bounds) do
        local text = string.format("%.17g", bound)    -- the same number, read back
        parts[#parts + 1] = string.format("elseif n < %s then label = %q elseif n == %s then label = %q",
            text, cuts.gaps[i], text, cuts.at[i])
    end
    parts[#parts + 1] = string.format("else label = %q end", cuts.above)
    return table.concat(parts, " ")
end

-- The text of a small count, worked out once per count.
local COUNT_TEXTS = Tracker.memo(1000, tostring)

-- Lua source setting `label` (and `n`) as a rule's labeller would, for the
-- rules simple enough to write out, by rule name: function(row) -> source.
-- Any other rule's labeller is called.
local INLINE_RULES = {
    yesNo = function(row)
        return string.format("if raw[%q] then label = %q else label = %q end", row.property, YES, NO)
    end,
    slideshowMode = function(row)
        return string.format("if raw[%q] then label = \"manual\" else label = \"automatic\" end", row.property)
    end,
    quality = function(row)
        return string.format("label = raw[%q] if label == nil or label == \"\" then label = NOVALUE end", row.property)
    end,
    musicFileCount = function(row)
        return string.format("n = raw[%q] if n == nil or n == \"\" then label = \"0\" "
            .. "elseif type(n) ~= \"table\" then label = NOVALUE else label = counts.answers[#n] end", row.property)
    end,
    imageCount = function(row)
        return string.format("n = raw[%q] if type(n) == \"table\" then n = #n else n = 0 end ", row.property)
            .. bandSource(bandCuts(IMAGE_COUNT))
    end,
}
for name, bands in pairs(BANDED_RULES) do
    INLINE_RULES[name] = function(row)
        return string.format("n = tonumber(raw[%q]) ", row.property) .. bandSource(bandCuts(bands))
    end
end

-- The lines of a panel's report over the raw properties table `raw`,
-- adding the panel's keys in order to `groupId` through `add`: each label
-- worked out in place as its rule does (see INLINE_RULES), or by calling
-- the rule's labeller (named in `named`, as labellers[i] of `labellers`),
-- each block inside an `if` on the label that opens it.
local function panelSource(rows, lines, labellers, named)
    local closing = {}
    for i, row in ipairs(rows) do
        if row.rule == "yesNo" and row.opens == nil then
            -- No later key looks at this label: it goes straight into the call.
            lines[#lines + 1] = string.format("add(groupId, %q, raw[%q] and %q or %q)", row.key, row.property, YES, NO)
        else
            local inline = INLINE_RULES[row.rule]
            if inline then
                lines[#lines + 1] = inline(row)
            else
                local index = #labellers + 1
                labellers[index] = PROPERTY_LABELLERS[row.property]
                named[#named + 1] = string.format("local labeller%d = labellers[%d]", index, index)
                lines[#lines + 1] = string.format("label = labeller%d(raw)", index)
            end
            lines[#lines + 1] = string.format("add(groupId, %q, label)", row.key)
        end
        if row.opens ~= nil then
            lines[#lines + 1] = string.format("if label == %q then", row.opens)
            closing[#closing + 1] = i + row.block
        end
        while closing[#closing] == i do
            lines[#lines + 1] = "end"
            closing[#closing] = nil
        end
    end
end

-- Compiles a report written by `write(lines, labellers, named)` as the body
-- of `header`, once at load, and runs it in an empty environment. Written
-- from the panels' rows and the band lists, with no text from anywhere
-- else; it spares the report a function call and several table reads for
-- each key, which is most of its cost. Returns nil where the host cannot
-- compile Lua source: the panels are then read by name, with the same
-- labels.
local function compiledReport(name, header, write)
    if type(loadstring) ~= "function" then return nil end
    local lines = { "local NOVALUE, tonumber, type, counts, labellers = ...", "", header, "local label, n" }
    local labellers, named = {}, {}
    write(lines, labellers, named)
    lines[#lines + 1] = "end"
    lines[2] = table.concat(named, " ")
    local chunk = loadstring(table.concat(lines, "\n"), "=" .. name)
    if not chunk then return nil end
    setfenv(chunk, {})
    return chunk(NOVALUE, tonumber, type, COUNT_TEXTS, labellers)
end

-- A panel's report: function(raw, add, groupId).
local function compiledPanel(panel, rows)
    return compiledReport(panel.name, "return function(raw, add, groupId)", function(lines, labellers, named)
        panelSource(rows, lines, labellers, named)
    end)
end

-- The entry of a panel (category, subcategory, properties view): opens the
-- panel's group and adds its keys in order. A key's label is read only when
-- its block is sent, so a hidden key costs nothing (the adornment count
-- walks every adornment).
--
-- A view of this module's own class over a table is labelled by the
-- compiled report, on that table: what reading each property by name ends
-- in, without the class's lookup on every key. Any other view is read by
-- name. Each key goes out through the module's addToGroup, or, while that
-- is the forwarder Tracker.module made, through the core's addToGroup that
-- the forwarder calls.
local forwardAddToGroup = M.addToGroup

-- The compiled report of each panel entry made below, by the entry; each
-- panel's rows, by the panel.
local COMPILED = {}
local ROWS = {}

local function panelEntry(panel)
    local name = panel.name
    local rows = panelRows(panel)
    ROWS[panel] = rows
    local count = #rows
    local compiled = compiledPanel(panel, rows)
    local entry = function(category, subcategory, view)
        local groupId = link.core.newDataGroupWithDetails(category, subcategory, name)
        local add = M.addToGroup
        if add == forwardAddToGroup then add = link.core.addToGroup end
        local raw = compiled and getmetatable(view) == QxWaymarkSlideshowProperties and view._props
        if type(raw) == "table" then return compiled(raw, add, groupId) end
        local i = 1
        while i <= count do
            local row = rows[i]
            local label = view[row.property]
            add(groupId, row.key, label)
            if row.opens ~= nil and label ~= row.opens then i = i + row.block end
            i = i + 1
        end
    end
    COMPILED[entry] = compiled
    return entry
end

for _, panel in ipairs(PANELS) do M[panel.entry] = panelEntry(panel) end
M[LAYOUT_PANEL.entry] = panelEntry(LAYOUT_PANEL)

-- The whole "Properties" report while every panel's entry is the module's
-- own: the six panels' reports in order, each after its group is opened,
-- compiled into one function(raw, add, newGroup, namespace, key), which
-- spares a call and the lookups of its entry for each panel.
local ENTRY_NAMES, OWN_ENTRIES = {}, {}
for i, panel in ipairs(PANELS) do
    ENTRY_NAMES[i], OWN_ENTRIES[i] = panel.entry, M[panel.entry]
end
local PROPERTIES_REPORT = compiledReport("Properties", "return function(raw, add, newGroup, namespace, key)",
    function(lines, labellers, named)
        lines[#lines + 1] = "local groupId"
        for _, panel in ipairs(PANELS) do
            lines[#lines + 1] = string.format("groupId = newGroup(namespace, key, %q)", panel.name)
            panelSource(ROWS[panel], lines, labellers, named)
        end
    end)

for _, exportType in pairs(EXPORT_TYPES) do
    M[exportType.entry] = function(groupId, view)
        for _, row in ipairs(exportType.keys) do
            M.addToGroup(groupId, row[1], view[row[2]])
        end
    end
end

function M.commandNotificationFunction(_, namespace, key, value)
    M.logEvent(namespace, key, value)
end

-- A version as text; one that is a table or function counts as missing
-- ("nil"), since its text would be a memory address of this process.
local function versionText(value)
    local kind = type(value)
    if kind == "table" or kind == "function" or kind == "userdata" or kind == "thread" then value = nil end
    return Tracker.text(value)
end

-- A check result that is not a table carries nothing to report and is
-- dropped; missing fields go out as they come (the versions as "nil").
function M.checkOGLSupportNotificationFunction(_, namespace, key, result)
    if type(result) ~= "table" then return end
    local groupId = link.core.newDataGroupWithDetails(namespace, key, "avInfo")
    M.addToGroup(groupId, "failureType", result.failureType)
    M.addToGroup(groupId, "operatingSystem", result.operatingSystem)
    M.addToGroup(groupId, "majorVersion", versionText(result.majorVersion))
    M.addToGroup(groupId, "minorVersion", versionText(result.minorVersion))
end

-- Without a properties object there are no settings to label, and six
-- groups of defaults would pass for a real slideshow: nothing is sent. An
-- object missing some fields is reported, each missing field by its rule.
--
-- Each panel's entry is called with a view over the object. An entry that
-- is the module's own would label the view's object with its compiled
-- report, so that report is run here directly (all six in one while every
-- entry is the module's own), and the view is made only for an entry that
-- will read it.
local PANEL_COUNT = #PANELS

function M.propertiesNotificationFunction(_, namespace, key, props)
    if type(props) ~= "table" then return end
    local core, view = link.core, nil
    local newGroup, add = core.newDataGroupWithDetails, M.addToGroup
    if add == forwardAddToGroup then add = core.addToGroup end
    local own = PROPERTIES_REPORT ~= nil
    for i = 1, PANEL_COUNT do
        if M[ENTRY_NAMES[i]] ~= OWN_ENTRIES[i] then
            own = false
            break
        end
    end
    if own then return PROPERTIES_REPORT(props, add, newGroup, namespace, key) end
    for i = 1, PANEL_COUNT do
        local panel = PANELS[i]
        local entry = M[panel.entry]
        local compiled = COMPILED[entry]
        if compiled then
            compiled(props, add, newGroup(namespace, key, panel.name))
        else
            view = view or QxWaymarkSlideshowProperties(props)
            entry(namespace, key, view)
        end
    end
end

-- The export type names the group. A type that is not a text cannot name
-- one and is dropped; a text of an unknown type gets its group, empty.
function M.exportSettingsNotificationFunction(_, namespace, key, exportType, settings)
    if type(exportType) ~= "string" then return end
    local groupId = link.core.newDataGroupWithDetails(namespace, key, exportType)
    local view = QxWaymarkSlideshowExportSettings(settings)
    local known = EXPORT_TYPES[exportType]
    if known then M[known.entry](groupId, view) end
end

---------------------------------------------------------------------------
-- What the tracker sends and reads
---------------------------------------------------------------------------

local K = Tracker.kinds

local function bandLabels(bands, extra)
    local labels = { extra }
    for _, band in ipairs(bands) do labels[#labels + 1] = band[1] end
    return labels
end

local function reports()
    -- The kind of what each rule yields; a rule without one is a mistake
    -- the dictionary reports.
    local kinds = {
        yesNo = K.upperYesNo(),
        opacity = K.bucket(bandLabels(OPACITY, NOVALUE), { of = "the opacity" }),
        scale = K.bucket(bandLabels(SCALE, NOVALUE), { of = "the scale" }),
        duration = K.bucket(bandLabels(DURATION, NOVALUE), { of = "the duration in seconds" }),
        strokeWidth = K.bucket(bandLabels(STROKE_WIDTH, NOVALUE), { of = "the stroke's width" }),
        shadowOffset = K.bucket(bandLabels(shadowBands("offset"), NOVALUE), { of = "the shadow's offset" }),
        shadowRadius = K.bucket(bandLabels(shadowBands("radius"), NOVALUE), { of = "the shadow's radius" }),
        audioBalance = K.bucket(bandLabels(AUDIO_BALANCE, NOVALUE),
            { of = "the share of music against the video's own sound" }),
        panAndZoomSpeed = K.bucket(bandLabels(PAN_AND_ZOOM_SPEED, NOVALUE), { of = "the pan-and-zoom speed" }),
        playbackScreen = K.bucket(bandLabels(PLAYBACK_SCREEN, NOVALUE), { of = "the screen played on" }),
        jpegQuality = K.bucket(bandLabels(JPEG_QUALITY, NOVALUE), { of = "the JPEG quality" }),
        textAdornmentCount = K.bucket(bandLabels(TEXT_ADORNMENT_COUNT, NOVALUE), { of = "the text adornments" }),
        imageCount = K.bucket(bandLabels(IMAGE_COUNT), { of = "the slideshow's images" }),
        musicFileCount = K.number { of = "the music files", integer = true, also = { NOVALUE } },
        slideshowMode = K.label { "automatic", "manual" },
        quality = K.asReceived("the slideshow's quality setting, or \"NOVALUE\""),
        resolution = K.label(K.keysOf(KNOWN_RESOLUTIONS), { also = { "other" } }),
        aspectRatio = K.label(K.valuesOf(ASPECT_RATIOS), { also = { "screen", "unknown aspect ratio" } }),
    }
    local function kindOf(rule) return kinds[rule] or error("no kind for the rule " .. rule) end

    local list = {
        { event = { "SlideshowWaymark", "Commands" }, value = K.asReceived("the slideshow command's value",
              { absent = true }), about = "a slideshow command" },
        { group = { "SlideshowWaymark", "CheckOGLSupport", "avInfo" }, about = "the outcome of the OpenGL check",
          keys = {
              { "failureType", K.asReceived("the check's failure type") },
              { "operatingSystem", K.asReceived("the operating system") },
              { "majorVersion", K.asReceived("the system's major version, as text") },
              { "minorVersion", K.asReceived("the system's minor version, as text") },
          } },
    }
    for _, panel in ipairs(PANELS) do
        local keys = {}
        for _, row in ipairs(panel.keys) do keys[#keys + 1] = { row[1], kindOf(row[3]) } end
        list[#list + 1] = { group = { "SlideshowWaymark", "Properties", panel.name }, keys = keys,
                            about = "the settings of the slideshow's " .. panel.name }
    end
    local ruleOf = {}
    for _, row in ipairs(EXPORT_SETTINGS_PROPERTIES) do ruleOf[row[1]] = row[2] end
    local exportNames = K.keysOf(EXPORT_TYPES)
    for _, exportType in ipairs(exportNames) do
        local keys = {}
        for _, row in ipairs(EXPORT_TYPES[exportType].keys) do keys[#keys + 1] = { row[1], kindOf(ruleOf[row[2]]) } end
        list[#list + 1] = { group = { "SlideshowWaymark", "ExportSettings", exportType }, keys = keys,
                            about = "the settings of one slideshow export" }
    end
    list[#list + 1] = { group = { "SlideshowWaymark", "ExportSettings",
                                  K.identifier { of = "another export type", asReceived = true } }, keys = {},
                        about = "an export of a type the tracker does not know: an empty group" }
    return {
        reports = list,
        reads = {
            checkOGLSupportNotificationFunction = "the check's record: failureType, operatingSystem, "
                .. "majorVersion, minorVersion",
            commandNotificationFunction = "the value",
            propertiesNotificationFunction = "the slideshow's properties object: the raw fields of the panels, "
                .. "forEachAdornment, musicSourceFiles, imageArray",
            exportSettingsNotificationFunction = "the export type, then its settings (av_params.video.width and "
                .. "height, size_maxWidth, size_maxHeight, jpeg_quality, fullScreen)",
        },
    }
end

Tracker.declare("QxWaymarkSlideshow", { subscriptions = { SUBSCRIPTIONS }, reports = reports })

return M

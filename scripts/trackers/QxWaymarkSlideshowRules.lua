-- The slideshow tracker's rules, as data: the band lists, the rule of each
-- label, the panels and the export types. The tracker makes the labellers
-- of its views from them, and the build writes the "Properties" report out
-- of them (scripts/trackers/QxWaymarkSlideshowReport.lua is generated from
-- this module), so both are made from one form of each rule.
--
-- Nothing here reads the host: the build loads this module with nothing but
-- the tracker module.
local Tracker = require "QxWaymarkTracker"

local Rules = {}

local YES, NO = Tracker.UPPER_YES_NO[true], Tracker.UPPER_YES_NO[false]
local NOVALUE = "NOVALUE"
Rules.NOVALUE = NOVALUE
-- The label of a slideshow that is not run by hand.
local AUTOMATIC = "automatic"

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
-- A band list of steps: labels[1] below cuts[1], labels[i] from cuts[i - 1]
-- and below cuts[i], the last label (a band without bounds) for the rest.
local function steps(labels, cuts)
    local bands = {}
    for i, label in ipairs(labels) do
        bands[i] = { label, from = cuts[i - 1], below = cuts[i] }
    end
    bands[#labels] = { labels[#labels] }
    return bands
end
-- The words of a speed, fastest first: a slide's length and a pan and
-- zoom's speed run through them in opposite directions.
local SPEEDS = { "very fast", "fast", "medium", "slow", "very slow" }
local function slowestFirst(words)
    local reversed = {}
    for i = #words, 1, -1 do reversed[#reversed + 1] = words[i] end
    return reversed
end
local DURATION = steps(SPEEDS, { 2, 5, 10, 15 })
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
local PAN_AND_ZOOM_SPEED = steps(slowestFirst(SPEEDS), { 10, 20, 30, 40 })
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

---------------------------------------------------------------------------
-- Label rules
---------------------------------------------------------------------------

-- The one form of each rule, by name. `kind` says how the raw field (or
-- fields) becomes a label:
--   flag        `on` for a raw value other than nil and false, else `off`
--   setting     the raw value itself; "NOVALUE" for nil or ""
--   files       the length of a list as text: "0" for nil or "", "NOVALUE"
--               for anything else that is no table
--   length      the band of a list's length; anything that is no table
--               counts as 0
--   number      the band of the raw value as `tonumber` reads it (a
--               numeric text counts as its number); "NOVALUE" for a value
--               that stands for no number, NaN included: it would fall
--               through every bound into the last band
--   adornments  the band of how many adornments of `type` the object's own
--               iterator gives; "NOVALUE" for an object without one
--   resolution  the text of two fields joined by "x" when it is `known`,
--               else `other`
--   aspect      `screen` as it is, a known ratio's label, else `unknown`
local RULES = {
    yesNo = { kind = "flag", on = YES, off = NO },
    slideshowMode = { kind = "flag", on = "manual", off = AUTOMATIC },
    quality = { kind = "setting" },
    musicFileCount = { kind = "files" },
    imageCount = { kind = "length", bands = IMAGE_COUNT },
    textAdornmentCount = { kind = "adornments", type = "text", bands = TEXT_ADORNMENT_COUNT },
    resolution = { kind = "resolution", known = KNOWN_RESOLUTIONS, other = "other" },
    aspectRatio = { kind = "aspect", ratios = ASPECT_RATIOS, screen = "screen", unknown = "unknown aspect ratio" },
    opacity = { kind = "number", bands = OPACITY },
    scale = { kind = "number", bands = SCALE },
    duration = { kind = "number", bands = DURATION },
    strokeWidth = { kind = "number", bands = STROKE_WIDTH },
    shadowOffset = { kind = "number", bands = shadowBands("offset") },
    shadowRadius = { kind = "number", bands = shadowBands("radius") },
    audioBalance = { kind = "number", bands = AUDIO_BALANCE },
    panAndZoomSpeed = { kind = "number", bands = PAN_AND_ZOOM_SPEED },
    playbackScreen = { kind = "number", bands = PLAYBACK_SCREEN },
    jpegQuality = { kind = "number", bands = JPEG_QUALITY },
}
Rules.RULES = RULES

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
        { "SyncSlideToMusic", "musicSync", "yesNo", when = { SlideshowMode = AUTOMATIC } },
        { "SlideLength", "speed", "duration", when = { SlideshowMode = AUTOMATIC, SyncSlideToMusic = NO } },
        { "CrossFades", "transitionSpeed", "duration", when = { SlideshowMode = AUTOMATIC, SyncSlideToMusic = NO } },
        { "PanAndZoom", "applyPanAndZoom", "yesNo", when = { SlideshowMode = AUTOMATIC } },
        { "PanAndZoomSpeed", "zoomRatio", "panAndZoomSpeed", when = { SlideshowMode = AUTOMATIC, PanAndZoom = YES } },
        { "AudioBalance", "soundtrackPriority", "audioBalance", when = { SlideshowMode = AUTOMATIC } },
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

Rules.PANELS, Rules.LAYOUT_PANEL = PANELS, LAYOUT_PANEL
Rules.EXPORT_TYPES, Rules.EXPORT_SETTINGS_PROPERTIES = EXPORT_TYPES, EXPORT_SETTINGS_PROPERTIES

-- A panel's key rows made, once at load, into the rows its report walks:
-- { key, property (the view property, named after its raw field), rule,
-- opens, block }. The keys that depend on an earlier key (its `when`)
-- follow it in the table, so each key's dependants are the block of rows
-- right after it: `opens` is the label that lets the block be sent, and a
-- key with another label skips `block` rows. A `when` that does not nest so
-- is refused here, at load.
function Rules.panelRows(panel)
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


-- Every view property of the panels, the layout panel's last, as
-- { property, rule name }: the rows of the properties view.
function Rules.propertyRows()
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

return Rules

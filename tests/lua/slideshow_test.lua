-- The slideshow tracker through the host: subscriptions, commands, the
-- graphics check, the six panel groups of a "Properties" report (labels and
-- the conditions that hide keys), the layout panel, the export settings by
-- type, and bad input.

local NS = "SlideshowWaymark"

local function startSession()
    host.start()
    return test.mark()
end

local function properties(props)
    host.notify(NS, "Properties", props)
end

-- The groups after the mark as { name, keys }, checking that every one is
-- opened under the notification's namespace and key.
local function groupsSince(mark, subcategory)
    local out = {}
    for _, g in ipairs(test.groups(mark)) do
        test.eq({ g.category, g.subcategory }, { NS, subcategory }, "category of " .. tostring(g.name))
        out[#out + 1] = { g.name, g.keys }
    end
    return out
end

local function keyNames(keys)
    local names = {}
    for i, kv in ipairs(keys or {}) do names[i] = kv[1] end
    return names
end

local function list(n)
    local items = {}
    for i = 1, n do items[i] = "image" .. i end
    return items
end

-- An adornment iterator over adornments of the given types; a type that
-- is not a text stands for an adornment record that is not a table.
local function adornments(types)
    return function(_, fn)
        for _, t in ipairs(types) do
            if type(t) == "string" then fn({ adornment_type = t }) else fn(t) end
        end
    end
end

test.case("regObserver subscribes the four handlers; unregObserver removes them", function()
    startSession()
    local function ours()
        local out = {}
        for _, s in ipairs(host.subscriptions()) do
            if s.namespace == NS then
                out[#out + 1] = { s.key, s.handler, s.observer, s.persistent }
            end
        end
        return out
    end
    test.eq(ours(), {
        { "CheckOGLSupport", "checkOGLSupportNotificationFunction", "QxWaymarkSlideshow", false },
        { "Commands", "commandNotificationFunction", "QxWaymarkSlideshow", false },
        { "Properties", "propertiesNotificationFunction", "QxWaymarkSlideshow", false },
        { "ExportSettings", "exportSettingsNotificationFunction", "QxWaymarkSlideshow", false },
    })
    require("QxWaymarkSlideshow").unregObserver()
    test.eq(ours(), {})
    local m = test.mark()
    host.notify(NS, "Commands", "qx.slideshow.play")
    test.eq(test.events(m), {})
end)

test.case("a command goes out as one event under the namespace and key", function()
    local m = startSession()
    host.notify(NS, "Commands", "qx.slideshow.previewSlideshow")
    host.notify(NS, "Commands", "qx.slideshow.exportVideo")
    test.eq(test.events(m), {
        { NS, "Commands", "qx.slideshow.previewSlideshow" },
        { NS, "Commands", "qx.slideshow.exportVideo" },
    })
    test.eq(test.groups(m), {})
end)

local OGL_CASES = {
    { "a full check result", { failureType = "NoOpenGL3", operatingSystem = "Windows", majorVersion = 10, minorVersion = 0 },
      { { "avInfo", { { "failureType", "NoOpenGL3" }, { "operatingSystem", "Windows" },
                      { "majorVersion", "10" }, { "minorVersion", "0" } } } } },
    -- missing fields go out as they come; the versions as the text "nil"
    { "a result without versions", { failureType = "DriverTooOld", operatingSystem = "Windows" },
      { { "avInfo", { { "failureType", "DriverTooOld" }, { "operatingSystem", "Windows" },
                      { "majorVersion", "nil" }, { "minorVersion", "nil" } } } } },
    { "versions that are a table or a function count as missing",
      { failureType = "DriverTooOld", operatingSystem = "Windows", majorVersion = { 10 }, minorVersion = print },
      { { "avInfo", { { "failureType", "DriverTooOld" }, { "operatingSystem", "Windows" },
                      { "majorVersion", "nil" }, { "minorVersion", "nil" } } } } },
    { "no result", nil, {} },
    { "a result that is a text", "failed", {} },
}
for _, c in ipairs(OGL_CASES) do
    test.case("graphics check: " .. c[1], function()
        local m = startSession()
        host.notify(NS, "CheckOGLSupport", c[2])
        test.eq(groupsSince(m, "CheckOGLSupport"), c[3])
        test.eq(test.events(m), {})
        test.noErrors()
    end)
end

---------------------------------------------------------------------------
-- Labels: each rule through one key of its panel, with the switches that
-- let the key be sent. A value of nil stands for a missing raw field.
---------------------------------------------------------------------------
local LABEL_CASES = {
    { "yes/no", "OptionsPanel", "ZoomToFill", function(raw) return { cropToFill = raw } end, {
        { true, "YES" }, { 0, "YES" }, { "", "YES" }, { "off", "YES" }, { false, "NO" }, { nil, "NO" } } },
    { "opacity", "OptionsPanel", "ShadowOpacity",
      function(raw) return { useDropShadow = true, dropShadowOpacity = raw } end, {
        { 0, "fully transparent" }, { 1, "fully opaque" }, { 0.25, "half transparent" },
        { 0.5, "half transparent" }, { "0.5", "half transparent" }, { 0.75, "half opaque" },
        { 1.5, "half opaque" }, { -0.1, "half opaque" },
        { "dark", "NOVALUE" }, { nil, "NOVALUE" }, { "nan", "NOVALUE" }, { true, "NOVALUE" } } },
    { "scale", "OverlaysPanel", "IdentityScale", function(raw) return { vanityScale = raw } end, {
        { -1, "small scale" }, { 0.19, "small scale" }, { 0.2, "medium scale" }, { 0.39, "medium scale" },
        { 0.4, "large scale" }, { 0.69, "large scale" }, { 0.7, "very large scale" }, { "0.3", "medium scale" },
        { "big", "NOVALUE" } } },
    { "duration (slide length)", "PlaybackPanel", "SlideLength", function(raw) return { speed = raw } end, {
        { 1.9, "very fast" }, { 2, "fast" }, { 4.9, "fast" }, { 5, "medium" }, { 10, "slow" },
        { 14.9, "slow" }, { 15, "very slow" }, { "12", "slow" }, { "quick", "NOVALUE" } } },
    { "duration (cross-fades)", "PlaybackPanel", "CrossFades", function(raw) return { transitionSpeed = raw } end, {
        { 0, "very fast" }, { 2, "fast" }, { 15, "very slow" } } },
    { "stroke width", "OptionsPanel", "StrokeBorderWidth",
      function(raw) return { useFrameColor = true, frameStrokeWidth = raw } end, {
        { 4.9, "thin" }, { 5, "medium" }, { 10, "bold" }, { 14.9, "bold" }, { 15, "very bold" }, { 40, "very bold" },
        { "wide", "NOVALUE" } } },
    { "shadow offset", "OptionsPanel", "ShadowOffset",
      function(raw) return { useDropShadow = true, dropShadowOffset = raw } end, {
        { 0, "no offset" }, { 0.1, "small offset" }, { 0.25, "medium offset" }, { 0.5, "large offset" },
        { 0.74, "large offset" }, { 0.75, "very large offset" }, { -0.1, "very large offset" }, { {}, "NOVALUE" } } },
    { "shadow radius", "OptionsPanel", "ShadowRadius",
      function(raw) return { useDropShadow = true, dropShadowRadius = raw } end, {
        { 0, "no radius" }, { 0.2, "small radius" }, { 0.25, "medium radius" }, { 0.5, "large radius" },
        { 0.75, "very large radius" }, { -3, "very large radius" } } },
    { "text-adornment count", "OverlaysPanel", "TotalTextAdornments",
      function(raw) return { showCustomObjects = true, forEachAdornment = adornments(raw) } end, {
        { {}, "0 text adornment" }, { { "text" }, "1 text adornment" },
        { { "text", "image", "text" }, "2 text adornments" }, { { "text", "text", "text" }, ">=3 text adornments" },
        { { "image", 42, false, "text" }, "1 text adornment" } } },
    { "music-file count", "MusicPanel", "TotalMusics",
      function(raw) return { playMusic = true, musicSourceFiles = raw } end, {
        { nil, "0" }, { "", "0" }, { {}, "0" }, { { "a.mp3", "b.mp3", "c.mp3" }, "3" },
        -- neither a list nor empty: no count can be told
        { "song.mp3", "NOVALUE" }, { 7, "NOVALUE" }, { true, "NOVALUE" } } },
    { "slideshow mode", "PlaybackPanel", "SlideshowMode", function(raw) return { manualSlideshow = raw } end, {
        { true, "manual" }, { 0, "manual" }, { false, "automatic" }, { nil, "automatic" } } },
    { "audio balance", "PlaybackPanel", "AudioBalance", function(raw) return { soundtrackPriority = raw } end, {
        { 0, "video sound only" }, { 1, "music sound only" }, { 0.5, "more video sound" },
        { 0.51, "more music sound" }, { -0.2, "more music sound" }, { "loud", "NOVALUE" } } },
    { "pan-and-zoom speed", "PlaybackPanel", "PanAndZoomSpeed",
      function(raw) return { applyPanAndZoom = true, zoomRatio = raw } end, {
        { 9.9, "very slow" }, { 10, "slow" }, { 20, "medium" }, { 30, "fast" }, { 39.9, "fast" },
        { 40, "very fast" }, { "slowly", "NOVALUE" } } },
    { "playback screen", "PlaybackPanel", "PlaybackScreen", function(raw) return { screen = raw } end, {
        { 0, "no screen" }, { 1, "1st screen" }, { 2, "2nd screen" }, { "2", "2nd screen" }, { 3, "other screen" },
        { -1, "other screen" }, { "main", "NOVALUE" } } },
    { "quality", "PlaybackPanel", "SlideshowQuality", function(raw) return { quality = raw } end, {
        { nil, "NOVALUE" }, { "", "NOVALUE" }, { "draft", "draft" }, { "high", "high" } } },
    { "image count", "PlaybackPanel", "TotalImages",
      function(raw) return { imageArray = type(raw) == "number" and list(raw) or raw } end, {
        { 0, "0" }, { 1, "less than 100" }, { 99, "less than 100" }, { 100, "more than 100" },
        { 199, "more than 100" }, { 200, "more than 200" }, { 300, "more than 300" }, { 499, "more than 300" },
        { 500, "more than 500" }, { 800, "more than 800" }, { 1000, "more than 1000" }, { 2000, "more than 2000" },
        { 3000, "more than 3000" }, { 5000, "more than 5000" }, { 9999, "more than 5000" },
        { 10000, "more than 10000" }, { 12000, "more than 10000" },
        -- not a list of images
        { nil, "0" }, { "many", "0" }, { true, "0" } } },
}
for _, c in ipairs(LABEL_CASES) do
    local rule, panel, key, props, values = c[1], c[2], c[3], c[4], c[5]
    test.case("label rule " .. rule .. " (" .. panel .. "/" .. key .. ")", function()
        startSession()
        local actual, expected = {}, {}
        for i, v in ipairs(values) do
            local m = test.mark()
            properties(props(v[1]))
            local reported = test.groupValues(panel, m)[1] or {}
            local shown = test.render(v[1])
            actual[i] = { shown, reported[key] or "<not sent>" }
            expected[i] = { shown, v[2] }
        end
        test.eq(actual, expected)
        test.noErrors()
    end)
end

---------------------------------------------------------------------------
-- The "Sent" conditions: which keys each panel sends
---------------------------------------------------------------------------
local CONDITION_CASES = {
    { "no border and no shadow hide their details", "OptionsPanel", {},
      { "ZoomToFill", "StrokeBorder", "CastShadow" } },
    { "a border and a shadow show their details", "OptionsPanel", { useFrameColor = 0, useDropShadow = "" },
      { "ZoomToFill", "StrokeBorder", "StrokeBorderWidth", "CastShadow", "ShadowOpacity", "ShadowOffset", "ShadowRadius" } },
    { "plate and rating keys go out even when neither is shown", "OverlaysPanel", { showVanity = false, showRatings = false },
      { "ShowIdentityPlate", "IdentityColorOverride", "IdentityOpacity", "IdentityScale", "IdentityRenderBehindImage",
        "UseWatermark", "ShowRatings", "RatingScale", "RatingOpacity", "ShowTextAdornments" } },
    { "shown text adornments are counted", "OverlaysPanel", { showCustomObjects = true, forEachAdornment = adornments {} },
      { "ShowIdentityPlate", "IdentityColorOverride", "IdentityOpacity", "IdentityScale", "IdentityRenderBehindImage",
        "UseWatermark", "ShowRatings", "RatingScale", "RatingOpacity", "ShowTextAdornments", "TotalTextAdornments" } },
    { "no colour wash and no background image hide their opacities", "BackDropPanel", {},
      { "UseColorWash", "UseBackgroundImage", "UseBackgroundColor" } },
    { "a colour wash and a background image show their opacities", "BackDropPanel",
      { useGradientOverlay = true, useBackgroundImage = true },
      { "UseColorWash", "ColorWashOpacity", "UseBackgroundImage", "BackgroundImageOpacity", "UseBackgroundColor" } },
    { "an intro screen alone shows its plate keys", "TitlesPanel", { introScreen = true },
      { "UseIntroScreen", "IntroScreenUseIdentityPlate", "IntroScreenIdentityPlateOverrideColor",
        "IntroScreenIdentityPlateScale", "UseEndingScreen" } },
    { "an ending screen alone shows its plate keys", "TitlesPanel", { outroScreen = true },
      { "UseIntroScreen", "UseEndingScreen", "EndingScreenUseIdentityPlate",
        "EndingScreenIdentityPlateOverrideColor", "EndingScreenIdentityPlateScale" } },
    { "no music hides the count", "MusicPanel", { musicSourceFiles = { "a.mp3" } }, { "PlayMusic" } },
    { "a manual slideshow sends exactly seven keys", "PlaybackPanel",
      { manualSlideshow = true, musicSync = false, applyPanAndZoom = true },
      { "SlideshowMode", "RepeatSlideshow", "RandomOrder", "PlaybackScreen", "BlankOtherScreens",
        "SlideshowQuality", "TotalImages" } },
    { "an automatic slideshow synchronised to music has no timings", "PlaybackPanel", { musicSync = true },
      { "SlideshowMode", "SyncSlideToMusic", "PanAndZoom", "AudioBalance", "RepeatSlideshow", "RandomOrder",
        "PlaybackScreen", "BlankOtherScreens", "SlideshowQuality", "TotalImages" } },
    { "an automatic slideshow with pan and zoom sends every key", "PlaybackPanel", { applyPanAndZoom = true },
      { "SlideshowMode", "SyncSlideToMusic", "SlideLength", "CrossFades", "PanAndZoom", "PanAndZoomSpeed",
        "AudioBalance", "RepeatSlideshow", "RandomOrder", "PlaybackScreen", "BlankOtherScreens",
        "SlideshowQuality", "TotalImages" } },
}
for _, c in ipairs(CONDITION_CASES) do
    test.case(c[2] .. ": " .. c[1], function()
        local m = startSession()
        properties(c[3])
        local found
        for _, g in ipairs(test.groups(m)) do
            if g.name == c[2] then found = g end
        end
        test.eq(keyNames(found and found.keys), c[4])
    end)
end

test.case("hidden text adornments are not even counted", function()
    local m = startSession()
    local walked = false
    properties({ showCustomObjects = false, forEachAdornment = function() walked = true end })
    test.eq(walked, false)
    test.eq(keyNames(test.groups(m)[2].keys)[10], "ShowTextAdornments")
    test.eq(#test.groups(m)[2].keys, 10)
end)

test.case("one report: six groups in panel order, each complete before the next opens, no layout panel", function()
    local m = startSession()
    properties({
        cropToFill = true, useFrameColor = true, frameStrokeWidth = 12, useDropShadow = true,
        dropShadowOpacity = 0.3, dropShadowOffset = 0.6, dropShadowRadius = 0.1,
        showVanity = true, vanityOpacity = 1, vanityScale = 0.5, showCustomObjects = true,
        forEachAdornment = adornments { "text", "text", "image" }, useGradientOverlay = true, gradientOpacity = 0,
        introScreen = true, introIdentityPlateScale = 0.1, playMusic = true, musicSourceFiles = { "a.mp3", "b.mp3" },
        speed = 4, transitionSpeed = 1, applyPanAndZoom = true, zoomRatio = 25, soundtrackPriority = 0.8,
        repeatForever = true, screen = 1, quality = "high", imageArray = list(250), showGuides = true,
    })
    local opened, order = nil, {}
    for _, r in ipairs(test.calls("UsageJournal", nil, m)) do
        if r.fn == "UTNewDataGroup" then
            opened = r.group
            order[#order + 1] = r.name
        elseif r.fn == "UTAddToGroup" then
            test.eq(r.group, opened, "key " .. r.key .. " goes to the group opened last")
        end
    end
    test.eq(order, { "OptionsPanel", "OverlaysPanel", "BackDropPanel", "TitlesPanel", "MusicPanel", "PlaybackPanel" })
    test.eq(groupsSince(m, "Properties"), {
        { "OptionsPanel", { { "ZoomToFill", "YES" }, { "StrokeBorder", "YES" }, { "StrokeBorderWidth", "bold" },
            { "CastShadow", "YES" }, { "ShadowOpacity", "half transparent" }, { "ShadowOffset", "large offset" },
            { "ShadowRadius", "small radius" } } },
        { "OverlaysPanel", { { "ShowIdentityPlate", "YES" }, { "IdentityColorOverride", "NO" },
            { "IdentityOpacity", "fully opaque" }, { "IdentityScale", "large scale" },
            { "IdentityRenderBehindImage", "NO" }, { "UseWatermark", "NO" }, { "ShowRatings", "NO" },
            { "RatingScale", "NOVALUE" }, { "RatingOpacity", "NOVALUE" }, { "ShowTextAdornments", "YES" },
            { "TotalTextAdornments", "2 text adornments" } } },
        { "BackDropPanel", { { "UseColorWash", "YES" }, { "ColorWashOpacity", "fully transparent" },
            { "UseBackgroundImage", "NO" }, { "UseBackgroundColor", "NO" } } },
        { "TitlesPanel", { { "UseIntroScreen", "YES" }, { "IntroScreenUseIdentityPlate", "NO" },
            { "IntroScreenIdentityPlateOverrideColor", "NO" }, { "IntroScreenIdentityPlateScale", "small scale" },
            { "UseEndingScreen", "NO" } } },
        { "MusicPanel", { { "PlayMusic", "YES" }, { "TotalMusics", "2" } } },
        { "PlaybackPanel", { { "SlideshowMode", "automatic" }, { "SyncSlideToMusic", "NO" }, { "SlideLength", "fast" },
            { "CrossFades", "very fast" }, { "PanAndZoom", "YES" }, { "PanAndZoomSpeed", "medium" },
            { "AudioBalance", "more music sound" }, { "RepeatSlideshow", "YES" }, { "RandomOrder", "NO" },
            { "PlaybackScreen", "1st screen" }, { "BlankOtherScreens", "NO" }, { "SlideshowQuality", "high" },
            { "TotalImages", "more than 200" } } },
    })
    test.eq(test.events(m), {})
end)

test.case("the layout panel: guides and the aspect preview, on its own entry", function()
    local m = startSession()
    local slideshow = require "QxWaymarkSlideshow"
    local cases = {
        { "screen", "screen" }, { 0.5625, "16:9" }, { 9 / 16, "16:9" }, { 0.75, "4:3" }, { "0.75", "4:3" },
        { 1.5, "unknown aspect ratio" }, { "wide", "unknown aspect ratio" }, { nil, "unknown aspect ratio" },
    }
    local expected = {}
    for i, c in ipairs(cases) do
        local view = slideshow.QxWaymarkSlideshowProperties { showGuides = i % 2 == 1, aspectPreview = c[1] }
        slideshow.addLayoutPanelProperties(NS, "Properties", view)
        expected[i] = { "LayoutPanel", { { "ShowGuides", i % 2 == 1 and "YES" or "NO" }, { "AspectPreview", c[2] } } }
    end
    test.eq(groupsSince(m, "Properties"), expected)
end)

---------------------------------------------------------------------------
-- Export settings
---------------------------------------------------------------------------
local EXPORT_CASES = {
    { "a PDF export", "ExportPDF", { size_maxWidth = 1920, size_maxHeight = 1080, jpeg_quality = 0.9, fullScreen = true },
      { { "PDFResolution", "1920x1080" }, { "PDFQuality", "high quality" }, { "PDFAutoFullScreen", "YES" } } },
    { "a PDF export of an unlisted size", "ExportPDF", { size_maxWidth = 1080, size_maxHeight = 1920, jpeg_quality = 1 },
      { { "PDFResolution", "other" }, { "PDFQuality", "maxium quality" }, { "PDFAutoFullScreen", "NO" } } },
    { "a video export", "ExportVideo", { av_params = { video = { width = 1280, height = 720 } }, size_maxWidth = 640 },
      { { "VideoResolution", "1280x720" } } },
    { "a video export of 2560x1440", "ExportVideo", { av_params = { video = { width = 2560, height = 1440 } } },
      { { "VideoResolution", "other" } } },
    { "a video export without video parameters", "ExportVideo", { av_params = "default" },
      { { "VideoResolution", "other" } } },
    { "a JPEG export of numeric texts", "ExportJpeg", { size_maxWidth = "3840", size_maxHeight = "2160", jpeg_quality = "0.5" },
      { { "JpegResolution", "3840x2160" }, { "Jpeguality", "medium quality" } } },
    { "a JPEG export of low quality", "ExportJpeg", { size_maxWidth = 320, size_maxHeight = 240, jpeg_quality = 0.49 },
      { { "JpegResolution", "320x240" }, { "Jpeguality", "low quality" } } },
    { "a JPEG export at 0.8", "ExportJpeg", { jpeg_quality = 0.8 },
      { { "JpegResolution", "other" }, { "Jpeguality", "high quality" } } },
    { "a JPEG export with a quality that is no number", "ExportJpeg", { jpeg_quality = "best" },
      { { "JpegResolution", "other" }, { "Jpeguality", "NOVALUE" } } },
    { "a PDF export without settings", "ExportPDF", nil,
      { { "PDFResolution", "other" }, { "PDFQuality", "NOVALUE" }, { "PDFAutoFullScreen", "NO" } } },
    { "an export of an unknown type", "ExportGif", { size_maxWidth = 1920, size_maxHeight = 1080 }, {} },
}
for _, c in ipairs(EXPORT_CASES) do
    test.case("export settings: " .. c[1], function()
        local m = startSession()
        host.notify(NS, "ExportSettings", c[2], c[3])
        test.eq(groupsSince(m, "ExportSettings"), { { c[2], c[4] } })
        test.noErrors()
    end)
end

test.case("export settings whose type is not a text name no group and send nothing", function()
    local m = startSession()
    host.notify(NS, "ExportSettings", nil, { jpeg_quality = 1 })
    host.notify(NS, "ExportSettings", 3, { jpeg_quality = 1 })
    test.eq(test.groups(m), {})
    test.noErrors()
end)

---------------------------------------------------------------------------
-- Bad input
---------------------------------------------------------------------------
test.case("a properties notification without an object sends nothing", function()
    local m = startSession()
    for _, value in ipairs { false, 7, "props", true } do properties(value) end
    properties(nil)
    test.eq(test.groups(m), {})
    test.noErrors()
end)

test.case("a properties object missing every field still gives the six groups, labelled as missing", function()
    local m = startSession()
    properties({})
    local values = test.groupValues("OptionsPanel", m)[1]
    test.eq(values, { ZoomToFill = "NO", StrokeBorder = "NO", CastShadow = "NO" })
    test.eq(test.groupValues("PlaybackPanel", m)[1], {
        SlideshowMode = "automatic", SyncSlideToMusic = "NO", SlideLength = "NOVALUE", CrossFades = "NOVALUE",
        PanAndZoom = "NO", AudioBalance = "NOVALUE", RepeatSlideshow = "NO", RandomOrder = "NO",
        PlaybackScreen = "NOVALUE", BlankOtherScreens = "NO", SlideshowQuality = "NOVALUE", TotalImages = "0",
    })
    test.eq(#test.groups(m), 6)
    test.noErrors()
end)

test.case("shown text adornments of an object that cannot list them are NOVALUE", function()
    local m = startSession()
    properties({ showCustomObjects = true })
    properties({ showCustomObjects = true, forEachAdornment = "all of them" })
    local reported = test.groupValues("OverlaysPanel", m)
    test.eq({ reported[1].TotalTextAdornments, reported[2].TotalTextAdornments }, { "NOVALUE", "NOVALUE" })
    test.noErrors()
end)

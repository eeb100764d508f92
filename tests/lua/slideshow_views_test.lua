-- The slideshow tracker's panel entries over its labelled view: what they
-- send is what the view reads by name, whether the entry is given the view
-- itself or any object that reads like it; the "Properties" report the
-- build writes out of the same rules sends just that; and a report made
-- while another is being made (a host object that notifies from inside a
-- field read) leaves both whole.

local NS = "SlideshowWaymark"

local PANEL_ENTRIES = {
    "addOptionsPanelProperties", "addOverlaysPanelProperties", "addBackDropPanelProperties",
    "addTitlesPanelProperties", "addMusicPanelProperties", "addPlaybackPanelProperties",
    "addLayoutPanelProperties",
}

local function list(n)
    local items = {}
    for i = 1, n do items[i] = i end
    return items
end

-- Objects that reach every rule and both sides of every condition.
local OBJECTS = {
    { "every switch on", {
        cropToFill = true, useFrameColor = true, frameStrokeWidth = 12, useDropShadow = true,
        dropShadowOpacity = 0.3, dropShadowOffset = 0.6, dropShadowRadius = -1, showVanity = true,
        vanityColorOverride = 0, vanityOpacity = 1, vanityScale = 0.5, vanityBehind = "", useWatermark = true,
        showRatings = true, ratingScale = 0.2, ratingOpacity = 0, showCustomObjects = true,
        forEachAdornment = function(_, fn) fn({ adornment_type = "text" }) end,
        useGradientOverlay = true, gradientOpacity = 0.5, useBackgroundImage = true, backgroundImageOpacity = 0.75,
        useBackgroundColor = true, introScreen = true, introUseIdentityPlate = true, introIPUseColorOverride = true,
        introIdentityPlateScale = 0.1, outroScreen = true, outroUseIdentityPlate = true,
        outroIPUseColorOverride = true, outroIdentityPlateScale = 0.9, playMusic = true,
        musicSourceFiles = { "a.mp3" }, speed = 4, transitionSpeed = 15, applyPanAndZoom = true, zoomRatio = 39.9,
        soundtrackPriority = 0.5, repeatForever = true, randomize = true, screen = 2, blankOtherScreens = true,
        quality = "draft", imageArray = list(250), showGuides = true, aspectPreview = 0.5625,
    } },
    { "every field missing", {} },
    { "numeric texts and a manual slideshow", {
        useFrameColor = true, frameStrokeWidth = "5", useDropShadow = true, dropShadowOpacity = "1",
        dropShadowOffset = "0", dropShadowRadius = "0.25", vanityScale = "0.4", manualSlideshow = true,
        musicSync = false, speed = "12", screen = "0", aspectPreview = "0.75",
    } },
    { "an automatic slideshow synchronised to music", {
        musicSync = true, speed = 1, applyPanAndZoom = false, zoomRatio = 5, playMusic = true, musicSourceFiles = "",
        quality = "", imageArray = "all of them", aspectPreview = "screen",
    } },
}

-- Reads every name through the view, without being one.
local function lookalike(view)
    return setmetatable({}, { __index = function(_, name) return view[name] end })
end

-- The groups sent since the mark as { name, keys }, without group ids.
local function sentSince(mark)
    local out = {}
    for _, g in ipairs(test.groups(mark)) do out[#out + 1] = { g.name, g.keys } end
    return out
end

local function report(slideshow, view)
    local m = test.mark()
    for _, entry in ipairs(PANEL_ENTRIES) do slideshow[entry](NS, "Properties", view) end
    return sentSince(m)
end

test.case("each panel sends what the view reads by name, given the view or an object that reads like it", function()
    host.start()
    local slideshow = require "QxWaymarkSlideshow"
    for _, c in ipairs(OBJECTS) do
        local view = slideshow.QxWaymarkSlideshowProperties(c[2])
        local fromView, fromLookalike = report(slideshow, view), report(slideshow, lookalike(view))
        test.eq(fromView, fromLookalike, c[1])
        test.eq(#fromView, #PANEL_ENTRIES, c[1])
        local values = {}
        for _, g in ipairs(fromView) do
            for _, kv in ipairs(g[2]) do values[kv[1]] = kv[2] end
        end
        test.eq({ values.ZoomToFill, values.SlideshowMode, values.AspectPreview },
                { view.cropToFill, view.manualSlideshow, view.aspectPreview }, c[1])
    end
    -- A view over something that is no table reads every field as missing.
    local overEmpty = report(slideshow, slideshow.QxWaymarkSlideshowProperties({}))
    for _, source in ipairs { 7, true, "props" } do
        test.eq(report(slideshow, slideshow.QxWaymarkSlideshowProperties(source)), overEmpty, tostring(source))
    end
    test.noErrors()
end)

-- The six panels of a "Properties" report, without the layout panel.
local PROPERTIES_ENTRIES = { unpack(PANEL_ENTRIES, 1, 6) }

test.case("the written-out \"Properties\" report sends what the panels read through the view by name", function()
    host.start()
    local slideshow = require "QxWaymarkSlideshow"
    for _, c in ipairs(OBJECTS) do
        local m = test.mark()
        host.notify(NS, "Properties", c[2])
        local written = sentSince(m)
        m = test.mark()
        local view = lookalike(slideshow.QxWaymarkSlideshowProperties(c[2]))
        for _, entry in ipairs(PROPERTIES_ENTRIES) do slideshow[entry](NS, "Properties", view) end
        test.eq(written, sentSince(m), c[1])
        test.eq(#written, #PROPERTIES_ENTRIES, c[1])
    end
    -- With one entry replaced, every panel is read through a view: the same groups.
    local plain = slideshow.addMusicPanelProperties
    slideshow.addMusicPanelProperties = function(...) return plain(...) end
    for _, c in ipairs(OBJECTS) do
        local m = test.mark()
        host.notify(NS, "Properties", c[2])
        local throughViews = sentSince(m)
        slideshow.addMusicPanelProperties = plain
        m = test.mark()
        host.notify(NS, "Properties", c[2])
        test.eq(throughViews, sentSince(m), c[1])
        slideshow.addMusicPanelProperties = function(...) return plain(...) end
    end
    test.noErrors()
end)

test.case("a report made from inside a field read leaves both reports whole", function()
    local inner = { cropToFill = true, useDropShadow = true, dropShadowOpacity = 0, manualSlideshow = true }
    local plain = { useFrameColor = true, frameStrokeWidth = 3, useDropShadow = true, dropShadowOpacity = 0.5,
                    dropShadowOffset = 0.1, dropShadowRadius = 0.6, introScreen = true }
    host.start()
    local m = test.mark()
    host.notify(NS, "Properties", inner)
    local innerAlone = sentSince(m)
    m = test.mark()
    host.notify(NS, "Properties", plain)
    local plainAlone = sentSince(m)

    -- The same settings, but reading "dropShadowOpacity" (after "CastShadow",
    -- which decides the two keys after it) makes the host send another report.
    local fields = {}
    for k, v in pairs(plain) do fields[k] = v end
    fields.dropShadowOpacity = nil
    local nested = false
    local outer = setmetatable(fields, { __index = function(_, name)
        if name ~= "dropShadowOpacity" then return nil end
        if not nested then
            nested = true
            host.notify(NS, "Properties", inner)
        end
        return plain.dropShadowOpacity
    end })
    m = test.mark()
    host.notify(NS, "Properties", outer)
    local expected = { plainAlone[1] }
    for _, g in ipairs(innerAlone) do expected[#expected + 1] = g end
    for i = 2, #plainAlone do expected[#expected + 1] = plainAlone[i] end
    test.eq(sentSince(m), expected)
    test.truthy(nested, "the inner report was sent")
    test.noErrors()
end)

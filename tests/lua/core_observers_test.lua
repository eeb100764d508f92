-- The core's own observers: commands and undoable actions with their
-- filters and parameter cut, the switching of those subscriptions on module
-- changes, the library tracker's visits, photo merges and the small
-- pass-through handlers.

local PREFIX = "com.corvane.oakmere."

local function command(id, key)
    host.notify("QxCommand", key or "willPerformCommandWithID", id)
end

local function undo(name)
    host.notify("QxUndo", "didUndo", name)
end

-- The events that reach the journal for `send`, after a mark.
local function eventsOf(send)
    local m = test.mark()
    send()
    return test.events(m)
end

local function inModule(short, config)
    if config then host.configure(config) end
    host.start()
    host.switchModule(short)
end

local function subscriptionsOf(observer)
    local out = {}
    for _, s in ipairs(host.subscriptions()) do
        if s.observer == observer then out[#out + 1] = s.namespace .. "/" .. s.key end
    end
    table.sort(out)
    return out
end

local function has(list, item)
    for _, x in ipairs(list) do
        if x == item then return true end
    end
    return false
end

---------------------------------------------------------------------------
-- Commands
---------------------------------------------------------------------------
-- Identifiers the core never logs, exactly as the host sends them.
local FILTERED_COMMAND_IDS = {
    "qx.develop.resetImageSettings", "qx.develop.resetSettings", "qx.develop.setAutoTone",
    "qx.develop.setImageSettingsTable", "qx.develop.updateImageForAutoSettings", "qx.file.revert",
    "qx.file.save", "qx.library.addOrRemoveFromTargetCollection",
    "qx.library.content.setContentForItemAndModule", "qx.library.keywords.applyFromString",
    "qx.library.keywords.addSingleKeyword", "qx.library.keywords.appendFromString",
    "qx.library.metadata.set", "qx.library.nextImage", "qx.library.prevImage",
    "qx.library.setHighlightedCollection", "qx.photobin.availableImagesChanged", "qx.photobin.nextImage",
    "qx.photobin.previousImage", "qx.photobin.selectionChanged", "qx.quickDevelop.adjustImage",
    "qx.quickDevelop.adjustWhiteBalance", "qx.quickDevelop.setPreset", "qx.quickDevelop.setWhiteBalance",
    "qx.quickDevelop.cropAspect", "qx.develop.setTreatment",
    "qx.file.import", "qx.library.showPreviousImport", "qx.library.folders.expandFolder",
    "qx.library.convertDNG", "qx.import.autoImport.imageImported", "qx.develop.removeSnapshot",
    "qx.develop.addSnapshot", "qx.develop.updateSnapshot", "qx.develop.applySnapshotSettings",
    "qx.develop.copySnapshotToBeforeSettings", "qx.develop.view.white_balance", "qx.develop.view.hand",
    "qx.develop.resetPaintBasedCorrections", "qx.develop.resetCircularGradientBasedCorrections",
    "qx.develop.resetGradientBasedCorrections", "qx.develop.resetRedeyes", "qx.develop.resetRetouch",
    "qx.develop.resetCropSettings", "qx.develop.resetTransforms", "qx.library.gridKeyPress",
    "qx.library.showImages", "qx.library.showLoupe", "qx.library.showCompare", "qx.library.showSurvey",
    "qx.library.setPick", "qx.library.pickNoBezel.1", "qx.library.pickNoBezel.0",
    "qx.library.pickNoBezel.-1", "qx.library.pick.1", "qx.library.pick.0", "qx.library.pick.-1",
    "qx.library.pick.toggle", "qx.library.pick.increase", "qx.library.pick.decrease",
    "qx.library.label.noBezel.1", "qx.library.label.noBezel.2", "qx.library.label.noBezel.3",
    "qx.library.label.noBezel.4", "qx.library.label.noBezel.5", "qx.library.label.noBezel.clearAll",
    "qx.library.label.1", "qx.library.label.2", "qx.library.label.3", "qx.library.label.4",
    "qx.library.label.5", "qx.library.label.clearAll", "qx.library.setRating", "qx.library.rating.0",
    "qx.library.rating.1", "qx.library.rating.2", "qx.library.rating.3", "qx.library.rating.4",
    "qx.library.rating.5", "qx.library.rating.increase", "qx.library.rating.decrease",
    "qx.library.showFaceKeyWord", "qx.library.faces.showFaceInFaceKeywordView",
    "qx.library.faces.setName", "qx.library.showFaces",
}

local COMMAND_WHAT_FILTERED = {
    "willPerformAnonymousCommand", "didPerformAnonymousCommand", "willPerformCommandWithDescriptor",
    "didPerformCommandWithDescriptor", "didPerformCommandWithID",
}

test.case("every filtered command identifier is dropped", function()
    inModule("map")
    test.eq(#FILTERED_COMMAND_IDS, 26 + 59)
    test.eq(eventsOf(function()
        for _, id in ipairs(FILTERED_COMMAND_IDS) do command(id) end
    end), {})
end)

test.case("every filtered command key is dropped, whatever the identifier", function()
    inModule("map")
    test.eq(eventsOf(function()
        for _, key in ipairs(COMMAND_WHAT_FILTERED) do command("qx.map.zoomIn", key) end
    end), {})
    test.eq(eventsOf(function() command("qx.map.zoomIn", "willPerformCommandWithID") end),
        { { "map", "User Command", "map.zoomIn" } })
end)

local COMMANDS = {
    { "qx.map.zoomIn", "map.zoomIn" },
    { "qx.map.zoomIn = 3", "map.zoomIn" },
    { "qx.map.setStyle : satellite", "map.setStyle" },
    { "qx.map.setStyle\t=terrain", "map.setStyle" },
    { "qx.map.pin=42", "map.pin=42" },                       -- no white space before "=": no cut
    { "qx.qx.map.twice", "qx.map.twice" },                   -- "qx." goes once
    { "plugin.qx.map.inner", "plugin.qx.map.inner" },        -- and only at the start
    { "qxAmap.lookalike", "qxAmap.lookalike" },              -- its dot is no wildcard
    { "QX.library.folders.expandFolder", "QX.library.folders.expandFolder" },  -- case-sensitive, not filtered
    { "qx.file.import = watched", "file.import" },           -- filtered only as received, bare
    { "qx.file.import", nil },
    { "qx.library.folders.expandFolder", nil },
    { "qx.develop.resetCircularGradientBasedCorrections", nil },
    { "qx.develop.resetGradientBasedCorrections", nil },
}

test.case("commands are cut at their parameter and lose a leading qx.", function()
    inModule("map")
    for _, c in ipairs(COMMANDS) do
        local expected = c[2] and { { "map", "User Command", c[2] } } or {}
        test.eq(eventsOf(function() command(c[1]) end), expected, c[1])
    end
end)

-- The reported form of an identifier is kept once made; the kept forms
-- start over after a few hundred identifiers.
test.case("a command seen before is reported as the first time, also after many others", function()
    inModule("map")
    local function all() for _, c in ipairs(COMMANDS) do command(c[1]) end end
    local first = eventsOf(all)
    test.eq(eventsOf(all), first, "seen once before")
    local many = eventsOf(function() for i = 1, 1200 do command("qx.map.step" .. i .. " = " .. i) end end)
    test.eq(#many, 1200)
    test.eq(many[1200], { "map", "User Command", "map.step1200" })
    test.eq(eventsOf(all), first, "after many others")
end)

test.case("a command identifier that is no text is dropped without an error", function()
    inModule("map")
    test.eq(eventsOf(function()
        command(42)
        command({ id = "qx.map.zoomIn" })
        command(nil)
        command(true)
    end), {})
end)

test.case("commands while no module is current are dropped", function()
    host.configure { module = false }
    host.start()
    test.eq(eventsOf(function() command("qx.map.zoomIn") end), {})
end)

---------------------------------------------------------------------------
-- Undoable actions
---------------------------------------------------------------------------
local UNDO = {
    { "Rotate Left", "map-Rotate Left" },
    { "Crop = 16x9", "map-Crop" },
    { nil, "map-undo_error" },
    { false, "map-undo_error" },
    { "Add to Target Collection Trip 2019", "map-Add to Target Collection" },
    { "Target Collection Trip 2019", nil },
    { "  Target Collection", nil },
    { "Module Change", nil },
    { "Apply Gallery Template", nil },
    { "Delete Collection", nil },
    { "NOVALUE", nil },
    { 12, nil },
    { { name = "Rotate" }, nil },
}

test.case("undo actions are filtered, cut and logged with the module's name", function()
    inModule("map")
    for i, c in ipairs(UNDO) do
        local expected = c[2] and { { "map", "Recoverable Action", c[2] } } or {}
        test.eq(eventsOf(function() undo(c[1]) end), expected, "row " .. i)
    end
end)

test.case("both undo notifications reach the same handler", function()
    inModule("map")
    test.eq(eventsOf(function()
        host.notify("QxWaymark", "undoAction", "Flip Horizontal")
        host.notify("QxUndo", "didRedo", "Flip Vertical")
    end), { { "map", "Recoverable Action", "map-Flip Horizontal" }, { "map", "Recoverable Action", "map-Flip Vertical" } })
end)

test.case("undo in the slideshow module is never logged", function()
    inModule("slideshow")
    test.eq(eventsOf(function()
        undo("Change Template")
        undo(nil)
    end), {})
end)

---------------------------------------------------------------------------
-- Module changes
---------------------------------------------------------------------------
local COMMAND_SUBSCRIPTIONS = { "QxCommand/ALL", "QxUndo/ALL", "QxWaymark/undoAction" }

local function commandSubscriptions()
    local out = {}
    for _, s in ipairs(subscriptionsOf("QxWaymark")) do
        if has(COMMAND_SUBSCRIPTIONS, s) then out[#out + 1] = s end
    end
    return out
end

local function commandAndUndo()
    return eventsOf(function()
        command("qx.tool.run")
        undo("Paint")
    end)
end

test.case("until the first module change commands are logged in every module", function()
    host.configure { module = "library" }
    host.start()
    test.eq(commandAndUndo(), {
        { "library", "User Command", "tool.run" }, { "library", "Recoverable Action", "library-Paint" },
    })
end)

test.case("command and undo logging follows the module entered", function()
    host.configure { module = "map" }
    host.start()
    for _, step in ipairs {
        { "develop", false }, { "book", true }, { "print", true }, { "library", false }, { "library", false },
        { "slideshow", true }, { "develop", false }, { "web", true },
    } do
        local short, logged = step[1], step[2]
        host.switchModule(short)
        local expected = {}
        if logged then
            expected = { { short, "User Command", "tool.run" } }
            if short ~= "slideshow" then expected[2] = { short, "Recoverable Action", short .. "-Paint" } end
        end
        test.eq(commandAndUndo(), expected, "in " .. short)
        test.eq(commandSubscriptions(), logged and COMMAND_SUBSCRIPTIONS or {}, "subscriptions in " .. short)
    end
end)

test.case("a module change is logged with both identifiers in full", function()
    host.configure { module = "map" }
    host.start()
    local m = test.mark()
    host.switchModule("library")
    host.switchModule("develop")
    test.eq(test.events(m), {
        { "ModuleChange", PREFIX .. "map", PREFIX .. "library" },
        { "ModuleChange", PREFIX .. "library", PREFIX .. "develop" },
    })
end)

-- The library tracker is subscribed only between a change into the library
-- module and the next change out of it.
test.case("the library tracker is registered on entering the library module and unregistered on leaving", function()
    host.configure { module = "library" }
    host.start()
    local library = subscriptionsOf("QxWaymarkLibrary")
    test.eq(library, {}, "a start in the library module registers nothing")
    host.switchModule("map")
    host.switchModule("library")
    library = subscriptionsOf("QxWaymarkLibrary")
    test.truthy(has(library, "PublishService/ALL") and has(library, "Library/View"), "registered in the library")
    host.switchModule("develop")
    library = subscriptionsOf("QxWaymarkLibrary")
    test.truthy(not has(library, "PublishService/ALL") and not has(library, "Library/View"), "unregistered")
    test.eq(commandSubscriptions(), {})
    host.switchModule("library")
    test.truthy(has(subscriptionsOf("QxWaymarkLibrary"), "Library/View"), "registered again")
end)

---------------------------------------------------------------------------
-- Photo merges
---------------------------------------------------------------------------
local function mergeGroups(details)
    local m = test.mark()
    host.notify("Library", "PhotoMerge", details)
    local out = {}
    for _, g in ipairs(test.groups(m)) do
        out[#out + 1] = { g.category, g.subcategory, g.name, g.keys }
    end
    return out
end

local MERGE = "PhotoMergeDetails"
local PHOTO_MERGES = {
    { name = "a cancelled merge", details = { type = "Panorama", quitStatus = "Cancel", imageCount = 4 },
      keys = { { "PhotoMergeType", "Panorama" }, { "QuitStatus", "Cancel" } } },
    { name = "a merge without a status counts as cancelled", details = { type = "HDR" },
      keys = { { "PhotoMergeType", "HDR" }, { "QuitStatus", "Cancel" } } },
    { name = "a committed merge with every detail",
      details = { type = "HDR Panorama", quitStatus = "Commit", imageCount = 5.9, deGhostAmount = "Medium",
                  projectionMode = "Spherical", boundaryWarp = 40.7 },
      keys = { { "PhotoMergeType", "HDR Panorama" }, { "ImageCount", "5" }, { "DeghostAmount", "Medium" },
               { "ProjectionMode", "Spherical" }, { "BoundaryWarp", "40" }, { "QuitStatus", "Commit" } } },
    { name = "a committed merge without the optional details",
      details = { type = "HDR", quitStatus = "Commit", imageCount = 3, deGhostAmount = false },
      keys = { { "PhotoMergeType", "HDR" }, { "ImageCount", "3" }, { "QuitStatus", "Commit" } } },
    -- "%d" sees only finite numbers in range: a count it cannot format drops its key.
    { name = "a committed merge without a numeric count",
      details = { type = "Panorama", quitStatus = "Commit", imageCount = "several", boundaryWarp = "strong" },
      keys = { { "PhotoMergeType", "Panorama" }, { "QuitStatus", "Commit" } } },
    { name = "a committed merge with counts out of range",
      details = { type = "Panorama", quitStatus = "Commit", imageCount = 0 / 0, boundaryWarp = 1e20 },
      keys = { { "PhotoMergeType", "Panorama" }, { "QuitStatus", "Commit" } } },
    { name = "a committed merge with an infinite count",
      details = { type = "Panorama", quitStatus = "Commit", imageCount = -1 / 0, boundaryWarp = "12" },
      keys = { { "PhotoMergeType", "Panorama" }, { "BoundaryWarp", "12" }, { "QuitStatus", "Commit" } } },
}

for _, c in ipairs(PHOTO_MERGES) do
    test.case("photo merge: " .. c.name, function()
        inModule("library")
        test.eq(mergeGroups(c.details), { { "Library", "PhotoMerge", MERGE, c.keys } })
    end)
end

test.case("photo merge details that are no table give no group and no error", function()
    inModule("library")
    for _, details in ipairs { "Panorama", 5, true } do
        test.eq(mergeGroups(details), {})
    end
    test.eq(mergeGroups(nil), {})
end)

---------------------------------------------------------------------------
-- Pass-through handlers
---------------------------------------------------------------------------
local PASS_THROUGH = {
    { "print", { "PrintModule", "layoutChanged", "Contact Sheet" }, { "print", "layoutChanged", "Contact Sheet" } },
    { "video playback with a text", { "VideoPlayback", "Play", "FromStart" }, { "library", "Video Playback", "PlayFromStart" } },
    { "video playback with another value", { "VideoPlayback", "Pause", 12.5 }, { "library", "Video Playback", "Pause" } },
    { "video playback without a text key", { "VideoPlayback", nil, "FromStart" }, { "library", "Video Playback", nil } },
    { "help tool tips lose every arrow", { "Help", "ToolTips", "Develop->Basic->Exposure" },
      { "Help", "ToolTips", "DevelopBasicExposure" } },
    { "help tool tips that are numbers", { "Help", "ToolTips", 3 }, { "Help", "ToolTips", "3" } },
    { "onboarding videos", { "Onboarding", "Video", "Masking Basics" }, { "Onboarding", "Video", "Masking Basics" } },
}

for _, c in ipairs(PASS_THROUGH) do
    test.case("logged as received: " .. c[1], function()
        inModule("map")
        -- Through the host's notification service itself: the session API
        -- takes only text keys, and the host may send others.
        test.eq(eventsOf(function()
            QxObservations.notifyObservers(c[2][1], c[2][2], c[2][3])
            host.drain()
        end), { c[3] })
    end)
end

test.case("a tool tip that is neither text nor number is dropped", function()
    inModule("map")
    test.eq(eventsOf(function()
        host.notify("Help", "ToolTips", { "Develop", "Basic" })
        host.notify("Help", "ToolTips", nil)
    end), {})
end)

-- No subscription of the toolkit reaches observeCreateService; holders of
-- the core table call it.
local SERVICES = {
    { PREFIX .. "export.harddrive", "harddrive" },
    { PREFIX .. "export.mapfold." .. PREFIX .. "export.v2", "mapfold.v2" },
    { "comXcorvaneXoakmereXexportXftp", "comXcorvaneXoakmereXexportXftp" },
}

test.case("observeCreateService removes every export-service prefix, as plain text", function()
    host.start()
    local core = import "QxWaymark"
    for _, c in ipairs(SERVICES) do
        local m = test.mark()
        core:observeCreateService("PublishService", "Created", c[1])
        test.eq(test.groups(m)[1].name, "PublishService")
        test.eq(test.groups(m)[1].category, "WM Reserved")
        test.eq(test.groups(m)[1].keys, { { "ServiceName", c[2] }, { "ServiceCondition", "Created" } })
    end
end)

-- The library tracker through the host: silent until the user enters the
-- library module, live there (with the core's own command logging off),
-- unsubscribed on leaving but for keyword changes.

local EXPORT_SERVICE_PREFIX = "com.corvane.oakmere.export."

-- Starts a session, enters the library module and returns the mark after
-- the module-change event.
local function inLibrary(config)
    if config then host.configure(config) end
    host.start()
    host.switchModule("library")
    return test.mark()
end

local function command(id)
    host.notify("QxCommand", "willPerformCommandWithID", id)
end

local function descriptor(id, settingName)
    host.notify("QxCommand", "willPerformCommandWithDescriptor", { id = id, settingName = settingName })
end

local function librarySubscriptions()
    local mine = {}
    for _, s in ipairs(host.subscriptions()) do
        if s.observer == "QxWaymarkLibrary" then
            mine[#mine + 1] = s.namespace .. "/" .. s.key .. " " .. s.handler
        end
    end
    table.sort(mine)
    return mine
end

local ALL_SUBSCRIPTIONS = {
    "Library/FaceView observeFaceIndexing",
    "Library/KeywordSets observeKeywordSets",
    "Library/Keywords observeKeywordChanged",
    "Library/SmartCollections observeSmartCollections",
    "Library/View observeLibraryViewSwitch",
    "PublishService/ALL observeCreateService",
    "QxCommand/willPerformCommandWithDescriptor observeQxCommand",
    "QxCommand/willPerformCommandWithID observeQxCommandsWithIDs",
}

-- Everything the tracker reacts to, once each; and what it logs for it.
local function visitNotifications()
    host.notify("Library", "View", "loupe")
    command("qx.library.rating.3")
    descriptor("qx.quickDevelop.adjustImage", "Exposure2012")
    host.notify("Library", "SmartCollections", "Created")
    host.notify("Library", "KeywordSets", "Wedding")
    host.notify("Library", "Keywords", "Added")
    host.notify("Library", "FaceView", "Indexed")
end
local VISIT_EVENTS = {
    { "Library", "View", "Loupe" },
    { "Library", "Culling", "StarRating" },
    { "Library", "QuickDevelop", "Exposure" },
    { "Library", "SmartCollections", "Created" },
    { "Library", "KeywordSets", "Wedding" },
    { "Library", "Keywords", "Added" },
    { "Library", "FaceView", "Indexed" },
}

test.case("before the first visit to the library module the tracker is silent", function()
    -- the session starts in the library module, but no module change came
    host.start()
    local m = test.mark()
    visitNotifications()
    host.notify("PublishService", "Created", EXPORT_SERVICE_PREFIX .. "flickr")
    test.eq(test.events(m), {})
    test.eq(test.groups(m), {})
    test.eq(librarySubscriptions(), {})
end)

test.case("inside the library module every report is live", function()
    local m = inLibrary()
    visitNotifications()
    test.eq(test.events(m), VISIT_EVENTS)
    test.eq(librarySubscriptions(), ALL_SUBSCRIPTIONS)
end)

test.case("leaving the library module keeps only the keyword changes", function()
    inLibrary()
    host.switchModule("develop")
    test.eq(librarySubscriptions(), { "Library/Keywords observeKeywordChanged" })
    local m = test.mark()
    visitNotifications()
    host.notify("PublishService", "Created", EXPORT_SERVICE_PREFIX .. "flickr")
    test.eq(test.events(m), { { "Library", "Keywords", "Added" } })
    test.eq(test.groups(m), {})
end)

test.case("coming back subscribes everything again, each report once", function()
    inLibrary()
    host.switchModule("map")
    host.switchModule("library")
    local m = test.mark()
    visitNotifications()
    test.eq(test.events(m), VISIT_EVENTS)
    test.eq(librarySubscriptions(), ALL_SUBSCRIPTIONS)
end)

test.case("a change from library to library leaves the tracker subscribed", function()
    inLibrary()
    host.switchModule("library")
    test.eq(librarySubscriptions(), ALL_SUBSCRIPTIONS)
end)

-- A command the core itself would log ("qx." removed) outside the library
-- and develop modules; inside the library module it is the tracker's alone.
test.case("the core's own command logging is off while the tracker is live", function()
    local m = inLibrary()
    command("qx.library.showCollections")
    command("qx.library.rating.3")
    test.eq(test.events(m), { { "Library", "Culling", "StarRating" } })
    host.switchModule("map")
    m = test.mark()
    command("qx.library.showCollections")
    test.eq(test.events(m), { { "map", "User Command", "library.showCollections" } })
end)

local COMMAND_CASES = {
    { "qx.library.rating.3", { { "Library", "Culling", "StarRating" } } },
    { "qx.library.setRating", { { "Library", "Culling", "StarRating" } } },
    { "qx.library.pick.toggle", { { "Library", "Culling", "Flags" } } },
    { "qx.library.pickNoBezel.-1", { { "Library", "Culling", "Flags" } } },
    { "qx.library.label.noBezel.clearAll", { { "Library", "Culling", "ColorLabel" } } },
    { "qx.library.label.4", { { "Library", "Culling", "ColorLabel" } } },
    { "qx.library.faces.setName", { { "Library", "FaceView", "PersonNamed" } } },
    { "qx.library.faces.setUserPick", { { "Library", "FaceView", "PersonNamed" } } },
    { "qx.library.faces.showFaceInFaceKeywordView", { { "Library", "FaceView", "SinglePersonView" } } },
    -- looked up as received: no cut, no case folding
    { "qx.library.rating.3 = 4", {} },
    { "QX.library.rating.3", {} },
    { "qx.library.rating.6", {} },
    { "qx.library.zoom", {} },
}
test.case("commands by identifier: culling and face-view labels", function()
    inLibrary()
    for _, c in ipairs(COMMAND_CASES) do
        local m = test.mark()
        command(c[1])
        test.eq(test.events(m), c[2], c[1])
    end
end)

local QUICK_DEVELOP_CASES = {
    { "qx.quickDevelop.adjustImage", "Exposure2012", "Exposure" },
    { "qx.quickDevelop.adjustImage", "Temperature", "Temperature" },
    { "qx.quickDevelop.adjustImage", "Vibrance", "Vibrance" },
    { "qx.quickDevelop.adjustImage", "Sharpness", "adjustImage" },
    { "qx.quickDevelop.adjustWhiteBalance", nil, "adjustWhiteBalance" },
    { "qx.develop.setAutoTone", nil, "setAutoTone" },
    { "qx.develop.setTreatment", "Clarity2012", "Clarity" },
    { "qx.quickDevelop.cropAspect", {}, "cropAspect" },
    { "qx.develop.resetSettings", 7, "resetSettings" },
    { "qx.library.rating.3", "Exposure2012", nil },
    { "qx.quickDevelop.adjustImage = 1", "Exposure2012", nil },
    { "qx.develop.exposure", "Exposure2012", nil },
}
test.case("quick-develop descriptors: a known setting's label, else the identifier without its prefix", function()
    inLibrary()
    for _, c in ipairs(QUICK_DEVELOP_CASES) do
        local m = test.mark()
        descriptor(c[1], c[2])
        test.eq(test.events(m), c[3] and { { "Library", "QuickDevelop", c[3] } } or {},
            c[1] .. " / " .. tostring(c[2]))
    end
end)

local VIEW_CASES = {
    { "loupe", "Loupe" }, { "qx.library.showLoupe", "Loupe" }, { "images", "Grid" },
    { "qx.library.showImages", "Grid" }, { "compare", "Compare" }, { "qx.library.showCompare", "Compare" },
    { "survey", "Survey" }, { "qx.library.showSurvey", "Survey" }, { "faces", "Faces" },
    { "qx.library.showFaces", "Faces" },
    -- a view outside the table is still counted, without a value
    { "map", nil }, { "Loupe", nil },
}
test.case("views: names and commands give the view label", function()
    local m = inLibrary()
    local expected = {}
    for _, c in ipairs(VIEW_CASES) do
        host.notify("Library", "View", c[1])
        expected[#expected + 1] = { "Library", "View", c[2] }
    end
    test.eq(test.events(m), expected)
end)

-- The prefix is removed as plain text wherever it stands; a text that
-- only matches it with its dots read as wildcards is left alone.
local SERVICE_CASES = {
    { "Created", EXPORT_SERVICE_PREFIX .. "flickr", "flickr" },
    { "Deleted", "com.corvane.oakmere.export.hardDrive", "hardDrive" },
    { "Renamed", "comXcorvaneXoakmereXexportXflickr", "comXcorvaneXoakmereXexportXflickr" },
    { "Created", "partner." .. EXPORT_SERVICE_PREFIX .. "share", "partner.share" },
    { "Created", EXPORT_SERVICE_PREFIX .. EXPORT_SERVICE_PREFIX .. "twice", "twice" },
    { "Created", "com.corvane.oakmere.exports.x", "com.corvane.oakmere.exports.x" },
    { "Created", "mailto", "mailto" },
}
test.case("publish services: one group per notification named by the key, the service without its prefix", function()
    local m = inLibrary()
    local expected = {}
    for _, c in ipairs(SERVICE_CASES) do
        host.notify("PublishService", c[1], c[2])
        expected[#expected + 1] = { "Library", "PublishService", c[1], { { "ServiceName", c[3] } } }
    end
    local actual = {}
    for _, g in ipairs(test.groups(m)) do
        actual[#actual + 1] = { g.category, g.subcategory, g.name, g.keys }
    end
    test.eq(actual, expected)
    test.eq(test.events(m), {})
end)

test.case("bad input: no handler fails on values of the wrong type", function()
    inLibrary()
    local odd = { {}, 42, true, false, "text", 0 / 0, { id = 5 }, { id = {} }, { settingName = "Tint" } }
    local notifications = {
        { "PublishService", "Created" }, { "Library", "View" }, { "QxCommand", "willPerformCommandWithDescriptor" },
        { "QxCommand", "willPerformCommandWithID" }, { "Library", "SmartCollections" },
        { "Library", "KeywordSets" }, { "Library", "Keywords" }, { "Library", "FaceView" },
    }
    for _, n in ipairs(notifications) do
        host.notify(n[1], n[2])
        for _, v in ipairs(odd) do host.notify(n[1], n[2], v) end
    end
    test.noErrors()
end)

test.case("bad input: a publish service that is not a text goes out as it came, under its key", function()
    local m = inLibrary()
    host.notify("PublishService", "Created", 42)
    host.notify("PublishService", "Deleted")
    local actual = {}
    for _, g in ipairs(test.groups(m)) do actual[#actual + 1] = { g.name, g.keys } end
    -- the native side sends a value that is not a text as no value
    test.eq(actual, { { "Created", { { "ServiceName" } } }, { "Deleted", { { "ServiceName" } } } })
end)

test.case("bad input: descriptors and identifiers that are not what they should be log nothing", function()
    local m = inLibrary()
    for _, v in ipairs({ "qx.develop.setAutoTone", 5, { id = 5 }, { id = { "qx.develop.setAutoTone" } } }) do
        host.notify("QxCommand", "willPerformCommandWithDescriptor", v)
    end
    for _, v in ipairs({ { "qx.library.rating.3" }, 3 }) do
        host.notify("QxCommand", "willPerformCommandWithID", v)
    end
    test.eq(test.events(m), {})
end)

test.case("in an automated run the library tracker is an empty table", function()
    host.configure { automated = true }
    host.start()
    host.switchModule("library")
    test.eq(import "QxWaymarkLibrary", {})
    test.eq(librarySubscriptions(), {})
end)

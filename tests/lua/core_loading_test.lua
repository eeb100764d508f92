-- The core module as the host loads it: what it imports and requires, in
-- which order, the automated run, the exported tables, the getters, and a
-- start that fails.

-- Records the imports and requires the core makes itself (not those of the
-- trackers it loads), from host.start() on.
local function recordLoading()
    local calls, depth = {}, 0
    local hostImport, hostRequire = import, require
    rawset(_G, "import", function(name)
        if depth == 0 then calls[#calls + 1] = "import " .. name end
        return hostImport(name)
    end)
    rawset(_G, "require", function(name)
        if depth == 0 then calls[#calls + 1] = "require " .. name end
        depth = depth + 1
        local ok, result = pcall(hostRequire, name)
        depth = depth - 1
        if not ok then error(result, 0) end
        return result
    end)
    return calls
end

local function first(list, n)
    local out = {}
    for i = 1, math.min(n, #list) do out[i] = list[i] end
    return out
end

local HOST_MODULES = {
    "import Automation", "import QxDataRequestUtils", "import QxEventLoop", "import QxHelp",
    "import QxModuleUtils", "import QxObservations", "import QxVersion", "import QxScreen",
}
local TRACKERS = {
    "require QxWaymarkImport", "require QxWaymarkDevelop", "require QxWaymarkLibrary",
    "import QxWFSyncTrackImages", "require QxWaymarkGeneral", "require QxWaymarkSlideshow",
    "require QxWaymarkVideo", "require QxWaymarkImportNRX", "require QxWaymarkOnboardingAutoSync",
    "require QxWaymarkTouchEvents",
}
local function joined(...)
    local out = {}
    for _, list in ipairs { ... } do
        for _, item in ipairs(list) do out[#out + 1] = item end
    end
    return out
end
local NATIVE_TABLES = { "require C:private_load_QxWaymark", "require C:private_load_QxWaymark" }

local NATIVE_FUNCTIONS = {
    "addToGroup", "initializeCpipC", "logUTEvent", "newDataGroup", "newDataGroupWithDetails", "terminateCpip",
}
local CORE_FIELDS = {
    "getLang", "getCpipDisplay", "getProduct", "checkParticipation", "getVersion", "getBuildNum", "isBeta",
    "recordDuration", "recordCameraDetails", "ObserversRegistered", "regObserver", "observeModuleChange",
    "observePhotoMerge", "getShortModuleName", "observeTrackedCollections", "observeQxCommand", "observeQxUndo",
    "observeCatalogImageNum", "observePrintModule", "observeVideoPlayback", "observeCatalogProcessVersion",
    "observeCatalogFileType", "observeCreateService", "observeHelpToolTips", "observeOnboarding",
    "initializeCpip", "startDevelopRecording", "stopDevelopRecording", "startTouchRecording",
    "stopTouchRecording",
}

local function sortedKeys(t)
    local keys = {}
    for k in pairs(t) do keys[#keys + 1] = k end
    table.sort(keys)
    return keys
end

local function sorted(list)
    local copy = joined(list)
    table.sort(copy)
    return copy
end

local function coreSubscriptions()
    local mine = {}
    for _, s in ipairs(host.subscriptions()) do
        if s.observer == "QxWaymark" then
            mine[#mine + 1] = s.namespace .. "/" .. s.key .. " " .. s.handler .. (s.persistent and " persistent" or "")
        end
    end
    table.sort(mine)
    return mine
end

test.case("host modules, then every tracker, then the two native tables", function()
    local calls = recordLoading()
    host.start()
    local expected = joined(HOST_MODULES, TRACKERS, NATIVE_TABLES)
    test.eq(first(calls, #expected), expected)
end)

test.case("in an automated run the trackers load, QxWaymark is empty and OmAnalytics is not exported", function()
    local calls = recordLoading()
    host.configure { automated = true }
    host.start()
    test.eq(calls, joined(HOST_MODULES, TRACKERS))
    test.eq(import "QxWaymark", {})
    test.eq(import "OmAnalytics", nil)
    test.eq(test.calls("CorvanePIP"), {})
    test.eq(test.calls("UsageJournal"), {})
    -- Nothing was started, so the stop has nothing to shut down: no call of
    -- the empty core raises.
    host.stop()
    test.eq(test.calls("UsageJournal"), {})
    test.eq(test.calls("CorvanePIP"), {})
end)

test.case("a host module the core needs is missing: the load stops there", { allowErrors = true }, function()
    local calls = recordLoading()
    host.configure { withoutModules = { "QxWFSyncTrackImages" } }
    host.start()
    test.eq(calls, joined(HOST_MODULES, first(TRACKERS, 4)))
    test.eq(#host.errors(), 1)
    test.contains(host.errors()[1], "QxWFSyncTrackImages")
    test.eq(test.calls("CorvanePIP"), {})
end)

test.case("QxWaymark carries the six native functions and the thirty fields; OmAnalytics the natives only", function()
    host.start()
    test.eq(sortedKeys(import "QxWaymark"), sorted(joined(NATIVE_FUNCTIONS, CORE_FIELDS)))
    local omAnalytics = import "OmAnalytics"
    test.eq(sortedKeys(omAnalytics), sorted(NATIVE_FUNCTIONS))
    test.truthy(omAnalytics ~= import "QxWaymark", "two tables")
end)

test.case("regObserver makes the thirteen subscriptions of the core", function()
    host.start()
    test.eq(coreSubscriptions(), {
        "Catalog/FileType observeCatalogFileType",
        "Catalog/ImageNum observeCatalogImageNum",
        "Catalog/ProcessVersion observeCatalogProcessVersion",
        "ChangeModule/message observeModuleChange",
        "Help/ToolTips observeHelpToolTips",
        "Library/PhotoMerge observePhotoMerge",
        "Onboarding/Video observeOnboarding",
        "PrintModule/ALL observePrintModule",
        "QxCommand/ALL observeQxCommand",
        "QxUndo/ALL observeQxUndo persistent",
        "QxWFSyncTrackImages/trackedCollectionsChanged observeTrackedCollections",
        "QxWaymark/undoAction observeQxUndo persistent",
        "VideoPlayback/ALL observeVideoPlayback",
    })
    test.eq(import("QxWaymark").ObserversRegistered, true)
end)

-- Each getter as the native start sequence or a caller sees it.
local GETTERS = {
    { name = "getLang maps the ISO code through the help locales", config = { language = "de" },
      call = "getLang", results = { "de_DE" } },
    { name = "getLang without a locale for the code", config = { language = "xx" },
      call = "getLang", results = { "unknownLocale" } },
    { name = "getLang with a false locale", config = { language = "en", locales = { en = false } },
      call = "getLang", results = { "unknownLocale" } },
    { name = "getBuildNum is a text for a numeric build", config = { build = 202612181432 },
      call = "getBuildNum", results = { "202612181432" } },
    { name = "getVersion", config = { version = "13.2" }, call = "getVersion", results = { "13.2" } },
    { name = "getProduct", config = { product = "Oakmere Classic" }, call = "getProduct",
      results = { "Oakmere Classic" } },
    { name = "isBeta is always false", config = {}, call = "isBeta", results = { false } },
    { name = "getCpipDisplay is localised",
      config = { translations = { ["$$$/QxWaymark/display/CpipDisplay"] = "Oakmere verbessern" } },
      call = "getCpipDisplay", results = { "Oakmere verbessern" } },
    { name = "getCpipDisplay defaults to the text after the equals sign", config = {},
      call = "getCpipDisplay", results = { " Help Improve Corvane Tessel Oakmere" } },
    { name = "getShortModuleName without a current module", config = { module = false },
      call = "getShortModuleName", results = {} },
    { name = "getShortModuleName of the library module", config = { module = "library" },
      call = "getShortModuleName", results = { "library", 1 } },
    -- The prefix is plain text: its dots match dots only.
    { name = "getShortModuleName keeps look-alikes of the prefix", config = { module = "comXcorvaneXoakmereXmap" },
      call = "getShortModuleName", results = { "comXcorvaneXoakmereXmap", 1 } },
    { name = "getShortModuleName removes every occurrence", config = { module = "com.corvane.oakmere.book" },
      call = "getShortModuleName", results = { "book", 2 } },
}

for _, c in ipairs(GETTERS) do
    test.case(c.name, function()
        host.configure(c.config)
        host.start()
        local core = import "QxWaymark"
        test.eq({ core[c.call]("ignored", "arguments") }, c.results)
        test.eq(select("#", core[c.call]()), #c.results)
    end)
end

test.case("getShortModuleName leaves an identifier without the prefix unchanged", function()
    host.start()
    QxModuleUtils.getCurrentModuleId = function() return "org.example.map" end
    test.eq({ import("QxWaymark").getShortModuleName() }, { "org.example.map", 0 })
end)

-- A start that the improvement program refuses never registers anything:
-- the core reports nothing, also not at shutdown.
local REFUSED_STARTS = {
    { name = "the machine policy turns the program off", options = {},
      setUp = function() test.registry { enabled = test.dword(0) } end },
    { name = "the improvement-program library is missing", options = { stage = { omit = { "CorvanePIP.dll" } } },
      setUp = function() end },
}

for _, c in ipairs(REFUSED_STARTS) do
    test.case("a start fails when " .. c.name .. ": nothing is reported", c.options, function()
        c.setUp()
        host.start()
        local core = import "QxWaymark"
        test.eq(core.ObserversRegistered, false)
        test.eq(coreSubscriptions(), {})
        host.notify("QxCommand", "willPerformCommandWithID", "qx.map.zoom")
        host.notify("Catalog", "ImageNum", 1250)
        host.advance(3600)
        host.stop()
        test.eq(test.calls("UsageJournal"), {})
        test.eq(test.calls("host", "dialog"), {})
    end)
end

-- The program has started (the native gate is open) but regObserver fails
-- half-way: the session start time is never set, so the length is 0, not
-- the seconds since 1970.
test.case("a registration that fails part-way leaves ObserversRegistered false and the length 0mins",
    { allowErrors = true }, function()
    local addPersistentObserver = QxObservations.addPersistentObserver
    QxObservations.addPersistentObserver = function() error("the notification service is shutting down") end
    host.start()
    QxObservations.addPersistentObserver = addPersistentObserver
    test.eq(import("QxWaymark").ObserversRegistered, false)
    test.contains(host.errors()[1], "the notification service is shutting down")
    test.eq(test.groupValues("MonitorResolution"), {})
    local m = test.mark()
    host.advance(3600)
    host.stop()
    test.eq(test.groupValues("OMSessionDuration", m), { { Duration = "0mins" } })
end)

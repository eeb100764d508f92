-- Library tracker: what the user does in the library module. Views,
-- quick-develop adjustments, culling, naming people, keywords, smart
-- collections and publish services.
--
-- The core subscribes this tracker each time the user enters the library
-- module and unsubscribes it on leaving; meanwhile the core's own command
-- logging is off, so commands there are logged only as below. Keyword
-- changes stay subscribed after the first visit.

local Automation = import "Automation"

if Automation.runIsAutomated() then
    local empty = {}
    export("QxWaymarkLibrary", empty)
    return empty
end

local QxObservations = import "QxObservations"

local CATEGORY = "Library"

-- The host's prefix of export-service identifiers, removed wherever it
-- stands in a publish-service identifier.
local EXPORT_SERVICE_PREFIX = "com.corvane.oakmere.export."

-- Quick-develop identifiers lose these, each once and only at the start.
local QUICK_DEVELOP_PREFIXES = { "qx.quickDevelop.", "qx.develop." }

local function keySet(keys, value)
    local set = {}
    for _, key in ipairs(keys) do set[key] = value or key end
    return set
end

local function keyGroups(groups)
    local map = {}
    for _, group in ipairs(groups) do
        for key, value in pairs(keySet(group.keys, group.value)) do map[key] = value end
    end
    return map
end

local lookup = {
    QxViewCmdIdToNameTable = {
        ["qx.library.showImages"] = "Grid",
        ["qx.library.showLoupe"] = "Loupe",
        ["qx.library.showCompare"] = "Compare",
        ["qx.library.showSurvey"] = "Survey",
        ["qx.library.showFaces"] = "Faces",
        images = "Grid",
        loupe = "Loupe",
        compare = "Compare",
        survey = "Survey",
        faces = "Faces",
    },

    QxQuickDevelopCommandIDs = keySet {
        "qx.develop.resetImageSettings", "qx.develop.resetSettings", "qx.develop.setAutoTone",
        "qx.develop.setImageSettingsTable", "qx.develop.updateImageForAutoSettings",
        "qx.quickDevelop.adjustImage", "qx.quickDevelop.adjustWhiteBalance", "qx.quickDevelop.setPreset",
        "qx.quickDevelop.setWhiteBalance", "qx.quickDevelop.cropAspect", "qx.develop.setTreatment",
    },

    QxSettingsNameMapTable = {
        Temperature = "Temperature",
        Tint = "Tint",
        Exposure2012 = "Exposure",
        Contrast2012 = "Contrast",
        Highlights2012 = "Highlights",
        Shadows2012 = "Shadows",
        Whites2012 = "Whites",
        Blacks2012 = "Blacks",
        Clarity2012 = "Clarity",
        Vibrance = "Vibrance",
    },

    QxCullingCommandIDs = keyGroups {
        { value = "Flags", keys = {
            "qx.library.setPick", "qx.library.pickNoBezel.1", "qx.library.pickNoBezel.0",
            "qx.library.pickNoBezel.-1", "qx.library.pick.1", "qx.library.pick.0", "qx.library.pick.-1",
            "qx.library.pick.toggle", "qx.library.pick.increase", "qx.library.pick.decrease",
        } },
        { value = "ColorLabel", keys = {
            "qx.library.label.noBezel.1", "qx.library.label.noBezel.2", "qx.library.label.noBezel.3",
            "qx.library.label.noBezel.4", "qx.library.label.noBezel.5", "qx.library.label.noBezel.clearAll",
            "qx.library.label.1", "qx.library.label.2", "qx.library.label.3", "qx.library.label.4",
            "qx.library.label.5", "qx.library.label.clearAll",
        } },
        { value = "StarRating", keys = {
            "qx.library.setRating", "qx.library.rating.0", "qx.library.rating.1", "qx.library.rating.2",
            "qx.library.rating.3", "qx.library.rating.4", "qx.library.rating.5",
            "qx.library.rating.increase", "qx.library.rating.decrease",
        } },
    },

    QxFaceViewCommandIDs = {
        ["qx.library.faces.setName"] = "PersonNamed",
        ["qx.library.faces.setUserPick"] = "PersonNamed",
        ["qx.library.faces.showFaceInFaceKeywordView"] = "SinglePersonView",
    },
}

-- In subscription order; the keyword subscription outlives a visit.
local SUBSCRIPTIONS = {
    { "PublishService", "ALL", "observeCreateService" },
    { "Library", "View", "observeLibraryViewSwitch" },
    { "QxCommand", "willPerformCommandWithDescriptor", "observeQxCommand" },
    { "QxCommand", "willPerformCommandWithID", "observeQxCommandsWithIDs" },
    { "Library", "SmartCollections", "observeSmartCollections" },
    { "Library", "KeywordSets", "observeKeywordSets" },
    { "Library", "Keywords", "observeKeywordChanged", keptOnLeaving = true },
    { "Library", "FaceView", "observeFaceIndexing" },
}

-- Handlers that log the notification as it came: namespace, key, value.
local PASS_THROUGH_HANDLERS = {
    "observeKeywordSets", "observeKeywordChanged", "observeSmartCollections", "observeFaceIndexing",
}

-- The command-identifier tables consulted in turn, each with its action.
local COMMAND_ID_EVENTS = {
    { lookup.QxCullingCommandIDs, "Culling" },
    { lookup.QxFaceViewCommandIDs, "FaceView" },
}

local M = {}

local ownTable
local coreTable

function M:initializeCpip()
    ownTable = self
end

function M.regObserver(core)
    coreTable = core
    for _, s in ipairs(SUBSCRIPTIONS) do
        QxObservations.addObserver(s[1], s[2], ownTable, s[3])
    end
end

function M.unregObserver()
    for _, s in ipairs(SUBSCRIPTIONS) do
        if not s.keptOnLeaving then QxObservations.removeObserver(s[1], s[2], ownTable) end
    end
end

function M.logEvent(category, action, value)
    coreTable.logUTEvent(category, action, value)
end

function M.addToGroup(groupId, key, value)
    coreTable.addToGroup(groupId, key, value)
end

function M.getLibraryGroupId(subcategory, name)
    return coreTable.newDataGroupWithDetails(CATEGORY, subcategory, name)
end

-- Plain text, not a pattern: the dots of an identifier are no wildcards.
local function withoutLeading(text, prefix)
    if text:sub(1, #prefix) == prefix then return text:sub(#prefix + 1) end
    return text
end

local function withoutEvery(text, fixed)
    local parts, from = {}, 1
    while true do
        local first, last = text:find(fixed, from, true)
        if not first then break end
        parts[#parts + 1] = text:sub(from, first - 1)
        from = last + 1
    end
    parts[#parts + 1] = text:sub(from)
    return table.concat(parts)
end

-- A parameter after white space and "=" or ":" is cut, as the core does.
local function cleanQuickDevelopId(id)
    local cleaned = id:gsub("%s+[=:].*", "")
    for _, prefix in ipairs(QUICK_DEVELOP_PREFIXES) do cleaned = withoutLeading(cleaned, prefix) end
    return cleaned
end

local function shortModuleName()
    return coreTable.getShortModuleName()
end

for _, name in ipairs(PASS_THROUGH_HANDLERS) do
    M[name] = function(_, namespace, key, value)
        M.logEvent(namespace, key, value)
    end
end

function M.observeLibraryViewSwitch(_, namespace, key, value)
    M.logEvent(namespace, key, lookup.QxViewCmdIdToNameTable[value])
end

function M.observeQxCommand(_, _, _, descriptor)
    if type(descriptor) ~= "table" then return end
    local id = descriptor.id
    if not lookup.QxQuickDevelopCommandIDs[id] then return end
    if not shortModuleName() then return end
    if type(id) ~= "string" then return end
    local label = lookup.QxSettingsNameMapTable[descriptor.settingName]
    M.logEvent(CATEGORY, "QuickDevelop", label or cleanQuickDevelopId(id))
end

function M.observeQxCommandsWithIDs(_, _, _, id)
    if type(id) ~= "string" then return end
    for _, row in ipairs(COMMAND_ID_EVENTS) do
        local label = row[1][id]
        if label then M.logEvent(CATEGORY, row[2], label) end
    end
end

-- An identifier that is not a text has no prefix to lose and goes on as it
-- came; the group still records what happened to the service.
function M.observeCreateService(_, _, key, serviceId)
    if type(serviceId) == "string" then serviceId = withoutEvery(serviceId, EXPORT_SERVICE_PREFIX) end
    M.addToGroup(M.getLibraryGroupId("PublishService", key), "ServiceName", serviceId)
end

return M

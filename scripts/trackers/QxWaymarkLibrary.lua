-- Library tracker: what the user does in the library module. Views,
-- quick-develop adjustments, culling, naming people, keywords, smart
-- collections and publish services.
--
-- The core subscribes this tracker each time the user enters the library
-- module and unsubscribes it on leaving; meanwhile the core's own command
-- logging is off, so commands there are logged only as below. Keyword
-- changes stay subscribed after the first visit.

local Tracker = require "QxWaymarkTracker"
if Tracker.automatedRun "QxWaymarkLibrary" then return end

local CommandIds = require "QxWaymarkCommandIds"

-- The category of every report but the passed-on ones, and the namespace
-- of most notifications.
local CATEGORY = "Library"

-- Quick-develop identifiers lose these, each once and only at the start.
local QUICK_DEVELOP_PREFIXES = { "qx.quickDevelop.", "qx.develop." }

-- The command identifiers come from the one table of them; the views also
-- by the names the view notification gives them.
local lookup = {
    QxViewCmdIdToNameTable = CommandIds.lookup("QxViewCmdIdToNameTable", {
        images = "Grid",
        loupe = "Loupe",
        compare = "Compare",
        survey = "Survey",
        faces = "Faces",
    }),

    QxQuickDevelopCommandIDs = CommandIds.lookup "QxQuickDevelopCommandIDs",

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

    QxCullingCommandIDs = CommandIds.lookup "QxCullingCommandIDs",

    QxFaceViewCommandIDs = CommandIds.lookup "QxFaceViewCommandIDs",
}

-- In subscription order; the keyword subscription outlives a visit. The
-- handlers of the rows marked passedOn log the notification as it came:
-- namespace, key, value. The view is sent under its notification's
-- namespace and key, a publish service's group under its namespace and key.
local COMMAND = "QxCommand"
local PUBLISH_SERVICE = { "PublishService", "ALL", "observeCreateService" }
local VIEW = { CATEGORY, "View", "observeLibraryViewSwitch" }
local FACE_VIEW = { CATEGORY, "FaceView", "observeFaceIndexing", passedOn = true }
local SUBSCRIPTIONS = {
    PUBLISH_SERVICE,
    VIEW,
    { COMMAND, "willPerformCommandWithDescriptor", "observeQxCommand" },
    { COMMAND, "willPerformCommandWithID", "observeQxCommandsWithIDs" },
    { CATEGORY, "SmartCollections", "observeSmartCollections", passedOn = true },
    { CATEGORY, "KeywordSets", "observeKeywordSets", passedOn = true },
    { CATEGORY, "Keywords", "observeKeywordChanged", keptOnLeaving = true, passedOn = true },
    FACE_VIEW,
}

-- The action of a quick-develop adjustment, and the key of a publish
-- service's group.
local QUICK_DEVELOP = "QuickDevelop"
local SERVICE_NAME = "ServiceName"

-- The command-identifier tables consulted in turn, each with its action
-- (the face-view commands share the face-view notification's).
local COMMAND_ID_EVENTS = {
    { lookup.QxCullingCommandIDs, "Culling" },
    { lookup.QxFaceViewCommandIDs, FACE_VIEW[2] },
}

local M, link = Tracker.module {
    subscriptions = SUBSCRIPTIONS,
    unregObserver = true,
    forwarders = true,
    groups = { category = CATEGORY, new = "getLibraryGroupId" },
}

-- Plain text, not a pattern: the dots of an identifier are no wildcards.
local function withoutLeading(text, prefix)
    if text:sub(1, #prefix) == prefix then return text:sub(#prefix + 1) end
    return text
end

-- A parameter after white space and "=" or ":" is cut, as the core does.
local function cleanQuickDevelopId(id)
    local cleaned = id:gsub(Tracker.PARAMETER, "")
    for _, prefix in ipairs(QUICK_DEVELOP_PREFIXES) do cleaned = withoutLeading(cleaned, prefix) end
    return cleaned
end

local function shortModuleName()
    return link.core.getShortModuleName()
end

for _, row in ipairs(SUBSCRIPTIONS) do
    if row.passedOn then
        M[row[3]] = function(_, namespace, key, value)
            link.logEvent(namespace, key, value)
        end
    end
end

function M.observeLibraryViewSwitch(_, namespace, key, value)
    link.logEvent(namespace, key, lookup.QxViewCmdIdToNameTable[value])
end

function M.observeQxCommand(_, _, _, descriptor)
    if type(descriptor) ~= "table" then return end
    local id = descriptor.id
    if not lookup.QxQuickDevelopCommandIDs[id] then return end
    if not shortModuleName() then return end
    if type(id) ~= "string" then return end
    local label = lookup.QxSettingsNameMapTable[descriptor.settingName]
    link.logEvent(CATEGORY, QUICK_DEVELOP, label or cleanQuickDevelopId(id))
end

function M.observeQxCommandsWithIDs(_, _, _, id)
    if type(id) ~= "string" then return end
    for _, row in ipairs(COMMAND_ID_EVENTS) do
        local label = row[1][id]
        if label then link.logEvent(CATEGORY, row[2], label) end
    end
end

-- An identifier that is not a text has no prefix to lose and goes on as it
-- came; the group still records what happened to the service.
function M.observeCreateService(_, namespace, key, serviceId)
    if type(serviceId) == "string" then serviceId = Tracker.withoutEvery(serviceId, Tracker.EXPORT_SERVICE_PREFIX) end
    link.addToGroup(link.newGroup(CATEGORY, namespace, key), SERVICE_NAME, serviceId)
end

Tracker.declare("QxWaymarkLibrary", {
    subscriptions = { SUBSCRIPTIONS },
    rows = function() return { lookup = lookup, cleanQuickDevelopId = cleanQuickDevelopId, COMMAND_ID_EVENTS = COMMAND_ID_EVENTS,
             SUBSCRIPTIONS = SUBSCRIPTIONS, CATEGORY = CATEGORY, VIEW = VIEW, PUBLISH_SERVICE = PUBLISH_SERVICE,
             QUICK_DEVELOP = QUICK_DEVELOP, SERVICE_NAME = SERVICE_NAME } end,
})

return M

-- The notifications the core handles itself: commands and undoable actions
-- (with the filters that keep routine ones out of the log), module changes
-- (which also move the library tracker and switch the core's own command
-- logging), photo merges, the print module, video playback, tool tips,
-- onboarding videos, and the publish-service handler that the core offers
-- to whoever holds its table.
--
-- Part of the core QxWaymark: its handlers become fields of the core table,
-- the core table is their observer, and bind hands it over at the start.
local Tracker = require "QxWaymarkTracker"
local CommandIds = require "QxWaymarkCommandIds"
local QxWaymarkLibrary = require "QxWaymarkLibrary"

local HOST_ID_PREFIX = Tracker.HOST_ID_PREFIX
local LIBRARY = "library"   -- the library module's short name
local LIBRARY_MODULE = HOST_ID_PREFIX .. LIBRARY
local DEVELOP_MODULE = HOST_ID_PREFIX .. "develop"

local M = {}

-- The modules whose own trackers observe commands: the core's command and
-- undo logging is off while the user is in one of them.
local MODULES_WITHOUT_COMMAND_LOGGING = { [LIBRARY_MODULE] = true, [DEVELOP_MODULE] = true }

-- Routine commands and actions that never reach the log; only the presence
-- of a key is tested.
local filters = {
    QxNoNeedCommandWhat = CommandIds.filter "QxNoNeedCommandWhat",
    QxNoNeedCommandId = CommandIds.filter "QxNoNeedCommandId",
    QxNoNeedCommandIdNewSet = CommandIds.filter "QxNoNeedCommandIdNewSet",
    QxNoNeedUndoAction = CommandIds.filter "QxNoNeedUndoAction",
}

-- The key of a subscription to every key of its namespace.
local ALL = "ALL"
M.ALL = ALL

-- The three command and undo rows, switched by updateCommandObservers; the
-- core's own undoable actions come under its own namespace.
local UNDO_HANDLER = "observeQxUndo"
local COMMAND_SUBSCRIPTIONS = {
    { "QxCommand", ALL, "observeQxCommand" },
    { Tracker.CORE, "undoAction", UNDO_HANDLER, persistent = true },
    { "QxUndo", ALL, UNDO_HANDLER, persistent = true },
}
M.COMMAND_SUBSCRIPTIONS = COMMAND_SUBSCRIPTIONS

-- The rows of the reports sent under the namespace and key of their
-- notification, among the core's subscriptions.
M.TOOL_TIPS = { "Help", "ToolTips", "observeHelpToolTips" }
M.ONBOARDING = { "Onboarding", "Video", "observeOnboarding" }
M.PHOTO_MERGE = { "Library", "PhotoMerge", "observePhotoMerge" }

-- The names of what the observers send, for the handlers below and for
-- the definitions. The tool-tip, onboarding and photo-merge reports go
-- under the namespace and key of their notification.
local SENT = {
    moduleChange = "ModuleChange",
    command = "User Command",
    undo = "Recoverable Action",
    print = "print",
    -- video playback is a library module's report, under its short name
    playback = { category = LIBRARY, action = "Video Playback" },
    photoMerge = { name = "PhotoMergeDetails", type = "PhotoMergeType", imageCount = "ImageCount",
                   deGhost = "DeghostAmount", projection = "ProjectionMode", boundaryWarp = "BoundaryWarp",
                   quitStatus = "QuitStatus", commit = "Commit", cancel = "Cancel" },
    publishService = { name = "PublishService", service = "ServiceName", condition = "ServiceCondition" },
}
SENT.toolTips, SENT.onboarding, SENT.photoMergeRow = M.TOOL_TIPS, M.ONBOARDING, M.PHOTO_MERGE
M.SENT = SENT

-- "%d" hands its number to C's long, which is 32 bits on the product's
-- platform: anything not finite or beyond that range is undefined there.
local FORMAT_LIMIT = 2 ^ 31


local core                -- the core table, from bind
local shortModuleName     -- the core's getShortModuleName

function M.bind(coreTable, getShortModuleName)
    core = coreTable
    shortModuleName = getShortModuleName
end

---------------------------------------------------------------------------
-- Small helpers
---------------------------------------------------------------------------

-- The number when "%d" may safely format it, else nil. Numeric texts count,
-- as string.format would convert them.
function M.formattable(value)
    local number = tonumber(value)
    if number and number > -FORMAT_LIMIT and number < FORMAT_LIMIT then return number end
    return nil
end
local formattable = M.formattable

local function trimSpaces(text)
    return (string.gsub(text, "^%s*(.-)%s*$", "%1"))
end

-- A parameter after white space and "=" or ":" is cut off with everything after it.
local PARAMETER = Tracker.PARAMETER
local function cutParameter(text)
    return (string.gsub(text, PARAMETER, ""))
end
M.cutParameter = cutParameter

-- Every command reaches the core, and the same few identifiers come again
-- and again: each is cleaned once (cut at its parameter, then without a
-- leading "qx.") and its reported form remembered.
local REPORTED_COMMAND_LIMIT = 512
local reportedCommandIds = Tracker.memo(REPORTED_COMMAND_LIMIT, function(commandId)
    local cut = string.gsub(commandId, PARAMETER, "")
    if string.sub(cut, 1, 3) == "qx." then return string.sub(cut, 4) end
    return cut
end)


---------------------------------------------------------------------------
-- Handlers
---------------------------------------------------------------------------

local function updateCommandObservers(moduleId)
    if MODULES_WITHOUT_COMMAND_LOGGING[moduleId] then
        Tracker.unsubscribe(core, COMMAND_SUBSCRIPTIONS)
    else
        Tracker.subscribe(core, COMMAND_SUBSCRIPTIONS)
    end
end

function M.observeModuleChange(_, _, _, moduleLeft, moduleEntered)
    core.logUTEvent(SENT.moduleChange, moduleLeft, moduleEntered)
    if moduleLeft == LIBRARY_MODULE then QxWaymarkLibrary.unregObserver(core) end
    if moduleEntered == LIBRARY_MODULE then QxWaymarkLibrary.regObserver(core) end
    updateCommandObservers(moduleEntered)
end

function M.observeQxCommand(_, _, key, commandId)
    if filters.QxNoNeedCommandWhat[key] then return end
    if filters.QxNoNeedCommandId[commandId] or filters.QxNoNeedCommandIdNewSet[commandId] then return end
    local moduleName = shortModuleName()
    if not moduleName then return end
    if type(commandId) ~= "string" then return end
    core.logUTEvent(moduleName, SENT.command, reportedCommandIds.answers[commandId])
end

-- An action name that is neither text nor number cannot be searched and is
-- dropped; a number passes the search and the filter and is then dropped as
-- no text.
function M.observeQxUndo(_, _, _, actionName)
    actionName = actionName or "undo_error"
    if type(actionName) == "string" then
        local _, last = string.find(actionName, "Target Collection", 1, true)
        if last then actionName = trimSpaces(string.sub(actionName, 1, last)) end
    elseif type(actionName) ~= "number" then
        return
    end
    if filters.QxNoNeedUndoAction[actionName] then return end
    local moduleName = shortModuleName()
    if not moduleName then return end
    if type(actionName) ~= "string" then return end
    actionName = cutParameter(actionName)
    if moduleName == "slideshow" then return end
    core.logUTEvent(moduleName, SENT.undo, moduleName .. "-" .. actionName)
end

-- Details that are no table give no group; a count "%d" cannot format drops
-- its key, the rest of the group is still sent.
function M.observePhotoMerge(_, namespace, key, details)
    if type(details) ~= "table" then return end
    local merge = SENT.photoMerge
    local group = core.newDataGroupWithDetails(namespace, key, merge.name)
    core.addToGroup(group, merge.type, details.type)
    if details.quitStatus ~= merge.commit then
        core.addToGroup(group, merge.quitStatus, merge.cancel)
        return
    end
    local imageCount = formattable(details.imageCount)
    if imageCount then core.addToGroup(group, merge.imageCount, string.format("%d", imageCount)) end
    if details.deGhostAmount then core.addToGroup(group, merge.deGhost, details.deGhostAmount) end
    if details.projectionMode then core.addToGroup(group, merge.projection, details.projectionMode) end
    local boundaryWarp = details.boundaryWarp and formattable(details.boundaryWarp)
    if boundaryWarp then core.addToGroup(group, merge.boundaryWarp, string.format("%d", boundaryWarp)) end
    core.addToGroup(group, merge.quitStatus, merge.commit)
end

function M.observePrintModule(_, _, key, value)
    core.logUTEvent(SENT.print, key, value)
end

function M.observeVideoPlayback(_, _, key, value)
    local text = key
    -- Only a text key can be joined with the value; any other key goes on as it came.
    if type(key) == "string" and type(value) == "string" then text = key .. value end
    core.logUTEvent(SENT.playback.category, SENT.playback.action, text)
end

-- A tool tip that is neither text nor number is dropped; a number goes out
-- as the toolkit writes numbers.
function M.observeHelpToolTips(_, namespace, key, value)
    if type(value) == "number" then value = Tracker.numberText(value) end
    if type(value) ~= "string" then return end
    core.logUTEvent(namespace, key, (string.gsub(value, "%->", "")))
end

function M.observeOnboarding(_, namespace, key, value)
    core.logUTEvent(namespace, key, value)
end

-- No subscription of the toolkit names it: it serves whoever holds the core
-- table. A service identifier that is no text has no prefix to lose and goes
-- on as it came.
function M.observeCreateService(_, _, key, serviceId)
    if type(serviceId) == "string" then serviceId = Tracker.withoutEvery(serviceId, Tracker.EXPORT_SERVICE_PREFIX) end
    local service = SENT.publishService
    local group = core.newDataGroup(service.name)
    core.addToGroup(group, service.service, serviceId)
    core.addToGroup(group, service.condition, key)
end

return M

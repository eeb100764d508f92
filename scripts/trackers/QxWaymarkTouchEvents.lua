-- QxWaymarkTouchEvents: the touch workspace. Reports which touch module is
-- shown, the workspace opening and closing, the touch mode and the presets
-- applied, and switches the develop tracker to the category "Touch" while the
-- workspace is in use (through the core's start/stopTouchRecording).
--
-- The handlers are private: the module's table offers only initializeCpip and
-- regObserver, and the notification service is given the functions
-- themselves.
local QxObservations = import "QxObservations"

local NAMESPACE = "Touch"

-- Culling modes are reported under their own action.
local cullingModes = { Flags = true, StarRating = true }

local M = {}

local own    -- the module's own table, the observer of every subscription
local core   -- the QxWaymark table; every report and switch goes through it

-- A mode or preset name that is neither a text nor a number cannot be
-- cleaned up for the report: such a notification is dropped.
local function asText(value)
    if type(value) == "number" then return tostring(value) end
    if type(value) == "string" then return value end
    return nil
end

local function touchModuleHandler(_, namespace, key, moduleName)
    if moduleName == "loupe" then return end
    core.logUTEvent(namespace, key, moduleName)
end

-- Only a "Closed" that is not about the develop view ends touch recording;
-- every other workspace notification switches it on (again).
local function workspaceHandler(_, namespace, key, first, second)
    if first == "develop" or second == "develop" or first == "Opened" then
        core.startTouchRecording()
        if first == "Opened" then core.logUTEvent(namespace, key, "Opened") end
    elseif first == "Closed" then
        core.stopTouchRecording()
        core.logUTEvent(namespace, key, "Closed")
    else
        core.startTouchRecording()
    end
end

local function touchModeHandler(_, namespace, key, mode)
    if mode == "Off" then return end
    local text = asText(mode)
    if text == nil then return end
    local action = cullingModes[mode] and "Culling" or key
    core.logUTEvent(namespace, action, (string.gsub(text, "%s+", " ")))
end

local function presetsHandler(_, namespace, key, presetName)
    local text = asText(presetName)
    if text == nil then return end
    core.logUTEvent(namespace, key, (string.gsub(text, "&", "")))
    core.logUTEvent(namespace, "PresetSummary", "PresetApplied")
end

local subscriptions = {
    { "TouchModule", touchModuleHandler },
    { "TouchWorkspace", workspaceHandler },
    { "TouchMode", touchModeHandler },
    { "Presets", presetsHandler },
}

function M:initializeCpip()
    own = self
end

function M.regObserver(coreTable)
    core = coreTable
    for _, s in ipairs(subscriptions) do
        QxObservations.addObserver(NAMESPACE, s[1], own or M, s[2])
    end
end

return M

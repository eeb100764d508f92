-- QxWaymarkTouchEvents: the touch workspace. Reports which touch module is
-- shown, the workspace opening and closing, the touch mode and the presets
-- applied, and switches the develop tracker to the category "Touch" while the
-- workspace is in use (through the core's start/stopTouchRecording).
--
-- The handlers are private: the module's table offers only initializeCpip and
-- regObserver, and the notification service is given the functions
-- themselves.
local Tracker = require "QxWaymarkTracker"

local NAMESPACE = "Touch"

-- Culling modes are reported under their own action.
local cullingModes = { Flags = true, StarRating = true }

-- Every report goes through the link's logEvent and every switch through
-- the core table, link.core; the module is made once the subscription
-- table below can name its handlers.
local M, link

-- A mode or preset name that is neither a text nor a number cannot be
-- cleaned up for the report: such a notification is dropped.
local asText = Tracker.joinable

-- What the workspace notifications carry, and the summary of a preset.
local WORKSPACE = { opened = "Opened", closed = "Closed", view = "develop" }
local CULLING = "Culling"
local PRESET_SUMMARY = { "PresetSummary", "PresetApplied" }

local function touchModuleHandler(_, namespace, key, moduleName)
    if moduleName == "loupe" then return end
    link.logEvent(namespace, key, moduleName)
end

-- Only a "Closed" that is not about the develop view ends touch recording;
-- every other workspace notification switches it on (again).
local function workspaceHandler(_, namespace, key, first, second)
    if first == WORKSPACE.view or second == WORKSPACE.view or first == WORKSPACE.opened then
        link.core.startTouchRecording()
        if first == WORKSPACE.opened then link.logEvent(namespace, key, first) end
    elseif first == WORKSPACE.closed then
        link.core.stopTouchRecording()
        link.logEvent(namespace, key, first)
    else
        link.core.startTouchRecording()
    end
end

local function touchModeHandler(_, namespace, key, mode)
    if mode == "Off" then return end
    local text = asText(mode)
    if text == nil then return end
    local action = cullingModes[mode] and CULLING or key
    link.logEvent(namespace, action, (string.gsub(text, "%s+", " ")))
end

local function presetsHandler(_, namespace, key, presetName)
    local text = asText(presetName)
    if text == nil then return end
    link.logEvent(namespace, key, (string.gsub(text, "&", "")))
    link.logEvent(namespace, PRESET_SUMMARY[1], PRESET_SUMMARY[2])
end

-- Each report goes under the namespace and key of its notification (a
-- culling mode and a preset's summary under their own action).
local TOUCH_MODULE = { NAMESPACE, "TouchModule", touchModuleHandler }
local TOUCH_WORKSPACE = { NAMESPACE, "TouchWorkspace", workspaceHandler }
local TOUCH_MODE = { NAMESPACE, "TouchMode", touchModeHandler }
local PRESETS = { NAMESPACE, "Presets", presetsHandler }
local SUBSCRIPTIONS = { TOUCH_MODULE, TOUCH_WORKSPACE, TOUCH_MODE, PRESETS }
M, link = Tracker.module { subscriptions = SUBSCRIPTIONS }

Tracker.declare("QxWaymarkTouchEvents", {
    subscriptions = { SUBSCRIPTIONS },
    rows = function() return { TOUCH_MODULE = TOUCH_MODULE, TOUCH_WORKSPACE = TOUCH_WORKSPACE, TOUCH_MODE = TOUCH_MODE, PRESETS = PRESETS,
             WORKSPACE = WORKSPACE, CULLING = CULLING, cullingModes = cullingModes, PRESET_SUMMARY = PRESET_SUMMARY } end,
})

return M

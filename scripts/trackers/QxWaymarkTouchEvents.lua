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

-- Every report and switch goes through the core table, link.core.
local M, link = Tracker.module {}

-- A mode or preset name that is neither a text nor a number cannot be
-- cleaned up for the report: such a notification is dropped.
local function asText(value)
    if type(value) == "number" then return Tracker.numberText(value) end
    if type(value) == "string" then return value end
    return nil
end

local function touchModuleHandler(_, namespace, key, moduleName)
    if moduleName == "loupe" then return end
    link.core.logUTEvent(namespace, key, moduleName)
end

-- Only a "Closed" that is not about the develop view ends touch recording;
-- every other workspace notification switches it on (again).
local function workspaceHandler(_, namespace, key, first, second)
    if first == "develop" or second == "develop" or first == "Opened" then
        link.core.startTouchRecording()
        if first == "Opened" then link.core.logUTEvent(namespace, key, "Opened") end
    elseif first == "Closed" then
        link.core.stopTouchRecording()
        link.core.logUTEvent(namespace, key, "Closed")
    else
        link.core.startTouchRecording()
    end
end

local function touchModeHandler(_, namespace, key, mode)
    if mode == "Off" then return end
    local text = asText(mode)
    if text == nil then return end
    local action = cullingModes[mode] and "Culling" or key
    link.core.logUTEvent(namespace, action, (string.gsub(text, "%s+", " ")))
end

local function presetsHandler(_, namespace, key, presetName)
    local text = asText(presetName)
    if text == nil then return end
    link.core.logUTEvent(namespace, key, (string.gsub(text, "&", "")))
    link.core.logUTEvent(namespace, "PresetSummary", "PresetApplied")
end

local SUBSCRIPTIONS = {
    { NAMESPACE, "TouchModule", touchModuleHandler },
    { NAMESPACE, "TouchWorkspace", workspaceHandler },
    { NAMESPACE, "TouchMode", touchModeHandler },
    { NAMESPACE, "Presets", presetsHandler },
}
link.subscriptions = SUBSCRIPTIONS

---------------------------------------------------------------------------
-- What the tracker sends and reads
---------------------------------------------------------------------------

local K = Tracker.kinds

local function reports()
    return {
        reports = {
            { event = { NAMESPACE, "TouchModule" }, value = K.asReceived("the touch module shown (\"loupe\" is not sent)",
                  { absent = true }), about = "a touch module shown" },
            { event = { NAMESPACE, "TouchWorkspace" }, value = K.label { "Closed", "Opened" },
              about = "the touch workspace opened or closed" },
            { event = { NAMESPACE, "TouchMode" }, value = K.asReceived("the touch mode, runs of white space made one"),
              about = "a touch mode chosen" },
            { event = { NAMESPACE, "Culling" }, value = K.label(K.keysOf(cullingModes)),
              about = "a culling mode chosen" },
            { event = { NAMESPACE, "Presets" }, value = K.asReceived("the preset's name without \"&\""),
              about = "a touch preset applied" },
            { event = { NAMESPACE, "PresetSummary" }, value = K.label { "PresetApplied" },
              about = "a touch preset applied" },
        },
        -- The handlers are private: by the key they are subscribed to.
        reads = {
            TouchModule = "the module's name",
            TouchWorkspace = "\"Opened\", \"Closed\", or the view (\"develop\"), in either of two values",
            TouchMode = "the mode",
            Presets = "the preset's name",
        },
    }
end

Tracker.declare("QxWaymarkTouchEvents", { subscriptions = { SUBSCRIPTIONS }, reports = reports })

return M

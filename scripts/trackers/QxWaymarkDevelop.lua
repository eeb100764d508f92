-- QxWaymarkDevelop: what the user does in the Develop module. Each
-- notification becomes at most one usage event (a crop becomes one data
-- group) under `eventCategory`, which is "Develop", or "Touch" while the
-- touch workspace is in use. Several handlers remember what they reported
-- last, so that a slider dragged through many values, or a preset applied
-- again to the same image, is reported once.
local Tracker = require "QxWaymarkTracker"
if Tracker.automatedRun "QxWaymarkDevelop" then return end

local QxObservations = import "QxObservations"
local CommandIds = require "QxWaymarkCommandIds"

local DEVELOP_NAMESPACE = "DevelopModuleSpecial"

-- The categories of the reports: "Touch" while the touch workspace is in use.
local CATEGORIES = { develop = "Develop", touch = "Touch" }

-- The actions of the reports (the adjustment rules below name some of
-- their own).
local ACTIONS = {
    basic = "Basic", lensCorrection = "LensCorrection", snapShot = "SnapShot", presets = "Presets",
    presetSummary = "PresetSummary", whiteBalance = "WhiteBalance", editIn = "EditIn",
    localAdjustment = "LocalAdjustment", syncSettings = "SyncSettings",
    hsl = "HSLAdjustments", detail = "Detail", effects = "Effects",
}
local PRESET_APPLIED = "PresetApplied"

-- A crop's group (its subcategory the local adjustments' action) and keys,
-- each figure written with two decimals.
local CROP = { name = "Crop", aspectRatio = "CropAspectRatio", angle = "CropAngle", format = "%0.2f" }

-- Reset commands: the core's command report passes over these ids, so they
-- are reported here (the one table of command identifiers says which).
local resetCommandNames = CommandIds.lookup "resetCommandNames"

-- Local-adjustment tools, by the name of the command descriptor.
local addCommandNames = {
    ["Add Spot Removal"] = "SpotRemovalAdd",
    ["Add Graduated Filter"] = "GraduatedFilterAdd",
    ["Add Radial Filter"] = "RadialFilterAdd",
    ["Add Brush Stroke"] = "BrushStrokeAdd",
    ["Delete Spot Removal"] = "SpotRemovalDelete",
}

local deleteAdjustmentNames = {
    GradientBasedCorrectionsDelete = "GraduatedFilterDelete",
    CircularGradientBasedCorrectionsDelete = "RadialFilterDelete",
    PaintBasedCorrectionsDelete = "BrushStrokeDelete",
}

-- Rows of { key, what it stands for }: the keys in row order (to subscribe
-- to) and what each stands for.
local function keyedRows(rows)
    local keys, of = {}, {}
    for i, row in ipairs(rows) do
        keys[i] = row[1]
        of[row[1]] = row[2]
    end
    return keys, of
end

-- The snapshot notifications, in subscription order, and the value each
-- sends.
local SNAPSHOTS = {
    { "addSnapshot", "SnapShotCreated" },
    { "removeSnapshot", "SnapShotRemoved" },
    { "updateSnapshot", "SnapShotUpdated" },
    { "applySnapshotSettings", "SnapShotApplied" },
    { "updateBeforeSettingsWithSnapShot", "SnapShotCopiedToBeforeSettings" },
}
local snapshotKeys, snapshotValues = keyedRows(SNAPSHOTS)

-- The white-balance notifications, in subscription order, each with the
-- kind of change it tells of (the handlers below).
local WHITE_BALANCE = {
    { "WhiteBalancePreset", "fromPreset" },
    { "WhiteBalancePickerUsed", "fromPicker" },
    { "WhiteBalanceTintOrTemp", "fromSlider" },
}
local whiteBalanceKeys, whiteBalanceKindOf = keyedRows(WHITE_BALANCE)

-- The hand-off notifications, in subscription order.
local EDIT_IN_KEYS = { "editInAttempted", "editInExecuted", "editInCancelled" }
local editInKeys = {}
for _, key in ipairs(EDIT_IN_KEYS) do editInKeys[key] = true end

-- The colour panel's view, by a part of its lower-cased name; the first
-- that matches wins, the last matches every view.
local HSL_PANEL_MODES = {
    { "B and W", part = "gray" },
    { "HSL", part = "by_hsl" },
    { "Color" },
}

-- Upright mode codes; any other value reads as off.
local uprightLabels = {
    [0] = "Upright : Off", "Upright : Auto", "Upright : Full",
    "Upright : Level", "Upright : Vertical", "Upright : Guided",
}
local UPRIGHT_OTHER = uprightLabels[0]

-- The develop settings, first match wins: a tone-curve "ParametricHighlights"
-- must meet its own row before "highlights", and "SaturationAdjustment" the
-- colour-panel row before "saturation". Rows marked lowerCase test the
-- lower-cased value; the others are case-sensitive. A row with `channel`
-- reports the colour panel's view, " : " and that channel.
local adjustmentRules = {
    { "HueAdjustment", channel = "Hue", action = ACTIONS.hsl },
    { "SaturationAdjustment", channel = "Saturation", action = ACTIONS.hsl },
    { "LuminanceAdjustment", channel = "Luminance", action = ACTIONS.hsl },
    { "GrayMixer", report = "B and W Mixers", action = ACTIONS.hsl },
    { "SplitToning", report = "SplitToningUsed", action = "SplitToning" },
    { "Sharpness", "SharpenRadius", "SharpenDetail", "SharpenEdgeMasking", report = Tracker.spelt "Sharpnening",
      action = ACTIONS.detail },
    { "LuminanceSmoothing", "LuminanceNoiseReduction", report = "Noise Reduction : Luminance", action = ACTIONS.detail },
    { "ColorNoiseReduction", report = "Noise Reduction : Color", action = ACTIONS.detail },
    { "PostCropVignette", report = "PostCropVignetting", action = ACTIONS.effects },
    { "GrainAmount", "GrainSize", "GrainFrequency", report = "Grain", action = ACTIONS.effects },
    { "Dehaze", report = "Dehaze", action = ACTIONS.effects },
    { "ShadowTint", "RedHue", "RedSaturation", "GreenHue", "GreenSaturation", "BlueHue", "BlueSaturation",
      report = "CameraCalibrationApplied", action = "CameraCalibration" },
    { "ParametricDarks", "ParametricLights", "ParametricHighlights", "ParametricShadows",
      "ParametricHighlightSplit", "ParametricShadowSplit", "ParametricMidtoneSplit",
      report = "Tone Curve Used", action = "Tone Curve" },
    { "exposure", lowerCase = true, report = "Exposure", action = ACTIONS.basic },
    { "contrast", lowerCase = true, report = "Contrast", action = ACTIONS.basic },
    { "highlights", lowerCase = true, report = "Highlights", action = ACTIONS.basic },
    { "shadows", lowerCase = true, report = "Shadows", action = ACTIONS.basic },
    { "whites", lowerCase = true, report = "Whites", action = ACTIONS.basic },
    { "blacks", lowerCase = true, report = "Blacks", action = ACTIONS.basic },
    { "clarity", lowerCase = true, report = "Clarity", action = ACTIONS.basic },
    { "vibrance", lowerCase = true, report = "Vibrance", action = ACTIONS.basic },
    { "saturation", lowerCase = true, report = "Saturation", action = ACTIONS.basic },
}

-- The three lens-correction check boxes' subscription rows: each box
-- remembers its last raw value under its own name in `state`; 0 is off,
-- every other value on.
local CHECK_BOXES = {
    { DEVELOP_NAMESPACE, "AutoLateralCA", "LCACheckBoxHandler", state = "lastChromaticAberrationState",
      off = "Remove Chromatic Aberration : Off", on = "Remove Chromatic Aberration : On" },
    { DEVELOP_NAMESPACE, "LensProfileCorrection", "lensProfileCorrectionCheckBoxHandler",
      state = "lastLensProfileState", off = "Lens Profile Correction : Off", on = "Lens Profile Correction : On" },
    { DEVELOP_NAMESPACE, "ConstrainCrop", "ConstrainCropCheckBoxHandler", state = "lastConstrainCropState",
      off = "Constrain Crop : Off", on = "Constrain Crop : On" },
}

-- The auto-tone button's notification is sent as the auto-tone label under
-- the basic action; the hand-off to Tessel under its notification's key,
-- by a handler named after that key.
local AUTO_TONE = { DEVELOP_NAMESPACE, "AutoTone", "autoToneHandler" }
local EDIT_IN_TESSEL = { DEVELOP_NAMESPACE, "editInTessel" }
EDIT_IN_TESSEL[3] = EDIT_IN_TESSEL[2]

-- Every subscription: regObserver makes rows 1 and 2 and then, through
-- registerAllObservers, the rest. Stopping develop recording ends the
-- "DevelopModuleSpecial" rows only, so commands and settings sync are
-- reported whether it is on or off.
local COMMAND_NAMESPACE = "QxCommand"
local subscriptions = {
    { COMMAND_NAMESPACE, "didPerformCommandWithID", "observeQxCommandIDs" },
    { COMMAND_NAMESPACE, "didPerformCommandWithDescriptor", "observeQxCommandDescriptors" },
    { DEVELOP_NAMESPACE, "developImageChanged", "imageChangeHandler" },
    { DEVELOP_NAMESPACE, "applySettings", "presetChangeHandler" },
    { DEVELOP_NAMESPACE, snapshotKeys, "snapShotHandler" },
    { DEVELOP_NAMESPACE, whiteBalanceKeys, "whiteBalanceHandler" },
    { DEVELOP_NAMESPACE, "HSLPanelInfo", "panelInfoHandler" },
    { DEVELOP_NAMESPACE, "Adjustments", "adjustmentHandler" },
    { DEVELOP_NAMESPACE, "PerspectiveUpright", "uprightHandler" },
    AUTO_TONE,
    { DEVELOP_NAMESPACE, EDIT_IN_KEYS, "editInHandler" },
    EDIT_IN_TESSEL,
    { DEVELOP_NAMESPACE, ACTIONS.localAdjustment, "localAdjustmentsHandler" },
    { DEVELOP_NAMESPACE, CROP.name, "cropHandler" },
    CHECK_BOXES[1], CHECK_BOXES[2], CHECK_BOXES[3],
    { "DevelopModule", "BatchEditing", "batchEditingHandler" },
}
local COMMAND_ROWS = 2

-- Nothing can be sent before regObserver has handed over the core table.
local M, link = Tracker.module { subscriptions = subscriptions, regObserver = false, quiet = true }

-- Remembered values. They survive every change of recording and category;
-- only a change of image clears `lastPreset`.
local state = { eventCategory = CATEGORIES.develop }

local function report(action, value)
    link.logEvent(state.eventCategory, action, value)
end

local joinable = Tracker.joinable

local function contains(text, part)
    return string.find(text, part, 1, true) ~= nil
end

function M.regObserver(coreTable)
    link.keep(coreTable)
    link.subscribe(1, COMMAND_ROWS)
    M.registerAllObservers()
end

function M.registerAllObservers()
    link.subscribe(COMMAND_ROWS + 1, #subscriptions)
end

function M.removeAllObservers()
    QxObservations.removeAllObservers(DEVELOP_NAMESPACE)
end

function M.startRecordingTouchEvents()
    state.eventCategory = CATEGORIES.touch
end

function M.stopRecordingTouchEvents()
    state.eventCategory = CATEGORIES.develop
end

-- Handlers are called as methods: (observer table, namespace, key, value...).

function M.imageChangeHandler(_, _, _, image)
    if state.currentImage == nil or state.currentImage ~= image then
        state.lastPreset = nil
    end
    state.currentImage = image
end

-- A record without a folder name or title (or one that is not a table at
-- all) names no preset: the notification is dropped and `lastPreset` kept.
function M.presetChangeHandler(_, _, _, settings)
    if type(settings) ~= "table" or settings[1] ~= "presets" then return end
    local preset = settings[2]
    if type(preset) ~= "table" then return end
    local folder, title = joinable(preset.parentFolderName), joinable(preset.title)
    if folder == nil or title == nil then return end
    local name = folder .. ":" .. title
    if state.lastPreset == nil or state.lastPreset ~= name then
        report(ACTIONS.presets, name)
        report(ACTIONS.presetSummary, PRESET_APPLIED)
    end
    state.lastPreset = name
end

function M.snapShotHandler(_, _, key)
    local value = snapshotValues[key]
    if value then report(ACTIONS.snapShot, value) end
end

-- Presets and the picker are reported every time and break a run of slider
-- changes; a run of tint or temperature changes is reported once per kind.
-- A preset or slider value that is not a text is dropped, memory untouched.
local whiteBalanceKinds = {
    fromPreset = function(value)
        local text = joinable(value)
        if text == nil then return end
        state.lastWhiteBalance = "fromPreset"
        report(ACTIONS.whiteBalance, "Preset : " .. text)
    end,
    fromPicker = function()
        state.lastWhiteBalance = "fromPicker"
        report(ACTIONS.whiteBalance, "Picker")
    end,
    fromSlider = function(value)
        local text = joinable(value)
        if text == nil then return end
        local kind = contains(string.lower(text), "temperature") and "Temperature" or "Tint"
        if kind ~= state.lastWhiteBalance then report(ACTIONS.whiteBalance, kind) end
        state.lastWhiteBalance = kind
    end,
}

function M.whiteBalanceHandler(_, _, key, value)
    local handle = whiteBalanceKinds[whiteBalanceKindOf[key]]
    if handle then handle(value) end
end

function M.panelInfoHandler(_, _, _, view)
    if type(view) ~= "string" then return end
    local lower = string.lower(view)
    for _, mode in ipairs(HSL_PANEL_MODES) do
        if mode.part == nil or contains(lower, mode.part) then
            state.hslPanelMode = mode[1]
            return
        end
    end
end

local function searchRules(setting)
    local lower = string.lower(setting)
    for _, rule in ipairs(adjustmentRules) do
        local text = rule.lowerCase and lower or setting
        for _, part in ipairs(rule) do
            if contains(text, part) then return rule end
        end
    end
    return nil
end

-- A slider reports every step of a drag, so the same few settings arrive
-- again and again: the rule each one matched is kept rather than searched
-- for anew, for the last SETTINGS_KEPT settings.
local SETTINGS_KEPT = 256
local matchingRules = Tracker.memo(SETTINGS_KEPT, searchRules)

-- A colour-panel adjustment that arrives before the panel has told its view
-- has no mode to name: it is not reported (and does not fall through to a
-- later rule), so that only the documented "<mode> : <channel>" values leave.
function M.adjustmentHandler(_, _, _, setting)
    if type(setting) ~= "string" then return end
    local rule = matchingRules.answers[setting]
    if not rule then return end
    local value = rule.report
    if rule.channel then
        if state.hslPanelMode == nil then return end
        value = state.hslPanelMode .. " : " .. rule.channel
    end
    if value ~= state.lastAdjustment then
        report(rule.action, value)
        state.lastAdjustment = value
    end
end

function M.uprightHandler(_, _, _, code)
    report(ACTIONS.lensCorrection, uprightLabels[code] or UPRIGHT_OTHER)
end

function M.autoToneHandler()
    report(ACTIONS.basic, AUTO_TONE[2])
end

-- A hand-off value that cannot be joined to the key is dropped.
function M.editInHandler(_, _, key, value)
    if not editInKeys[key] then return end
    local text = joinable(value)
    if text then report(ACTIONS.editIn, key .. " : " .. text) end
end

function M.editInTessel(_, _, key, value)
    report(key, value)
end

function M.localAdjustmentsHandler(_, _, _, value)
    report(ACTIONS.localAdjustment, deleteAdjustmentNames[value] or value)
end

for _, box in ipairs(CHECK_BOXES) do
    M[box[3]] = function(_, _, _, value)
        if value == state[box.state] then return end
        report(ACTIONS.lensCorrection, value == 0 and box.off or box.on)
        state[box.state] = value
    end
end

function M.observeQxCommandIDs(_, _, _, commandId)
    if type(commandId) ~= "string" then return end
    local name = resetCommandNames[commandId]
    if name then report(ACTIONS.localAdjustment, name) end
end

function M.observeQxCommandDescriptors(_, _, _, descriptor)
    if type(descriptor) ~= "table" then return end
    local name = addCommandNames[descriptor.name]
    if name then report(ACTIONS.localAdjustment, name) end
end

-- Crop values that are not numbers cannot be formatted: the crop is dropped.
-- An uncropped, unrotated image (1 and 0) is not a crop.
function M.cropHandler(_, _, _, aspectRatio, angle)
    if type(aspectRatio) ~= "number" or type(angle) ~= "number" then return end
    if aspectRatio == 1 and angle == 0 then return end
    local group = link.newGroup(state.eventCategory, ACTIONS.localAdjustment, CROP.name)
    link.addToGroup(group, CROP.aspectRatio, Tracker.numberText(aspectRatio, CROP.format))
    link.addToGroup(group, CROP.angle, Tracker.numberText(angle, CROP.format))
end

function M.batchEditingHandler(_, _, _, value)
    report(ACTIONS.syncSettings, value)
end

Tracker.declare("QxWaymarkDevelop", {
    subscriptions = { subscriptions },
    rows = function() return { adjustmentRules = adjustmentRules, HSL_PANEL_MODES = HSL_PANEL_MODES, uprightLabels = uprightLabels,
             checkBoxes = CHECK_BOXES, snapshotValues = snapshotValues, CATEGORIES = CATEGORIES, ACTIONS = ACTIONS,
             PRESET_APPLIED = PRESET_APPLIED, CROP = CROP, AUTO_TONE = AUTO_TONE, EDIT_IN_TESSEL = EDIT_IN_TESSEL } end,
})

return M

-- The develop tracker through the host: each notification of the Develop
-- module and what it reports, the repeat filters, the rule order, crops,
-- develop recording switched off and on, and malformed values.

local D = "DevelopModuleSpecial"

-- Starts a session in the develop module and returns the mark after the
-- start-up reports.
local function inDevelop(config)
    host.configure { module = "develop" }
    if config then host.configure(config) end
    host.start()
    return test.mark()
end

-- Sends notifications written as { key, value, ... } in "DevelopModuleSpecial",
-- or { ns = NAMESPACE, key, value, ... }; `n` gives the count of values
-- where one of them is nil.
local function send(notes)
    for _, note in ipairs(notes) do
        host.notify(note.ns or D, note[1], unpack(note, 2, (note.n or #note)))
    end
end

local function preset(folder, title)
    return { "applySettings", { "presets", { parentFolderName = folder, title = title } } }
end

local function developEvents(list)
    local out = {}
    for i, e in ipairs(list) do out[i] = { "Develop", e[1], e[2] } end
    return out
end

local PRESET_A = { { "Presets", "User Presets:Warm" }, { "PresetSummary", "PresetApplied" } }

-- Each case: the notifications after start-up and the events they give,
-- as { action, value } under the category "Develop".
local cases = {
    -- presets: one report per image, until the image changes
    { name = "a preset applied twice to one image is reported once", notes = {
        { "developImageChanged", "img-1" }, preset("User Presets", "Warm"), preset("User Presets", "Warm"),
      }, events = PRESET_A },
    { name = "a preset is reported again after a change of image", notes = {
        { "developImageChanged", "img-1" }, preset("User Presets", "Warm"),
        { "developImageChanged", "img-1" }, preset("User Presets", "Warm"),
        { "developImageChanged", "img-2" }, preset("User Presets", "Warm"),
      }, events = { PRESET_A[1], PRESET_A[2], PRESET_A[1], PRESET_A[2] } },
    { name = "another preset on the same image is reported", notes = {
        preset("User Presets", "Warm"), preset("Color", "Cold"), preset("User Presets", "Warm"),
      }, events = { PRESET_A[1], PRESET_A[2], { "Presets", "Color:Cold" }, { "PresetSummary", "PresetApplied" },
                    PRESET_A[1], PRESET_A[2] } },
    { name = "settings that are not a preset change nothing", notes = {
        preset("User Presets", "Warm"),
        { "applySettings", { "snapshot", { parentFolderName = "Other", title = "Thing" } } },
        preset("User Presets", "Warm"),
      }, events = PRESET_A },
    -- a record that names no preset is dropped, and the memory kept
    { name = "a preset record without its fields is dropped", notes = {
        preset("User Presets", "Warm"),
        { "applySettings", { "presets", { title = "Warm" } } },
        { "applySettings", { "presets", { parentFolderName = "User Presets" } } },
        { "applySettings", { "presets" } },
        { "applySettings", { "presets", "User Presets:Warm" } },
        { "applySettings", { "presets", { parentFolderName = {}, title = "Warm" } } },
        preset("User Presets", "Warm"),
      }, events = PRESET_A },
    { name = "a numeric preset title joins as its text", notes = { preset("Film", 400) },
      events = { { "Presets", "Film:400" }, { "PresetSummary", "PresetApplied" } } },

    { name = "snapshots are reported every time, by key", notes = {
        { "addSnapshot", "s" }, { "addSnapshot", "s" }, { "removeSnapshot", "s" }, { "updateSnapshot", "s" },
        { "applySnapshotSettings", "s" }, { "updateBeforeSettingsWithSnapShot", "s" },
      }, events = {
        { "SnapShot", "SnapShotCreated" }, { "SnapShot", "SnapShotCreated" }, { "SnapShot", "SnapShotRemoved" },
        { "SnapShot", "SnapShotUpdated" }, { "SnapShot", "SnapShotApplied" },
        { "SnapShot", "SnapShotCopiedToBeforeSettings" },
      } },

    -- white balance: slider runs once per kind, presets and picker always
    { name = "Tint, Tint, Temperature, Tint gives three white-balance events", notes = {
        { "WhiteBalanceTintOrTemp", "Tint" }, { "WhiteBalanceTintOrTemp", "Tint" },
        { "WhiteBalanceTintOrTemp", "Temperature" }, { "WhiteBalanceTintOrTemp", "Tint" },
      }, events = { { "WhiteBalance", "Tint" }, { "WhiteBalance", "Temperature" }, { "WhiteBalance", "Tint" } } },
    { name = "the picker between two tints breaks the run", notes = {
        { "WhiteBalanceTintOrTemp", "Tint" }, { "WhiteBalancePickerUsed", true }, { "WhiteBalanceTintOrTemp", "Tint" },
      }, events = { { "WhiteBalance", "Tint" }, { "WhiteBalance", "Picker" }, { "WhiteBalance", "Tint" } } },
    { name = "white-balance presets and the picker are reported every time", notes = {
        { "WhiteBalancePreset", "Daylight" }, { "WhiteBalancePreset", "Daylight" },
        { "WhiteBalancePickerUsed" }, { "WhiteBalancePickerUsed" },
        { "WhiteBalanceTintOrTemp", "WB_TEMPERATURE" }, { "WhiteBalanceTintOrTemp", "temperature2012" },
      }, events = {
        { "WhiteBalance", "Preset : Daylight" }, { "WhiteBalance", "Preset : Daylight" },
        { "WhiteBalance", "Picker" }, { "WhiteBalance", "Picker" }, { "WhiteBalance", "Temperature" },
      } },
    { name = "a white-balance value that is not a text is dropped", notes = {
        { "WhiteBalanceTintOrTemp", "Tint" }, { "WhiteBalancePreset", {} }, { "WhiteBalanceTintOrTemp", false },
        { "WhiteBalanceTintOrTemp", "Tint" },
      }, events = { { "WhiteBalance", "Tint" } } },

    -- adjustments: one memory shared by every rule
    { name = "Exposure dragged through many values is reported once", notes = {
        { "Adjustments", "Exposure2012" }, { "Adjustments", "Exposure2012" }, { "Adjustments", "Exposure2012" },
      }, events = { { "Basic", "Exposure" } } },
    { name = "Exposure, Contrast, Exposure gives three events", notes = {
        { "Adjustments", "Exposure2012" }, { "Adjustments", "Exposure2012" }, { "Adjustments", "Contrast2012" },
        { "Adjustments", "Exposure2012" },
      }, events = { { "Basic", "Exposure" }, { "Basic", "Contrast" }, { "Basic", "Exposure" } } },
    { name = "the memory is shared across actions", notes = {
        { "Adjustments", "Dehaze" }, { "Adjustments", "GrainSize" }, { "Adjustments", "Dehaze" },
      }, events = { { "Effects", "Dehaze" }, { "Effects", "Grain" }, { "Effects", "Dehaze" } } },
    { name = "a setting that matches no rule reports nothing and keeps the memory", notes = {
        { "Adjustments", "Exposure2012" }, { "Adjustments", "Temperature" }, { "Adjustments", "Exposure2012" },
        { "Adjustments", 5 }, { "Adjustments", "Exposure2012" },
      }, events = { { "Basic", "Exposure" } } },
    -- the rule a setting matched is kept, and the kept rules start over
    -- after a few hundred settings
    { name = "settings seen before, also after many others, match as the first time", notes = (function()
        local notes = { { "Adjustments", "Exposure2012" }, { "Adjustments", "Temperature" },
                        { "Adjustments", "Contrast2012" }, { "Adjustments", "Temperature" } }
        for i = 1, 600 do notes[#notes + 1] = { "Adjustments", "Unknown" .. i } end
        for _, setting in ipairs { "Temperature", "Exposure2012", "Temperature", "Contrast2012" } do
            notes[#notes + 1] = { "Adjustments", setting }
        end
        return notes
      end)(), events = { { "Basic", "Exposure" }, { "Basic", "Contrast" }, { "Basic", "Exposure" },
                         { "Basic", "Contrast" } } },
    { name = "a tone-curve highlight setting is a tone-curve use, not Highlights", notes = {
        { "Adjustments", "ParametricHighlights" }, { "Adjustments", "Highlights2012" },
        { "Adjustments", "ParametricHighlightSplit" }, { "Adjustments", "ParametricShadows" },
      }, events = { { "Tone Curve", "Tone Curve Used" }, { "Basic", "Highlights" }, { "Tone Curve", "Tone Curve Used" } } },
    { name = "a colour-panel saturation is not the basic Saturation", notes = {
        { "HSLPanelInfo", "adjust_by_hsl" }, { "Adjustments", "SaturationAdjustmentRed" },
        { "Adjustments", "Saturation" }, { "Adjustments", "SaturationAdjustmentBlue" },
      }, events = { { "HSLAdjustments", "HSL : Saturation" }, { "Basic", "Saturation" },
                    { "HSLAdjustments", "HSL : Saturation" } } },
    { name = "calibration hues meet their own rule before Hue", notes = {
        { "HSLPanelInfo", "by_hsl" }, { "Adjustments", "RedHue" }, { "Adjustments", "HueAdjustmentRed" },
      }, events = { { "CameraCalibration", "CameraCalibrationApplied" }, { "HSLAdjustments", "HSL : Hue" } } },
    { name = "rules 1 to 13 are case-sensitive, the basic ones are not", notes = {
        { "HSLPanelInfo", "by_hsl" }, { "Adjustments", "hueadjustmentred" }, { "Adjustments", "dehaze" },
        { "Adjustments", "EXPOSURE" }, { "Adjustments", "cLaRiTy2012" },
      }, events = { { "Basic", "Exposure" }, { "Basic", "Clarity" } } },
    { name = "every rule reports its own value", notes = {
        { "HSLPanelInfo", "by_hsl" },
        { "Adjustments", "HueAdjustmentRed" }, { "Adjustments", "SaturationAdjustmentRed" },
        { "Adjustments", "LuminanceAdjustmentRed" }, { "Adjustments", "GrayMixerRed" },
        { "Adjustments", "SplitToningBalance" }, { "Adjustments", "SharpenRadius" },
        { "Adjustments", "LuminanceSmoothing" }, { "Adjustments", "ColorNoiseReduction" },
        { "Adjustments", "PostCropVignetteAmount" }, { "Adjustments", "GrainFrequency" },
        { "Adjustments", "Dehaze" }, { "Adjustments", "ShadowTint" }, { "Adjustments", "ParametricDarks" },
        { "Adjustments", "Exposure2012" }, { "Adjustments", "Contrast2012" }, { "Adjustments", "Highlights2012" },
        { "Adjustments", "Shadows2012" }, { "Adjustments", "Whites2012" }, { "Adjustments", "Blacks2012" },
        { "Adjustments", "Clarity2012" }, { "Adjustments", "Vibrance" }, { "Adjustments", "Saturation" },
      }, events = {
        { "HSLAdjustments", "HSL : Hue" }, { "HSLAdjustments", "HSL : Saturation" },
        { "HSLAdjustments", "HSL : Luminance" }, { "HSLAdjustments", "B and W Mixers" },
        { "SplitToning", "SplitToningUsed" }, { "Detail", "Sharpnening" },
        { "Detail", "Noise Reduction : Luminance" }, { "Detail", "Noise Reduction : Color" },
        { "Effects", "PostCropVignetting" }, { "Effects", "Grain" }, { "Effects", "Dehaze" },
        { "CameraCalibration", "CameraCalibrationApplied" }, { "Tone Curve", "Tone Curve Used" },
        { "Basic", "Exposure" }, { "Basic", "Contrast" }, { "Basic", "Highlights" }, { "Basic", "Shadows" },
        { "Basic", "Whites" }, { "Basic", "Blacks" }, { "Basic", "Clarity" }, { "Basic", "Vibrance" },
        { "Basic", "Saturation" },
      } },
    { name = "the panel view names the mode in front of the channel", notes = {
        { "HSLPanelInfo", "adjust_by_hsl" }, { "Adjustments", "HueAdjustmentRed" },
        { "HSLPanelInfo", "GrayScale" }, { "Adjustments", "HueAdjustmentRed" },
        { "HSLPanelInfo", "color_panel" }, { "Adjustments", "HueAdjustmentRed" },
        { "HSLPanelInfo", 3 }, { "Adjustments", "LuminanceAdjustmentRed" },
      }, events = { { "HSLAdjustments", "HSL : Hue" }, { "HSLAdjustments", "B and W : Hue" },
                    { "HSLAdjustments", "Color : Hue" }, { "HSLAdjustments", "Color : Luminance" } } },
    -- no view told yet: no mode to name, so nothing, and no fall-through to
    -- the basic Saturation
    { name = "a colour-panel adjustment before any panel view reports nothing", notes = {
        { "Adjustments", "Exposure2012" }, { "Adjustments", "HueAdjustmentRed" },
        { "Adjustments", "SaturationAdjustmentRed" }, { "Adjustments", "Exposure2012" },
        { "HSLPanelInfo", "by_hsl" }, { "Adjustments", "SaturationAdjustmentRed" },
      }, events = { { "Basic", "Exposure" }, { "HSLAdjustments", "HSL : Saturation" } } },

    { name = "upright codes 0 to 5 have their labels, every other value is Off", notes = {
        { "PerspectiveUpright", 0 }, { "PerspectiveUpright", 1 }, { "PerspectiveUpright", 2 },
        { "PerspectiveUpright", 3 }, { "PerspectiveUpright", 4 }, { "PerspectiveUpright", 5 },
        { "PerspectiveUpright", 5 }, { "PerspectiveUpright", 7 }, { "PerspectiveUpright", 6 },
        { "PerspectiveUpright", -1 }, { "PerspectiveUpright", 2.5 }, { "PerspectiveUpright", "3" },
        { "PerspectiveUpright" },
      }, events = {
        { "LensCorrection", "Upright : Off" }, { "LensCorrection", "Upright : Auto" },
        { "LensCorrection", "Upright : Full" }, { "LensCorrection", "Upright : Level" },
        { "LensCorrection", "Upright : Vertical" }, { "LensCorrection", "Upright : Guided" },
        { "LensCorrection", "Upright : Guided" }, { "LensCorrection", "Upright : Off" },
        { "LensCorrection", "Upright : Off" }, { "LensCorrection", "Upright : Off" },
        { "LensCorrection", "Upright : Off" }, { "LensCorrection", "Upright : Off" },
        { "LensCorrection", "Upright : Off" },
      } },
    { name = "auto tone is reported every time", notes = { { "AutoTone", true }, { "AutoTone" } },
      events = { { "Basic", "AutoTone" }, { "Basic", "AutoTone" } } },
    { name = "hand-offs to an external editor", notes = {
        { "editInAttempted", "Tessel" }, { "editInExecuted", "Tessel" }, { "editInCancelled", 2 },
        { "editInExecuted", {} }, { "editInTessel", "Copy" },
      }, events = {
        { "EditIn", "editInAttempted : Tessel" }, { "EditIn", "editInExecuted : Tessel" },
        { "EditIn", "editInCancelled : 2" }, { "editInTessel", "Copy" },
      } },
    { name = "local adjustments: the delete names, other values as received", notes = {
        { "LocalAdjustment", "GradientBasedCorrectionsDelete" },
        { "LocalAdjustment", "CircularGradientBasedCorrectionsDelete" },
        { "LocalAdjustment", "PaintBasedCorrectionsDelete" }, { "LocalAdjustment", "MaskAdded" },
        { "LocalAdjustment", "MaskAdded" },
      }, events = {
        { "LocalAdjustment", "GraduatedFilterDelete" }, { "LocalAdjustment", "RadialFilterDelete" },
        { "LocalAdjustment", "BrushStrokeDelete" }, { "LocalAdjustment", "MaskAdded" },
        { "LocalAdjustment", "MaskAdded" },
      } },
    { name = "reset commands by id, tool commands by descriptor name", notes = {
        { ns = "QxCommand", "didPerformCommandWithID", "qx.develop.resetCropSettings" },
        { ns = "QxCommand", "didPerformCommandWithID", "qx.develop.resetRedeyes" },
        { ns = "QxCommand", "didPerformCommandWithID", "qx.develop.resetRetouch" },
        { ns = "QxCommand", "didPerformCommandWithID", "qx.develop.resetGradientBasedCorrections" },
        { ns = "QxCommand", "didPerformCommandWithID", "qx.develop.resetCircularGradientBasedCorrections" },
        { ns = "QxCommand", "didPerformCommandWithID", "qx.develop.resetPaintBasedCorrections" },
        { ns = "QxCommand", "didPerformCommandWithID", "qx.develop.resetTransforms" },
        { ns = "QxCommand", "didPerformCommandWithID", "qx.develop.resetEverything" },
        { ns = "QxCommand", "didPerformCommandWithDescriptor", { name = "Add Spot Removal" } },
        { ns = "QxCommand", "didPerformCommandWithDescriptor", { name = "Add Graduated Filter" } },
        { ns = "QxCommand", "didPerformCommandWithDescriptor", { name = "Add Radial Filter" } },
        { ns = "QxCommand", "didPerformCommandWithDescriptor", { name = "Add Brush Stroke" } },
        { ns = "QxCommand", "didPerformCommandWithDescriptor", { name = "Delete Spot Removal" } },
        { ns = "QxCommand", "didPerformCommandWithDescriptor", { name = "Rotate" } },
        { ns = "QxCommand", "didPerformCommandWithDescriptor", "Add Spot Removal" },
      }, events = {
        { "LocalAdjustment", "CropReset" }, { "LocalAdjustment", "RedEyeReset" },
        { "LocalAdjustment", "SpotRemovalReset" }, { "LocalAdjustment", "GraduatedFilterReset" },
        { "LocalAdjustment", "RadialFilterReset" }, { "LocalAdjustment", "BrushStrokeReset" },
        { "LocalAdjustment", "TransformsReset" },
        { "LocalAdjustment", "SpotRemovalAdd" }, { "LocalAdjustment", "GraduatedFilterAdd" },
        { "LocalAdjustment", "RadialFilterAdd" }, { "LocalAdjustment", "BrushStrokeAdd" },
        { "LocalAdjustment", "SpotRemovalDelete" },
      } },
    { name = "settings sync is reported as received", notes = {
        { ns = "DevelopModule", "BatchEditing", "Sync" }, { ns = "DevelopModule", "BatchEditing", "Sync" },
      }, events = { { "SyncSettings", "Sync" }, { "SyncSettings", "Sync" } } },
}

for _, c in ipairs(cases) do
    test.case(c.name, function()
        local m = inDevelop()
        send(c.notes)
        test.eq(test.events(m), developEvents(c.events))
    end)
end

-- The three check boxes share one pattern, each with its own memory: the
-- first value is reported (unless it is nil), a repeat is not, 0 is Off and
-- every other value On.
local checkBoxes = {
    { key = "AutoLateralCA", label = "Remove Chromatic Aberration" },
    { key = "LensProfileCorrection", label = "Lens Profile Correction" },
    { key = "ConstrainCrop", label = "Constrain Crop" },
}
local checkBoxRuns = {
    { name = "first 0 is reported Off, a repeat is not", values = { 0, 0 }, labels = { "Off" } },
    { name = "first 1 is reported On", values = { 1, 1, 0, 1 }, labels = { "On", "Off", "On" } },
    { name = "every value but 0 is On, and a new value is reported", values = { 1, 2, true, "0" },
      labels = { "On", "On", "On", "On" } },
    { name = "a first nil is not reported", values = { nil, 0, n = 2 }, labels = { "Off" } },
}
for _, box in ipairs(checkBoxes) do
    for _, run in ipairs(checkBoxRuns) do
        test.case(box.key .. ": " .. run.name, function()
            local m = inDevelop()
            for i = 1, run.values.n or #run.values do
                host.notify(D, box.key, run.values[i])
            end
            local expected = {}
            for i, label in ipairs(run.labels) do expected[i] = { "LensCorrection", box.label .. " : " .. label } end
            test.eq(test.events(m), developEvents(expected))
        end)
    end
end

test.case("the check boxes remember their values apart", function()
    local m = inDevelop()
    send { { "AutoLateralCA", 1 }, { "LensProfileCorrection", 1 }, { "ConstrainCrop", 1 },
           { "AutoLateralCA", 1 }, { "LensProfileCorrection", 0 }, { "ConstrainCrop", 1 } }
    test.eq(test.events(m), developEvents {
        { "LensCorrection", "Remove Chromatic Aberration : On" }, { "LensCorrection", "Lens Profile Correction : On" },
        { "LensCorrection", "Constrain Crop : On" }, { "LensCorrection", "Lens Profile Correction : Off" },
    })
end)

-- Crops: one group per crop, values with two decimals; an uncropped,
-- unrotated image is no crop, and values that are not numbers are dropped.
local function crop(aspectRatio, angle)
    return { category = "Develop", subcategory = "LocalAdjustment", name = "Crop",
             keys = { { "CropAspectRatio", aspectRatio }, { "CropAngle", angle } } }
end
local cropCases = {
    { name = "1 and 0 is no crop", values = { 1, 0 }, groups = {} },
    { name = "1.5 and 0", values = { 1.5, 0 }, groups = { crop("1.50", "0.00") } },
    { name = "1 and a rotation", values = { 1, -2.255 }, groups = { crop("1.00", "-2.25") } },
    { name = "rounded to two decimals", values = { 1.3333333, 12.5 }, groups = { crop("1.33", "12.50") } },
    { name = "numeric texts are not numbers", values = { "1.5", "0" }, groups = {} },
    { name = "no values", values = {}, groups = {} },
    { name = "a table", values = { {}, 0 }, groups = {} },
    { name = "only the aspect ratio", values = { 1.5 }, groups = {} },
}
for _, c in ipairs(cropCases) do
    test.case("crop: " .. c.name, function()
        local m = inDevelop()
        host.notify(D, "Crop", c.values[1], c.values[2])
        local groups = test.groups(m)
        for _, g in ipairs(groups) do g.group = nil end
        test.eq(groups, c.groups)
        test.eq(test.events(m), {})
    end)
end

test.case("every crop opens a group of its own", function()
    local m = inDevelop()
    send { { "Crop", 1.5, 0 }, { "Crop", 1.5, 0 } }
    local groups = test.groups(m)
    test.eq(#groups, 2)
    test.truthy(groups[1].group ~= groups[2].group, "two group ids")
end)

---------------------------------------------------------------------------
-- Subscriptions and develop recording
---------------------------------------------------------------------------
local function developSubscriptions()
    local mine = {}
    for _, s in ipairs(host.subscriptions()) do
        if s.observer == "QxWaymarkDevelop" then
            test.eq(s.persistent, false, s.namespace .. "/" .. s.key .. " is not persistent")
            mine[#mine + 1] = s.namespace .. "/" .. s.key .. " " .. s.handler
        end
    end
    return mine
end

-- Subscriptions are listed by namespace, each in the order it was made.
local ROWS = {
    "DevelopModule/BatchEditing batchEditingHandler",
    "DevelopModuleSpecial/developImageChanged imageChangeHandler",
    "DevelopModuleSpecial/applySettings presetChangeHandler",
    "DevelopModuleSpecial/addSnapshot snapShotHandler",
    "DevelopModuleSpecial/removeSnapshot snapShotHandler",
    "DevelopModuleSpecial/updateSnapshot snapShotHandler",
    "DevelopModuleSpecial/applySnapshotSettings snapShotHandler",
    "DevelopModuleSpecial/updateBeforeSettingsWithSnapShot snapShotHandler",
    "DevelopModuleSpecial/WhiteBalancePreset whiteBalanceHandler",
    "DevelopModuleSpecial/WhiteBalancePickerUsed whiteBalanceHandler",
    "DevelopModuleSpecial/WhiteBalanceTintOrTemp whiteBalanceHandler",
    "DevelopModuleSpecial/HSLPanelInfo panelInfoHandler",
    "DevelopModuleSpecial/Adjustments adjustmentHandler",
    "DevelopModuleSpecial/PerspectiveUpright uprightHandler",
    "DevelopModuleSpecial/AutoTone autoToneHandler",
    "DevelopModuleSpecial/editInAttempted editInHandler",
    "DevelopModuleSpecial/editInExecuted editInHandler",
    "DevelopModuleSpecial/editInCancelled editInHandler",
    "DevelopModuleSpecial/editInTessel editInTessel",
    "DevelopModuleSpecial/LocalAdjustment localAdjustmentsHandler",
    "DevelopModuleSpecial/Crop cropHandler",
    "DevelopModuleSpecial/AutoLateralCA LCACheckBoxHandler",
    "DevelopModuleSpecial/LensProfileCorrection lensProfileCorrectionCheckBoxHandler",
    "DevelopModuleSpecial/ConstrainCrop ConstrainCropCheckBoxHandler",
    "QxCommand/didPerformCommandWithID observeQxCommandIDs",
    "QxCommand/didPerformCommandWithDescriptor observeQxCommandDescriptors",
}
local STAYING_ROWS = { ROWS[1], ROWS[25], ROWS[26] }

test.case("after start-up the tracker has its 26 subscriptions", function()
    inDevelop()
    test.eq(developSubscriptions(), ROWS)
end)

-- One notification of every subscription, and what it gives when all are live.
local EVERY_ROW = {
    { "developImageChanged", "img-1" }, preset("User Presets", "Warm"), { "addSnapshot", "s" },
    { "WhiteBalancePreset", "Daylight" }, { "HSLPanelInfo", "by_hsl" }, { "Adjustments", "Exposure2012" },
    { "PerspectiveUpright", 1 }, { "AutoTone" }, { "editInAttempted", "Tessel" }, { "editInTessel", "Copy" },
    { "LocalAdjustment", "MaskAdded" }, { "AutoLateralCA", 1 }, { "LensProfileCorrection", 1 },
    { "ConstrainCrop", 1 },
    { ns = "QxCommand", "didPerformCommandWithID", "qx.develop.resetRedeyes" },
    { ns = "QxCommand", "didPerformCommandWithDescriptor", { name = "Add Brush Stroke" } },
    { ns = "DevelopModule", "BatchEditing", "Sync" },
}
local STAYING_EVENTS = developEvents {
    { "LocalAdjustment", "RedEyeReset" }, { "LocalAdjustment", "BrushStrokeAdd" }, { "SyncSettings", "Sync" },
}

test.case("after stopDevelopRecording only commands and settings sync are reported", function()
    local m = inDevelop()
    import("QxWaymark").stopDevelopRecording()
    test.eq(developSubscriptions(), STAYING_ROWS)
    send(EVERY_ROW)
    send { { "Crop", 1.5, 0 } }
    test.eq(test.events(m), STAYING_EVENTS)
    test.eq(test.groups(m), {})
end)

test.case("startDevelopRecording subscribes again, once per notification", function()
    local m = inDevelop()
    import("QxWaymark").stopDevelopRecording()
    import("QxWaymark").startDevelopRecording()
    import("QxWaymark").startDevelopRecording()
    test.eq(developSubscriptions(), ROWS)
    send { { "AutoTone" }, { ns = "DevelopModule", "BatchEditing", "Sync" } }
    test.eq(test.events(m), developEvents { { "Basic", "AutoTone" }, { "SyncSettings", "Sync" } })
end)

test.case("remembered values survive a stop and start of develop recording", function()
    local m = inDevelop()
    send { { "developImageChanged", "img-1" }, preset("User Presets", "Warm"), { "Adjustments", "Exposure2012" },
           { "AutoLateralCA", 1 } }
    import("QxWaymark").stopDevelopRecording()
    import("QxWaymark").startDevelopRecording()
    send { preset("User Presets", "Warm"), { "Adjustments", "Exposure2012" }, { "AutoLateralCA", 1 } }
    test.eq(test.events(m), developEvents {
        PRESET_A[1], PRESET_A[2], { "Basic", "Exposure" }, { "LensCorrection", "Remove Chromatic Aberration : On" },
    })
end)

---------------------------------------------------------------------------
-- Runs in which nothing may be reported
---------------------------------------------------------------------------
test.case("in an automated run the module has no functions and reports nothing", function()
    local m = inDevelop { automated = true }
    test.eq(import "QxWaymarkDevelop", {})
    test.eq(developSubscriptions(), {})
    send(EVERY_ROW)
    test.eq(test.events(m), {})
end)

-- A start refused by the machine policy never calls regObserver, so the
-- handlers have no core table: called straight, they send nothing and do
-- not fail.
test.case("a handler called before regObserver reports nothing and does not fail", function()
    test.registry { enabled = test.dword(0) }
    host.configure { module = "develop" }
    host.start()
    test.eq(developSubscriptions(), {})
    local develop = require "QxWaymarkDevelop"
    local calls = {
        { "imageChangeHandler", "img-1" },
        { "presetChangeHandler", { "presets", { parentFolderName = "A", title = "B" } } },
        { "snapShotHandler", nil, "addSnapshot" }, { "whiteBalanceHandler", "Daylight", "WhiteBalancePreset" },
        { "panelInfoHandler", "by_hsl" }, { "adjustmentHandler", "HueAdjustmentRed" }, { "uprightHandler", 1 },
        { "autoToneHandler" }, { "editInHandler", "x", "editInAttempted" }, { "editInTessel", "x", "editInTessel" },
        { "localAdjustmentsHandler", "x" }, { "cropHandler", 1.5 }, { "LCACheckBoxHandler", 1 },
        { "lensProfileCorrectionCheckBoxHandler", 1 }, { "ConstrainCropCheckBoxHandler", 1 },
        { "observeQxCommandIDs", "qx.develop.resetRedeyes" },
        { "observeQxCommandDescriptors", { name = "Add Brush Stroke" } }, { "batchEditingHandler", "Sync" },
    }
    local m = test.mark()
    for _, c in ipairs(calls) do
        develop[c[1]](develop, D, c[3] or "key", c[2], 0)
    end
    test.eq(test.calls(nil, nil, m), {})
end)

---------------------------------------------------------------------------
-- Malformed values
---------------------------------------------------------------------------
local ODD_VALUES = {
    { name = "nil" }, { name = "false", false }, { name = "true", true }, { name = "0", 0 }, { name = "-1.5", -1.5 },
    { name = "nan", 0 / 0 }, { name = "huge", math.huge }, { name = "empty text", "" }, { name = "text", "x" },
    { name = "empty table", {} }, { name = "presets only", { "presets" } },
    { name = "presets with an odd record", { "presets", { parentFolderName = true, title = print } } },
    { name = "a function", print },
}

test.case("values of every kind reach every handler without a script error", function()
    inDevelop()
    local subscriptions = {}
    for _, s in ipairs(host.subscriptions()) do
        if s.observer == "QxWaymarkDevelop" then subscriptions[#subscriptions + 1] = s end
    end
    test.eq(#subscriptions, #ROWS)
    for _, s in ipairs(subscriptions) do
        for _, v in ipairs(ODD_VALUES) do
            host.notify(s.namespace, s.key, v[1])
            host.notify(s.namespace, s.key, v[1], v[1])
            host.notify(s.namespace, s.key, 1.5, v[1])
        end
    end
    test.noErrors()
end)

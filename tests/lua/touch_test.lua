-- The touch tracker through the host: the touch workspace's reports, and the
-- switch of the develop tracker's category between "Develop" and "Touch".

local D = "DevelopModuleSpecial"

local function started(config)
    if config then host.configure(config) end
    host.start()
    return test.mark()
end

local function touch(key, ...)
    host.notify("Touch", key, ...)
end

-- One notification for each develop handler that reports, with the action
-- and value it gives; the crop is checked apart, as a group.
local DEVELOP_NOTES = {
    { D, "applySettings", { "presets", { parentFolderName = "Film", title = "Warm" } }, "Presets", "Film:Warm" },
    { D, "addSnapshot", "s", "SnapShot", "SnapShotCreated" },
    { D, "WhiteBalancePickerUsed", true, "WhiteBalance", "Picker" },
    { D, "Adjustments", "Dehaze", "Effects", "Dehaze" },
    { D, "PerspectiveUpright", 2, "LensCorrection", "Upright : Full" },
    { D, "AutoTone", true, "Basic", "AutoTone" },
    { D, "editInExecuted", "Tessel", "EditIn", "editInExecuted : Tessel" },
    { D, "editInTessel", "Copy", "editInTessel", "Copy" },
    { D, "LocalAdjustment", "PaintBasedCorrectionsDelete", "LocalAdjustment", "BrushStrokeDelete" },
    { D, "ConstrainCrop", 1, "LensCorrection", "Constrain Crop : On" },
    { "QxCommand", "didPerformCommandWithID", "qx.develop.resetTransforms", "LocalAdjustment", "TransformsReset" },
    { "QxCommand", "didPerformCommandWithDescriptor", { name = "Add Radial Filter" }, "LocalAdjustment", "RadialFilterAdd" },
    { "DevelopModule", "BatchEditing", "Sync", "SyncSettings", "Sync" },
}

-- Sends every develop notification and a crop, and asserts that all their
-- reports, the crop group included, go under `category`.
local function developReportsUnder(category)
    local m = test.mark()
    local expected = {}
    for _, n in ipairs(DEVELOP_NOTES) do
        host.notify(n[1], n[2], n[3])
        expected[#expected + 1] = { category, n[4], n[5] }
        if n[4] == "Presets" then expected[#expected + 1] = { category, "PresetSummary", "PresetApplied" } end
    end
    host.notify(D, "Crop", 1.5, 0)
    test.eq(test.events(m), expected)
    local groups = test.groups(m)
    test.eq(#groups, 1, "one crop group")
    test.eq({ groups[1].category, groups[1].subcategory, groups[1].name }, { category, "LocalAdjustment", "Crop" })
end

---------------------------------------------------------------------------
-- Reports of the touch workspace
---------------------------------------------------------------------------
local cases = {
    { name = "the loupe is no touch module, the others are reported",
      notes = { { "TouchModule", "loupe" }, { "TouchModule", "develop" }, { "TouchModule", "grid" } },
      events = { { "TouchModule", "develop" }, { "TouchModule", "grid" } } },
    { name = "opening and closing the workspace are reported",
      notes = { { "TouchWorkspace", "Opened" }, { "TouchWorkspace", "Closed" } },
      events = { { "TouchWorkspace", "Opened" }, { "TouchWorkspace", "Closed" } } },
    { name = "other workspace values report nothing",
      notes = { { "TouchWorkspace", "develop" }, { "TouchWorkspace", "Closed", "develop" },
                { "TouchWorkspace", "Hidden" }, { "TouchWorkspace" }, { "TouchWorkspace", "opened" } },
      events = {} },
    { name = "touch mode Off is not reported, culling modes are",
      notes = { { "TouchMode", "Off" }, { "TouchMode", "Flags" }, { "TouchMode", "StarRating" },
                { "TouchMode", "Edit" }, { "TouchMode", "off" } },
      events = { { "Culling", "Flags" }, { "Culling", "StarRating" }, { "TouchMode", "Edit" },
                 { "TouchMode", "off" } } },
    { name = "white space in a touch mode is cut to single spaces",
      notes = { { "TouchMode", "Color  Grade" }, { "TouchMode", " Crop\t\n Rotate " } },
      events = { { "TouchMode", "Color Grade" }, { "TouchMode", " Crop Rotate " } } },
    { name = "presets lose their ampersands and are summed up",
      notes = { { "Presets", "B&W Punch" }, { "Presets", "&Vivid&&" } },
      events = { { "Presets", "BW Punch" }, { "PresetSummary", "PresetApplied" },
                 { "Presets", "Vivid" }, { "PresetSummary", "PresetApplied" } } },
    -- neither a text nor a number cannot be cleaned: dropped
    { name = "a mode or preset that is not a text is dropped, a number is reported",
      notes = { { "TouchMode", {} }, { "TouchMode" }, { "Presets", false }, { "Presets", 7 } },
      events = { { "Presets", "7" }, { "PresetSummary", "PresetApplied" } } },
}

for _, c in ipairs(cases) do
    test.case(c.name, function()
        local m = started()
        for _, n in ipairs(c.notes) do touch(unpack(n, 1, 3)) end
        local expected = {}
        for i, e in ipairs(c.events) do expected[i] = { "Touch", e[1], e[2] } end
        test.eq(test.events(m), expected)
    end)
end

---------------------------------------------------------------------------
-- Touch recording
---------------------------------------------------------------------------
test.case("develop reports go under Develop until the workspace opens", function()
    started { module = "develop" }
    developReportsUnder("Develop")
end)

-- Each case: the workspace notifications, and the category of the develop
-- reports that follow them.
local recording = {
    { name = "Opened switches it on", notes = { { "Opened" } }, category = "Touch" },
    { name = "Closed after Opened switches it off", notes = { { "Opened" }, { "Closed" } }, category = "Develop" },
    { name = "develop as first value switches it on", notes = { { "develop" } }, category = "Touch" },
    { name = "Closed with develop as second value leaves it on",
      notes = { { "Opened" }, { "Closed", "develop" } }, category = "Touch" },
    { name = "Closed with develop as second value switches it on",
      notes = { { "Closed", "develop" } }, category = "Touch" },
    { name = "any other value switches it on", notes = { { "Hidden" } }, category = "Touch" },
    { name = "nothing switches it on after Closed but another notification",
      notes = { { "Opened" }, { "Closed" }, { "Closed" } }, category = "Develop" },
    { name = "Opened again after Closed", notes = { { "Opened" }, { "Closed" }, { "Opened" } }, category = "Touch" },
}
for _, c in ipairs(recording) do
    test.case("touch recording: " .. c.name, function()
        started { module = "develop" }
        for _, n in ipairs(c.notes) do touch("TouchWorkspace", n[1], n[2]) end
        developReportsUnder(c.category)
    end)
end

test.case("touch recording and develop memory go on together", function()
    local m = started { module = "develop" }
    host.notify(D, "Adjustments", "Exposure2012")
    touch("TouchWorkspace", "Opened")
    host.notify(D, "Adjustments", "Exposure2012")
    host.notify(D, "Adjustments", "Contrast2012")
    touch("TouchWorkspace", "Closed")
    host.notify(D, "Adjustments", "Contrast2012")
    host.notify(D, "Adjustments", "Exposure2012")
    test.eq(test.events(m), {
        { "Develop", "Basic", "Exposure" },
        { "Touch", "TouchWorkspace", "Opened" },
        { "Touch", "Basic", "Contrast" },
        { "Touch", "TouchWorkspace", "Closed" },
        { "Develop", "Basic", "Exposure" },
    })
end)

test.case("with develop recording stopped, commands still go under Touch", function()
    local m = started { module = "develop" }
    import("QxWaymark").stopDevelopRecording()
    touch("TouchWorkspace", "Opened")
    host.notify(D, "AutoTone")
    host.notify("QxCommand", "didPerformCommandWithID", "qx.develop.resetRetouch")
    test.eq(test.events(m), {
        { "Touch", "TouchWorkspace", "Opened" },
        { "Touch", "LocalAdjustment", "SpotRemovalReset" },
    })
end)

---------------------------------------------------------------------------
-- The module and its subscriptions
---------------------------------------------------------------------------
local function touchSubscriptions()
    local mine = {}
    for _, s in ipairs(host.subscriptions()) do
        if s.observer == "QxWaymarkTouchEvents" then mine[#mine + 1] = s end
    end
    return mine
end

test.case("four subscriptions with function handlers; the table offers two functions", function()
    started()
    local keys = {}
    for i, s in ipairs(touchSubscriptions()) do
        keys[i] = s.namespace .. "/" .. s.key
        test.eq(type(s.handler), "function", keys[i])
        test.eq(s.persistent, false, keys[i])
    end
    test.eq(keys, { "Touch/TouchModule", "Touch/TouchWorkspace", "Touch/TouchMode", "Touch/Presets" })
    local fields = {}
    for name, value in pairs(require "QxWaymarkTouchEvents") do fields[#fields + 1] = name .. " " .. type(value) end
    table.sort(fields)
    test.eq(fields, { "initializeCpip function", "regObserver function" })
end)

test.case("in an automated run the module loads but nothing subscribes it", function()
    local m = started { automated = true }
    test.eq(type(require "QxWaymarkTouchEvents"), "table")
    test.eq(touchSubscriptions(), {})
    touch("TouchWorkspace", "Opened")
    test.eq(test.events(m), {})
end)

local ODD_VALUES = {
    { false }, { true }, { 0 }, { 0 / 0 }, { "" }, { "Opened" }, { "Closed" }, { "develop" }, { {} }, { print },
    { "Closed", "develop" }, { {}, "develop" }, { print, {} },
}
test.case("values of every kind reach every handler without a script error", function()
    started { module = "develop" }
    local subscriptions = touchSubscriptions()
    test.eq(#subscriptions, 4)
    for _, s in ipairs(subscriptions) do
        host.notify(s.namespace, s.key)
        for _, v in ipairs(ODD_VALUES) do host.notify(s.namespace, s.key, v[1], v[2]) end
    end
    test.noErrors()
end)

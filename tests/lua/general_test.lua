-- The general tracker: registration, forwarded and Yes/No events, the Help
-- menu, sync errors, the export dialog, launch timings, initial preferences.

-- Starts a session and returns the journal mark after the start-up reports.
local function start(config)
    if config then host.configure(config) end
    host.start()
    return test.mark()
end

local function generalSubscriptions()
    local out = {}
    for _, s in ipairs(host.subscriptions()) do
        if s.observer == "QxWaymarkGeneral" then
            test.eq(s.persistent, false, "no subscription of the general tracker is persistent")
            out[#out + 1] = { s.namespace, s.key, s.handler }
        end
    end
    return out
end

---------------------------------------------------------------------------
-- Registration
---------------------------------------------------------------------------

-- The host's services are wrapped to record, in one list, every
-- subscription of the general tracker and the moment each report reads the
-- host: the registration order.
test.case("registration subscribes and reports in order", function()
    -- luacheck: ignore 122 (the services are wrapped for this case only)
    local steps = {}
    local addObserver, onPulse = QxObservations.addObserver, QxEventLoop.onPulse
    QxObservations.addObserver = function(namespace, key, observer, handler)
        if observer == require "QxWaymarkGeneral" then
            steps[#steps + 1] = { namespace, key, handler }
        end
        return addObserver(namespace, key, observer, handler)
    end
    QxEventLoop.onPulse = function(seconds, fn)
        steps[#steps + 1] = { "pulse", seconds }
        return onPulse(seconds, fn)
    end
    host.configure {
        graphicsProcessor = function() steps[#steps + 1] = { "graphics report" } return false end,
        plugins = function() steps[#steps + 1] = { "plug-in report" } return {} end,
    }
    host.start()
    test.eq(#generalSubscriptions(), 25)
    test.eq(steps, {
        { "OmGeneral", "GPUEnablement", "gpuInfoObserver" },
        { "graphics report" },
        { "HelpSpecial", "VRQMenu", "VRQMenuUsageHandler" },
        { "plug-in report" },
        { "Library", "UpgradeNardexCatalog", "upgradeNardexCatalogHandler" },
        { "Library", "SyncCollectionsToCloud", "syncCollectionsToCloud" },
        { "QxWFSync", "isAutoSyncOn", "AutoSyncOnOffHandling" },
        { "Library", "ZySyncOtherCatalog", "ZySyncOtherCatalogHandler" },
        { "Library", "SyncError", "ZySyncErrorHandler" },
        { "QxExportDialog", "SelectedPresetChanged", "exportPresetHandler" },
        { "QxExportDialog", "Settings", "exportDialogSettingsHandler" },
        { "OmGeneral", "LaunchTimeRecord", "logAppLaunchTimings" },
        { "pulse", 300 },
        { "OakmerePreferences", "DeleteCatalog", "deleteCatalogHandler" },
        { "Ommobile", "switchCatalog", "switchCatalogHandler" },
        { "OakmerePreferences", "MoibleImagesLocation", "oakmerePrefsHandler" },
        { "OakmerePreferences", "DefaultAutoTone", "oakmerePrefsHandler" },
        { "OakmerePreferences", "DefaultAutoMix", "oakmerePrefsHandler" },
        { "OakmerePreferences", "UseSmartPreviewInDevelop", "oakmerePrefsHandler" },
        { "OakmereMenu", "Help", "OakmereMenuHandler" },
        { "WhatsNew", "UserAction", "WhatsNewHandler" },
        { "WhatsNew", "DialogVisibleTime", "WhatsNewHandler" },
        { "Oakmere", "UpdateNotification", "OmUpdateNotificationHandler" },
        { "ReferenceView", "ReferenceViewLaunch", "ReferenceViewHandler" },
        { "ReferenceView", "AutoSyncStatus", "ReferenceViewHandler" },
        { "ReferenceView", "ImageSelectionCount", "ReferenceViewHandler" },
        { "ReferenceView", "SetReferencePhoto", "ReferenceViewHandler" },
        { "ReferenceView", "ReferencePhotoLockStatus", "ReferenceViewHandler" },
    })
end)

test.case("a repeated start does not double the subscriptions", function()
    start()
    import("QxWaymark").initializeCpipC()
    test.eq(#generalSubscriptions(), 25)
    local mark = test.mark()
    host.notify("Library", "SyncCollectionsToCloud", true)
    test.eq(test.events(mark), { { "Library", "EnableSyncToCloud", "Yes" } })
end)

test.case("an automated run publishes an empty table and sends nothing", function()
    host.configure { automated = true }
    host.start()
    local general = import "QxWaymarkGeneral"
    test.eq(type(general), "table")
    test.eq(next(general), nil)
    test.eq(generalSubscriptions(), {})
    test.eq(test.calls("UsageJournal"), {})
end)

---------------------------------------------------------------------------
-- Events
---------------------------------------------------------------------------

-- Notification (namespace, key, value) and the one event it sends.
local eventCases = {
    { "OakmerePreferences", "MoibleImagesLocation", "D:/Mobile",
      { "OakmerePreferences", "MoibleImagesLocation", "D:/Mobile" } },
    { "OakmerePreferences", "DefaultAutoTone", "Yes", { "OakmerePreferences", "DefaultAutoTone", "Yes" } },
    { "OakmerePreferences", "DefaultAutoMix", "No", { "OakmerePreferences", "DefaultAutoMix", "No" } },
    { "OakmerePreferences", "UseSmartPreviewInDevelop", "Yes",
      { "OakmerePreferences", "UseSmartPreviewInDevelop", "Yes" } },
    { "WhatsNew", "UserAction", "LearnMore", { "WhatsNew", "UserAction", "LearnMore" } },
    { "WhatsNew", "DialogVisibleTime", "12", { "WhatsNew", "DialogVisibleTime", "12" } },
    { "ReferenceView", "ReferenceViewLaunch", "Toolbar", { "ReferenceView", "ReferenceViewLaunch", "Toolbar" } },
    { "ReferenceView", "AutoSyncStatus", "On", { "ReferenceView", "AutoSyncStatus", "On" } },
    { "ReferenceView", "ImageSelectionCount", "3", { "ReferenceView", "ImageSelectionCount", "3" } },
    { "ReferenceView", "SetReferencePhoto", "Drag", { "ReferenceView", "SetReferencePhoto", "Drag" } },
    { "ReferenceView", "ReferencePhotoLockStatus", "Locked",
      { "ReferenceView", "ReferencePhotoLockStatus", "Locked" } },
    { "Library", "ZySyncOtherCatalog", "Confirmed", { "Library", "ZySyncOtherCatalog", "Confirmed" } },
    { "Oakmere", "UpdateNotification", "Shown", { "Oakmere", "UpdateNotification", "Shown" } },
    { "OakmereMenu", "Help", "Keyboard Shortcuts", { "OakmereMenu", "Help", "Keyboard Shortcuts" } },
    { "OakmerePreferences", "DeleteCatalog", "C:/Catalogs/Old.omcat",
      { "OakmerePreferences", "OmMobile", "CatalogDeletedFromPrefs" } },
    { "Ommobile", "switchCatalog", nil, { "Ommobile", "switchCatalog", "RecoverFromSyncedCatalog" } },
    -- the Help menu: "Sign Out" and whatever follows becomes "Sign Out"
    { "HelpSpecial", "VRQMenu", "Sign Out (jane.doe)", { "Help", "VRQMenu", "Sign Out" } },
    { "HelpSpecial", "VRQMenu", "Sign Out", { "Help", "VRQMenu", "Sign Out" } },
    { "HelpSpecial", "VRQMenu", "Sign Outside", { "Help", "VRQMenu", "Sign Out" } },
    { "HelpSpecial", "VRQMenu", "Please Sign Out", { "Help", "VRQMenu", "Please Sign Out" } },
    { "HelpSpecial", "VRQMenu", "Sign Ou", { "Help", "VRQMenu", "Sign Ou" } },
    { "HelpSpecial", "VRQMenu", "sign out", { "Help", "VRQMenu", "sign out" } },
    { "HelpSpecial", "VRQMenu", "System Info", { "Help", "VRQMenu", "System Info" } },
    -- a menu value that is not text goes on as received; the native side
    -- passes no text for it
    { "HelpSpecial", "VRQMenu", 42, { "Help", "VRQMenu", nil } },
    { "HelpSpecial", "VRQMenu", { "Sign Out" }, { "Help", "VRQMenu", nil } },
    { "HelpSpecial", "VRQMenu", nil, { "Help", "VRQMenu", nil } },
}

for _, c in ipairs(eventCases) do
    test.case("event " .. c[1] .. "/" .. c[2] .. " " .. test.render(c[3]), function()
        local mark = start()
        host.notify(c[1], c[2], c[3])
        test.eq(test.events(mark), { c[4] })
        test.eq(test.groups(mark), {})
    end)
end

-- Yes/No: present and not false.
local switchHandlers = {
    { "Library", "UpgradeNardexCatalog", "UpgradeNardexCatalog" },
    { "Library", "SyncCollectionsToCloud", "EnableSyncToCloud" },
    { "QxWFSync", "isAutoSyncOn", "ZyAutoSyncEnabledByUser" },
}
local switchValues = {
    { false, "No" }, { nil, "No" }, { 0, "Yes" }, { "", "Yes" }, { true, "Yes" }, { {}, "Yes" },
}
for _, h in ipairs(switchHandlers) do
    test.case("Yes/No of " .. h[1] .. "/" .. h[2], function()
        local mark = start()
        local expected = {}
        for _, v in ipairs(switchValues) do
            host.notify(h[1], h[2], v[1])
            expected[#expected + 1] = { "Library", h[3], v[2] }
        end
        test.eq(test.events(mark), expected)
    end)
end

---------------------------------------------------------------------------
-- Sync errors
---------------------------------------------------------------------------

local syncErrorCases = {
    { name = "a whole record",
      value = { error = "UploadFailed", ZyUrl = "https://sync.example/asset/7", statusCode = "503",
                errorMsg = "Service Unavailable", extra = "ignored" },
      keys = { { "Error", "UploadFailed" }, { "AssetURL", "https://sync.example/asset/7" },
               { "StatusCode", "503" }, { "ErrorMsg", "Service Unavailable" } } },
    -- absent fields are added as absent: every key, in order
    { name = "a record with only an error",
      value = { error = "Timeout" },
      keys = { { "Error", "Timeout" }, { "AssetURL", nil }, { "StatusCode", nil }, { "ErrorMsg", nil } } },
}
for _, c in ipairs(syncErrorCases) do
    test.case("sync error: " .. c.name, function()
        local mark = start()
        host.notify("Library", "SyncError", c.value)
        local groups = test.groups(mark)
        test.eq(#groups, 1)
        test.eq({ groups[1].category, groups[1].subcategory, groups[1].name }, { "Library", "Sync", "SyncError" })
        test.eq(groups[1].keys, c.keys)
        test.eq(test.events(mark), {})
    end)
end

-- A sync error that is not a record sends nothing.
test.case("a sync error that is not a record sends nothing", function()
    local mark = start()
    for _, value in ipairs({ "UploadFailed", 503, true }) do host.notify("Library", "SyncError", value) end
    host.notify("Library", "SyncError", nil)
    test.eq(test.groups(mark), {})
end)

---------------------------------------------------------------------------
-- The export dialog
---------------------------------------------------------------------------

-- The keys every settings record ends with when its switches are unset.
local function closingKeys(extra)
    local keys = { { "AddToCatalog", "No" }, { "UseSubFolder", "No" }, { "OutputSharpening", "No" },
                   { "OutputSharpeningMedia", nil }, { "UseWatermark", "No" } }
    for _, kv in ipairs(extra or {}) do keys[#keys + 1] = kv end
    return keys
end

local function exportKeys(mark)
    local out = {}
    for _, g in ipairs(test.groups(mark)) do
        test.eq({ g.category, g.subcategory, g.name }, { "ExportDialog", "Settings", "ExportDetails" })
        out[#out + 1] = g.keys
    end
    return out
end

local function concat(a, b)
    local out = {}
    for _, v in ipairs(a) do out[#out + 1] = v end
    for _, v in ipairs(b) do out[#out + 1] = v end
    return out
end

local fullSettings = {
    exportServiceProviderTitle = "Hard Drive",
    exportServiceProvider = "com.corvane.oakmere.export.localDisk",
    export_destinationType = "specificFolder",
    formatPopupEnabled = true, format = "JPEG",
    exportingVideo = true, includeVideoFiles = true, videoSynopsis = "H.264 1.2 GB",
    photoIdsToExport = { 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22 },
    reimportExportedPhoto = true, export_useSubfolder = 0, outputSharpeningOn = "",
    outputSharpeningMedia = "screen", useWatermark = false,
    export_postProcessing = "showInFinder",
}
local preset = { parentFolderName = "User Presets", internalName = "Web 2048px" }

-- Each case: the notifications in turn ({ "preset", record } or
-- { "settings", record }) and the key lists of the groups they open.
local exportCases = {
    { name = "every setting, in order",
      steps = { { "settings", fullSettings } },
      groups = { {
          { "title", "Hard Drive" }, { "id", "com.corvane.oakmere.export.localDisk" },
          { "exportLocation", "specificFolder" }, { "ImageExportFormat", "JPEG" },
          { "VideoExportFormat", "H.264" }, { "ExportCount", "12" },
          { "AddToCatalog", "Yes" }, { "UseSubFolder", "Yes" }, { "OutputSharpening", "Yes" },
          { "OutputSharpeningMedia", "screen" }, { "UseWatermark", "No" },
          { "PostProcessing", "showInFinder" },
      } } },
    { name = "no settings but the provider",
      steps = { { "settings", { exportServiceProvider = "email" } } },
      groups = { concat({ { "id", "email" } }, closingKeys()) } },
    { name = "a preset without a provider title names the title, once",
      steps = { { "preset", preset }, { "settings", { exportServiceProvider = "disk" } },
                { "settings", { exportServiceProvider = "disk" } } },
      groups = { concat({ { "preset", "User Presets" }, { "title", "Web 2048px" }, { "id", "disk" } }, closingKeys()),
                 concat({ { "id", "disk" } }, closingKeys()) } },
    { name = "a preset with a provider title keeps the provider's",
      steps = { { "preset", preset },
                { "settings", { exportServiceProviderTitle = "Email", exportServiceProvider = "email" } } },
      groups = { concat({ { "preset", "User Presets" }, { "title", "Email" }, { "id", "email" } }, closingKeys()) } },
    { name = "a false provider title counts as none",
      steps = { { "preset", preset }, { "settings", { exportServiceProviderTitle = false } } },
      groups = { concat({ { "preset", "User Presets" }, { "title", "Web 2048px" }, { "id", nil } }, closingKeys()) } },
    { name = "a later selection replaces an earlier one",
      steps = { { "preset", { parentFolderName = "Old", internalName = "Old" } }, { "preset", preset },
                { "settings", {} } },
      groups = { concat({ { "preset", "User Presets" }, { "title", "Web 2048px" }, { "id", nil } }, closingKeys()) } },
    -- settings that are not a record send nothing and use the selection up
    { name = "settings that are not a record",
      steps = { { "preset", preset }, { "settings", "JPEG" }, { "settings", 7 }, { "settings", nil },
                { "settings", {} } },
      groups = { concat({ { "id", nil } }, closingKeys()) } },
    { name = "a preset that is not a record counts as no selection",
      steps = { { "preset", "Web 2048px" }, { "settings", {} } },
      groups = { concat({ { "id", nil } }, closingKeys()) } },
    { name = "format only when its menu is enabled",
      steps = { { "settings", { format = "TIFF" } }, { "settings", { formatPopupEnabled = false, format = "TIFF" } },
                { "settings", { formatPopupEnabled = 1, format = "TIFF" } } },
      groups = { concat({ { "id", nil } }, closingKeys()), concat({ { "id", nil } }, closingKeys()),
                 concat({ { "id", nil }, { "ImageExportFormat", "TIFF" } }, closingKeys()) } },
    { name = "an empty photo list counts 0",
      steps = { { "settings", { photoIdsToExport = {} } } },
      groups = { concat({ { "id", nil }, { "ExportCount", "0" } }, closingKeys()) } },
}

-- The video rule: videoExcluded without video files, else the synopsis's
-- first word when white space follows it.
local videoCases = {
    { "video files excluded", { includeVideoFiles = false, videoSynopsis = "H.264 1.2 GB" }, "videoExcluded" },
    { "video files unset", { videoSynopsis = "H.264 1.2 GB" }, "videoExcluded" },
    { "format and size", { includeVideoFiles = true, videoSynopsis = "H.264 1.2 GB" }, "H.264" },
    { "a tab after the format", { includeVideoFiles = true, videoSynopsis = "HEVC\t800 MB" }, "HEVC" },
    { "a run of spaces", { includeVideoFiles = true, videoSynopsis = "DPX   4 GB" }, "DPX" },
    { "no white space", { includeVideoFiles = true, videoSynopsis = "Original" }, nil },
    { "white space first", { includeVideoFiles = true, videoSynopsis = " H.264 1.2 GB" }, nil },
    { "an empty synopsis", { includeVideoFiles = true, videoSynopsis = "" }, nil },
    { "a synopsis that is not text", { includeVideoFiles = true, videoSynopsis = { "H.264" } }, nil },
    { "no synopsis", { includeVideoFiles = true }, nil },
}
for _, c in ipairs(videoCases) do
    local settings = { exportingVideo = true }
    for k, v in pairs(c[2]) do settings[k] = v end
    local keys = { { "id", nil } }
    if c[3] then keys[2] = { "VideoExportFormat", c[3] } end
    exportCases[#exportCases + 1] = {
        name = "video synopsis: " .. c[1], steps = { { "settings", settings } },
        groups = { concat(keys, closingKeys()) },
    }
end
exportCases[#exportCases + 1] = {
    name = "no video keys when not exporting video",
    steps = { { "settings", { exportingVideo = false, includeVideoFiles = false } } },
    groups = { concat({ { "id", nil } }, closingKeys()) },
}

for _, c in ipairs(exportCases) do
    test.case("export dialog: " .. c.name, function()
        local mark = start()
        for _, step in ipairs(c.steps) do
            local key = step[1] == "preset" and "SelectedPresetChanged" or "Settings"
            host.notify("QxExportDialog", key, step[2])
        end
        test.eq(exportKeys(mark), c.groups)
        test.eq(test.events(mark), {})
    end)
end

---------------------------------------------------------------------------
-- Launch timings
---------------------------------------------------------------------------

test.case("launch timings: one group, one key per timing", function()
    local mark = start()
    host.notify("OmGeneral", "LaunchTimeRecord",
        { SplashShown = 0.75, CatalogOpened = 2.123456789012345, FirstModuleShown = 4, Phase = "warm" })
    local groups = test.groups(mark)
    test.eq(#groups, 1)
    test.eq({ groups[1].category, groups[1].subcategory, groups[1].name },
        { "OmGeneral", "LaunchTimeRecord", "LaunchTimeDetails" })
    test.eq(#groups[1].keys, 4)
    test.eq(test.groupValues("LaunchTimeDetails", mark), {
        { SplashShown = "0.75", CatalogOpened = "2.1234567890123", FirstModuleShown = "4", Phase = "warm" },
    })
end)

test.case("launch timings: an empty table opens an empty group", function()
    local mark = start()
    host.notify("OmGeneral", "LaunchTimeRecord", {})
    test.eq(#test.groups(mark), 1)
    test.eq(test.groups(mark)[1].keys, {})
end)

-- Timings that are not a table send nothing.
test.case("launch timings that are not a table send nothing", function()
    local mark = start()
    for _, value in ipairs({ "2.5", 2.5, true }) do host.notify("OmGeneral", "LaunchTimeRecord", value) end
    host.notify("OmGeneral", "LaunchTimeRecord", nil)
    test.eq(test.groups(mark), {})
end)

---------------------------------------------------------------------------
-- Initial preferences
---------------------------------------------------------------------------

local function initialPreferenceEvents(mark)
    local out = {}
    for _, e in ipairs(test.events(mark)) do
        if e[1] == "OakmerePreferences" then out[#out + 1] = e end
    end
    return out
end

local initialCases = {
    { name = "auto tone on, auto mix off", preferences = { defaultAutoTone = true, defaultAutoGray = false },
      events = { { "OakmerePreferences", "DefaultAutoTone", "Yes" }, { "OakmerePreferences", "DefaultAutoMix", "No" } } },
    { name = "auto mix reads defaultAutoGray", preferences = { defaultAutoTone = nil, defaultAutoGray = 0 },
      events = { { "OakmerePreferences", "DefaultAutoTone", "No" }, { "OakmerePreferences", "DefaultAutoMix", "Yes" } } },
    { name = "no develop preference table", preferences = false, events = {} },
    -- host.configure takes only a table or false here; a function makes the
    -- service answer with something else.
    { name = "a preference value that is no table has no fields", preferences = function() return "defaults" end,
      events = { { "OakmerePreferences", "DefaultAutoTone", "No" }, { "OakmerePreferences", "DefaultAutoMix", "No" } } },
}
for _, c in ipairs(initialCases) do
    test.case("initial preferences: " .. c.name, function()
        host.configure { fennicPreferences = c.preferences }
        host.start()
        test.eq(initialPreferenceEvents(), c.events)
    end)
end

-- The first session of a profile reports them, the second does not.
for session, events in ipairs({
    { { "OakmerePreferences", "DefaultAutoTone", "Yes" }, { "OakmerePreferences", "DefaultAutoMix", "Yes" } },
    {},
}) do
    test.case("initial preferences: session " .. session .. " of a profile", { profile = "initial" }, function()
        host.configure { fennicPreferences = { defaultAutoTone = true, defaultAutoGray = true } }
        host.start()
        test.eq(initialPreferenceEvents(), events)
        host.stop()
    end)
end

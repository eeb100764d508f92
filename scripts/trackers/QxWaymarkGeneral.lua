-- The general tracker: what belongs to no single area of the host.
--
-- Preference changes, the Help and application menus, What's New, update
-- notifications, the reference view, cloud-sync switches and sync errors,
-- catalog upgrades and switches, the export dialog's settings and launch
-- timings; at registration the graphics-processor and plug-in reports, and a
-- memory report every 300 seconds for the rest of the process.
--
-- Every event and group goes through logEvent, getGroupId and addToGroup,
-- which hand it to the core table unchanged. The module reads preferences
-- and never writes one; it never removes a subscription.
local Tracker = require "QxWaymarkTracker"
if Tracker.automatedRun "QxWaymarkGeneral" then return end

local QxStringUtils = import "QxStringUtils"
local QxPreferences = import "QxPreferences"
local QxImageIO = import "QxImageIO"
local QxSystemInfo = import "QxSystemInfo"
local QxEventLoop = import "QxEventLoop"
local QxSystemResources = import "QxSystemResources"
local QxGCCache = import "QxGCCache"
local QxShutdown = import "QxShutdown"
local QxDevelopParams = import "QxDevelopParams"

---------------------------------------------------------------------------
-- Constant tables
---------------------------------------------------------------------------

local MEBIBYTE = 1024 * 1024
local MEMORY_PULSE_SECONDS = 300
local SIGN_OUT = "Sign Out"

-- Categories of several reports, and namespaces of several notifications.
local PREFERENCES = "OakmerePreferences"
local LIBRARY = "Library"
local OM_GENERAL = "OmGeneral"
local EXPORT_DIALOG = "QxExportDialog"
local GPU = "GPU"

-- The develop engine's defaults reported once per profile: the action (the
-- key under which the preferences notify a change of it too) and the
-- engine's field.
local ENGINE_DEFAULTS = { { "DefaultAutoTone", "defaultAutoTone" }, { "DefaultAutoMix", "defaultAutoGray" } }

-- The names of the other reports: categories, groups (category,
-- subcategory, name) and their keys. The Help menu's entries and the launch
-- timings go under their notification's key (the timings' group also under
-- its namespace).
local OPENCL = "OpenCL"
local SENT = {
    help = "Help",
    syncError = { LIBRARY, "Sync", "SyncError" },
    export = { "ExportDialog", "Settings", "ExportDetails", preset = "preset", title = "title", id = "id",
               location = "exportLocation", imageFormat = "ImageExportFormat", videoFormat = "VideoExportFormat",
               count = "ExportCount", postProcessing = "PostProcessing" },
    launchTimes = "LaunchTimeDetails",
    card = { GPU, "GPU Card", "Card Details", preference = "UseQuorrel", devices = "SupportedDevices",
             type = "Type", openCL = OPENCL },
    plugins = { "SDKPlugins", "Plugins", "PluginDetails", id = "PluginId", name = "PluginName" },
    memory = { OM_GENERAL, "MemoryUsage", "MemoryUsageDetails" },
}

-- Keys of a sync-error group and the fields of the error record, in order.
local SYNC_ERROR_KEYS = {
    { "Error", "error" },
    { "AssetURL", "ZyUrl" },
    { "StatusCode", "statusCode" },
    { "ErrorMsg", "errorMsg" },
}

-- The export dialog's closing keys: Yes/No of a setting, or (asReceived) the
-- setting itself, present or not.
local EXPORT_SWITCHES = {
    { "AddToCatalog", "reimportExportedPhoto" },
    { "UseSubFolder", "export_useSubfolder" },
    { "OutputSharpening", "outputSharpeningOn" },
    { "OutputSharpeningMedia", "outputSharpeningMedia", asReceived = true },
    { "UseWatermark", "useWatermark" },
}

-- Entries of the graphics processor's detailed information: entry, key, and
-- the "Type" that follows it (so a group may carry "Type" twice).
local GPU_ENTRIES = {
    { "vendor", "Vendor" },
    { "version", "Version" },
    { "renderer", "Renderer" },
    { "languageVersion", "LanguageVersion" },
    { "openGLSupportCheck", "OpenGLSupport", type = "OpenGL" },
    { "openCLSupportCheck", "OpenCLSupport", type = OPENCL },
}

-- Per-platform OpenCL entries "<platform>:<word>", reported as "OpenCL<word>".
local OPENCL_WORDS = { "Vendor", "Version", "Name", "Profile", "Extensions" }

-- Acceleration states, the first rule that holds wins. A rule matches the
-- status word, or a flag present in the record that follows it, or always.
-- A rule without a state (the two failures) is reported every time.
local ACCELERATION_ACTION = Tracker.spelt "Enablement Sate"
local ACCELERATION_RULES = {
    { status = "AccelerationDisabledByUser", state = false, label = "Acceleration Disabled : User Choice" },
    { flag = "supported", state = true, label = "Acceleration Enabled" },
    { flag = "loaded", label = "Acceleration Disabled : No Supported Graphic Processor Found" },
    { label = "Acceleration Disabled : Error" },
}

-- The memory group's keys: the computed figure and its printf-style format.
local MEMORY_KEYS = {
    { "RealMemoryUsed", "real", "%0.2f" },
    { "RealMemoryUsedPercent", "realPercent", "%0.1f" },
    { "VirtualMemoryUsed", "virtual", "%0.2f" },
    { "MemoryCacheSize", "cache", "%0.2f" },
    { "MemoryCacheSizePercent", "cachePercent", "%0.1f" },
    { "FennicVirtualMemoryUsed", "engineUsed", "%0.2f" },
    { "FennicVirtualMemoryUsedPercent", "enginePercent", "%0.1f" },
}

---------------------------------------------------------------------------
-- Module state (one per process)
---------------------------------------------------------------------------

-- The module table and its link, made once the registration below is
-- written: the reports that the registration runs send through the link.
local M, link

local selectedExportPreset -- used up by the next export-settings notification
local lastAccelerationState
-- The bridge runs the whole start sequence again on a repeated start,
-- registration included; a second pulse would double every memory group.
local memoryPulseStarted = false

---------------------------------------------------------------------------
-- Small helpers
---------------------------------------------------------------------------

local function present(value)
    return value ~= nil and value ~= false
end

local yesNo = Tracker.yesNo

-- A field of a record; nothing when the "record" is not a table.
local function field(record, name)
    if type(record) == "table" then return record[name] end
    return nil
end

-- The value when it is text, else nothing.
local function text(value)
    if type(value) == "string" then return value end
    return nil
end

-- The largest multiple of 0.1 not above x.
local function floorToTenth(x)
    return math.floor(10 * x) / 10
end

local function bytesToMegabytes(x)
    return floorToTenth(x / MEBIBYTE)
end

-- The text after the first "=", or the whole text: a localisable name
-- ("$$$/Key/Path=Default text") is reported by its default text.
local function textAfterEquals(value)
    local equals = string.find(value, "=", 1, true)
    if equals then return string.sub(value, equals + 1) end
    return value
end

-- part ÷ whole × 100. A whole of 0 (a cache limit or usable address space of
-- 0), or a figure that is not finite, leaves the share undefined: 0 is sent,
-- rather than "inf" or "nan", which no reader of the figures can take for a
-- number.
local function percent(part, whole)
    if whole == 0 then return 0 end
    local share = part / whole * 100
    if not Tracker.isFinite(share) then return 0 end
    return share
end

---------------------------------------------------------------------------
-- Reports
---------------------------------------------------------------------------

-- The graphics group. The acceleration preference seeds the last known
-- state, so that an unchanged state is not reported again. A record that is
-- not a table counts as none; detailed information that is not a table as
-- empty; an entry that is not text as absent (with its "Type"), since it
-- could not be reported, nor prefixed with its platform.
local function reportGpuDetails()
    local useQuorrel = QxPreferences.user.useQuorrel
    local record = QxImageIO.graphicsProcessorInfo()
    local card = SENT.card
    local group = link.newGroup(card[1], card[2], card[3])
    lastAccelerationState = useQuorrel
    link.addToGroup(group, card.preference, Tracker.text(useQuorrel))
    if type(record) ~= "table" then return end

    if record.deviceInfo ~= nil then link.addToGroup(group, card.devices, record.deviceInfo) end
    local info = record.detailedInfo
    if type(info) ~= "table" then info = {} end
    for _, row in ipairs(GPU_ENTRIES) do
        local value = text(info[row[1]])
        if value then
            link.addToGroup(group, row[2], value)
            if row.type then link.addToGroup(group, card.type, row.type) end
        end
    end
    for _, platform in ipairs(QxStringUtils.split(text(info.platforms) or "", ":")) do
        for _, word in ipairs(OPENCL_WORDS) do
            local value = text(info[platform .. ":" .. word])
            if value then link.addToGroup(group, card.openCL .. word, platform .. ":" .. value) end
        end
    end
end

-- One group per installed plug-in, with the keys it has.
local function reportPlugins()
    local loader = import "QxSdkPluginLoader"
    if not loader then return end
    -- This runs inside the registration: a plug-in record of the wrong shape
    -- must not stop the subscriptions that follow. A record that is no table
    -- has no fields, and a name that is neither text nor number has no text.
    for _, plugin in loader.allPlugins() do
        local plugins = SENT.plugins
        local group = link.newGroup(plugins[1], plugins[2], plugins[3])
        local id = field(plugin, "id")
        if present(id) then link.addToGroup(group, plugins.id, id) end
        local name = field(field(plugin, "info"), "OmPluginName")
        if type(name) == "string" or type(name) == "number" then
            link.addToGroup(group, plugins.name, textAfterEquals(Tracker.text(name)))
        end
    end
end

-- Resident and virtual sizes arrive in mebibytes, the address space and the
-- cache in bytes.
local function reportMemoryUsage()
    local group = link.newGroup(SENT.memory[1], SENT.memory[2], SENT.memory[3])
    local figures = {}
    figures.real = floorToTenth(QxSystemResources.usageStats().rmsize)
    local usable = floorToTenth(QxSystemInfo.usableAddressSpace())
    figures.realPercent = floorToTenth(percent(figures.real * MEBIBYTE, usable))
    figures.virtual = floorToTenth(QxSystemResources.usageStats().vmsize)
    local cache = QxGCCache.main
    figures.cache = bytesToMegabytes(cache:totalCachedSize())
    figures.cachePercent = percent(figures.cache, bytesToMegabytes(cache:cachedSizeLimit()))
    local engineUsed, _, enginePercent = QxImageIO.fennicVirtualMemorySystemStats()
    figures.engineUsed, figures.enginePercent = engineUsed, enginePercent
    -- A figure the host did not give (no engine statistics) leaves its key out
    -- rather than failing every pulse.
    for _, row in ipairs(MEMORY_KEYS) do
        local figure = figures[row[2]]
        if type(figure) == "number" then link.addToGroup(group, row[1], Tracker.numberText(figure, row[3])) end
    end
end

local function startMemoryPulse()
    if memoryPulseStarted then return end
    memoryPulseStarted = true
    QxEventLoop.onPulse(MEMORY_PULSE_SECONDS, function()
        if not QxShutdown.isShuttingDown then reportMemoryUsage() end
    end)
end

---------------------------------------------------------------------------
-- Registration: subscriptions (namespace, key, handler) and reports (run),
-- in this order.
---------------------------------------------------------------------------

-- A row's handler is made from the row itself where the row says what it
-- sends: `forwarded`, the notification's value as an event under its
-- namespace and key; `switch`, { category, action } of a Yes/No event;
-- `fixed`, the value of one fixed event whatever the notification's value,
-- under its namespace and key unless the row's `category` and `action` say
-- otherwise.
local HELP_MENU = { "HelpSpecial", "VRQMenu", "VRQMenuUsageHandler" }
local LAUNCH_TIMES = { OM_GENERAL, "LaunchTimeRecord", "logAppLaunchTimings" }
local REGISTRATION = {
    { OM_GENERAL, "GPUEnablement", "gpuInfoObserver" },
    { run = reportGpuDetails },
    HELP_MENU,
    { run = reportPlugins },
    { LIBRARY, "UpgradeNardexCatalog", "upgradeNardexCatalogHandler", switch = { LIBRARY, "UpgradeNardexCatalog" } },
    { LIBRARY, "SyncCollectionsToCloud", "syncCollectionsToCloud", switch = { LIBRARY, "EnableSyncToCloud" } },
    { "QxWFSync", "isAutoSyncOn", "AutoSyncOnOffHandling", switch = { LIBRARY, "ZyAutoSyncEnabledByUser" } },
    { LIBRARY, "ZySyncOtherCatalog", "ZySyncOtherCatalogHandler", forwarded = true },
    { LIBRARY, "SyncError", "ZySyncErrorHandler" },
    { EXPORT_DIALOG, "SelectedPresetChanged", "exportPresetHandler" },
    { EXPORT_DIALOG, "Settings", "exportDialogSettingsHandler" },
    LAUNCH_TIMES,
    { run = startMemoryPulse },
    { PREFERENCES, "DeleteCatalog", "deleteCatalogHandler", fixed = "CatalogDeletedFromPrefs",
      category = PREFERENCES, action = "OmMobile" },
    { "Ommobile", "switchCatalog", "switchCatalogHandler", fixed = "RecoverFromSyncedCatalog" },
    { PREFERENCES, { Tracker.spelt "MoibleImagesLocation", ENGINE_DEFAULTS[1][1], ENGINE_DEFAULTS[2][1],
                     "UseSmartPreviewInDevelop" }, "oakmerePrefsHandler", forwarded = true },
    { "OakmereMenu", "Help", "OakmereMenuHandler", forwarded = true },
    { "WhatsNew", { "UserAction", "DialogVisibleTime" }, "WhatsNewHandler", forwarded = true },
    { "Oakmere", "UpdateNotification", "OmUpdateNotificationHandler", forwarded = true },
    { "ReferenceView", { "ReferenceViewLaunch", "AutoSyncStatus", "ImageSelectionCount", "SetReferencePhoto",
                         "ReferencePhotoLockStatus" }, "ReferenceViewHandler", forwarded = true },
}

M, link = Tracker.module { subscriptions = REGISTRATION, forwarders = true, groups = { any = "getGroupId" } }

---------------------------------------------------------------------------
-- Handlers
---------------------------------------------------------------------------

-- The handlers that their rows describe.
local function forwarded(_, namespace, key, value)
    link.logEvent(namespace, key, value)
end

local function switchHandler(event)
    return function(_, _, _, value)
        link.logEvent(event[1], event[2], yesNo(value))
    end
end

-- The fixed events: category, action and value.
local function fixedEvent(row)
    return { row.category or row[1], row.action or row[2], row.fixed }
end

local function fixedHandler(event)
    return function()
        link.logEvent(event[1], event[2], event[3])
    end
end

for _, row in ipairs(REGISTRATION) do
    if row.forwarded then M[row[3]] = forwarded
    elseif row.switch then M[row[3]] = switchHandler(row.switch)
    elseif row.fixed then M[row[3]] = fixedHandler(fixedEvent(row)) end
end

-- A Help-menu entry that begins with "Sign Out" goes out as those words
-- alone: what follows them names the account. A value that is not text is
-- passed on as received.
function M.VRQMenuUsageHandler(_, _, key, entry)
    if type(entry) == "string" and string.sub(entry, 1, #SIGN_OUT) == SIGN_OUT then
        entry = SIGN_OUT
    end
    link.logEvent(SENT.help, key, entry)
end

-- An error that is not a record sends nothing.
function M.ZySyncErrorHandler(_, _, _, syncError)
    if type(syncError) ~= "table" then return end
    local group = link.newGroup(SENT.syncError[1], SENT.syncError[2], SENT.syncError[3])
    for _, row in ipairs(SYNC_ERROR_KEYS) do
        link.addToGroup(group, row[1], syncError[row[2]])
    end
end

function M.exportPresetHandler(_, _, _, preset)
    selectedExportPreset = preset
end

-- The first word of a video synopsis ("H.264 1.2 GB" gives "H.264"); nothing
-- for a synopsis without white space, one that begins with it, or one that is
-- not text.
local function videoExportFormat(settings)
    if not present(settings.includeVideoFiles) then return "videoExcluded" end
    local synopsis = text(settings.videoSynopsis)
    local space = synopsis and string.find(synopsis, "%s")
    if space and space > 1 then return string.sub(synopsis, 1, space - 1) end
    return nil
end

-- Settings that are not a record send nothing; a preset selection is used
-- up all the same, as the dialog it belonged to has closed. A preset that is
-- not a record counts as no selection.
function M.exportDialogSettingsHandler(_, _, _, settings)
    local preset = selectedExportPreset
    selectedExportPreset = nil
    if type(settings) ~= "table" then return end

    local export = SENT.export
    local group = link.newGroup(export[1], export[2], export[3])
    local function add(key, value) link.addToGroup(group, key, value) end

    local title = settings.exportServiceProviderTitle
    if type(preset) == "table" then
        add(export.preset, preset.parentFolderName)
        if not present(title) then title = preset.internalName end
    end
    if present(title) then add(export.title, title) end
    add(export.id, settings.exportServiceProvider)
    if present(settings.export_destinationType) then add(export.location, settings.export_destinationType) end
    if present(settings.formatPopupEnabled) then add(export.imageFormat, settings.format) end
    if present(settings.exportingVideo) then
        local format = videoExportFormat(settings)
        if format then add(export.videoFormat, format) end
    end
    -- a photo list that is not a table has no count
    if type(settings.photoIdsToExport) == "table" then
        add(export.count, tostring(#settings.photoIdsToExport))
    end
    for _, switch in ipairs(EXPORT_SWITCHES) do
        local value = settings[switch[2]]
        if not switch.asReceived then value = yesNo(value) end
        add(switch[1], value)
    end
    if present(settings.export_postProcessing) then add(export.postProcessing, settings.export_postProcessing) end
end

-- One group named after the notification, one key per timing. Timings that
-- are not a table send nothing; a timing whose name is no text has no key
-- and is left out; a timing that is no scalar goes out as Tracker.NOT_SCALAR.
function M.logAppLaunchTimings(_, namespace, key, timings)
    if type(timings) ~= "table" then return end
    local group = link.newGroup(namespace, key, SENT.launchTimes)
    for name, value in pairs(timings) do
        if type(name) == "string" then link.addToGroup(group, name, Tracker.text(value)) end
    end
end

function M.gpuInfoObserver(_, _, _, value)
    local status, flags = field(value, 1), field(value, 2)
    for _, rule in ipairs(ACCELERATION_RULES) do
        if (rule.status == nil or status == rule.status)
            and (rule.flag == nil or present(field(flags, rule.flag))) then
            if rule.state == nil or rule.state ~= lastAccelerationState then
                link.logEvent(GPU, ACCELERATION_ACTION, rule.label)
                lastAccelerationState = rule.state
            end
            return
        end
    end
end

-- The develop engine's defaults, once per profile (the core decides when).
function M.recordInitialPreferences()
    local preferences = QxDevelopParams.getFennicPreferencesTable()
    if not preferences then return end
    for _, default in ipairs(ENGINE_DEFAULTS) do
        link.logEvent(PREFERENCES, default[1], yesNo(field(preferences, default[2])))
    end
end

Tracker.declare("QxWaymarkGeneral", {
    subscriptions = { REGISTRATION },
    rows = function() return { fixedEvent = fixedEvent, PREFERENCES = PREFERENCES,
             ENGINE_DEFAULTS = ENGINE_DEFAULTS, GPU = GPU, SENT = SENT, HELP_MENU = HELP_MENU,
             LAUNCH_TIMES = LAUNCH_TIMES, ACCELERATION_ACTION = ACCELERATION_ACTION,
             ACCELERATION_RULES = ACCELERATION_RULES, SYNC_ERROR_KEYS = SYNC_ERROR_KEYS,
             EXPORT_SWITCHES = EXPORT_SWITCHES, GPU_ENTRIES = GPU_ENTRIES, OPENCL_WORDS = OPENCL_WORDS,
             MEMORY_KEYS = MEMORY_KEYS, REGISTRATION = REGISTRATION } end,
})

return M

-- A simulated day of use: 288 memory pulses (the general tracker reports the
-- memory use every 300 seconds, so 24 hours of virtual time) and a million
-- notifications across every tracker, delivered as a user's visits to the
-- modules. The Lua heap and the resident size of the process are measured at
-- the start, after the first pulse (every kind of notification has been seen
-- once by then) and at the end; in a day that holds no memory the last two
-- stay level. `make day` runs it and prints the figures.
--
-- Run with a table as its argument (a test loads it that way) it does a
-- shorter day, prints nothing and returns the figures:
--   { pulses =, notifications = }  ->  { heap = {start, warm, finish} (KiB),
--     resident = {start, warm, finish} (MiB), delivered =, memoryReports =,
--     errors =, byObserver = {name -> notifications} }
local options = ...
local quiet = type(options) == "table"
options = quiet and options or {}
local PULSES = options.pulses or 288
local NOTIFICATIONS = options.notifications or 1000000
local PULSE_SECONDS = 300

-- The visits of a user, in order, then again from the top. A step is a
-- notification (namespace, key, values...), or { module = NAME } for a
-- change of module; a function in place of a value is called with the
-- round's number to make it, so that image names and counts vary.
local function image(round) return string.format("IMG_%04d.CR3", round % 5000) end
local coastPreset = { "presets", { parentFolderName = "User Presets", title = "Coast" } }
local slideImages = {}
for i = 1, 240 do slideImages[i] = "IMG_" .. (4000 + i) .. ".CR3" end
local onboardingCollection = { name = "Added during onboarding" }
local develop = "DevelopModuleSpecial"

local VISITS = {
    -- develop, and the touch workspace inside it
    { module = "develop" },
    { develop, "developImageChanged", image },
    { develop, "applySettings", coastPreset },
    { develop, "addSnapshot", "Before toning" },
    { develop, "WhiteBalancePreset", "Daylight" },
    { develop, "WhiteBalanceTintOrTemp", "Temperature" },
    { develop, "Adjustments", "Exposure2012" },
    { develop, "Adjustments", "Exposure2012" },
    { develop, "Adjustments", "ParametricHighlights" },
    { develop, "HSLPanelInfo", "adjust_by_hsl" },
    { develop, "PerspectiveUpright", 1 },
    { develop, "LensProfileCorrection", 1 },
    { develop, "AutoLateralCA", 0 },
    { develop, "Crop", 1.5, -1.25 },
    { "QxCommand", "didPerformCommandWithDescriptor", { name = "Add Graduated Filter" } },
    { develop, "LocalAdjustment", "GradientBasedCorrectionsDelete" },
    { "QxCommand", "didPerformCommandWithID", "qx.develop.resetRetouch" },
    { develop, "editInAttempted", "Tessel" },
    { "DevelopModule", "BatchEditing", "Sync" },
    { "Touch", "TouchWorkspace", "Opened" },
    { "Touch", "TouchModule", "loupe" },
    { "Touch", "TouchMode", "StarRating" },
    { "Touch", "Presets", "B&W Punch" },
    { develop, "Adjustments", "Contrast2012" },
    { "Touch", "TouchWorkspace", "Closed" },
    -- what the general tracker follows, in any module
    { "HelpSpecial", "VRQMenu", "Sign Out (jane.doe)" },
    { "OakmereMenu", "Help", "Keyboard Shortcuts" },
    { "Library", "SyncCollectionsToCloud", true },
    { "QxWFSync", "isAutoSyncOn", true },
    { "OmGeneral", "GPUEnablement", { "AccelerationDisabledByUser", { supported = true, loaded = true } } },
    { "QxExportDialog", "SelectedPresetChanged", { parentFolderName = "User Presets", internalName = "Web 2048px" } },
    { "QxExportDialog", "Settings", {
        exportServiceProvider = "com.corvane.oakmere.export.localDisk", export_destinationType = "specificFolder",
        formatPopupEnabled = true, format = "JPEG", photoIdsToExport = { 412, 413, 418 },
        reimportExportedPhoto = true, outputSharpeningOn = true, outputSharpeningMedia = "screen",
    } },
    { "OakmerePreferences", "DefaultAutoTone", true },
    { "ReferenceView", "ReferenceViewLaunch", "menu" },
    { "WhatsNew", "UserAction", "Close" },
    -- an import, from the dialog to its end
    { module = "library" },
    { "ImportView", "shown" },
    { "ImportFrom", "device", { "/Volumes/EOS_DIGITAL/DCIM" } },
    { "ImportBehavior", "behavior", "convertDNG" },
    { "ImportView", "DestinationView", "folders" },
    { "ImportClosed", "ok" },
    { "QxImport", "ImportProcessFinished", "finished", {
        importBehavior = "convertDNG", generateDNGProxies = true, ignoreSuspectedDuplicates = true,
        destRoot = "/Volumes/Backup", doCopyToBackupFolder = true, Import_add_photos_to_collection = false,
        crSettingsName = "Vivid Landscape", metadataPresetID = "copyright-2026", keywords = "coast, dusk",
        renamingTokensOn = true, importDestinationFolderPath = "/Pictures", autoSegmentMethod = "autoSegment_Date",
        shootNameFormat = "%Y/%m-%d", importDestinationUseSubfolder = true,
    } },
    { "QxTether", "captureSuccess" },
    { "QxAutoImport", "Finished" },
    -- the library module
    { "Library", "View", "qx.library.showLoupe" },
    { "QxCommand", "willPerformCommandWithID", "qx.library.pick.1" },
    { "QxCommand", "willPerformCommandWithID", "qx.library.rating.4" },
    { "QxCommand", "willPerformCommandWithDescriptor", { id = "qx.quickDevelop.adjustImage", settingName = "Exposure2012" } },
    { "Library", "KeywordSets", "Outdoor Photography" },
    { "Library", "Keywords", "Added" },
    { "Library", "SmartCollections", "Created" },
    { "Library", "PhotoMerge", "HDR" },
    { "ImportAddForAutoSync", "AutoSyncCollectionCreated", onboardingCollection, true },
    { "CollectionOperations", "syncStateChanged", { onboardingCollection }, false },
    -- slideshow
    { module = "slideshow" },
    { "SlideshowWaymark", "CheckOGLSupport",
        { failureType = "none", operatingSystem = "Windows", majorVersion = 10, minorVersion = 0 } },
    { "SlideshowWaymark", "Commands", "qx.slideshow.play" },
    { "SlideshowWaymark", "Properties", {
        cropToFill = true, useFrameColor = true, frameStrokeWidth = 6, showVanity = true,
        forEachAdornment = function(_, fn) fn({ adornment_type = "text" }) end,
        playMusic = true, musicSourceFiles = { "Dawn.mp3" }, manualSlideshow = false, speed = 4,
        transitionSpeed = 1.5, applyPanAndZoom = true, zoomRatio = 25, repeatForever = true, imageArray = slideImages,
    } },
    { "SlideshowWaymark", "ExportSettings", "ExportJpeg", { size_maxWidth = 3840, size_maxHeight = 2160, jpeg_quality = 1 } },
    -- video, printing, help, catalog migration
    { "VideoWaymark", "Import", { { videoWidth = 1920, videoHeight = 1080 }, { videoWidth = 3840, videoHeight = 2160 } } },
    { "VideoWaymark", "CodecUsage", { user = "VideoImport", codecIdentifier = "hevc", codecAllow = 0 } },
    { "VideoWaymark", "Commands", "qx.video.trim" },
    { "VideoPlayback", "Play" },
    { module = "print" },
    { "PrintModule", "Print", "Printer" },
    { "QxCommand", "didPerformCommandWithID", "qx.print.pageSetup" },
    { "Help", "ToolTips", "develop.exposure" },
    { "HelpMenuClicked", "GoToMigrateFromNRXPageMenuClicked" },
    { "NRXImportCatalogAcclimatizationDialog", "DialogShown" },
    { "NRXImport", "NRXImportStarted" },
    { "NRXImport", "NRXImportProperties", function(round) return 1000 + round % 4000 end },
    { "NRXImport", "NRXImportSuccessful" },
}

local function deliver(step, round)
    if step.module then
        host.switchModule(step.module)
        return
    end
    local values = {}
    for i = 3, table.maxn(step) do
        local v = step[i]
        if type(v) == "function" then v = v(round) end
        values[i - 2] = v
    end
    host.notify(step[1], step[2], unpack(values, 1, table.maxn(step) - 2))
end

local function heapKiB()
    collectgarbage("collect")
    collectgarbage("collect")
    return collectgarbage("count")
end

local function residentMiB()
    return QxSystemResources.usageStats().rmsize
end

local function sample()
    return heapKiB(), residentMiB()
end

host.start()
local heap, resident = {}, {}
heap[1], resident[1] = sample()

local delivered, step, round = 0, 0, 1
for pulse = 1, PULSES do
    local due = math.floor(NOTIFICATIONS * pulse / PULSES)
    while delivered < due do
        step = step + 1
        if step > #VISITS then step, round = 1, round + 1 end
        deliver(VISITS[step], round)
        delivered = delivered + 1
    end
    host.advance(PULSE_SECONDS)    -- the pulse falls due
    if pulse == 1 then heap[2], resident[2] = sample() end
    if not quiet and pulse % 24 == 0 then
        local h, r = sample()
        print(string.format("  %5.1f h  %8d notifications  Lua heap %8.1f KiB  resident %6.1f MiB",
            host.now() / 3600, delivered, h, r))
    end
end
heap[3], resident[3] = sample()

-- What reached whom, and how often the memory use was reported.
local byObserver = {}
for _, s in ipairs(host.subscriptionHistory()) do
    byObserver[s.observer] = (byObserver[s.observer] or 0) + s.notified
end
local memoryReports = 0
for line in io.lines(host.journalPath) do
    if string.find(line, '"key":"RealMemoryUsed"', 1, true) then memoryReports = memoryReports + 1 end
end
local errors = #host.errors()
host.stop()

local figures = {
    heap = heap, resident = resident, delivered = delivered, memoryReports = memoryReports,
    errors = errors, byObserver = byObserver, rounds = round,
}
if quiet then return figures end

print(string.format("day: %d memory pulses over %.0f h, %d notifications (%d rounds of %d steps)",
    PULSES, PULSES * PULSE_SECONDS / 3600, delivered, round, #VISITS))
print(string.format("  Lua heap  start %.1f KiB, after the first pulse %.1f KiB, end %.1f KiB", heap[1], heap[2], heap[3]))
print(string.format("  resident  start %.1f MiB, after the first pulse %.1f MiB, end %.1f MiB",
    resident[1], resident[2], resident[3]))
print(string.format("  memory reports %d, script errors %d", memoryReports, errors))
local names = {}
for name in pairs(byObserver) do names[#names + 1] = name end
table.sort(names)
for _, name in ipairs(names) do print(string.format("  %-28s %8d notifications", name, byObserver[name])) end

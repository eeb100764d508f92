-- The visits of a user to every module and tracker, as plain notifications
-- with values the host would send: the workload of the simulated day
-- (day.lua), and the walk that brings the trackers into their states (a
-- tracked collection, an open workspace, a migration under way) before the
-- hostile-input campaign of the tests attacks them.
--
-- A step is a notification (namespace, key, values...), or { module = NAME }
-- for a change of module; a function in place of a value is called with the
-- round's number to make it, so that image names and counts vary. Returns
-- { steps = the steps in order, deliver = function(step, round) }.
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

return { steps = VISITS, deliver = deliver }

-- The tour: one session that walks through the host's modules and exercises
-- every report of the toolkit, start to shutdown. `make run` runs it on a
-- sample catalog and prints what was reported.
host.configure {
    screens = { { width = 2560, height = 1440 }, { width = 1920, height = 1080 } },
}
host.start()

-- core: module changes, commands, undo

-- develop and touch
-- A develop visit: a preset on one image (applied twice, reported once), a
-- snapshot, white balance, sliders dragged (each reported once), upright,
-- lens corrections, a crop, local adjustments, a hand-off and settings sync.
host.switchModule("develop")
local develop = "DevelopModuleSpecial"
local coastPreset = { "presets", { parentFolderName = "User Presets", title = "Coast" } }
host.notify(develop, "developImageChanged", "IMG_0412.CR3")
host.notify(develop, "applySettings", coastPreset)
host.notify(develop, "applySettings", coastPreset)
host.notify(develop, "addSnapshot", "Before toning")
host.notify(develop, "WhiteBalancePreset", "Daylight")
host.notify(develop, "WhiteBalanceTintOrTemp", "Temperature")
host.notify(develop, "WhiteBalanceTintOrTemp", "Temperature")
host.notify(develop, "WhiteBalanceTintOrTemp", "Tint")
for _ = 1, 5 do host.notify(develop, "Adjustments", "Exposure2012") end
host.notify(develop, "Adjustments", "ParametricHighlights")
host.notify(develop, "HSLPanelInfo", "adjust_by_hsl")
host.notify(develop, "Adjustments", "SaturationAdjustmentBlue")
host.notify(develop, "Adjustments", "SharpenDetail")
host.notify(develop, "PerspectiveUpright", 1)
host.notify(develop, "LensProfileCorrection", 1)
host.notify(develop, "LensProfileCorrection", 1)
host.notify(develop, "AutoLateralCA", 0)
host.notify(develop, "Crop", 1.5, -1.25)
host.notify("QxCommand", "didPerformCommandWithDescriptor", { name = "Add Graduated Filter" })
host.notify(develop, "LocalAdjustment", "GradientBasedCorrectionsDelete")
host.notify("QxCommand", "didPerformCommandWithID", "qx.develop.resetRetouch")
host.notify(develop, "editInAttempted", "Tessel")
host.notify("DevelopModule", "BatchEditing", "Sync")
-- The touch workspace: opened (develop reports then go under "Touch"), a
-- module, culling, a preset, an edit, and closed again.
host.notify("Touch", "TouchWorkspace", "Opened")
host.notify("Touch", "TouchModule", "loupe")
host.notify("Touch", "TouchModule", "develop")
host.notify("Touch", "TouchMode", "StarRating")
host.notify("Touch", "Presets", "B&W Punch")
host.notify(develop, "Adjustments", "Contrast2012")
host.notify(develop, "Crop", 1.25, 0)
host.notify("Touch", "TouchWorkspace", "Closed")

-- general
-- The graphics and plug-in reports went out at the start. Now the Help menu
-- (a sign-out sent without the account), the application menu, sync switched
-- on, an export with a preset (its folder and name stand in for a provider
-- title), launch timings, and two memory reports, five minutes apart.
host.notify("HelpSpecial", "VRQMenu", "Sign Out (jane.doe)")
host.notify("OakmereMenu", "Help", "Keyboard Shortcuts")
host.notify("Library", "SyncCollectionsToCloud", true)
host.notify("QxWFSync", "isAutoSyncOn", true)
host.notify("OmGeneral", "GPUEnablement", { "AccelerationDisabledByUser", { supported = true, loaded = true } })
host.notify("QxExportDialog", "SelectedPresetChanged",
    { parentFolderName = "User Presets", internalName = "Web 2048px" })
host.notify("QxExportDialog", "Settings", {
    exportServiceProvider = "com.corvane.oakmere.export.localDisk", export_destinationType = "specificFolder",
    formatPopupEnabled = true, format = "JPEG", photoIdsToExport = { 412, 413, 418 },
    reimportExportedPhoto = true, outputSharpeningOn = true, outputSharpeningMedia = "screen",
})
host.notify("OmGeneral", "LaunchTimeRecord", { SplashShown = 0.82, CatalogOpened = 2.4, FirstModuleShown = 3.1 })
host.advance(600)

-- import, library, onboarding
-- An import from a memory card: the dialog, the source, copy as DNG, the
-- destination by date, then the finish with every parameter.
host.notify("ImportView", "shown")
host.notify("ImportFrom", "device", { "/Volumes/EOS_DIGITAL/DCIM" })
host.notify("ImportBehavior", "behavior", "convertDNG")
host.notify("ImportView", "DestinationView", "folders")
host.notify("QxImport", "ConvresionToDNGFailedBecauseNotRaw")
host.notify("ImportClosed", "ok")
host.notify("QxImport", "ImportProcessFinished", "finished", {
    importBehavior = "convertDNG", generateDNGProxies = true, ignoreSuspectedDuplicates = true,
    destRoot = "/Volumes/Backup", doCopyToBackupFolder = true, Import_add_photos_to_collection = false,
    previewBuildQuality = QxPreviewStrategies.kPreviewRender, crSettingsName = "Vivid Landscape",
    metadataPresetID = "copyright-2026", keywords = "coast, dusk", tokens = "{{date}}-{{seq}}",
    renamingTokensOn = true, importDestinationFolderPath = "/Pictures", autoSegmentMethod = "autoSegment_Date",
    shootNameFormat = "%Y/%m-%d", importDestinationUseSubfolder = true,
})
-- A library visit: views, culling, quick develop, keywords, then out again
-- (keyword changes are still counted in the map module).
host.switchModule("library")
host.notify("Library", "View", "qx.library.showLoupe")
host.notify("QxCommand", "willPerformCommandWithID", "qx.library.pick.1")
host.notify("QxCommand", "willPerformCommandWithID", "qx.library.rating.4")
host.notify("QxCommand", "willPerformCommandWithID", "qx.library.label.2")
host.notify("QxCommand", "willPerformCommandWithDescriptor",
    { id = "qx.quickDevelop.adjustImage", settingName = "Exposure2012" })
host.notify("Library", "KeywordSets", "Outdoor Photography")
host.notify("Library", "Keywords", "Added")
host.notify("QxCommand", "willPerformCommandWithID", "qx.library.faces.setName")
host.switchModule("map")
host.notify("Library", "Keywords", "Removed")
-- The onboarding collection, created to be synced: its own switch-on is
-- not reported, the user's later switch-off is.
local onboardingCollection = { name = "Added during onboarding" }
host.notify("ImportAddForAutoSync", "AutoSyncCollectionCreated", onboardingCollection, true)
host.notify("CollectionOperations", "syncStateChanged", { onboardingCollection }, true)
host.notify("CollectionOperations", "syncStateChanged", { onboardingCollection }, false)

-- slideshow, video, catalog migration
-- A slideshow: the graphics check, a play command, the settings of every
-- panel (an automatic show with pan and zoom, a text adornment, music),
-- then one export of each type.
host.switchModule("slideshow")
host.notify("SlideshowWaymark", "CheckOGLSupport",
    { failureType = "none", operatingSystem = "Windows", majorVersion = 10, minorVersion = 0 })
host.notify("SlideshowWaymark", "Commands", "qx.slideshow.play")
local slideImages = {}
for i = 1, 240 do slideImages[i] = "IMG_" .. (4000 + i) .. ".CR3" end
host.notify("SlideshowWaymark", "Properties", {
    cropToFill = true, useFrameColor = true, frameStrokeWidth = 6, useDropShadow = true,
    dropShadowOpacity = 0.3, dropShadowOffset = 0.4, dropShadowRadius = 0.6,
    showVanity = true, vanityOpacity = 0.8, vanityScale = 0.3, showRatings = false,
    showCustomObjects = true,
    forEachAdornment = function(_, fn) fn({ adornment_type = "text" }) fn({ adornment_type = "image" }) end,
    useGradientOverlay = true, gradientOpacity = 0.5, useBackgroundColor = true,
    introScreen = true, introUseIdentityPlate = true, introIdentityPlateScale = 0.5, outroScreen = false,
    playMusic = true, musicSourceFiles = { "Dawn.mp3", "Harbour.mp3" },
    manualSlideshow = false, musicSync = false, speed = 4, transitionSpeed = 1.5,
    applyPanAndZoom = true, zoomRatio = 25, soundtrackPriority = 0.7,
    repeatForever = true, randomize = false, screen = 1, blankOtherScreens = true, quality = "high",
    imageArray = slideImages,
})
host.notify("SlideshowWaymark", "ExportSettings", "ExportPDF",
    { size_maxWidth = 1920, size_maxHeight = 1080, jpeg_quality = 0.9, fullScreen = true })
host.notify("SlideshowWaymark", "ExportSettings", "ExportVideo",
    { av_params = { video = { width = 1280, height = 720 } } })
host.notify("SlideshowWaymark", "ExportSettings", "ExportJpeg",
    { size_maxWidth = 3840, size_maxHeight = 2160, jpeg_quality = 1 })
-- A video import: two HD clips, one 4K clip and one the codec refused,
-- then the codec request behind it.
host.notify("VideoWaymark", "Import", {
    { videoWidth = 1920, videoHeight = 1080 }, { videoWidth = 1920, videoHeight = 1080 },
    { videoWidth = 3840, videoHeight = 2160 }, { errorCode = "10019" },
})
host.notify("VideoWaymark", "CodecUsage", { user = "VideoImport", codecIdentifier = "hevc", codecAllow = 0 })
-- A catalog migration from the help menu: the dialogs, the start, the
-- photo count and the success.
host.notify("HelpMenuAdded", "GoToMigrateFromNRXPageMenuAdded")
host.notify("HelpMenuClicked", "GoToMigrateFromNRXPageMenuClicked")
host.notify("NRXImportCatalogAcclimatizationDialog", "DialogShown")
host.notify("NRXImportCatalogUI", "BrowseCatalogDialogDismissed", true)
host.notify("NRXImportCatalogUI", "NRXImportCatalogUIDialogDismissed", true)
host.notify("NRXImport", "NRXImportStarted")
host.notify("NRXImport", "NRXImportProperties", 3120)
host.notify("NRXImport", "NRXImportSuccessful")

host.advance(25 * 60)
host.stop()

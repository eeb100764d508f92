-- The tour: one session that walks through the host's modules and exercises
-- every report of the toolkit, start to shutdown. `make run` runs it on a
-- sample catalog and prints what was reported.
host.configure {
    screens = { { width = 2560, height = 1440 }, { width = 1920, height = 1080 } },
}
host.start()

-- core: module changes, commands, undo
-- The catalog opens with its statistics (the sync service reports its
-- tracked collections twice at start-up; the second report is counted), and
-- the host asks for the camera, lens and format statistics.
-- Then a visit to print: a command, an undo of a page setup and of a
-- template change, what the print module reports, a tool tip; and the
-- onboarding video the user watched.
host.notify("Catalog", "ImageNum", 1987)
host.notify("Catalog", "ProcessVersion", { ["6.7"] = 1742, ["5.0"] = 245 })
host.notify("Catalog", "FileType", { RAW = 1530, JPEG = 402, TIFF = 55 })
host.notify("QxWFSyncTrackImages", "trackedCollectionsChanged")
host.notify("QxWFSyncTrackImages", "trackedCollectionsChanged")
import("QxWaymark").recordCameraDetails()
host.switchModule("print")
host.notify("QxCommand", "willPerformCommandWithID", "qx.print.pageSetup")
host.notify("QxUndo", "didUndo", "Page Setup")
host.notify("QxWaymark", "undoAction", "Change Template : Triptych")
host.notify("PrintModule", "PrintJob", "PrintToPrinter")
host.notify("PrintModule", "PrintResolution", "240 ppi")
host.notify("Help", "ToolTips", "->Page Setup")
host.notify("Onboarding", "Video", "GettingStarted:Completed")

-- develop and touch
-- A develop visit: a preset on one image (applied twice, reported once), a
-- snapshot through its whole life, auto tone, white balance (the picker,
-- a preset, the sliders), sliders dragged (each reported once), upright,
-- lens corrections, a constrained crop, local adjustments, hand-offs to
-- other editors (one cancelled) and settings sync.
host.switchModule("develop")
local develop = "DevelopModuleSpecial"
local coastPreset = { "presets", { parentFolderName = "User Presets", title = "Coast" } }
host.notify(develop, "developImageChanged", "IMG_0412.CR3")
host.notify(develop, "applySettings", coastPreset)
host.notify(develop, "applySettings", coastPreset)
host.notify(develop, "addSnapshot", "Before toning")
host.notify(develop, "updateSnapshot", "Before toning")
host.notify(develop, "updateBeforeSettingsWithSnapShot", "Before toning")
host.notify(develop, "applySnapshotSettings", "Before toning")
host.notify(develop, "removeSnapshot", "Before toning")
host.notify(develop, "AutoTone")
host.notify(develop, "WhiteBalancePickerUsed")
host.notify(develop, "WhiteBalancePreset", "Daylight")
host.notify(develop, "WhiteBalanceTintOrTemp", "Temperature")
host.notify(develop, "WhiteBalanceTintOrTemp", "Temperature")
host.notify(develop, "WhiteBalanceTintOrTemp", "Tint")
for _ = 1, 5 do host.notify(develop, "Adjustments", "Exposure2012") end
host.notify(develop, "Adjustments", "ParametricHighlights")
host.notify(develop, "HSLPanelInfo", "adjust_by_hsl")
host.notify(develop, "Adjustments", "SaturationAdjustmentBlue")
host.notify(develop, "Adjustments", "SharpenDetail")
host.notify(develop, "Adjustments", "SplitToningShadowHue")
host.notify(develop, "Adjustments", "Dehaze")
host.notify(develop, "Adjustments", "ShadowTint")
host.notify(develop, "PerspectiveUpright", 1)
host.notify(develop, "LensProfileCorrection", 1)
host.notify(develop, "LensProfileCorrection", 1)
host.notify(develop, "AutoLateralCA", 0)
host.notify(develop, "ConstrainCrop", 1)
host.notify(develop, "Crop", 1.5, -1.25)
host.notify("QxCommand", "didPerformCommandWithDescriptor", { name = "Add Graduated Filter" })
host.notify(develop, "LocalAdjustment", "GradientBasedCorrectionsDelete")
host.notify("QxCommand", "didPerformCommandWithID", "qx.develop.resetRetouch")
host.notify(develop, "editInAttempted", "Tessel")
host.notify(develop, "editInCancelled", "Tessel")
host.notify(develop, "editInAttempted", "Photo Editor")
host.notify(develop, "editInExecuted", "Photo Editor")
host.notify(develop, "editInTessel", "EditCopyWithAdjustments")
host.notify("DevelopModule", "BatchEditing", "Sync")
-- The touch workspace: opened (develop reports then go under "Touch"), a
-- module, culling, a preset, an edit, and closed again.
host.notify("Touch", "TouchWorkspace", "Opened")
host.notify("Touch", "TouchModule", "loupe")
host.notify("Touch", "TouchModule", "develop")
host.notify("Touch", "TouchMode", "StarRating")
host.notify("Touch", "TouchMode", "Before  After")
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
    exportingVideo = true, includeVideoFiles = true, videoSynopsis = "H.264 1.2 GB",
    export_postProcessing = "showInExplorer",
})
host.notify("OmGeneral", "LaunchTimeRecord", { SplashShown = 0.82, CatalogOpened = 2.4, FirstModuleShown = 3.1 })
-- Preferences changed, What's New looked at, an update offered, the
-- reference view used, and the cloud side: another catalog synced before,
-- an upgraded catalog, one sync error, the mobile catalog deleted and a
-- switch to the synced catalog.
host.notify("OakmerePreferences", "DefaultAutoTone", "Yes")
host.notify("OakmerePreferences", "DefaultAutoMix", "No")
host.notify("OakmerePreferences", "UseSmartPreviewInDevelop", "Yes")
host.notify("OakmerePreferences", "MoibleImagesLocation", "CustomLocation")
host.notify("WhatsNew", "UserAction", "LearnMore")
host.notify("WhatsNew", "DialogVisibleTime", "12")
host.notify("Oakmere", "UpdateNotification", "UpdateLater")
host.notify("ReferenceView", "ReferenceViewLaunch", "Develop")
host.notify("ReferenceView", "SetReferencePhoto", "DragAndDrop")
host.notify("ReferenceView", "ReferencePhotoLockStatus", "Locked")
host.notify("ReferenceView", "ImageSelectionCount", "2")
host.notify("ReferenceView", "AutoSyncStatus", "Off")
host.notify("Library", "ZySyncOtherCatalog", "SyncThisCatalogInstead")
host.notify("Library", "UpgradeNardexCatalog", true)
host.notify("Library", "SyncError", {
    error = "UploadFailed", ZyUrl = "/v2/assets/7c41e0", statusCode = 503, errorMsg = "Service Unavailable",
})
host.notify("OakmerePreferences", "DeleteCatalog")
host.notify("Ommobile", "switchCatalog")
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
-- A second import from a hard drive, cancelled; a tethered session (the
-- camera added, a restart after an error, one capture that worked and one
-- that did not); a watched folder switched on, an automatic import from it,
-- and the folder switched off.
host.notify("ImportView", "shown")
host.notify("ImportFrom", "filesystemPaths", { "/Users/jane/Pictures/Scans" })
host.notify("ImportClosed", "cancel")
host.notify("QxTether", "DeviceAdded", { "Canon EOS R5" })
host.notify("QxTether", "TetherCaptureRestarts", { "Canon", "EOS R5", "0x2019" })
host.notify("QxTether", "captureSuccess")
host.notify("QxTether", "captureFailure")
host.notify("QxTether", "importFinished")
host.notify("QxAutoImport", "StartWatching")
host.notify("QxAutoImport", "Finished")
host.notify("QxImport", "ImportProcessFinished", "finished", { isAutoImport = true })
host.notify("QxAutoImport", "Disabled")
-- A library visit: views, culling, quick develop, keywords, faces, a smart
-- collection, a publish service, a video clip played, a panorama merged and
-- an HDR merge cancelled, then out again (keyword changes are still counted
-- in the map module).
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
host.notify("Library", "FaceView", "PeopleView")
host.notify("Library", "SmartCollections", "Created")
host.notify("PublishService", "serviceCreated", "com.corvane.oakmere.export.flickr")
host.notify("VideoPlayback", "Play")
host.notify("VideoPlayback", "PlaybackSpeed", "2x")
host.notify("Library", "PhotoMerge", {
    type = "Panorama", quitStatus = "Commit", imageCount = 5, projectionMode = "Cylindrical", boundaryWarp = 40,
})
host.notify("Library", "PhotoMerge", { type = "HDR", quitStatus = "Cancel" })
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
-- then the codec request behind it, and a frame captured from a clip.
host.notify("VideoWaymark", "Import", {
    { videoWidth = 1920, videoHeight = 1080 }, { videoWidth = 1920, videoHeight = 1080 },
    { videoWidth = 3840, videoHeight = 2160 }, { errorCode = "10019" },
})
host.notify("VideoWaymark", "CodecUsage", { user = "VideoImport", codecIdentifier = "hevc", codecAllow = 0 })
host.notify("VideoWaymark", "Commands", "CaptureFrame")
-- A catalog migration from the help menu: the dialogs, the start, the
-- photo count and the success.
host.notify("HelpMenuAdded", "GoToMigrateFromNRXPageMenuAdded")
host.notify("HelpMenuClicked", "GoToMigrateFromNRXPageMenuClicked")
host.notify("NRXImportCatalogAcclimatizationDialog", "DialogShown")
host.notify("NRXImportCatalogAcclimatizationDialog", "AcclimatizationURLClicked")
host.notify("NRXImportCatalogUI", "InvalidCatalogBrowsed")
host.notify("NRXImportCatalogUI", "BrowseCatalogDialogDismissed", true)
host.notify("NRXImportCatalogUI", "NRXImportCatalogUIDialogDismissed", true)
host.notify("NRXImport", "NRXImportStarted")
host.notify("ProgressBarDialog", "ProgressBarDialogURLClicked", "NRXImport")
host.notify("NRXImport", "NRXImportProperties", 3120)
host.notify("NRXImport", "NRXImportSuccessful")
-- A second attempt from onboarding: a wrong file first, then the user
-- cancels. A third, from the menu command, fails on a locked catalog.
host.notify("NRXImportCatalogOnboardingUI", "InvalidCatalogBrowsed")
host.notify("NRXImportCatalogOnboardingUI", "BrowseCatalogDialogDismissed", true)
host.notify("NRXImportCatalogOnboardingUI", "NRXImportCatalogUIDialogDismissed", false)
host.notify("ImportExportCommand", "NrxMergeImportCommand")
host.notify("NRXImport", "NRXImportStarted")
host.notify("NRXImport", "NRXImportFailed", "CatalogLocked")

host.advance(25 * 60)
host.stop()

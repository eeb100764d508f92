-- The tour: one session that walks through the host's modules and exercises
-- every report of the toolkit, start to shutdown. `make run` runs it on a
-- sample catalog and prints what was reported.
host.configure {
    screens = { { width = 2560, height = 1440 }, { width = 1920, height = 1080 } },
}
host.start()

-- core: module changes, commands, undo

-- develop and touch

-- general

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

host.advance(25 * 60)
host.stop()

-- The one table of the command identifiers the toolkit knows, with who
-- deals with each: the core's filters that keep routine commands and actions
-- out of the log, and the trackers that report a command themselves (the
-- library and develop trackers, whose modules turn the core's command
-- logging off). The core's four filters and the trackers' lookups are all
-- derived from here.
--
-- A row: { identifier, filter = the core's filter table it is in (nil: the
-- core does not filter it), owner = the tracker lookup that reports it
-- (nil: none), label = what that lookup reports }. In a filter only the
-- presence of a key counts; `value` is the text a filter row holds when it
-- is not the key itself (never read).
local COMMAND_IDS = {
    -- Quick develop: filtered by the core, reported by the library tracker
    -- (under the setting's label, or the cleaned identifier).
    { "qx.develop.resetImageSettings", filter = "QxNoNeedCommandId", owner = "QxQuickDevelopCommandIDs" },
    { "qx.develop.resetSettings", filter = "QxNoNeedCommandId", owner = "QxQuickDevelopCommandIDs" },
    { "qx.develop.setAutoTone", filter = "QxNoNeedCommandId", owner = "QxQuickDevelopCommandIDs" },
    { "qx.develop.setImageSettingsTable", filter = "QxNoNeedCommandId", owner = "QxQuickDevelopCommandIDs" },
    { "qx.develop.updateImageForAutoSettings", filter = "QxNoNeedCommandId", owner = "QxQuickDevelopCommandIDs" },
    { "qx.file.revert", filter = "QxNoNeedCommandId" },
    { "qx.file.save", filter = "QxNoNeedCommandId" },
    { "qx.library.addOrRemoveFromTargetCollection", filter = "QxNoNeedCommandId" },
    { "qx.library.content.setContentForItemAndModule", filter = "QxNoNeedCommandId" },
    { "qx.library.keywords.applyFromString", filter = "QxNoNeedCommandId" },
    { "qx.library.keywords.addSingleKeyword", filter = "QxNoNeedCommandId" },
    { "qx.library.keywords.appendFromString", filter = "QxNoNeedCommandId" },
    { "qx.library.metadata.set", filter = "QxNoNeedCommandId" },
    { "qx.library.nextImage", filter = "QxNoNeedCommandId" },
    { "qx.library.prevImage", filter = "QxNoNeedCommandId" },
    { "qx.library.setHighlightedCollection", filter = "QxNoNeedCommandId" },
    { "qx.photobin.availableImagesChanged", filter = "QxNoNeedCommandId" },
    { "qx.photobin.nextImage", filter = "QxNoNeedCommandId" },
    { "qx.photobin.previousImage", filter = "QxNoNeedCommandId" },
    { "qx.photobin.selectionChanged", filter = "QxNoNeedCommandId" },
    { "qx.quickDevelop.adjustImage", filter = "QxNoNeedCommandId", owner = "QxQuickDevelopCommandIDs" },
    { "qx.quickDevelop.adjustWhiteBalance", filter = "QxNoNeedCommandId", owner = "QxQuickDevelopCommandIDs" },
    { "qx.quickDevelop.setPreset", filter = "QxNoNeedCommandId", owner = "QxQuickDevelopCommandIDs" },
    { "qx.quickDevelop.setWhiteBalance", filter = "QxNoNeedCommandId", owner = "QxQuickDevelopCommandIDs" },
    { "qx.quickDevelop.cropAspect", filter = "QxNoNeedCommandId", owner = "QxQuickDevelopCommandIDs" },
    { "qx.develop.setTreatment", filter = "QxNoNeedCommandId", owner = "QxQuickDevelopCommandIDs" },

    { "qx.file.import", filter = "QxNoNeedCommandIdNewSet" },
    { "qx.library.showPreviousImport", filter = "QxNoNeedCommandIdNewSet" },
    -- The row holds the upper-case text, which is itself no key: that text,
    -- if ever notified, is logged.
    { "qx.library.folders.expandFolder", filter = "QxNoNeedCommandIdNewSet", value = "QX.library.folders.expandFolder" },
    { "qx.library.convertDNG", filter = "QxNoNeedCommandIdNewSet" },
    { "qx.import.autoImport.imageImported", filter = "QxNoNeedCommandIdNewSet" },
    { "qx.develop.removeSnapshot", filter = "QxNoNeedCommandIdNewSet" },
    { "qx.develop.addSnapshot", filter = "QxNoNeedCommandIdNewSet" },
    { "qx.develop.updateSnapshot", filter = "QxNoNeedCommandIdNewSet" },
    { "qx.develop.applySnapshotSettings", filter = "QxNoNeedCommandIdNewSet" },
    { "qx.develop.copySnapshotToBeforeSettings", filter = "QxNoNeedCommandIdNewSet" },
    { "qx.develop.view.white_balance", filter = "QxNoNeedCommandIdNewSet" },
    { "qx.develop.view.hand", filter = "QxNoNeedCommandIdNewSet" },
    -- Develop resets: filtered by the core, reported by the develop tracker.
    { "qx.develop.resetPaintBasedCorrections", filter = "QxNoNeedCommandIdNewSet",
      owner = "resetCommandNames", label = "BrushStrokeReset" },
    { "qx.develop.resetCircularGradientBasedCorrections", filter = "QxNoNeedCommandIdNewSet",
      value = "qx.develop.resetGradientBasedCorrections", owner = "resetCommandNames", label = "RadialFilterReset" },
    { "qx.develop.resetGradientBasedCorrections", filter = "QxNoNeedCommandIdNewSet",
      owner = "resetCommandNames", label = "GraduatedFilterReset" },
    { "qx.develop.resetRedeyes", filter = "QxNoNeedCommandIdNewSet", owner = "resetCommandNames", label = "RedEyeReset" },
    { "qx.develop.resetRetouch", filter = "QxNoNeedCommandIdNewSet", owner = "resetCommandNames",
      label = "SpotRemovalReset" },
    { "qx.develop.resetCropSettings", filter = "QxNoNeedCommandIdNewSet", owner = "resetCommandNames",
      label = "CropReset" },
    { "qx.develop.resetTransforms", filter = "QxNoNeedCommandIdNewSet", owner = "resetCommandNames",
      label = "TransformsReset" },
    { "qx.library.gridKeyPress", filter = "QxNoNeedCommandIdNewSet" },
    -- Library views: filtered by the core, reported by the library tracker.
    { "qx.library.showImages", filter = "QxNoNeedCommandIdNewSet", owner = "QxViewCmdIdToNameTable", label = "Grid" },
    { "qx.library.showLoupe", filter = "QxNoNeedCommandIdNewSet", owner = "QxViewCmdIdToNameTable", label = "Loupe" },
    { "qx.library.showCompare", filter = "QxNoNeedCommandIdNewSet", owner = "QxViewCmdIdToNameTable",
      label = "Compare" },
    { "qx.library.showSurvey", filter = "QxNoNeedCommandIdNewSet", owner = "QxViewCmdIdToNameTable",
      label = "Survey" },
    -- Culling: filtered by the core, reported by the library tracker.
    { "qx.library.setPick", filter = "QxNoNeedCommandIdNewSet", owner = "QxCullingCommandIDs", label = "Flags" },
    { "qx.library.pickNoBezel.1", filter = "QxNoNeedCommandIdNewSet", owner = "QxCullingCommandIDs", label = "Flags" },
    { "qx.library.pickNoBezel.0", filter = "QxNoNeedCommandIdNewSet", owner = "QxCullingCommandIDs", label = "Flags" },
    { "qx.library.pickNoBezel.-1", filter = "QxNoNeedCommandIdNewSet", owner = "QxCullingCommandIDs",
      label = "Flags" },
    { "qx.library.pick.1", filter = "QxNoNeedCommandIdNewSet", owner = "QxCullingCommandIDs", label = "Flags" },
    { "qx.library.pick.0", filter = "QxNoNeedCommandIdNewSet", owner = "QxCullingCommandIDs", label = "Flags" },
    { "qx.library.pick.-1", filter = "QxNoNeedCommandIdNewSet", owner = "QxCullingCommandIDs", label = "Flags" },
    { "qx.library.pick.toggle", filter = "QxNoNeedCommandIdNewSet", owner = "QxCullingCommandIDs", label = "Flags" },
    { "qx.library.pick.increase", filter = "QxNoNeedCommandIdNewSet", owner = "QxCullingCommandIDs",
      label = "Flags" },
    { "qx.library.pick.decrease", filter = "QxNoNeedCommandIdNewSet", owner = "QxCullingCommandIDs",
      label = "Flags" },
    { "qx.library.label.noBezel.1", filter = "QxNoNeedCommandIdNewSet", owner = "QxCullingCommandIDs",
      label = "ColorLabel" },
    { "qx.library.label.noBezel.2", filter = "QxNoNeedCommandIdNewSet", owner = "QxCullingCommandIDs",
      label = "ColorLabel" },
    { "qx.library.label.noBezel.3", filter = "QxNoNeedCommandIdNewSet", owner = "QxCullingCommandIDs",
      label = "ColorLabel" },
    { "qx.library.label.noBezel.4", filter = "QxNoNeedCommandIdNewSet", owner = "QxCullingCommandIDs",
      label = "ColorLabel" },
    { "qx.library.label.noBezel.5", filter = "QxNoNeedCommandIdNewSet", owner = "QxCullingCommandIDs",
      label = "ColorLabel" },
    { "qx.library.label.noBezel.clearAll", filter = "QxNoNeedCommandIdNewSet", owner = "QxCullingCommandIDs",
      label = "ColorLabel" },
    { "qx.library.label.1", filter = "QxNoNeedCommandIdNewSet", owner = "QxCullingCommandIDs", label = "ColorLabel" },
    { "qx.library.label.2", filter = "QxNoNeedCommandIdNewSet", owner = "QxCullingCommandIDs", label = "ColorLabel" },
    { "qx.library.label.3", filter = "QxNoNeedCommandIdNewSet", owner = "QxCullingCommandIDs", label = "ColorLabel" },
    { "qx.library.label.4", filter = "QxNoNeedCommandIdNewSet", owner = "QxCullingCommandIDs", label = "ColorLabel" },
    { "qx.library.label.5", filter = "QxNoNeedCommandIdNewSet", owner = "QxCullingCommandIDs", label = "ColorLabel" },
    { "qx.library.label.clearAll", filter = "QxNoNeedCommandIdNewSet", owner = "QxCullingCommandIDs",
      label = "ColorLabel" },
    { "qx.library.setRating", filter = "QxNoNeedCommandIdNewSet", owner = "QxCullingCommandIDs",
      label = "StarRating" },
    { "qx.library.rating.0", filter = "QxNoNeedCommandIdNewSet", owner = "QxCullingCommandIDs", label = "StarRating" },
    { "qx.library.rating.1", filter = "QxNoNeedCommandIdNewSet", owner = "QxCullingCommandIDs", label = "StarRating" },
    { "qx.library.rating.2", filter = "QxNoNeedCommandIdNewSet", owner = "QxCullingCommandIDs", label = "StarRating" },
    { "qx.library.rating.3", filter = "QxNoNeedCommandIdNewSet", owner = "QxCullingCommandIDs", label = "StarRating" },
    { "qx.library.rating.4", filter = "QxNoNeedCommandIdNewSet", owner = "QxCullingCommandIDs", label = "StarRating" },
    { "qx.library.rating.5", filter = "QxNoNeedCommandIdNewSet", owner = "QxCullingCommandIDs", label = "StarRating" },
    { "qx.library.rating.increase", filter = "QxNoNeedCommandIdNewSet", owner = "QxCullingCommandIDs",
      label = "StarRating" },
    { "qx.library.rating.decrease", filter = "QxNoNeedCommandIdNewSet", owner = "QxCullingCommandIDs",
      label = "StarRating" },
    { "qx.library.showFaceKeyWord", filter = "QxNoNeedCommandIdNewSet" },
    -- Faces: reported by the library tracker; the user pick is not filtered.
    { "qx.library.faces.showFaceInFaceKeywordView", filter = "QxNoNeedCommandIdNewSet", owner = "QxFaceViewCommandIDs",
      label = "SinglePersonView" },
    { "qx.library.faces.setName", filter = "QxNoNeedCommandIdNewSet", owner = "QxFaceViewCommandIDs",
      label = "PersonNamed" },
    { "qx.library.showFaces", filter = "QxNoNeedCommandIdNewSet", owner = "QxViewCmdIdToNameTable", label = "Faces" },
    { "qx.library.faces.setUserPick", owner = "QxFaceViewCommandIDs", label = "PersonNamed" },

    -- The keys of "QxCommand" notifications the core never logs, whatever
    -- the identifier.
    { "willPerformAnonymousCommand", filter = "QxNoNeedCommandWhat" },
    { "didPerformAnonymousCommand", filter = "QxNoNeedCommandWhat" },
    { "willPerformCommandWithDescriptor", filter = "QxNoNeedCommandWhat" },
    { "didPerformCommandWithDescriptor", filter = "QxNoNeedCommandWhat" },
    { "didPerformCommandWithID", filter = "QxNoNeedCommandWhat" },

    -- Undoable actions the core never logs.
    { "Module Change", filter = "QxNoNeedUndoAction" },
    { "Apply Gallery Template", filter = "QxNoNeedUndoAction" },
    { "Delete Collection", filter = "QxNoNeedUndoAction" },
    { "Target Collection", filter = "QxNoNeedUndoAction" },
    { "NOVALUE", filter = "QxNoNeedUndoAction" },
}

local M = { rows = COMMAND_IDS }

-- The core's filter table `name`: each identifier of the filter to the text
-- its row holds (the identifier itself unless the row says otherwise).
function M.filter(name)
    local map = {}
    for _, row in ipairs(COMMAND_IDS) do
        if row.filter == name then map[row[1]] = row.value or row[1] end
    end
    return map
end

-- A tracker's lookup `owner`: each identifier it owns to its label (the
-- identifier itself for a row without one), merged into `into` when given.
function M.lookup(owner, into)
    local map = into or {}
    for _, row in ipairs(COMMAND_IDS) do
        if row.owner == owner then map[row[1]] = row.label or row[1] end
    end
    return map
end

return M

-- Import tracker: how images come into the catalog. The import dialog, the
-- source, the handling (copy, move, add, copy as DNG), the file-handling and
-- preview options, what is applied during import, the destination scheme,
-- tethered capture and the watched folder.
--
-- Source, behaviour and DNG-failure notifications of one import all add to
-- one "ImportDetails" group, whose id is kept until a finish notification
-- forgets it; "FileHandlingParams" is kept the same way, so that automatic
-- imports share one group until an import with all its parameters closes it.

local Tracker = require "QxWaymarkTracker"
if Tracker.automatedRun "QxWaymarkImport" then return end

local QxConfiguration = import "QxConfiguration"
local QxPreviewStrategies = import "QxPreviewStrategies"

local CATEGORY = "Import"

local BEHAVIOUR_LABELS = {
    convertDNG = "CopyAsDNG",
    copyToLibrary = "Copy",
    moveToLibrary = "Move",
    refInPlace = "Add",
}

-- The host's preview strategy constants, by name, and the label each gets.
local PREVIEW_QUALITY_ROWS = {
    { "kSmallThenBigThumbnail", "Minimal" },
    { "kBigThumbnail", "Embedded" },
    { "kPreviewRender", "Standard" },
    { "kFinalRender", "1To1" },
}

-- Keyed by the constants' values as the host has them when this module
-- loads. A host without one of them (or without the whole service) simply
-- offers no such quality: a nil or NaN key would abort the load of the whole
-- toolkit with "table index is nil".
local function buildPreviewQualityLabels(strategies)
    local labels = { None = "None" }
    for _, row in ipairs(PREVIEW_QUALITY_ROWS) do
        local constant = strategies and strategies[row[1]]
        if constant ~= nil and constant == constant then
            labels[constant] = row[2]
        end
    end
    return labels
end

local PREVIEW_QUALITY_LABELS = buildPreviewQualityLabels(QxPreviewStrategies)

local YES_NO = Tracker.YES_NO

-- Handlers that add one fixed pair to the shared "ImportDetails" group; the
-- finish notifications of tethered and automatic imports then forget it.
local IMPORT_DETAILS_FACTS = {
    importFromDeviceHandler = { key = "SourceType", value = "Card" },
    importFromFileSystemHandler = { key = "SourceType", value = "HardDrive" },
    tetheredImportFinishHandler = { key = "SourceType", value = "TetheredCapture", finishes = true },
    autoImportFinishHandler = { key = "SourceType", value = "WatchedFolder", finishes = true },
    dNGConversionNotRowFailureHandler = { key = "CopyAsDNGFailure", value = "InputNotRaw" },
}

-- Handlers that open a group of their own for one fixed pair.
local SINGLE_PAIR_GROUPS = {
    tetheredCaptureSuccessHandler = { "Tether", "TetherDetails", "CaptureStatus", "Success" },
    tetheredCaptureFailureHandler = { "Tether", "TetherDetails", "CaptureStatus", "Failure" },
    autoStartWatchingHandler = { "AutoImport", "WatchedFolder", "WatchedFolderStatus", "Enabled" },
    autoDisabledStateHandler = { "AutoImport", "WatchedFolder", "WatchedFolderStatus", "Disabled" },
}

-- Tether notifications carry an array; element i goes under key i.
local TETHER_ARRAY_KEYS = {
    tetheredDeviceAdditionHandler = { "AddedDeviceName" },
    tetheredDeviceRestartHandler = {
        Tracker.spelt "RestartedDeviceManufacter", "RestartedDeviceCameraName", "RestartedDeviceErrorCode",
    },
}

local VIEW_EVENTS = {
    importOpenHandler = "Open",
    importOkHandler = "Import",
    importCancelHandler = "Cancel",
}

local SUBSCRIPTIONS = {
    { "ImportView", "shown", "importOpenHandler" },
    { "ImportClosed", "ok", "importOkHandler" },
    { "ImportClosed", "cancel", "importCancelHandler" },
    { "ImportFrom", "device", "importFromDeviceHandler" },
    { "ImportFrom", "filesystemPaths", "importFromFileSystemHandler" },
    { "ImportBehavior", "ALL", "importBehaviorHandler" },
    { "QxImport", Tracker.spelt "ConvresionToDNGFailedBecauseNotRaw", "dNGConversionNotRowFailureHandler" },
    { "QxTether", "DeviceAdded", "tetheredDeviceAdditionHandler" },
    { "QxTether", "TetherCaptureRestarts", "tetheredDeviceRestartHandler" },
    { "QxTether", "captureSuccess", "tetheredCaptureSuccessHandler" },
    { "QxTether", "captureFailure", "tetheredCaptureFailureHandler" },
    { "QxTether", "importFinished", "tetheredImportFinishHandler" },
    { "QxAutoImport", "Finished", "autoImportFinishHandler" },
    { "QxAutoImport", "StartWatching", "autoStartWatchingHandler" },
    { "QxAutoImport", "Disabled", "autoDisabledStateHandler" },
    { "QxImport", "ImportProcessFinished", "importFinishHandler" },
    { "ImportView", "DestinationView", "destinationViewOptionHandler" },
}

-- Cached group ids: only "ImportDetails" and "FileHandlingParams".
local M, link = Tracker.module {
    subscriptions = SUBSCRIPTIONS,
    forwarders = true,
    groups = { category = CATEGORY, new = "getImportGroupIdNew", cachedOrNew = "getImportGroupIdCachedOrNew",
               clear = "clearCachedGroupId" },
}

local function importDetailsGroup()
    return M.getImportGroupIdCachedOrNew("ImportInfo", "ImportDetails")
end

for name, label in pairs(VIEW_EVENTS) do
    M[name] = function()
        M.logEvent(CATEGORY, "View", label)
    end
end

function M.destinationViewOptionHandler(_, _, _, value)
    M.logEvent(CATEGORY, "DestinationView", value)
end

for name, fact in pairs(IMPORT_DETAILS_FACTS) do
    M[name] = function()
        M.addToGroup(importDetailsGroup(), fact.key, fact.value)
        if fact.finishes then M.clearCachedGroupId("ImportDetails") end
    end
end

function M.importBehaviorHandler(_, _, _, behaviour)
    if not behaviour then return end
    local groupId = importDetailsGroup()
    local label = BEHAVIOUR_LABELS[behaviour]
    if label then M.addToGroup(groupId, "TypeOfImport", label) end
end

for name, row in pairs(SINGLE_PAIR_GROUPS) do
    M[name] = function()
        M.addToGroup(M.getImportGroupIdNew(row[1], row[2]), row[3], row[4])
    end
end

-- A value that is not an array has no elements: its keys go out without a
-- value, as for an array too short, so the tether event itself is still
-- counted.
local function element(array, index)
    if type(array) == "table" then return array[index] end
    return nil
end

for name, keys in pairs(TETHER_ARRAY_KEYS) do
    M[name] = function(_, _, _, array)
        local groupId = M.getImportGroupIdNew("Tether", "TetherDetails")
        for index, key in ipairs(keys) do
            M.addToGroup(groupId, key, element(array, index))
        end
    end
end

local function generatesProxiesInline()
    local features = QxConfiguration and QxConfiguration.Features
    return features and features.ImportGeneratesProxiesInline
end

-- Keywords count as applied when there is something to measure and it is
-- not empty; a number or a switch in their place has no length and so counts
-- as not applied.
local function hasKeywords(keywords)
    local kind = type(keywords)
    return (kind == "string" or kind == "table") and #keywords > 0
end

-- A reference in place never renames; otherwise no tokens (nil or false)
-- pass through as they are, and with tokens the switch decides.
local function renamingFlag(params)
    if params.importBehavior == "refInPlace" then return false end
    if not params.tokens then return params.tokens end
    return params.renamingTokensOn
end

-- The keys of "FileHandlingParams" after "AllImportParamsRecorded", in order,
-- each computed from the import parameters.
local FILE_HANDLING_KEYS = {
    { "SmartPreview", function(p)
        if generatesProxiesInline() then return YES_NO[p.generateDNGProxies] end
        return YES_NO[p.generateDNGProxiesLater]
    end },
    { "IgnoreSuspectedDuplicates", function(p) return YES_NO[p.ignoreSuspectedDuplicates] end },
    { "MakeSecondCopy", function(p)
        if type(p.destRoot) == "string" then return YES_NO[p.doCopyToBackupFolder] end
        return "No"
    end },
    { "AddToCollection", function(p) return YES_NO[p.Import_add_photos_to_collection] end },
    { "PreviewQuality", function(p) return PREVIEW_QUALITY_LABELS[p.previewBuildQuality or "None"] end },
}

local APPLIED_DURING_IMPORT_KEYS = {
    { "DevelopSettings", function(p) return p.crSettingsName or "None" end },
    { "MetadataPreset", function(p)
        if p.metadataPresetID and p.metadataPresetID ~= "<none>" then return "Applied" end
        return "NotApplied"
    end },
    { "Keywords", function(p) return hasKeywords(p.keywords) and "Applied" or "NotApplied" end },
    { "RenamingEnabled", function(p) return YES_NO[renamingFlag(p)] end },
}

local function addComputedKeys(groupId, keys, params)
    local add = Tracker.sender(M, link, "addToGroup", "addToGroup")
    for _, row in ipairs(keys) do
        add(groupId, row[1], row[2](params))
    end
end

local function recordDestination(params)
    if not params.importDestinationFolderPath then return end
    local groupId = M.getImportGroupIdNew("Location", "Destination")
    M.addToGroup(groupId, "OrganizationScheme", params.autoSegmentMethod)
    if params.autoSegmentMethod == "autoSegment_Date" then
        M.addToGroup(groupId, "DateFormat", params.shootNameFormat)
    end
    M.addToGroup(groupId, "WhereOnDisk:SubFolderApplicable",
        params.importDestinationUseSubfolder and "Yes" or "No")
end

-- The parameters come as the second value after the key. A finish without a
-- parameter table is taken as one whose fields are all absent: the import
-- still ends here, so the next one does not add to this one's groups.
function M.importFinishHandler(_, _, _, _, params)
    if type(params) ~= "table" then params = {} end
    local fileHandling = M.getImportGroupIdCachedOrNew("FileHandling", "FileHandlingParams")
    if params.isAutoImport then
        M.addToGroup(fileHandling, "AllImportParamsRecorded", "No-Reason:InAutoImport")
        return
    end
    M.addToGroup(fileHandling, "AllImportParamsRecorded", "Yes-Reason:NotInAutoImport")
    addComputedKeys(fileHandling, FILE_HANDLING_KEYS, params)
    addComputedKeys(M.getImportGroupIdNew("PreviewParams", "AppliedDuringImport"), APPLIED_DURING_IMPORT_KEYS, params)
    recordDestination(params)
    M.clearCachedGroupId("FileHandlingParams")
    M.clearCachedGroupId("ImportDetails")
end

Tracker.declare("QxWaymarkImport", {
    subscriptions = { SUBSCRIPTIONS },
    rows = { CATEGORY = CATEGORY, SINGLE_PAIR_GROUPS = SINGLE_PAIR_GROUPS, YES_NO = YES_NO,
         PREVIEW_QUALITY_LABELS = PREVIEW_QUALITY_LABELS, IMPORT_DETAILS_FACTS = IMPORT_DETAILS_FACTS,
         VIEW_EVENTS = VIEW_EVENTS, BEHAVIOUR_LABELS = BEHAVIOUR_LABELS,
         FILE_HANDLING_KEYS = FILE_HANDLING_KEYS, APPLIED_DURING_IMPORT_KEYS = APPLIED_DURING_IMPORT_KEYS,
         TETHER_ARRAY_KEYS = TETHER_ARRAY_KEYS,
    },
})

return M

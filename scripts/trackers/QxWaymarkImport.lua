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
local NONE = "None"
local function buildPreviewQualityLabels(strategies)
    local labels = { [NONE] = NONE }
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
local APPLIED = { [true] = "Applied", [false] = "NotApplied" }

-- The groups of an import (subcategory and name) and their fixed keys and
-- texts. The details and the file handling are cached until the import
-- finishes.
local GROUPS = {
    details = { "ImportInfo", "ImportDetails", sourceType = "SourceType", behaviour = "TypeOfImport",
                failure = "CopyAsDNGFailure" },
    fileHandling = { "FileHandling", "FileHandlingParams", recorded = "AllImportParamsRecorded",
                     auto = "No-Reason:InAutoImport", notAuto = "Yes-Reason:NotInAutoImport" },
    applied = { "PreviewParams", "AppliedDuringImport" },
    destination = { "Location", "Destination", scheme = "OrganizationScheme", dateFormat = "DateFormat",
                    subfolder = "WhereOnDisk:SubFolderApplicable" },
    tether = { "Tether", "TetherDetails", status = "CaptureStatus" },
    watchedFolder = { "AutoImport", "WatchedFolder", status = "WatchedFolderStatus" },
}
local DETAILS = GROUPS.details

-- The action of the dialog's opening and closing.
local VIEW = "View"

-- The notifications' namespaces.
local IMPORT_CLOSED, QX_IMPORT, QX_TETHER, QX_AUTO_IMPORT = "ImportClosed", "QxImport", "QxTether", "QxAutoImport"
local IMPORT_VIEW, IMPORT_FROM = "ImportView", "ImportFrom"

-- Every subscription, in order. A row's handler is made from the row itself
-- where the row says what it sends:
--   view     the label of the dialog's opening or closing
--   fact     { key, label }: one fixed pair added to the shared details
--            group; `finishes`, the import ends there and the group is
--            forgotten
--   pair     { group, key, label }: a group of its own for one fixed pair
--   elements the keys of the notification's array, element i under key i
-- The destination view is sent under its notification's key.
local DESTINATION_VIEW = { IMPORT_VIEW, "DestinationView", "destinationViewOptionHandler" }
local TETHER, WATCHED_FOLDER = GROUPS.tether, GROUPS.watchedFolder
local SUBSCRIPTIONS = {
    { IMPORT_VIEW, "shown", "importOpenHandler", view = "Open" },
    { IMPORT_CLOSED, "ok", "importOkHandler", view = "Import" },
    { IMPORT_CLOSED, "cancel", "importCancelHandler", view = "Cancel" },
    { IMPORT_FROM, "device", "importFromDeviceHandler", fact = { DETAILS.sourceType, "Card" } },
    { IMPORT_FROM, "filesystemPaths", "importFromFileSystemHandler", fact = { DETAILS.sourceType, "HardDrive" } },
    { "ImportBehavior", "ALL", "importBehaviorHandler" },
    { QX_IMPORT, Tracker.spelt "ConvresionToDNGFailedBecauseNotRaw", "dNGConversionNotRowFailureHandler",
      fact = { DETAILS.failure, "InputNotRaw" } },
    { QX_TETHER, "DeviceAdded", "tetheredDeviceAdditionHandler", elements = { "AddedDeviceName" } },
    { QX_TETHER, "TetherCaptureRestarts", "tetheredDeviceRestartHandler", elements = {
        Tracker.spelt "RestartedDeviceManufacter", "RestartedDeviceCameraName", "RestartedDeviceErrorCode",
    } },
    { QX_TETHER, "captureSuccess", "tetheredCaptureSuccessHandler", pair = { TETHER, TETHER.status, "Success" } },
    { QX_TETHER, "captureFailure", "tetheredCaptureFailureHandler", pair = { TETHER, TETHER.status, "Failure" } },
    { QX_TETHER, "importFinished", "tetheredImportFinishHandler", fact = { DETAILS.sourceType, "TetheredCapture" },
      finishes = true },
    { QX_AUTO_IMPORT, "Finished", "autoImportFinishHandler", fact = { DETAILS.sourceType, "WatchedFolder" },
      finishes = true },
    { QX_AUTO_IMPORT, "StartWatching", "autoStartWatchingHandler",
      pair = { WATCHED_FOLDER, WATCHED_FOLDER.status, "Enabled" } },
    { QX_AUTO_IMPORT, "Disabled", "autoDisabledStateHandler",
      pair = { WATCHED_FOLDER, WATCHED_FOLDER.status, "Disabled" } },
    { QX_IMPORT, "ImportProcessFinished", "importFinishHandler" },
    DESTINATION_VIEW,
}

-- Cached group ids: only the details' and the file handling's.
local M, link = Tracker.module {
    subscriptions = SUBSCRIPTIONS,
    forwarders = true,
    groups = { category = CATEGORY, new = "getImportGroupIdNew", cachedOrNew = "getImportGroupIdCachedOrNew",
               clear = "clearCachedGroupId" },
}

local function importDetailsGroup()
    return M.getImportGroupIdCachedOrNew(DETAILS[1], DETAILS[2])
end

function M.destinationViewOptionHandler(_, _, key, value)
    link.logEvent(CATEGORY, key, value)
end

function M.importBehaviorHandler(_, _, _, behaviour)
    if not behaviour then return end
    local groupId = importDetailsGroup()
    local label = BEHAVIOUR_LABELS[behaviour]
    if label then link.addToGroup(groupId, DETAILS.behaviour, label) end
end

-- A value that is not an array has no elements: its keys go out without a
-- value, as for an array too short, so the tether event itself is still
-- counted.
local function element(array, index)
    if type(array) == "table" then return array[index] end
    return nil
end

-- The handlers that their rows describe.
local function viewHandler(label)
    return function()
        link.logEvent(CATEGORY, VIEW, label)
    end
end

local function factHandler(fact, finishes)
    local key, value = fact[1], fact[2]
    return function()
        link.addToGroup(importDetailsGroup(), key, value)
        if finishes then M.clearCachedGroupId(DETAILS[2]) end
    end
end

local function pairHandler(pair)
    return function()
        link.addToGroup(link.newGroup(CATEGORY, pair[1][1], pair[1][2]), pair[2], pair[3])
    end
end

local function elementsHandler(keys)
    return function(_, _, _, array)
        local groupId = link.newGroup(CATEGORY, TETHER[1], TETHER[2])
        for index, key in ipairs(keys) do
            link.addToGroup(groupId, key, element(array, index))
        end
    end
end

for _, row in ipairs(SUBSCRIPTIONS) do
    if row.view then M[row[3]] = viewHandler(row.view)
    elseif row.fact then M[row[3]] = factHandler(row.fact, row.finishes)
    elseif row.pair then M[row[3]] = pairHandler(row.pair)
    elseif row.elements then M[row[3]] = elementsHandler(row.elements) end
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

-- The keys of the file-handling group after the one that says whether all
-- parameters were recorded, in order, each computed from the import
-- parameters: one of its `labels` (or absent, where `absent`), or the
-- host's own text (`of` says which).
local FILE_HANDLING_KEYS = {
    { "SmartPreview", function(p)
        if generatesProxiesInline() then return YES_NO[p.generateDNGProxies] end
        return YES_NO[p.generateDNGProxiesLater]
    end, labels = YES_NO, absent = true },
    { "IgnoreSuspectedDuplicates", function(p) return YES_NO[p.ignoreSuspectedDuplicates] end,
      labels = YES_NO, absent = true },
    { "MakeSecondCopy", function(p)
        if type(p.destRoot) == "string" then return YES_NO[p.doCopyToBackupFolder] end
        return YES_NO[false]
    end, labels = YES_NO, absent = true },
    { "AddToCollection", function(p) return YES_NO[p.Import_add_photos_to_collection] end,
      labels = YES_NO, absent = true },
    { "PreviewQuality", function(p) return PREVIEW_QUALITY_LABELS[p.previewBuildQuality or NONE] end,
      labels = PREVIEW_QUALITY_LABELS, absent = true },
}

local APPLIED_DURING_IMPORT_KEYS = {
    { "DevelopSettings", function(p) return p.crSettingsName or NONE end,
      of = "the develop preset applied during import, or \"None\"" },
    { "MetadataPreset", function(p)
        return APPLIED[p.metadataPresetID ~= nil and p.metadataPresetID ~= false and p.metadataPresetID ~= "<none>"]
    end, labels = APPLIED },
    { "Keywords", function(p) return APPLIED[hasKeywords(p.keywords)] end, labels = APPLIED },
    { "RenamingEnabled", function(p) return YES_NO[renamingFlag(p)] end, labels = YES_NO, absent = true },
}

local function addComputedKeys(groupId, keys, params)
    local add = link.addToGroup
    for _, row in ipairs(keys) do
        add(groupId, row[1], row[2](params))
    end
end

local function recordDestination(params)
    if not params.importDestinationFolderPath then return end
    local destination = GROUPS.destination
    local groupId = link.newGroup(CATEGORY, destination[1], destination[2])
    link.addToGroup(groupId, destination.scheme, params.autoSegmentMethod)
    if params.autoSegmentMethod == "autoSegment_Date" then
        link.addToGroup(groupId, destination.dateFormat, params.shootNameFormat)
    end
    link.addToGroup(groupId, destination.subfolder, Tracker.yesNo(params.importDestinationUseSubfolder))
end

-- The parameters come as the second value after the key. A finish without a
-- parameter table is taken as one whose fields are all absent: the import
-- still ends here, so the next one does not add to this one's groups.
function M.importFinishHandler(_, _, _, _, params)
    if type(params) ~= "table" then params = {} end
    local handling = GROUPS.fileHandling
    local fileHandling = M.getImportGroupIdCachedOrNew(handling[1], handling[2])
    if params.isAutoImport then
        link.addToGroup(fileHandling, handling.recorded, handling.auto)
        return
    end
    link.addToGroup(fileHandling, handling.recorded, handling.notAuto)
    addComputedKeys(fileHandling, FILE_HANDLING_KEYS, params)
    addComputedKeys(link.newGroup(CATEGORY, GROUPS.applied[1], GROUPS.applied[2]), APPLIED_DURING_IMPORT_KEYS, params)
    recordDestination(params)
    M.clearCachedGroupId(handling[2])
    M.clearCachedGroupId(DETAILS[2])
end

Tracker.declare("QxWaymarkImport", {
    subscriptions = { SUBSCRIPTIONS },
    rows = function() return { CATEGORY = CATEGORY, GROUPS = GROUPS, VIEW = VIEW, DESTINATION_VIEW = DESTINATION_VIEW,
             BEHAVIOUR_LABELS = BEHAVIOUR_LABELS, FILE_HANDLING_KEYS = FILE_HANDLING_KEYS,
             APPLIED_DURING_IMPORT_KEYS = APPLIED_DURING_IMPORT_KEYS } end,
})

return M

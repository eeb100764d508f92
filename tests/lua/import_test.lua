-- The import tracker through the host: dialog events, the shared
-- "ImportDetails" and "FileHandlingParams" groups, the finish report, tether
-- and watched-folder groups, the preview constants of the host, bad input.

-- Starts a session and returns the mark after its start-up reports.
local function startSession(config)
    if config then host.configure(config) end
    host.start()
    return test.mark()
end

-- The groups after the mark without their ids: {subcategory, name, keys}.
-- Two notifications that shared one group show up as one entry with both
-- keys; a group opened afresh shows up as an entry of its own.
local function groupsSince(mark)
    local out = {}
    for _, g in ipairs(test.groups(mark)) do
        test.eq(g.category, "Import", "category of " .. tostring(g.name))
        out[#out + 1] = { g.subcategory, g.name, g.keys, continued = g.continued }
    end
    return out
end

local function finish(params)
    -- The parameter table is the second value after the key.
    host.notify("QxImport", "ImportProcessFinished", "finished", params)
end

local function source(kind)
    host.notify("ImportFrom", kind, { "/Volumes/CARD/DCIM" })
end

local PLAIN_FINISH_KEYS = {
    { "AllImportParamsRecorded", "Yes-Reason:NotInAutoImport" },
    { "SmartPreview" }, { "IgnoreSuspectedDuplicates" }, { "MakeSecondCopy", "No" },
    { "AddToCollection" }, { "PreviewQuality", "None" },
}
local PLAIN_APPLIED_KEYS = {
    { "DevelopSettings", "None" }, { "MetadataPreset", "NotApplied" },
    { "Keywords", "NotApplied" }, { "RenamingEnabled" },
}

test.case("the dialog events and the destination view go out as events", function()
    local m = startSession()
    host.notify("ImportView", "shown")
    host.notify("ImportView", "DestinationView", "folders")
    host.notify("ImportClosed", "cancel")
    host.notify("ImportView", "shown")
    host.notify("ImportClosed", "ok")
    test.eq(test.events(m), {
        { "Import", "View", "Open" },
        { "Import", "DestinationView", "folders" },
        { "Import", "View", "Cancel" },
        { "Import", "View", "Open" },
        { "Import", "View", "Import" },
    })
    test.eq(test.groups(m), {})
end)

test.case("a card import: one ImportDetails group for source, behaviour and DNG failure, forgotten at the finish", function()
    local m = startSession()
    host.notify("ImportView", "shown")
    source("device")
    host.notify("ImportBehavior", "changed", "copyToLibrary")
    host.notify("QxImport", "ConvresionToDNGFailedBecauseNotRaw")
    host.notify("ImportClosed", "ok")
    finish({ importBehavior = "copyToLibrary", importDestinationFolderPath = "/Pictures/2026",
             autoSegmentMethod = "autoSegment_Folder" })
    source("filesystemPaths")
    test.eq(test.events(m), { { "Import", "View", "Open" }, { "Import", "View", "Import" } })
    test.eq(groupsSince(m), {
        { "ImportInfo", "ImportDetails", {
            { "SourceType", "Card" }, { "TypeOfImport", "Copy" }, { "CopyAsDNGFailure", "InputNotRaw" } } },
        { "FileHandling", "FileHandlingParams", PLAIN_FINISH_KEYS },
        { "PreviewParams", "AppliedDuringImport", PLAIN_APPLIED_KEYS },
        { "Location", "Destination", {
            { "OrganizationScheme", "autoSegment_Folder" }, { "WhereOnDisk:SubFolderApplicable", "No" } } },
        -- after the finish a source starts a new import
        { "ImportInfo", "ImportDetails", { { "SourceType", "HardDrive" } } },
    })
end)

test.case("behaviours: each known one is labelled into the one ImportDetails group", function()
    local m = startSession()
    for _, behaviour in ipairs({ "convertDNG", "moveToLibrary", "refInPlace", "copyToLibrary" }) do
        host.notify("ImportBehavior", "behavior", behaviour)
    end
    test.eq(groupsSince(m), {
        { "ImportInfo", "ImportDetails", {
            { "TypeOfImport", "CopyAsDNG" }, { "TypeOfImport", "Move" }, { "TypeOfImport", "Add" },
            { "TypeOfImport", "Copy" } } },
    })
end)

-- A finish right after shows whether the behaviour opened ImportDetails.
local ODD_BEHAVIOURS = {
    { name = "an unknown behaviour opens the group and adds nothing", values = { "mirror" }, opened = true },
    { name = "a missing behaviour does not open the group", values = {}, opened = false },
    { name = "a false behaviour counts as missing", values = { false }, opened = false },
}
for _, c in ipairs(ODD_BEHAVIOURS) do
    test.case("behaviours: " .. c.name, function()
        local m = startSession()
        host.notify("ImportBehavior", "behavior", unpack(c.values))
        finish({})
        local details = {}
        for _, g in ipairs(groupsSince(m)) do
            if g[2] == "ImportDetails" then details[#details + 1] = g[3] end
        end
        test.eq(details, c.opened and { {} } or {})
    end)
end

test.case("an automatic finish keeps both cached groups for the next import", function()
    local m = startSession()
    source("device")
    finish({ isAutoImport = 1, generateDNGProxies = true })
    source("filesystemPaths")
    finish({})
    source("device")
    local fileHandling = { { "AllImportParamsRecorded", "No-Reason:InAutoImport" } }
    for _, kv in ipairs(PLAIN_FINISH_KEYS) do fileHandling[#fileHandling + 1] = kv end
    test.eq(groupsSince(m), {
        { "ImportInfo", "ImportDetails", { { "SourceType", "Card" }, { "SourceType", "HardDrive" } } },
        { "FileHandling", "FileHandlingParams", fileHandling },
        { "PreviewParams", "AppliedDuringImport", PLAIN_APPLIED_KEYS },
        { "ImportInfo", "ImportDetails", { { "SourceType", "Card" } } },
    })
end)

local FINISHERS = {
    { name = "a tethered import finish", namespace = "QxTether", key = "importFinished", value = "TetheredCapture" },
    { name = "a watched-folder finish", namespace = "QxAutoImport", key = "Finished", value = "WatchedFolder" },
}
for _, c in ipairs(FINISHERS) do
    test.case(c.name .. " adds its source and forgets ImportDetails only", function()
        local m = startSession()
        host.notify("ImportBehavior", "behavior", "moveToLibrary")
        finish({ isAutoImport = true })
        host.notify(c.namespace, c.key, { 12 })
        host.notify("ImportBehavior", "behavior", "refInPlace")
        finish({ isAutoImport = true })
        test.eq(groupsSince(m), {
            { "ImportInfo", "ImportDetails", { { "TypeOfImport", "Move" }, { "SourceType", c.value } } },
            { "FileHandling", "FileHandlingParams", {
                { "AllImportParamsRecorded", "No-Reason:InAutoImport" },
                { "AllImportParamsRecorded", "No-Reason:InAutoImport" } } },
            { "ImportInfo", "ImportDetails", { { "TypeOfImport", "Add" } } },
        })
    end)
end

test.case("tether and watched-folder notifications each open a group of their own", function()
    local m = startSession()
    host.notify("QxTether", "DeviceAdded", { "Halden R7" })
    host.notify("QxTether", "TetherCaptureRestarts", { "Halden", "R7 Mark II", "0x2019" })
    host.notify("QxTether", "captureSuccess", { "IMG_0001.CR3" })
    host.notify("QxTether", "captureFailure")
    host.notify("QxAutoImport", "StartWatching", "/Users/ana/Watched")
    host.notify("QxAutoImport", "Disabled")
    test.eq(groupsSince(m), {
        { "Tether", "TetherDetails", { { "AddedDeviceName", "Halden R7" } } },
        { "Tether", "TetherDetails", {
            { "RestartedDeviceManufacter", "Halden" }, { "RestartedDeviceCameraName", "R7 Mark II" },
            { "RestartedDeviceErrorCode", "0x2019" } } },
        { "Tether", "TetherDetails", { { "CaptureStatus", "Success" } } },
        { "Tether", "TetherDetails", { { "CaptureStatus", "Failure" } } },
        { "AutoImport", "WatchedFolder", { { "WatchedFolderStatus", "Enabled" } } },
        { "AutoImport", "WatchedFolder", { { "WatchedFolderStatus", "Disabled" } } },
    })
    test.eq(test.events(m), {})
end)

-- The finish report: parameters in, the three groups' keys out (nil:
-- no Destination group). The preview constants are the host's defaults.
local FULL = {
    importBehavior = "copyToLibrary", generateDNGProxies = true, generateDNGProxiesLater = false,
    ignoreSuspectedDuplicates = true, destRoot = "/Volumes/Backup", doCopyToBackupFolder = true,
    Import_add_photos_to_collection = false, previewBuildQuality = "finalRender",
    crSettingsName = "Vivid Landscape", metadataPresetID = "preset-7", keywords = "beach, dusk",
    tokens = "{{date}}-{{seq}}", renamingTokensOn = true, importDestinationFolderPath = "/Pictures",
    autoSegmentMethod = "autoSegment_Date", shootNameFormat = "%Y/%m-%d", importDestinationUseSubfolder = "yes",
}
local function with(changes)
    local params = {}
    for k, v in pairs(FULL) do params[k] = v end
    for k, v in pairs(changes) do
        if v == "<absent>" then params[k] = nil else params[k] = v end
    end
    return params
end

local FINISH_CASES = {
    { name = "every option set",
      params = FULL,
      fileHandling = { { "SmartPreview", "Yes" }, { "IgnoreSuspectedDuplicates", "Yes" }, { "MakeSecondCopy", "Yes" },
                       { "AddToCollection", "No" }, { "PreviewQuality", "1To1" } },
      applied = { { "DevelopSettings", "Vivid Landscape" }, { "MetadataPreset", "Applied" },
                  { "Keywords", "Applied" }, { "RenamingEnabled", "Yes" } },
      destination = { { "OrganizationScheme", "autoSegment_Date" }, { "DateFormat", "%Y/%m-%d" },
                      { "WhereOnDisk:SubFolderApplicable", "Yes" } } },
    { name = "an add in place never renames",
      params = with { importBehavior = "refInPlace", importDestinationFolderPath = "<absent>" },
      applied = { { "DevelopSettings", "Vivid Landscape" }, { "MetadataPreset", "Applied" },
                  { "Keywords", "Applied" }, { "RenamingEnabled", "No" } } },
    { name = "no preset, empty keywords, no settings name, no tokens",
      params = with { metadataPresetID = "<none>", keywords = "", crSettingsName = "<absent>", tokens = "<absent>",
                      importDestinationFolderPath = "<absent>" },
      applied = { { "DevelopSettings", "None" }, { "MetadataPreset", "NotApplied" },
                  { "Keywords", "NotApplied" }, { "RenamingEnabled" } } },
    { name = "tokens switched off and renaming on",
      params = with { tokens = false, keywords = { "beach" }, importDestinationFolderPath = "<absent>" },
      applied = { { "DevelopSettings", "Vivid Landscape" }, { "MetadataPreset", "Applied" },
                  { "Keywords", "Applied" }, { "RenamingEnabled", "No" } } },
    { name = "no backup root: no second copy, whatever the switch",
      params = with { destRoot = 42, doCopyToBackupFolder = true },
      fileHandling = { { "SmartPreview", "Yes" }, { "IgnoreSuspectedDuplicates", "Yes" }, { "MakeSecondCopy", "No" },
                       { "AddToCollection", "No" }, { "PreviewQuality", "1To1" } } },
    { name = "absent switches and an unknown preview quality give keys without values",
      params = with { ignoreSuspectedDuplicates = "<absent>", generateDNGProxies = "<absent>",
                      doCopyToBackupFolder = "<absent>", previewBuildQuality = "fullSize" },
      fileHandling = { { "SmartPreview" }, { "IgnoreSuspectedDuplicates" }, { "MakeSecondCopy" },
                       { "AddToCollection", "No" }, { "PreviewQuality" } } },
    { name = "smart previews built later when import does not build them inline",
      config = { features = { ImportGeneratesProxiesInline = false } },
      params = with { generateDNGProxies = false, generateDNGProxiesLater = true, previewBuildQuality = "bigThumbnail" },
      fileHandling = { { "SmartPreview", "Yes" }, { "IgnoreSuspectedDuplicates", "Yes" }, { "MakeSecondCopy", "Yes" },
                       { "AddToCollection", "No" }, { "PreviewQuality", "Embedded" } } },
    { name = "a scheme other than by date has no date format; no subfolder",
      params = with { autoSegmentMethod = "autoSegment_Folder", importDestinationUseSubfolder = false,
                      previewBuildQuality = "smallThenBigThumbnail" },
      destination = { { "OrganizationScheme", "autoSegment_Folder" }, { "WhereOnDisk:SubFolderApplicable", "No" } } },
    { name = "the standard preview quality",
      params = with { previewBuildQuality = "previewRender", importDestinationFolderPath = "<absent>" },
      fileHandling = { { "SmartPreview", "Yes" }, { "IgnoreSuspectedDuplicates", "Yes" }, { "MakeSecondCopy", "Yes" },
                       { "AddToCollection", "No" }, { "PreviewQuality", "Standard" } } },
}

for _, c in ipairs(FINISH_CASES) do
    test.case("finish report: " .. c.name, function()
        local m = startSession(c.config)
        finish(c.params)
        local byName = {}
        for _, g in ipairs(groupsSince(m)) do
            test.truthy(byName[g[2]] == nil, "one group " .. g[2])
            byName[g[2]] = g[3]
        end
        local fileHandling = byName.FileHandlingParams
        test.eq(fileHandling[1], { "AllImportParamsRecorded", "Yes-Reason:NotInAutoImport" })
        if c.fileHandling then test.eq({ unpack(fileHandling, 2) }, c.fileHandling, "FileHandlingParams") end
        if c.applied then test.eq(byName.AppliedDuringImport, c.applied, "AppliedDuringImport") end
        if c.destination then
            test.eq(byName.Destination, c.destination, "Destination")
        elseif c.params.importDestinationFolderPath == nil then
            test.eq(byName.Destination, nil, "no Destination group without a folder path")
        end
    end)
end

test.case("the finish reads the inline-proxies switch at each import", function()
    local m = startSession()
    finish({ generateDNGProxies = true, generateDNGProxiesLater = false })
    host.configure { features = { ImportGeneratesProxiesInline = false } }
    finish({ generateDNGProxies = true, generateDNGProxiesLater = false })
    local smart = {}
    for _, values in ipairs(test.groupValues("FileHandlingParams", m)) do smart[#smart + 1] = values.SmartPreview end
    test.eq(smart, { "Yes", "No" })
end)

-- The preview table is built from the host's constants when the toolkit
-- loads; a host that lacks some must still load the whole toolkit.
local PREVIEW_HOSTS = {
    { name = "a host without two of the constants",
      config = { previewStrategies = { kSmallThenBigThumbnail = 1, kBigThumbnail = 2 } },
      qualities = { 1, 2, 3, "None" }, labels = { "Minimal", "Embedded", nil, "None" } },
    { name = "a host whose constant is NaN",
      config = { previewStrategies = { kSmallThenBigThumbnail = 0 / 0, kBigThumbnail = 2, kPreviewRender = 3,
                                       kFinalRender = 4 } },
      qualities = { 2, 3, 4 }, labels = { "Embedded", "Standard", "1To1" } },
    { name = "a host without the preview service",
      config = { withoutModules = { "QxPreviewStrategies" } },
      qualities = { "finalRender", "None" }, labels = { nil, "None" } },
}
for _, c in ipairs(PREVIEW_HOSTS) do
    test.case("preview constants: " .. c.name .. " loads the toolkit", function()
        local m = startSession(c.config)
        test.noErrors()
        for i, quality in ipairs(c.qualities) do
            finish({ previewBuildQuality = quality })
            local values = test.groupValues("FileHandlingParams", m)
            test.eq(values[#values].PreviewQuality, c.labels[i], "quality " .. tostring(quality))
        end
        -- the other trackers are running too
        test.truthy(#host.subscriptions() > 20, "the core registered its trackers")
    end)
end

test.case("the import tracker keeps its seventeen subscriptions through module changes", function()
    startSession()
    host.switchModule("develop")
    host.switchModule("library")
    local mine = {}
    for _, s in ipairs(host.subscriptions()) do
        if s.observer == "QxWaymarkImport" then mine[#mine + 1] = s.namespace .. "/" .. s.key .. " " .. s.handler end
    end
    table.sort(mine)
    test.eq(mine, {
        "ImportBehavior/ALL importBehaviorHandler",
        "ImportClosed/cancel importCancelHandler",
        "ImportClosed/ok importOkHandler",
        "ImportFrom/device importFromDeviceHandler",
        "ImportFrom/filesystemPaths importFromFileSystemHandler",
        "ImportView/DestinationView destinationViewOptionHandler",
        "ImportView/shown importOpenHandler",
        "QxAutoImport/Disabled autoDisabledStateHandler",
        "QxAutoImport/Finished autoImportFinishHandler",
        "QxAutoImport/StartWatching autoStartWatchingHandler",
        "QxImport/ConvresionToDNGFailedBecauseNotRaw dNGConversionNotRowFailureHandler",
        "QxImport/ImportProcessFinished importFinishHandler",
        "QxTether/DeviceAdded tetheredDeviceAdditionHandler",
        "QxTether/TetherCaptureRestarts tetheredDeviceRestartHandler",
        "QxTether/captureFailure tetheredCaptureFailureHandler",
        "QxTether/captureSuccess tetheredCaptureSuccessHandler",
        "QxTether/importFinished tetheredImportFinishHandler",
    })
end)

-- Wrong types and records without their fields: no script error, and where
-- the behaviour is this tracker's choice, that choice.
local ODD_VALUES = { {}, 42, true, false, "text", 0 / 0 }

test.case("bad input: no handler fails on values of the wrong type", function()
    startSession()
    local notifications = {
        { "ImportView", "shown" }, { "ImportClosed", "ok" }, { "ImportClosed", "cancel" },
        { "ImportView", "DestinationView" }, { "ImportFrom", "device" }, { "ImportFrom", "filesystemPaths" },
        { "ImportBehavior", "ALL" }, { "QxImport", "ConvresionToDNGFailedBecauseNotRaw" },
        { "QxTether", "DeviceAdded" }, { "QxTether", "TetherCaptureRestarts" }, { "QxTether", "captureSuccess" },
        { "QxTether", "captureFailure" }, { "QxTether", "importFinished" }, { "QxAutoImport", "Finished" },
        { "QxAutoImport", "StartWatching" }, { "QxAutoImport", "Disabled" },
    }
    for _, n in ipairs(notifications) do
        host.notify(n[1], n[2])
        for _, v in ipairs(ODD_VALUES) do host.notify(n[1], n[2], v, v) end
    end
    for _, v in ipairs(ODD_VALUES) do finish(v) end
    finish({ keywords = 5, destRoot = {}, previewBuildQuality = {}, metadataPresetID = true, tokens = 1,
             renamingTokensOn = "on", importDestinationFolderPath = true, autoSegmentMethod = {},
             shootNameFormat = false, crSettingsName = 7, importBehavior = {}, isAutoImport = false })
    test.noErrors()
end)

test.case("bad input: a finish without parameters ends the import as one with no fields", function()
    local m = startSession()
    source("device")
    finish(nil)
    source("device")
    test.eq(groupsSince(m), {
        { "ImportInfo", "ImportDetails", { { "SourceType", "Card" } } },
        { "FileHandling", "FileHandlingParams", PLAIN_FINISH_KEYS },
        { "PreviewParams", "AppliedDuringImport", PLAIN_APPLIED_KEYS },
        { "ImportInfo", "ImportDetails", { { "SourceType", "Card" } } },
    })
end)

test.case("bad input: keywords without a length count as not applied", function()
    local m = startSession()
    finish({ keywords = 12 })
    finish({ keywords = true })
    finish({ keywords = {} })
    local keywords = {}
    for _, values in ipairs(test.groupValues("AppliedDuringImport", m)) do keywords[#keywords + 1] = values.Keywords end
    test.eq(keywords, { "NotApplied", "NotApplied", "NotApplied" })
end)

test.case("bad input: a tether value that is not an array sends its keys without values", function()
    local m = startSession()
    host.notify("QxTether", "DeviceAdded", "Halden R7")
    host.notify("QxTether", "TetherCaptureRestarts", { "Halden" })
    host.notify("QxTether", "TetherCaptureRestarts")
    test.eq(groupsSince(m), {
        { "Tether", "TetherDetails", { { "AddedDeviceName" } } },
        { "Tether", "TetherDetails", {
            { "RestartedDeviceManufacter", "Halden" }, { "RestartedDeviceCameraName" }, { "RestartedDeviceErrorCode" } } },
        { "Tether", "TetherDetails", {
            { "RestartedDeviceManufacter" }, { "RestartedDeviceCameraName" }, { "RestartedDeviceErrorCode" } } },
    })
end)

test.case("in an automated run the import tracker is an empty table and subscribes nothing", function()
    startSession { automated = true }
    test.eq(import "QxWaymarkImport", {})
    for _, s in ipairs(host.subscriptions()) do
        test.truthy(s.observer ~= "QxWaymarkImport", "no subscription of the import tracker")
    end
end)

-- The definitions of what each module sends and what its handlers read, for
-- the data dictionary and its check. Only host.declarations() loads this
-- chunk (through Tracker.declarations): a started toolkit never does, so
-- none of it costs a user anything.
--
-- The names come from the modules' own rows, handed over by
-- Tracker.declare as `rows`: a category, action, group or key name is
-- written in the module that sends it, and here only what a reader needs
-- besides (the kind of each value, what it is about, what a handler reads)
-- is added. A module's `reads` lists what each of its handlers reads, in
-- the order of the handlers' first subscription rows (a handler on several
-- rows reads the same), so a handler's name is written only in its rows;
-- the register refuses a handler without a text and a text without a
-- handler.
local Tracker = require "QxWaymarkTracker"

local definitions = {}

---------------------------------------------------------------------------
-- Kinds of value
---------------------------------------------------------------------------

-- A definition's value (and a varying category, action, group name or key)
-- is one of these kinds; the data dictionary describes them and its check
-- holds what leaves to them.
--   label      one of `labels`, texts written in the toolkit
--   bucket     a number replaced by one of `buckets`, the labels of its range
--   rounded    a number rounded as `rounding` says; `multiple` (a whole
--              multiple of it), `decimals` (exactly that many), `suffix`
--   number     a number sent exactly (`integer`: a whole one; `joinedBy`:
--              two whole ones joined by that text; `digits`: at most so
--              many digits in each)
--   identifier the name of something, `of` saying what it identifies (every
--              identifier says it); what the toolkit cut off it
--              (`lacksPrefix`, `lacks`, `noParameter`) is never left on it,
--              and, cut or as received, it has an identifier's form (no
--              white space, "@", "/" or "\", bounded length; the dictionary
--              says it)
--   text       free text
-- `asReceived`: passed on as the host gave it, not reduced; `absent`: the
-- value may be missing (sent as null); `also`: texts it may be besides, such
-- as Tracker.NOT_SCALAR where the host's value may be a table or a function.
-- A number the toolkit writes that is not finite is one of the texts of
-- Tracker.NON_FINITE, whatever its kind says of rounding. A report, or a
-- key's kind, that no journal of the tests can hold says why in
-- `unreachable` (tests/commands/definitions_reached.cmake holds every other one
-- to the tests' journals).
local K = {}
definitions.kinds = K

local function kind(name, fields)
    fields = fields or {}
    fields.kind = name
    return fields
end

-- The distinct values of a table (or of one field of its rows), sorted.
function K.valuesOf(map, field)
    local set, list = {}, {}
    for _, value in pairs(map) do
        if field then value = value[field] end
        if value ~= nil and not set[value] then
            set[value] = true
            list[#list + 1] = value
        end
    end
    table.sort(list)
    return list
end

-- The keys of a table, sorted.
function K.keysOf(map)
    local list = {}
    for key in pairs(map) do list[#list + 1] = key end
    table.sort(list)
    return list
end

function K.label(labels, fields)
    fields = fields or {}
    fields.labels = labels
    return kind("label", fields)
end

function K.bucket(buckets, fields)
    fields = fields or {}
    fields.buckets = buckets
    return kind("bucket", fields)
end

function K.rounded(fields) return kind("rounded", fields) end

function K.number(fields) return kind("number", fields) end

function K.identifier(fields) return kind("identifier", fields) end

function K.text(fields) return kind("text", fields) end

-- The label kinds that most reports use: the labels of the one yes/no
-- labeller, in either case.
function K.yesNo(fields) return K.label(K.valuesOf(Tracker.YES_NO), fields) end

function K.upperYesNo(fields) return K.label(K.valuesOf(Tracker.UPPER_YES_NO), fields) end

-- Free text the host gave: the places a reviewer looks at.
function K.asReceived(of, fields)
    fields = fields or {}
    fields.of = of
    fields.asReceived = true
    return kind("text", fields)
end

-- The reserved category and subcategory of the core's environment groups;
-- the bridge has the same name for the groups it opens itself.
local RESERVED = "WM Reserved"

---------------------------------------------------------------------------
-- The core
---------------------------------------------------------------------------

function definitions.QxWaymark(rows)
    local sent, observers, catalog = rows.SENT, rows.OBSERVERS, rows.CATALOG
    local shortModuleName = K.identifier { of = "the current module, without the host's prefix",
                                           lacks = Tracker.HOST_ID_PREFIX }
    local hundreds = K.rounded { rounding = "up to a multiple of 100", multiple = 100 }
    local toolTips, onboarding = observers.toolTips, observers.onboarding
    local merge, mergeRow = observers.photoMerge, observers.photoMergeRow
    local service = observers.publishService
    local collections, cameras, imageCount = catalog.collections, catalog.cameras, catalog.imageCount
    local reports = {
        { group = { RESERVED, RESERVED, sent.monitor.name },
          about = "the size of each screen, after a successful start",
          keys = { { sent.monitor.key, K.number { of = "a screen's width and height in pixels, \"%dx%d\"",
                                                  integer = true, joinedBy = "x", digits = 5 } } } },
        { group = { RESERVED, RESERVED, sent.touch.name },
          about = "whether the main screen is a touch screen, a minute after a successful start (Windows)",
          keys = { { sent.touch.key, K.label({ "false", "true" }, { also = { Tracker.NOT_SCALAR } }) } } },
        { group = { RESERVED, RESERVED, sent.installer.name },
          about = "how the host was installed, after a successful start",
          keys = { { sent.installer.key, K.asReceived("the host's installer type") } } },
        { event = { sent.licence[1], sent.licence[2] },
          value = K.asReceived("the host's licence type, as text", { also = { Tracker.NOT_SCALAR } }),
          about = "the host's licence, after a successful start" },
        { group = { RESERVED, RESERVED, sent.duration.name },
          about = "the session's length, at shutdown",
          keys = { { sent.duration.key, K.rounded { rounding = "up to a block of ten minutes, then \""
                                                        .. sent.duration.suffix .. "\"",
                                                    multiple = 10, suffix = sent.duration.suffix } } } },
        { event = { sent.syncDefault[1], sent.syncDefault[2] }, value = K.yesNo(),
          about = "whether collections synchronise by default, at the shutdown of a profile's first session" },

        -- The core's observers.
        { event = { observers.moduleChange, K.identifier { of = "the module left, in full", asReceived = true } },
          value = K.identifier { of = "the module entered, in full", asReceived = true },
          about = "the user moved from one module of the host to another" },
        { event = { shortModuleName, observers.command },
          -- Any text the host gives as a command passes, once cut.
          value = K.identifier { of = "the command, without a leading \"qx.\" and without its parameters",
                                 asReceived = true,
                                 lacksPrefix = "qx.", noParameter = true },
          about = "a command the user ran, outside the library and develop modules" },
        { event = { shortModuleName, observers.undo },
          value = K.asReceived("the short module name, \"-\" and the undoable action's name without its "
              .. "parameters; nothing after \"Target Collection\""),
          about = "an undoable action, outside the library, develop and slideshow modules" },
        { event = { observers.print, K.identifier { of = "the print module's notified key", asReceived = true } },
          value = K.asReceived("the print module's value", { absent = true }),
          about = "what the print module reports" },
        { event = { observers.playback.category, observers.playback.action },
          value = K.asReceived("the playback notification's key, with its value appended when that is a text",
              { absent = true }),
          about = "video playback in the library" },
        { event = { toolTips[1], toolTips[2] },
          value = K.asReceived("the tool tip's text without \"->\""),
          about = "a tool tip shown" },
        { event = { onboarding[1], onboarding[2] },
          value = K.asReceived("the onboarding video notification's value", { absent = true }),
          about = "an onboarding video watched" },
        { group = { mergeRow[1], mergeRow[2], merge.name },
          about = "a photo merge, committed or cancelled",
          keys = {
              { merge.type, K.asReceived("the kind of merge", { absent = true }) },
              { merge.imageCount, K.number { of = "the images merged", integer = true } },
              { merge.deGhost, K.asReceived("the merge's de-ghosting setting") },
              { merge.projection, K.asReceived("the merge's projection") },
              { merge.boundaryWarp, K.number { of = "the boundary warp", integer = true } },
              { merge.quitStatus, K.label(K.valuesOf { merge.cancel, merge.commit }) },
          } },
        { group = { RESERVED, RESERVED, service.name },
          about = "a publish service's state, for a caller of the core's observeCreateService",
          keys = {
              { service.service, K.identifier { of = "the export service, without the export-service prefix",
                                                lacks = Tracker.EXPORT_SERVICE_PREFIX, absent = true } },
              { service.condition, K.identifier { of = "what happened to the service", asReceived = true,
                                                  absent = true } },
          } },

        -- The catalog statistics.
        { group = { collections[1], collections[2], collections[3] },
          about = "the collections of the catalog, once per run; later the number of them synchronised",
          keys = {
              { collections.count, K.number { of = "the collections, minus one", integer = true } },
              { collections.depth, K.number { of = "the deepest nesting of collections", integer = true } },
              { collections.synchronised, K.number { of = "the collections synchronised to the cloud",
                                                     integer = true } },
          } },
        { group = { cameras[1], cameras[2], cameras[3] },
          about = "one camera, lens and file format of the catalog's images, when the host asks",
          keys = {
              { cameras.camera, K.asReceived("the camera model's name in the catalog") },
              { cameras.lens, K.asReceived("the lens's name in the catalog; absent without one") },
              { cameras.format, K.identifier { of = "the file format as the catalog stores it",
                                               asReceived = true } },
              { cameras.images, K.number { of = "the images of that camera, lens and format, not rounded",
                                           nilText = true, also = { Tracker.NOT_SCALAR } } },
          } },
        { group = { RESERVED, RESERVED, imageCount.name },
          about = "the number of images in the catalog",
          keys = {
              { imageCount.count, hundreds },
              { imageCount.catalog, K.identifier { of = "the catalog, as stored in it", asReceived = true } },
          } },
        { group = { RESERVED, RESERVED, catalog.processVersion[2] },
          about = "the images of each process version",
          variableKeys = { K.identifier { of = "the process version", asReceived = true,
                                          also = { Tracker.NOT_SCALAR } },
                           K.number { of = "the images of that process version, not rounded",
                                      nilText = true } } },
        { group = { RESERVED, RESERVED, catalog.fileType[2] },
          about = "the images of each file type",
          variableKeys = { K.identifier { of = "the file type", asReceived = true,
                                          also = { Tracker.NOT_SCALAR } }, hundreds } },
    }
    return {
        reports = reports,
        reads = {
            "the notified key (five routine keys are dropped) and the command identifier",
            "the number of images in the catalog",
            "the notified key and the value",
            "the notified key and the value",
            "the undoable action's name",
            "a table of image counts by process version",
            "a table of image counts by file type (array entries are skipped)",
            "nothing: the second notification counts the synchronised collections",
            "the tool tip's text",
            "the value",
            "the identifiers of the module left and of the module entered",
            "the merge's type, quitStatus, imageCount, deGhostAmount, projectionMode and "
                .. "boundaryWarp",
        },
    }
end

---------------------------------------------------------------------------
-- The catalog-migration tracker
---------------------------------------------------------------------------

function definitions.QxWaymarkImportNRX(rows)
    local list, reads = {}, {}
    for _, stage in ipairs(rows.STAGES) do
        local value, read = stage[5], "nothing"
        if value == rows.dismissal then
            value = K.label(rows.DISMISSED)
            read = "whether the dialog closed through its OK button (true)"
        elseif value == rows.unchanged then
            value = K.asReceived("the failure notification's value", { absent = true })
            read = "the failure"
        else
            value = K.label { value }
        end
        if stage.onlyIf == rows.ofThisMigration then read = "which operation's link was clicked (\"NRXImport\")" end
        list[#list + 1] = { event = { rows.CATEGORY, stage[4] }, value = value,
                            about = "a step of a catalog migration: " .. stage[1] .. " " .. stage[2] }
        reads[#reads + 1] = read
    end
    local count = rows.PHOTO_COUNT
    list[#list + 1] = { group = { rows.CATEGORY, count.subcategory, count.name },
                        about = "the photos of the migrated catalog",
                        keys = { { count.groupKey, K.asReceived("the photo count, as text (not rounded)") } } }
    reads[#reads + 1] = "the photo count"
    return { reports = list, reads = reads }
end

---------------------------------------------------------------------------
-- The onboarding auto-sync tracker
---------------------------------------------------------------------------

function definitions.QxWaymarkOnboardingAutoSync(rows)
    local group = rows.GROUP
    return {
        reports = {
            { group = { rows.CATEGORY, rows.ONBOARDING, group.name },
              about = "the collection made for cloud synchronisation during onboarding",
              keys = {
                  { group.created, K.label { Tracker.YES_NO[true] } },
                  { group.toBeSynced, K.yesNo { absent = true } },
              } },
            { event = { rows.CATEGORY, rows.ONBOARDING },
              value = K.label(K.valuesOf(rows.SYNC_STATE_LABELS), { absent = true }),
              about = "that collection's synchronisation switched on or off" },
        },
        reads = {
            "the collection and whether it is to be synchronised (two values)",
            "the collections switched (an array) and their new state",
        },
    }
end

---------------------------------------------------------------------------
-- The touch tracker
---------------------------------------------------------------------------

-- Its handlers are private: one for each subscription row.
function definitions.QxWaymarkTouchEvents(rows)
    local workspace, summary = rows.WORKSPACE, rows.PRESET_SUMMARY
    local touchModule, touchWorkspace, touchMode, presets =
        rows.TOUCH_MODULE, rows.TOUCH_WORKSPACE, rows.TOUCH_MODE, rows.PRESETS
    local presetApplied = "a touch preset applied"
    return {
        reports = {
            { event = { touchModule[1], touchModule[2] },
              value = K.asReceived("the touch module shown (\"loupe\" is not sent)", { absent = true }),
              about = "a touch module shown" },
            { event = { touchWorkspace[1], touchWorkspace[2] },
              value = K.label(K.valuesOf { workspace.closed, workspace.opened }),
              about = "the touch workspace opened or closed" },
            { event = { touchMode[1], touchMode[2] },
              value = K.asReceived("the touch mode, runs of white space made one"), about = "a touch mode chosen" },
            { event = { touchMode[1], rows.CULLING }, value = K.label(K.keysOf(rows.cullingModes)),
              about = "a culling mode chosen" },
            { event = { presets[1], presets[2] }, value = K.asReceived("the preset's name without \"&\""),
              about = presetApplied },
            { event = { presets[1], summary[1] }, value = K.label { summary[2] }, about = presetApplied },
        },
        reads = {
            "the module's name",
            "\"" .. workspace.opened .. "\", \"" .. workspace.closed .. "\", or the view (\""
                .. workspace.view .. "\"), in either of two values",
            "the mode",
            "the preset's name",
        },
    }
end

---------------------------------------------------------------------------
-- The import tracker
---------------------------------------------------------------------------

-- The rows of a subscription table that carry `field` (what a handler made
-- from its row sends), by handler name.
local function rowsWith(rows, field)
    local byHandler = {}
    for _, row in ipairs(rows) do
        if row[field] then byHandler[row[3]] = row end
    end
    return byHandler
end

-- The keys of a table of computed keys, each of the kind its row gives: one
-- of its labels, or the host's text that its `of` names.
local function computedKeys(rows, first)
    local keys = { first }
    for _, row in ipairs(rows) do
        keys[#keys + 1] = { row[1], row.labels and K.label(K.valuesOf(row.labels), { absent = row.absent or nil })
                                    or K.asReceived(row.of or error("no kind for " .. row[1])) }
    end
    return keys
end

-- The groups of one fixed pair, by subcategory and name, with the labels of each key.
local function singlePairGroups(rows, about)
    local groups, order = {}, {}
    for _, row in pairs(rows.SINGLE_PAIR_GROUPS) do
        local name = row[1][2]
        local group = groups[name]
        if not group then
            group = { group = { rows.CATEGORY, row[1][1], name }, about = about[name], keys = {}, labels = {} }
            groups[name] = group
            order[#order + 1] = name
        end
        group.labels[row[2]] = group.labels[row[2]] or {}
        table.insert(group.labels[row[2]], row[3])
    end
    table.sort(order)
    local list = {}
    for _, name in ipairs(order) do
        local group = groups[name]
        for key, labels in pairs(group.labels) do
            table.sort(labels)
            group.keys[#group.keys + 1] = { key, K.label(labels) }
        end
        group.labels = nil
        list[#list + 1] = group
    end
    return list
end

-- What the import tracker's subscription rows say their handlers send, by
-- handler: the label of a view, the fact added to the details, the group of
-- one pair, the keys of an array's elements.
local function importRows(rows, subscriptions)
    local views, facts, ownGroups, elements = {}, {}, {}, {}
    for name, row in pairs(rowsWith(subscriptions, "view")) do views[name] = row.view end
    for name, row in pairs(rowsWith(subscriptions, "fact")) do
        facts[name] = { key = row.fact[1], value = row.fact[2] }
    end
    for name, row in pairs(rowsWith(subscriptions, "pair")) do ownGroups[name] = row.pair end
    for name, row in pairs(rowsWith(subscriptions, "elements")) do elements[name] = row.elements end
    rows.VIEW_EVENTS, rows.IMPORT_DETAILS_FACTS = views, facts
    rows.SINGLE_PAIR_GROUPS, rows.TETHER_ARRAY_KEYS = ownGroups, elements
end

function definitions.QxWaymarkImport(rows, subscriptions)
    importRows(rows, subscriptions[1])
    local groups = rows.GROUPS
    local details, handling, destination = groups.details, groups.fileHandling, groups.destination
    local sourceTypes, failures = {}, {}
    for _, fact in pairs(rows.IMPORT_DETAILS_FACTS) do
        table.insert(fact.key == details.sourceType and sourceTypes or failures, fact.value)
    end
    table.sort(sourceTypes)
    local list = {
        { event = { rows.CATEGORY, rows.VIEW }, value = K.label(K.valuesOf(rows.VIEW_EVENTS)),
          about = "the import dialog opened, or closed to import or to cancel" },
        { event = { rows.CATEGORY, rows.DESTINATION_VIEW[2] }, value = K.asReceived("the destination view chosen"),
          about = "a destination view of the import dialog" },
        { group = { rows.CATEGORY, details[1], details[2] },
          about = "where the images of one import come from and how they are brought in",
          keys = {
              { details.sourceType, K.label(sourceTypes) },
              { details.behaviour, K.label(K.valuesOf(rows.BEHAVIOUR_LABELS)) },
              { details.failure, K.label(failures) },
          } },
        { group = { rows.CATEGORY, handling[1], handling[2] },
          about = "the file-handling options of an import",
          keys = computedKeys(rows.FILE_HANDLING_KEYS,
              { handling.recorded, K.label(K.valuesOf { handling.auto, handling.notAuto }) }) },
        { group = { rows.CATEGORY, groups.applied[1], groups.applied[2] },
          about = "what an import applies to its images",
          keys = computedKeys(rows.APPLIED_DURING_IMPORT_KEYS) },
        { group = { rows.CATEGORY, destination[1], destination[2] },
          about = "how an import organises its destination",
          keys = {
              { destination.scheme, K.identifier { of = "how destination folders are organised",
                                                   asReceived = true } },
              { destination.dateFormat, K.asReceived("the date format of folder names") },
              { destination.subfolder, K.yesNo() },
          } },
    }
    local tetherKeys = {}
    for _, keys in pairs(rows.TETHER_ARRAY_KEYS) do
        for _, key in ipairs(keys) do
            tetherKeys[#tetherKeys + 1] = { key, K.asReceived("an element of the tether notification's array") }
        end
    end
    table.sort(tetherKeys, function(a, b) return a[1] < b[1] end)
    for _, group in ipairs(singlePairGroups(rows, {
        [groups.tether[2]] = "a tethered capture, or a tethered device added or restarted",
        [groups.watchedFolder[2]] = "the watched folder switched on or off",
    })) do
        if group.group[3] == groups.tether[2] then
            for _, key in ipairs(tetherKeys) do group.keys[#group.keys + 1] = key end
        end
        list[#list + 1] = group
    end
    return {
        reports = list,
        reads = {
            "nothing: the dialog opened",
            "nothing: the dialog closed to import",
            "nothing: the dialog was cancelled",
            "nothing: the source is a card",
            "nothing: the source is a hard drive",
            "the behaviour: convertDNG, copyToLibrary, moveToLibrary or refInPlace",
            "nothing: a conversion to DNG failed on an input that is not raw",
            "an array: the device's name",
            "an array: the device's maker, camera name and error code",
            "nothing: a tethered capture succeeded",
            "nothing: a tethered capture failed",
            "nothing: a tethered import finished",
            "nothing: an import from the watched folder finished",
            "nothing: the watched folder is switched on",
            "nothing: the watched folder is switched off",
            "the import's parameters (the second value): isAutoImport, the preview, "
                .. "duplicate, backup and collection options, crSettingsName, metadataPresetID, keywords, "
                .. "the renaming and the destination",
            "the destination view",
        },
    }
end

---------------------------------------------------------------------------
-- The general tracker
---------------------------------------------------------------------------

-- The subscription rows of `handler`, in order.
local function rowsOf(registration, handler)
    local rows = {}
    for _, row in ipairs(Tracker.singleRows(registration)) do
        if row[3] == handler then rows[#rows + 1] = row end
    end
    return rows
end

function definitions.QxWaymarkGeneral(rows)
    local sent = rows.SENT
    -- What the registration's rows say their handlers send, by handler.
    rows.FORWARDED, rows.SWITCHES, rows.FIXED_EVENTS = {}, {}, {}
    for name in pairs(rowsWith(rows.REGISTRATION, "forwarded")) do rows.FORWARDED[#rows.FORWARDED + 1] = name end
    for name, row in pairs(rowsWith(rows.REGISTRATION, "switch")) do rows.SWITCHES[name] = row.switch end
    for name, row in pairs(rowsWith(rows.REGISTRATION, "fixed")) do rows.FIXED_EVENTS[name] = rows.fixedEvent(row) end
    local list = {}
    local function event(category, action, value, about)
        list[#list + 1] = { event = { category, action }, value = value, about = about }
    end
    local forwarded = {}
    for _, handler in ipairs(rows.FORWARDED) do forwarded[#forwarded + 1] = handler end
    table.sort(forwarded)
    for _, handler in ipairs(forwarded) do
        for _, row in ipairs(rowsOf(rows.REGISTRATION, handler)) do
            event(row[1], row[2], K.asReceived("the notification's value", { absent = true }),
                "passed on from " .. handler)
        end
    end
    for _, handler in ipairs(K.keysOf(rows.SWITCHES)) do
        event(rows.SWITCHES[handler][1], rows.SWITCHES[handler][2], K.yesNo(), "a switch, from " .. handler)
    end
    for _, handler in ipairs(K.keysOf(rows.FIXED_EVENTS)) do
        local fixed = rows.FIXED_EVENTS[handler]
        event(fixed[1], fixed[2], K.label { fixed[3] }, "one fixed event, from " .. handler)
    end
    for _, default in ipairs(rows.ENGINE_DEFAULTS) do
        event(rows.PREFERENCES, default[1], K.yesNo(), "the develop engine's default, once per profile")
    end
    event(sent.help, rows.HELP_MENU[2], K.asReceived("the Help menu entry chosen; \"Sign Out\" alone for a sign-out "
        .. "entry", { absent = true }), "an entry of the Help menu")
    event(rows.GPU, rows.ACCELERATION_ACTION, K.label(K.valuesOf(rows.ACCELERATION_RULES, "label")),
        "the graphics acceleration's state, when it changes (and every failure)")

    local syncErrorKeys = {}
    for _, row in ipairs(rows.SYNC_ERROR_KEYS) do
        syncErrorKeys[#syncErrorKeys + 1] = { row[1], K.asReceived("the sync error's " .. row[2]) }
    end
    list[#list + 1] = { group = { sent.syncError[1], sent.syncError[2], sent.syncError[3] },
                        about = "a cloud-sync error", keys = syncErrorKeys }

    local export = sent.export
    local exportKeys = {
        { export.preset, K.asReceived("the selected export preset's folder") },
        { export.title, K.asReceived("the export provider's title, or the selected preset's name") },
        { export.id, K.identifier { of = "the export service provider", asReceived = true } },
        { export.location, K.identifier { of = "the kind of destination", asReceived = true } },
        { export.imageFormat, K.identifier { of = "the image format", asReceived = true } },
        { export.videoFormat, K.asReceived("the video synopsis's first word, or \"videoExcluded\"") },
        { export.count, K.number { of = "the photos exported", integer = true } },
    }
    for _, switch in ipairs(rows.EXPORT_SWITCHES) do
        local switchKind = switch.asReceived and K.identifier { of = "the export's " .. switch[2], asReceived = true }
            or K.yesNo()
        exportKeys[#exportKeys + 1] = { switch[1], switchKind }
    end
    exportKeys[#exportKeys + 1] = { export.postProcessing, K.asReceived("what happens after the export") }
    list[#list + 1] = { group = { export[1], export[2], export[3] },
                        about = "the settings of an export, when its dialog closes", keys = exportKeys }

    list[#list + 1] = { group = { rows.LAUNCH_TIMES[1], rows.LAUNCH_TIMES[2], sent.launchTimes },
                        about = "how long the stages of the host's launch took",
                        variableKeys = { K.identifier { of = "the stage of the launch", asReceived = true },
                                         K.asReceived("the stage's timing, as text",
                                                      { also = { Tracker.NOT_SCALAR } }) } }

    local card = sent.card
    local cardKeys = {
        { card.preference, K.label({ "false", "nil", "true" }, { of = "the acceleration preference, as text",
                                                                 also = { Tracker.NOT_SCALAR } }) },
        { card.devices, K.asReceived("the devices the graphics processor supports") },
        { card.type, K.label(K.valuesOf(rows.GPU_ENTRIES, "type")) },
    }
    for _, row in ipairs(rows.GPU_ENTRIES) do
        cardKeys[#cardKeys + 1] = { row[2], K.asReceived("the graphics processor's " .. row[1]) }
    end
    for _, word in ipairs(rows.OPENCL_WORDS) do
        cardKeys[#cardKeys + 1] = { card.openCL .. word,
                                    K.asReceived("an OpenCL platform's name, \":\" and its " .. word) }
    end
    list[#list + 1] = { group = { card[1], card[2], card[3] },
                        about = "the graphics processor, at registration", keys = cardKeys }

    local plugins = sent.plugins
    list[#list + 1] = { group = { plugins[1], plugins[2], plugins[3] },
                        about = "one installed plug-in, at registration",
                        keys = {
                            { plugins.id, K.identifier { of = "the plug-in", asReceived = true } },
                            { plugins.name, K.asReceived("the plug-in's name (the default text of a localisable "
                                .. "name)") },
                        } }

    local decimals = { ["%0.2f"] = 2, ["%0.1f"] = 1 }
    local memoryKeys = {}
    for _, row in ipairs(rows.MEMORY_KEYS) do
        local places = decimals[row[3]] or error("no rounding for " .. row[3])
        memoryKeys[#memoryKeys + 1] = { row[1], K.rounded { rounding = places .. " decimals", decimals = places,
                                                            differsByMachine = true } }
    end
    list[#list + 1] = { group = { sent.memory[1], sent.memory[2], sent.memory[3] },
                        about = "the process's memory use, every 300 seconds", keys = memoryKeys }

    return {
        reports = list,
        reads = {
            "an array: the status word, then a record of flags (supported, loaded)",
            "the Help menu entry",
            "a switch",
            "a switch",
            "a switch",
            "the value",
            "the error record: error, ZyUrl, statusCode, errorMsg",
            "the preset record (parentFolderName, internalName), kept for the next settings",
            "the export settings record",
            "a table of timings by stage",
            "nothing: a catalog was deleted in the preferences",
            "nothing: the user switched to the synchronised catalog",
            "the preference's value",
            "the menu entry",
            "the What's New dialog's value",
            "the value",
            "the reference view's value",
        },
    }
end

---------------------------------------------------------------------------
-- The develop tracker
---------------------------------------------------------------------------

function definitions.QxWaymarkDevelop(rows)
    local categories, actions, crop = rows.CATEGORIES, rows.ACTIONS, rows.CROP
    local category = K.label(K.valuesOf(categories), { of = "\"" .. categories.touch
                                                           .. "\" while the touch workspace is in use" })
    local byAction, order = {}, {}
    local function label(action, text)
        if not byAction[action] then
            byAction[action] = {}
            order[#order + 1] = action
        end
        byAction[action][text] = true
    end
    for _, rule in ipairs(rows.adjustmentRules) do
        if rule.channel then
            for _, mode in ipairs(rows.HSL_PANEL_MODES) do label(rule.action, mode[1] .. " : " .. rule.channel) end
        else
            label(rule.action, rule.report)
        end
    end
    label(actions.basic, rows.AUTO_TONE[2])
    for code = 0, #rows.uprightLabels do label(actions.lensCorrection, rows.uprightLabels[code]) end
    for _, box in ipairs(rows.checkBoxes) do
        label(actions.lensCorrection, box.off)
        label(actions.lensCorrection, box.on)
    end
    for _, value in pairs(rows.snapshotValues) do label(actions.snapShot, value) end
    label(actions.presetSummary, rows.PRESET_APPLIED)

    local list = {}
    for _, action in ipairs(order) do
        list[#list + 1] = { event = { category, action }, value = K.label(K.keysOf(byAction[action])),
                            about = "a develop setting adjusted: " .. action }
    end
    local function asReceived(action, of, about)
        list[#list + 1] = { event = { category, action }, value = K.asReceived(of, { absent = true }), about = about }
    end
    asReceived(actions.presets, "the preset's folder and title, \"folder:title\"", "a develop preset applied to an image")
    asReceived(actions.whiteBalance, "\"Picker\", \"Temperature\", \"Tint\", or \"Preset : \" and the preset",
        "the white balance set")
    asReceived(actions.editIn, "the hand-off step, \" : \" and the notification's value", "a hand-off to another editor")
    asReceived(rows.EDIT_IN_TESSEL[2], "the notification's value", "a hand-off to Tessel")
    asReceived(actions.localAdjustment, "a local-adjustment tool added, deleted or reset; any other value as received",
        "a local adjustment")
    asReceived(actions.syncSettings, "the settings-sync notification's value", "settings synchronised to other images")
    local twoDecimals = K.rounded { rounding = "two decimals", decimals = 2 }
    list[#list + 1] = { group = { category, actions.localAdjustment, crop.name }, about = "a crop that changes the image",
                        keys = { { crop.aspectRatio, twoDecimals }, { crop.angle, twoDecimals } } }
    return {
        reports = list,
        reads = {
            "the command identifier (the resets)",
            "the command descriptor's name (the local-adjustment tools)",
            "the image",
            "an array: \"presets\", then the preset (parentFolderName, title)",
            "nothing: the key says what happened to the snapshot",
            "the preset's name, or the slider's name",
            "the colour panel's view",
            "the setting's name",
            "the upright mode's code",
            "nothing",
            "the editor",
            "the value",
            "the local adjustment",
            "the crop's aspect ratio and angle (two values)",
            "the check box's value (0 is off)",
            "the check box's value (0 is off)",
            "the check box's value (0 is off)",
            "the value",
        },
    }
end

---------------------------------------------------------------------------
-- The library tracker
---------------------------------------------------------------------------

function definitions.QxWaymarkLibrary(rows)
    local quickDevelop = K.valuesOf(rows.lookup.QxSettingsNameMapTable)
    for id in pairs(rows.lookup.QxQuickDevelopCommandIDs) do quickDevelop[#quickDevelop + 1] = rows.cleanQuickDevelopId(id) end
    table.sort(quickDevelop)
    local list = {
        { event = { rows.VIEW[1], rows.VIEW[2] },
          value = K.label(K.valuesOf(rows.lookup.QxViewCmdIdToNameTable), { absent = true }),
          about = "the library view shown (absent for a view outside the table)" },
        { event = { rows.CATEGORY, rows.QUICK_DEVELOP }, value = K.label(quickDevelop),
          about = "a quick-develop adjustment: the setting's label, or the command without its prefix" },
    }
    for _, row in ipairs(rows.COMMAND_ID_EVENTS) do
        list[#list + 1] = { event = { rows.CATEGORY, row[2] }, value = K.label(K.valuesOf(row[1])),
                            about = "a " .. row[2] .. " command" }
    end
    for _, row in ipairs(rows.SUBSCRIPTIONS) do
        if row.passedOn then
            list[#list + 1] = { event = { row[1], row[2] },
                                value = K.asReceived("the notification's value", { absent = true }),
                                about = "passed on from " .. row[3] }
        end
    end
    list[#list + 1] = {
        group = { rows.CATEGORY, rows.PUBLISH_SERVICE[1],
                  K.identifier { of = "the publish-service notification's key", asReceived = true } },
        about = "what happened to a publish service",
        -- Any text the host gives as a service passes, once cut.
        keys = { { rows.SERVICE_NAME, K.identifier { of = "the publish service, without the export-service prefix",
                                                 lacks = Tracker.EXPORT_SERVICE_PREFIX, absent = true,
                                                 asReceived = true } } },
    }
    return {
        reports = list,
        reads = {
            "the notified key and the service identifier",
            "the view's name or command identifier",
            "the command descriptor: id and settingName",
            "the command identifier",
            "the value",
            "the value",
            "the value",
            "the value",
        },
    }
end

---------------------------------------------------------------------------
-- The video tracker
---------------------------------------------------------------------------

function definitions.QxWaymarkVideo(rows)
    local counts = {}
    for count = 0, rows.COUNTED_UP_TO do counts[#counts + 1] = tostring(count) end
    for _, band in ipairs(rows.COUNT_BANDS) do counts[#counts + 1] = band[1] end
    local keys = {}
    for _, row in ipairs(rows.IMPORT_PROPERTIES_KEYS) do
        keys[#keys + 1] = { row[1], K.bucket(counts, { of = "the " .. row[2] .. " of the import" }) }
    end
    local commands, import, codecUsage, sent = rows.COMMANDS, rows.IMPORT, rows.CODEC_USAGE, rows.SENT
    return {
        reports = {
            { event = { commands[1], commands[2] },
              value = K.asReceived("the video command notification's value, or \"" .. import[2]
                  .. "\" for an import", { absent = true }),
              about = "a video command, or an import of videos" },
            { group = { import[1], import[2], sent.importGroup },
              about = "the outcome of one import of videos", keys = keys },
            { group = { codecUsage[1], codecUsage[2], sent.codecGroup },
              about = "a request to use a codec",
              keys = {
                  { sent.requestFrom, K.asReceived("who asked for the codec") },
                  { sent.codec, K.identifier { of = "the codec", asReceived = true } },
                  { sent.allowed, K.upperYesNo() },
              } },
        },
        reads = {
            "the value",
            "an array of records: videoWidth, videoHeight, errorCode",
            "the request record: user, codecIdentifier, codecAllow",
        },
    }
end

---------------------------------------------------------------------------
-- The slideshow tracker
---------------------------------------------------------------------------

local function bandLabels(bands, extra)
    local labels = { extra }
    for _, band in ipairs(bands) do labels[#labels + 1] = band[1] end
    return labels
end

-- What each rule of the slideshow tracker labels, by rule name.
local SLIDESHOW_RULES_OF = {
    opacity = "the opacity",
    scale = "the scale",
    duration = "the duration in seconds",
    strokeWidth = "the stroke's width",
    shadowOffset = "the shadow's offset",
    shadowRadius = "the shadow's radius",
    audioBalance = "the share of music against the video's own sound",
    panAndZoomSpeed = "the pan-and-zoom speed",
    playbackScreen = "the screen played on",
    jpegQuality = "the JPEG quality",
    textAdornmentCount = "the text adornments",
    imageCount = "the slideshow's images",
    musicFileCount = "the music files",
    quality = "the slideshow's quality setting, or \"NOVALUE\"",
}

-- The kind of what a slideshow rule yields, by the rule's kind.
local SLIDESHOW_KINDS = {
    flag = function(rule) return K.label(K.valuesOf { rule.on, rule.off }) end,
    setting = function(_, of) return K.asReceived(of) end,
    files = function(_, of, novalue) return K.number { of = of, integer = true, also = { novalue } } end,
    length = function(rule, of) return K.bucket(bandLabels(rule.bands), { of = of }) end,
    number = function(rule, of, novalue) return K.bucket(bandLabels(rule.bands, novalue), { of = of }) end,
    adornments = function(rule, of, novalue) return K.bucket(bandLabels(rule.bands, novalue), { of = of }) end,
    resolution = function(rule) return K.label(K.keysOf(rule.known), { also = { rule.other } }) end,
    aspect = function(rule) return K.label(K.valuesOf(rule.ratios), { also = { rule.screen, rule.unknown } }) end,
}

-- What the keys of the slideshow's OpenGL check hold, by key.
local SLIDESHOW_CHECK_KEYS = {
    failureType = "the check's failure type",
    operatingSystem = "the operating system",
    majorVersion = "the system's major version, as text",
    minorVersion = "the system's minor version, as text",
}

function definitions.QxWaymarkSlideshow(slideshow)
    local rows = slideshow.RULES
    local function kindOf(name)
        local rule = rows.RULES[name] or error("no rule " .. name)
        return SLIDESHOW_KINDS[rule.kind](rule, SLIDESHOW_RULES_OF[name], rows.NOVALUE)
    end
    local check, commands = slideshow.CHECK, slideshow.COMMANDS
    local properties, exports = slideshow.PROPERTIES, slideshow.EXPORT_SETTINGS
    local checkKeys = {}
    for _, field in ipairs(slideshow.CHECK_GROUP) do
        checkKeys[#checkKeys + 1] = { field, K.asReceived(SLIDESHOW_CHECK_KEYS[field]
                                                          or error("nothing says what " .. field .. " holds")) }
    end

    local list = {
        { event = { commands[1], commands[2] }, value = K.asReceived("the slideshow command's value",
              { absent = true }), about = "a slideshow command" },
        { group = { check[1], check[2], slideshow.CHECK_GROUP.name }, about = "the outcome of the OpenGL check",
          keys = checkKeys },
    }
    for _, panel in ipairs(rows.PANELS) do
        local keys = {}
        for _, row in ipairs(panel.keys) do keys[#keys + 1] = { row[1], kindOf(row[3]) } end
        list[#list + 1] = { group = { properties[1], properties[2], panel.name }, keys = keys,
                            about = "the settings of the slideshow's " .. panel.name }
    end
    local ruleOf = {}
    for _, row in ipairs(rows.EXPORT_SETTINGS_PROPERTIES) do ruleOf[row[1]] = row[2] end
    local exportNames = K.keysOf(rows.EXPORT_TYPES)
    for _, exportType in ipairs(exportNames) do
        local keys = {}
        for _, row in ipairs(rows.EXPORT_TYPES[exportType].keys) do keys[#keys + 1] = { row[1], kindOf(ruleOf[row[2]]) } end
        list[#list + 1] = { group = { exports[1], exports[2], exportType }, keys = keys,
                            about = "the settings of one slideshow export" }
    end
    list[#list + 1] = { group = { exports[1], exports[2],
                                  K.identifier { of = "another export type", asReceived = true } }, keys = {},
                        about = "an export of a type the tracker does not know: an empty group" }
    return {
        reports = list,
        reads = {
            "the check's record: failureType, operatingSystem, "
                .. "majorVersion, minorVersion",
            "the value",
            "the slideshow's properties object: the raw fields of the panels, "
                .. "forEachAdornment, musicSourceFiles, imageArray",
            "the export type, then its settings (av_params.video.width and "
                .. "height, size_maxWidth, size_maxHeight, jpeg_quality, fullScreen)",
        },
    }
end

return definitions

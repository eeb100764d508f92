-- Slideshow tracker: the commands, the panel settings, the exports and the
-- graphics check of the slideshow module, all posted by the host under
-- "SlideshowWaymark". Every report answers one notification at once; the
-- tracker keeps nothing from one notification to the next.
--
-- Raw settings never leave as they are: a labelled view (a class of the
-- host's class facility) turns each raw field into a coarse label ("YES",
-- "half opaque", "more than 500" ...). Each label is a row of a table, a raw
-- field and a rule; the panels and the export types are tables of keys
-- (all of them in QxWaymarkSlideshowRules).

local Tracker = require "QxWaymarkTracker"
local Rules = require "QxWaymarkSlideshowRules"
local QxClass = import "QxClass"

local NOVALUE, RULES = Rules.NOVALUE, Rules.RULES
local PANELS, LAYOUT_PANEL = Rules.PANELS, Rules.LAYOUT_PANEL
local EXPORT_TYPES, EXPORT_SETTINGS_PROPERTIES = Rules.EXPORT_TYPES, Rules.EXPORT_SETTINGS_PROPERTIES

---------------------------------------------------------------------------
-- Labellers
---------------------------------------------------------------------------

-- A band list made, once at load, into the function that labels a number
-- (or nil for none) with it; given a field, into the function that labels
-- that field of a record, converted by `tonumber` (so a numeric text
-- counts as its number), which spares a call per label. The bounds are
-- walked up to the number (see Tracker.bandCuts). A raw value that is
-- missing or not numeric, NaN included, is "NOVALUE".
local function bandLabeller(bands, field)
    local cuts = Tracker.bandCuts(bands)
    local bounds, gapLabels, boundLabels, aboveAll, count = cuts.bounds, cuts.gaps, cuts.at, cuts.above, #cuts.bounds
    return function(value)
        local n = value
        if field then n = tonumber(value[field]) end
        if n == nil or n ~= n then return NOVALUE end
        for i = 1, count do
            local bound = bounds[i]
            if n < bound then return gapLabels[i] end
            if n == bound then return boundLabels[i] end
        end
        return aboveAll
    end
end

-- The number a raw value stands for (a numeric text counts as its number),
-- or nil when it stands for none (NaN included).
local function numeric(raw)
    local n = tonumber(raw)
    if n ~= n then return nil end
    return n
end

-- The raw value at a field name or a path of names; nil wherever a step is
-- not a table, so a record missing a level reads as missing.
local function read(source, path)
    if path == nil then return nil end
    if type(path) == "string" then
        if type(source) ~= "table" then return nil end
        return source[path]
    end
    local value = source
    for i = 1, #path do
        if type(value) ~= "table" then return nil end
        value = value[path[i]]
    end
    return value
end

-- The labeller of a rule, by the rule's kind (see QxWaymarkSlideshowRules):
-- function(rule, field, second field) made once at load into a function of
-- the view's source, always a table by then (see `labelledView`), that
-- reads the field and labels it in place.
local LABELLERS = {
    flag = function(rule, field)
        local on, off = rule.on, rule.off
        return function(raw)
            if raw[field] then return on end
            return off
        end
    end,

    setting = function(_, field)
        return function(raw)
            local setting = raw[field]
            if setting == nil or setting == "" then return NOVALUE end
            return setting
        end
    end,

    -- The music files come as a list, or as nil or the empty text when there
    -- are none. Anything else is not a list of files, and its length (for a
    -- text, the number of its bytes) would be a wrong count: "NOVALUE".
    files = function(_, field)
        return function(raw)
            local files = raw[field]
            if files == nil or files == "" then return "0" end
            if type(files) ~= "table" then return NOVALUE end
            return tostring(#files)
        end
    end,

    length = function(rule, field)
        local label = bandLabeller(rule.bands)
        return function(raw)
            local list = raw[field]
            return label(type(list) == "table" and #list or 0)
        end
    end,

    number = function(rule, field)
        return bandLabeller(rule.bands, field)
    end,

    -- Counted through the object's own iterator. An object without one
    -- cannot say how many it has: "NOVALUE" rather than a made-up 0.
    adornments = function(rule)
        local label, wanted = bandLabeller(rule.bands), rule.type
        return function(props)
            local forEach = props.forEachAdornment
            if type(forEach) ~= "function" then return NOVALUE end
            local count = 0
            forEach(props, function(adornment)
                if type(adornment) == "table" and adornment.adornment_type == wanted then
                    count = count + 1
                end
            end)
            return label(count)
        end
    end,

    -- Only the known sizes are reported as such; every other pair, a
    -- missing side included ("nilx1080"), is the rule's `other`.
    resolution = function(rule, width, height)
        local known, other = rule.known, rule.other
        return function(raw)
            local text = tostring(read(raw, width)) .. "x" .. tostring(read(raw, height))
            if known[text] then return text end
            return other
        end
    end,

    aspect = function(rule, field)
        local ratios, screen, unknown = rule.ratios, rule.screen, rule.unknown
        return function(raw)
            local aspect = raw[field]
            if aspect == screen then return screen end
            return ratios[numeric(aspect)] or unknown
        end
    end,
}

---------------------------------------------------------------------------
-- Labelled views
---------------------------------------------------------------------------

-- What a view over a source that is no table reads its raw fields from:
-- nothing, so every field reads nil. Never written to.
local NO_FIELDS = {}

-- A read-only view over `source` (kept under `sourceField`) with one
-- computed property per row: { property, rule name, from = raw fields },
-- the raw field defaulting to the property's own name. Each property's
-- labeller is made here, once, by the row's rule; its getter labels the
-- source. Returns the class and the labellers by property name.
local function labelledView(className, sourceField, rows)
    local definition = {
        __fields = { sourceField },
        init = function(self, source) self[sourceField] = source end,
    }
    local labellers = {}
    for _, row in ipairs(rows) do
        local rule = RULES[row[2]]
        if not rule then error(className .. "." .. row[1] .. ": no rule " .. tostring(row[2])) end
        local from = row.from or { row[1] }
        local label = LABELLERS[rule.kind](rule, from[1], from[2])
        labellers[row[1]] = label
        definition[row[1]] = { get = function(self)
            local source = self[sourceField]
            if type(source) ~= "table" then source = NO_FIELDS end
            return label(source)
        end }
    end
    return QxClass(className)(definition), labellers
end

-- The two views, made with the first report that reads through one (or
-- the first ask for a class): a toolkit that never sees a slideshow never
-- holds them. { properties = class, labellers = by property, export = class }
local PROPERTIES_VIEW, EXPORT_VIEW = "QxWaymarkSlideshowProperties", "QxWaymarkSlideshowExportSettings"
local views

local function labelledViews()
    if views == nil then
        local properties, labellers = labelledView(PROPERTIES_VIEW, "_props", Rules.propertyRows())
        views = { properties = properties, labellers = labellers,
                  export = labelledView(EXPORT_VIEW, "_settings", EXPORT_SETTINGS_PROPERTIES) }
    end
    return views
end

---------------------------------------------------------------------------
-- The module
---------------------------------------------------------------------------

-- Every report goes under the namespace and key of its notification.
local NAMESPACE = "SlideshowWaymark"
local CHECK = { NAMESPACE, "CheckOGLSupport", "checkOGLSupportNotificationFunction" }
local COMMANDS = { NAMESPACE, "Commands", "commandNotificationFunction" }
local PROPERTIES = { NAMESPACE, "Properties", "propertiesNotificationFunction" }
local EXPORT_SETTINGS = { NAMESPACE, "ExportSettings", "exportSettingsNotificationFunction" }
local SUBSCRIPTIONS = { CHECK, COMMANDS, PROPERTIES, EXPORT_SETTINGS }

-- The OpenGL check's group and its keys, each the field of the result it
-- comes from, in order; `versions` go out as text.
local CHECK_GROUP = { name = "avInfo", "failureType", "operatingSystem", "majorVersion", "minorVersion",
                      versions = { majorVersion = true, minorVersion = true } }

local M, link = Tracker.module { subscriptions = SUBSCRIPTIONS, unregObserver = true, forwarders = true }

-- The classes, for whoever wants a view of their own (the layout panel), made
-- when first asked for.
setmetatable(M, { __index = function(_, name)
    if name == PROPERTIES_VIEW then return labelledViews().properties end
    if name == EXPORT_VIEW then return labelledViews().export end
    return nil
end })

-- The entry of a panel (category, subcategory, properties view): opens the
-- panel's group and adds its keys in order, each read from the view by
-- name. A key's label is read only when its block is sent, so a hidden key
-- costs nothing (the adornment count walks every adornment). The rows it
-- walks are made on its first call: while the entries are the module's
-- own, a "Properties" report never calls them (the build has checked the
-- rows already).
local function panelEntry(panel)
    local name, rows, count = panel.name, nil, 0
    return function(category, subcategory, view)
        if rows == nil then
            rows = Rules.panelRows(panel)
            count = #rows
        end
        local groupId = link.newGroup(category, subcategory, name)
        local add = link.addToGroup
        local i = 1
        while i <= count do
            local row = rows[i]
            local label = view[row.property]
            add(groupId, row.key, label)
            if row.opens ~= nil and label ~= row.opens then i = i + row.block end
            i = i + 1
        end
    end
end

for _, panel in ipairs(PANELS) do M[panel.entry] = panelEntry(panel) end
M[LAYOUT_PANEL.entry] = panelEntry(LAYOUT_PANEL)

-- The whole "Properties" report, as the build wrote it: the six panels in
-- order, function(raw, add, newGroup, namespace, key), loaded with the
-- first report (a toolkit that never sees a slideshow never holds it). What
-- it labels by calling a labeller rather than in place, it names by view
-- property.
local PROPERTIES_REPORT

local function propertiesReport()
    local Report = require "QxWaymarkSlideshowReport"
    local labellers = {}
    for i, property in ipairs(Report.labellers) do
        labellers[i] = labelledViews().labellers[property] or error("the report wants a labeller of " .. property)
    end
    PROPERTIES_REPORT = Report.make(NOVALUE, tonumber, type, Tracker.memo(1000, tostring), labellers)
    return PROPERTIES_REPORT
end

local ENTRY_NAMES, OWN_ENTRIES = {}, {}
for i, panel in ipairs(PANELS) do
    ENTRY_NAMES[i], OWN_ENTRIES[i] = panel.entry, M[panel.entry]
end

for _, exportType in pairs(EXPORT_TYPES) do
    M[exportType.entry] = function(groupId, view)
        for _, row in ipairs(exportType.keys) do
            link.addToGroup(groupId, row[1], view[row[2]])
        end
    end
end

function M.commandNotificationFunction(_, namespace, key, value)
    link.logEvent(namespace, key, value)
end

-- A version as text; one that is a table or function counts as missing
-- ("nil"), since its text would be a memory address of this process.
local function versionText(value)
    local kind = type(value)
    if kind == "table" or kind == "function" or kind == "userdata" or kind == "thread" then value = nil end
    return Tracker.text(value)
end

-- A check result that is not a table carries nothing to report and is
-- dropped; missing fields go out as they come (the versions as "nil").
function M.checkOGLSupportNotificationFunction(_, namespace, key, result)
    if type(result) ~= "table" then return end
    local groupId = link.newGroup(namespace, key, CHECK_GROUP.name)
    for _, field in ipairs(CHECK_GROUP) do
        local value = result[field]
        if CHECK_GROUP.versions[field] then value = versionText(value) end
        link.addToGroup(groupId, field, value)
    end
end

-- Without a properties object there are no settings to label, and six
-- groups of defaults would pass for a real slideshow: nothing is sent. An
-- object missing some fields is reported, each missing field by its rule.
--
-- While every panel's entry is the module's own, the whole report is the
-- one the build wrote out of the rules (QxWaymarkSlideshowReport), run on
-- the object itself: what the entries would send through a view, without
-- a call and the view's lookups for each key. Otherwise each entry is
-- called with a view over the object.
local PANEL_COUNT = #PANELS

function M.propertiesNotificationFunction(_, namespace, key, props)
    if type(props) ~= "table" then return end
    local newGroup, add = link.newGroup, link.addToGroup
    local report = PROPERTIES_REPORT or propertiesReport()
    for i = 1, PANEL_COUNT do
        if M[ENTRY_NAMES[i]] ~= OWN_ENTRIES[i] then
            report = nil
            break
        end
    end
    if report then return report(props, add, newGroup, namespace, key) end
    local view = labelledViews().properties(props)
    for i = 1, PANEL_COUNT do M[PANELS[i].entry](namespace, key, view) end
end

-- The export type names the group. A type that is not a text cannot name
-- one and is dropped; a text of an unknown type gets its group, empty.
function M.exportSettingsNotificationFunction(_, namespace, key, exportType, settings)
    if type(exportType) ~= "string" then return end
    local groupId = link.newGroup(namespace, key, exportType)
    local view = labelledViews().export(settings)
    local known = EXPORT_TYPES[exportType]
    if known then M[known.entry](groupId, view) end
end

Tracker.declare("QxWaymarkSlideshow", {
    subscriptions = { SUBSCRIPTIONS },
    rows = function() return { RULES = Rules, CHECK = CHECK, COMMANDS = COMMANDS, PROPERTIES = PROPERTIES,
             EXPORT_SETTINGS = EXPORT_SETTINGS, CHECK_GROUP = CHECK_GROUP } end,
})

return M

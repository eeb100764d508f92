-- What every tracker shares, written once: the automated-run guard, the
-- plumbing of a tracker's module table (its own table as the observer of
-- its subscriptions, the core table kept at registration, the forwarders to
-- the core, cached group ids), a bounded memory of computed answers, and
-- the register of what each module listens to and sends, which the data
-- dictionary reads.
--
-- A tracker reads top to bottom: constant tables, then
--     local M, link = Tracker.module { ... }
-- then small handlers that send through the module's logEvent, group opener
-- and addToGroup, the subscription table, and
--     Tracker.declare("QxWaymarkName", { subscriptions = ..., reports = ... })
-- The core table reaches a tracker only through its regObserver.
local Automation = import "Automation"
local QxObservations = import "QxObservations"

local Tracker = {}

-- The core's name: the table it exports, its declarations and the
-- namespace of the notifications it posts itself.
Tracker.CORE = "QxWaymark"

-- The host's reverse-domain prefix of module and collection identifiers,
-- and the prefix of its export-service identifiers.
Tracker.HOST_ID_PREFIX = "com.corvane.oakmere."
Tracker.EXPORT_SERVICE_PREFIX = Tracker.HOST_ID_PREFIX .. "export."

-- A parameter of a command identifier or action name: white space and "="
-- or ":", then everything to the end. The cut removes it.
Tracker.PARAMETER = "%s+[=:].*"

-- Every occurrence of `fixed` removed from `text`: plain text, not a
-- pattern, so the dots of an identifier are no wildcards.
function Tracker.withoutEvery(text, fixed)
    local parts, from = {}, 1
    while true do
        local first, last = string.find(text, fixed, from, true)
        if not first then break end
        parts[#parts + 1] = string.sub(text, from, first - 1)
        from = last + 1
    end
    parts[#parts + 1] = string.sub(text, from)
    return table.concat(parts)
end

---------------------------------------------------------------------------
-- Texts made of the host's values
---------------------------------------------------------------------------

-- What goes out where a text is made of a value that has none of its own
-- (a table, a function, a userdata, a thread): tostring would write its
-- memory address, which is no usage data, differs from run to run and from
-- build to build, and tells the receiver about this process's memory.
Tracker.NOT_SCALAR = "(not a scalar)"

-- The texts of the numbers that are not finite. The C library writes them
-- as it likes (a NaN is "-nan" on one and "nan" on another), so the
-- toolkit writes them itself, the same on every build; a NaN's sign is
-- not kept.
Tracker.NON_FINITE = { nan = "nan", inf = "inf", negativeInf = "-inf" }

local NOT_SCALAR_TYPES = { table = true, ["function"] = true, userdata = true, thread = true }

-- True for a number that is neither NaN nor infinite.
function Tracker.isFinite(number)
    return type(number) == "number" and number == number and number ~= math.huge and number ~= -math.huge
end

-- A number's text: as tostring writes it (14 significant digits) or, given
-- a printf-style `format` ("%0.2f"), as that writes it; a number that is not
-- finite as Tracker.NON_FINITE names it.
function Tracker.numberText(number, format)
    if number ~= number then return Tracker.NON_FINITE.nan end
    if number == math.huge then return Tracker.NON_FINITE.inf end
    if number == -math.huge then return Tracker.NON_FINITE.negativeInf end
    if format then return string.format(format, number) end
    return tostring(number)
end

-- A value that can be joined into a reported text, as Lua's `..` would join
-- it: a text as it is, a number as numberText writes it; nil for anything
-- that would raise there (or has no text worth sending).
function Tracker.joinable(value)
    if type(value) == "number" then return Tracker.numberText(value) end
    if type(value) == "string" then return value end
    return nil
end

-- What tostring would make of `value`, except that a number is written by
-- numberText and a value that has no text of its own is NOT_SCALAR.
function Tracker.text(value)
    local kind = type(value)
    if kind == "number" then return Tracker.numberText(value) end
    if NOT_SCALAR_TYPES[kind] then return Tracker.NOT_SCALAR end
    return tostring(value)
end

---------------------------------------------------------------------------
-- The automated-run guard
---------------------------------------------------------------------------

-- In a test-automation run a tracker reports nothing: it publishes an empty
-- table under its name and defines nothing else. True when that is the
-- case, so that the tracker's chunk ends there (returning nothing).
function Tracker.automatedRun(name)
    if not Automation.runIsAutomated() then return false end
    export(name, {})
    return true
end

---------------------------------------------------------------------------
-- Subscriptions
---------------------------------------------------------------------------

-- A subscription row: { namespace, key, handler (a method name, or the
-- function itself), persistent = true for one that outlives
-- removeAllObservers, keptOnLeaving = true for one unregObserver leaves in
-- force }. A row whose key is a list of keys stands for one row per key, in
-- order, so that a handler on several keys of one namespace is named once.
-- A registration table may interleave steps { run = function }.
local function subscribeKeys(observer, row)
    local add = row.persistent and QxObservations.addPersistentObserver or QxObservations.addObserver
    for _, key in ipairs(row[2]) do add(row[1], key, observer, row[3]) end
end

-- Makes rows first to last (default: all) in order, observed by `observer`.
function Tracker.subscribe(observer, rows, first, last)
    for index = first or 1, last or #rows do
        local row = rows[index]
        if row.run then
            row.run()
        elseif type(row[2]) == "table" then
            subscribeKeys(observer, row)
        elseif row.persistent then
            QxObservations.addPersistentObserver(row[1], row[2], observer, row[3])
        else
            QxObservations.addObserver(row[1], row[2], observer, row[3])
        end
    end
end

-- The rows of a subscription table with one key each: a row of several
-- keys becomes a row per key, with its other fields.
function Tracker.singleRows(rows)
    local single = {}
    for _, row in ipairs(rows) do
        if not row.run and type(row[2]) == "table" then
            for _, key in ipairs(row[2]) do
                local one = { row[1], key, row[3] }
                for field, value in pairs(row) do
                    if type(field) ~= "number" then one[field] = value end
                end
                single[#single + 1] = one
            end
        else
            single[#single + 1] = row
        end
    end
    return single
end

-- Removes the rows' subscriptions of `observer`, in order, except those
-- kept on leaving and the steps.
function Tracker.unsubscribe(observer, rows)
    for _, row in ipairs(rows) do
        if not row.run and not row.keptOnLeaving then
            if type(row[2]) == "table" then
                for _, key in ipairs(row[2]) do QxObservations.removeObserver(row[1], key, observer) end
            else
                QxObservations.removeObserver(row[1], row[2], observer)
            end
        end
    end
end

---------------------------------------------------------------------------
-- A tracker's module table
---------------------------------------------------------------------------

-- Makes the module table of a tracker and the link through which it reaches
-- the core table. `spec`:
--   subscriptions   the subscription table, made in order by regObserver
--                   (link.subscriptions)
--   regObserver     false: the tracker writes its own (it calls link.keep)
--   unregObserver   true: the module offers unregObserver (rows not kept on
--                   leaving are removed); the argument is not used
--   forwarders      true: the module offers logEvent and addToGroup, the
--                   link's own (below)
--   quiet           true: until the core is kept, the link's senders send
--                   nothing, rather than fail
--   groups          group openers the module offers, on link.newGroup:
--                   { category =, new = name, cachedOrNew = name, clear = name }
--                   open groups of that category; { any = name } is
--                   link.newGroup itself
-- A tracker reaches the core in one way for each kind of call, through its
-- link: link.logEvent(category, action, value) logs an event,
-- link.newGroup(category, subcategory, name) opens a group (or the module's
-- opener of its category, made on it), link.addToGroup(groupId, key, value)
-- adds a key. Until the core is kept they hand their values to it (and
-- fail, as there is none); once it is kept they are the core's own native
-- functions, so that a report costs no call of its own. The module's
-- entries that offer them are the same functions; one that someone else
-- has put in their place stays.
-- The tracker is its own observer table: initializeCpip, which the core calls
-- on it, has nothing to keep. Returns the module table and the link:
-- link.core is the core table (nil until regObserver), link.keep(core) keeps
-- it, link.subscribe(first, last) makes rows of the subscription table.
-- The senders, by their names in the core table, and the makers of the
-- forwarders that stand for them where a core table has no such native:
-- each hands its values to the core it was made for, and fails as calling
-- that core's function fails (before a core is kept, as indexing none does).
local NATIVES = { logEvent = "logUTEvent", addToGroup = "addToGroup", newGroup = "newDataGroupWithDetails" }
local FORWARDERS = {
    logEvent = function(core)
        return function(category, action, value) core.logUTEvent(category, action, value) end
    end,
    addToGroup = function(core)
        return function(groupId, key, value) core.addToGroup(groupId, key, value) end
    end,
    newGroup = function(core)
        return function(category, subcategory, name) return core.newDataGroupWithDetails(category, subcategory, name) end
    end,
}
local function nothing() return nil end

-- The core table's native function of the sender `name`, or the forwarder.
local function native(coreTable, name)
    local entry = type(coreTable) == "table" and rawget(coreTable, NATIVES[name])
    if type(entry) == "function" then return entry end
    return FORWARDERS[name](coreTable)
end
local BEFORE_CORE, QUIET = {}, {}
for name, forwarder in pairs(FORWARDERS) do
    BEFORE_CORE[name], QUIET[name] = forwarder(nil), nothing
end

-- The link's senders become those given, and so does each module entry that
-- offers one, unless someone else has put another there.
local function hand(M, link, spec, logEvent, addToGroup, newGroup)
    if spec.forwarders then
        if M.logEvent == link.logEvent then M.logEvent = logEvent end
        if M.addToGroup == link.addToGroup then M.addToGroup = addToGroup end
    end
    local any = spec.groups and spec.groups.any
    if any and M[any] == link.newGroup then M[any] = newGroup end
    link.logEvent, link.addToGroup, link.newGroup = logEvent, addToGroup, newGroup
end

function Tracker.module(spec)
    local M = {}
    local link = { subscriptions = spec.subscriptions }
    local groups = spec.groups
    local before = spec.quiet and QUIET or BEFORE_CORE
    hand(M, link, spec, before.logEvent, before.addToGroup, before.newGroup)

    if groups and not groups.any then
        local category = groups.category
        M[groups.new] = function(subcategory, name)
            return link.newGroup(category, subcategory, name)
        end
        if groups.cachedOrNew then
            -- Group name to group id. While the improvement program is not
            -- running no id comes back and nothing is cached.
            local cache = {}
            M[groups.cachedOrNew] = function(subcategory, name)
                local groupId = cache[name]
                if groupId == nil then
                    groupId = M[groups.new](subcategory, name)
                    cache[name] = groupId
                end
                return groupId
            end
            M[groups.clear] = function(name)
                cache[name] = nil
            end
        end
    end

    function link.keep(coreTable)
        link.core = coreTable
        hand(M, link, spec, native(coreTable, "logEvent"), native(coreTable, "addToGroup"),
             native(coreTable, "newGroup"))
    end

    function link.subscribe(first, last)
        Tracker.subscribe(M, link.subscriptions, first, last)
    end

    -- Called as a method, with the module's own table: nothing to keep.
    function M.initializeCpip()
    end

    if spec.regObserver ~= false then
        function M.regObserver(coreTable)
            link.keep(coreTable)
            Tracker.subscribe(M, link.subscriptions)
        end
    end

    if spec.unregObserver then
        function M.unregObserver()
            Tracker.unsubscribe(M, link.subscriptions)
        end
    end

    return M, link
end

---------------------------------------------------------------------------
-- A bounded memory of computed answers
---------------------------------------------------------------------------

-- A memory of compute(key) for the keys seen last: memo.answers[key] is
-- the answer, worked out on the first read of a key (through the table's
-- __index) and a plain table read after that, since a key that keeps coming
-- (a command, a slider's setting) needs working out once. An answer of nil
-- or false reads as false. At most `limit` keys are kept; then the memory
-- starts over in a fresh table (read memo.answers anew each time), so that
-- keys that never repeat cannot make it grow without end. Keys must be able
-- to index a table (no nil, no NaN).
function Tracker.memo(limit, compute)
    local memo = {}
    local count = 0
    local meta = {}
    function meta.__index(known, key)
        local answer = compute(key) or false
        if count >= limit then
            known = setmetatable({}, meta)
            memo.answers = known
            count = 0
        end
        known[key] = answer
        count = count + 1
        return answer
    end
    memo.answers = setmetatable({}, meta)
    return memo
end

---------------------------------------------------------------------------
-- Wire names whose spelling is the contract
---------------------------------------------------------------------------

-- Every name written through `spelt` is sent (or listened to) exactly so,
-- misspelling included: the receiving side matches it letter for letter.
-- Nobody "fixes" one, and the data dictionary marks each.
local spellings = {}

function Tracker.spelt(name)
    spellings[name] = true
    return name
end

---------------------------------------------------------------------------
-- Bands
---------------------------------------------------------------------------

-- A band list labels a number by ranges: { label, bounds }, tried in order,
-- the first band whose bounds all hold giving the label: eq (==), above
-- (>), from (>=), below (<), atMost (<=). Every list ends with a band
-- without bounds, which takes the rest.
-- Whether a number is in a band: every bound the band has holds.
local function inBand(band, n)
    return (band.eq == nil or n == band.eq)
        and (band.above == nil or n > band.above)
        and (band.from == nil or n >= band.from)
        and (band.below == nil or n < band.below)
        and (band.atMost == nil or n <= band.atMost)
end

-- The label of the first band that holds `n`.
function Tracker.firstBand(bands, n)
    for _, band in ipairs(bands) do
        if inBand(band, n) then return band[1] end
    end
    error("no band of " .. bands[1][1] .. " ... holds " .. n)
end

-- A band list cut, once at load, into what labels a number with it: the
-- bounds of all bands in ascending order cut the numbers into the bounds
-- themselves and the open gaps between them; no band starts or ends inside
-- a gap, so each bound and each gap has one label, that of the first band
-- holding it, worked out here. A label is then found by walking the bounds
-- up to the number: about one comparison per bound passed, and no band
-- looked into. Returns { bounds, gaps = label of the numbers below
-- bounds[i] (and above the one before), at = label of bounds[i] itself,
-- above = label of the numbers above the last bound }.
function Tracker.bandCuts(bands)
    local bounds, isBound = {}, {}
    for _, band in ipairs(bands) do
        for _, name in ipairs { "eq", "above", "from", "below", "atMost" } do
            local bound = band[name]
            if bound ~= nil and not isBound[bound] then
                isBound[bound] = true
                bounds[#bounds + 1] = bound
            end
        end
    end
    table.sort(bounds)
    -- Each gap is labelled at a number inside it, one that stays inside
    -- whatever the size of its bounds.
    local gaps, at = {}, {}
    for i, bound in ipairs(bounds) do
        local below = bounds[i - 1]
        local inside = below and below / 2 + bound / 2 or bound - 1 - math.abs(bound)
        gaps[i] = Tracker.firstBand(bands, inside)
        at[i] = Tracker.firstBand(bands, bound)
    end
    local last = bounds[#bounds] or 0
    return { bounds = bounds, gaps = gaps, at = at, above = Tracker.firstBand(bands, last + 1 + math.abs(last)) }
end

-- A band list made, once at load, into the function that labels a number
-- (or nil for none) with it; given a field, into the function that labels
-- that field of a record, converted by `tonumber` (so a numeric text
-- counts as its number), which spares a call per label.
--
-- A raw value that is missing or not numeric has no band: it is reported

---------------------------------------------------------------------------
-- Yes and no
---------------------------------------------------------------------------

-- The one yes/no labeller: "Yes" for a value present (neither nil nor
-- false), else "No"; `upper` for the trackers whose receiving side reads
-- "YES" and "NO".
Tracker.YES_NO = { [true] = "Yes", [false] = "No" }
Tracker.UPPER_YES_NO = { [true] = "YES", [false] = "NO" }

function Tracker.yesNo(value, upper)
    local labels = upper and Tracker.UPPER_YES_NO or Tracker.YES_NO
    return labels[value ~= nil and value ~= false]
end

---------------------------------------------------------------------------
-- The register of what each module listens to and sends
---------------------------------------------------------------------------

-- declare(module, { subscriptions = { rows, ... }, rows = function }):
-- `subscriptions` lists the module's subscription tables (read, not
-- copied) and `rows` returns, when asked, the other tables its definitions
-- are made from (a function, so that a started toolkit holds no table of
-- them). The
-- definitions themselves are in a chunk of their own, loaded only by
-- declarations: nothing of them is built, or even loaded, while the
-- toolkit runs.
local declared = {}

function Tracker.declare(module, declaration)
    declared[#declared + 1] = { module = module, subscriptions = declaration.subscriptions,
                                rows = declaration.rows }
end

-- What makes two rows one handler: its method name, or the key of a
-- handler given as a function (which has no name).
local function handlerName(row)
    if type(row[3]) == "string" then return row[3] end
    return row[2]
end

-- Every module's declaration, in the order the modules loaded:
--   { modules = { { module, subscriptions = { { namespace, key, handler,
--     persistent, keptOnLeaving, reads }, ... }, reports = { definition,
--     ... } }, ... }, spellings = { name, ... } }
-- A subscription's `reads` is what its handler reads from the values (its
-- `handler` is "(private)" for a handler given as a function). The
-- spellings are the wire names written through `spelt`, sorted. A
-- module's definitions give `reads` as a list, one text per handler in the
-- order of the handler's first row, so that a handler's name is written
-- only in its rows. Raises when a module has no definitions, or when a
-- handler has no text or a text no handler.
function Tracker.declarations()
    local definitions = require "QxWaymarkDefinitions"
    local modules = {}
    for _, d in ipairs(declared) do
        local define = definitions[d.module] or error("no definitions of " .. d.module)
        local built = define(d.rows and d.rows() or {}, d.subscriptions)
        local reads, readOf, handlers = built.reads or {}, {}, 0
        local subscriptions = {}
        for _, rows in ipairs(d.subscriptions or {}) do
            for _, row in ipairs(Tracker.singleRows(rows)) do
                if not row.run then
                    local name = handlerName(row)
                    if not readOf[name] then
                        handlers = handlers + 1
                        readOf[name] = reads[handlers] or error(d.module .. ": nothing says what " .. name .. " reads")
                    end
                    local read = readOf[name]
                    subscriptions[#subscriptions + 1] = {
                        namespace = row[1], key = row[2],
                        handler = type(row[3]) == "string" and row[3] or "(private)",
                        persistent = row.persistent == true, keptOnLeaving = row.keptOnLeaving == true,
                        reads = read,
                    }
                end
            end
        end
        for name in pairs(reads) do
            if type(name) ~= "number" or name > handlers then
                error(d.module .. ": a reads entry (" .. tostring(name) .. ") has no handler")
            end
        end
        modules[#modules + 1] = { module = d.module, subscriptions = subscriptions, reports = built.reports or {} }
    end
    local spelt = {}
    for name in pairs(spellings) do spelt[#spelt + 1] = name end
    table.sort(spelt)
    return { modules = modules, spellings = spelt }
end

return Tracker

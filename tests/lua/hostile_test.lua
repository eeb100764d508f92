-- Hostile input. The toolkit runs on the host's script thread inside
-- someone else's application: whatever a notification carries, it must not
-- raise into the host's delivery, write a journal line that is no JSON, or
-- add to a group it never opened, and the host must answer normally
-- afterwards.
--
-- The campaign takes its targets from the host's own subscription registry
-- (host.subscriptions()) at the moment of delivery, so it covers whatever the
-- core and the trackers subscribe, in each module and in each phase of the
-- session. Values are drawn from a seeded generator: a run is repeatable and
-- bounded.
--
-- The second half calls the native functions straight from a session with
-- what the bridge's own tests leave out: missing arguments, values of every
-- other type, extreme group ids, odd getter results and outside libraries
-- that exist but cannot be loaded.

local SEED = 20260101
local RECORDS_PER_SLOT = 6      -- random records built from the fields a handler reads
local MIXED_PER_SLOT = 12       -- kinds delivered again with the other slots filled at random
local SLOTS = 4                 -- value slots after namespace and key
local MAX_FAILURES = 2000       -- a phase stops after this many script errors
local FAILURES_PER_SLOT = 8     -- and moves on to the next slot after this many

-- Lehmer's generator (16807 mod 2^31-1): exact in doubles, independent of
-- the C library's rand and of anyone else drawing from math.random.
local function generator(seed)
    local state = seed % 2147483647
    if state == 0 then state = 1 end
    return function(n)
        state = (state * 16807) % 2147483647
        return state % n + 1
    end
end

-------------------------------------------------------------------------------
-- Values of every kind
-------------------------------------------------------------------------------

local LONG_TEXT = string.rep("Oakm\195\168re ", 500)    -- 4000 bytes of valid UTF-8, past every 1 KiB buffer
local negativeZero = -tonumber("0")
local notANumber = tonumber("0") / tonumber("0")
local infinity = 1 / tonumber("0")

-- Each kind makes a fresh value, so that a handler keeping or changing a
-- table cannot affect a later delivery.
local function constant(value) return function() return value end end
local KINDS = {
    { "nil", constant(nil) },
    { "true", constant(true) },
    { "false", constant(false) },
    { "0", constant(0) },
    { "-0", constant(negativeZero) },
    { "fraction", constant(0.5) },
    { "negative fraction", constant(-2.75) },
    { "NaN", constant(notANumber) },
    { "infinity", constant(infinity) },
    { "-infinity", constant(-infinity) },
    { "2^53", constant(2 ^ 53) },
    { "2^31", constant(2 ^ 31) },
    { "-2^31-1", constant(-2 ^ 31 - 1) },
    { "2^63", constant(2 ^ 63) },
    { "1e308", constant(1e308) },
    { "smallest denormal", constant(4.9e-324) },
    { "empty text", constant("") },
    { "long text", constant(LONG_TEXT) },
    { "text with NUL", constant("Coast\0Preset") },
    { "only NUL", constant("\0") },
    { "invalid UTF-8", constant("Oakm\232re \255\254") },
    { "overlong UTF-8", constant("\192\175\224\128\175") },
    { "surrogate in UTF-8", constant("\237\160\128") },
    { "cut UTF-8", constant("Oakm\195") },
    { "control characters", constant("\1\2\27[31m\127") },
    { "JSON specials", constant("\"\\/\b\f\n\r\t") },
    { "pattern characters", constant("%[(.-%") },
    { "format directives", constant("%s%d%n%%") },
    { "number as text", constant("12") },
    { "hex as text", constant("0x10") },
    { "nan as text", constant("nan") },
    { "spaces", constant("   ") },
    { "identifier prefix only", constant("com.corvane.oakmere.") },
    { "command prefix only", constant("qx.") },
    { "parameters only", constant("?a=1&b") },
    { "localisation key", constant("$$$/Key=") },
    { "empty table", function() return {} end },
    { "array", function() return { 1, "two", true, {}, false, 0 / 0 } end },
    { "array with holes", function() return { nil, 2, nil, "four", [9] = 9 } end },
    { "array of texts", function() return { "", LONG_TEXT, "\255", "a\0b" } end },
    { "nested tables", function()
        local t = {}
        for _ = 1, 64 do t = { t, value = t } end
        return t
    end },
    { "record of wrong types", function()
        return { name = 1, title = {}, id = false, value = "\255", type = 0 / 0, [1] = function() end }
    end },
    { "function", constant(function() end) },
    { "userdata", constant(newproxy(false)) },
    { "thread", constant(coroutine.create(function() end)) },
}

-- A probe notes the fields a handler reads (into `tree`, field -> subtree).
-- At depth 2 each field read gives another probe, so that a handler that
-- walks into a nested record shows the fields it reads there too.
local function probe(tree, depth)
    return setmetatable({}, { __index = function(_, key)
        if key == nil or key ~= key then return nil end
        local sub = tree[key]
        if sub == nil then
            sub = {}
            tree[key] = sub
        end
        if depth > 1 then return probe(sub, depth - 1) end
        return nil
    end })
end

-- A plain record with the fields of `tree`, each of a kind drawn at random
-- (a nested record where the handler read further fields).
local function record(tree, draw)
    local r = {}
    for key, sub in pairs(tree) do
        if next(sub) ~= nil and draw(2) == 1 then
            r[key] = record(sub, draw)
        else
            r[key] = KINDS[draw(#KINDS)][2]()
        end
    end
    return r
end

-------------------------------------------------------------------------------
-- The campaign
-------------------------------------------------------------------------------

local function subscriptionId(s)
    return s.namespace .. "\0" .. s.key .. "\0" .. s.observer
end

local function stillSubscribed(target)
    local id = subscriptionId(target)
    for _, s in ipairs(host.subscriptions()) do
        if subscriptionId(s) == id then return true end
    end
    return false
end

-- The keys to notify for a subscription: its own, or for "ALL" the keys
-- subscribed elsewhere in the namespace and a few the host might send.
local function keysFor(s, all)
    if s.key ~= "ALL" then return { s.key } end
    local keys, seen = {}, {}
    for _, other in ipairs(all) do
        if other.namespace == s.namespace and not seen[other.key] then
            seen[other.key] = true
            keys[#keys + 1] = other.key
        end
    end
    keys[#keys + 1] = ""
    keys[#keys + 1] = LONG_TEXT
    return keys
end

-- Runs one phase: every subscription in the registry receives, in each of
-- the first four slots, a value of every kind (the other slots empty), some
-- drawn at random with the other slots filled at random too, two probes and random records of the fields the probes
-- found. Subscriptions made during the phase are covered too. Returns the
-- number of notifications sent; script errors go to `failures`.
local function runPhase(phase, draw, failures)
    local deliveries = 0
    local done = {}
    local slotFailures = 0
    local function deliver(s, key, values, kind)
        if slotFailures >= FAILURES_PER_SLOT then return end
        local before = #host.errors()
        host.notify(s.namespace, key, unpack(values, 1, SLOTS))
        deliveries = deliveries + 1
        local errors = host.errors()
        for i = before + 1, #errors do
            slotFailures = slotFailures + 1
            if #failures < MAX_FAILURES then
                failures[#failures + 1] = { phase = phase, namespace = s.namespace, key = key,
                                            observer = s.observer, kind = kind,
                                            message = string.match(errors[i], "^[^\n]*") }
            end
        end
    end
    local function attack(s, all)
        for _, key in ipairs(keysFor(s, all)) do
            for slot = 1, SLOTS do
                slotFailures = 0
                for _, kind in ipairs(KINDS) do
                    deliver(s, key, { [slot] = kind[2]() }, kind[1] .. " in slot " .. slot)
                end
                if #failures >= MAX_FAILURES then return end
                for _ = 1, MIXED_PER_SLOT do
                    local values = {}
                    for other = 1, SLOTS do values[other] = KINDS[draw(#KINDS)][2]() end
                    local kind = KINDS[draw(#KINDS)]
                    values[slot] = kind[2]()
                    deliver(s, key, values, kind[1] .. " in slot " .. slot .. " among others")
                end
                local fields = {}
                deliver(s, key, { [slot] = probe(fields, 1) }, "probe in slot " .. slot)
                deliver(s, key, { [slot] = probe(fields, 2) }, "nested probe in slot " .. slot)
                if next(fields) ~= nil then
                    for _ = 1, RECORDS_PER_SLOT do
                        deliver(s, key, { [slot] = record(fields, draw) }, "record in slot " .. slot)
                    end
                end
            end
        end
    end
    repeat
        local all = host.subscriptions()
        local fresh = 0
        for _, s in ipairs(all) do
            local id = subscriptionId(s)
            if not done[id] and #failures < MAX_FAILURES then
                done[id] = true
                fresh = fresh + 1
                if stillSubscribed(s) then attack(s, all) end
            end
        end
    until fresh == 0 or #failures >= MAX_FAILURES
    return deliveries
end

-- The number of lines in the journal file (a mark for test.events, without
-- parsing a journal that the campaign made long).
local function journalLines()
    local lines = 0
    local file = assert(io.open(host.journalPath, "rb"))
    for line in file:lines() do
        if line ~= "" then lines = lines + 1 end
    end
    file:close()
    return lines
end

-- The host still delivers, runs tasks and reaches the toolkit: a module
-- change reports itself while the program runs and nothing after the stop.
-- Returns what the journal must hold between two marks, for journalChecks.
local function answersNormally(running, from, to)
    local answered, ran = false, false
    local listener = {}
    QxObservations.addObserver("HostileCampaign", "ping", listener, function() answered = true end)
    host.notify("HostileCampaign", "ping")
    QxEventLoop.post(function() ran = true end)
    host.drain()
    test.truthy(answered and ran, "the host no longer delivers or runs tasks")
    QxObservations.removeObserver("HostileCampaign", "ping", listener)
    local errors = #host.errors()
    local mark = journalLines()
    host.switchModule(to)
    test.eq(#host.errors(), errors, "a plain module change raised")
    local expected = {}
    if running then expected = { { "ModuleChange", from and (host.prefix .. from), to and (host.prefix .. to) } } end
    return { from = mark, to = journalLines(), events = expected }
end

-- Every line of the journal file must be one whole JSON object (host.journal()
-- yields a record for each); no UTAddToGroup may name a group that was never
-- opened; and each expectation of answersNormally holds.
local function journalChecks(expectations)
    local lines = journalLines()
    local records = host.journal()
    test.eq(#records, lines, "journal lines that are no JSON object")
    local opened, unopened = {}, {}
    for _, r in ipairs(records) do
        if r.lib == "UsageJournal" and r.fn == "UTNewDataGroup" then
            opened[r.group] = true
        elseif r.lib == "UsageJournal" and r.fn == "UTAddToGroup" and not opened[r.group] then
            unopened[#unopened + 1] = string.format("group %s, key %s", tostring(r.group), tostring(r.key))
        end
    end
    test.eq(unopened, {}, "UTAddToGroup names a group that was never opened")
    for _, e in ipairs(expectations) do
        local events = {}
        for i = e.from + 1, e.to do
            local r = records[i]
            if r.fn == "UTLogEvent" and r.category == "ModuleChange" then
                events[#events + 1] = { r.category, r.action, r.value }
            end
        end
        test.eq(events, e.events, "the module change after the campaign")
    end
end

-- Fails with the script errors of the campaign, one line per subscription
-- and error, with the kinds of value that raised it.
local function report(failures)
    if #failures == 0 then return end
    local lines, byError = {}, {}
    for _, f in ipairs(failures) do
        local key = #f.key > 40 and (string.sub(f.key, 1, 40) .. "...") or f.key
        local id = f.namespace .. "/" .. key .. " (" .. f.observer .. "): " .. f.message
        local entry = byError[id]
        if not entry then
            entry = { phase = f.phase, kinds = {} }
            byError[id] = entry
            lines[#lines + 1] = id
        end
        if #entry.kinds < 4 then entry.kinds[#entry.kinds + 1] = f.kind end
    end
    for i, id in ipairs(lines) do
        local entry = byError[id]
        lines[i] = string.format("  [%s] %s\n      after: %s", entry.phase, id, table.concat(entry.kinds, "; "))
    end
    test.fail(#failures .. " script error(s) in the campaign:\n" .. table.concat(lines, "\n"))
end

-- The visits of examples/sessions/visits.lua, once each.
local here = string.match(debug.getinfo(1, "S").source, "^@(.*)[/\\][^/\\]*$")
local VISITS = assert(loadfile(here .. "/../../examples/sessions/visits.lua"))()

local function walk()
    for _, step in ipairs(VISITS.steps) do VISITS.deliver(step, 1) end
end

-- Each module as the place of the session, and "none" for no module at all.
-- "print" stands for the modules without a tracker of their own.
local MODULES = {
    { name = "library", module = "library", other = "develop" },
    { name = "develop", module = "develop", other = "library" },
    { name = "slideshow", module = "slideshow", other = "library" },
    { name = "others (print)", module = "print", other = "library" },
    { name = "none", module = false, other = "library" },
}

for index, m in ipairs(MODULES) do
    test.case("hostile campaign in module " .. m.name, function()
        local draw = generator(SEED + index)
        local failures = {}
        local counts = {}
        host.configure { module = m.module }
        counts[1] = runPhase("before start", draw, failures)
        host.start()
        -- A plain walk through every module first, so that handlers that
        -- act only after an earlier notification (a tracked collection, an
        -- open workspace, a migration under way) are attacked in that state.
        walk()
        -- Entering the module the session is in: the library tracker
        -- subscribes only on a change into the library module.
        host.switchModule(m.module)
        counts[2] = runPhase("started", draw, failures)
        host.advance(3600)
        report(failures)
        local expectations = { answersNormally(true, m.module or nil, m.other) }
        host.switchModule(m.module)
        host.stop()
        counts[3] = runPhase("after stop", draw, failures)
        host.advance(3600)
        report(failures)
        expectations[2] = answersNormally(false, m.module or nil, m.other)
        journalChecks(expectations)
        print(string.format("hostile campaign, module %s: %d deliveries (before start %d, started %d," ..
            " after stop %d), %d script errors", m.name, counts[1] + counts[2] + counts[3],
            counts[1], counts[2], counts[3], #host.errors()))
        test.noErrors()
    end)
end

-------------------------------------------------------------------------------
-- The native functions called straight from a session
-------------------------------------------------------------------------------

local function core()
    return import "QxWaymark"
end

local function delivered(mark)
    local out = {}
    for _, r in ipairs(test.calls("UsageJournal", nil, mark)) do
        out[#out + 1] = { r.fn, r.category, r.subcategory, r.name, r.group, r.key, r.action, r.value }
    end
    return out
end

-- A table that must never be turned into text: the bridge reads texts
-- without converting anything.
local function untextable()
    return setmetatable({}, { __tostring = function() error("a native function converted a table to text") end })
end

test.case("emitting functions called without arguments hand on null texts and group 0", function()
    host.start()
    local mark = test.mark()
    local c = core()
    c.logUTEvent()
    local group = c.newDataGroup()
    local detailed = c.newDataGroupWithDetails()
    c.addToGroup()
    test.truthy(type(group) == "number" and type(detailed) == "number", "no group ids")
    test.eq(delivered(mark), {
        { "UTLogEvent" },
        { "UTNewDataGroup", "WM Reserved", "WM Reserved", nil, group },
        { "UTNewDataGroup", nil, nil, nil, detailed },
        { "UTAddToGroup", nil, nil, nil, 0 },
    })
    test.noErrors()
end)

test.case("values of every other type reach the library as null, unconverted", function()
    host.start()
    local mark = test.mark()
    local c = core()
    local others = { function() end, newproxy(true), coroutine.create(function() end), untextable(), true, 7 }
    for _, v in ipairs(others) do
        c.logUTEvent(v, v, v)
        c.addToGroup(c.newDataGroupWithDetails(v, v, v), v, v)
    end
    c.logUTEvent("a", "b", "c", untextable(), function() end)   -- beyond the third: ignored
    local out = delivered(mark)
    test.eq(#out, 3 * #others + 1)
    for i = 1, #others do
        local base = 3 * (i - 1)
        test.eq(out[base + 1], { "UTLogEvent" })
        test.eq(out[base + 2][1], "UTNewDataGroup")
        test.eq({ out[base + 3][1], out[base + 3][5], out[base + 3][6], out[base + 3][8] },
            { "UTAddToGroup", out[base + 2][5] })
    end
    test.eq(out[#out], { "UTLogEvent", "a", nil, nil, nil, nil, "b", "c" })
    test.noErrors()
end)

test.case("texts end at their first NUL, pass whole when long, and invalid UTF-8 stays valid JSON", function()
    host.start()
    local mark = test.mark()
    local huge = string.rep("0123456789abcdef", 65536)        -- 1 MiB
    core().logUTEvent("Coast\0Preset", "Oakm\232re \255\254", huge)
    core().logUTEvent("\0", "\237\160\128", "\192\175")
    local events = test.events(mark)
    test.eq(#events, 2)
    test.eq(events[1][1], "Coast")
    test.eq(events[1][2], "Oakm\239\191\189re \239\191\189\239\191\189", "invalid bytes become U+FFFD")
    test.truthy(events[1][3] == huge, "the 1 MiB value did not arrive whole")
    test.eq(events[2][1], "")
    test.noErrors()
end)

-- Group ids that the bridge's own tests leave out: the edges of the 32-bit
-- range, numbers far beyond it (a conversion to a wider integer first would
-- be undefined there) and values that are no number (read as 0).
local GROUP_IDS = {
    { 2 ^ 31 - 1, 2147483647 }, { -2 ^ 31, -2147483648 }, { 2 ^ 63 }, { -2 ^ 63 }, { 2 ^ 64 }, { 1e308 },
    { -1e308 }, { 4.9e-324, 0 }, { -tonumber("0"), 0 }, { "3", 0 }, { {}, 0 }, { true, 0 }, { nil, 0 },
}

test.case("group ids at and beyond the 32-bit edges, and ids that are no number", function()
    host.start()
    local mark = test.mark()
    for i, case in ipairs(GROUP_IDS) do
        core().addToGroup(case[1], "case", tostring(i))
    end
    local got = {}
    for _, r in ipairs(test.calls("UsageJournal", "UTAddToGroup", mark)) do got[tonumber(r.value)] = r.group end
    local expected = {}
    for i, case in ipairs(GROUP_IDS) do expected[i] = case[2] end
    test.eq(got, expected)
    test.noErrors()
end)

-- Getters replaced on the core table, which the start sequence looks up at
-- every call; the start is then repeated.
local GETTERS = {
    {
        name = "no texts at all",
        getters = { getLang = function() return {} end, getVersion = function() return print end,
                    getBuildNum = function() return true end, getCpipDisplay = function() return 42 end },
        args = { "", "", "" }, display = 0, names = { "" },
    },
    {
        name = "texts with NUL bytes",
        getters = { getLang = function() return "en\0de" end, getVersion = function() return "\0" end },
        args = { "", "202612181432", "en" },
    },
    {
        -- 1023 bytes cut through the last character: not UTF-8 any more, so
        -- the display name cannot be converted; the start goes on without it.
        name = "a display name cut inside a character",
        getters = { getCpipDisplay = function() return string.rep("\195\168", 2000) end },
        args = { "13.1", "202612181432", "en_US" }, display = 5,
    },
    {
        name = "very long texts",
        getters = { getLang = function() return string.rep("l", 1048576) end,
                    getBuildNum = function() return string.rep("9", 5000) end },
        args = { "13.1", string.rep("9", 1023), string.rep("l", 1023) },
    },
}

for _, g in ipairs(GETTERS) do
    test.case("getters returning " .. g.name, function()
        host.start()
        for name, fn in pairs(g.getters) do core()[name] = fn end
        local mark = test.mark()
        core().initializeCpipC()
        local starts = test.calls("CorvanePIP", "CorvanePIPInitializeW", mark)
        test.eq(#starts, 1, "the start call")
        test.eq({ starts[1].args[3], starts[1].args[4], starts[1].args[5] }, g.args)
        if g.display then
            local shown = test.calls("CorvanePIP", "CorvanePIPSetProductDisplayNameW", mark)[1]
            test.eq({ shown.status, shown.names }, { g.display, g.names })
        end
        test.noErrors()
    end)
end

test.case("a host service that raises during the first start: recorded, nothing started, the host goes on",
    { allowErrors = true }, function()
    host.configure { language = function() error("the locale service is down") end }
    host.start()
    local errors = host.errors()
    test.eq(#errors, 1)
    test.contains(errors[1], "the locale service is down")
    test.eq(test.calls("CorvanePIP", "CorvanePIPInitializeW"), {})
    test.eq(core().ObserversRegistered, false)
    core().logUTEvent("a", "b", "c")
    test.eq(test.calls("UsageJournal"), {})
    local answered = false
    QxObservations.addObserver("HostileCampaign", "ping", {}, function() answered = true end)
    host.notify("HostileCampaign", "ping")
    test.truthy(answered, "the host no longer delivers")
end)

-- A list whose metatable answers every index has no end: a handler that
-- walks a list it is given must stop at the list's own last element.
test.case("a list without end does not keep a handler looping", function()
    host.start()
    local collection = { name = "Added during onboarding" }
    host.notify("ImportAddForAutoSync", "AutoSyncCollectionCreated", collection, false)
    local endless = setmetatable({}, { __index = function() return {} end })
    local mark = test.mark()
    host.notify("CollectionOperations", "syncStateChanged", endless, false)
    host.notify("CollectionOperations", "syncStateChanged", setmetatable({ {} }, getmetatable(endless)), false)
    test.eq(test.events(mark), {})
    host.notify("CollectionOperations", "syncStateChanged", { {}, collection }, false)
    test.eq(test.events(mark), { { "Import", "Onboarding", "firstCollectionSyncOff" } })
    test.noErrors()
end)

-------------------------------------------------------------------------------
-- Library files that exist but cannot be loaded
-------------------------------------------------------------------------------

-- Made once beside the build's own faulty stand-ins: an empty file, and the
-- first 16 KiB of each real library (its headers intact, its segments cut
-- off, as an interrupted copy leaves it).
local function fixture(name, contents)
    local path = test.artifact(name)
    local existing = io.open(path, "rb")
    if existing then
        existing:close()
        return path
    end
    local out = assert(io.open(path .. ".part", "wb"))
    out:write(contents())
    out:close()
    assert(os.rename(path .. ".part", path))
    return path
end

local function headOf(library)
    return function()
        local f = assert(io.open(test.artifact("../bin/" .. library), "rb"))
        local head = f:read(16384)
        f:close()
        return head
    end
end

local EMPTY = fixture("hostile-empty.dll", function() return "" end)
local TEXT = test.artifact("CorvanePIP-not-loadable.dll")
local CUT = {
    ["CorvanePIP.dll"] = fixture("hostile-CorvanePIP-cut.dll", headOf("CorvanePIP.dll")),
    ["UsageJournal.dll"] = fixture("hostile-UsageJournal-cut.dll", headOf("UsageJournal.dll")),
    ["Waymark.dll"] = fixture("hostile-Waymark-cut.dll", headOf("Waymark.dll")),
}

local UNLOADABLE = {
    { "empty", EMPTY }, { "a text file", TEXT },
    { "cut short", function(library) return CUT[library] end },
}

local function fileFor(u, library)
    if type(u[2]) == "function" then return u[2](library) end
    return u[2]
end

for _, u in ipairs(UNLOADABLE) do
    test.case("CorvanePIP.dll " .. u[1] .. ": nothing starts, nothing is delivered",
        { stage = { replace = { ["CorvanePIP.dll"] = fileFor(u, "CorvanePIP.dll") } } }, function()
        host.start()
        test.eq(core().ObserversRegistered, false)
        core().logUTEvent("a", "b", "c")
        test.eq(test.calls("UsageJournal"), {})
        test.noErrors()
    end)

    test.case("UsageJournal.dll " .. u[1] .. ": the program starts, no group ids, no deliveries",
        { stage = { replace = { ["UsageJournal.dll"] = fileFor(u, "UsageJournal.dll") } } }, function()
        host.start()
        test.eq(#test.calls("CorvanePIP", "CorvanePIPInitializeW"), 1)
        test.eq(core().newDataGroup("Group"), nil)
        core().logUTEvent("a", "b", "c")
        test.eq(test.calls("UsageJournal"), {})
        test.noErrors()
    end)

    test.case("Waymark.dll " .. u[1] .. ": the start fails with a clear message, the host goes on",
        { stage = { replace = { ["Waymark.dll"] = fileFor(u, "Waymark.dll") } } }, function()
        local ok, message = pcall(host.start)
        test.eq(ok, false)
        test.contains(message, "Waymark.dll")
        test.eq(string.find(message, "\n"), nil, "the message is one line")
        local answered = false
        QxObservations.addObserver("HostileCampaign", "ping", {}, function() answered = true end)
        host.notify("HostileCampaign", "ping")
        test.truthy(answered, "the host no longer delivers")
    end)
end

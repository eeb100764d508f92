-- The replacement host itself: notification service, event loop, virtual
-- clock, preferences, script environment. The toolkit's behaviour rests on
-- these, so they are pinned here without the toolkit.

local function recorder()
    local seen = {}
    local observer = {}
    function observer:handle(namespace, key, ...)
        assert(self == observer)
        seen[#seen + 1] = { namespace, key, ... }
    end
    return observer, seen
end

test.case("ALL covers every key; a repeated subscription delivers once", function()
    local observer, seen = recorder()
    QxObservations.addObserver("N", "ALL", observer, "handle")
    QxObservations.addObserver("N", "ALL", observer, "handle")
    QxObservations.addObserver("N", "k", observer, "handle")
    host.notify("N", "k", 1, nil, 3)
    host.notify("N", "other", "v")
    host.notify("M", "k", "not subscribed")
    test.eq(seen, { { "N", "k", 1, nil, 3 }, { "N", "k", 1, nil, 3 }, { "N", "other", "v" } })
end)

test.case("a handler may remove its own and later subscriptions during delivery", function()
    local order = {}
    local a, b = {}, {}
    function a.handle() order[#order + 1] = "a"; QxObservations.removeObserver("N", "k", a)
        QxObservations.removeObserver("N", "k", b) end
    function b.handle() order[#order + 1] = "b" end
    QxObservations.addObserver("N", "k", a, "handle")
    QxObservations.addObserver("N", "k", b, "handle")
    host.notify("N", "k")
    host.notify("N", "k")
    test.eq(order, { "a" })
end)

test.case("removeAllObservers ends ordinary subscriptions of the namespace only", function()
    local observer, seen = recorder()
    QxObservations.addObserver("N", "a", observer, "handle")
    QxObservations.addPersistentObserver("N", "b", observer, "handle")
    QxObservations.addObserver("O", "a", observer, "handle")
    QxObservations.removeAllObservers("N")
    host.notify("N", "a")
    host.notify("N", "b")
    host.notify("O", "a")
    test.eq(seen, { { "N", "b" }, { "O", "a" } })
end)

test.case("the subscription history keeps removed subscriptions and counts what reached each", function()
    local observer = recorder()
    QxObservations.addObserver("N", "ALL", observer, "handle")
    QxObservations.addObserver("N", "k", observer, "handle")
    QxObservations.addPersistentObserver("P", "k", observer, "handle")
    QxObservations.addObserver("Q", "never", observer, "handle")
    host.notify("N", "k")
    host.notify("N", "other")
    QxObservations.removeObserver("N", "k", observer)
    host.notify("N", "k")
    -- made again after removal: still one entry, its count goes on
    QxObservations.addObserver("N", "k", observer, "handle")
    host.notify("N", "k")
    QxObservations.removeAllObservers("P")
    host.notify("P", "k")
    QxObservations.removeObserver("P", "k", observer)
    host.notify("P", "k")
    local history = {}
    for _, h in ipairs(host.subscriptionHistory()) do
        history[#history + 1] = { h.namespace, h.key, h.handler, h.persistent, h.notified }
    end
    test.eq(history, {
        { "N", "ALL", "handle", false, 4 },
        { "N", "k", "handle", false, 2 },
        { "P", "k", "handle", true, 1 },
        { "Q", "never", "handle", false, 0 },
    })
    test.eq(#host.subscriptions(), 3)
end)

test.case("an error in one handler is recorded and the others still run", { allowErrors = true }, function()
    local observer, seen = recorder()
    local broken = { handle = function() error("broken handler") end }
    QxObservations.addObserver("N", "k", broken, "handle")
    QxObservations.addObserver("N", "k", {}, "missingMethod")
    QxObservations.addObserver("N", "k", observer, "handle")
    host.notify("N", "k", "v")
    test.eq(seen, { { "N", "k", "v" } })
    local errors = host.errors()
    test.eq(#errors, 2)
    test.contains(errors[1], "broken handler")
    test.contains(errors[2], "missingMethod")
    test.eq(#test.calls("host", "error"), 2)
end)

test.case("delays and pulses run in time order on the virtual clock", function()
    local log = {}
    QxEventLoop.onPulse(300, function() log[#log + 1] = "pulse@" .. host.now() end)
    QxEventLoop.afterDelay(60, function() log[#log + 1] = "delay@" .. host.now() end)
    QxEventLoop.afterDelay(600, function() log[#log + 1] = "late@" .. host.now() end)
    host.advance(599)
    test.eq(log, { "delay@60", "pulse@300" })
    host.advance(301)
    test.eq(log, { "delay@60", "pulse@300", "late@600", "pulse@600", "pulse@900" })
    test.eq(os.time(), 1767225600 + 900)
end)

test.case("an advance past the clock's end fails before anything runs, however large the value", function()
    local pulses = 0
    QxEventLoop.onPulse(300, function() pulses = pulses + 1 end)
    host.advance(600)
    for _, seconds in ipairs { 1e306, 1.7976931348623157e308, 4e12 } do
        local ok, message = pcall(host.advance, seconds)
        test.eq(ok, false, tostring(seconds))
        test.contains(message, "the clock may not pass 4000000000000 seconds")
        test.eq({ host.now(), pulses }, { 600, 2 })
    end
    -- The clock and its pulses go on as before the refusals.
    host.advance(0)
    host.advance(300)
    test.eq({ host.now(), pulses }, { 900, 3 })
end)

test.case("the clock reaches its end exactly and pulses still move on there", function()
    host.advance(4e12 - 60)
    local pulses = 0
    QxEventLoop.onPulse(0.001, function() pulses = pulses + 1 end)
    QxEventLoop.afterDelay(1e306, function() error("a delay past the clock's end ran") end)
    host.advance(60)
    test.eq({ host.now(), pulses }, { 4e12, 60000 })
    host.advance(0)
    test.eq(pulses, 60000)
    test.eq((pcall(host.advance, 0.001)), false)
end)

test.case("tasks interleave at yieldToScheduler; idle calls wait for ready tasks", function()
    local log = {}
    QxEventLoop.onIdle("idle", function() log[#log + 1] = "idle" end)
    for _, name in ipairs { "a", "b" } do
        QxEventLoop.post(function()
            log[#log + 1] = name .. "1"
            QxEventLoop.yieldToScheduler()
            log[#log + 1] = name .. "2"
        end)
    end
    host.drain()
    test.eq(log, { "a1", "b1", "a2", "b2", "idle" })
end)

test.case("a failing task is recorded and the loop goes on", { allowErrors = true }, function()
    local done = false
    QxEventLoop.post(function() QxEventLoop.yieldToScheduler(); error("task failed") end)
    QxEventLoop.post(function() done = true end)
    host.drain()
    test.truthy(done)
    test.contains(host.errors()[1], "task failed")
end)

test.case("preferences: unset reads nil; values persist in the profile", { profile = "shared" }, function()
    test.eq(QxPreferences.user.flag, nil)
    QxPreferences.user.flag = true
    QxPreferences.user.count = 3
    QxPreferences.user.name = "x"
    test.eq(QxPreferences.user.flag, true)
end)

test.case("preferences written by an earlier session on the same profile are read back", { profile = "shared" },
    function()
        test.eq({ QxPreferences.user.flag, QxPreferences.user.count, QxPreferences.user.name }, { true, 3, "x" })
        QxPreferences.user.flag = nil
        test.eq(QxPreferences.user.flag, nil)
    end)

test.case("ZSTR gives the default text, or the configured translation", function()
    test.eq(ZSTR "$$$/A/B=Line one^nLine two", "Line one\nLine two")
    test.eq(ZSTR "$$$/A/C= Leading space kept", " Leading space kept")
    host.configure { translations = { ["$$$/A/B"] = "Übersetzt" } }
    test.eq(ZSTR "$$$/A/B=Default", "Übersetzt")
    test.eq(ZSTR "no key path", "no key path")
end)

test.case("import finds host modules and exports; withoutModules hides one", function()
    test.eq(import "QxObservations", QxObservations)
    test.eq(import "NoSuchModule", nil)
    local t = {}
    export("Mine", t)
    test.eq(import "Mine", t)
    host.configure { withoutModules = { "QxScreen" } }
    test.eq(import "QxScreen", nil)
end)

test.case("configure rejects unknown keys and follows later changes", function()
    test.truthy(not pcall(host.configure, { noSuchKey = 1 }))
    test.eq(QxVersion.BUILD, 202612181432)
    host.configure { version = "14.0", build = function() return 7 end }
    test.eq({ QxVersion.VERSION, QxVersion.BUILD }, { "14.0", 7 })
end)

-- Values of the wrong type or range, each refused with the key and the value named.
local CONFIGURE_REFUSALS = {
    { { module = 5 }, "module must be a text (or false for none), not 5" },
    { { screens = "x" }, 'screens must be a table, not "x"' },
    { { language = 5 }, "language must be a text, not 5" },
    { { build = "abc" }, 'build must be a finite number of 0 or more, not "abc"' },
    { { build = 0 / 0 }, "build must be a finite number of 0 or more, not nan" },
    { { cacheLimit = 1 / 0 }, "cacheLimit must be a finite number of 0 or more, not inf" },
    { { cacheSize = -1 }, "cacheSize must be a finite number of 0 or more, not -1" },
    { { automated = "yes" }, 'automated must be true or false, not "yes"' },
    { { catalogSQL = 5 }, "catalogSQL must be a text (or false for none), not 5" },
    { { catalogID = {} }, "catalogID must be a text (or false for none), not table" },
    { { language = false }, "language must be a text, not false" },
    -- read as given, not through a service: no function stands in
    { { module = function() return "develop" end }, "module must be a text (or false for none), not function" },
    { { withoutModules = print }, "withoutModules must be a table, not function" },
    { { build = "x\ny" .. string.rep("z", 100) },
      'build must be a finite number of 0 or more, not "x\\ny' .. string.rep("z", 57) .. '" (103 bytes)' },
}

test.case("configure refuses a value of the wrong type or range, naming key and value, and sets nothing", function()
    for _, c in ipairs(CONFIGURE_REFUSALS) do
        local values, message = c[1], c[2]
        values.product = "Changed"
        local ok, err = pcall(host.configure, values)
        test.eq(ok, false, message)
        test.contains(err, "host.configure: " .. message)
        test.eq(QxVersion.PRODUCT, "Oakmere", "a refused call sets no key")
    end
end)

test.case("configure takes deliberate values: a function, false for none, any value of a key without a default",
    function()
        host.configure {
            module = false, graphicsProcessor = false, fennicPreferences = false, catalogID = false,
            catalogSQL = "SELECT 1", language = function() return "de" end, build = 7.5, cacheLimit = 0,
            mainWindow = "anything", usageStats = { rmsize = 1, vmsize = 2 },
        }
        test.eq(QxVersion.BUILD, 7.5)
    end)

-- Every key with a default refuses a value of another type and takes its
-- own default.
test.case("every key with a default checks its type", function()
    local checked = 0
    for _, key in ipairs(test.configureKeys()) do
        local default = key.default
        if default ~= nil and type(default) ~= "function" then
            checked = checked + 1
            local wrong = (type(default) == "string" or key.alsoTakes == "string") and 5 or "x"
            local ok, err = pcall(host.configure, { [key.name] = wrong })
            test.eq(ok, false, key.name)
            test.contains(err, "host.configure: " .. key.name .. " must be ")
            host.configure { [key.name] = default }
        end
    end
    test.truthy(checked > 20, "the host declares its keys")
end)

test.case("module identifiers and switchModule", function()
    local observer, seen = recorder()
    QxObservations.addObserver("ChangeModule", "message", observer, "handle")
    host.switchModule("develop")
    test.eq(QxModuleUtils.getCurrentModuleId(), "com.corvane.oakmere.develop")
    host.switchModule("print")
    test.eq(seen, {
        { "ChangeModule", "message", nil, "com.corvane.oakmere.develop" },
        { "ChangeModule", "message", "com.corvane.oakmere.develop", "com.corvane.oakmere.print" },
    })
end)

test.case("host.start loads the toolkit and publishes its exports", function()
    host.start()
    test.eq(type(import "QxWaymark"), "table")
    test.eq(type(import "OmAnalytics"), "table")
    test.eq(type((import "QxWaymark").logUTEvent), "function")
end)

test.case("in an automated run the core exports an empty table", function()
    host.configure { automated = true }
    host.start()
    test.eq(import "QxWaymark", {})
    test.eq(import "OmAnalytics", nil)
end)

test.case("a corrupt preferences file: set aside, warned about, the session goes on", { profile = "corrupt" }, function()
    local f = assert(io.open(host.profile .. "/preferences.json", "wb"))
    f:write('{"half": tr')
    f:close()
end)

test.case("...and the next session on that profile starts empty with the bad copy kept", { profile = "corrupt" },
    function()
        test.eq(QxPreferences.user.half, nil)
        local bad = assert(io.open(host.profile .. "/preferences.json.bad", "rb"))
        test.eq(bad:read("*a"), '{"half": tr')
        bad:close()
        QxPreferences.user.fresh = 1
        local good = assert(io.open(host.profile .. "/preferences.json", "rb"))
        test.contains(good:read("*a"), '"fresh": 1')
        good:close()
    end)

-- host.journal() reads by the journal commands' rule: a line that is no
-- record is skipped with a warning naming it (a full disk tears a line in
-- the middle), and a line nested more than 64 levels deep stops it.
local function appendToJournal(text)
    local file = assert(io.open(host.journalPath, "ab"))
    file:write(text)
    file:close()
end

local function fnsOf(records)
    local fns = {}
    for _, record in ipairs(records) do
        if record.lib == "test" then fns[#fns + 1] = record.fn end
    end
    return fns
end

test.case("host.journal() skips a torn line with a warning and reads the rest", function()
    appendToJournal('{"lib":"test","fn":"before"}\n{"lib":"test","fn":"torn","handle"{"lib":"test","fn":"glued"}\n'
        .. '{"lib":"test","fn":"after","deep":' .. string.rep("[", 63) .. string.rep("]", 63) .. '}\n')
    local records, warnings = host.journal()
    test.eq(fnsOf(records), { "before", "after" })
    test.eq(#warnings, 1)
    test.contains(warnings[1], ", line 2: not JSON; line skipped")
end)

test.case("host.journal() stops at a line nested too deep", function()
    appendToJournal('{"lib":"test","fn":"before"}\n{"lib":"test","fn":"deep","v":' .. string.rep("[", 64)
        .. string.rep("]", 64) .. '}\n{"lib":"test","fn":"after"}\n')
    local ok, message = pcall(host.journal)
    test.eq(ok, false)
    test.contains(message, ", line 2: not a journal record (nested more than 64 levels deep)")
end)

-- The native bridge seen from the scripts: the gate of the four emitting
-- functions, the start sequence with the machine policy and the
-- improvement-program library, deliveries to the usage-log library, and the
-- stop sequence. Each case runs in a fresh process, so the bridge's
-- process-wide flags start out false in every one.
--
-- Cases that need another start than the first call the core's native
-- initializeCpipC again after replacing entries of the core table, which the
-- start sequence looks up anew at every call.

local NO_PERSON = "NOPERSONGUID@CorvaneID"

local function core()
    return import "QxWaymark"
end

local function started(mark)
    return #test.calls("CorvanePIP", "CorvanePIPInitializeW", mark) > 0
end

-- The arguments of the last start call after `mark`.
local function startArguments(mark)
    local calls = test.calls("CorvanePIP", "CorvanePIPInitializeW", mark)
    test.truthy(#calls > 0, "CorvanePIPInitializeW was not called")
    return calls[#calls].args
end

local function functionNames(records)
    local names = {}
    for i, r in ipairs(records) do names[i] = r.fn end
    return names
end

-- Replaces the core function `name` by one that counts its calls and
-- returns `result`.
local function countCalls(name, result)
    local count = { n = 0 }
    core()[name] = function()
        count.n = count.n + 1
        return result
    end
    return count
end

-- The journal index of the first record of lib/fn, or nil.
local function firstIndex(lib, fn)
    for i, r in ipairs(host.journal()) do
        if r.lib == lib and r.fn == fn then return i end
    end
end

-- One emission of each kind, straight through the native table.
local function emitOneOfEach()
    local c = core()
    c.logUTEvent("bridge", "test", "event")
    local group = c.newDataGroup("BridgeGroup")
    c.addToGroup(group, "k", "v")
    return group, c.newDataGroupWithDetails("BridgeCategory", "BridgeSub", "BridgeDetailed")
end

local function expectNothingDelivered(mark)
    test.eq(functionNames(test.calls("UsageJournal", nil, mark)), {}, "UsageJournal was called")
end

-------------------------------------------------------------------------------
-- The gate
-------------------------------------------------------------------------------

test.case("nothing reaches the usage-log library before the start", function()
    host.start()
    local load = firstIndex("UsageJournal", "load")
    local start = firstIndex("CorvanePIP", "CorvanePIPInitializeW")
    test.truthy(start, "the program did not start")
    test.truthy(load == nil or load > start, "UsageJournal.dll was loaded before the start")
    test.noErrors()
end)

test.case("a closed gate delivers nothing and loads nothing", function()
    test.registry { enabled = test.dword(0) }
    host.start()
    local group, detailed = emitOneOfEach()
    test.eq({ group, detailed }, {}, "a group id came back through the closed gate")
    expectNothingDelivered()
    test.noErrors()
end)

test.case("every emitting function delivers while the program runs", function()
    host.start()
    local mark = test.mark()
    local group, detailed = emitOneOfEach()
    test.truthy(type(group) == "number" and type(detailed) == "number", "no group ids")
    test.eq(test.events(mark), { { "bridge", "test", "event" } })
    test.eq(test.groups(mark), {
        { category = "WM Reserved", subcategory = "WM Reserved", name = "BridgeGroup", group = group,
          keys = { { "k", "v" } } },
        { category = "BridgeCategory", subcategory = "BridgeSub", name = "BridgeDetailed", group = detailed,
          keys = {} },
    })
    for _, r in ipairs(test.calls("UsageJournal", nil, mark)) do
        test.eq(r.handle, 0x5A17, "the log handle of " .. r.fn)
    end
    host.stop()
    test.noErrors()
end)

test.case("arguments that are not texts reach the library as null", function()
    host.start()
    local mark = test.mark()
    local c = core()
    c.logUTEvent(12, nil)
    c.newDataGroupWithDetails(false, {}, 3)
    local events = test.calls("UsageJournal", "UTLogEvent", mark)
    test.eq(#events, 1)
    test.eq({ events[1].category, events[1].action, events[1].value }, {})
    local groups = test.calls("UsageJournal", "UTNewDataGroup", mark)
    test.eq({ groups[1].category, groups[1].subcategory, groups[1].name }, {})
    test.noErrors()
end)

test.case("nothing is delivered after the stop", function()
    host.start()
    host.stop()
    local mark = test.mark()
    local group = emitOneOfEach()
    test.eq(group, nil)
    expectNothingDelivered(mark)
    test.noErrors()
end)

-------------------------------------------------------------------------------
-- The machine policy
-------------------------------------------------------------------------------

local POLICIES = {
    { name = "0", registry = { enabled = test.dword(0) }, allowed = false },
    { name = "1", registry = { enabled = test.dword(1) }, allowed = true },
    { name = "absent", registry = {}, allowed = true },
    { name = "longer than 4 bytes", registry = { enabled = string.rep("\0", 8) }, allowed = true },
    { name = "key missing", registry = false, allowed = true },
}

for _, policy in ipairs(POLICIES) do
    test.case("policy value " .. policy.name, function()
        test.registry(policy.registry)
        host.start()
        test.eq(started(), policy.allowed, "started")
        test.eq(core().ObserversRegistered, policy.allowed, "ObserversRegistered")
        if not policy.allowed then
            test.eq(test.calls("CorvanePIP"), {}, "CorvanePIP.dll was touched")
            expectNothingDelivered()
        end
        test.noErrors()
    end)
end

test.case("a policy read once: a later start stays disabled", function()
    test.registry { enabled = test.dword(0) }
    host.start()
    test.registry { enabled = test.dword(1) }
    local registrations = countCalls("regObserver")
    core().initializeCpipC()
    test.eq(test.calls("CorvanePIP"), {})
    test.eq(registrations.n, 0)
    test.noErrors()
end)

test.case("a policy that disables at the start itself starts nothing", function()
    test.registry { enabled = test.dword(1) }
    host.start()
    host.stop()
    -- The next start loads the library again; the policy turns off between
    -- its preparation and the start call.
    core().checkParticipation = function()
        test.registry { enabled = test.dword(0) }
        return true
    end
    local registrations = countCalls("regObserver")
    local mark = test.mark()
    core().initializeCpipC()
    test.eq(functionNames(test.calls("CorvanePIP", nil, mark)), { "load", "CorvanePIPIsKestrelNoticeShowed" })
    test.eq(registrations.n, 0, "regObserver was called against the policy")
    test.noErrors()
end)

-------------------------------------------------------------------------------
-- The improvement-program library
-------------------------------------------------------------------------------

test.case("without CorvanePIP.dll nothing starts", { stage = { omit = { "CorvanePIP.dll" } } }, function()
    host.start()
    test.eq(test.calls("CorvanePIP"), {})
    test.eq(core().ObserversRegistered, false)
    emitOneOfEach()
    expectNothingDelivered()
    test.noErrors()
end)

test.case("a CorvanePIP.dll that cannot be loaded starts nothing",
    { stage = { replace = { ["CorvanePIP.dll"] = test.artifact("CorvanePIP-not-loadable.dll") } } }, function()
    host.start()
    test.eq(core().ObserversRegistered, false)
    expectNothingDelivered()
    test.noErrors()
end)

for _, missing in ipairs({ "CPIPTWInitialize", "CorvanePIPGetLogHandle" }) do
    test.case("a CorvanePIP.dll without " .. missing .. " is rejected and released",
        { stage = { replace = { ["CorvanePIP.dll"] = test.artifact("CorvanePIP-no-" .. missing .. ".dll") } } },
        function()
            host.start()
            test.eq(functionNames(test.calls("CorvanePIP")), { "load", "unload" })
            test.eq(core().ObserversRegistered, false)
            expectNothingDelivered()
            test.noErrors()
        end)
end

test.case("a null log handle still delivers, with handle 0",
    { stage = { replace = { ["CorvanePIP.dll"] = test.artifact("CorvanePIP-null-log-handle.dll") } } }, function()
    host.start()
    local mark = test.mark()
    emitOneOfEach()
    local deliveries = test.calls("UsageJournal", nil, mark)
    test.eq(#deliveries, 4)
    for _, r in ipairs(deliveries) do test.eq(r.handle, 0, r.fn) end
    test.noErrors()
end)

test.case("the notice already shown: participation 2 without asking the core",
    { env = { [test.names.noticeShownVariable] = "1" } }, function()
    host.start()
    test.eq(startArguments()[10], 2)
    local asked = countCalls("checkParticipation", true)
    local mark = test.mark()
    core().initializeCpipC()
    test.eq(startArguments(mark)[10], 2)
    test.eq(asked.n, 0, "checkParticipation was called")
    test.noErrors()
end)

test.case("the notice not shown: participation from the core's answer",
    { env = { [test.names.noticeShownVariable] = false } }, function()
    host.start()
    for _, answer in ipairs({ { true, 0 }, { false, 1 } }) do
        local asked = countCalls("checkParticipation", answer[1])
        local mark = test.mark()
        core().initializeCpipC()
        test.eq(asked.n, 1)
        test.eq(startArguments(mark)[10], answer[2], "participation for " .. tostring(answer[1]))
    end
    test.noErrors()
end)

test.case("an answer that is not a boolean raises and starts nothing", function()
    host.start()
    local mark = test.mark()
    countCalls("checkParticipation", "yes")
    local ok = pcall(core().initializeCpipC)
    test.eq(ok, false)
    test.eq(functionNames(test.calls("CorvanePIP", nil, mark)), { "CorvanePIPIsKestrelNoticeShowed" })

    core().checkParticipation = function() return true end
    core().isBeta = function() return 1 end
    mark = test.mark()
    test.eq(pcall(core().initializeCpipC), false)
    test.eq(test.calls("CorvanePIP", nil, mark), {}, "the start went on after isBeta raised")
end)

test.case("the fifteen arguments of the start call", function()
    host.start()
    local args = startArguments()
    local directory = args[8]
    test.eq(args, { "KX", "Oakmere", "13.1", "202612181432", "en_US", -1, test.names.defaultMainWindow, directory,
                    "OM4", 0, NO_PERSON, NO_PERSON, 0, 4, true })
    test.truthy(type(directory) == "string" and not string.find(directory, "/$"), "module directory " ..
        tostring(directory))
    local library = io.open(directory .. "/CorvanePIP.dll", "rb")
    test.truthy(library, "no CorvanePIP.dll in the module directory " .. directory)
    library:close()
    test.eq(functionNames(test.calls("CorvanePIP")), { "load", "CorvanePIPIsKestrelNoticeShowed",
        "CorvanePIPSetProductDisplayNameW", "CorvanePIPEnableCrashDetection", "CorvanePIPInitializeW" })
    test.eq(test.calls("CorvanePIP", "CorvanePIPEnableCrashDetection")[1].enabled, true)
    test.noErrors()
end)

test.case("the module directory is the staged executable's", { stage = {} }, function()
    host.start()
    local directory = startArguments()[8]
    -- Without a trailing separator, which is '\' on Windows and '/' elsewhere.
    test.truthy(string.find(directory, "[/\\]stage$"), "module directory " .. tostring(directory))
    test.noErrors()
end)

test.case("a display name outside ASCII reaches the library as that text", function()
    local name = "Helfen Sie, Oakm\195\168re zu verbessern"
    host.configure { translations = { ["$$$/QxWaymark/display/CpipDisplay"] = name } }
    host.start()
    local handed = test.calls("CorvanePIP", "CorvanePIPSetProductDisplayNameW")
    test.eq(#handed, 1)
    test.eq(handed[1].status, 0)
    test.eq(handed[1].names, { name })
    test.noErrors()
end)

test.case("a display name that is not UTF-8 is handed over as no name, status 5", function()
    host.configure { translations = { ["$$$/QxWaymark/display/CpipDisplay"] = "Oakm\232re" } }
    host.start()
    local handed = test.calls("CorvanePIP", "CorvanePIPSetProductDisplayNameW")
    test.eq(#handed, 1)
    test.eq(handed[1].status, 5)
    test.eq(handed[1].names, nil)
    test.truthy(started(), "a failed conversion must not stop the start")
    test.noErrors()
end)

test.case("getter results: cut at 1023 bytes, empty for what is no text", function()
    host.configure { version = string.rep("v", 2000) }
    host.start()
    test.eq(startArguments()[3], string.rep("v", 1023))

    local c = core()
    c.getLang = function() return nil end
    c.getVersion = function() return 13.1 end
    c.getBuildNum = function() return string.rep("b", 1023) end
    local mark = test.mark()
    c.initializeCpipC()
    local args = startArguments(mark)
    test.eq({ args[3], args[4], args[5] }, { "", string.rep("b", 1023), "" })
    test.noErrors()
end)

test.case("a repeated start repeats the whole sequence", function()
    host.start()
    local registrations = countCalls("regObserver")
    local mark = test.mark()
    core().initializeCpipC()
    test.eq(functionNames(test.calls("CorvanePIP", nil, mark)), { "CorvanePIPIsKestrelNoticeShowed",
        "CorvanePIPSetProductDisplayNameW", "CorvanePIPEnableCrashDetection", "CorvanePIPInitializeW" })
    test.eq(registrations.n, 1)
    test.noErrors()
end)

-------------------------------------------------------------------------------
-- The usage-log library
-------------------------------------------------------------------------------

test.case("group ids: truncated toward zero, dropped when no 32-bit integer", function()
    host.start()
    local mark = test.mark()
    local c = core()
    for _, id in ipairs({ 3.9, -2.5, -0.5, 0 / 0, 1 / 0, -1 / 0, 2 ^ 40, -2 ^ 31 - 1, 2 ^ 31 - 0.5 }) do
        c.addToGroup(id, "id", tostring(id))
    end
    local delivered = {}
    for _, r in ipairs(test.calls("UsageJournal", "UTAddToGroup", mark)) do
        delivered[#delivered + 1] = { r.group, r.value }
    end
    test.eq(delivered, { { 3, "3.9" }, { -2, "-2.5" }, { 0, "-0.5" }, { 2147483647, tostring(2 ^ 31 - 0.5) } })
    test.noErrors()
end)

test.case("group ids come from the library", function()
    host.start()
    local mark = test.mark()
    local first = core().newDataGroup("First")
    local second = core().newDataGroupWithDetails("c", "s", "Second")
    test.eq(second, first + 1)
    local opened = test.calls("UsageJournal", "UTNewDataGroup", mark)
    test.eq({ opened[1].group, opened[2].group }, { first, second })
    test.noErrors()
end)

test.case("without UsageJournal.dll nothing is delivered and no group id returned",
    { stage = { omit = { "UsageJournal.dll" } } }, function()
    host.start()
    test.truthy(started(), "the program did not start")
    local group, detailed = emitOneOfEach()
    test.eq({ group, detailed }, {})
    test.eq(test.calls("UsageJournal"), {})
    test.noErrors()
end)

test.case("a usage-log library without UTAddToGroup is released at once and tried once",
    { stage = { replace = { ["UsageJournal.dll"] = test.artifact("UsageJournal-no-UTAddToGroup.dll") } } },
    function()
        host.start()
        local group = emitOneOfEach()
        test.eq(group, nil)
        emitOneOfEach()
        test.eq(functionNames(test.calls("UsageJournal")), { "load", "unload" })
        test.noErrors()
    end)

-------------------------------------------------------------------------------
-- The stop
-------------------------------------------------------------------------------

test.case("the stop records the duration inside the gate, then releases both libraries", function()
    host.start()
    core().recordDuration = function() core().logUTEvent("Session", "Duration", "10mins") end
    emitOneOfEach()
    local mark = test.mark()
    host.stop()
    test.eq(functionNames(test.calls(nil, nil, mark)), { "UTLogEvent", "CorvanePIPTerminate", "unload", "unload" })
    test.eq(test.events(mark), { { "Session", "Duration", "10mins" } })
    test.noErrors()
end)

test.case("a second stop neither records the duration nor releases anything", function()
    host.start()
    local durations = countCalls("recordDuration")
    host.stop()
    local mark = test.mark()
    core().terminateCpip()
    test.eq(durations.n, 1)
    test.eq(test.calls(nil, nil, mark), {})
    test.noErrors()
end)

test.case("a stop before any start only records the duration", function()
    test.registry { enabled = test.dword(0) }
    host.start()
    local durations = countCalls("recordDuration")
    host.stop()
    test.eq(durations.n, 1)
    test.eq(test.calls("CorvanePIP"), {})
    test.noErrors()
end)

test.case("a start after the stop starts the program again but emits nothing", function()
    host.start()
    host.stop()
    local registrations = countCalls("regObserver")
    local mark = test.mark()
    core().initializeCpipC()
    test.truthy(started(mark), "the program did not start again")
    test.eq(registrations.n, 1)
    emitOneOfEach()
    expectNothingDelivered(mark)
    test.noErrors()
end)

test.case("after the stop a disabling policy never calls into the released library", function()
    host.start()
    host.stop()
    test.registry { enabled = test.dword(0) }
    local mark = test.mark()
    core().initializeCpipC()
    test.eq(test.calls("CorvanePIP", nil, mark), {})
    test.noErrors()
end)

-- The onboarding auto-sync tracker through the host: the creation of the
-- onboarding collection, the switch-on that the creation causes (not
-- reported) and every later switch of that collection (reported).

local function startSession()
    host.start()
    return test.mark()
end

local function created(collection, toBeSynced)
    host.notify("ImportAddForAutoSync", "AutoSyncCollectionCreated", collection, toBeSynced)
end

local function switched(collections, state)
    host.notify("CollectionOperations", "syncStateChanged", collections, state)
end

local function creationGroups(mark)
    local out = {}
    for _, g in ipairs(test.groups(mark)) do
        out[#out + 1] = { g.category, g.subcategory, g.name, g.keys }
    end
    return out
end

local ON = { "Import", "Onboarding", "firstCollectionSyncOn" }
local OFF = { "Import", "Onboarding", "firstCollectionSyncOff" }

-- Each case: the creation's second value, then the switches as {listed?, state}
-- (listed: whether the array names the tracked collection), and the events.
local SWITCH_CASES = {
    { name = "the switch-on that the creation causes is not reported, later switches are",
      toBeSynced = true, switches = { { true, true }, { true, false }, { true, true } }, events = { OFF, ON } },
    { name = "a collection not to be synced reports its first switch-on at once",
      toBeSynced = false, switches = { { true, true }, { true, true } }, events = { ON, ON } },
    { name = "a switch-off before the switch-on is reported and the switch-on is still swallowed",
      toBeSynced = true, switches = { { true, false }, { true, true }, { true, true } }, events = { OFF, ON } },
    { name = "switches of other collections neither report nor use up the swallowed switch-on",
      toBeSynced = true, switches = { { false, true }, { false, false }, { true, true }, { true, false } },
      events = { OFF } },
    { name = "any true state counts as a switch-on",
      toBeSynced = true, switches = { { true, 1 }, { true, "on" } }, events = { { "Import", "Onboarding" } } },
    { name = "a state that is neither on nor off is reported without a value",
      toBeSynced = false, switches = { { true, "pending" }, { true, nil }, { true, false } },
      events = { { "Import", "Onboarding" }, { "Import", "Onboarding" }, OFF } },
}

for _, c in ipairs(SWITCH_CASES) do
    test.case(c.name, function()
        local m = startSession()
        local onboarding = { name = "Onboarding 2026-01-01" }
        local other = { name = "Travel" }
        created(onboarding, c.toBeSynced)
        for _, s in ipairs(c.switches) do
            switched(s[1] and { other, onboarding } or { other }, s[2])
        end
        test.eq(test.events(m), c.events)
        test.eq(creationGroups(m), { { "Import", "Onboarding", "AutoSyncCollection", {
            { "CollectionCreated", "Yes" },
            { "CollectionToBeSynced", c.toBeSynced and "Yes" or "No" } } } })
    end)
end

test.case("switches before any creation report nothing", function()
    local m = startSession()
    switched({ 1, 2, 3 }, true)
    switched({ 1, 2, 3 }, false)
    test.eq(test.events(m), {})
    test.eq(test.groups(m), {})
end)

test.case("two creations add to one group and only the second collection is tracked", function()
    local m = startSession()
    created(101, true)
    created(202, "maybe")
    switched({ 101 }, false)
    switched({ 303, 202 }, true)
    switched({ 202 }, false)
    test.eq(creationGroups(m), { { "Import", "Onboarding", "AutoSyncCollection", {
        { "CollectionCreated", "Yes" }, { "CollectionToBeSynced", "Yes" },
        { "CollectionCreated", "Yes" }, { "CollectionToBeSynced" } } } })
    -- "maybe" is a true value: the first switch-on of 202 is swallowed
    test.eq(test.events(m), { OFF })
end)

test.case("the array is read up to its first hole, plain equality", function()
    local m = startSession()
    created("onboarding-7", false)
    switched({ "other", nil, "onboarding-7" }, true)
    switched({ "onboarding-7 " }, true)
    switched({ false, "onboarding-7" }, true)
    test.eq(test.events(m), { ON })
end)

test.case("bad input: no handler fails on values of the wrong type", function()
    startSession()
    local odd = { {}, 42, true, false, "text", 0 / 0 }
    for _, v in ipairs(odd) do switched(v, v) end
    switched()
    created()
    for _, v in ipairs(odd) do
        switched(v, true)
        created(v, v)
    end
    test.noErrors()
    -- a missing collection tracks nothing; NaN never equals itself
    local m2 = test.mark()
    created(nil, false)
    switched({ 1 }, true)
    created(0 / 0, false)
    switched({ 0 / 0 }, true)
    test.eq(test.events(m2), {})
end)

test.case("bad input: a collection list that is not an array lists nothing", function()
    local m = startSession()
    created("onboarding", false)
    for _, v in ipairs({ "onboarding", 7, true }) do switched(v, true) end
    switched({ "onboarding" }, true)
    test.eq(test.events(m), { ON })
end)

test.case("in an automated run the onboarding tracker is an empty table", function()
    host.configure { automated = true }
    host.start()
    test.eq(import "QxWaymarkOnboardingAutoSync", {})
    for _, s in ipairs(host.subscriptions()) do
        test.truthy(s.observer ~= "QxWaymarkOnboardingAutoSync")
    end
end)

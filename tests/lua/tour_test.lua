-- The tour (examples/sessions/tour.lua) is the walk through the host that
-- `make run` shows and the data dictionary is made from, so it has to reach
-- every handler of the toolkit. A subscription added to a tracker without a
-- tour step that notifies it fails here.

local here = string.match(debug.getinfo(1, "S").source, "^@(.*)/[^/]*$") or "."
local TOUR = here .. "/../../examples/sessions/tour.lua"

-- Every table that makes subscriptions: the core and its nine trackers.
local OBSERVERS = {
    "QxWaymark", "QxWaymarkDevelop", "QxWaymarkGeneral", "QxWaymarkImport", "QxWaymarkImportNRX",
    "QxWaymarkLibrary", "QxWaymarkOnboardingAutoSync", "QxWaymarkSlideshow", "QxWaymarkTouchEvents",
    "QxWaymarkVideo",
}

local function describe(s)
    return string.format("%s %s/%s -> %s", s.observer, tostring(s.namespace), tostring(s.key), tostring(s.handler))
end

test.case("the tour notifies every subscription the toolkit made during it", function()
    dofile(TOUR)
    local history = host.subscriptionHistory()
    local made, unreached = {}, {}
    for _, s in ipairs(history) do
        made[describe(s)] = true
        if s.notified == 0 then unreached[#unreached + 1] = describe(s) end
    end
    test.eq(unreached, {}, "subscriptions no step of " .. TOUR .. " notifies (add a step to the tour)")

    -- The history must hold what is live at the end too, and come from
    -- every observer table: an empty or partial registration would make
    -- the check above pass for nothing.
    for _, s in ipairs(host.subscriptions()) do
        test.truthy(made[describe(s)], "live subscription missing from the history: " .. describe(s))
    end
    local observers = {}
    for _, s in ipairs(history) do observers[s.observer] = true end
    for _, name in ipairs(OBSERVERS) do
        test.truthy(observers[name], name .. " made no subscription during the tour")
    end
end)

test.case("the tour sends every kind of report and shuts down cleanly", function()
    dofile(TOUR)
    test.noErrors()
    local sent = {}
    for _, r in ipairs(host.journal()) do sent[r.lib .. " " .. r.fn] = (sent[r.lib .. " " .. r.fn] or 0) + 1 end
    for _, call in ipairs({
        "CorvanePIP CorvanePIPInitializeW", "CorvanePIP CorvanePIPTerminate", "UsageJournal UTLogEvent",
        "UsageJournal UTNewDataGroup", "UsageJournal UTAddToGroup", "UsageJournal unload",
    }) do
        test.truthy(sent[call], "the tour's journal has no " .. call)
    end
end)

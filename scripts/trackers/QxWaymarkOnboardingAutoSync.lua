-- Onboarding auto-sync tracker: the collection that the host creates for
-- cloud synchronisation while images are added during onboarding. It records
-- the creation, then every switch of that collection's synchronisation,
-- except the switch-on that the creation itself causes.

local Tracker = require "QxWaymarkTracker"
if Tracker.automatedRun "QxWaymarkOnboardingAutoSync" then return end

local CATEGORY = "Import"

local YES_NO = Tracker.YES_NO
-- The subcategory of the collection's group, and the action of its
-- switches.
local ONBOARDING = "Onboarding"
-- The collection's group and its keys.
local GROUP = { name = "AutoSyncCollection", created = "CollectionCreated", toBeSynced = "CollectionToBeSynced" }
local SYNC_STATE_LABELS = { [true] = "firstCollectionSyncOn", [false] = "firstCollectionSyncOff" }

local SUBSCRIPTIONS = {
    { "ImportAddForAutoSync", "AutoSyncCollectionCreated", "autoSyncCollectionCreationHandler" },
    { "CollectionOperations", "syncStateChanged", "autoSyncCollectionSyncToggleHandler" },
}

-- The cached group is only the collection's, never forgotten, so every
-- creation of a run adds to one group.
local M, link = Tracker.module {
    subscriptions = SUBSCRIPTIONS,
    forwarders = true,
    groups = { category = CATEGORY, new = "getGroupIdNew", cachedOrNew = "getGroupIdCachedOrNew",
               clear = "clearCachedGroupId" },
}

local trackedCollection
local pendingInitialSwitchOn = false

function M.autoSyncCollectionCreationHandler(_, _, _, collection, toBeSynced)
    trackedCollection = collection
    pendingInitialSwitchOn = toBeSynced
    local groupId = M.getGroupIdCachedOrNew(ONBOARDING, GROUP.name)
    link.addToGroup(groupId, GROUP.created, YES_NO[true])
    link.addToGroup(groupId, GROUP.toBeSynced, YES_NO[toBeSynced])
end

-- The collections come as an array; anything else lists none of them. The
-- walk reads the array itself (ipairs reads raw in Lua 5.1), so a table
-- whose metatable answers every index cannot keep the host's delivery in an
-- endless loop.
local function listsTrackedCollection(collections)
    if type(collections) ~= "table" then return false end
    for _, collection in ipairs(collections) do
        if collection == trackedCollection then return true end
    end
    return false
end

function M.autoSyncCollectionSyncToggleHandler(_, _, _, collections, newState)
    if trackedCollection == nil then return end
    if not listsTrackedCollection(collections) then return end
    if pendingInitialSwitchOn and newState then
        pendingInitialSwitchOn = false
        return
    end
    link.logEvent(CATEGORY, ONBOARDING, SYNC_STATE_LABELS[newState])
end

Tracker.declare("QxWaymarkOnboardingAutoSync", {
    subscriptions = { SUBSCRIPTIONS },
    rows = function() return { CATEGORY = CATEGORY, ONBOARDING = ONBOARDING, GROUP = GROUP, SYNC_STATE_LABELS = SYNC_STATE_LABELS } end,
})

return M

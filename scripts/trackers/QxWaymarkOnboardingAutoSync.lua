-- Onboarding auto-sync tracker: the collection that the host creates for
-- cloud synchronisation while images are added during onboarding. It records
-- the creation, then every switch of that collection's synchronisation,
-- except the switch-on that the creation itself causes.

local Tracker = require "QxWaymarkTracker"
if Tracker.automatedRun "QxWaymarkOnboardingAutoSync" then return end

local CATEGORY = "Import"

local YES_NO = { [true] = "Yes", [false] = "No" }
local SYNC_STATE_LABELS = { [true] = "firstCollectionSyncOn", [false] = "firstCollectionSyncOff" }

local SUBSCRIPTIONS = {
    { "ImportAddForAutoSync", "AutoSyncCollectionCreated", "autoSyncCollectionCreationHandler" },
    { "CollectionOperations", "syncStateChanged", "autoSyncCollectionSyncToggleHandler" },
}

-- The cached group is only "AutoSyncCollection", never forgotten, so every
-- creation of a run adds to one group.
local M = Tracker.module {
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
    local groupId = M.getGroupIdCachedOrNew("Onboarding", "AutoSyncCollection")
    M.addToGroup(groupId, "CollectionCreated", "Yes")
    M.addToGroup(groupId, "CollectionToBeSynced", YES_NO[toBeSynced])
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
    M.logEvent(CATEGORY, "Onboarding", SYNC_STATE_LABELS[newState])
end

---------------------------------------------------------------------------
-- What the tracker sends and reads
---------------------------------------------------------------------------

local K = Tracker.kinds

local function reports()
    return {
        reports = {
            { group = { CATEGORY, "Onboarding", "AutoSyncCollection" },
              about = "the collection made for cloud synchronisation during onboarding",
              keys = {
                  { "CollectionCreated", K.label { "Yes" } },
                  { "CollectionToBeSynced", K.label(K.valuesOf(YES_NO), { absent = true }) },
              } },
            { event = { CATEGORY, "Onboarding" }, value = K.label(K.valuesOf(SYNC_STATE_LABELS), { absent = true }),
              about = "that collection's synchronisation switched on or off" },
        },
        reads = {
            autoSyncCollectionCreationHandler = "the collection and whether it is to be synchronised (two values)",
            autoSyncCollectionSyncToggleHandler = "the collections switched (an array) and their new state",
        },
    }
end

Tracker.declare("QxWaymarkOnboardingAutoSync", { subscriptions = { SUBSCRIPTIONS }, reports = reports })

return M

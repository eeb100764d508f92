-- Onboarding auto-sync tracker: the collection that the host creates for
-- cloud synchronisation while images are added during onboarding. It records
-- the creation, then every switch of that collection's synchronisation,
-- except the switch-on that the creation itself causes.

local Automation = import "Automation"

if Automation.runIsAutomated() then
    local empty = {}
    export("QxWaymarkOnboardingAutoSync", empty)
    return empty
end

local QxObservations = import "QxObservations"

local CATEGORY = "Import"

local YES_NO = { [true] = "Yes", [false] = "No" }
local SYNC_STATE_LABELS = { [true] = "firstCollectionSyncOn", [false] = "firstCollectionSyncOff" }

local SUBSCRIPTIONS = {
    { "ImportAddForAutoSync", "AutoSyncCollectionCreated", "autoSyncCollectionCreationHandler" },
    { "CollectionOperations", "syncStateChanged", "autoSyncCollectionSyncToggleHandler" },
}

local M = {}

local ownTable
local coreTable
-- Group name to group id; only "AutoSyncCollection", never forgotten, so
-- every creation of a run adds to one group.
local groupIdCache = {}
local trackedCollection
local pendingInitialSwitchOn = false

function M:initializeCpip()
    ownTable = self
end

function M.regObserver(core)
    coreTable = core
    for _, s in ipairs(SUBSCRIPTIONS) do
        QxObservations.addObserver(s[1], s[2], ownTable, s[3])
    end
end

function M.logEvent(category, action, value)
    coreTable.logUTEvent(category, action, value)
end

function M.addToGroup(groupId, key, value)
    coreTable.addToGroup(groupId, key, value)
end

function M.getGroupIdNew(subcategory, name)
    return coreTable.newDataGroupWithDetails(CATEGORY, subcategory, name)
end

function M.getGroupIdCachedOrNew(subcategory, name)
    local groupId = groupIdCache[name]
    if groupId == nil then
        groupId = M.getGroupIdNew(subcategory, name)
        groupIdCache[name] = groupId
    end
    return groupId
end

function M.clearCachedGroupId(name)
    groupIdCache[name] = nil
end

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

return M

-- What the catalog holds: the collections and their nesting, the
-- collections synchronised to the cloud, the cameras, lenses and file
-- formats of the images (posted tasks that read the catalog through the
-- queries of OmcatWaymarkQueries), and the image, process-version and
-- file-type counts that the host notifies.
--
-- Part of the core QxWaymark: its handlers become fields of the core table,
-- the core table is their observer, and bind hands it over at the start.
local QxDataRequestUtils = import "QxDataRequestUtils"
local QxEventLoop = import "QxEventLoop"
local QxLibrary = import "QxLibrary"
local QxObservations = import "QxObservations"
local QxStoreProviderUtils = import "QxStoreProviderUtils"
local Tracker = require "QxWaymarkTracker"

local M = {}

-- Subscriptions of the core table (made by the core's regObserver among its
-- own). The process-version and file-type groups are named after their
-- notification's key.
local CATALOG = "Catalog"
M.SUBSCRIPTIONS = {
    image = { CATALOG, "ImageNum", "observeCatalogImageNum" },
    processVersion = { CATALOG, "ProcessVersion", "observeCatalogProcessVersion" },
    fileType = { CATALOG, "FileType", "observeCatalogFileType" },
    trackedCollections = { "QxWFSyncTrackImages", "trackedCollectionsChanged", "observeTrackedCollections" },
}
local TRACKED = M.SUBSCRIPTIONS.trackedCollections
local QxWFSyncTrackImages = import(TRACKED[1])   -- the host's module posts under its own name

-- The names of the groups and keys sent, for the handlers below and for
-- the definitions. The image count's group is spelt so on the receiving
-- side.
local SENT = {
    collections = { "Library", "Collections", "CollectionDetails", count = "Count", depth = "HierarchyDepth",
                    synchronised = "SyncCollectionCount" },
    cameras = { "OmCameras", CATALOG, "CatalogCameraInfo", camera = "Camera", lens = "Lens",
                format = "ImageFormat", images = "Images" },
    imageCount = { name = Tracker.spelt "CatlogImageCount", count = "ImageCount", catalog = "CatalogID" },
}
SENT.processVersion, SENT.fileType = M.SUBSCRIPTIONS.processVersion, M.SUBSCRIPTIONS.fileType
M.SENT = SENT

local core                  -- the core table, from bind
local collectionList        -- collection identifiers, once the collection-details task has them
local trackedCollectionsNotifications = 0

function M.bind(coreTable)
    core = coreTable
end

-- Up to the next multiple of 100, as text; nil for what is no finite number.
local function roundedToHundreds(value)
    local number = tonumber(value)
    if not number or number ~= number or number == math.huge or number == -math.huge then return nil end
    local rounded = math.ceil(number / 100) * 100
    -- math.ceil of a small negative count is -0, which tostring writes "-0".
    if rounded == 0 then rounded = 0 end
    return Tracker.text(rounded)
end

local function catalogQuery(functionName)
    local catalog = QxLibrary.activeCatalog()
    return QxDataRequestUtils.requireDataAndWait(catalog, _BUNDLE, "OmcatWaymarkQueries", functionName)
end

local function largestHierarchyDepth(genealogies)
    local depth = 0
    if type(genealogies) ~= "table" then return depth end
    for index = 1, #genealogies do
        local genealogy = genealogies[index]
        if type(genealogy) == "string" then
            local _, levels = string.gsub(genealogy, "/", "")
            if levels > depth then depth = levels end
        end
    end
    return depth
end

-- A reply without a table reports nothing and leaves the collection list
-- absent, as if the catalog had not answered.
local function collectionDetailsTask()
    local details = catalogQuery("getCatalogDetails")
    QxEventLoop.yieldToScheduler()
    if type(details) ~= "table" then return end
    local sent = SENT.collections
    local group = core.newDataGroupWithDetails(sent[1], sent[2], sent[3])
    core.addToGroup(group, sent.count, Tracker.text((tonumber(details.collectionCount) or 0) - 1))
    core.addToGroup(group, sent.depth, Tracker.text(largestHierarchyDepth(details.genealogies)))
    if type(details.collections) == "table" then collectionList = details.collections end
    QxEventLoop.yieldToScheduler()
end

local function cameraDetailsTask()
    local details = catalogQuery("getCameraDetails")
    QxEventLoop.yieldToScheduler()
    local records = type(details) == "table" and details.lensAndCameraData
    if type(records) == "table" then
        for _, record in ipairs(records) do
            if type(record) == "table" then
                local sent = SENT.cameras
                local group = core.newDataGroupWithDetails(sent[1], sent[2], sent[3])
                core.addToGroup(group, sent.camera, record.camera)
                core.addToGroup(group, sent.lens, record.lens)
                core.addToGroup(group, sent.format, record.imgFormat)
                core.addToGroup(group, sent.images, Tracker.text(record.imgCount))
            end
        end
    end
    QxEventLoop.yieldToScheduler()
end

function M.recordCollectionDetails()
    QxEventLoop.post(collectionDetailsTask)
end

function M.recordCameraDetails()
    QxEventLoop.post(cameraDetailsTask)
end

-- Acts once per run: the first notification is ignored, the second counts
-- the synchronised collections and ends the subscription.
function M.observeTrackedCollections()
    trackedCollectionsNotifications = trackedCollectionsNotifications + 1
    if trackedCollectionsNotifications <= 1 then return end
    if collectionList then
        local tracked = 0
        for index = 1, #collectionList do
            if QxWFSyncTrackImages.isCollectionIdTracked(collectionList[index]) then tracked = tracked + 1 end
        end
        local sent = SENT.collections
        local group = core.newDataGroupWithDetails(sent[1], sent[2], sent[3])
        core.addToGroup(group, sent.synchronised, Tracker.text(tracked))
    end
    QxObservations.removeObserver(TRACKED[1], TRACKED[2], core)
end

-- A count that is no finite number is dropped: there is nothing to round.
function M.observeCatalogImageNum(_, _, _, count)
    local rounded = roundedToHundreds(count)
    if not rounded then return end
    local sent = SENT.imageCount
    local group = core.newDataGroup(sent.name)
    core.addToGroup(group, sent.count, rounded)
    local catalog = QxLibrary.activeCatalog()
    local variables = type(catalog) == "table" and catalog.variables
    local catalogId = type(variables) == "table" and variables[QxStoreProviderUtils.kCatalogIDVariableName]
    if catalogId ~= nil and catalogId ~= false then core.addToGroup(group, sent.catalog, catalogId) end
end

-- A version that is no scalar goes out as Tracker.NOT_SCALAR. Keys go out
-- in the order pairs visits them (see observeCatalogFileType).
function M.observeCatalogProcessVersion(_, _, key, versions)
    if type(versions) ~= "table" then return end
    local group = core.newDataGroup(key)
    for version, count in pairs(versions) do
        core.addToGroup(group, Tracker.text(version), Tracker.text(tonumber(count)))
    end
end

-- Array entries are skipped; an entry whose number cannot be rounded is
-- left out, the others are still reported. A file type that is no scalar
-- goes out as Tracker.NOT_SCALAR.
-- The keys go out in the order pairs visits them, which the host's texts
-- and numbers fix alone; only where the host also gives a key that is a
-- table or a function (hashed by its address) can that order vary.
function M.observeCatalogFileType(_, _, key, fileTypes)
    if type(fileTypes) ~= "table" then return end
    local group = core.newDataGroup(key)
    for fileType, count in pairs(fileTypes) do
        local name = Tracker.text(fileType)
        local rounded = roundedToHundreds(count)
        if not string.match(name, "^%d+$") and rounded then core.addToGroup(group, name, rounded) end
    end
end

return M

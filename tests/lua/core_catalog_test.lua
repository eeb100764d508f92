-- Catalog statistics: the collection details at start, the synchronised
-- collections, the camera and lens statistics on small catalogs, and the
-- counts the host notifies.

local COLLECTIONS = [[
INSERT INTO QxLibraryCollection (id_local, creationId, genealogy, name, systemOnly) VALUES
    (11, 'com.corvane.oakmere.library.collection', '/11', 'quick collection', 1),
    (12, 'com.corvane.oakmere.library.group', '/12', 'Travel', 0),
    (13, 'com.corvane.oakmere.library.collection', '/12/13', 'Iceland', 0),
    (14, 'com.corvane.oakmere.library.smart_collection', '/12/14', 'Five Stars', 0),
    (15, 'com.corvane.oakmere.library.group', '/12/15', 'Lisbon', 0),
    (16, 'com.corvane.oakmere.library.collection', '/12/15/16', 'Day 1', 0),
    (17, 'comXcorvaneXoakmereXlibraryXcollection', '/17', 'look-alike', 0);
]]

-- Two cameras with a named lens, no lens, and a lens reference without a
-- name row; an image without a camera model, one whose model has no row,
-- and two whose lens references are no integers.
local CAMERAS = [[
INSERT INTO QxInternedExifCameraModel (id_local, value) VALUES (1, 'Canon EOS R5'), (2, 'Pixel 7');
INSERT INTO QxInternedExifLens (id_local, value) VALUES (10, 'RF24-105mm F4 L IS USM');
INSERT INTO Corvane_images (id_local, id_global, fileFormat) VALUES
    (101, 'A101', 'RAW'), (102, 'A102', 'RAW'), (103, 'A103', 'JPG'), (104, 'A104', 'DNG'), (105, 'A105', 'RAW'),
    (106, 'A106', 'HEIC'), (107, 'A107', 'TIFF'), (108, 'A108', 'JPG'), (109, 'A109', 'RAW'), (110, 'A110', 'RAW');
INSERT INTO QxHarvestedExifMetadata (id_local, image, cameraModelRef, lensRef) VALUES
    (201, 101, 1, 10), (202, 102, 1, 10), (203, 103, 1, 10), (204, 104, 1, NULL), (205, 105, 1, 99),
    (206, 106, 2, NULL), (207, 107, NULL, NULL), (208, 108, 3, NULL), (209, 109, 1, '0) OR (1=1'), (210, 110, 1, 2.5);
]]

local function startOn(fixture, config)
    host.configure { catalogSQL = fixture }
    if config then host.configure(config) end
    host.start()
end

local function collectionGroups(mark)
    local out = {}
    for _, g in ipairs(test.groups(mark)) do
        if g.name == "CollectionDetails" then out[#out + 1] = { g.category, g.subcategory, g.keys } end
    end
    return out
end

local function tracked()
    host.notify("QxWFSyncTrackImages", "trackedCollectionsChanged", { 13 })
end

---------------------------------------------------------------------------
-- Collections
---------------------------------------------------------------------------
local COLLECTION_CASES = {
    { name = "counts the ordinary collections but one and the deepest genealogy", fixture = COLLECTIONS,
      keys = { { "Count", "2" }, { "HierarchyDepth", "3" } } },
    { name = "an empty catalog has a count of -1 and a depth of 0", fixture = "SELECT 1",
      keys = { { "Count", "-1" }, { "HierarchyDepth", "0" } } },
}

for _, c in ipairs(COLLECTION_CASES) do
    test.case("collection details " .. c.name, function()
        startOn(c.fixture)
        test.eq(collectionGroups(), { { "Library", "Collections", c.keys } })
    end)
end

test.case("collection details of the default catalog", function()
    host.start()
    local groups = test.groupValues("CollectionDetails")
    test.eq(#groups, 1)
    test.truthy(tonumber(groups[1].Count) > 0 and tonumber(groups[1].HierarchyDepth) >= 2, test.render(groups))
end)

test.case("collection details are posted also when the improvement program does not start", function()
    test.registry { enabled = test.dword(0) }
    local asked = {}
    local requireDataAndWait = QxDataRequestUtils.requireDataAndWait
    QxDataRequestUtils.requireDataAndWait = function(catalog, bundle, module, name)
        asked[#asked + 1] = module .. "." .. name
        return requireDataAndWait(catalog, bundle, module, name)
    end
    startOn(COLLECTIONS)
    test.eq(asked, { "OmcatWaymarkQueries.getCatalogDetails" })
    test.eq(test.calls("UsageJournal"), {})
end)

local TRACKED_CASES = {
    { name = "a list", trackedCollections = { 13, 16, 99 }, count = "2" },
    { name = "a function", trackedCollections = function(id) return id == 16 end, count = "1" },
    { name = "none", trackedCollections = {}, count = "0" },
}

for _, c in ipairs(TRACKED_CASES) do
    test.case("the second tracked-collections notification counts the synchronised collections: " .. c.name, function()
        startOn(COLLECTIONS, { trackedCollections = c.trackedCollections })
        local m = test.mark()
        tracked()
        test.eq(collectionGroups(m), {}, "the first notification")
        tracked()
        test.eq(collectionGroups(m), { { "Library", "Collections", { { "SyncCollectionCount", c.count } } } })
        local after = test.mark()
        tracked()
        test.eq(collectionGroups(after), {}, "a third notification")
        for _, s in ipairs(host.subscriptions()) do
            test.truthy(s.namespace ~= "QxWFSyncTrackImages" or s.observer ~= "QxWaymark", "subscription ended")
        end
    end)
end

-- A data request without a table reports nothing and leaves the list
-- absent; the second tracked-collections notification still ends the
-- subscription.
test.case("a catalog request that answers no table reports nothing", function()
    QxDataRequestUtils.requireDataAndWait = function() return nil end
    startOn(COLLECTIONS, { trackedCollections = { 13 } })
    test.eq(collectionGroups(), {})
    tracked()
    tracked()
    test.eq(collectionGroups(), {})
    import("QxWaymark").recordCameraDetails()
    host.advance(0)
    test.eq(test.groupValues("CatalogCameraInfo"), {})
end)

---------------------------------------------------------------------------
-- Cameras and lenses
---------------------------------------------------------------------------
local function cameraRecords(mark)
    local out = {}
    for _, g in ipairs(test.groups(mark)) do
        if g.name == "CatalogCameraInfo" then
            local v = {}
            for _, kv in ipairs(g.keys) do v[kv[1]] = kv[2] end
            out[#out + 1] = table.concat({ tostring(v.Camera), tostring(v.Lens), tostring(v.ImageFormat),
                tostring(v.Images) }, " | ")
        end
    end
    table.sort(out)
    return out
end

test.case("camera statistics: one group per camera, lens and file format", function()
    startOn(CAMERAS)
    local m = test.mark()
    import("QxWaymark").recordCameraDetails()
    test.eq(cameraRecords(m), {}, "a posted task: nothing before the loop runs")
    host.advance(0)
    test.eq(cameraRecords(m), {
        "Canon EOS R5 | RF24-105mm F4 L IS USM | JPG | 1",
        "Canon EOS R5 | RF24-105mm F4 L IS USM | RAW | 2",
        "Canon EOS R5 | nil | DNG | 1",
        "Canon EOS R5 | nil | RAW | 1",
        "Pixel 7 | nil | HEIC | 1",
    })
    local first = test.groups(m)[1]
    test.eq({ first.category, first.subcategory }, { "OmCameras", "Catalog" })
    test.eq({ first.keys[1][1], first.keys[2][1], first.keys[3][1], first.keys[4][1] },
        { "Camera", "Lens", "ImageFormat", "Images" })
end)

-- Row ids are 64-bit: a camera beyond 32 bits is counted like any other.
local LARGE_IDS = [[
INSERT INTO QxInternedExifCameraModel (id_local, value) VALUES (8589934592, 'X100V');
INSERT INTO QxInternedExifLens (id_local, value) VALUES (4294967297, 'Fixed 23mm');
INSERT INTO Corvane_images (id_local, id_global, fileFormat) VALUES (101, 'A101', 'RAF'), (102, 'A102', 'JPG');
INSERT INTO QxHarvestedExifMetadata (id_local, image, cameraModelRef, lensRef) VALUES
    (201, 101, 8589934592, 4294967297), (202, 102, 8589934592, NULL);
]]

test.case("camera statistics with row ids beyond 32 bits", function()
    startOn(LARGE_IDS)
    local m = test.mark()
    import("QxWaymark").recordCameraDetails()
    host.advance(0)
    test.eq(cameraRecords(m), { "X100V | Fixed 23mm | RAF | 1", "X100V | nil | JPG | 1" })
end)

test.case("camera statistics again on each call", function()
    startOn(CAMERAS)
    local core = import "QxWaymark"
    core.recordCameraDetails()
    host.advance(0)
    local m = test.mark()
    core.recordCameraDetails()
    host.advance(0)
    test.eq(#cameraRecords(m), 5)
end)

test.case("an SQL error in a catalog query is a clean error of that task only", { allowErrors = true }, function()
    startOn("DROP TABLE QxInternedExifLens")
    test.eq(#test.groupValues("CollectionDetails"), 1)
    import("QxWaymark").recordCameraDetails()
    host.advance(0)
    test.eq(#host.errors(), 1)
    test.contains(host.errors()[1], "no such table: QxInternedExifLens")
    host.notify("Catalog", "ImageNum", 10)
    test.eq(#test.groupValues("CatlogImageCount"), 1)
end)

---------------------------------------------------------------------------
-- Counts notified by the host
---------------------------------------------------------------------------
local IMAGE_COUNTS = {
    { 0, "0" }, { -50, "0" }, { 1, "100" }, { 100, "100" }, { 101, "200" }, { 1250, "1300" }, { 99999.5, "100000" },
    { "150", "200" },
}

test.case("the catalog image count is rounded up to hundreds, with the catalog identifier", function()
    host.configure { catalogID = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0" }
    host.start()
    for _, c in ipairs(IMAGE_COUNTS) do
        local m = test.mark()
        host.notify("Catalog", "ImageNum", c[1])
        local g = test.groups(m)[1]
        test.eq({ g.category, g.name, g.keys }, { "WM Reserved", "CatlogImageCount",
            { { "ImageCount", c[2] }, { "CatalogID", "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0" } } }, tostring(c[1]))
    end
end)

test.case("a catalog without an identifier reports the image count only", function()
    host.configure { catalogID = false }
    host.start()
    local m = test.mark()
    host.notify("Catalog", "ImageNum", 42)
    test.eq(test.groups(m)[1].keys, { { "ImageCount", "100" } })
end)

test.case("an image count that is no finite number gives no group", function()
    host.start()
    local m = test.mark()
    for _, count in ipairs { "many", 0 / 0, 1 / 0, true } do host.notify("Catalog", "ImageNum", count) end
    host.notify("Catalog", "ImageNum", nil)
    test.eq(test.groups(m), {})
end)

test.case("process versions: every key, with its value as a number", function()
    host.start()
    local m = test.mark()
    host.notify("Catalog", "ProcessVersion", { ["6.7"] = 1200, ["5.0"] = "5", ["2012"] = "lots", [3] = 2.5 })
    test.eq(test.groupValues("ProcessVersion", m), { { ["6.7"] = "1200", ["5.0"] = "5", ["2012"] = "nil", ["3"] = "2.5" } })
end)

test.case("file types: named entries rounded up to hundreds, array entries skipped", function()
    host.start()
    local m = test.mark()
    host.notify("Catalog", "FileType", { RAW = 1250, JPG = 99, HEIC = 0, DNG2 = 1, ["2024"] = 7, "array", "entries",
        PSD = "unknown" })
    test.eq(test.groupValues("FileType", m), { { RAW = "1300", JPG = "100", HEIC = "0", DNG2 = "100" } })
end)

test.case("process versions and file types that are no table give no group", function()
    host.start()
    local m = test.mark()
    for _, value in ipairs { "RAW", 12, true } do
        host.notify("Catalog", "ProcessVersion", value)
        host.notify("Catalog", "FileType", value)
    end
    host.notify("Catalog", "FileType", nil)
    test.eq(test.groups(m), {})
end)

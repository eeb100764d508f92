-- The catalog queries of the toolkit. The host's data-request service runs
-- each wrapped query function with (reply, database, parameters); the
-- function reads the catalog and sends one result table with reply:send.
--
-- Database calls use the method form, database:gatherArrayViaSQL(statement).
local QxDataRequestUtils = import "QxDataRequestUtils"

local COLLECTION_CREATION_ID = "com.corvane.oakmere.library.collection"

local GENEALOGIES = "SELECT genealogy FROM QxLibraryCollection"
local COLLECTION_COUNT = "SELECT COUNT ( * ) FROM QxLibraryCollection WHERE creationId = '"
    .. COLLECTION_CREATION_ID .. "'"
local COLLECTIONS = "SELECT * FROM QxLibraryCollection"

local CAMERA_LENS_PAIRS = "SELECT DISTINCT QxHarvestedExifMetadata.cameraModelRef AS cameraRef, "
    .. "QxHarvestedExifMetadata.lensRef AS lensRef, QxInternedExifCameraModel.value AS cameraModel, "
    .. "QxInternedExifLens.value AS lens FROM QxHarvestedExifMetadata INNER JOIN  QxInternedExifCameraModel "
    .. "ON QxHarvestedExifMetadata.cameraModelRef = QxInternedExifCameraModel.id_local LEFT JOIN "
    .. "QxInternedExifLens ON QxHarvestedExifMetadata.lensRef = QxInternedExifLens.id_local"

-- The references go into the statements as integers only ("%.0f" after
-- integralRef): nothing read from the catalog can change a statement.
local FORMATS_OF_CAMERA_AND_LENS = "SELECT Corvane_images.fileFormat AS imgFormat, "
    .. "COUNT(Corvane_images.id_local) AS imgCount FROM Corvane_images WHERE Corvane_images.id_local IN "
    .. "(SELECT image  FROM QxHarvestedExifMetadata  WHERE  QxHarvestedExifMetadata.cameraModelRef=%.0f  AND  "
    .. "QxHarvestedExifMetadata.lensRef=%.0f)  GROUP BY Corvane_images.fileFormat"
local FORMATS_OF_CAMERA_WITHOUT_LENS = "SELECT Corvane_images.fileFormat AS imgFormat, "
    .. "COUNT(Corvane_images.id_local) AS imgCount FROM Corvane_images WHERE Corvane_images.id_local IN "
    .. "(SELECT image  FROM QxHarvestedExifMetadata  WHERE  QxHarvestedExifMetadata.cameraModelRef=%.0f  AND  "
    .. "QxHarvestedExifMetadata.lensRef IS NULL) GROUP BY Corvane_images.fileFormat"

-- Catalog ids are 64-bit row ids. "%d" would hand its number to C's long,
-- only 32 bits on the product's platform, so the whole numbers go through
-- "%.0f", exact for every integer a double holds exactly.
local REF_LIMIT = 2 ^ 53

-- The reference when it is a whole number "%.0f" writes exactly, else nil.
local function integralRef(value)
    if type(value) == "number" and value == math.floor(value) and value > -REF_LIMIT and value < REF_LIMIT then
        return value + 0    -- -0 would be written "-0"
    end
    return nil
end

-- The statement for one camera and lens pair, or nil for a pair whose
-- references are not integers (it is skipped).
local function formatsStatement(pair)
    local cameraRef = integralRef(pair.cameraRef)
    if not cameraRef then return nil end
    if pair.lensRef == nil then return string.format(FORMATS_OF_CAMERA_WITHOUT_LENS, cameraRef) end
    local lensRef = integralRef(pair.lensRef)
    if not lensRef then return nil end
    return string.format(FORMATS_OF_CAMERA_AND_LENS, cameraRef, lensRef)
end

local function getCatalogDetails(reply, database)
    local genealogies = database:gatherArrayViaSQL(GENEALOGIES)
    local collectionCount = database:maybeGetSingleResultViaSQL(COLLECTION_COUNT) or 0
    local collections = database:gatherArrayViaSQL(COLLECTIONS)
    reply:send { collectionCount = collectionCount, collections = collections, genealogies = genealogies }
end

-- One statement for the pairs, then one per pair: the pairs are few, the
-- images many, and each per-pair statement runs on the catalog's index of
-- camera and lens references.
local function getCameraDetails(reply, database)
    local records = {}
    for _, pair in ipairs(database:gatherArrayOfTablesViaSQL(CAMERA_LENS_PAIRS)) do
        local statement = formatsStatement(pair)
        if statement then
            for _, formats in ipairs(database:gatherArrayOfTablesViaSQL(statement)) do
                records[#records + 1] = {
                    camera = pair.cameraModel,
                    lens = pair.lens,
                    imgFormat = formats.imgFormat,
                    imgCount = formats.imgCount,
                }
            end
        end
    end
    reply:send { lensAndCameraData = records }
end

return {
    getCatalogDetails = QxDataRequestUtils.simpleQuery(getCatalogDetails),
    getCameraDetails = QxDataRequestUtils.simpleQuery(getCameraDetails),
}

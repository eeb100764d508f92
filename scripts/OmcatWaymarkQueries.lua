-- Placeholder of the catalog queries.
local QxDataRequestUtils = import "QxDataRequestUtils"

return {
    getCatalogDetails = QxDataRequestUtils.simpleQuery(function(reply)
        reply:send { collectionCount = 0, collections = {}, genealogies = {} }
    end),
    getCameraDetails = QxDataRequestUtils.simpleQuery(function(reply)
        reply:send { lensAndCameraData = {} }
    end),
}

-- The open catalog. activeCatalog() returns one catalog object per session;
-- its `variables` table holds the catalog identifier (the configure key
-- `catalogID`, read at each access; false for a catalog without one) under
-- QxStoreProviderUtils.kCatalogIDVariableName.
--
-- The database behind it is opened only when the data-request service first
-- needs it (runtime.catalogDatabase), so that no SQL runs on a notification
-- path: the catalog file of the session (--catalog), else the configure key
-- `catalogSQL` (statements run on an empty catalog, for small fixtures),
-- else the embedded default catalog.
local runtime = ...

runtime.defaults {
    catalogID = "5E2C8A41-7B0D-4F3A-9C16-2D8E4B7F0A93",
    catalogSQL = false,
}
runtime.alsoTakes { catalogID = false, catalogSQL = "string" }

local active
local database

local function catalogIdVariableName()
    local utils = runtime.module("QxStoreProviderUtils")
    return utils and utils.kCatalogIDVariableName
end

local variables = setmetatable({}, {
    __index = function(_, name)
        if name ~= catalogIdVariableName() then return nil end
        local id = runtime.get("catalogID")
        if id == false then return nil end
        return id
    end,
})

local M = {}

function M.activeCatalog()
    if not active then active = { variables = variables } end
    return active
end

-- The database object of `catalog` (see host/runtime/catalog_database.cpp); raises for
-- anything that is not the open catalog.
function runtime.catalogDatabase(catalog)
    if catalog == nil or catalog ~= active then error("the data request names no open catalog", 2) end
    if not database then
        local path = runtime.options.catalog
        local sql = runtime.get("catalogSQL")
        if path ~= nil and path ~= "" then
            database = runtime.openCatalog(path)
        elseif sql then
            database = runtime.openCatalog(nil, sql)
        else
            database = runtime.openCatalog(nil)
        end
    end
    return database
end

return M

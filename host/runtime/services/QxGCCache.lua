-- The host's image cache. `QxGCCache.main` answers, in bytes, what it holds
-- (`cacheSize`) and may hold (`cacheLimit`).
local runtime = ...

runtime.defaults {
    cacheSize = 512 * 1024 ^ 2,
    cacheLimit = 4 * 1024 ^ 3,
}

-- Called as methods (QxGCCache.main:totalCachedSize()); the host has one
-- cache, so the object itself carries nothing.
local Cache = {}
Cache.__index = Cache

function Cache.totalCachedSize()
    return runtime.get("cacheSize")
end

function Cache.cachedSizeLimit()
    return runtime.get("cacheLimit")
end

return { main = setmetatable({}, Cache) }

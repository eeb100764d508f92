-- The host's product name, version and build number. The build number is a
-- number, as the real host's is, so the toolkit must convert it itself.
local runtime = ...

runtime.defaults {
    product = "Oakmere",
    version = "13.1",
    build = 202612181432,
}

local fields = { PRODUCT = "product", VERSION = "version", BUILD = "build" }

return setmetatable({}, {
    __index = function(_, name)
        local key = fields[name]
        if key then return runtime.get(key) end
    end,
})

-- The host's configuration. `Features` holds the switches of features that
-- differ between builds; each is read from the configuration when asked, so
-- a session may turn one over between two notifications.
local runtime = ...

runtime.defaults {
    features = {
        -- Import builds smart previews while it copies, instead of after it.
        ImportGeneratesProxiesInline = true,
    },
}

local M = {}

M.Features = setmetatable({}, {
    __index = function(_, name)
        local features = runtime.get("features")
        if type(features) == "table" then return features[name] end
        return nil
    end,
})

return M

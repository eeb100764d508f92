-- The per-user preferences of the profile. Reading an unset key gives nil;
-- assigning stores the value in the profile at once (an atomic rewrite).
local host = ...

local user = setmetatable({}, {
    __index = function(_, key)
        return host.preferencesGet(tostring(key))
    end,
    __newindex = function(_, key, value)
        local warning = host.preferencesSet(tostring(key), value)
        if warning then host.warn(warning) end
    end,
})

return { user = user }

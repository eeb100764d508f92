-- The per-user preferences of the profile. Reading an unset key gives nil;
-- assigning stores the value in the profile at once (an atomic rewrite).
local runtime = ...

local user = setmetatable({}, {
    __index = function(_, key)
        return runtime.preferencesGet(tostring(key))
    end,
    __newindex = function(_, key, value)
        local warning = runtime.preferencesSet(tostring(key), value)
        if warning then runtime.warn(warning) end
    end,
})

return { user = user }

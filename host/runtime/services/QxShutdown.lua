-- The host's shutdown. `QxShutdown.isShuttingDown` is a field, true while
-- the host shuts down; it follows the configure key `shuttingDown` when it
-- is read, so a session may turn it over between two pulses.
local runtime = ...

runtime.defaults {
    shuttingDown = false,
}

return setmetatable({}, {
    __index = function(_, name)
        if name == "isShuttingDown" then return runtime.get("shuttingDown") end
        return nil
    end,
})

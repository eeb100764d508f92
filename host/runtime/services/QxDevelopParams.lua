-- The develop engine's parameters. `fennicPreferences`: the engine's
-- preference table that getFennicPreferencesTable() returns, false for none.
local host = ...

host.defaults {
    fennicPreferences = { defaultAutoTone = false, defaultAutoGray = false },
}
host.alsoTakes { fennicPreferences = false }

local M = {}

function M.getFennicPreferencesTable()
    local preferences = host.get("fennicPreferences")
    if preferences == false then return nil end
    return preferences
end

return M

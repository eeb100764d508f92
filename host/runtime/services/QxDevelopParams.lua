-- The develop engine's parameters. `fennicPreferences`: the engine's
-- preference table that getFennicPreferencesTable() returns, false for none.
local runtime = ...

runtime.defaults {
    fennicPreferences = { defaultAutoTone = false, defaultAutoGray = false },
}
runtime.alsoTakes { fennicPreferences = false }

local M = {}

function M.getFennicPreferencesTable()
    local preferences = runtime.get("fennicPreferences")
    if preferences == false then return nil end
    return preferences
end

return M

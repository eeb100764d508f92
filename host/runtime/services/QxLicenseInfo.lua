-- The user's licence: the configure key `licenseType` (a function may
-- return several values, or none).
local host = ...

host.defaults { licenseType = "Subscription" }

return {
    getLicenseType = function()
        return host.get("licenseType")
    end,
}

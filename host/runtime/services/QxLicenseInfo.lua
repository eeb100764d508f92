-- The user's licence: the configure key `licenseType` (a function may
-- return several values, or none).
local runtime = ...

runtime.defaults { licenseType = "Subscription" }

return {
    getLicenseType = function()
        return runtime.get("licenseType")
    end,
}

-- Test automation of the host: the configure key `automated`.
local host = ...

return {
    runIsAutomated = function()
        return host.get("automated")
    end,
}

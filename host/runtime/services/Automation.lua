-- Test automation of the host: the configure key `automated`.
local runtime = ...

return {
    runIsAutomated = function()
        return runtime.get("automated")
    end,
}

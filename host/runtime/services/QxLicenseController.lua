-- The installer that put the host on the machine: the configure key
-- `installer`, reported as it is.
local runtime = ...

runtime.defaults { installer = "Standalone" }

return {
    readInstallerCookie = function()
        return runtime.get("installer")
    end,
}

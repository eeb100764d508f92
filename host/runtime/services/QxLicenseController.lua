-- The installer that put the host on the machine: the configure key
-- `installer`, reported as it is.
local host = ...

host.defaults { installer = "Standalone" }

return {
    readInstallerCookie = function()
        return host.get("installer")
    end,
}

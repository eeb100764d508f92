-- Which module of the host is current: set by host.start() from the
-- configure key `module` and by host.switchModule().
local runtime = ...

return {
    getCurrentModuleId = function()
        return runtime.currentModule
    end,
}

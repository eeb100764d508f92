-- What the operating system reports about the host's process.
--
-- `usageStats`: the record usageStats() returns, resident (`rmsize`) and
-- virtual (`vmsize`) size in MiB. By default the figures of the running
-- process, read at each call as the host would.
local runtime = ...

local MEBIBYTE = 1024 * 1024

runtime.defaults {
    usageStats = function()
        local resident, virtual = runtime.processMemory()
        return { rmsize = resident / MEBIBYTE, vmsize = virtual / MEBIBYTE }
    end,
}

local M = {}

function M.usageStats()
    return runtime.get("usageStats")
end

return M

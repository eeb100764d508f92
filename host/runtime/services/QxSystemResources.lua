-- What the operating system reports about the host's process.
--
-- `usageStats`: the record usageStats() returns, resident (`rmsize`) and
-- virtual (`vmsize`) size in MiB. By default the figures of the running
-- process, read at each call as the host would.
local host = ...

local MEBIBYTE = 1024 * 1024

host.defaults {
    usageStats = function()
        local resident, virtual = host.processMemory()
        return { rmsize = resident / MEBIBYTE, vmsize = virtual / MEBIBYTE }
    end,
}

local M = {}

function M.usageStats()
    return host.get("usageStats")
end

return M

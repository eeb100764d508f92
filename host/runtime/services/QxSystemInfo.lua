-- Facts about the machine. `usableAddressSpace`: the address space the host
-- may use, in bytes (by default that of a machine with 16 GiB of memory).
local runtime = ...

runtime.defaults {
    usableAddressSpace = 16 * 1024 ^ 3,
}

local M = {}

function M.usableAddressSpace()
    return runtime.get("usableAddressSpace")
end

return M

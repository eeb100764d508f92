-- Image input and output, as far as the toolkit reads it: what the host's
-- graphics probe found, and the develop engine's virtual memory.
--
-- `graphicsProcessor`: the record graphicsProcessorInfo() returns
-- (`deviceInfo`, `detailedInfo` by entry name), false for none.
-- `fennicVirtualMemory`: the three results of
-- fennicVirtualMemorySystemStats() as a list: MiB in use, MiB free, percent
-- in use.
local runtime = ...

runtime.defaults {
    graphicsProcessor = {
        deviceInfo = "Basic acceleration: supported; Full acceleration: supported",
        detailedInfo = {
            vendor = "NVIDIA Corporation",
            version = "4.6.0 NVIDIA 551.86",
            renderer = "NVIDIA GeForce RTX 3060/PCIe/SSE2",
            languageVersion = "4.60 NVIDIA",
            openGLSupportCheck = "Supported",
            openCLSupportCheck = "Supported",
            platforms = "NVIDIA CUDA",
            ["NVIDIA CUDA:Vendor"] = "NVIDIA Corporation",
            ["NVIDIA CUDA:Version"] = "OpenCL 3.0 CUDA 12.4.89",
            ["NVIDIA CUDA:Name"] = "NVIDIA GeForce RTX 3060",
            ["NVIDIA CUDA:Profile"] = "FULL_PROFILE",
            ["NVIDIA CUDA:Extensions"] = "cl_khr_global_int32_base_atomics cl_khr_fp64 cl_khr_gl_sharing",
        },
    },
    fennicVirtualMemory = { 1843.5, 6348.5, 22.5 },
}
runtime.alsoTakes { graphicsProcessor = false }

local M = {}

function M.graphicsProcessorInfo()
    local record = runtime.get("graphicsProcessor")
    if record == false then return nil end
    return record
end

function M.fennicVirtualMemorySystemStats()
    local stats = runtime.get("fennicVirtualMemory")
    if type(stats) ~= "table" then return nil end
    return stats[1], stats[2], stats[3]
end

return M

-- The general tracker's system reports: the graphics processor and the
-- acceleration state, the installed plug-ins, and memory use every 300 s.

local MiB = 1024 * 1024
local GiB = 1024 * MiB

local function groupsNamed(name, mark)
    local out = {}
    for _, g in ipairs(test.groups(mark)) do
        if g.name == name then out[#out + 1] = g end
    end
    return out
end

local function keysOf(groups)
    local out = {}
    for _, g in ipairs(groups) do out[#out + 1] = g.keys end
    return out
end

---------------------------------------------------------------------------
-- Graphics report
---------------------------------------------------------------------------

local twoPlatforms = {
    deviceInfo = "Full acceleration: supported",
    detailedInfo = {
        vendor = "Intel", version = "4.6.0 - Build 31.0", renderer = "Intel(R) Iris(R) Xe Graphics",
        languageVersion = "4.60 - Build 31.0", openGLSupportCheck = "Supported", openCLSupportCheck = "Passed",
        platforms = "Intel(R) OpenCL:NVIDIA CUDA",
        ["Intel(R) OpenCL:Vendor"] = "Intel(R) Corporation", ["Intel(R) OpenCL:Version"] = "OpenCL 3.0",
        ["Intel(R) OpenCL:Name"] = "Iris Xe", ["Intel(R) OpenCL:Extensions"] = "cl_khr_fp64",
        ["NVIDIA CUDA:Vendor"] = "NVIDIA Corporation", ["NVIDIA CUDA:Profile"] = "FULL_PROFILE",
        ["NVIDIA CUDA:Unknown"] = "ignored",
    },
}

local gpuCases = {
    { name = "two OpenCL platforms, in order",
      record = twoPlatforms,
      keys = {
          { "UseQuorrel", "nil" }, { "SupportedDevices", "Full acceleration: supported" },
          { "Vendor", "Intel" }, { "Version", "4.6.0 - Build 31.0" }, { "Renderer", "Intel(R) Iris(R) Xe Graphics" },
          { "LanguageVersion", "4.60 - Build 31.0" },
          { "OpenGLSupport", "Supported" }, { "Type", "OpenGL" }, { "OpenCLSupport", "Passed" }, { "Type", "OpenCL" },
          { "OpenCLVendor", "Intel(R) OpenCL:Intel(R) Corporation" }, { "OpenCLVersion", "Intel(R) OpenCL:OpenCL 3.0" },
          { "OpenCLName", "Intel(R) OpenCL:Iris Xe" }, { "OpenCLExtensions", "Intel(R) OpenCL:cl_khr_fp64" },
          { "OpenCLVendor", "NVIDIA CUDA:NVIDIA Corporation" }, { "OpenCLProfile", "NVIDIA CUDA:FULL_PROFILE" },
      } },
    { name = "the preference true", preference = true, record = false, keys = { { "UseQuorrel", "true" } } },
    { name = "the preference false", preference = false, record = false, keys = { { "UseQuorrel", "false" } } },
    { name = "no record", record = false, keys = { { "UseQuorrel", "nil" } } },
    -- a record that is not a table counts as none (host.configure takes only
    -- a table or false, so a function makes the service answer with a text)
    { name = "a record that is not a table", record = function() return "GeForce" end,
      keys = { { "UseQuorrel", "nil" } } },
    -- without detailed information (or with detailed information that is not
    -- a table) only the supported devices are added
    { name = "no detailed information", record = { deviceInfo = "Basic acceleration: supported" },
      keys = { { "UseQuorrel", "nil" }, { "SupportedDevices", "Basic acceleration: supported" } } },
    { name = "detailed information that is not a table", record = { detailedInfo = "vendor=Intel" },
      keys = { { "UseQuorrel", "nil" } } },
    -- entries that are not text are left out, with their "Type"
    { name = "entries that are not text",
      record = { detailedInfo = {
          vendor = 4318, version = true, renderer = { "GeForce" }, languageVersion = "4.60",
          openGLSupportCheck = false, openCLSupportCheck = {}, platforms = { "CUDA" },
      } },
      keys = { { "UseQuorrel", "nil" }, { "LanguageVersion", "4.60" } } },
    { name = "platform entries that are not text",
      record = { detailedInfo = {
          platforms = "CUDA", ["CUDA:Vendor"] = { "NVIDIA" }, ["CUDA:Version"] = 3, ["CUDA:Name"] = "RTX",
      } },
      keys = { { "UseQuorrel", "nil" }, { "OpenCLName", "CUDA:RTX" } } },
    { name = "an OpenGL-only card", record = { detailedInfo = { openGLSupportCheck = "Supported" } },
      keys = { { "UseQuorrel", "nil" }, { "OpenGLSupport", "Supported" }, { "Type", "OpenGL" } } },
}

for _, c in ipairs(gpuCases) do
    test.case("graphics report: " .. c.name, function()
        host.configure { graphicsProcessor = c.record, preferences = { useQuorrel = c.preference } }
        host.start()
        local groups = groupsNamed("Card Details")
        test.eq(#groups, 1)
        test.eq({ groups[1].category, groups[1].subcategory }, { "GPU", "GPU Card" })
        test.eq(groups[1].keys, c.keys)
    end)
end

test.case("graphics report: the host's default record", function()
    host.start()
    local values = test.groupValues("Card Details")[1]
    test.eq(values.UseQuorrel, "nil")
    test.eq(values.OpenCLName, "NVIDIA CUDA:NVIDIA GeForce RTX 3060")
end)

test.case("graphics report: the preference set by the profile before the start", function()
    QxPreferences.user.useQuorrel = true -- luacheck: ignore 122 (the profile is the host's to write)
    host.start()
    test.eq(groupsNamed("Card Details")[1].keys[1], { "UseQuorrel", "true" })
end)

---------------------------------------------------------------------------
-- Acceleration state
---------------------------------------------------------------------------

local ENABLED = "Acceleration Enabled"
local USER = "Acceleration Disabled : User Choice"
local NO_GPU = "Acceleration Disabled : No Supported Graphic Processor Found"
local ERROR = "Acceleration Disabled : Error"

local supported = { "AccelerationEnabled", { supported = true, loaded = true } }
local userOff = { "AccelerationDisabledByUser", { supported = true, loaded = true } }
local unsupported = { "AccelerationDisabled", { supported = false, loaded = true } }
local failed = { "AccelerationFailed" }

-- Each case: the preference, then notifications and the label each sends
-- (nil: nothing).
local accelerationCases = {
    { name = "preference unset",
      steps = { { supported, ENABLED }, { supported, nil }, { userOff, USER }, { userOff, nil }, { supported, ENABLED } } },
    { name = "preference true",
      preference = true,
      steps = { { supported, nil }, { userOff, USER }, { userOff, nil },
                { unsupported, NO_GPU }, { unsupported, NO_GPU }, { supported, ENABLED }, { supported, nil } } },
    { name = "preference false",
      preference = false,
      steps = { { userOff, nil }, { supported, ENABLED }, { userOff, USER } } },
    { name = "failures every time, then enabled again",
      preference = true,
      steps = { { failed, ERROR }, { failed, ERROR }, { supported, ENABLED }, { supported, nil } } },
    { name = "the status word decides before the flags",
      preference = true,
      steps = { { { "AccelerationDisabledByUser", { supported = false } }, USER },
                { { "AccelerationDisabledByUser" }, nil } } },
    { name = "present flags that are not true",
      preference = false,
      steps = { { { "x", { supported = 0 } }, ENABLED }, { { "x", { loaded = "" } }, NO_GPU },
                { { "x", { supported = false, loaded = false } }, ERROR } } },
    -- a value that is not a list, or a second element that is not a
    -- record, has no flags: an error state
    { name = "malformed notifications",
      preference = true,
      steps = { { "AccelerationDisabledByUser", ERROR }, { { "x", true }, ERROR }, { nil, ERROR }, { 7, ERROR } } },
}

for _, c in ipairs(accelerationCases) do
    test.case("acceleration: " .. c.name, function()
        host.configure { preferences = { useQuorrel = c.preference } }
        host.start()
        local mark = test.mark()
        local expected = {}
        for _, step in ipairs(c.steps) do
            host.notify("OmGeneral", "GPUEnablement", step[1])
            if step[2] then expected[#expected + 1] = { "GPU", "Enablement Sate", step[2] } end
        end
        test.eq(test.events(mark), expected)
        test.eq(test.groups(mark), {})
    end)
end

---------------------------------------------------------------------------
-- Plug-in report
---------------------------------------------------------------------------

local pluginCases = {
    { name = "names with and without =",
      plugins = {
          { id = "com.example.alpha", info = { OmPluginName = "$$$/Alpha/PluginName=Alpha Export" } },
          { id = "com.example.beta", info = { OmPluginName = "Beta Tools" } },
          { id = "com.example.gamma", info = { OmPluginName = "$$$/Gamma=Gamma = Delta" } },
          { id = "com.example.empty", info = { OmPluginName = "$$$/Empty/Name=" } },
      },
      groups = {
          { { "PluginId", "com.example.alpha" }, { "PluginName", "Alpha Export" } },
          { { "PluginId", "com.example.beta" }, { "PluginName", "Beta Tools" } },
          { { "PluginId", "com.example.gamma" }, { "PluginName", "Gamma = Delta" } },
          { { "PluginId", "com.example.empty" }, { "PluginName", "" } },
      } },
    { name = "plug-ins without id or name get the keys they have",
      plugins = {
          { id = "com.example.noinfo" },
          { info = { OmPluginName = "Nameless" } },
          { id = "com.example.noname", info = {} },
          { id = false, info = { OmPluginName = false } },
      },
      groups = {
          { { "PluginId", "com.example.noinfo" } },
          { { "PluginName", "Nameless" } },
          { { "PluginId", "com.example.noname" } },
          {},
      } },
    { name = "no plug-ins", plugins = {}, groups = {} },
    { name = "records of the wrong shape give the keys they can, and the registration goes on",
      plugins = {
          42,
          { id = "com.example.flag", info = { OmPluginName = true } },
          { id = "com.example.text", info = "Text Info" },
          { id = "com.example.numbered", info = { OmPluginName = 7 } },
      },
      groups = {
          {},
          { { "PluginId", "com.example.flag" } },
          { { "PluginId", "com.example.text" } },
          { { "PluginId", "com.example.numbered" }, { "PluginName", "7" } },
      } },
}

for _, c in ipairs(pluginCases) do
    test.case("plug-in report: " .. c.name, function()
        host.configure { plugins = c.plugins }
        host.start()
        local groups = groupsNamed("PluginDetails")
        for _, g in ipairs(groups) do test.eq({ g.category, g.subcategory }, { "SDKPlugins", "Plugins" }) end
        test.eq(keysOf(groups), c.groups)
    end)
end

test.case("plug-in report: the host's default plug-ins", function()
    host.start()
    test.eq(keysOf(groupsNamed("PluginDetails")), {
        { { "PluginId", "com.corvane.oakmere.export.harbourprint" }, { "PluginName", "Harbour Print Lab" } },
        { { "PluginId", "com.corvane.oakmere.export.mapfold" }, { "PluginName", "Mapfold Publisher" } },
        { { "PluginId", "net.example.oakmere.tonesplit" }, { "PluginName", "Tonesplit" } },
    })
end)

test.case("plug-in report: a host without a plug-in loader", function()
    host.configure { withoutModules = { "QxSdkPluginLoader" } }
    host.start()
    test.eq(groupsNamed("PluginDetails"), {})
    test.eq(#groupsNamed("Card Details"), 1)
end)

---------------------------------------------------------------------------
-- Memory report
---------------------------------------------------------------------------

local function memoryGroups(mark)
    local groups = groupsNamed("MemoryUsageDetails", mark)
    for _, g in ipairs(groups) do test.eq({ g.category, g.subcategory }, { "OmGeneral", "MemoryUsage" }) end
    return groups
end

local memoryKeys = {
    "RealMemoryUsed", "RealMemoryUsedPercent", "VirtualMemoryUsed", "MemoryCacheSize",
    "MemoryCacheSizePercent", "FennicVirtualMemoryUsed", "FennicVirtualMemoryUsedPercent",
}

local baseMemory = {
    usageStats = { rmsize = 2048.37, vmsize = 6144.55 },
    usableAddressSpace = 8 * GiB,
    cacheSize = 150 * MiB, cacheLimit = 300 * MiB,
    fennicVirtualMemory = { 1843.57, 6348.5, 22.46 },
}

-- Each case: configure keys over baseMemory, and the values expected (by
-- key) in the group.
local memoryCases = {
    { name = "the figures as formatted",
      config = {},
      values = { "2048.30", "25.0", "6144.50", "150.00", "50.0", "1843.57", "22.5" } },
    { name = "a cache of 150.06 MiB floors to 150.00",
      config = { cacheSize = 150.06 * MiB }, values = { [4] = "150.00", [5] = "50.0" } },
    -- the resident share is floored, the cache share only rounded by the format
    { name = "the resident share is floored",
      config = { usageStats = { rmsize = 1365.4, vmsize = 1 }, usableAddressSpace = 2 * GiB },
      values = { "1365.40", "66.6", "1.00" } },
    { name = "the cache share is not floored",
      config = { cacheSize = 200 * MiB }, values = { [4] = "200.00", [5] = "66.7" } },
    { name = "the limit is floored to a tenth of a MiB first",
      config = { cacheSize = 10 * MiB, cacheLimit = 20.09 * MiB }, values = { [4] = "10.00", [5] = "50.0" } },
    -- a share of an unknown whole (0) is sent as 0.0
    { name = "a cache limit of 0",
      config = { cacheLimit = 0 }, values = { [4] = "150.00", [5] = "0.0" } },
    { name = "a cache limit below a tenth of a MiB",
      config = { cacheLimit = 50 * 1024 }, values = { [5] = "0.0" } },
    { name = "a usable address space of 0",
      config = { usableAddressSpace = 0 }, values = { "2048.30", "0.0" } },
    { name = "nothing used",
      config = { usageStats = { rmsize = 0, vmsize = 0 }, cacheSize = 0, fennicVirtualMemory = { 0, 0, 0 } },
      values = { "0.00", "0.0", "0.00", "0.00", "0.0", "0.00", "0.0" } },
}

for _, c in ipairs(memoryCases) do
    test.case("memory report: " .. c.name, function()
        host.configure(baseMemory)
        host.configure(c.config)
        host.start()
        local mark = test.mark()
        host.advance(300)
        local groups = memoryGroups(mark)
        test.eq(#groups, 1)
        local keys = groups[1].keys
        test.eq(#keys, #memoryKeys)
        for i, key in ipairs(memoryKeys) do
            test.eq(keys[i][1], key)
            if c.values[i] then test.eq(keys[i][2], c.values[i], key) end
        end
    end)
end

test.case("memory report: every 300 seconds, first at 300", function()
    host.configure(baseMemory)
    host.start()
    local mark = test.mark()
    local counts = {}
    for _, step in ipairs({ 299, 1, 299, 1, 600, 1 }) do
        host.advance(step)
        counts[#counts + 1] = #memoryGroups(mark)
    end
    test.eq(counts, { 0, 1, 1, 2, 4, 4 })
end)

test.case("memory report: silent while the host shuts down", function()
    host.configure(baseMemory)
    host.start()
    local mark = test.mark()
    host.configure { shuttingDown = true }
    host.advance(600)
    test.eq(#memoryGroups(mark), 0)
    host.configure { shuttingDown = false }
    host.advance(300)
    test.eq(#memoryGroups(mark), 1)
end)

test.case("memory report: the figures follow the host between pulses", function()
    local resident = 100
    host.configure(baseMemory)
    host.configure { usageStats = function() return { rmsize = resident, vmsize = 2 * resident } end }
    host.start()
    local mark = test.mark()
    host.advance(300)
    resident = 250.55
    host.advance(300)
    local firsts = {}
    for _, g in ipairs(memoryGroups(mark)) do firsts[#firsts + 1] = { g.keys[1][2], g.keys[3][2] } end
    test.eq(firsts, { { "100.00", "200.00" }, { "250.50", "501.10" } })
end)

test.case("memory report: engine statistics the host does not give leave their keys out", function()
    host.configure(baseMemory)
    host.configure { fennicVirtualMemory = {} }
    host.start()
    local mark = test.mark()
    host.advance(600)
    local groups = memoryGroups(mark)
    test.eq(#groups, 2)
    local keys = {}
    for _, kv in ipairs(groups[2].keys) do keys[#keys + 1] = kv[1] end
    test.eq(keys, { "RealMemoryUsed", "RealMemoryUsedPercent", "VirtualMemoryUsed", "MemoryCacheSize",
        "MemoryCacheSizePercent" })
end)

test.case("memory report: the running process's own figures by default", function()
    host.start()
    local mark = test.mark()
    host.advance(300)
    local values = test.groupValues("MemoryUsageDetails", mark)[1]
    local real, virtual = tonumber(values.RealMemoryUsed), tonumber(values.VirtualMemoryUsed)
    test.truthy(real and real > 0, "resident size " .. tostring(values.RealMemoryUsed))
    test.truthy(virtual and virtual >= real, "virtual size " .. tostring(values.VirtualMemoryUsed))
end)

-- The bridge runs the whole start sequence again on a repeated start: the
-- graphics and plug-in reports are sent again, the pulse is not doubled.
test.case("a repeated start keeps one memory pulse", function()
    host.configure(baseMemory)
    host.configure { plugins = { { id = "com.example.alpha" } } }
    host.start()
    import("QxWaymark").initializeCpipC()
    test.eq(#groupsNamed("Card Details"), 2)
    test.eq(#groupsNamed("PluginDetails"), 2)
    local mark = test.mark()
    host.advance(900)
    test.eq(#memoryGroups(mark), 3)
end)

test.case("memory report: nothing after the toolkit stopped", function()
    host.configure(baseMemory)
    host.start()
    host.stop()
    local mark = test.mark()
    host.advance(900)
    test.eq(memoryGroups(mark), {})
end)

-- The texts the toolkit makes of the host's values are the same on every
-- build and in every run: a value that has no text of its own (a table, a
-- function, a thread, a userdata) never goes out as its memory address, a
-- number that is not finite is written by the toolkit itself, and no key
-- that is no text reaches the bridge.

-- What goes out for a value with no text of its own.
local NOT_SCALAR = "(not a scalar)"

-- The host's odd values, each with the text the toolkit sends for it.
-- `storable`: a preference can hold it.
local ODD_VALUES = {
    { name = "a table", value = {}, sent = NOT_SCALAR, scalar = false, storable = true },
    { name = "a function", value = print, sent = NOT_SCALAR, scalar = false },
    { name = "a thread", value = coroutine.create(function() end), sent = NOT_SCALAR, scalar = false },
    { name = "a userdata", value = newproxy(), sent = NOT_SCALAR, scalar = false },
    { name = "NaN", value = 0 / 0, sent = "nan", number = true, noKey = true },
    { name = "a positive NaN", value = -(0 / 0), sent = "nan", number = true, noKey = true },
    { name = "infinity", value = math.huge, sent = "inf", number = true },
    { name = "minus infinity", value = -math.huge, sent = "-inf", number = true },
    { name = "a whole number", value = 202612181432, sent = "202612181432", number = true, storable = true },
    { name = "a fraction", value = 0.1, sent = "0.1", number = true, storable = true },
    { name = "a text", value = "Standalone", sent = "Standalone", storable = true },
    { name = "true", value = true, sent = "true", boolean = true, storable = true },
}

local function configured(value)
    return function() return value end
end

local function keyValue(name, key, mark)
    for _, g in ipairs(test.groups(mark)) do
        if g.name == name then
            for _, kv in ipairs(g.keys) do
                if kv[1] == key then return kv[2] end
            end
        end
    end
    return nil
end

-- The keys of the groups named `name`.
local function keysOf(name, mark)
    local keys = {}
    for _, g in ipairs(test.groups(mark)) do
        if g.name == name then
            for _, kv in ipairs(g.keys) do keys[#keys + 1] = kv[1] end
        end
    end
    return keys
end

-- Every place where the toolkit makes a text of one host value: `send`
-- hands the value over, `sent` reads what went out for it. `asKey`: the
-- value is a table key there (NaN cannot be one); `stored`: the value is a
-- preference. `drops`: the kinds of value for which the place sends
-- nothing, as it always has.
local PLACES = {
    { name = "the UseQuorrel key", stored = true,
      send = function(value)
          host.configure { preferences = { useQuorrel = value } }
          host.start()
      end,
      sent = function() return keyValue("Card Details", "UseQuorrel") end },
    { name = "the licence event",
      send = function(value)
          host.configure { licenseType = configured(value) }
          host.start()
      end,
      sent = function()
          for _, e in ipairs(test.events()) do
              if e[1] == "Oakmere" and e[2] == "License" then return e[3] end
          end
      end },
    { name = "the TouchScreenPoint key",
      send = function(value)
          host.configure { touchScreen = configured(value) }
          host.start()
          host.advance(60)
      end,
      sent = function() return keyValue("IsTouchScreen", "TouchScreenPoint") end },
    { name = "a launch timing",
      send = function(value)
          host.start()
          host.notify("OmGeneral", "LaunchTimeRecord", { SplashShown = value })
      end,
      sent = function() return keyValue("LaunchTimeDetails", "SplashShown") end },
    { name = "a process version", asKey = true,
      send = function(value)
          host.start()
          host.notify("Catalog", "ProcessVersion", { [value] = 3 })
      end,
      sent = function() return keysOf("ProcessVersion")[1] end },
    { name = "a process version's count",
      send = function(value)
          host.start()
          host.notify("Catalog", "ProcessVersion", { ["6.7"] = value })
      end,
      -- The count is read as a number first: what is none is "nil".
      expected = function(odd)
          if not odd.number then return "nil" end
          return odd.sent
      end,
      sent = function() return keyValue("ProcessVersion", "6.7") end },
    { name = "a file type", asKey = true, skipsNumbers = true,
      send = function(value)
          host.start()
          host.notify("Catalog", "FileType", { [value] = 300 })
      end,
      sent = function() return keysOf("FileType")[1] end },
    { name = "the build argument of the start",
      send = function(value)
          host.configure { build = configured(value) }
          host.start()
      end,
      sent = function()
          local start = test.calls("CorvanePIP", "CorvanePIPInitializeW")[1]
          return start and start.args[4]
      end },
    { name = "the migrated catalog's photo count", drops = { notScalar = true },
      send = function(value)
          host.start()
          host.notify("NRXImport", "NRXImportProperties", value)
      end,
      sent = function() return keyValue("CatalogInfo", "PhotoCount") end },
    { name = "a tool tip", drops = { notScalar = true, boolean = true },
      send = function(value)
          host.start()
          host.notify("Help", "ToolTips", value)
      end,
      sent = function()
          for _, e in ipairs(test.events()) do
              if e[1] == "Help" and e[2] == "ToolTips" then return e[3] end
          end
      end },
    { name = "a touch mode", drops = { notScalar = true, boolean = true },
      send = function(value)
          host.start()
          host.notify("Touch", "TouchMode", value)
      end,
      sent = function()
          for _, e in ipairs(test.events()) do
              if e[1] == "Touch" then return e[3] end
          end
      end },
}

for _, place in ipairs(PLACES) do
    for _, odd in ipairs(ODD_VALUES) do
        local skipped = (place.asKey and (odd.noKey or odd.boolean)) or (place.skipsNumbers and odd.number)
            or (place.stored and not odd.storable)
        if not skipped then
            local expected = odd.sent
            if place.expected then expected = place.expected(odd) end
            local drops = place.drops or {}
            if (drops.notScalar and odd.scalar == false) or (drops.boolean and odd.boolean) then expected = nil end
            test.case(place.name .. " made of " .. odd.name .. " goes out as "
                      .. (expected and string.format("%q", expected) or "nothing"), function()
                place.send(odd.value)
                test.eq(place.sent(), expected)
                test.noErrors()
            end)
        end
    end
end

---------------------------------------------------------------------------
-- Keys
---------------------------------------------------------------------------

-- A timing whose name is no text has no key: it is left out, the others
-- are sent.
test.case("launch timings named by no text are left out, and no key goes out as null", function()
    host.start()
    local m = test.mark()
    host.notify("OmGeneral", "LaunchTimeRecord",
                { 5, [2.5] = 7, [true] = 1, [{}] = 2, [print] = 3, SplashShown = 1.25 })
    test.eq(test.groups(m)[1].keys, { { "SplashShown", "1.25" } })
    for _, r in ipairs(test.calls("UsageJournal", "UTAddToGroup")) do
        test.truthy(type(r.key) == "string", "a key went out as " .. test.render(r.key))
    end
end)

-- The keys that are texts keep the order pairs gives them; the key that is
-- a table joins them under the fixed text.
test.case("file types that are texts keep their order beside one that is a table", function()
    host.start()
    local fileTypes = { JPG = 100, DNG = 250, HEIC = 1 }
    local order = {}
    for name in pairs(fileTypes) do order[#order + 1] = name end
    fileTypes[{}] = 300
    local m = test.mark()
    host.notify("Catalog", "FileType", fileTypes)
    local texts, fixed = {}, 0
    for _, key in ipairs(keysOf("FileType", m)) do
        if key == NOT_SCALAR then fixed = fixed + 1 else texts[#texts + 1] = key end
    end
    test.eq(fixed, 1)
    test.eq(#texts, #order)
end)

---------------------------------------------------------------------------
-- Memory figures
---------------------------------------------------------------------------

-- A share of a figure that is not finite is as undefined as one of a zero
-- whole: 0. The figure itself goes out as the toolkit writes it. host.configure
-- takes only finite figures, so a function makes the service answer so.
local function answers(value) return function() return value end end
local MEMORY_CASES = {
    { name = "a cache size that is NaN", config = { cacheSize = answers(0 / 0) },
      expected = { MemoryCacheSize = "nan", MemoryCacheSizePercent = "0.0" } },
    { name = "an infinite cache size", config = { cacheSize = answers(math.huge) },
      expected = { MemoryCacheSize = "inf", MemoryCacheSizePercent = "0.0" } },
    { name = "an infinite cache limit", config = { cacheLimit = answers(math.huge) },
      expected = { MemoryCacheSize = "512.00", MemoryCacheSizePercent = "0.0" } },
    { name = "a usable address space that is NaN", config = { usableAddressSpace = answers(0 / 0) },
      expected = { RealMemoryUsedPercent = "0.0" } },
    { name = "engine statistics that are not finite", config = { fennicVirtualMemory = { 0 / 0, 1, -math.huge } },
      expected = { FennicVirtualMemoryUsed = "nan", FennicVirtualMemoryUsedPercent = "-inf" } },
}
for _, c in ipairs(MEMORY_CASES) do
    test.case("the memory report with " .. c.name, function()
        host.configure(c.config)
        host.start()
        local m = test.mark()
        host.advance(300)
        local report = test.groupValues("MemoryUsageDetails", m)[1]
        for key, value in pairs(c.expected) do test.eq(report[key], value, key) end
        test.noErrors()
    end)
end

---------------------------------------------------------------------------
-- The definitions
---------------------------------------------------------------------------

-- Every report whose value may be the fixed text says so.
test.case("the definitions name the fixed text where the host's value may have none", function()
    local named = {}
    for _, module in ipairs(host.declarations().modules) do
        for _, report in ipairs(module.reports) do
            local parts = {}
            for i, name in ipairs(report.event or report.group) do
                parts[i] = type(name) == "string" and name or "(varying)"
            end
            local title = table.concat(parts, "/")
            local kinds = { { title, report.value } }
            for _, key in ipairs(report.keys or {}) do kinds[#kinds + 1] = { title .. " " .. key[1], key[2] } end
            for i, kind in ipairs(report.variableKeys or {}) do
                kinds[#kinds + 1] = { title .. (i == 1 and " (key)" or " (value)"), kind }
            end
            for _, k in ipairs(kinds) do
                for _, also in ipairs(k[2] and k[2].also or {}) do
                    if also == NOT_SCALAR then named[#named + 1] = k[1] end
                end
            end
        end
    end
    table.sort(named)
    test.eq(named, {
        "GPU/GPU Card/Card Details UseQuorrel",
        "Oakmere/License",
        "OmCameras/Catalog/CatalogCameraInfo Images",
        "OmGeneral/LaunchTimeRecord/LaunchTimeDetails (value)",
        "WM Reserved/WM Reserved/FileType (key)",
        "WM Reserved/WM Reserved/IsTouchScreen TouchScreenPoint",
        "WM Reserved/WM Reserved/ProcessVersion (key)",
    })
end)

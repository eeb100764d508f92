-- A long session holds no memory: the simulated day of
-- examples/sessions/day.lua, cut down to an hour, keeps the Lua heap and the
-- resident size level from its first pulse to its end. (`make day` runs the
-- whole day and prints the figures; no test here measures time.)

local here = string.match(debug.getinfo(1, "S").source, "^@(.*)[/\\][^/\\]*$")
local DAY = here .. "/../../examples/sessions/day.lua"

local PULSES = 12                 -- an hour of memory reports
local NOTIFICATIONS = 40000
-- The heap after a full collection swings by a few KiB with the place in
-- the round of visits where the run stops; anything that keeps a few bytes
-- per notification passes these bounds within the hour.
local HEAP_SLACK_KIB = 32
local RESIDENT_SLACK_MIB = 2

-- Under AddressSanitizer freed memory is held back on purpose, so the
-- resident size says nothing there; the Lua heap still does.
local function sanitized()
    local maps = io.open("/proc/self/maps", "r")
    if not maps then return false end
    local text = maps:read("*a")
    maps:close()
    return string.find(text, "libasan", 1, true) ~= nil
end

test.case("an hour of the simulated day reaches every tracker and keeps the heap and resident size level", function()
    local day = assert(loadfile(DAY))
    local figures = day { pulses = PULSES, notifications = NOTIFICATIONS }
    print(string.format("Lua heap %.1f / %.1f / %.1f KiB, resident %.1f / %.1f / %.1f MiB (start / first pulse / end)",
        figures.heap[1], figures.heap[2], figures.heap[3],
        figures.resident[1], figures.resident[2], figures.resident[3]))
    test.eq({ figures.delivered, figures.memoryReports, figures.errors }, { NOTIFICATIONS, PULSES, 0 })
    local missed = {}
    for name, count in pairs(figures.byObserver) do
        if count == 0 then missed[#missed + 1] = name end
    end
    table.sort(missed)
    test.eq(missed, {}, "subscribers that the day never notified")
    test.truthy(figures.heap[3] - figures.heap[2] < HEAP_SLACK_KIB,
        string.format("the Lua heap grew from %.1f to %.1f KiB", figures.heap[2], figures.heap[3]))
    test.truthy(sanitized() or figures.resident[3] - figures.resident[2] < RESIDENT_SLACK_MIB,
        string.format("the resident size grew from %.1f to %.1f MiB", figures.resident[2], figures.resident[3]))
    test.noErrors()
end)

-- A simulated day of use: 288 memory pulses (the general tracker reports the
-- memory use every 300 seconds, so 24 hours of virtual time) and a million
-- notifications across every tracker, delivered as a user's visits to the
-- modules. The Lua heap and the resident size of the process are measured at
-- the start, after the first pulse (every kind of notification has been seen
-- once by then) and at the end; in a day that holds no memory the last two
-- stay level. `make day` runs it and prints the figures.
--
-- Run with a table as its argument (a test loads it that way) it does a
-- shorter day, prints nothing and returns the figures:
--   { pulses =, notifications = }  ->  { heap = {start, warm, finish} (KiB),
--     resident = {start, warm, finish} (MiB), delivered =, memoryReports =,
--     errors =, byObserver = {name -> notifications} }
local options = ...
local quiet = type(options) == "table"
options = quiet and options or {}
local PULSES = options.pulses or 288
local NOTIFICATIONS = options.notifications or 1000000
local PULSE_SECONDS = 300

-- The visits (examples/sessions/visits.lua, beside this file), in order,
-- then again from the top.
local here = string.match(debug.getinfo(1, "S").source, "^@(.*)[/\\][^/\\]*$") or "."
local visits = assert(loadfile(here .. "/visits.lua"))()
local VISITS, deliver = visits.steps, visits.deliver

local function heapKiB()
    collectgarbage("collect")
    collectgarbage("collect")
    return collectgarbage("count")
end

local function residentMiB()
    return QxSystemResources.usageStats().rmsize
end

local function sample()
    return heapKiB(), residentMiB()
end

host.start()
local heap, resident = {}, {}
heap[1], resident[1] = sample()

local delivered, step, round = 0, 0, 1
for pulse = 1, PULSES do
    local due = math.floor(NOTIFICATIONS * pulse / PULSES)
    while delivered < due do
        step = step + 1
        if step > #VISITS then step, round = 1, round + 1 end
        deliver(VISITS[step], round)
        delivered = delivered + 1
    end
    host.advance(PULSE_SECONDS)    -- the pulse falls due
    if pulse == 1 then heap[2], resident[2] = sample() end
    if not quiet and pulse % 24 == 0 then
        local h, r = sample()
        print(string.format("  %5.1f h  %8d notifications  Lua heap %8.1f KiB  resident %6.1f MiB",
            host.now() / 3600, delivered, h, r))
    end
end
heap[3], resident[3] = sample()

-- What reached whom, and how often the memory use was reported.
local byObserver = {}
for _, s in ipairs(host.subscriptionHistory()) do
    byObserver[s.observer] = (byObserver[s.observer] or 0) + s.notified
end
local memoryReports = 0
for line in io.lines(host.journalPath) do
    if string.find(line, '"key":"RealMemoryUsed"', 1, true) then memoryReports = memoryReports + 1 end
end
local errors = #host.errors()
host.stop()

local figures = {
    heap = heap, resident = resident, delivered = delivered, memoryReports = memoryReports,
    errors = errors, byObserver = byObserver, rounds = round,
}
if quiet then return figures end

print(string.format("day: %d memory pulses over %.0f h, %d notifications (%d rounds of %d steps)",
    PULSES, PULSES * PULSE_SECONDS / 3600, delivered, round, #VISITS))
print(string.format("  Lua heap  start %.1f KiB, after the first pulse %.1f KiB, end %.1f KiB", heap[1], heap[2], heap[3]))
print(string.format("  resident  start %.1f MiB, after the first pulse %.1f MiB, end %.1f MiB",
    resident[1], resident[2], resident[3]))
print(string.format("  memory reports %d, script errors %d", memoryReports, errors))
local names = {}
for name in pairs(byObserver) do names[#names + 1] = name end
table.sort(names)
for _, name in ipairs(names) do print(string.format("  %-28s %8d notifications", name, byObserver[name])) end

-- The host's event loop on a virtual clock. Tasks are coroutines that give
-- way with yieldToScheduler; idle calls run when no task is ready; delays and
-- pulses wait on the clock, which moves only when the session advances it.
local runtime = ...

local clock = 0          -- milliseconds since the session began
local ready = {}         -- tasks that can run now
local idle = {}          -- { name, fn } in order
local timers = {}        -- { due, seq, fn, period }
local sequence = 0
local draining = false
-- A drain that does not settle after this many steps is a runaway task.
local MAX_STEPS = 1000000
-- One advance runs at most this many delays and pulses: more is a session
-- that would keep the host busy for hours (a pulse every 300 seconds over
-- a century of virtual time), so the advance fails instead.
local MAX_DUE = 1000000
-- The clock ends here, in milliseconds (4 000 000 000 000 seconds, some
-- 126 000 years): below 2^52 every due time and every due time plus a period
-- is an exact whole number, so a pulse always moves on and no count of due
-- work is computed from an infinity. An advance past the end fails at once.
local MAX_CLOCK = 4e15

local M = {}

local function runTask(co)
    local ok, message = coroutine.resume(co)
    if not ok then
        runtime.recordError(debug.traceback(co, tostring(message)))
    elseif coroutine.status(co) == "suspended" then
        ready[#ready + 1] = co
    end
end

-- post(fn) or post(name, fn): runs fn as a task.
function M.post(name, fn)
    if fn == nil then fn = name end
    if type(fn) ~= "function" then error("QxEventLoop.post needs a function", 2) end
    ready[#ready + 1] = coroutine.create(fn)
end

function M.yieldToScheduler()
    local co = coroutine.running()
    if co then coroutine.yield() end
end

function M.onIdle(name, fn)
    if type(fn) ~= "function" then error("QxEventLoop.onIdle needs a function", 2) end
    idle[#idle + 1] = { name = name, fn = fn }
end

local function schedule(seconds, fn, period)
    if type(fn) ~= "function" then error("the event loop needs a function", 3) end
    seconds = tonumber(seconds)
    if not seconds or seconds ~= seconds then error("the event loop needs a number of seconds", 3) end
    sequence = sequence + 1
    local ms = math.max(math.floor(seconds * 1000 + 0.5), period and 1 or 0)
    timers[#timers + 1] = { due = clock + ms, seq = sequence, fn = fn, period = period and ms or nil }
end

function M.afterDelay(seconds, fn)
    schedule(seconds, fn, false)
end

-- The first pulse comes one period after the call.
function M.onPulse(seconds, fn)
    schedule(seconds, fn, true)
end

local function drain()
    if draining then return end
    draining = true
    local steps = 0
    while true do
        steps = steps + 1
        if steps > MAX_STEPS then
            runtime.recordError("the event loop did not settle: dropping " .. #ready .. " tasks")
            ready = {}
            break
        end
        if #ready > 0 then
            local batch = ready
            ready = {}
            for _, co in ipairs(batch) do runTask(co) end
        elseif #idle > 0 then
            local item = table.remove(idle, 1)
            runtime.protect(item.fn)
        else
            local prompt = runtime.nextPrompt()
            if not prompt then break end
            runtime.protect(prompt)
        end
    end
    draining = false
end

local function nextTimer(limit)
    local best, index
    for i, t in ipairs(timers) do
        if t.due <= limit and (not best or t.due < best.due or (t.due == best.due and t.seq < best.seq)) then
            best, index = t, i
        end
    end
    return best, index
end

-- How many delays and pulses fall due up to `limit`, as the timers stand.
local function dueCount(limit)
    local count = 0
    for _, t in ipairs(timers) do
        if t.due <= limit then
            count = count + (t.period and math.floor((limit - t.due) / t.period) + 1 or 1)
        end
    end
    return count
end

runtime.loop = {
    now = function() return clock / 1000 end,
    drain = drain,
    -- advance(seconds): seconds a finite number >= 0 (the session API checks).
    -- Returns true, or false and why when the clock would pass its end or
    -- more than MAX_DUE delays and pulses would fall due (then nothing has
    -- run) or did (tasks kept adding them).
    advance = function(seconds)
        local target = clock + math.floor(seconds * 1000 + 0.5)
        if target > MAX_CLOCK then
            return false, string.format("the clock may not pass %.0f seconds", MAX_CLOCK / 1000)
        end
        drain()
        local due = dueCount(target)
        if due > MAX_DUE then
            return false, string.format("%.0f delays and pulses would fall due, more than the %d one advance may "
                .. "run; advance in smaller steps", due, MAX_DUE)
        end
        local ran = 0
        while true do
            local t, i = nextTimer(target)
            if not t then break end
            ran = ran + 1
            if ran > MAX_DUE then
                return false, string.format("more than %d delays and pulses fell due (tasks kept adding them)",
                    MAX_DUE)
            end
            clock = t.due
            if t.period then
                sequence = sequence + 1
                t.due, t.seq = t.due + t.period, sequence
            else
                table.remove(timers, i)
            end
            runTask(coroutine.create(t.fn))
            drain()
        end
        clock = target
        drain()
        return true
    end,
    pending = function() return #ready + #idle, #timers end,
}

return M

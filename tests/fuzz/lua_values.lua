-- The session of the fuzz target lua_values (lua_values_fuzz.cpp): the
-- toolkit started once, then each input of the fuzzer made into Lua values
-- and handed to one target: one of the native functions of the core module,
-- called directly, or one of the subscriptions live at that moment, through
-- a notification. A native function may refuse what it is given with a Lua
-- error; a subscription's handler must take anything without raising into
-- the host's delivery, and the host must answer afterwards.
host.start()

-- The native functions: the C functions of the core module's table, as the
-- toolkit's bridge registered them.
local core = import "QxWaymark"
local natives = {}
for name, f in pairs(core) do
    if type(f) == "function" and debug.getinfo(f, "S").what == "C" then natives[#natives + 1] = name end
end
table.sort(natives)
assert(#natives > 0, "the core module has no native functions")

local SPECIAL_NUMBERS = {
    0, -tonumber("0"), 0.5, -2.75, 2 ^ 31 - 1, -2 ^ 31, 2 ^ 32, 2 ^ 53, 2 ^ 53 + 2, 2 ^ 63, -2 ^ 63, 2 ^ 64,
    1e308, -1e308, 4.9e-324, 1 / tonumber("0"), -1 / tonumber("0"), tonumber("0") / tonumber("0"),
}
local MAX_DEPTH = 6
local MAX_ITEMS = 12

-- Reads the input from its start; past its end every byte reads as 0.
local function reader(bytes)
    local at = 0
    local r = {}
    function r.byte()
        at = at + 1
        return bytes:byte(at) or 0
    end
    function r.text(length)
        local text = bytes:sub(at + 1, at + length)
        at = at + length
        return text
    end
    function r.done() return at >= #bytes end
    return r
end

-- One value, its kind the next byte's: the values a notification can carry
-- and those it should never carry (functions, coroutines, userdata, tables
-- that hold themselves or are held twice). `code`: tables whose metamethods
-- raise too, for the native functions, which must read what they are given
-- without running it; a handler written in Lua reads its values as Lua does.
local value
local function makeTable(r, depth, made, asList, code)
    local t = {}
    made[#made + 1] = t
    for i = 1, r.byte() % MAX_ITEMS do
        if asList then
            t[i] = value(r, depth + 1, made, code)
        else
            local key = value(r, depth + 1, made, code)
            if key ~= nil and key == key then t[key] = value(r, depth + 1, made, code) end
        end
    end
    return t
end

function value(r, depth, made, code)
    if depth > MAX_DEPTH or r.done() then return nil end
    local kind = r.byte() % (code and 16 or 15)
    if kind == 0 then return nil
    elseif kind == 1 then return true
    elseif kind == 2 then return false
    elseif kind == 3 then return r.byte() - 128
    elseif kind == 4 then return ((r.byte() * 256 + r.byte()) * 256 + r.byte()) * 2 ^ (r.byte() % 80 - 40)
    elseif kind == 5 then return SPECIAL_NUMBERS[r.byte() % #SPECIAL_NUMBERS + 1]
    elseif kind == 6 then return r.text(r.byte() % 40)
    elseif kind == 7 then return string.rep(r.text(r.byte() % 8 + 1), (r.byte() + 1) * 64)
    elseif kind == 8 then return tostring(r.byte())
    elseif kind == 9 then return makeTable(r, depth, made, true, code)
    elseif kind == 10 then return makeTable(r, depth, made, false, code)
    elseif kind == 11 then return #made > 0 and made[r.byte() % #made + 1] or {}
    elseif kind == 12 then return function() return r.byte() end
    elseif kind == 13 then return coroutine.create(function() end)
    elseif kind == 14 then return newproxy(true)
    else
        -- A table whose every use through a metamethod raises.
        local t = setmetatable({}, {
            __index = function() error("fuzz: __index") end,
            __newindex = function() error("fuzz: __newindex") end,
            __tostring = function() error("fuzz: __tostring") end,
            __len = function() error("fuzz: __len") end,
        })
        made[#made + 1] = t
        return t
    end
end

local function values(r, code)
    local list, made = {}, {}
    local count = r.byte() % 6
    for i = 1, count do list[i] = value(r, 1, made, code) end
    return list, count
end

-- Delivers one input; raises when a handler raised into the delivery.
function deliverFuzzInput(bytes)
    local r = reader(bytes)
    local subscriptions = host.subscriptions()
    local choice = (r.byte() * 256 + r.byte()) % (#natives + #subscriptions) + 1
    if choice <= #natives then
        local list, count = values(r, true)
        pcall(core[natives[choice]], unpack(list, 1, count))
        return
    end
    local s = subscriptions[choice - #natives]
    local key = s.key
    if key == "ALL" then key = r.text(r.byte() % 24) end
    local list, count = values(r, false)
    local before = #host.errors()
    host.notify(s.namespace, key, unpack(list, 1, count))
    local errors = host.errors()
    if #errors > before then
        error(string.format("%s/%s (%s) raised: %s", s.namespace, key, s.observer, errors[#errors]))
    end
end

-- Writes the SQL statements the toolkit's scripts run on a catalog as a C++
-- header, so that the catalog check prepares exactly those statements and
-- nobody retypes them.
--   lua5.1 toolkit_statements.lua OUTPUT SOURCE...
--
-- Each source is run with stand-ins for everything it imports or requires
-- (a stand-in called with a function hands the function back, so a query
-- wrapped by the data-request service stays reachable). Every function
-- reachable from what a module returns is walked through its upvalues, and
-- every text that starts as a statement does is one of the toolkit's
-- statements. A string.format template is filled with 1 in every place, a
-- value that is harmless wherever a template puts a number or a name.
--
-- A module that cannot run among the stand-ins and yet holds the word SELECT
-- fails the build: its statements would otherwise go unchecked. So does a
-- toolkit without any statement.
local output = arg[1]
local sources = { select(2, unpack(arg)) }
if not output or #sources == 0 then
    io.stderr:write("usage: lua5.1 toolkit_statements.lua OUTPUT SOURCE...\n")
    os.exit(2)
end

local standIn
local standInMeta = {
    __index = function() return standIn() end,
    __call = function(_, first)
        if type(first) == "function" then return first end
        return standIn()
    end,
    __concat = function() return standIn() end,
}
standIn = function() return setmetatable({}, standInMeta) end

local function startsAsStatement(text)
    local head = string.upper(string.match(text, "^%s*(%a+)") or "")
    return head == "SELECT" or head == "WITH"
end

-- Every format directive becomes 1, "%%" a single "%".
local function filled(template)
    return (string.gsub(template, "%%([-+ #0]*%d*%.?%d*)([%a%%])", function(_, conversion)
        if conversion == "%" then return "%" end
        return "1"
    end))
end

local statements, seenStatement = {}, {}
local function collect(value, seen)
    if seen[value] then return end
    local kind = type(value)
    if kind == "string" then
        if startsAsStatement(value) then
            local statement = filled(value)
            if not seenStatement[statement] then
                seenStatement[statement] = true
                statements[#statements + 1] = statement
            end
        end
        return
    end
    if kind ~= "table" and kind ~= "function" then return end
    seen[value] = true
    if kind == "table" then
        if getmetatable(value) == standInMeta then return end
        -- Keys in a fixed order, so that the header does not depend on how a
        -- table happens to iterate.
        local keys = {}
        for key in pairs(value) do keys[#keys + 1] = key end
        table.sort(keys, function(a, b) return tostring(a) < tostring(b) end)
        for _, key in ipairs(keys) do
            collect(key, seen)
            collect(value[key], seen)
        end
    else
        for index = 1, math.huge do
            local name, upvalue = debug.getupvalue(value, index)
            if not name then break end
            collect(upvalue, seen)
        end
    end
end

for _, source in ipairs(sources) do
    local file = assert(io.open(source, "rb"))
    local text = file:read("*a")
    file:close()
    local chunk = assert(loadstring(text, "@" .. source))
    local environment = setmetatable({
        import = function() return standIn() end,
        require = function() return standIn() end,
    }, { __index = _G })
    setfenv(chunk, environment)
    local ok, result = pcall(chunk)
    if ok then
        collect(result, {})
    elseif string.find(string.upper(text), "SELECT", 1, true) then
        io.stderr:write(source .. " holds statements but cannot run to show them: " .. tostring(result) .. "\n")
        os.exit(1)
    end
end
if #statements == 0 then
    io.stderr:write("no statement found in the toolkit's scripts\n")
    os.exit(1)
end

local function cString(text)
    return '"' .. string.gsub(text, '[%c"\\]', function(c)
        if c == "\n" then return "\\n" end
        if c == '"' or c == "\\" then return "\\" .. c end
        return string.format("\\%03o", string.byte(c))
    end) .. '"'
end

local out = assert(io.open(output, "wb"))
out:write("// Made by cmake/toolkit_statements.lua from the toolkit's scripts; do not edit.\n")
out:write("#pragma once\n\nnamespace waymark::host {\n\n")
out:write("// The statements the toolkit's scripts run on a catalog, templates filled in.\n")
out:write("inline constexpr const char* kToolkitStatements[] = {\n")
for _, statement in ipairs(statements) do out:write("    ", cString(statement), ",\n") end
out:write("};\n\n}  // namespace waymark::host\n")
assert(out:close())

-- The table of host.configure keys in docs/sessions.md against the keys the host
-- declares: the same names, and the same defaults, so that neither can
-- change without the other.
--
-- A row's default is read from its cell: "none" for a key declared without
-- one; a cell that starts with a Lua expression in backticks (`"13.1"`,
-- `16 * 1024 ^ 3`, a table) must give the declared default; any other cell
-- describes a default in words, which only a table or a function may have,
-- so that no plain value hides behind prose.

local DOC = (debug.getinfo(1, "S").source:match("^@(.*)/tests/lua/[^/]+$") or ".") .. "/docs/sessions.md"
local HEADING = "## `host.configure` keys"

-- The rows of the table under HEADING: { {name =, cell =, line =}, ... }.
local function documentRows()
    local f = assert(io.open(DOC, "r"))
    local rows, inSection, number = {}, false, 0
    for line in f:lines() do
        number = number + 1
        if line == HEADING then
            inSection = true
        elseif inSection and line:match("^#") then
            break
        elseif inSection then
            local name, cell, readBy = line:match("^| `([%w_]+)` | (.-) | (.*) |$")
            if name then rows[#rows + 1] = { name = name, cell = cell, readBy = readBy, line = number } end
        end
    end
    f:close()
    return rows
end

-- The value the cell states: "none", a value, or "described" (prose).
local function statedDefault(cell)
    if cell:match("^none") then return "none" end
    local expression = cell:match("^`([^`]+)`")
    if not expression then return "described" end
    local chunk = loadstring("return " .. expression)
    if not chunk then return "unreadable", expression end
    setfenv(chunk, {})
    local ok, value = pcall(chunk)
    if not ok then return "unreadable", expression end
    return "value", value
end

test.case("the DOC lists every configure key the host declares, and no other", function()
    local documented, declared = {}, {}
    for _, row in ipairs(documentRows()) do documented[#documented + 1] = row.name end
    for _, key in ipairs(test.configureKeys()) do declared[#declared + 1] = key.name end
    table.sort(documented)
    test.truthy(#declared > 20, "the host declares its keys")
    test.eq(documented, declared,
        "the keys of " .. DOC .. " (actual) against those the host declares (expected)")
end)

test.case("the DOC's defaults are the host's", function()
    local defaults = {}
    for _, key in ipairs(test.configureKeys()) do defaults[key.name] = { value = key.default } end
    for _, row in ipairs(documentRows()) do
        local declared = defaults[row.name]
        if declared then
            local where = DOC .. ":" .. row.line .. " (" .. row.name .. ")"
            local kind, value = statedDefault(row.cell)
            if kind == "none" then
                test.eq(declared.value, nil, where .. ": documented without a default")
            elseif kind == "value" then
                test.eq(value, declared.value, where)
            elseif kind == "described" then
                local t = type(declared.value)
                test.truthy(t == "table" or t == "function", where .. ": a " .. t .. " default must be written as "
                    .. "a value in backticks, not described")
            else
                test.fail(where .. ": the default `" .. tostring(value) .. "` is no Lua expression")
            end
        end
    end
end)

test.case("a key that takes false or another type besides its default's says so in the DOC", function()
    local also = {}
    for _, key in ipairs(test.configureKeys()) do also[key.name] = key.alsoTakes end
    local rows = documentRows()
    local checked = 0
    for _, row in ipairs(rows) do
        local kind = also[row.name]
        if kind ~= nil then
            checked = checked + 1
            test.truthy(string.find(row.cell .. " " .. (row.readBy or ""), "`false`", 1, true),
                DOC .. ":" .. row.line .. " (" .. row.name .. "): takes false, and the row does not say so")
        end
    end
    test.truthy(checked > 0, "some key takes false")
end)

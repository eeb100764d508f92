-- Lists the string literals that stand in more than one place of one script
-- file: a wire name (category, action, group or key name) or a handler name
-- written twice is a definition and a use that can drift apart. Lua's own
-- type names and texts of punctuation only are left out (they are no names).
--   lua5.1 tools/repeated-names.lua FILE...
-- Prints `file: "literal" at lines a, b, ...` per repeated literal and
-- nothing else; exits 0 when no file repeats a literal, 1 when one does, 2 on
-- a file it cannot read.
local TYPE_NAMES = {
    ["nil"] = true, boolean = true, number = true, string = true, table = true,
    ["function"] = true, userdata = true, thread = true,
}

-- The literals of `source` with their lines: comments skipped, both quote
-- marks and long brackets read, escapes kept as written.
local function literals(source)
    local found, i, line, n = {}, 1, 1, #source
    local function longBracket(at)
        local equals = string.match(source, "^%[(=*)%[", at)
        if not equals then return nil end
        local close = "]" .. equals .. "]"
        local first = at + #equals + 2
        local last = string.find(source, close, first, true) or n
        return first, last - 1, last + #close - 1
    end
    while i <= n do
        local c = string.sub(source, i, i)
        if c == "\n" then
            line = line + 1
            i = i + 1
        elseif string.sub(source, i, i + 1) == "--" then
            local _, _, stop = longBracket(i + 2)
            local to = stop or (string.find(source, "\n", i, true) or n + 1) - 1
            local _, breaks = string.gsub(string.sub(source, i, to), "\n", "")
            line = line + breaks
            i = to + 1
        elseif c == "\"" or c == "'" then
            local j, text = i + 1, {}
            while j <= n do
                local d = string.sub(source, j, j)
                if d == "\\" then
                    text[#text + 1] = string.sub(source, j, j + 1)
                    j = j + 2
                elseif d == c or d == "\n" then
                    break
                else
                    text[#text + 1] = d
                    j = j + 1
                end
            end
            found[#found + 1] = { text = table.concat(text), line = line }
            i = j + 1
        elseif c == "[" and longBracket(i) then
            local first, last, stop = longBracket(i)
            found[#found + 1] = { text = string.sub(source, first, last), line = line }
            local _, breaks = string.gsub(string.sub(source, i, stop), "\n", "")
            line = line + breaks
            i = stop + 1
        else
            i = i + 1
        end
    end
    return found
end

local status = 0
for _, path in ipairs(arg) do
    local file = io.open(path, "rb")
    if not file then
        io.stderr:write("repeated-names: cannot read ", path, "\n")
        os.exit(2)
    end
    local source = file:read("*a")
    file:close()
    local lines, order = {}, {}
    for _, literal in ipairs(literals(source)) do
        local text = literal.text
        if not TYPE_NAMES[text] and string.find(text, "%w") then
            if not lines[text] then
                lines[text] = {}
                order[#order + 1] = text
            end
            table.insert(lines[text], literal.line)
        end
    end
    for _, text in ipairs(order) do
        if #lines[text] > 1 then
            status = 1
            print(string.format("%s: \"%s\" at lines %s", path, text, table.concat(lines[text], ", ")))
        end
    end
end
os.exit(status)

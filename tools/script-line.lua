-- Maps a script error of the shipped toolkit back to source lines, with the
-- line-numbered chunks of the same build (chunks-debug/ of a release).
--   lua5.1 tools/script-line.lua CHUNK_DIR [--chunk NAME] [--function LINE] --instruction N
--   lua5.1 tools/script-line.lua CHUNK_DIR [--chunk NAME] [--function LINE] --message TEXT
-- The shipped chunks carry no line information, but the same instructions
-- and constants as these (the build checks it), and each function keeps the
-- line it is defined on, which a traceback shows as "in function <?:LINE>"
-- (0 for a chunk's main function). NAME is a resource ("QXWAYMARK.LUA") or a
-- chunk file ("QxWaymark.luac"); without it every chunk is searched.
-- An instruction is numbered from 1, as `luac -l` lists them. A message of
-- a shipped chunk names no local or upvalue, only a global, field or method
-- (whose reads are the candidates) or else the kind of operation that failed.
-- Prints one line per candidate, "FILE:LINE: in function <FILE:LINE>
-- (RESOURCE, instruction N, OPCODE)"; exit status 1 when there is none, 2 on
-- a usage error.
local chunk = {}

local OPCODES = {
    "MOVE", "LOADK", "LOADBOOL", "LOADNIL", "GETUPVAL", "GETGLOBAL", "GETTABLE", "SETGLOBAL", "SETUPVAL",
    "SETTABLE", "NEWTABLE", "SELF", "ADD", "SUB", "MUL", "DIV", "MOD", "POW", "UNM", "NOT", "LEN", "CONCAT",
    "JMP", "EQ", "LT", "LE", "TEST", "TESTSET", "CALL", "TAILCALL", "RETURN", "FORLOOP", "FORPREP",
    "TFORLOOP", "SETLIST", "CLOSE", "CLOSURE", "VARARG",
}

-- The opcodes that raise each kind of error Lua 5.1 reports without a name.
local OPERATIONS = {
    { "attempt to index", { GETTABLE = true, SETTABLE = true, SELF = true } },
    { "attempt to call", { CALL = true, TAILCALL = true, TFORLOOP = true } },
    { "attempt to perform arithmetic", { ADD = true, SUB = true, MUL = true, DIV = true, MOD = true,
                                         POW = true, UNM = true, FORPREP = true } },
    { "attempt to concatenate", { CONCAT = true } },
    { "attempt to compare", { LT = true, LE = true } },
    { "attempt to get length", { LEN = true } },
}

-- The instructions that read a named global, field or method.
local NAMED_READS = { global = "GETGLOBAL", field = "GETTABLE", method = "SELF" }

-- Reads a Lua 5.1 chunk as the build makes them (little-endian, 4-byte int
-- and instruction, 8-byte size_t and number). Returns its main function:
-- {source, linedefined, code = {opcode names}, constant = {index -> per
-- instruction constant named}, lines = {per instruction}, protos = {...}}.
function chunk.read(bytes)
    assert(bytes:sub(1, 12) == "\27Lua\81\0\1\4\8\4\8\0", "not a Lua 5.1 chunk of the build's format")
    local at = 13
    local function byte()
        at = at + 1
        return bytes:byte(at - 1)
    end
    local function int(size)
        local value = 0
        for i = size, 1, -1 do value = value * 256 + bytes:byte(at + i - 1) end
        at = at + size
        return value
    end
    local function text()
        local size = int(8)
        at = at + size
        return size > 0 and bytes:sub(at - size, at - 2) or nil
    end
    local function fn(parentSource)
        local f = { source = text() or parentSource, code = {}, reads = {}, lines = {}, protos = {} }
        f.linedefined = int(4)
        int(4)
        at = at + 4  -- upvalues, parameters, vararg flag, stack size
        local instructions = {}
        for i = 1, int(4) do instructions[i] = int(4) end
        local constants = {}
        for i = 1, int(4) do
            local kind = byte()
            if kind == 1 then
                at = at + 1
            elseif kind == 3 then
                at = at + 8
            elseif kind == 4 then
                constants[i] = text()
            end
        end
        for i, word in ipairs(instructions) do
            local op = OPCODES[word % 64 + 1]
            f.code[i] = op
            local c = math.floor(word / 16384) % 512
            if op == "GETGLOBAL" then
                f.reads[i] = constants[math.floor(word / 16384) + 1]
            elseif (op == "GETTABLE" or op == "SELF") and c >= 256 then
                f.reads[i] = constants[c - 256 + 1]
            end
        end
        for i = 1, int(4) do f.protos[i] = fn(f.source) end
        for i = 1, int(4) do f.lines[i] = int(4) end
        for _ = 1, int(4) do
            text()
            at = at + 8
        end
        for _ = 1, int(4) do text() end
        return f
    end
    return fn(nil)
end

local function functions(f, list)
    list = list or {}
    list[#list + 1] = f
    for _, p in ipairs(f.protos) do functions(p, list) end
    return list
end

-- What the message says failed: the opcode (and constant) of a named read,
-- or the set of opcodes of an unnamed operation.
local function matcherFor(message)
    local kind, name = message:match("(%a+) '([^']+)'")
    if kind and NAMED_READS[kind] then
        local op = NAMED_READS[kind]
        return function(f, i) return f.code[i] == op and f.reads[i] == name end
    end
    for _, operation in ipairs(OPERATIONS) do
        if message:find(operation[1], 1, true) then
            return function(f, i) return operation[2][f.code[i]] end
        end
    end
    return nil
end

local function usage(text)
    io.stderr:write("script-line: ", text, "\n",
        "usage: lua5.1 tools/script-line.lua CHUNK_DIR [--chunk NAME] [--function LINE] ",
        "(--instruction N | --message TEXT)\n")
    os.exit(2)
end

-- "QxWaymark.luac", "QXWAYMARK.LUA" and "QxWaymark" all name "QXWAYMARK.LUA".
local function resourceName(name)
    return (name:upper():gsub("%.LUAC?$", "")) .. ".LUA"
end

function chunk.main(args)
    local options, dir = {}, nil
    local i = 1
    while i <= #args do
        local option = args[i]:match("^%-%-(.+)$")
        if option then
            if not args[i + 1] then usage("--" .. option .. " needs a value") end
            options[option] = args[i + 1]
            i = i + 2
        else
            if dir then usage("one chunk directory only") end
            dir = args[i]
            i = i + 1
        end
    end
    if not dir then usage("no chunk directory") end
    for option in pairs(options) do
        if option ~= "chunk" and option ~= "function" and option ~= "instruction" and option ~= "message" then
            usage("unknown option --" .. option)
        end
    end
    if (options.instruction == nil) == (options.message == nil) then usage("give --instruction or --message") end
    local defined = options["function"] and tonumber(options["function"])
    local instruction = options.instruction and tonumber(options.instruction)
    if (options["function"] and not defined) or (options.instruction and not instruction) then
        usage("--function and --instruction take numbers")
    end
    local matches = options.message and matcherFor(options.message)
    if options.message and not matches then usage("the message names no operation: " .. options.message) end
    local wanted = options.chunk and resourceName(options.chunk)

    local listing = assert(io.popen("ls '" .. dir .. "'"))
    local found = 0
    for file in listing:lines() do
        if file:match("%.luac$") and (not wanted or resourceName(file) == wanted) then
            local handle = assert(io.open(dir .. "/" .. file, "rb"))
            local main = chunk.read(handle:read("*a"))
            handle:close()
            local seen = {}
            for _, f in ipairs(functions(main)) do
                if not defined or f.linedefined == defined then
                    for pc = 1, #f.code do
                        if (instruction and pc == instruction) or (matches and matches(f, pc)) then
                            local where = f.source:gsub("^@", "") .. ":" .. f.lines[pc]
                            if not seen[where] then
                                seen[where] = true
                                found = found + 1
                                print(string.format("%s: in function <%s:%d> (%s, instruction %d, %s)", where,
                                    f.source:gsub("^@", ""), f.linedefined, resourceName(file), pc, f.code[pc]))
                            end
                        end
                    end
                end
            end
        end
    end
    listing:close()
    if found == 0 then
        io.stderr:write("script-line: no instruction of the chunks in ", dir, " fits\n")
        os.exit(1)
    end
end

chunk.main(arg)

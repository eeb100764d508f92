-- Prints, as Markdown, what the toolkit's scripts take from the host's script
-- environment: the globals and, for each host module, the members they use.
--   lua5.1 tools/host-interface.lua REPOSITORY
-- The host modules are the globals that .luacheckrc declares for the scripts
-- (the lint list is the one list of them) and whatever a script imports; a
-- module's members are read from the scripts' code (comments and strings
-- left out), through the local names the scripts bind the modules to.
local interface = {}

local function readFile(path)
    local file = assert(io.open(path, "rb"))
    local text = file:read("*a")
    file:close()
    return text
end

local function sortedKeys(set)
    local keys = {}
    for key in pairs(set) do keys[#keys + 1] = key end
    table.sort(keys)
    return keys
end

-- The globals .luacheckrc allows the scripts, run in an environment of its own.
local function declaredGlobals(repository)
    local chunk = assert(loadstring(readFile(repository .. "/.luacheckrc"), "=.luacheckrc"))
    local env = { files = {} }
    setfenv(chunk, env)
    chunk()
    local names = {}
    for key, value in pairs(assert(env.files.scripts, ".luacheckrc has no files.scripts").read_globals) do
        names[#names + 1] = type(key) == "string" and key or value
    end
    return names
end

local function scriptFiles(repository)
    local files = {}
    local listing = assert(io.popen("cd '" .. repository .. "' && find scripts -name '*.lua' | LC_ALL=C sort"))
    for path in listing:lines() do files[#files + 1] = path end
    listing:close()
    return files
end

-- The code of a script with its comments left out and each string emptied,
-- so that neither a comment nor an SQL text counts as a use.
local function codeOnly(text)
    local out, i = {}, 1
    while true do
        local s = text:find("[\"'%-%[]", i)
        if not s then break end
        out[#out + 1] = text:sub(i, s - 1)
        local c = text:sub(s, s)
        local level = text:match("^%-%-%[(=*)%[", s) or text:match("^%[(=*)%[", s)
        if level then  -- a long comment or long string
            local _, e = text:find("]" .. level .. "]", s, true)
            i = (e or #text) + 1
            if c == "[" then out[#out + 1] = '""' end
        elseif text:sub(s, s + 1) == "--" then
            i = (text:find("\n", s, true) or #text + 1)
        elseif c == '"' or c == "'" then
            local e = s + 1
            while e <= #text and text:sub(e, e) ~= c do
                e = e + (text:sub(e, e) == "\\" and 2 or 1)
            end
            out[#out + 1] = '""'
            i = e + 1
        else
            out[#out + 1] = c
            i = s + 1
        end
    end
    out[#out + 1] = text:sub(i)
    return table.concat(out)
end

function interface.collect(repository)
    local modules, globals = {}, {}
    for _, name in ipairs(declaredGlobals(repository)) do
        if name:match("^Qx") or name == "Automation" then
            modules[name] = modules[name] or {}
        else
            globals[name] = true
        end
    end
    for _, path in ipairs(scriptFiles(repository)) do
        local text = readFile(repository .. "/" .. path)
        local aliases = {}
        for alias, module in text:gmatch("local%s+([%a_][%w_]*)%s*=%s*[%a_]*[iI]mport[%a_]*%s*%(?%s*\"([%w_]+)\"") do
            aliases[alias] = module
            modules[module] = modules[module] or {}
        end
        for module in pairs(modules) do aliases[module] = aliases[module] or module end
        local code = codeOnly(text)
        for name, member in code:gmatch("([%a_][%w_]*)([.:][%a_][%w_.:]*)") do
            local module = aliases[name]
            if module then modules[module][member:sub(2)] = true end
        end
    end
    return modules, globals
end

function interface.markdown(repository)
    local modules, globals = interface.collect(repository)
    local lines = { "Globals: " .. table.concat(sortedKeys(globals), ", ") .. ".", "" }
    for _, module in ipairs(sortedKeys(modules)) do
        local members = sortedKeys(modules[module])
        local used = #members > 0 and table.concat(members, ", ") or "(called, or passed on whole)"
        lines[#lines + 1] = "- `" .. module .. "`: " .. used
    end
    return table.concat(lines, "\n") .. "\n"
end

io.write(interface.markdown(assert(arg[1], "usage: lua5.1 tools/host-interface.lua REPOSITORY")))

-- A session that lists the wire names and handler names written more than
-- once in the files of one module: a name written twice is two places that
-- can drift apart, where one should be made from the other.
--   waymark-host run tools/repeated-names.lua
--   SCRIPTS=DIR waymark-host run tools/repeated-names.lua     (another tree's scripts/)
-- The names are those the toolkit declares (host.declarations()): every
-- namespace, key and handler it subscribes with, and every category,
-- action, group name, key, label and bucket of its definitions. A module's
-- files are its own script, the modules only it loads (the core's two
-- parts, the slideshow tracker's rules and their generator) and its part of
-- the definitions chunk (its section, around definitions.<module>). One line
-- per repeated name, `module: "name" in its code[ and its definitions], at
-- file:line, ...`, then the counts; comments are not read. A handler's
-- name counts as written both in quotes and as a table constructor's key
-- (`{ handlerName = ...`). A name in the
-- definitions as well as in the code is the one that can drift unseen.
local here = string.match(debug.getinfo(1, "S").source, "^@(.*)[/\\][^/\\]*$") or "."
local scripts = os.getenv("SCRIPTS") or (here .. "/../scripts")

local declarations = host.declarations()

local names, handlers = {}, {}
local function name(value)
    if type(value) == "string" then names[value] = true end
end
local function kindNames(kind)
    if type(kind) ~= "table" then return name(kind) end
    for _, label in ipairs(kind.labels or {}) do name(label) end
    for _, bucket in ipairs(kind.buckets or {}) do name(bucket) end
end
for _, module in ipairs(declarations.modules) do
    for _, s in ipairs(module.subscriptions) do
        name(s.namespace)
        name(s.key)
        if s.handler ~= "(private)" then
            name(s.handler)
            handlers[s.handler] = true
        end
    end
    for _, report in ipairs(module.reports) do
        for _, part in ipairs(report.event or report.group or {}) do kindNames(part) end
        kindNames(report.value)
        for _, key in ipairs(report.keys or {}) do
            name(key[1])
            kindNames(key[2])
        end
    end
end

-- The files of each module beyond its own, and the parts of files that
-- belong to it: { path, first line, last line }.
local OWN_FILES = {
    QxWaymark = { "QxWaymark.lua", "QxWaymarkCoreObservers.lua", "QxWaymarkCatalogStatistics.lua" },
    QxWaymarkSlideshow = { "trackers/QxWaymarkSlideshow.lua", "trackers/QxWaymarkSlideshowRules.lua",
                           "generators/QxWaymarkSlideshowReport.lua" },
}

local function readFile(path)
    local file = io.open(path, "rb")
    if not file then return nil end
    local text = file:read("*a")
    file:close()
    return text
end

-- The string literals of `source` with their lines, comments skipped,
-- and the names written as keys of a table constructor (`{ name = ...`,
-- `, name = ...`), marked `key`: a handler's name is as much written there
-- as in quotes.
local function literals(source)
    local found, i, line, n = {}, 1, 1, #source
    local function longBracket(at)
        local equals = string.match(source, "^%[(=*)%[", at)
        if not equals then return nil end
        local close = "]" .. equals .. "]"
        local first = at + #equals + 2
        local last = string.find(source, close, first, true) or n + 1
        return first, last - 1, last + #close - 1
    end
    local function skipLines(from, to)
        local _, breaks = string.gsub(string.sub(source, from, to), "\n", "")
        line = line + breaks
    end
    while i <= n do
        local c = string.sub(source, i, i)
        if c == "\n" then
            line = line + 1
            i = i + 1
        elseif string.sub(source, i, i + 1) == "--" then
            local _, _, stop = longBracket(i + 2)
            local to = stop or (string.find(source, "\n", i, true) or n + 1) - 1
            skipLines(i, to)
            i = to + 1
        elseif c == "\"" or c == "'" then
            local j, text = i + 1, {}
            while j <= n do
                local d = string.sub(source, j, j)
                if d == "\\" then
                    text[#text + 1] = string.sub(source, j + 1, j + 1)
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
            skipLines(i, stop)
            i = stop + 1
        elseif string.find(c, "^[%a_]") then
            local word = string.match(source, "^[%a_][%w_]*", i)
            local before = string.match(string.sub(source, 1, i - 1), "(%S)%s*$")
            local after = string.sub(source, i + #word)
            if (before == "{" or before == ",") and string.find(after, "^%s*=") and not string.find(after, "^%s*==") then
                found[#found + 1] = { text = word, line = line, key = true }
            end
            i = i + #word
        else
            i = i + 1
        end
    end
    return found
end

-- The lines of the definitions chunk that are the module's own: its
-- section, from the banner above its function definitions.<module> to the
-- next banner.
local definitionsSource = readFile(scripts .. "/trackers/QxWaymarkDefinitions.lua")
local function definitionsRange(module)
    if not definitionsSource then return nil end
    local banners, functionLine, line = {}, nil, 0
    for text in string.gmatch(definitionsSource .. "\n", "([^\n]*)\n") do
        line = line + 1
        if string.match(text, "^%-%-%-%-%-%-%-%-%-%-%-%-%-%-%-%-%-%-%-%-+$") then banners[#banners + 1] = line end
        if string.match(text, "^function definitions%." .. module .. "%(") then functionLine = line end
    end
    if not functionLine then return nil end
    local first, last = 1, line
    for _, banner in ipairs(banners) do
        if banner < functionLine then first = banner end
        if banner > functionLine and last == line then last = banner - 1 end
    end
    return first, last
end

local repeated, definedAgain = 0, 0
for _, module in ipairs(declarations.modules) do
    local files = OWN_FILES[module.module] or { "trackers/" .. module.module .. ".lua" }
    local places, order = {}, {}
    local function scan(path, from, to)
        local source = readFile(scripts .. "/" .. path)
        if not source then return end
        -- A tree from before the definitions chunk defines at the end of
        -- each file, below a banner "What the ... send(s) and ...".
        local definedFrom, line = math.huge, 0
        for text in string.gmatch(source .. "\n", "([^\n]*)\n") do
            line = line + 1
            if definedFrom == math.huge and string.match(text, "^%-%- What the .* sends? and ") then
                definedFrom = line
            end
        end
        for _, literal in ipairs(literals(source)) do
            local text = literal.text
            local counted = literal.key and handlers[text] or not literal.key and names[text]
            if counted and literal.line >= (from or 0) and literal.line <= (to or math.huge) then
                if not places[text] then
                    places[text] = {}
                    order[#order + 1] = text
                end
                local defined = literal.line > definedFrom and " (definitions)" or ""
                table.insert(places[text], path .. ":" .. literal.line .. defined)
            end
        end
    end
    for _, path in ipairs(files) do scan(path) end
    local from, to = definitionsRange(module.module)
    if from then scan("trackers/QxWaymarkDefinitions.lua", from, to) end
    for _, text in ipairs(order) do
        if #places[text] > 1 then
            local where = "in its code"
            for _, place in ipairs(places[text]) do
                if string.find(place, "QxWaymarkDefinitions", 1, true) or string.find(place, "(definitions)", 1, true) then
                    where = "in its code and its definitions"
                    definedAgain = definedAgain + 1
                    break
                end
            end
            repeated = repeated + 1
            print(string.format("%s: \"%s\" %s, at %s", module.module, text, where,
                table.concat(places[text], ", ")))
        end
    end
end
print(string.format("%d names written more than once in one module; %d of them in its definitions too",
    repeated, definedAgain))

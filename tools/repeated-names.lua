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
-- file:line (slot), ...`; then one line per name written in several slots,
-- once in each (two facts spelt alike, `module: "name" apart, at ...`), so
-- that a reader can judge them; then the counts. Comments are not read. A
-- handler's name counts as written both in quotes and as a table
-- constructor's key (`{ handlerName = ...`), and is one fact wherever it
-- stands; any other name is one fact per slot (see `literals`). A name in
-- the definitions as well as in the code is the one that can drift unseen.
-- A file of a module that cannot be read, or a module without its section
-- of the definitions, is a finding: its names were not looked at. The
-- session ends with os.exit(1) (the run's status 2) when there is any
-- finding.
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

-- The tokens of `source`: { kind = "string" | "name" | "number" | "op",
-- text, line }, comments skipped.
local function tokens(source)
    local list, i, line, n = {}, 1, 1, #source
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
    local function add(kind, text) list[#list + 1] = { kind = kind, text = text, line = line } end
    while i <= n do
        local c = string.sub(source, i, i)
        if c == "\n" then
            line = line + 1
            i = i + 1
        elseif string.find(c, "^%s") then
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
            add("string", table.concat(text))
            i = j + 1
        elseif c == "[" and longBracket(i) then
            local first, last, stop = longBracket(i)
            add("string", string.sub(source, first, last))
            skipLines(i, stop)
            i = stop + 1
        elseif string.find(c, "^[%a_]") then
            local word = string.match(source, "^[%a_][%w_]*", i)
            add("name", word)
            i = i + #word
        elseif string.find(c, "^%d") then
            local number = string.match(source, "^%d[%w%.]*", i)
            add("number", number)
            i = i + #number
        else
            local op = string.match(source, "^%.%.%.", i) or string.match(source, "^[=~<>]=", i)
                or string.match(source, "^%.%.", i) or c
            add("op", op)
            i = i + #op
        end
    end
    return list
end

-- The place a name is written in, its slot: a name is one fact for each
-- slot it fills, and written twice when two of its writings fill slots of
-- one name. A slot is
--   the field or variable it is the value of   `key = "x"`, `local KEY = "x"`
--   the position in a table of that name       `KEY = { "x" }`: KEY[1]; the
--                                              rows of a list share theirs,
--                                              `LIST = { { "x" } }`: LIST[][1]
--   the argument of a call                     `f("x")`, `f "x"`: f(1)
--   an expression                              `== "x"`, `.. "x"`, `return "x"`
-- so the namespace of two subscription rows is one slot, and a host's key and
-- the label sent for it are two. `Tracker.spelt` only marks a spelling: its
-- argument fills the slot of the call. Returns the string literals of
-- `source` with their lines and slots, and the names written as keys of a
-- table constructor (`{ name = ...`, `, name = ...`), marked `key`: a
-- handler's name is as much written there as in quotes.
local TRANSPARENT = { ["Tracker.spelt"] = true }
local KEYWORDS = {}
for word in string.gmatch("and break do else elseif end false for function if in local nil not or repeat "
    .. "return then true until while", "%a+") do KEYWORDS[word] = true end

local function literals(source)
    local list, found = tokens(source), {}
    -- Open brackets: { open, slot (of a constructor), index (its next
    -- position), field (of the element being read), callee (of a call) }.
    local stack = {}
    -- At statement level: the names an assignment assigns, and which value
    -- of it is being read.
    local assigned, value = nil, 1
    -- The dotted name that ends at token k (`a.b.c`), or nil.
    local function dottedBefore(k)
        local t = list[k]
        if not t or t.kind ~= "name" or KEYWORDS[t.text] then return nil end
        local parts = { t.text }
        while list[k - 1] and (list[k - 1].text == "." or list[k - 1].text == ":") and list[k - 2]
            and list[k - 2].kind == "name" do
            table.insert(parts, 1, list[k - 2].text .. list[k - 1].text)
            k = k - 2
        end
        return table.concat(parts), k
    end
    -- The slot of a value that starts at token k.
    local function slotAt(k)
        local top = stack[#stack]
        local before = list[k - 1]
        if top and top.open == "{" and before and (before.text == "{" or before.text == "," or before.text == ";"
            or before.text == "=") then
            if top.field then return top.field end
            return top.slot .. "[" .. top.index .. "]"
        end
        if top and top.open == "(" and top.callee and before and (before.text == "(" or before.text == ",") then
            if TRANSPARENT[top.callee] then return top.outer end
            return top.callee .. "(" .. top.index .. ")"
        end
        if before and before.kind == "name" then
            -- a call without parentheses: `f "x"`, `f { ... }`
            local callee = dottedBefore(k - 1)
            if callee and TRANSPARENT[callee] then
                local start = select(2, dottedBefore(k - 1))
                return slotAt(start)
            end
            if callee then return callee .. "(1)" end
        end
        if not top and assigned and before and (before.text == "=" or before.text == ",") then
            return assigned[value] or assigned[#assigned]
        end
        return "expression"
    end
    for k, t in ipairs(list) do
        local top = stack[#stack]
        local nextToken = list[k + 1]
        if t.kind == "string" then
            found[#found + 1] = { text = t.text, line = t.line, slot = slotAt(k) }
        elseif t.text == "{" then
            local slot = slotAt(k)
            if slot == "expression" then slot = "{}" end
            -- the rows of a list share their positions
            if top and top.open == "{" and not top.field then slot = top.slot .. "[]" end
            stack[#stack + 1] = { open = "{", slot = slot, index = 1 }
        elseif t.text == "(" then
            local callee = dottedBefore(k - 1)
            local before = list[k - 1]
            if before and (before.text == ")" or before.text == "]") then callee = "(call)" end
            stack[#stack + 1] = { open = "(", callee = callee, index = 1, outer = callee and slotAt(select(2,
                dottedBefore(k - 1)) or k) }
        elseif t.text == "[" then
            stack[#stack + 1] = { open = "[" }
        elseif t.text == "}" or t.text == ")" or t.text == "]" then
            stack[#stack] = nil
        elseif t.text == "," or t.text == ";" then
            if top and top.open == "{" then
                if not top.field then top.index = top.index + 1 end
                top.field = nil
            elseif top and top.open == "(" then
                top.index = top.index + 1
            elseif not top and assigned then
                value = value + 1
            end
        elseif t.kind == "name" and nextToken and nextToken.text == "=" then
            local before = list[k - 1]
            if top and top.open == "{" and before and (before.text == "{" or before.text == ","
                or before.text == ";") then
                top.field = t.text
                found[#found + 1] = { text = t.text, line = t.line, key = true, slot = top.slot .. ".key" }
            elseif not top then
                -- the names assigned: this one and those before it, apart by commas
                assigned, value = { t.text }, 1
                local j = k - 1
                while list[j] and list[j].text == "," and list[j - 1] and list[j - 1].kind == "name" do
                    table.insert(assigned, 1, list[j - 1].text)
                    j = j - 2
                end
            end
        elseif t.kind == "name" and KEYWORDS[t.text] and not top then
            assigned = nil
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

local repeated, definedAgain, apart, unread = 0, 0, 0, 0
local separate = {}
for _, module in ipairs(declarations.modules) do
    local files = OWN_FILES[module.module] or { "trackers/" .. module.module .. ".lua" }
    local places, order = {}, {}
    local function scan(path, from, to)
        local source = readFile(scripts .. "/" .. path)
        if not source then
            print(string.format("%s: cannot read %s: its names were not looked at", module.module, path))
            unread = unread + 1
            return
        end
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
                table.insert(places[text], { at = path .. ":" .. literal.line .. defined, slot = literal.slot })
            end
        end
    end
    for _, path in ipairs(files) do scan(path) end
    local from, to = definitionsRange(module.module)
    if from then
        scan("trackers/QxWaymarkDefinitions.lua", from, to)
    else
        print(string.format("%s: no section of its own in trackers/QxWaymarkDefinitions.lua: its definitions' "
            .. "names were not looked at", module.module))
        unread = unread + 1
    end
    for _, text in ipairs(order) do
        -- A handler's name is one fact wherever it stands; another name
        -- is written twice when two of its places are one slot.
        local bySlot, twice = {}, false
        for _, place in ipairs(places[text]) do
            local slot = handlers[text] and "handler" or place.slot
            if bySlot[slot] then twice = true end
            bySlot[slot] = true
        end
        if twice then
            local where = "in its code"
            local shown = {}
            for _, place in ipairs(places[text]) do
                if string.find(place.at, "QxWaymarkDefinitions", 1, true)
                    or string.find(place.at, "(definitions)", 1, true) then
                    where = "in its code and its definitions"
                end
                shown[#shown + 1] = place.at .. " (" .. (handlers[text] and "handler" or place.slot) .. ")"
            end
            if where ~= "in its code" then definedAgain = definedAgain + 1 end
            repeated = repeated + 1
            print(string.format("%s: \"%s\" %s, at %s", module.module, text, where, table.concat(shown, ", ")))
        elseif #places[text] > 1 then
            apart = apart + 1
            local shown = {}
            for _, place in ipairs(places[text]) do shown[#shown + 1] = place.at .. " (" .. place.slot .. ")" end
            separate[#separate + 1] = string.format("%s: \"%s\" apart, at %s", module.module, text,
                table.concat(shown, ", "))
        end
    end
end
for _, line in ipairs(separate) do print(line) end
print(string.format("%d names written more than once in one module; %d of them in its definitions too",
    repeated, definedAgain))
print(string.format("%d names written in more than one slot of one module, once in each", apart))
if unread > 0 then print(string.format("%d files or sections not read", unread)) end
if repeated > 0 or unread > 0 then os.exit(1) end

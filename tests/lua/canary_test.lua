-- The canary sweep: the definitions proven by behaviour. Every subscription
-- the toolkit makes, in every module, receives values in which every field
-- its handler reads holds a tagged canary text (a path, an e-mail address, a
-- person's name); a canary, or any part of it, that reaches the journal in a
-- value whose definition is neither free text nor "as received" fails the
-- sweep, and so does one in a record no definition describes. The values
-- where a canary passes as received are printed: they are what a reviewer
-- must decide on.
--
-- The subscriptions come from the host's registry at the moment of
-- delivery, the fields a handler reads from probes, the definitions from
-- the toolkit's own declarations; nothing of them is written here.

local SLOTS = 3             -- value slots after namespace and key
local PROBE_ROUNDS = 4      -- rounds of reading fields from a handler, each deeper

-- Every part of a canary (a run between separators) carries its tag, so a
-- handler that cuts a canary at a separator still leaves a tagged part.
local TEMPLATES = {
    { name = "a path", make = function(t) return "/Users/" .. t .. "ada/" .. t .. "Pictures/" .. t .. "birthday." .. t .. "jpg" end },
    { name = "an e-mail address", make = function(t) return t .. "ada." .. t .. "lovelace@" .. t .. "example." .. t .. "org" end },
    { name = "a person's name", make = function(t) return t .. "Ada " .. t .. "Lovelace" end },
}

-- Tags are "Zq" and a number; each remembers where its canary was put.
local origins = {}
local context = {}
local function canary(template, path)
    local tag = "Zq" .. (#origins + 1)
    origins[#origins + 1] = string.format("%s, %s %s in %s", context.where, TEMPLATES[template].name, path,
                                          context.module)
    return TEMPLATES[template].make(tag)
end

-- The tags in a journal text (any case: a handler may change it).
local function tagsIn(text)
    local tags = {}
    if type(text) ~= "string" then return tags end
    for number in string.gmatch(string.lower(text), "zq(%d+)") do tags[#tags + 1] = tonumber(number) end
    return tags
end

---------------------------------------------------------------------------
-- Values of canaries
---------------------------------------------------------------------------

-- A record of canaries in the fields of `tree` (field -> subtree): a leaf
-- holds a canary text, a field the handler read further a record of its own.
-- Each record notes the fields read that it lacks (into its tree), so that
-- the next round fills them too. `lists`: leaves hold a list and a map of
-- canaries instead, for the handlers that walk them.
local function record(tree, template, path, lists)
    local r = {}
    for key, sub in pairs(tree) do
        local at = path .. "." .. tostring(key)
        if next(sub) ~= nil then
            r[key] = record(sub, template, at, lists)
        elseif lists then
            r[key] = { canary(template, at .. "[1]"), canary(template, at .. "[2]"),
                       [canary(template, at .. " (a key)")] = canary(template, at .. " (a key's value)") }
        else
            r[key] = canary(template, at)
        end
    end
    return setmetatable(r, { __index = function(_, key)
        if type(key) == "string" or type(key) == "number" then
            if tree[key] == nil then tree[key] = {} end
        end
        return nil
    end })
end

-- What one slot holds in each delivery of a subscription: a canary text, a
-- list and a map of canaries, and records of the fields read.
local function slotValues(trees, slot, template)
    local path = "value " .. slot
    return {
        canary(template, path),
        { canary(template, path .. "[1]"), canary(template, path .. "[2]"), canary(template, path .. "[3]") },
        { [canary(template, path .. " (a key)")] = canary(template, path .. " (a key's value)") },
        record(trees[slot], template, path, false),
        record(trees[slot], template, path, true),
    }
end

---------------------------------------------------------------------------
-- The sweep
---------------------------------------------------------------------------

local function subscriptionId(s)
    return s.namespace .. "\0" .. s.key .. "\0" .. s.observer .. "\0" .. tostring(s.handler)
end

local function live(target)
    local id = subscriptionId(target)
    for _, s in ipairs(host.subscriptions()) do
        if subscriptionId(s) == id then return true end
    end
    return false
end

-- The keys to notify: the subscription's own, or for "ALL" every key
-- subscribed in the namespace and a canary.
local function keysFor(s, all, template)
    if s.key ~= "ALL" then return { s.key } end
    local keys, seen = {}, {}
    for _, other in ipairs(all) do
        if other.namespace == s.namespace and other.key ~= "ALL" and not seen[other.key] then
            seen[other.key] = true
            keys[#keys + 1] = other.key
        end
    end
    keys[#keys + 1] = canary(template, "the key")
    return keys
end

-- Every live subscription not yet swept in this module gets, for each
-- template, every kind of slot value in every slot with canary texts in the
-- others; the fields its handler reads are learnt round by round.
local function sweep(module, delivered)
    local done = {}
    repeat
        local fresh = 0
        local all = host.subscriptions()
        for _, s in ipairs(all) do
            local id = subscriptionId(s)
            if not done[id] then
                done[id] = true
                fresh = fresh + 1
                local trees = {}
                for slot = 1, SLOTS do trees[slot] = {} end
                for round = 1, PROBE_ROUNDS do
                    for template = 1, #TEMPLATES do
                        context.where = s.namespace .. "/" .. s.key .. " (" .. s.observer .. ")"
                        context.module = module
                        for _, key in ipairs(keysFor(s, all, template)) do
                            for slot = 1, SLOTS do
                                for _, value in ipairs(slotValues(trees, slot, template)) do
                                    if not live(s) then break end
                                    local values = {}
                                    for other = 1, SLOTS do
                                        values[other] = other == slot and value
                                            or canary(template, "value " .. other)
                                    end
                                    host.notify(s.namespace, key, unpack(values, 1, SLOTS))
                                    delivered[s.namespace .. "\0" .. s.key] = true
                                end
                            end
                        end
                    end
                    if round == 1 and not next(trees[1]) and not next(trees[2]) and not next(trees[3]) then break end
                end
            end
        end
    until fresh == 0
end

---------------------------------------------------------------------------
-- The definitions
---------------------------------------------------------------------------

local function isKind(name) return type(name) == "table" end

local function unreduced(kind)
    return kind ~= nil and (kind.kind == "text" or kind.asReceived == true)
end

-- The reports that describe a record, by its `count` names: fixed names
-- must be equal, a name that is a kind of value takes any; of several, those
-- with the most fixed names (two reports may share their names).
local function reportsFor(reports, names, count, eventNotGroup)
    local best, bestFixed = {}, -1
    for _, r in ipairs(reports) do
        local declared = eventNotGroup and r.event or (not eventNotGroup and r.group)
        if declared and #declared == count then
            local fits, fixed = true, 0
            for i = 1, count do
                local name = declared[i]
                if not isKind(name) then
                    if name == names[i] then fixed = fixed + 1 else fits = false end
                end
            end
            if fits and fixed > bestFixed then best, bestFixed = {}, fixed end
            if fits and fixed == bestFixed then best[#best + 1] = r end
        end
    end
    return best
end

local function allReports()
    local reports = {}
    for _, module in ipairs(require("QxWaymarkTracker").declarations().modules) do
        for _, r in ipairs(module.reports) do reports[#reports + 1] = r end
    end
    return reports
end

local function title(r)
    local parts = {}
    for i, name in ipairs(r.event or r.group) do
        parts[i] = isKind(name) and ("‹" .. (name.of or name.kind) .. "›") or name
    end
    return table.concat(parts, " / ")
end

-- The kinds that may govern each field of a usage-log record: a list of
-- { field = kind, report = }, one per report that describes the record
-- (empty when none does). A group's key is read by the reports of its group.
local function governing(reports, r, groups)
    local out = {}
    if r.fn == "UTLogEvent" then
        for _, report in ipairs(reportsFor(reports, { r.category, r.action }, 2, true)) do
            out[#out + 1] = { category = isKind(report.event[1]) and report.event[1] or nil,
                              action = isKind(report.event[2]) and report.event[2] or nil,
                              value = report.value, report = report }
        end
    elseif r.fn == "UTNewDataGroup" then
        for _, report in ipairs(reportsFor(reports, { r.category, r.subcategory, r.name }, 3, false)) do
            out[#out + 1] = { category = isKind(report.group[1]) and report.group[1] or nil,
                              subcategory = isKind(report.group[2]) and report.group[2] or nil,
                              name = isKind(report.group[3]) and report.group[3] or nil, report = report }
        end
    elseif r.fn == "UTAddToGroup" then
        for _, report in ipairs(groups[r.group] or {}) do
            local fixed = false
            for _, key in ipairs(report.keys or {}) do
                if key[1] == r.key then
                    out[#out + 1] = { value = key[2], report = report }
                    fixed = true
                end
            end
            if not fixed and report.variableKeys then
                out[#out + 1] = { key = report.variableKeys[1], value = report.variableKeys[2], report = report }
            end
        end
    end
    return out
end

-- The first of `candidates` whose kind for `field` takes any text, else the
-- first of them.
local function mostPermissive(candidates, field)
    for _, c in ipairs(candidates) do
        if unreduced(c[field]) then return c end
    end
    return candidates[1]
end

local FIELDS = {
    UTLogEvent = { "category", "action", "value" },
    UTNewDataGroup = { "category", "subcategory", "name" },
    UTAddToGroup = { "key", "value" },
}

---------------------------------------------------------------------------
-- The case
---------------------------------------------------------------------------

local here = string.match(debug.getinfo(1, "S").source, "^@(.*)[/\\][^/\\]*$")
local VISITS = assert(loadfile(here .. "/../../examples/sessions/visits.lua"))()

test.case("no canary reaches the journal where its definition is neither free text nor as received", function()
    host.start()
    -- The trackers brought into their states first (a tracked collection,
    -- an open workspace, a migration under way), as a user would.
    for _, step in ipairs(VISITS.steps) do VISITS.deliver(step, 1) end
    local delivered = {}
    local modules, seen = {}, {}
    for _, step in ipairs(VISITS.steps) do
        if step.module and not seen[step.module] then
            seen[step.module] = true
            modules[#modules + 1] = step.module
        end
    end
    for _, module in ipairs(modules) do
        host.switchModule(module)
        sweep(module, delivered)
    end
    host.advance(3600)
    host.stop()

    -- Every subscription the toolkit ever made was swept.
    local missed = {}
    for _, s in ipairs(host.subscriptionHistory()) do
        if not delivered[s.namespace .. "\0" .. s.key] then
            missed[#missed + 1] = s.namespace .. "/" .. s.key .. " (" .. s.observer .. ")"
        end
    end
    for _, module in ipairs(require("QxWaymarkTracker").declarations().modules) do
        for _, s in ipairs(module.subscriptions) do
            if not delivered[s.namespace .. "\0" .. s.key] then
                missed[#missed + 1] = s.namespace .. "/" .. s.key .. " (declared by " .. module.module .. ")"
            end
        end
    end
    test.eq(missed, {}, "subscriptions the sweep never reached")

    local reports = allReports()
    local groups = {}
    local leaks, passed, passedOrder, undeclared = {}, {}, {}, {}
    local canaries = 0
    for _, r in ipairs(host.journal()) do
        local fields = r.lib == "UsageJournal" and FIELDS[r.fn]
        if fields then
            local candidates = governing(reports, r, groups)
            if r.fn == "UTNewDataGroup" then
                groups[r.group] = {}
                for i, c in ipairs(candidates) do groups[r.group][i] = c.report end
            end
            for _, field in ipairs(fields) do
                local tags = tagsIn(r[field])
                if #tags > 0 then
                    canaries = canaries + 1
                    local origin = origins[tags[1]] or ("an unknown tag " .. tags[1])
                    local kinds = mostPermissive(candidates, field)
                    if not kinds then
                        local line = string.format("%s %s in no declared report (%s)", r.fn, field, origin)
                        if not undeclared[line] then
                            undeclared[line] = true
                            leaks[#leaks + 1] = line
                        end
                    elseif not unreduced(kinds[field]) then
                        local line = string.format("%s: the %s (%s) holds canaries, first %q from %s",
                            title(kinds.report), field, kinds[field] and kinds[field].kind or "a fixed name",
                            r[field], origin)
                        local place = title(kinds.report) .. "\0" .. field
                        if not undeclared[place] then
                            undeclared[place] = true
                            leaks[#leaks + 1] = line
                        end
                    else
                        local line = string.format("%s: %s%s", title(kinds.report), field,
                            field == "value" and r.key and (" of " .. (kinds.key and "‹a key›" or r.key)) or "")
                        if not passed[line] then
                            passed[line] = true
                            passedOrder[#passedOrder + 1] = line
                        end
                    end
                end
            end
        end
    end
    test.truthy(canaries > 0, "no canary reached the journal at all: the sweep delivered nothing")
    if #leaks > 0 then
        local shown = {}
        for i, line in ipairs(leaks) do shown[i] = "  " .. line end
        test.fail(#leaks .. " places hold canaries where the definitions allow none:\n" .. table.concat(shown, "\n"))
    end
    table.sort(passedOrder)
    print("canary sweep: " .. #origins .. " canaries delivered, " .. canaries
          .. " reached the journal; where they pass as received:")
    for _, line in ipairs(passedOrder) do print("  " .. line) end
end)

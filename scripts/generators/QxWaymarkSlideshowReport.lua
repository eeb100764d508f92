-- Writes the module QxWaymarkSlideshowReport: the slideshow tracker's whole
-- "Properties" report as Lua source, made from the tracker's rules
-- (QxWaymarkSlideshowRules) when the toolkit is built, and compiled like
-- every other chunk. Each label is worked out in place as its rule says,
-- which spares the report a function call and several table reads for each
-- key (most of its cost); a rule too involved to write out is called.
--   lua5.1 scripts/generators/QxWaymarkSlideshowReport.lua SCRIPTS_DIR OUT
-- Only the rules and the band lists go into the text, in the order of the
-- panels' rows, so the same rules always give the same module.
local scripts, out = arg[1], arg[2]
if not scripts or not out then
    io.stderr:write("usage: lua5.1 QxWaymarkSlideshowReport.lua SCRIPTS_DIR OUT\n")
    os.exit(2)
end

-- The rules need the tracker module, which imports host services it does
-- not use while it loads.
import = function() return nil end
export = function() end
package.path = scripts .. "/trackers/?.lua;" .. package.path
local Tracker = require "QxWaymarkTracker"
local Rules = require "QxWaymarkSlideshowRules"

-- Lua source of a label found by a band list's cuts, for the number `n`.
local function bandSource(bands)
    local cuts = Tracker.bandCuts(bands)
    local parts = { "if n == nil or n ~= n then label = NOVALUE" }
    for i, bound in ipairs(cuts.bounds) do
        local text = string.format("%.17g", bound)    -- the same number, read back
        parts[#parts + 1] = string.format("elseif n < %s then label = %q elseif n == %s then label = %q",
            text, cuts.gaps[i], text, cuts.at[i])
    end
    parts[#parts + 1] = string.format("else label = %q end", cuts.above)
    return table.concat(parts, " ")
end

-- Lua source setting `label` (and `n`) as the tracker's labeller of that
-- kind of rule would, by the rule's kind: function(rule, property) ->
-- source. A rule of any other kind has its labeller called.
local IN_PLACE = {
    flag = function(rule, property)
        return string.format("if raw[%q] then label = %q else label = %q end", property, rule.on, rule.off)
    end,
    setting = function(_, property)
        return string.format("label = raw[%q] if label == nil or label == \"\" then label = NOVALUE end", property)
    end,
    files = function(_, property)
        return string.format("n = raw[%q] if n == nil or n == \"\" then label = \"0\" "
            .. "elseif type(n) ~= \"table\" then label = NOVALUE else label = counts.answers[#n] end", property)
    end,
    length = function(rule, property)
        return string.format("n = raw[%q] if type(n) == \"table\" then n = #n else n = 0 end ", property)
            .. bandSource(rule.bands)
    end,
    number = function(rule, property)
        return string.format("n = tonumber(raw[%q]) ", property) .. bandSource(rule.bands)
    end,
}

-- The lines of a panel's report over the raw properties table `raw`,
-- adding the panel's keys in order to `groupId` through `add`: each label
-- worked out in place, or by calling the labeller of its view property
-- (named in `called`), each block inside an `if` on the label that opens it.
local function panelSource(rows, lines, called)
    local closing = {}
    for i, row in ipairs(rows) do
        local rule = Rules.RULES[row.rule]
        if rule.kind == "flag" and row.opens == nil then
            -- No later key looks at this label: it goes straight into the call.
            lines[#lines + 1] = string.format("add(groupId, %q, raw[%q] and %q or %q)", row.key, row.property,
                rule.on, rule.off)
        else
            local inPlace = IN_PLACE[rule.kind]
            if inPlace then
                lines[#lines + 1] = inPlace(rule, row.property)
            else
                called[#called + 1] = row.property
                lines[#lines + 1] = string.format("label = labeller%d(raw)", #called)
            end
            lines[#lines + 1] = string.format("add(groupId, %q, label)", row.key)
        end
        if row.opens ~= nil then
            lines[#lines + 1] = string.format("if label == %q then", row.opens)
            closing[#closing + 1] = i + row.block
        end
        while closing[#closing] == i do
            lines[#lines + 1] = "end"
            closing[#closing] = nil
        end
    end
end

local body, called = {}, {}
body[#body + 1] = "local groupId"
for _, panel in ipairs(Rules.PANELS) do
    body[#body + 1] = string.format("groupId = newGroup(namespace, key, %q)", panel.name)
    panelSource(Rules.panelRows(panel), body, called)
end

local lines = {
    "-- Written by scripts/generators/QxWaymarkSlideshowReport.lua from the slideshow",
    "-- tracker's rules when the toolkit is built; not to be edited.",
    "local Report = {}",
    "",
    "-- The view properties whose labellers the report calls, in order.",
}
local names = {}
for i, property in ipairs(called) do names[i] = string.format("%q", property) end
lines[#lines + 1] = "Report.labellers = { " .. table.concat(names, ", ") .. " }"
lines[#lines + 1] = ""
lines[#lines + 1] = "-- The report, function(raw, add, newGroup, namespace, key), given what it"
lines[#lines + 1] = "-- works with: the labellers in the order above."
lines[#lines + 1] = "function Report.make(NOVALUE, tonumber, type, counts, labellers)"
for i = 1, #called do lines[#lines + 1] = string.format("local labeller%d = labellers[%d]", i, i) end
lines[#lines + 1] = "return function(raw, add, newGroup, namespace, key)"
lines[#lines + 1] = "local label, n"
for _, line in ipairs(body) do lines[#lines + 1] = line end
lines[#lines + 1] = "end"
lines[#lines + 1] = "end"
lines[#lines + 1] = ""
lines[#lines + 1] = "return Report"

local file = assert(io.open(out, "wb"))
file:write(table.concat(lines, "\n"), "\n")
file:close()

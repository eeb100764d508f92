-- Prints, one JSON object a line, the usage events that the toolkit's
-- definitions (host.declarations()) give a fixed category, a fixed action
-- and a fixed-label value, for fixed_labels.sql:
--   {"category": C, "action": A, "labels": [...], "absent": true|false}
-- the labels of every definition of that pair together (a value fits the
-- pair when one of them takes it), "absent": whether one of them takes a
-- missing value. A pair that some definition gives another kind of value is
-- left out: any value may fit it, and no label says otherwise.
--   waymark-host run tests/journals/fixed_labels.lua --no-journal
local pairsSeen, order = {}, {}

local function fixed(part)
    return type(part) == "string"
end

for _, module in ipairs(host.declarations().modules) do
    for _, report in ipairs(module.reports or {}) do
        local event = report.event
        if event and fixed(event[1]) and fixed(event[2]) then
            local id = event[1] .. "\0" .. event[2]
            local entry = pairsSeen[id]
            if not entry then
                entry = { category = event[1], action = event[2], labels = {}, absent = false, other = false }
                pairsSeen[id] = entry
                order[#order + 1] = entry
            end
            local value = report.value or {}
            if value.kind == "label" then
                for _, label in ipairs(value.labels or {}) do entry.labels[#entry.labels + 1] = label end
                for _, label in ipairs(value.also or {}) do entry.labels[#entry.labels + 1] = label end
                entry.absent = entry.absent or value.absent == true
            else
                entry.other = true
            end
        end
    end
end

local function quoted(text)
    return '"' .. text:gsub('[%c"\\]', function(c)
        return string.format("\\u%04x", c:byte())
    end) .. '"'
end

for _, entry in ipairs(order) do
    if not entry.other then
        local labels = {}
        for i, label in ipairs(entry.labels) do labels[i] = quoted(label) end
        print(string.format('{"category": %s, "action": %s, "labels": [%s], "absent": %s}', quoted(entry.category),
            quoted(entry.action), table.concat(labels, ", "), tostring(entry.absent)))
    end
end

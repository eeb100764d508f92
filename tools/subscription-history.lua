-- A session that runs the tour (examples/sessions/tour.lua) and prints every
-- subscription the toolkit made, live or removed, in the order first made:
-- namespace, key, handler, persistence, observer and how many notifications
-- reached it, one tab-separated line each (a handler given as a function
-- as "(function)", its address differing from run to run). Run by two
-- builds, the outputs
-- show whether the toolkit subscribes the same way:
--   waymark-host run tools/subscription-history.lua > after.tsv 2> /dev/null
local here = string.match(debug.getinfo(1, "S").source, "^@(.*)[/\\][^/\\]*$") or "."
assert(loadfile(here .. "/../examples/sessions/tour.lua"))()
for _, s in ipairs(host.subscriptionHistory()) do
    local handler = type(s.handler) == "function" and "(function)" or tostring(s.handler)
    print(table.concat({ s.namespace, s.key, handler, tostring(s.persistent), s.observer,
                         tostring(s.notified) }, "\t"))
end

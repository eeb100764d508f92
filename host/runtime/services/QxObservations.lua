-- The host's notification service. Subscriptions are kept per namespace in
-- the order they were made; one subscription per namespace, key and
-- observer table, so adding an existing one again changes nothing but its
-- handler. Every delivery is a protected call: an error in one handler is
-- recorded and the others still receive the notification.
local runtime = ...

local byNamespace = {}   -- namespace -> array of subscriptions
-- Every subscription ever made, in the order first made, with how often a
-- notification reached it: a subscription that is removed and made again
-- (a tracker that follows the current module) keeps one entry. Sessions use
-- it to check that a walk through the host reaches every handler.
local history = {}
local historyIndex = {}  -- namespace -> key -> observer -> entry of history

local M = {}

local function find(list, key, observer)
    for i = 1, #list do
        local s = list[i]
        if s.key == key and s.observer == observer then return i, s end
    end
end

local function historyOf(namespace, key, observer)
    if key ~= key or observer ~= observer then
        -- NaN indexes no table; such a subscription is never found again anyway
        local h = { namespace = namespace, key = key, observer = observer, notified = 0 }
        history[#history + 1] = h
        return h
    end
    local byKey = historyIndex[namespace] or {}
    historyIndex[namespace] = byKey
    local byObserver = byKey[key] or {}
    byKey[key] = byObserver
    local h = byObserver[observer]
    if not h then
        h = { namespace = namespace, key = key, observer = observer, notified = 0 }
        byObserver[observer] = h
        history[#history + 1] = h
    end
    return h
end

local function subscribe(namespace, key, observer, handler, persistent)
    if namespace == nil or key == nil or observer == nil then
        error("a subscription needs a namespace, a key and an observer", 3)
    end
    local list = byNamespace[namespace]
    if not list then
        list = {}
        byNamespace[namespace] = list
    end
    local h = historyOf(namespace, key, observer)
    h.handler = handler
    h.persistent = h.persistent or persistent
    local _, existing = find(list, key, observer)
    if existing then
        existing.handler = handler
        existing.persistent = existing.persistent or persistent
        return
    end
    list[#list + 1] = {
        namespace = namespace, key = key, observer = observer,
        handler = handler, persistent = persistent, history = h,
    }
end

function M.addObserver(namespace, key, observer, handler)
    subscribe(namespace, key, observer, handler, false)
end

function M.addPersistentObserver(namespace, key, observer, handler)
    subscribe(namespace, key, observer, handler, true)
end

-- Safe inside the subscription's own handler: the delivery in progress works
-- on a snapshot and skips what was removed meanwhile.
function M.removeObserver(namespace, key, observer)
    local list = byNamespace[namespace]
    if not list then return end
    local i, s = find(list, key, observer)
    if i then
        s.removed = true
        table.remove(list, i)
    end
end

-- Ends every ordinary subscription of the namespace (of one observer, when
-- given); persistent subscriptions stay.
function M.removeAllObservers(namespace, observer)
    local list = byNamespace[namespace]
    if not list then return end
    local kept = {}
    for _, s in ipairs(list) do
        if s.persistent or (observer ~= nil and s.observer ~= observer) then
            kept[#kept + 1] = s
        else
            s.removed = true
        end
    end
    byNamespace[namespace] = kept
end

local protect, recordError = runtime.protect, runtime.recordError

function M.notifyObservers(namespace, key, ...)
    local list = byNamespace[namespace]
    if not list then return end
    local n = #list
    if n == 0 then return end
    local snapshot = { unpack(list, 1, n) }
    for i = 1, n do
        local s = snapshot[i]
        if not s.removed and (s.key == key or s.key == "ALL") then
            local handler = s.handler
            if type(handler) ~= "function" and type(s.observer) == "table" then
                handler = s.observer[handler]
            end
            if type(handler) == "function" then
                s.history.notified = s.history.notified + 1
                protect(handler, s.observer, namespace, key, ...)
            else
                recordError(string.format("%s/%s: the observer has no handler %s",
                    tostring(namespace), tostring(key), tostring(s.handler)))
            end
        end
    end
end

-- For the session API and the tests: every live subscription, in order.
runtime.observations = {
    list = function()
        local namespaces = {}
        for namespace in pairs(byNamespace) do namespaces[#namespaces + 1] = namespace end
        table.sort(namespaces, function(a, b) return tostring(a) < tostring(b) end)
        local all = {}
        for _, namespace in ipairs(namespaces) do
            for _, s in ipairs(byNamespace[namespace]) do all[#all + 1] = s end
        end
        return all
    end,
    history = function() return history end,
}

return M

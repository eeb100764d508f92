-- A session made from a seed, for comparing two builds of the toolkit (the
-- Linux and the Windows one): random configure values, module switches,
-- notifications to the subscriptions the toolkit has made (values a host
-- sends, from examples/sessions/visits.lua, and odd ones), advances of the
-- clock. Sessions numbered 1, 2, ... of one seed are meant to run one after
-- the other on one profile, as a user's sessions do.
--   WAYMARK_DIFFERENTIAL_SEED=N WAYMARK_DIFFERENTIAL_SESSION=I \
--       waymark-host run tools/differential-session.lua --profile P --journal J
-- The same seed and session number make the same session on every build:
-- the generator is Lehmer's (exact in doubles), nothing depends on the
-- order pairs visits a table, and no value the session sends holds a
-- table key beside other keys (where the order of pairs would follow
-- addresses).
local SEED = tonumber(os.getenv("WAYMARK_DIFFERENTIAL_SEED") or "") or 1
local SESSION = tonumber(os.getenv("WAYMARK_DIFFERENTIAL_SESSION") or "") or 1

local function generator(seed)
    local state = seed % 2147483647
    if state <= 0 then state = state + 2147483646 end
    return function(n)
        state = (state * 16807) % 2147483647
        return state % n + 1
    end
end
local draw = generator(SEED * 1009 + SESSION)
local function pick(list) return list[draw(#list)] end

local here = string.match(debug.getinfo(1, "S").source, "^@(.*)[/\\][^/\\]*$") or "."
local VISITS = assert(loadfile(here .. "/../examples/sessions/visits.lua"))()

-- The visits' notifications by namespace and key, and their modules.
local visitsByName, notifications, modules = {}, {}, { false }
for _, step in ipairs(VISITS.steps) do
    if step.module then
        modules[#modules + 1] = step.module
    else
        local name = step[1] .. "\0" .. step[2]
        visitsByName[name] = visitsByName[name] or {}
        table.insert(visitsByName[name], step)
        notifications[#notifications + 1] = step
    end
end

---------------------------------------------------------------------------
-- Values
---------------------------------------------------------------------------

local zero = tonumber("0")
local ODD_VALUES = {
    function() return nil end,
    function() return true end,
    function() return false end,
    function() return 0 end,
    function() return -1 end,
    function() return 0.5 end,
    function() return 2 ^ 31 end,
    function() return 2 ^ 53 + 2 end,
    function() return 1e20 end,
    function() return 1.25e-7 end,
    function() return zero / zero end,
    function() return 1 / zero end,
    function() return -1 / zero end,
    function() return "" end,
    function() return "Z\195\188rich \226\130\172 \240\159\152\128" end,
    function() return string.rep("Oakm\195\168re ", 300) end,
    function() return "com.corvane.oakmere.develop" end,
    function() return "qx.library.rate =3" end,
    function() return "Sign Out (someone)" end,
    function() return "$$$/Key/Path=Shown text" end,
    function() return "12" end,
    function() return "Oakm\232re \255" end,
    function() return {} end,
    function() return { 1, "two", false, 0.5 } end,
    function() return { name = "Coast", id = 7, value = {}, title = 3, type = "x" } end,
    function() return { { parentFolderName = "User Presets", title = "Coast" }, "presets" } end,
    function() return { [{}] = 3 } end,
    function() return { 1920, 1080, errorCode = 10019 } end,
    function() return { SplashShown = 1.5, CatalogOpened = {}, [3] = 2, Ready = zero / zero } end,
    function() return { ["6.7"] = 120, ["5.0"] = zero / zero, ["2012"] = "7" } end,
    function() return print end,
}

local function oddValue() return pick(ODD_VALUES)() end

-- The values of one notification: a visit's own (a host's plausible
-- values), some of them replaced by odd ones, or odd values only.
local function valuesFor(namespace, key, round)
    local values = {}
    local visits = visitsByName[namespace .. "\0" .. key]
    if visits and draw(3) > 1 then
        local visit = pick(visits)
        for i = 3, table.maxn(visit) do
            local v = visit[i]
            if type(v) == "function" then v = v(round) end
            values[i - 2] = v
        end
        if draw(4) == 1 then values[draw(3)] = oddValue() end
        return values, 3
    end
    for i = 1, draw(3) do values[i] = oddValue() end
    return values, 3
end

-- A configure value near or far from the default.
local NUMBERS = { 0, -1, 0.5, 3, 1024, 2 ^ 31, 2 ^ 40, 1e20 }
local TEXTS = { "", "Z\195\188rich", "Subscription", "Trial", "com.corvane.oakmere.x", "12", "Oakm\232re \255" }
local LANGUAGES = { "en", "de", "fr", "ja", "zh_TW", "xx", "" }
local CONFIGURE = {
    boolean = function(default) return not default end,
    number = function(default)
        local choice = draw(#NUMBERS + 3)
        if choice == #NUMBERS + 1 then return zero / zero end
        if choice == #NUMBERS + 2 then return 1 / zero end
        if choice == #NUMBERS + 3 then return default * 2 end
        return NUMBERS[choice]
    end,
    string = function() return pick(TEXTS) end,
}
-- Keys whose values are chosen by kind rather than by their default's type,
-- and those left at their defaults: the process's own memory figures, and
-- tables of records whose shape the services rely on.
local CONFIGURE_BY_KEY = {
    language = function() return pick(LANGUAGES) end,
    module = function() return pick(modules) or nil end,
    mainWindow = function() return pick { 1, 65552, 2 ^ 40 } end,
    dialogResult = function() return pick { "ok", "cancel", "fail" } end,
    licenseType = function() return pick { "Subscription", "Trial", "", 3, false, {}, print } end,
    build = function() return pick { 202612181432, "202612181432", 1.5, zero / zero, {}, print } end,
    touchScreen = function() return pick { true, false, "yes", {}, zero / zero } end,
    installer = function() return pick { "Standalone", "", 7, {} } end,
    preferences = function() return { useQuorrel = pick { true, false, "yes", 3, {} } } end,
    fennicVirtualMemory = function() return { pick(NUMBERS), pick(NUMBERS), pick(NUMBERS) } end,
}
local LEFT_AT_DEFAULT = {
    usageStats = true, automated = true, catalogSQL = true, features = true, fennicPreferences = true,
    graphicsProcessor = true, locales = true, plugins = true, previewStrategies = true,
    screens = true, trackedCollections = true, translations = true, withoutModules = true,
}

-- host.configure takes for a key only values of its default's type, so an
-- odd value is handed over as a service's answer, by a function, where the
-- key is read through a service.
local function configure()
    for _, key in ipairs(host.configureKeys()) do
        if not LEFT_AT_DEFAULT[key.name] and draw(5) == 1 then
            local make = CONFIGURE_BY_KEY[key.name] or CONFIGURE[type(key.default)]
            if make then
                local value = make(key.default)
                if key.asGiven then
                    -- A value the host refuses for its key is left out: the
                    -- refusal is the same on every build.
                    pcall(host.configure, { [key.name] = value })
                else
                    host.configure { [key.name] = function() return value end }
                end
            end
        end
    end
end

---------------------------------------------------------------------------
-- The session
---------------------------------------------------------------------------

-- The key to notify a subscription by: its own, or for "ALL" a key the
-- namespace has elsewhere or an odd one.
local function keyFor(s, live)
    if s.key ~= "ALL" then return s.key end
    local keys = { "", "Print", "didPerformCommandWithID", "Z\195\188rich" }
    for _, other in ipairs(live) do
        if other.namespace == s.namespace and other.key ~= "ALL" then keys[#keys + 1] = other.key end
    end
    return pick(keys)
end

-- The live subscriptions in a fixed order (the registry's own order may
-- follow the order of a table of observers).
local function liveSubscriptions()
    local live = host.subscriptions()
    table.sort(live, function(a, b)
        if a.namespace ~= b.namespace then return a.namespace < b.namespace end
        if a.key ~= b.key then return a.key < b.key end
        return a.observer < b.observer
    end)
    return live
end

configure()
host.start()
local steps = 20 + draw(60)
for round = 1, steps do
    local choice = draw(12)
    if choice == 1 then
        host.switchModule(pick(modules))
    elseif choice == 2 then
        host.advance(pick { 0, 1, 59, 60, 299, 300, 301, 3600 })
    elseif choice <= 5 then
        VISITS.deliver(pick(notifications), round)
    else
        local live = liveSubscriptions()
        if #live > 0 then
            local s = pick(live)
            local key = keyFor(s, live)
            local values, count = valuesFor(s.namespace, key, round)
            host.notify(s.namespace, key, unpack(values, 1, count))
        end
    end
end
host.advance(pick { 0, 600, 7200 })
host.stop()

-- The host's script environment, built once per Lua state.
--
-- hostcore (the argument) holds the native half of the host (host/runtime/host.cpp).
-- From it this chunk builds:
--   * the internal API `runtime` handed to every service file (services/NAME.lua),
--   * the host modules and the globals of the script environment (import,
--     require, export, ZSTR, every host module by name),
--   * the session API, the global `host` of session and test scripts.
local hostcore = ...

local HOST_ID_PREFIX = "com.corvane.oakmere."
-- os.time() of the moment the session began: 2026-01-01T00:00:00Z.
local CLOCK_BASE = 1767225600

local modules = {}        -- host modules by name
local loaded = {}         -- toolkit modules run by require, by name
local exports = hostcore.exports

---------------------------------------------------------------------------
-- Internal API of the services
---------------------------------------------------------------------------
local api = {
    prefix = HOST_ID_PREFIX,
    config = {},
    globals = {},
    blackouts = {},         -- prompt blackout tokens in force
    currentModule = nil,    -- identifier of the current module
    options = hostcore.options,
    writeJournal = hostcore.writeJournal,
    recordError = hostcore.recordError,
    protect = hostcore.protect,
    warn = hostcore.warn,
    processMemory = hostcore.processMemory,
    preferencesGet = hostcore.preferencesGet,
    preferencesSet = hostcore.preferencesSet,
    openCatalog = hostcore.openCatalog,
}
local declared = {}
local defaults = {}  -- the declared default of each key (nil for none), as declared

-- Declares configure keys with their defaults. A key declared twice is a
-- mistake in the host's own services.
function api.defaults(values)
    for key, value in pairs(values) do
        if declared[key] then error("configure key '" .. tostring(key) .. "' declared twice", 2) end
        declared[key] = true
        defaults[key] = value
        api.config[key] = value
    end
end

-- Declares what a key takes besides values of its default's type: false (a
-- key whose service reads false as "none") or the name of a Lua type (a key
-- whose default, false, stands for a value of that type not given).
local alsoTakes = {}
function api.alsoTakes(values)
    for key, kind in pairs(values) do
        if not declared[key] then error("configure key '" .. tostring(key) .. "' is not declared", 2) end
        alsoTakes[key] = kind
    end
end

-- Keys the host reads as they were given rather than through a service's
-- host.get (configure stores the preferences into the profile; the start
-- reads the module; import and ZSTR read their tables), so that no function
-- can stand in for their value.
local READ_AS_GIVEN = { preferences = true, module = true, withoutModules = true, translations = true }

-- Declares configure keys whose default is nil.
function api.declare(...)
    for i = 1, select("#", ...) do
        local key = select(i, ...)
        if declared[key] then error("configure key '" .. tostring(key) .. "' declared twice", 2) end
        declared[key] = true
    end
end

-- Every configure key, in name order, with its default, what else it takes
-- and whether it is read as given (no function stands in for it):
-- { {name =, default =, alsoTakes =, asGiven =}, ... }. What the sessions doc's
-- table of keys is checked against.
function api.declaredKeys()
    local list = {}
    for key in pairs(declared) do
        list[#list + 1] = { name = key, default = defaults[key], alsoTakes = alsoTakes[key],
                            asGiven = READ_AS_GIVEN[key] or nil }
    end
    table.sort(list, function(a, b) return a.name < b.name end)
    return list
end

-- The configured value; a configured function is called with the arguments
-- and its results returned, so that a session can make a service raise or
-- answer oddly.
function api.get(key, ...)
    if not declared[key] then error("host service reads undeclared configure key '" .. tostring(key) .. "'", 2) end
    local value = api.config[key]
    if type(value) == "function" then return value(...) end
    return value
end

function api.module(name)
    return modules[name]
end

-- Runs a toolkit module from the library's resources once and returns its
-- table: how `require` and the data-request service reach the toolkit.
function api.requireFromBundle(name)
    local result = loaded[name]
    if result ~= nil then return result end
    local chunk, message = hostcore.resourceChunk(string.upper(name) .. ".LUA")
    if not chunk then error("module '" .. tostring(name) .. "' not found: " .. message, 2) end
    result = chunk(name)
    if result == nil then result = true end
    loaded[name] = result
    return result
end

-- A prompt waits until no blackout is in force (host/runtime/services/QxApplication).
local prompts = {}
function api.prompt(fn)
    prompts[#prompts + 1] = fn
end
function api.nextPrompt()
    if next(api.blackouts) ~= nil or #prompts == 0 then return nil end
    return table.remove(prompts, 1)
end

api.declare("mainWindow")
api.defaults {
    automated = false,
    module = "library",
    translations = {},
    withoutModules = {},
    preferences = {},
}
api.alsoTakes { module = false }

---------------------------------------------------------------------------
-- Host modules: one per service file, in name order
---------------------------------------------------------------------------
local serviceNames = {}
for name in pairs(hostcore.services) do serviceNames[#serviceNames + 1] = name end
table.sort(serviceNames)
for _, name in ipairs(serviceNames) do
    local result = hostcore.services[name](api)
    if string.sub(name, 1, 1) ~= "_" and result ~= nil then modules[name] = result end
end

local function absent(name)
    for _, other in ipairs(api.config.withoutModules or {}) do
        if other == name then return true end
    end
    return false
end

---------------------------------------------------------------------------
-- The script environment
---------------------------------------------------------------------------
function import(name)
    if absent(name) then return nil end
    local value = exports[name]
    if value ~= nil then return value end
    return modules[name]
end

function export(name, value)
    exports[name] = value
end

function require(name)
    if name == "C:private_load_QxWaymark" then
        return hostcore.callExport()
    end
    return api.requireFromBundle(name)
end

-- ZSTR "$$$/Path/Key=Default text": the localised text of the key, or the
-- default. "^n" is a line break of the localisation format.
local escapes = { n = "\n", r = "\r", t = "\t", ["^"] = "^" }
function ZSTR(text, ...)
    local key, default
    if select("#", ...) >= 2 then
        key, default = text, select(2, ...)
    else
        key, default = string.match(tostring(text), "^(%$%$%$/[^=]*)=(.*)$")
        if not key then return text end
    end
    local translated = (api.config.translations or {})[key]
    local result = translated or default
    return (string.gsub(result, "%^(.)", function(c) return escapes[c] or ("^" .. c) end))
end

for name, module in pairs(modules) do
    _G[name] = module
end

-- os.time and os.date follow the virtual clock.
local realTime, realDate = os.time, os.date
function os.time(t)
    if t ~= nil then return realTime(t) end
    return CLOCK_BASE + math.floor(api.loop.now())
end
function os.date(format, t)
    if t == nil then t = os.time() end
    return realDate(format, t)
end

---------------------------------------------------------------------------
-- The session API
---------------------------------------------------------------------------
local session = {
    prefix = HOST_ID_PREFIX,
    profile = hostcore.options.profile,
    journalPath = hostcore.options.journal,
}
local started = false

local function drain()
    api.loop.drain()
end

local TYPE_NAMES = { string = "a text", number = "a number", boolean = "true or false", table = "a table" }

-- A configured value as the error shows it: on one line, and short.
local function shownValue(value)
    -- The C library's own words for these differ between platforms.
    if value ~= value then return "nan" end
    if value == math.huge or value == -math.huge then return value > 0 and "inf" or "-inf" end
    if type(value) ~= "string" then return tostring(value) end
    local clipped = #value > 60 and string.sub(value, 1, 60) or value
    local shown = string.gsub(string.format("%q", clipped), "\\\n", "\\n")
    return shown .. (#value > 60 and " (" .. #value .. " bytes)" or "")
end

-- What `value` for `key` should have been, or nil when the key takes it. A
-- key takes a value of its default's type, in the default's range for a
-- number (finite; not negative when the default is not), a function (called
-- in place of the service's answer) and what it declared with alsoTakes; a
-- key without a default takes anything.
local function configureMismatch(key, value)
    local default, extra = defaults[key], alsoTakes[key]
    -- A function's answer has no declared type: a key defaulting to one takes anything.
    if default == nil or type(default) == "function" then return nil end
    if type(value) == "function" and not READ_AS_GIVEN[key] then return nil end
    local kind = type(default)
    local takesFalse = extra == false
    if default == false and type(extra) == "string" then kind, takesFalse = extra, true end
    if value == false and takesFalse then return nil end
    local ranged = type(default) == "number"
    if type(value) == kind then
        if not ranged then return nil end
        local finite = value == value and value ~= math.huge and value ~= -math.huge
        if finite and (default < 0 or value >= 0) then return nil end
    end
    local expected = TYPE_NAMES[kind] or ("a " .. kind)
    if ranged then expected = default >= 0 and "a finite number of 0 or more" or "a finite number" end
    if takesFalse then expected = expected .. " (or false for none)" end
    return expected
end

function session.configure(values)
    if type(values) ~= "table" then error("host.configure takes a table", 2) end
    -- Every key is checked before any is set: a refused call changes nothing.
    for key, value in pairs(values) do
        if not declared[key] then error("unknown configure key '" .. tostring(key) .. "'", 2) end
        local expected = configureMismatch(key, value)
        if expected then
            error(string.format("host.configure: %s must be %s, not %s", key, expected, shownValue(value)), 2)
        end
    end
    for key, value in pairs(values) do api.config[key] = value end
    if values.preferences then
        for key, value in pairs(values.preferences) do
            modules.QxPreferences.user[key] = value
        end
    end
end

local function loadToolkit(definitionsOnly)
    local ok, message = hostcore.loadToolkit(definitionsOnly)
    if not ok then error(message, 3) end
end

-- Whether the start found nothing to start (an automated run, or a toolkit
-- loaded for its declarations only).
local startedNothing = false

-- Runs the loaded toolkit's manifest, then each script file it names
-- (once). Returns false when the manifest or a module raised (recorded as a
-- script error); a missing manifest raises, `level` above.
local function loadToolkitModules(level)
    local chunk, message = hostcore.resourceChunk("INFO.LUA")
    if not chunk then error(message, level) end
    local ok, manifest = hostcore.protect(chunk)
    if not ok then return false end
    local files, seen = {}, {}
    for exportName, file in pairs(manifest.QxExports or {}) do
        if not seen[file] then
            seen[file] = true
            files[#files + 1] = { exportName = exportName, module = (string.gsub(file, "%.lua$", "")) }
        end
    end
    table.sort(files, function(a, b) return a.exportName > b.exportName end)
    for _, file in ipairs(files) do
        if not hostcore.protect(api.requireFromBundle, file.module) then return false end
    end
    return true
end

function session.start()
    if started then error("host.start() called twice", 2) end
    started = true
    for name, value in pairs(api.globals) do
        rawset(_G, name, value())
    end
    for _, name in ipairs(api.config.withoutModules or {}) do
        rawset(_G, name, nil)
    end
    local short = api.config.module
    api.currentModule = short and (HOST_ID_PREFIX .. short) or nil
    if api.config.mainWindow then hostcore.setenv(hostcore.names.mainWindowVariable, tostring(api.config.mainWindow)) end

    -- The manifest, then each script file it names, then QxWaymark:initializeCpip().
    loadToolkit()
    if not loadToolkitModules(3) then
        drain()
        return false
    end
    local core = exports.QxWaymark
    local result = true
    if type(core) == "table" and core.initializeCpip then
        result = hostcore.protect(core.initializeCpip, core)
    else
        -- An automated run: the core exports nothing to start, so there is
        -- no session of the toolkit to shut down either.
        startedNothing = true
    end
    drain()
    return result
end

-- Shuts the toolkit down through the native terminateCpip, unless the start
-- found nothing to start (an automated run).
function session.stop()
    if not started then error("host.stop() called before host.start()", 2) end
    if startedNothing then
        drain()
        return true
    end
    loadToolkit()
    local native = hostcore.callExport()
    local ok = hostcore.protect(native.terminateCpip)
    drain()
    return ok
end

-- What the toolkit's modules declare they listen to and send, the source
-- of the data dictionary: the toolkit loaded as host.start() loads it, but
-- not started, so nothing is subscribed or sent. Instead of host.start();
-- host.stop() then has nothing to shut down. Raises when a module fails;
-- nil for a toolkit that declares nothing. A Windows build is read too.
function session.declarations()
    if started then error("host.declarations() after host.start()", 2) end
    started, startedNothing = true, true
    loadToolkit(true)
    if not loadToolkitModules(3) then error("the toolkit did not load: " .. tostring(hostcore.errors()[1]), 2) end
    -- The definitions share tables (one list of labels for many keys); the
    -- copy holds each once, as JSON does.
    local function copied(value, depth)
        if type(value) ~= "table" then return value end
        if depth > 32 then error("the declarations nest too deep", 0) end
        local out = {}
        for k, v in pairs(value) do out[k] = copied(v, depth + 1) end
        return out
    end
    -- A toolkit from before the definitions existed declares nothing: nil,
    -- which a review compares as "everything added".
    if not hostcore.resourceChunk("QXWAYMARKTRACKER.LUA") then return nil end
    local tracker = api.requireFromBundle("QxWaymarkTracker")
    if type(tracker) ~= "table" or type(tracker.declarations) ~= "function" then return nil end
    return copied(tracker.declarations(), 1)
end

-- A session's mistake in a call of the session API, said as the caller's.
local function badArgument(call, name, expected, value)
    local shown = type(value) == "string" and string.format("%q", value) or tostring(value)
    error(string.format("%s: %s must be %s, not %s", call, name, expected, shown), 3)
end

function session.notify(namespace, key, ...)
    if type(namespace) ~= "string" then badArgument("host.notify", "the namespace", "a text", namespace) end
    if type(key) ~= "string" then badArgument("host.notify", "the key", "a text", key) end
    modules.QxObservations.notifyObservers(namespace, key, ...)
    drain()
end

function session.switchModule(short)
    if type(short) ~= "string" and short ~= false then
        badArgument("host.switchModule", "the module", "a text (or false for none)", short)
    end
    local left = api.currentModule
    local entered = short and (HOST_ID_PREFIX .. short) or nil
    api.currentModule = entered
    modules.QxObservations.notifyObservers("ChangeModule", "message", left, entered)
    drain()
end

function session.advance(seconds)
    if type(seconds) ~= "number" or seconds ~= seconds or seconds == math.huge or seconds < 0 then
        badArgument("host.advance", "the seconds", "a finite number of 0 or more", seconds)
    end
    local ok, message = api.loop.advance(seconds)
    if not ok then error("host.advance(" .. seconds .. "): " .. message, 2) end
end

function session.now()
    return api.loop.now()
end

-- Every configure key with the default the host declares, in name order.
function session.configureKeys()
    return api.declaredKeys()
end

function session.journal()
    return hostcore.journal()
end

function session.errors()
    return hostcore.errors()
end

-- Names the toolkit's tables, so that a subscription says whose it is.
local function tableNames()
    local names = {}
    for name, value in pairs(loaded) do
        if type(value) == "table" then names[value] = name end
    end
    for name, value in pairs(exports) do
        if type(value) == "table" and not names[value] then names[value] = name end
    end
    return names
end

-- Subscription records as sessions see them; `notified` only for entries
-- of the history.
local function described(records)
    local names = tableNames()
    local list = {}
    for _, s in ipairs(records) do
        list[#list + 1] = {
            namespace = s.namespace, key = s.key, handler = s.handler,
            persistent = s.persistent and true or false,
            observer = names[s.observer] or tostring(s.observer),
            notified = s.notified,
        }
    end
    return list
end

function session.subscriptions()
    return described(api.observations.list())
end

-- Every subscription made since the host started, live or removed, in the
-- order first made, with `notified`: how many notifications reached it.
function session.subscriptionHistory()
    return described(api.observations.history())
end

function session.drain()
    drain()
end

host = session

if hostcore.runtime.testing then
    hostcore.runtime.testing(hostcore, api, session)
end

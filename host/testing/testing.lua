-- The global `test` of Lua test files (waymark-host test FILE).
--
-- A test file declares cases with test.case. The runner first runs the file
-- to list them (no case body runs), then runs it once per case in a fresh
-- process, where only the selected case's body runs. A case fails when its
-- body raises (test.eq and friends raise with a readable message) or when the
-- host recorded script errors, unless the case allows them.
local hostcore, api, session = ...

local test = {}
-- The names that the host, the bridge and the stand-ins share
-- (include/waymark/shared_names.h): environment variables, the policy key, the
-- default main window.
test.names = hostcore.names
local names = test.names
local cases = {}
hostcore.testCases = cases

local function render(value, indent, seen)
    indent = indent or ""
    seen = seen or {}
    if type(value) == "string" then return string.format("%q", value) end
    if type(value) ~= "table" then return tostring(value) end
    if seen[value] then return "<cycle>" end
    seen[value] = true
    local keys = {}
    for k in pairs(value) do keys[#keys + 1] = k end
    table.sort(keys, function(a, b)
        if type(a) == type(b) and (type(a) == "number" or type(a) == "string") then return a < b end
        return type(a) < type(b)
    end)
    if #keys == 0 then return "{}" end
    local n = #value
    local parts = {}
    local inner = indent .. "  "
    for _, k in ipairs(keys) do
        local label = ""
        if not (type(k) == "number" and k >= 1 and k <= n and k == math.floor(k)) then
            label = (type(k) == "string" and string.match(k, "^[%a_][%w_]*$") and k or "[" .. render(k) .. "]") .. " = "
        end
        parts[#parts + 1] = inner .. label .. render(value[k], inner, seen)
    end
    seen[value] = nil
    return "{\n" .. table.concat(parts, ",\n") .. "\n" .. indent .. "}"
end
test.render = render

local function same(a, b)
    if a == b then return true end
    if a ~= a and b ~= b then return true end  -- NaN
    if type(a) ~= "table" or type(b) ~= "table" then return false end
    for k, v in pairs(a) do
        if not same(v, b[k]) then return false end
    end
    for k in pairs(b) do
        if a[k] == nil then return false end
    end
    return true
end
test.same = same

-- The first path at which two values differ, for the failure message.
local function difference(a, b, path)
    if same(a, b) then return nil end
    if type(a) ~= "table" or type(b) ~= "table" then return path end
    local keys = {}
    for k in pairs(a) do keys[#keys + 1] = k end
    for k in pairs(b) do if a[k] == nil then keys[#keys + 1] = k end end
    table.sort(keys, function(x, y) return tostring(x) < tostring(y) end)
    for _, k in ipairs(keys) do
        local d = difference(a[k], b[k], path .. "[" .. render(k) .. "]")
        if d then return d end
    end
    return path
end

function test.fail(message)
    error(message or "failed", 2)
end

function test.eq(actual, expected, message)
    if same(actual, expected) then return end
    local at = difference(actual, expected, "value")
    error(string.format("%sexpected:\n%s\nactual:\n%s\nfirst difference at %s",
        message and (message .. "\n") or "", render(expected), render(actual), at), 2)
end

function test.truthy(value, message)
    if not value then error(message or ("expected a true value, got " .. tostring(value)), 2) end
end

function test.contains(text, part, message)
    if type(text) ~= "string" or not string.find(text, part, 1, true) then
        error((message and (message .. ": ") or "") .. render(text) .. " does not contain " .. render(part), 2)
    end
end

---------------------------------------------------------------------------
-- The journal
---------------------------------------------------------------------------
function test.mark()
    return #session.journal()
end

function test.calls(lib, fn, mark)
    local out = {}
    for i, r in ipairs(session.journal()) do
        if i > (mark or 0) and (lib == nil or r.lib == lib) and (fn == nil or r.fn == fn) then
            out[#out + 1] = r
        end
    end
    return out
end

function test.events(mark)
    local out = {}
    for _, r in ipairs(test.calls("UsageJournal", "UTLogEvent", mark)) do
        out[#out + 1] = { r.category, r.action, r.value }
    end
    return out
end

-- Data groups in the order they were opened, each with its keys in the order
-- they arrived. With a mark: the groups opened after it, and, where a group
-- opened before the mark receives keys after it, an entry flagged
-- `continued` with those keys, placed at its first such key.
function test.groups(mark)
    mark = mark or 0
    local out, byId = {}, {}
    for i, r in ipairs(session.journal()) do
        if r.lib == "UsageJournal" and r.fn == "UTNewDataGroup" then
            local g = { category = r.category, subcategory = r.subcategory, name = r.name,
                        group = r.group, keys = {} }
            byId[r.group or "nil"] = { group = g, listed = i > mark }
            if i > mark then out[#out + 1] = g end
        elseif r.lib == "UsageJournal" and r.fn == "UTAddToGroup" and i > mark then
            local entry = byId[r.group or "nil"]
            if not entry then
                entry = { group = { group = r.group, keys = {}, unopened = true }, listed = false }
                byId[r.group or "nil"] = entry
            end
            if not entry.listed then
                local g = entry.group
                local continued = { category = g.category, subcategory = g.subcategory, name = g.name,
                                    group = g.group, keys = {}, continued = not g.unopened or nil,
                                    unopened = g.unopened }
                entry.group, entry.listed = continued, true
                out[#out + 1] = continued
            end
            local keys = entry.group.keys
            keys[#keys + 1] = { r.key, r.value }
        end
    end
    return out
end

-- The groups named `name`, as tables key -> value (for order-free checks).
function test.groupValues(name, mark)
    local out = {}
    for _, g in ipairs(test.groups(mark)) do
        if g.name == name then
            local values = {}
            for _, kv in ipairs(g.keys) do values[kv[1]] = kv[2] end
            out[#out + 1] = values
        end
    end
    return out
end

function test.noErrors()
    local errors = session.errors()
    if #errors > 0 then
        error("the host recorded " .. #errors .. " script error(s):\n" .. table.concat(errors, "\n"), 2)
    end
end

-- Every key host.configure takes, with the default the host declares:
-- { {name =, default =}, ... } in name order.
function test.configureKeys()
    return api.declaredKeys()
end

---------------------------------------------------------------------------
-- The case's surroundings
---------------------------------------------------------------------------
function test.artifact(name)
    local dir = os.getenv(names.testArtifactsVariable) or "."
    return dir .. "/" .. name
end

local registries = 0
local POLICY_KEY = "HKLM\\" .. names.policyKey

-- On Windows the policy lives in the real registry (Wine's, under test),
-- written with the registry's own calls (hostcore.writeMachinePolicy), the raw
-- bytes as REG_BINARY, whose type the bridge does not examine. Not with the
-- system's `reg` tool: each of its runs started two processes (cmd and reg),
-- and a process start under Wine can fail for a moment.
local function writeWindowsPolicy(spec)
    local ok, reason = hostcore.writeMachinePolicy(spec ~= false, spec and spec.enabled or nil)
    if not ok then error("the registry could not be written: " .. reason, 3) end
    return POLICY_KEY
end

-- A fresh registry root for the policy: spec.enabled holds the raw bytes of
-- the value "enabled" (absent: the key exists without the value); false: no
-- key at all.
function test.registry(spec)
    if hostcore.platform == "windows" then return writeWindowsPolicy(spec) end
    registries = registries + 1
    local root = (os.getenv(names.testRootVariable) or os.tmpname() .. ".d") .. "/registry-" .. registries
    hostcore.makeDirectories(root)
    if spec ~= false then
        local key = root .. "/HKEY_LOCAL_MACHINE/" .. names.policyKey:gsub("\\", "/")
        hostcore.makeDirectories(key)
        if spec and spec.enabled ~= nil then
            local f = assert(io.open(key .. "/" .. names.policyValue, "wb"))
            f:write(spec.enabled)
            f:close()
        end
    end
    hostcore.setenv(names.registryRootVariable, root)
    return root
end

-- A little-endian 32-bit value, for test.registry{ enabled = test.dword(0) }.
function test.dword(n)
    local bytes = {}
    n = n % 4294967296
    for i = 1, 4 do
        bytes[i] = string.char(n % 256)
        n = math.floor(n / 256)
    end
    return table.concat(bytes)
end

function test.case(name, options, fn)
    if fn == nil then options, fn = {}, options end
    if type(fn) ~= "function" then error("test.case(name, [options,] function)", 2) end
    cases[#cases + 1] = { name = name, options = options }
    if #cases ~= hostcore.testSelected then return end
    for key, value in pairs(options.env or {}) do
        hostcore.setenv(key, value or nil)
    end
    local ok, message = xpcall(fn, debug.traceback)
    if ok and not options.allowErrors then
        local errors = session.errors()
        if #errors > 0 then
            ok = false
            message = "the host recorded " .. #errors .. " script error(s) (a case that expects them" ..
                " declares { allowErrors = true }):\n" .. table.concat(errors, "\n")
        end
    end
    hostcore.testResult = { ok = ok, message = message }
end

_G.test = test

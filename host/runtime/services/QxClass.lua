-- The host's class facility.
--
--   local Point = QxClass "Point" {
--       __fields = { "x", "y" },
--       init = function(self, x, y) self.x, self.y = x, y end,
--       length = { get = function(self) return math.sqrt(self.x ^ 2 + self.y ^ 2) end },
--       moveBy = function(self, dx, dy) self.x, self.y = self.x + dx, self.y + dy end,
--   }
--   local p = Point(3, 4)      -- a new instance; init(p, 3, 4) has run
--   p.length                   -- 5: a computed property, read by name
--   p:moveBy(1, 1)             -- a method
--
-- What a definition entry becomes:
--   * a table with a `get` function: a read-only computed property. Reading
--     its name on an instance returns get(instance); assigning to it raises,
--     so that a caller cannot quietly shadow the computed value with a stale
--     one.
--   * a function: a method, looked up on the instance by name. `init`, when
--     present, is also run by the constructor.
--   * `__fields`: the list of the instance's data fields. When it is given,
--     assigning any other name on an instance raises (a misspelt field shows
--     up at once instead of as a field nobody reads); without it any name
--     may be assigned. A name that is also a computed property stays
--     read-only, and a listed field that is never assigned simply reads nil.
--   * anything else: a constant of the class, read by name on an instance
--     and read-only like a computed property.
-- Methods and constants cannot be replaced on an instance either: an
-- instance holds data fields only.
--
-- The facility reads no configure key, so this chunk ignores the host's
-- internal API that it receives.

local function fail(className, message, level)
    error("QxClass " .. className .. ": " .. message, level + 1)
end

local function checkedFieldList(className, fields)
    if fields == nil then return nil end
    if type(fields) ~= "table" then fail(className, "__fields must be a list of names", 4) end
    local set = {}
    for i, name in ipairs(fields) do
        if type(name) ~= "string" then
            fail(className, "__fields entry " .. i .. " is not a name", 4)
        end
        set[name] = true
    end
    return set
end

local function build(className, definition)
    if type(definition) ~= "table" then fail(className, "a class needs a definition table", 3) end
    local properties, members = {}, {}
    for name, entry in pairs(definition) do
        if type(entry) == "table" and type(entry.get) == "function" then
            if entry.set ~= nil then
                fail(className, "computed property " .. tostring(name) .. " is read-only and takes no set", 3)
            end
            properties[name] = entry.get
        elseif name ~= "__fields" then
            members[name] = entry
        end
    end
    local fields = checkedFieldList(className, definition.__fields)
    -- Settled here, once, rather than tested at every construction.
    local init = members.init
    if type(init) ~= "function" then init = nil end

    local class = { name = className }
    local instanceMeta = {
        __index = function(instance, name)
            local get = properties[name]
            if get then return get(instance) end
            return members[name]
        end,
        __newindex = function(instance, name, value)
            if properties[name] then
                fail(className, "property " .. tostring(name) .. " is read-only", 2)
            elseif members[name] ~= nil then
                fail(className, tostring(name) .. " belongs to the class and cannot be assigned", 2)
            elseif fields and not fields[name] then
                fail(className, tostring(name) .. " is not one of its __fields", 2)
            end
            rawset(instance, name, value)
        end,
        __tostring = function() return className .. " instance" end,
        __metatable = class,
    }

    return setmetatable(class, {
        __call = function(_, ...)
            local instance = setmetatable({}, instanceMeta)
            if init then init(instance, ...) end
            return instance
        end,
        __tostring = function() return "class " .. className end,
    })
end

-- QxClass(name) returns the builder of the class of that name; the builder,
-- given the definition, returns the class.
return setmetatable({}, {
    __call = function(_, className)
        if type(className) ~= "string" then error("QxClass takes the name of the class", 2) end
        return function(definition)
            return build(className, definition)
        end
    end,
})

-- The host's class facility QxClass: instances, init, methods, read-only
-- computed properties, the __fields list, constants, and the classes that
-- the slideshow and video trackers build with it.

local function Point()
    return QxClass "Point" {
        __fields = { "x", "y", "length" },
        origin = "0,0",
        init = function(self, x, y) self.x, self.y = x, y end,
        length = { get = function(self) return math.sqrt(self.x ^ 2 + self.y ^ 2) end },
        moveBy = function(self, dx, dy) self.x, self.y = self.x + dx, self.y + dy end,
    }
end

-- The error an assignment raises, or nil when it went through.
local function assignmentError(instance, name, value)
    local ok, message = pcall(function() instance[name] = value end)
    if ok then return nil end
    return message
end

test.case("init runs with the constructor's arguments; each call makes a new instance", function()
    local class = Point()
    local a, b = class(3, 4), class(6, 8)
    test.eq({ a.x, a.y, b.x, b.y }, { 3, 4, 6, 8 })
    test.truthy(a ~= b)
    test.truthy(getmetatable(a) == class, "an instance's metatable reads as its class")
    test.eq(tostring(a), "Point instance")
    test.eq(class.name, "Point")
end)

test.case("a computed property is read by name and follows the instance's data", function()
    local p = Point()(3, 4)
    test.eq(p.length, 5)
    p:moveBy(3, 4)
    test.eq({ p.x, p.y, p.length }, { 6, 8, 10 })
    test.eq(p.origin, "0,0", "a constant reads by name")
    test.eq(p.nothing, nil, "an unknown name reads nil")
end)

test.case("a class without init or __fields makes empty instances that take any field", function()
    local Bag = QxClass "Bag" { size = { get = function(self) return self.n or 0 end } }
    local bag = Bag("ignored")
    test.eq(bag.size, 0)
    bag.n = 2
    bag.anything = true
    test.eq({ bag.size, bag.anything }, { 2, true })
end)

-- What may be assigned on an instance: only data fields.
local ASSIGNMENTS = {
    { "a listed data field", "x", 7, nil },
    { "a computed property, though listed in __fields", "length", 99, "Point: property length is read-only" },
    { "a method", "moveBy", print, "Point: moveBy belongs to the class" },
    { "a constant", "origin", "1,1", "Point: origin belongs to the class" },
    { "a name missing from __fields", "z", 1, "Point: z is not one of its __fields" },
}
for _, c in ipairs(ASSIGNMENTS) do
    local what, name, value, expected = c[1], c[2], c[3], c[4]
    test.case("assigning " .. what .. (expected and " raises and changes nothing" or " works"), function()
        local p = Point()(3, 4)
        local before = { p.x, p.length, p.origin, p.z, p.moveBy }
        local message = assignmentError(p, name, value)
        if expected == nil then
            test.eq(message, nil)
            test.eq(p[name], value)
            return
        end
        test.contains(message, expected)
        test.contains(message, "qxclass_test", "the error names the assigning line")
        test.eq({ p.x, p.length, p.origin, p.z, p.moveBy }, before)
        test.eq(rawget(p, name), nil, "nothing was stored on the instance")
    end)
end

local BAD_DEFINITIONS = {
    { "a name that is not a text", function() return QxClass(42) end, "QxClass takes the name of the class" },
    { "a definition that is not a table", function() return QxClass "X" (nil) end, "a class needs a definition table" },
    { "a property with a setter", function()
        return QxClass "X" { p = { get = function() return 1 end, set = function() end } }
    end, "computed property p is read-only" },
    { "__fields that is not a list of names", function() return QxClass "X" { __fields = { "a", 2 } } end,
      "__fields entry 2 is not a name" },
}
for _, c in ipairs(BAD_DEFINITIONS) do
    test.case("building a class with " .. c[1] .. " raises", function()
        local ok, message = pcall(c[2])
        test.eq(ok, false)
        test.contains(message, c[3])
    end)
end

test.case("the slideshow's labelled views are read-only", function()
    host.start()
    local slideshow = require "QxWaymarkSlideshow"
    local view = slideshow.QxWaymarkSlideshowProperties { cropToFill = true, speed = 3 }
    test.eq({ view.cropToFill, view.speed }, { "YES", "fast" })
    test.contains(assignmentError(view, "cropToFill", "NO"), "property cropToFill is read-only")
    test.eq(view.cropToFill, "YES")
    local export = slideshow.QxWaymarkSlideshowExportSettings { fullScreen = false }
    test.contains(assignmentError(export, "autoFullScreen", "YES"), "read-only")
    test.eq(export.autoFullScreen, "NO")
end)

test.case("the video statistics keep their counts read-only, listed in __fields or not", function()
    host.start()
    local statistics = require("QxWaymarkVideo").VideoImportStatistics()
    statistics:addVideoInfo(1920, 1080, nil)
    statistics:addVideoInfo(0, 0, "10019")
    for _, name in ipairs { "totalFailed", "totalHDResolutions", "total4KResolutions" } do
        test.contains(assignmentError(statistics, name, "7"), "property " .. name .. " is read-only")
    end
    test.eq({ statistics.totalSelected, statistics.totalFailed, statistics.totalHDResolutions,
              statistics.failedByUnsupportedCodec }, { "2", "1", "1", "1" })
    test.eq(assignmentError(statistics, "totalImported", 3), nil, "a listed data field takes a value")
    test.contains(assignmentError(statistics, "totalImportd", 3), "not one of its __fields")
end)

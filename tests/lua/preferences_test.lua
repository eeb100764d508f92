-- The per-user preferences as scripts see them (QxPreferences.user): what is
-- stored reads back exactly, in the same session and in the next one on the
-- profile; what the file cannot hold as given is refused at the write.

local user = QxPreferences.user

-- -0 and 0 are equal to ==; 1/x tells them apart.
local function sameNumber(a, b)
    return a == b and (a ~= 0 or 1 / a == 1 / b)
end

local function deepSame(a, b)
    if type(a) ~= type(b) then return false end
    if type(a) == "number" then return sameNumber(a, b) end
    if type(a) ~= "table" then return a == b end
    for k, v in pairs(a) do
        if not deepSame(v, b[k]) then return false end
    end
    for k in pairs(b) do
        if a[k] == nil then return false end
    end
    return true
end

local function nested(levels)
    local t = "bottom"
    for _ = 1, levels do t = { t } end
    return t
end

-- Each value under its own key; the same table is checked after the write,
-- and again by the next session on the profile.
local STORED = {
    ["true"] = true,
    ["false"] = false,
    zero = 0,
    ["negative zero"] = -tonumber("0"),
    ["2^53"] = 2 ^ 53,
    ["2^53 + 2"] = 2 ^ 53 + 2,
    ["-2^53 - 2"] = -2 ^ 53 - 2,
    ["2^63"] = 2 ^ 63,
    ["a third"] = 1 / 3,
    ["largest number"] = 1.7976931348623157e308,
    ["smallest denormal"] = 4.9e-324,
    ["empty text"] = "",
    ["text with NUL"] = "Coast\0Preset",
    ["only NUL"] = "\0",
    ["control characters and JSON specials"] = "\1\27[31m\127\"\\/\b\f\n\r\t",
    ["UTF-8 of every length"] = "A\195\168\227\130\170\240\159\147\183",
    ["empty table"] = {},
    ["array"] = { 1, "two", false, { 3 } },
    ["record"] = { name = "Oakm\195\168re", nested = { deeper = { 1, 2 } }, ["1"] = "text key" },
    ["63 levels"] = nested(62),
    ["a\0b"] = "the key goes on past its NUL",
    ["a\0c"] = "and is not the key above",
}

test.case("what is stored reads back exactly in the session that stored it", { profile = "round trip" }, function()
    for key, value in pairs(STORED) do user[key] = value end
    for key, value in pairs(STORED) do
        test.truthy(deepSame(user[key], value), "preference " .. string.format("%q", key) .. " changed")
    end
end)

test.case("what is stored reads back exactly in the next session on the profile", { profile = "round trip" },
    function()
    for key, value in pairs(STORED) do
        test.truthy(deepSame(user[key], value), "preference " .. string.format("%q", key) .. " changed")
    end
    user["a\0b"] = nil
    test.eq(user["a\0b"], nil)
    test.eq(user["a\0c"], "and is not the key above")
end)

local function holdsItself()
    local t = {}
    t.self = t
    return t
end

local function ring()
    local a, b = {}, {}
    a.next, b.next = b, a
    return { a, b }
end

local function sharedTwice()
    local shared = { 1 }
    return { left = shared, right = shared }
end

-- Each value and a part of the error it must raise.
local REFUSED = {
    { "a text that is no UTF-8", "Oakm\232re", "a text that is no UTF-8" },
    { "NaN", tonumber("0") / tonumber("0"), "NaN and the infinities" },
    { "an infinity", 1 / tonumber("0"), "NaN and the infinities" },
    { "a function", function() end, "a function cannot be stored" },
    { "a coroutine", coroutine.create(function() end), "a thread cannot be stored" },
    { "userdata", newproxy(false), "a userdata cannot be stored" },
    { "a table that holds itself", holdsItself(), "holds itself" },
    { "a two-node ring", ring(), "holds itself" },
    { "a table held twice", sharedTwice(), "held twice" },
    { "a list with a hole", { 1, nil, 3 }, "keys are not all texts" },
    { "a list with a text key", { 1, 2, name = "x" }, "keys are not all texts" },
    { "a number key that is no list", { [10] = true }, "keys are not all texts" },
    { "a fraction as key", { [1.5] = true }, "keys are not all texts" },
    { "a boolean key", { [true] = 1 }, "keys are not all texts" },
    { "a key that is no UTF-8", { ["\255"] = 1 }, "a key that is no UTF-8" },
    { "tables 64 levels deep", nested(64), "nested more than 63 deep" },
    { "a deep table inside a list", { 1, { nested(63) } }, "nested more than 63 deep" },
}

test.case("what the file cannot hold as given is refused at the write, and nothing changes", function()
    for _, c in ipairs(REFUSED) do
        local name, value, message = c[1], c[2], c[3]
        user.kept = "before"
        local ok, err = pcall(function() user.kept = value end)
        test.eq(ok, false, name .. " was stored")
        test.contains(err, "preference 'kept': ", name)
        test.contains(err, message, name)
        test.eq(user.kept, "before", name .. " changed the stored value")
    end
    local ok, err = pcall(function() user["Oakm\232re"] = 1 end)
    test.eq(ok, false, "a key that is no UTF-8 was stored")
    test.contains(err, "a preference name must be UTF-8 text")
end)

-- A file written by hand may hold a number that no Lua number is.
test.case("a number in the file that Lua cannot hold exactly: the file, written by hand",
    { profile = "by hand" }, function()
    local file = assert(io.open(host.profile .. "/preferences.json", "wb"))
    file:write('{"big": 9007199254740993, "fits": 9007199254740992, "negative": -9007199254740993}\n')
    file:close()
end)

test.case("a number in the file that Lua cannot hold exactly raises when read, and stays in the file",
    { profile = "by hand" }, function()
    test.eq(user.fits, 2 ^ 53)
    for _, key in ipairs({ "big", "negative" }) do
        local ok, err = pcall(function() return user[key] end)
        test.eq(ok, false, key .. " read as another number")
        test.contains(err, "preference '" .. key .. "' holds a number that a Lua number cannot hold exactly")
    end
    user.other = 1
    local file = assert(io.open(host.profile .. "/preferences.json", "rb"))
    local text = file:read("*a")
    file:close()
    test.contains(text, '"big": 9007199254740993')
end)

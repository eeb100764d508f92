-- The screens of the machine: the configure key `screens`, a list of
-- { width =, height = } in pixels, the main screen first.
local runtime = ...

runtime.defaults {
    screens = { { width = 1920, height = 1080 } },
    touchScreen = false,
}

local Screen = {}
Screen.__index = Screen
function Screen:width() return self.spec.width end
function Screen:height() return self.spec.height end

local M = {}

function M.screenCount()
    local screens = runtime.get("screens")
    return type(screens) == "table" and #screens or 0
end

function M.screen(index)
    local screens = runtime.get("screens")
    local spec = type(screens) == "table" and screens[index]
    if not spec then return nil end
    return setmetatable({ spec = spec }, Screen)
end

function M.isMainScreenTouchScreen()
    return runtime.get("touchScreen")
end

return M

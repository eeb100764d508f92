-- Placeholder of the tracker QxWaymarkGeneral: the entry points the core needs.
local M = {}

local observer
local core

function M:initializeCpip()
    observer = self
end

function M.regObserver(coreTable)
    core = coreTable
end

function M.recordInitialPreferences()
end

M._state = function() return observer, core end

return M

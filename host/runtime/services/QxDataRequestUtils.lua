-- The data-request service: runs the toolkit's catalog queries against the
-- open catalog's database.
--
-- simpleQuery(fn) wraps a query function; requireDataAndWait(catalog,
-- bundle, moduleName, functionName [, params]) loads moduleName from the
-- bundle (once), calls its wrapped functionName with (reply, database,
-- params), suspends the calling task once (QxEventLoop.yieldToScheduler) and
-- returns the table the query sent with reply:send (the last one, if it
-- sent several), or nil when it sent nothing. An error in the query, such as
-- an SQL error, goes on to the caller.
local runtime = ...

-- The toolkit's own bundle, the global _BUNDLE of the script environment.
local BUNDLE = setmetatable({}, { __tostring = function() return "bundle com.corvane.oakmere.Waymark" end })
runtime.globals._BUNDLE = function() return BUNDLE end

local wrapped = setmetatable({}, { __mode = "k" })   -- wrapper -> query function

local Reply = {}
Reply.__index = Reply
function Reply:send(result)
    self.result = result
end

local M = {}

function M.simpleQuery(query)
    if type(query) ~= "function" then error("QxDataRequestUtils.simpleQuery needs a function", 2) end
    local wrapper = {}
    wrapped[wrapper] = query
    return wrapper
end

function M.requireDataAndWait(catalog, bundle, moduleName, functionName, params)
    if bundle ~= BUNDLE then error("QxDataRequestUtils.requireDataAndWait: unknown bundle " .. tostring(bundle), 2) end
    local module = runtime.requireFromBundle(moduleName)
    local query = type(module) == "table" and wrapped[module[functionName]]
    if not query then
        error("QxDataRequestUtils.requireDataAndWait: " .. tostring(moduleName) .. "." .. tostring(functionName)
            .. " is no query made by simpleQuery", 2)
    end
    local reply = setmetatable({}, Reply)
    query(reply, runtime.catalogDatabase(catalog), params)
    runtime.module("QxEventLoop").yieldToScheduler()
    return reply.result
end

return M

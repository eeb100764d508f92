-- The plug-ins installed in the host. `plugins` lists their records in the
-- order allPlugins() yields them: { id =, info = { OmPluginName = } }, the
-- name often in the localisable form "$$$/Key/Path=Default text".
-- A host without a plug-in loader: configure `withoutModules` with
-- "QxSdkPluginLoader".
local runtime = ...

runtime.defaults {
    plugins = {
        { id = "com.corvane.oakmere.export.harbourprint",
          info = { OmPluginName = "$$$/HarbourPrint/PluginName=Harbour Print Lab" } },
        { id = "com.corvane.oakmere.export.mapfold",
          info = { OmPluginName = "$$$/Mapfold/PluginName=Mapfold Publisher" } },
        { id = "net.example.oakmere.tonesplit",
          info = { OmPluginName = "Tonesplit" } },
    },
}

local M = {}

-- For a generic for: index and plug-in record, in list order.
function M.allPlugins()
    local plugins = runtime.get("plugins")
    if type(plugins) ~= "table" then plugins = {} end
    return ipairs(plugins)
end

return M

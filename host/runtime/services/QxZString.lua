-- The language of the host's user interface.
local runtime = ...

runtime.defaults { language = "en" }

return {
    getISOLanguageCode = function()
        return runtime.get("language")
    end,
}

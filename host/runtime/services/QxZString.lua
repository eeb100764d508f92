-- The language of the host's user interface.
local host = ...

host.defaults { language = "en" }

return {
    getISOLanguageCode = function()
        return host.get("language")
    end,
}

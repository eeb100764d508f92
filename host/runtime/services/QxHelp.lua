-- The locales of the host's help, by ISO language code.
local host = ...

host.defaults {
    locales = { en = "en_US", de = "de_DE", fr = "fr_FR", ja = "ja_JP", es = "es_ES", it = "it_IT" },
}

return setmetatable({}, {
    __index = function(_, name)
        if name == "locales" then return host.get("locales") end
    end,
})

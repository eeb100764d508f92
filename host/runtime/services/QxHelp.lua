-- The locales of the host's help, by ISO language code.
local runtime = ...

runtime.defaults {
    locales = { en = "en_US", de = "de_DE", fr = "fr_FR", ja = "ja_JP", es = "es_ES", it = "it_IT" },
}

return setmetatable({}, {
    __index = function(_, name)
        if name == "locales" then return runtime.get("locales") end
    end,
})

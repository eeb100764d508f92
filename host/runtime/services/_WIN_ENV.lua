-- The global WIN_ENV: true when the host runs on Windows, as the product
-- always does (the configure key `windows`; read at host.start()).
local host = ...

host.defaults { windows = true }

host.globals.WIN_ENV = function()
    return host.get("windows")
end

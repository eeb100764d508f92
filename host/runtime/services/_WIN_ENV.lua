-- The global WIN_ENV: true when the host runs on Windows, as the product
-- always does (the configure key `windows`; read at host.start()).
local runtime = ...

runtime.defaults { windows = true }

runtime.globals.WIN_ENV = function()
    return runtime.get("windows")
end

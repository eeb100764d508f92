-- Modal dialogs. Each message shown is recorded in the journal as
-- {"lib":"host","fn":"dialog","title":T,"message":M}; the configure key
-- `dialogResult` is the button the user pressed (a function of title and
-- message may raise, as a dialog the system could not show).
local runtime = ...

runtime.defaults { dialogResult = "ok" }

return {
    message = function(title, message)
        runtime.writeJournal { lib = "host", fn = "dialog", title = title, message = message }
        return runtime.get("dialogResult", title, message)
    end,
}

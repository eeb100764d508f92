-- Cloud sync settings: whether new collections are synchronised by default
-- (the configure key `syncCollectionsByDefault`).
local runtime = ...

runtime.defaults { syncCollectionsByDefault = true }

return {
    isSyncCollectionsByDefault = function()
        return runtime.get("syncCollectionsByDefault")
    end,
}

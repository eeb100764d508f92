-- Cloud sync settings: whether new collections are synchronised by default
-- (the configure key `syncCollectionsByDefault`).
local host = ...

host.defaults { syncCollectionsByDefault = true }

return {
    isSyncCollectionsByDefault = function()
        return host.get("syncCollectionsByDefault")
    end,
}

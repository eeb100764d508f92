-- Which collections are synchronised to the cloud. The configure key
-- `trackedCollections` is a list of collection identifiers, or a function
-- of the identifier answering whether it is tracked.
local runtime = ...

runtime.defaults { trackedCollections = {} }

return {
    isCollectionIdTracked = function(id)
        local tracked = runtime.get("trackedCollections", id)
        if type(tracked) ~= "table" then return tracked and true or false end
        for _, trackedId in ipairs(tracked) do
            if trackedId == id then return true end
        end
        return false
    end,
}

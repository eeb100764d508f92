-- The host's preview strategies: what import builds for each new image, from
-- the small thumbnail first to a full-size render. The import parameters
-- carry one of these constants as `previewBuildQuality`.
--
-- The constants follow the configuration when they are read, so a session
-- can take one away (configure `previewStrategies` without it) or give it
-- another value before the toolkit loads.
local runtime = ...

runtime.defaults {
    previewStrategies = {
        kSmallThenBigThumbnail = "smallThenBigThumbnail",
        kBigThumbnail = "bigThumbnail",
        kPreviewRender = "previewRender",
        kFinalRender = "finalRender",
    },
}

return setmetatable({}, {
    __index = function(_, name)
        local strategies = runtime.get("previewStrategies")
        if type(strategies) == "table" then return strategies[name] end
        return nil
    end,
})

-- The video tracker through the host: subscriptions, commands, the import
-- summary (counts, frame-size classes, unsupported codecs), the count
-- labels at their boundaries, codec requests, and bad input.

local NS = "VideoWaymark"

local function startSession()
    host.start()
    return test.mark()
end

local function video(width, height)
    return { videoWidth = width, videoHeight = height }
end

local function failure(code, width, height)
    return { errorCode = code, videoWidth = width, videoHeight = height }
end

local function repeated(n, entry)
    local entries = {}
    for i = 1, n do entries[i] = entry end
    return entries
end

-- The "ImportProperties" values in key order: TotalSelected, TotalSucceeded,
-- TotalFailed, FailedByUnsupportedCodec, Resolution_HD, _2K, _4K, _8K.
local KEYS = { "TotalSelected", "TotalSucceeded", "TotalFailed", "FailedByUnsupportedCodec",
               "Resolution_HD", "Resolution_2K", "Resolution_4K", "Resolution_8K" }

local function importGroup(values)
    local keys = {}
    for i, key in ipairs(KEYS) do keys[i] = { key, values[i] } end
    return { category = NS, subcategory = "Import", name = "ImportProperties", keys = keys }
end

local function withoutIds(groups)
    for _, g in ipairs(groups) do g.group = nil end
    return groups
end

test.case("regObserver subscribes the three handlers; unregObserver removes them", function()
    startSession()
    local function ours()
        local out = {}
        for _, s in ipairs(host.subscriptions()) do
            if s.namespace == NS then out[#out + 1] = { s.key, s.handler, s.observer, s.persistent } end
        end
        return out
    end
    test.eq(ours(), {
        { "Commands", "commandNotificationFunction", "QxWaymarkVideo", false },
        { "Import", "importPropertyNotificationFunction", "QxWaymarkVideo", false },
        { "CodecUsage", "codecUsageNotificationFunction", "QxWaymarkVideo", false },
    })
    require("QxWaymarkVideo").unregObserver()
    test.eq(ours(), {})
end)

test.case("a command goes out as one event under the namespace and key", function()
    local m = startSession()
    host.notify(NS, "Commands", "qx.video.trim")
    test.eq(test.events(m), { { NS, "Commands", "qx.video.trim" } })
    test.eq(test.groups(m), {})
end)

local IMPORT_CASES = {
    { "an empty import", {}, { "0", "0", "0", "0", "0", "0", "0", "0" } },
    { "three HD videos and one failure for an unsupported codec",
      { video(1920, 1080), video(1920, 1080), failure("10019"), video(1920, 1080) },
      { "4", "3", "1", "1", "3", "0", "0", "0" } },
    { "2560x1440 counts as HD and as 2K", { video(2560, 1440) }, { "1", "1", "0", "0", "1", "1", "0", "0" } },
    { "one video of each larger class",
      { video(2048, 858), video(4096, 1716), video(3996, 2160), video(10080, 4320), video(8192, 8192) },
      { "5", "5", "0", "0", "0", "1", "2", "2" } },
    { "sizes outside every class, and a side of 0, count as imported only",
      { video(640, 480), video(0, 1080), video(1920, 0), video(1080, 1920) },
      { "4", "4", "0", "0", "0", "0", "0", "0" } },
    { "a failed video's size is ignored even when present", { failure("E_READ", 3840, 2160) },
      { "1", "0", "1", "0", "0", "0", "0", "0" } },
    { "the number 10019 is another code than the text", { failure(10019), failure("10019"), failure("10019") },
      { "3", "0", "3", "2", "0", "0", "0", "0" } },
    { "numeric texts make the same size text as numbers", { video("1280", "720") },
      { "1", "1", "0", "0", "1", "0", "0", "0" } },
    -- bad input: an import still counts what it can
    { "sizes that are no numbers, or missing, count as imported only",
      { video("wide", "tall"), video(nil, nil), video({}, 1080) },
      { "3", "3", "0", "0", "0", "0", "0", "0" } },
    { "entries that are not records are left out of every count", { video(1920, 1080), "clip.mov", 42, true },
      { "1", "1", "0", "0", "1", "0", "0", "0" } },
    { "a NaN error code still counts as a failure", { failure(0 / 0) }, { "1", "0", "1", "0", "0", "0", "0", "0" } },
}
for _, c in ipairs(IMPORT_CASES) do
    test.case("import: " .. c[1], function()
        local m = startSession()
        host.notify(NS, "Import", c[2])
        test.eq(test.events(m), { { NS, "Commands", "Import" } })
        test.eq(withoutIds(test.groups(m)), { importGroup(c[3]) })
    end)
end

test.case("an import without a list sends nothing", function()
    local m = startSession()
    host.notify(NS, "Import", nil)
    host.notify(NS, "Import", "four videos")
    host.notify(NS, "Import", 4)
    test.eq(test.events(m), {})
    test.eq(test.groups(m), {})
end)

test.case("each import is summed up on its own", function()
    local m = startSession()
    host.notify(NS, "Import", { video(1920, 1080), video(1920, 1080) })
    host.notify(NS, "Import", { failure("10019") })
    test.eq(withoutIds(test.groups(m)), {
        importGroup { "2", "2", "0", "0", "2", "0", "0", "0" },
        importGroup { "1", "0", "1", "1", "0", "0", "0", "0" },
    })
end)

-- The count labels at their boundaries, through "TotalSucceeded".
local COUNT_LABELS = {
    { 0, "0" }, { 1, "1" }, { 5, "5" }, { 6, "more than 5" }, { 10, "more than 5" }, { 11, "more than 10" },
    { 19, "more than 10" }, { 20, "more than 20" }, { 49, "more than 20" }, { 50, "more than 50" },
    { 99, "more than 50" }, { 100, "more than 100" }, { 499, "more than 100" }, { 500, "more than 500" },
    { 999, "more than 500" }, { 1000, "more than 1000" }, { 2500, "more than 1000" },
}
test.case("count labels at their boundaries", function()
    local m = startSession()
    for _, c in ipairs(COUNT_LABELS) do
        host.notify(NS, "Import", repeated(c[1], video(320, 240)))
    end
    local actual, expected = {}, {}
    for i, values in ipairs(test.groupValues("ImportProperties", m)) do
        actual[i] = { COUNT_LABELS[i][1], values.TotalSucceeded }
        expected[i] = { COUNT_LABELS[i][1], COUNT_LABELS[i][2] }
    end
    test.eq(#actual, #COUNT_LABELS)
    test.eq(actual, expected)
end)

local CODEC_CASES = {
    { "allowed", { user = "VideoImport", codecIdentifier = "hevc", codecAllow = 1 },
      { { "RequestFrom", "VideoImport" }, { "CodecIdentifier", "hevc" }, { "CodecAllow", "YES" } } },
    { "allowed as 1.0", { user = "Export", codecIdentifier = "h264", codecAllow = 1.0 },
      { { "RequestFrom", "Export" }, { "CodecIdentifier", "h264" }, { "CodecAllow", "YES" } } },
    { "the text 1", { user = "Export", codecIdentifier = "h264", codecAllow = "1" },
      { { "RequestFrom", "Export" }, { "CodecIdentifier", "h264" }, { "CodecAllow", "NO" } } },
    { "true", { user = "Export", codecIdentifier = "h264", codecAllow = true },
      { { "RequestFrom", "Export" }, { "CodecIdentifier", "h264" }, { "CodecAllow", "NO" } } },
    { "refused", { user = "Playback", codecIdentifier = "prores", codecAllow = 0 },
      { { "RequestFrom", "Playback" }, { "CodecIdentifier", "prores" }, { "CodecAllow", "NO" } } },
    -- missing fields go out as the host's null
    { "an empty request", {}, { { "RequestFrom", nil }, { "CodecIdentifier", nil }, { "CodecAllow", "NO" } } },
}
for _, c in ipairs(CODEC_CASES) do
    test.case("codec usage: " .. c[1], function()
        local m = startSession()
        host.notify(NS, "CodecUsage", c[2])
        test.eq(withoutIds(test.groups(m)), {
            { category = NS, subcategory = "CodecUsage", name = "CodecUsageProperties", keys = c[3] },
        })
        test.eq(test.events(m), {})
    end)
end

test.case("a codec request that is not a table sends nothing", function()
    local m = startSession()
    host.notify(NS, "CodecUsage", nil)
    host.notify(NS, "CodecUsage", "hevc")
    test.eq(test.groups(m), {})
end)

-- Video tracker: video commands, the outcome of each import of video files
-- (counts of selected, imported and failed videos, failures for an
-- unsupported codec, and frame-size classes), and requests to use a codec,
-- all posted by the host under "VideoWaymark". The statistics of an import
-- live only while its notification is handled; nothing adds up across
-- imports. (Playback is the core's to report.)

local Tracker = require "QxWaymarkTracker"
local QxClass = import "QxClass"

-- Frame sizes of each class, as "WIDTHxHEIGHT". 2560x1440 is both HD and
-- 2K, so such a video counts in both totals.
local FRAME_SIZE_CLASSES = {
    HD = { "1280x720", "1920x1080", "2560x1440" },
    ["2K"] = { "2048x1080", "1998x1080", "2048x858", "2560x1440", "2560x1600" },
    ["4K"] = { "3840x2160", "5120x2160", "5120x3200", "4096x2160", "4096x1716", "3996x2160" },
    ["8K"] = { "10080x4320", "8192x4320", "7680x4320", "8192x5120", "8192x8192" },
}
local FRAME_SIZES = {}
for class, sizes in pairs(FRAME_SIZE_CLASSES) do
    local set = {}
    for _, size in ipairs(sizes) do set[size] = true end
    FRAME_SIZES[class] = set
end

-- The error code of a failure for an unsupported codec. Codes are kept as
-- delivered, so the number 10019 is another code.
local UNSUPPORTED_CODEC = "10019"

-- Count labels: up to COUNTED_UP_TO the number itself, then the band (see
-- Tracker.bandCuts) that holds the count.
local COUNTED_UP_TO = 5
local COUNT_BANDS = {
    { "more than 5", above = 5, atMost = 10 },
    { "more than 10", above = 10, below = 20 },
    { "more than 20", from = 20, below = 50 },
    { "more than 50", from = 50, below = 100 },
    { "more than 100", from = 100, below = 500 },
    { "more than 500", from = 500, below = 1000 },
    { "more than 1000" },
}

local function countLabel(count)
    if count <= COUNTED_UP_TO then return tostring(count) end
    return Tracker.firstBand(COUNT_BANDS, count)
end

local function sizeClassTotal(resolutionMap, class)
    local total = 0
    for size, count in pairs(resolutionMap) do
        if FRAME_SIZES[class][size] then total = total + count end
    end
    return total
end

local function countProperty(count)
    return { get = function(self) return countLabel(count(self)) end }
end

local function sizeClassProperty(class)
    return countProperty(function(self) return sizeClassTotal(self._resolutionMap, class) end)
end

local function increment(map, key)
    map[key] = (map[key] or 0) + 1
end

local VideoImportStatistics = QxClass "VideoImportStatistics" {
    __fields = {
        "_totalSucceeded", "_totalFailed", "_errorCodeMap", "_resolutionMap",
        "totalImported", "totalFailed", "failedByUnsupportedCodec", "totalHDResolutions",
    },

    init = function(self)
        self._totalSucceeded = 0
        self._totalFailed = 0
        self._errorCodeMap = {}
        self._resolutionMap = {}
    end,

    addVideoInfo = function(self, width, height, errorCode)
        self:addVideoResolution(width, height)
        if errorCode then
            self._totalFailed = self._totalFailed + 1
            self:addErrorCode(errorCode)
        else
            self._totalSucceeded = self._totalSucceeded + 1
        end
    end,

    -- A side of 0 means the size is unknown (every failed video is given
    -- 0 by 0). Any other pair is kept as the text of both sides, so only
    -- the listed sizes count in a class.
    addVideoResolution = function(self, width, height)
        if width == 0 or height == 0 then return end
        increment(self._resolutionMap, tostring(width) .. "x" .. tostring(height))
    end,

    -- A NaN code cannot be a table key; the failure itself is counted all
    -- the same.
    addErrorCode = function(self, code)
        if code ~= code then return end
        increment(self._errorCodeMap, code)
    end,

    totalSelected = countProperty(function(self) return self._totalSucceeded + self._totalFailed end),
    totalSucceeded = countProperty(function(self) return self._totalSucceeded end),
    totalFailed = countProperty(function(self) return self._totalFailed end),
    failedByUnsupportedCodec = countProperty(function(self) return self._errorCodeMap[UNSUPPORTED_CODEC] or 0 end),
    totalHDResolutions = sizeClassProperty("HD"),
    total2KResolutions = sizeClassProperty("2K"),
    total4KResolutions = sizeClassProperty("4K"),
    total8KResolutions = sizeClassProperty("8K"),
}

-- The keys of "ImportProperties", in order, with the property of each.
local IMPORT_PROPERTIES_KEYS = {
    { "TotalSelected", "totalSelected" },
    { "TotalSucceeded", "totalSucceeded" },
    { "TotalFailed", "totalFailed" },
    { "FailedByUnsupportedCodec", "failedByUnsupportedCodec" },
    { "Resolution_HD", "totalHDResolutions" },
    { "Resolution_2K", "total2KResolutions" },
    { "Resolution_4K", "total4KResolutions" },
    { "Resolution_8K", "total8KResolutions" },
}

-- Every report goes under the namespace of its notification and, but for
-- the import's command, its key. An import is also counted as the command
-- named after the import's key.
local NAMESPACE = "VideoWaymark"
local COMMANDS = { NAMESPACE, "Commands", "commandNotificationFunction" }
local IMPORT = { NAMESPACE, "Import", "importPropertyNotificationFunction" }
local CODEC_USAGE = { NAMESPACE, "CodecUsage", "codecUsageNotificationFunction" }
local SUBSCRIPTIONS = { COMMANDS, IMPORT, CODEC_USAGE }

-- The groups of an import and of a codec request, and the request's keys.
local SENT = {
    importGroup = "ImportProperties",
    codecGroup = "CodecUsageProperties", requestFrom = "RequestFrom", codec = "CodecIdentifier",
    allowed = "CodecAllow",
}

local M, link = Tracker.module { subscriptions = SUBSCRIPTIONS, unregObserver = true, forwarders = true }

-- The class, for whoever summarises imports of their own.
M.VideoImportStatistics = VideoImportStatistics

function M.commandNotificationFunction(_, namespace, key, value)
    link.logEvent(namespace, key, value)
end

-- Without a list there is no import to summarise (nil, or a value of
-- another type): nothing is sent. An entry that is not a record says
-- neither whether its video was imported nor its size, and is left out of
-- every count. A failed video's size is never recorded.
function M.importPropertyNotificationFunction(_, namespace, key, entries)
    if type(entries) ~= "table" then return end
    link.logEvent(namespace, COMMANDS[2], key)
    local statistics = VideoImportStatistics()
    for _, entry in ipairs(entries) do
        if type(entry) == "table" then
            if entry.errorCode == nil then
                statistics:addVideoInfo(entry.videoWidth, entry.videoHeight, nil)
            else
                statistics:addVideoInfo(0, 0, entry.errorCode)
            end
        end
    end
    local groupId = link.newGroup(namespace, key, SENT.importGroup)
    for _, row in ipairs(IMPORT_PROPERTIES_KEYS) do
        link.addToGroup(groupId, row[1], statistics[row[2]])
    end
end

-- A request that is not a table names no requester or codec: dropped.
function M.codecUsageNotificationFunction(_, namespace, key, request)
    if type(request) ~= "table" then return end
    local groupId = link.newGroup(namespace, key, SENT.codecGroup)
    link.addToGroup(groupId, SENT.requestFrom, request.user)
    link.addToGroup(groupId, SENT.codec, request.codecIdentifier)
    link.addToGroup(groupId, SENT.allowed, Tracker.yesNo(request.codecAllow == 1, true))
end

Tracker.declare("QxWaymarkVideo", {
    subscriptions = { SUBSCRIPTIONS },
    rows = function() return { COUNTED_UP_TO = COUNTED_UP_TO, COUNT_BANDS = COUNT_BANDS, IMPORT_PROPERTIES_KEYS = IMPORT_PROPERTIES_KEYS,
             COMMANDS = COMMANDS, IMPORT = IMPORT, CODEC_USAGE = CODEC_USAGE, SENT = SENT } end,
})

return M

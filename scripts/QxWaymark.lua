-- The analytics core of the toolkit: loads the trackers, builds the core
-- table on the native table, starts the improvement program through it,
-- makes every subscription, and sends the environment reports at the start
-- and the session length at the end. Its getters answer the native start
-- sequence.
--
-- The notifications the core handles itself live in QxWaymarkCoreObservers
-- (commands, undo, module changes, photo merges, ...), the catalog
-- statistics in QxWaymarkCatalogStatistics; their handlers are fields of
-- the core table like the others.
--
-- Every report goes through the native functions on the core table (the
-- first table of "C:private_load_QxWaymark"); they do nothing while the
-- improvement program is not running.

-- Import returns nothing for a module the host lacks; the core cannot work
-- without these, so their absence aborts the load with a clear message.
local function importHostModule(name)
    local module = import(name)
    if module == nil then error("QxWaymark: the host has no module " .. name, 2) end
    return module
end

local Automation = importHostModule "Automation"
importHostModule "QxDataRequestUtils"     -- the catalog statistics' (QxWaymarkCatalogStatistics)
local QxEventLoop = importHostModule "QxEventLoop"
local QxHelp = importHostModule "QxHelp"
local QxModuleUtils = importHostModule "QxModuleUtils"
local QxObservations = importHostModule "QxObservations"
local QxVersion = importHostModule "QxVersion"
local QxScreen = importHostModule "QxScreen"

-- Every tracker is loaded, with its own load-time work, before anything
-- else of the core.
local QxWaymarkImport = require "QxWaymarkImport"
local QxWaymarkDevelop = require "QxWaymarkDevelop"
local QxWaymarkLibrary = require "QxWaymarkLibrary"
importHostModule "QxWFSyncTrackImages"    -- the catalog statistics' too
local QxWaymarkGeneral = require "QxWaymarkGeneral"
local QxWaymarkSlideshow = require "QxWaymarkSlideshow"
local QxWaymarkVideo = require "QxWaymarkVideo"
local QxWaymarkImportNRX = require "QxWaymarkImportNRX"
local QxWaymarkOnboardingAutoSync = require "QxWaymarkOnboardingAutoSync"
local QxWaymarkTouchEvents = require "QxWaymarkTouchEvents"

-- The core's name is Tracker.CORE; an automated run loads nothing more
-- than the trackers, so it is written out here.
if Automation.runIsAutomated() then
    local empty = {}
    export("QxWaymark", empty)
    return empty
end

local M = require "C:private_load_QxWaymark"
local OmAnalytics = require "C:private_load_QxWaymark"

local Tracker = require "QxWaymarkTracker"
local CoreObservers = require "QxWaymarkCoreObservers"
local CatalogStatistics = require "QxWaymarkCatalogStatistics"
local QxZString = import "QxZString"
local QxPreferences = import "QxPreferences"
local QxDialogs = import "QxDialogs"
local QxLicenseController = import "QxLicenseController"
local QxLicenseInfo = import "QxLicenseInfo"
local QxWFSync = import "QxWFSync"

---------------------------------------------------------------------------
-- Constants
---------------------------------------------------------------------------
local HOST_ID_PREFIX = Tracker.HOST_ID_PREFIX

-- The trackers in the order of their initialisation, and the eight that
-- regObserver registers (the library tracker follows the library module).
local INITIALISED_TRACKERS = {
    QxWaymarkImport, QxWaymarkDevelop, QxWaymarkLibrary, QxWaymarkGeneral, QxWaymarkSlideshow,
    QxWaymarkVideo, QxWaymarkImportNRX, QxWaymarkOnboardingAutoSync, QxWaymarkTouchEvents,
}
local REGISTERED_TRACKERS = {
    QxWaymarkImport, QxWaymarkDevelop, QxWaymarkGeneral, QxWaymarkSlideshow, QxWaymarkVideo,
    QxWaymarkImportNRX, QxWaymarkOnboardingAutoSync, QxWaymarkTouchEvents,
}

-- Subscriptions of the core table, before and after the trackers'. The
-- three command and undo rows are switched on module changes.
local COMMAND = CoreObservers.COMMAND_SUBSCRIPTIONS
local CATALOG = CatalogStatistics.SUBSCRIPTIONS
local ALL = CoreObservers.ALL
local FIRST_SUBSCRIPTIONS = {
    COMMAND[1],
    CATALOG.image,
    { "PrintModule", ALL, "observePrintModule" },
    { "VideoPlayback", ALL, "observeVideoPlayback" },
    COMMAND[2],
    COMMAND[3],
    CATALOG.processVersion,
    CATALOG.fileType,
    CATALOG.trackedCollections,
    CoreObservers.TOOL_TIPS,
    CoreObservers.ONBOARDING,
}
local LATE_SUBSCRIPTIONS = {
    { "ChangeModule", "message", "observeModuleChange" },
    CoreObservers.PHOTO_MERGE,
}

-- Per-user preferences; the notice's name is spelt so in every profile.
local PARTICIPATION_NOTICE_SHOWN = Tracker.spelt "TidewaterParticipationNoticeHasShowed"
local SYNC_PREFERENCE_LOGGED = "AnalyticsUserSyncPreferenceLogged"
local INITIAL_PREFERENCE_LOGGED = "InitialPreferenceLogged"

-- The names of the environment reports and the session's length, for the
-- functions below and for the definitions.
local OAKMERE = "Oakmere"
local SENT = {
    monitor = { name = "MonitorResolution", key = "ResolutionType" },
    touch = { name = "IsTouchScreen", key = "TouchScreenPoint" },
    installer = { name = "InstallerType", key = "Installer" },
    licence = { OAKMERE, "License" },
    duration = { name = "OMSessionDuration", key = "Duration", suffix = "mins" },
    syncDefault = { OAKMERE, "SyncCollectionsByDefault" },
}

local DURATION_BLOCK = 600          -- seconds; the session length is sent in blocks of 10 minutes
local TOUCH_REPORT_DELAY = 60       -- seconds after a successful start

---------------------------------------------------------------------------
-- Private state
---------------------------------------------------------------------------
local core                   -- the table the host called initializeCpip on
local sessionStart           -- os.time() of a start whose observers were registered
local syncReportWanted = false

local function plainPattern(text)
    return (string.gsub(text, "%p", "%%%0"))
end
local HOST_ID_PATTERN = plainPattern(HOST_ID_PREFIX)
local formattable = CoreObservers.formattable

---------------------------------------------------------------------------
-- Getters
---------------------------------------------------------------------------
local function getLang()
    return QxHelp.locales[QxZString.getISOLanguageCode()] or "unknownLocale"
end

local function getCpipDisplay()
    return ZSTR "$$$/QxWaymark/display/CpipDisplay= Help Improve Corvane Tessel Oakmere"
end

local function getProduct()
    return QxVersion.PRODUCT
end

local function getVersion()
    return QxVersion.VERSION
end

-- The host's build number may be a number; the native side wants a text.
local function getBuildNum()
    return Tracker.text(QxVersion.BUILD)
end

local function isBeta()
    return false
end

-- The identifier without HOST_ID_PREFIX wherever it stands (plain text: its
-- dots are no wildcards), and the number of prefixes removed.
-- The current module changes far more rarely than commands arrive, so the
-- answer for the last identifier is kept.
local lastModuleId, lastShortName, lastPrefixCount
local function getShortModuleName()
    local id = QxModuleUtils.getCurrentModuleId()
    if not id then return end
    if id ~= lastModuleId then
        lastShortName, lastPrefixCount = string.gsub(id, HOST_ID_PATTERN, "")
        lastModuleId = id
    end
    return lastShortName, lastPrefixCount
end

---------------------------------------------------------------------------
-- Participation
---------------------------------------------------------------------------
-- The blackout keeps other prompts away while the notice is up and is
-- lifted even when the dialog fails; the preference is stored only once
-- the dialog has returned, so a failed notice is shown again next time.
local function showParticipationNotice()
    if QxPreferences.user[PARTICIPATION_NOTICE_SHOWN] then return end
    local QxApplication = import "QxApplication"
    local token = QxApplication.addPromptBlackout()
    local shown, message = pcall(QxDialogs.message,
        ZSTR "$$$/QxWaymark/TidewaterNotice/Title=Hello! Thank you for choosing Corvane Oakmere!",
        ZSTR("$$$/QxWaymark/TidewaterNotice/Content=You have the option to share information with Corvane about "
            .. "how you use the Corvane Oakmere application.^n^nThis option is turned on by default and the "
            .. "information will be associated with your Corvane ID. This will allow us to provide you with a "
            .. "more personalized experience, as well help us improve product quality and features.^n^nYou can "
            .. "manage your preference anytime on your Corvane ID account management page."))
    if shown then QxPreferences.user[PARTICIPATION_NOTICE_SHOWN] = true end
    QxApplication.removePromptBlackout(token)
    if not shown then error(message, 0) end
end

local function checkParticipation()
    local QxApplication = import "QxApplication"
    QxEventLoop.onIdle("About Box Closer", function()
        QxApplication.whenAllowedToPromptUser(showParticipationNotice, 1)
    end)
    return true
end

---------------------------------------------------------------------------
-- Environment reports
---------------------------------------------------------------------------
-- A screen whose size "%dx%d" cannot format is left out.
local function reportMonitorResolutions()
    for index = 1, tonumber(QxScreen.screenCount()) or 0 do
        local screen = QxScreen.screen(index)
        local width = screen and formattable(screen:width())
        local height = screen and formattable(screen:height())
        if width and height then
            local group = core.newDataGroup(SENT.monitor.name)
            core.addToGroup(group, SENT.monitor.key, string.format("%dx%d", width, height))
        end
    end
end

local function reportTouchScreen()
    if not WIN_ENV then return end
    local touch = QxScreen.isMainScreenTouchScreen()
    local group = core.newDataGroup(SENT.touch.name)
    core.addToGroup(group, SENT.touch.key, Tracker.text(touch))
end

local function reportInstallerType()
    local installer = QxLicenseController.readInstallerCookie()
    local group = core.newDataGroup(SENT.installer.name)
    core.addToGroup(group, SENT.installer.key, installer)
end

-- Held in a local first: the text of a call that returns nothing would raise.
local function reportLicenseType()
    local licence = QxLicenseInfo.getLicenseType()
    core.logUTEvent(SENT.licence[1], SENT.licence[2], Tracker.text(licence))
end

local function sendEnvironmentReports()
    reportMonitorResolutions()
    QxEventLoop.afterDelay(TOUCH_REPORT_DELAY, reportTouchScreen)
    reportInstallerType()
    reportLicenseType()
end

---------------------------------------------------------------------------
-- Session lifecycle
---------------------------------------------------------------------------
-- Called back by the native start sequence once the program has started.
local function regObserver()
    QxObservations.notifyObservers(Tracker.CORE, "ready")
    Tracker.subscribe(core, FIRST_SUBSCRIPTIONS)
    for _, tracker in ipairs(REGISTERED_TRACKERS) do tracker.regObserver(core) end
    Tracker.subscribe(core, LATE_SUBSCRIPTIONS)

    local preferences = QxPreferences.user
    if not preferences[SYNC_PREFERENCE_LOGGED] then
        syncReportWanted = true
        preferences[SYNC_PREFERENCE_LOGGED] = true
    end
    if preferences[INITIAL_PREFERENCE_LOGGED] == nil then preferences[INITIAL_PREFERENCE_LOGGED] = false end
    if not preferences[INITIAL_PREFERENCE_LOGGED] then
        QxWaymarkGeneral.recordInitialPreferences()
        preferences[INITIAL_PREFERENCE_LOGGED] = true
    end
    core.ObserversRegistered = true
end

-- A start time that was never set, or a clock that went back, counts as a
-- session of 0 seconds.
local function elapsedSeconds()
    if not sessionStart then return 0 end
    local elapsed = os.difftime(os.time(), sessionStart)
    if elapsed ~= elapsed or elapsed <= 0 or elapsed == math.huge then return 0 end
    return elapsed
end

-- Called by the native stop sequence, once.
local function recordDuration()
    -- Before initializeCpip the native functions cannot deliver anyway.
    if not core then return end
    local duration = SENT.duration
    local group = core.newDataGroup(duration.name)
    local minutes = 10 * math.ceil(elapsedSeconds() / DURATION_BLOCK)
    core.addToGroup(group, duration.key, tostring(minutes) .. duration.suffix)
    if syncReportWanted then
        core.logUTEvent(SENT.syncDefault[1], SENT.syncDefault[2], Tracker.yesNo(QxWFSync.isSyncCollectionsByDefault()))
    end
end

-- The collection details are posted in every case, also when an environment
-- report fails; that failure then goes on to the host.
local function initializeCpip(self)
    core = self
    CoreObservers.bind(self, getShortModuleName)
    CatalogStatistics.bind(self)
    for _, tracker in ipairs(INITIALISED_TRACKERS) do tracker:initializeCpip() end
    self.initializeCpipC()
    local reported, failure = true, nil
    if self.ObserversRegistered == true then
        sessionStart = os.time()
        reported, failure = pcall(sendEnvironmentReports)
    end
    CatalogStatistics.recordCollectionDetails()
    if not reported then error(failure, 0) end
end

local function startDevelopRecording()
    QxWaymarkDevelop.registerAllObservers()
end

local function stopDevelopRecording()
    QxWaymarkDevelop.removeAllObservers()
end

local function startTouchRecording()
    QxWaymarkDevelop.startRecordingTouchEvents()
end

local function stopTouchRecording()
    QxWaymarkDevelop.stopRecordingTouchEvents()
end

Tracker.declare(Tracker.CORE, {
    subscriptions = { FIRST_SUBSCRIPTIONS, LATE_SUBSCRIPTIONS },
    rows = function() return { SENT = SENT, OBSERVERS = CoreObservers.SENT, CATALOG = CatalogStatistics.SENT } end,
})

---------------------------------------------------------------------------
-- The core table
---------------------------------------------------------------------------
M.getLang = getLang
M.getCpipDisplay = getCpipDisplay
M.getProduct = getProduct
M.checkParticipation = checkParticipation
M.getVersion = getVersion
M.getBuildNum = getBuildNum
M.isBeta = isBeta
M.recordDuration = recordDuration
M.recordCameraDetails = CatalogStatistics.recordCameraDetails
M.ObserversRegistered = false
M.regObserver = regObserver
M.getShortModuleName = getShortModuleName
M.observeCreateService = CoreObservers.observeCreateService
-- The handler of each of the core's subscriptions, from the part that
-- defines it.
for _, rows in ipairs { FIRST_SUBSCRIPTIONS, LATE_SUBSCRIPTIONS } do
    for _, row in ipairs(rows) do
        M[row[3]] = CoreObservers[row[3]] or CatalogStatistics[row[3]] or error("no handler " .. row[3])
    end
end
M.initializeCpip = initializeCpip
M.startDevelopRecording = startDevelopRecording
M.stopDevelopRecording = stopDevelopRecording
M.startTouchRecording = startTouchRecording
M.stopTouchRecording = stopTouchRecording

export(Tracker.CORE, M)
export("OmAnalytics", OmAnalytics)

return M

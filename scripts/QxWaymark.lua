-- The analytics core of the toolkit: loads the trackers, starts the
-- improvement program through the native table, makes every subscription,
-- sends the environment and catalog reports and handles the notifications
-- that no tracker owns (commands, undo, module changes, photo merges, ...).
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
local QxDataRequestUtils = importHostModule "QxDataRequestUtils"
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
local QxWFSyncTrackImages = importHostModule "QxWFSyncTrackImages"
local QxWaymarkGeneral = require "QxWaymarkGeneral"
local QxWaymarkSlideshow = require "QxWaymarkSlideshow"
local QxWaymarkVideo = require "QxWaymarkVideo"
local QxWaymarkImportNRX = require "QxWaymarkImportNRX"
local QxWaymarkOnboardingAutoSync = require "QxWaymarkOnboardingAutoSync"
local QxWaymarkTouchEvents = require "QxWaymarkTouchEvents"

if Automation.runIsAutomated() then
    local empty = {}
    export("QxWaymark", empty)
    return empty
end

local M = require "C:private_load_QxWaymark"
local OmAnalytics = require "C:private_load_QxWaymark"

---------------------------------------------------------------------------
-- Constants
---------------------------------------------------------------------------
local HOST_ID_PREFIX = "com.corvane.oakmere."
local EXPORT_SERVICE_PREFIX = "com.corvane.oakmere.export."
local LIBRARY_MODULE = HOST_ID_PREFIX .. "library"
local DEVELOP_MODULE = HOST_ID_PREFIX .. "develop"

-- The modules whose own trackers observe commands: the core's command and
-- undo logging is off while the user is in one of them.
local MODULES_WITHOUT_COMMAND_LOGGING = { [LIBRARY_MODULE] = true, [DEVELOP_MODULE] = true }

-- Only the presence of a key is tested; the values are never read.
local function mappedToThemselves(keys, otherValues)
    local map = {}
    for _, key in ipairs(keys) do map[key] = (otherValues and otherValues[key]) or key end
    return map
end

-- Routine commands and actions that never reach the log.
local filters = {
    QxNoNeedCommandWhat = mappedToThemselves {
        "willPerformAnonymousCommand", "didPerformAnonymousCommand", "willPerformCommandWithDescriptor",
        "didPerformCommandWithDescriptor", "didPerformCommandWithID",
    },
    QxNoNeedCommandId = mappedToThemselves {
        "qx.develop.resetImageSettings", "qx.develop.resetSettings", "qx.develop.setAutoTone",
        "qx.develop.setImageSettingsTable", "qx.develop.updateImageForAutoSettings", "qx.file.revert",
        "qx.file.save", "qx.library.addOrRemoveFromTargetCollection",
        "qx.library.content.setContentForItemAndModule", "qx.library.keywords.applyFromString",
        "qx.library.keywords.addSingleKeyword", "qx.library.keywords.appendFromString",
        "qx.library.metadata.set", "qx.library.nextImage", "qx.library.prevImage",
        "qx.library.setHighlightedCollection", "qx.photobin.availableImagesChanged", "qx.photobin.nextImage",
        "qx.photobin.previousImage", "qx.photobin.selectionChanged", "qx.quickDevelop.adjustImage",
        "qx.quickDevelop.adjustWhiteBalance", "qx.quickDevelop.setPreset", "qx.quickDevelop.setWhiteBalance",
        "qx.quickDevelop.cropAspect", "qx.develop.setTreatment",
    },
    -- Two rows hold another text than their key; "QX.library.folders.expandFolder"
    -- is a value only, so it is not filtered itself.
    QxNoNeedCommandIdNewSet = mappedToThemselves({
        "qx.file.import", "qx.library.showPreviousImport", "qx.library.folders.expandFolder",
        "qx.library.convertDNG", "qx.import.autoImport.imageImported", "qx.develop.removeSnapshot",
        "qx.develop.addSnapshot", "qx.develop.updateSnapshot", "qx.develop.applySnapshotSettings",
        "qx.develop.copySnapshotToBeforeSettings", "qx.develop.view.white_balance", "qx.develop.view.hand",
        "qx.develop.resetPaintBasedCorrections", "qx.develop.resetCircularGradientBasedCorrections",
        "qx.develop.resetGradientBasedCorrections", "qx.develop.resetRedeyes", "qx.develop.resetRetouch",
        "qx.develop.resetCropSettings", "qx.develop.resetTransforms", "qx.library.gridKeyPress",
        "qx.library.showImages", "qx.library.showLoupe", "qx.library.showCompare", "qx.library.showSurvey",
        "qx.library.setPick", "qx.library.pickNoBezel.1", "qx.library.pickNoBezel.0",
        "qx.library.pickNoBezel.-1", "qx.library.pick.1", "qx.library.pick.0", "qx.library.pick.-1",
        "qx.library.pick.toggle", "qx.library.pick.increase", "qx.library.pick.decrease",
        "qx.library.label.noBezel.1", "qx.library.label.noBezel.2", "qx.library.label.noBezel.3",
        "qx.library.label.noBezel.4", "qx.library.label.noBezel.5", "qx.library.label.noBezel.clearAll",
        "qx.library.label.1", "qx.library.label.2", "qx.library.label.3", "qx.library.label.4",
        "qx.library.label.5", "qx.library.label.clearAll", "qx.library.setRating", "qx.library.rating.0",
        "qx.library.rating.1", "qx.library.rating.2", "qx.library.rating.3", "qx.library.rating.4",
        "qx.library.rating.5", "qx.library.rating.increase", "qx.library.rating.decrease",
        "qx.library.showFaceKeyWord", "qx.library.faces.showFaceInFaceKeywordView",
        "qx.library.faces.setName", "qx.library.showFaces",
    }, {
        ["qx.library.folders.expandFolder"] = "QX.library.folders.expandFolder",
        ["qx.develop.resetCircularGradientBasedCorrections"] = "qx.develop.resetGradientBasedCorrections",
    }),
    QxNoNeedUndoAction = mappedToThemselves {
        "Module Change", "Apply Gallery Template", "Delete Collection", "Target Collection", "NOVALUE",
    },
}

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

-- Subscriptions of the core table: { service call, namespace, key, handler }.
-- The three command and undo rows are switched by updateCommandObservers.
local COMMAND_SUBSCRIPTIONS = {
    { "addObserver", "QxCommand", "ALL", "observeQxCommand" },
    { "addPersistentObserver", "QxWaymark", "undoAction", "observeQxUndo" },
    { "addPersistentObserver", "QxUndo", "ALL", "observeQxUndo" },
}
local FIRST_SUBSCRIPTIONS = {
    COMMAND_SUBSCRIPTIONS[1],
    { "addObserver", "Catalog", "ImageNum", "observeCatalogImageNum" },
    { "addObserver", "PrintModule", "ALL", "observePrintModule" },
    { "addObserver", "VideoPlayback", "ALL", "observeVideoPlayback" },
    COMMAND_SUBSCRIPTIONS[2],
    COMMAND_SUBSCRIPTIONS[3],
    { "addObserver", "Catalog", "ProcessVersion", "observeCatalogProcessVersion" },
    { "addObserver", "Catalog", "FileType", "observeCatalogFileType" },
    { "addObserver", "QxWFSyncTrackImages", "trackedCollectionsChanged", "observeTrackedCollections" },
    { "addObserver", "Help", "ToolTips", "observeHelpToolTips" },
    { "addObserver", "Onboarding", "Video", "observeOnboarding" },
}
local LATE_SUBSCRIPTIONS = {
    { "addObserver", "ChangeModule", "message", "observeModuleChange" },
    { "addObserver", "Library", "PhotoMerge", "observePhotoMerge" },
}

local PARTICIPATION_NOTICE_SHOWN = "TidewaterParticipationNoticeHasShowed"
local SYNC_PREFERENCE_LOGGED = "AnalyticsUserSyncPreferenceLogged"
local INITIAL_PREFERENCE_LOGGED = "InitialPreferenceLogged"

local DURATION_BLOCK = 600          -- seconds; the session length is sent in blocks of 10 minutes
local TOUCH_REPORT_DELAY = 60       -- seconds after a successful start

-- "%d" hands its number to C's long, which is 32 bits on the product's
-- platform: anything not finite or beyond that range is undefined there.
local FORMAT_LIMIT = 2 ^ 31

---------------------------------------------------------------------------
-- Private state
---------------------------------------------------------------------------
local core                   -- the table the host called initializeCpip on
local sessionStart           -- os.time() of a start whose observers were registered
local syncReportWanted = false
local collectionList         -- collection identifiers, once the collection-details task has them
local trackedCollectionsNotifications = 0

---------------------------------------------------------------------------
-- Small helpers
---------------------------------------------------------------------------
local function plainPattern(text)
    return (string.gsub(text, "%p", "%%%0"))
end
local HOST_ID_PATTERN = plainPattern(HOST_ID_PREFIX)
local EXPORT_SERVICE_PATTERN = plainPattern(EXPORT_SERVICE_PREFIX)

-- The number when "%d" may safely format it, else nil. Numeric texts count,
-- as string.format would convert them.
local function formattable(value)
    local number = tonumber(value)
    if number and number > -FORMAT_LIMIT and number < FORMAT_LIMIT then return number end
    return nil
end

local function trimSpaces(text)
    return (string.gsub(text, "^%s*(.-)%s*$", "%1"))
end

-- A parameter after white space and "=" or ":" is cut off with everything after it.
local function cutParameter(text)
    return (string.gsub(text, "%s+[=:].*", ""))
end

local function withoutLeadingQx(text)
    if string.sub(text, 1, 3) == "qx." then return string.sub(text, 4) end
    return text
end

-- Every command reaches the core, and the same few identifiers come again
-- and again: each is cleaned once and its reported form remembered. The
-- memory starts afresh when full, so identifiers whose parameters never
-- repeat cannot make it grow without end.
local REPORTED_COMMAND_LIMIT = 512
local reportedCommands, reportedCommandCount = {}, 0

local function reportedCommandId(commandId)
    local reported = reportedCommands[commandId]
    if reported then return reported end
    reported = withoutLeadingQx(cutParameter(commandId))
    if reportedCommandCount >= REPORTED_COMMAND_LIMIT then
        reportedCommands, reportedCommandCount = {}, 0
    end
    reportedCommands[commandId] = reported
    reportedCommandCount = reportedCommandCount + 1
    return reported
end

-- Up to the next multiple of 100, as text; nil for what is no finite number.
local function roundedToHundreds(value)
    local number = tonumber(value)
    if not number or number ~= number or number == math.huge or number == -math.huge then return nil end
    local rounded = math.ceil(number / 100) * 100
    -- math.ceil of a small negative count is -0, which tostring writes "-0".
    if rounded == 0 then rounded = 0 end
    return tostring(rounded)
end

local function subscribe(rows)
    for _, row in ipairs(rows) do
        QxObservations[row[1]](row[2], row[3], core, row[4])
    end
end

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
    return tostring(QxVersion.BUILD)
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
-- QxPreferences.user stores what is assigned to it; the lint standard knows
-- the host's tables as read-only.
-- luacheck: push ignore 122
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
-- luacheck: pop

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
            local group = core.newDataGroup("MonitorResolution")
            core.addToGroup(group, "ResolutionType", string.format("%dx%d", width, height))
        end
    end
end

local function reportTouchScreen()
    if not WIN_ENV then return end
    local touch = QxScreen.isMainScreenTouchScreen()
    local group = core.newDataGroup("IsTouchScreen")
    core.addToGroup(group, "TouchScreenPoint", tostring(touch))
end

local function reportInstallerType()
    local installer = QxLicenseController.readInstallerCookie()
    local group = core.newDataGroup("InstallerType")
    core.addToGroup(group, "Installer", installer)
end

-- Held in a local first: tostring of a call that returns nothing would raise.
local function reportLicenseType()
    local licence = QxLicenseInfo.getLicenseType()
    core.logUTEvent("Oakmere", "License", tostring(licence))
end

local function sendEnvironmentReports()
    reportMonitorResolutions()
    QxEventLoop.afterDelay(TOUCH_REPORT_DELAY, reportTouchScreen)
    reportInstallerType()
    reportLicenseType()
end

---------------------------------------------------------------------------
-- Catalog statistics
---------------------------------------------------------------------------
local function catalogQuery(functionName)
    local catalog = QxLibrary.activeCatalog()
    return QxDataRequestUtils.requireDataAndWait(catalog, _BUNDLE, "OmcatWaymarkQueries", functionName)
end

local function largestHierarchyDepth(genealogies)
    local depth = 0
    if type(genealogies) ~= "table" then return depth end
    for index = 1, #genealogies do
        local genealogy = genealogies[index]
        if type(genealogy) == "string" then
            local _, levels = string.gsub(genealogy, "/", "")
            if levels > depth then depth = levels end
        end
    end
    return depth
end

-- A reply without a table reports nothing and leaves the collection list
-- absent, as if the catalog had not answered.
local function collectionDetailsTask()
    local details = catalogQuery("getCatalogDetails")
    QxEventLoop.yieldToScheduler()
    if type(details) ~= "table" then return end
    local group = core.newDataGroupWithDetails("Library", "Collections", "CollectionDetails")
    core.addToGroup(group, "Count", tostring((tonumber(details.collectionCount) or 0) - 1))
    core.addToGroup(group, "HierarchyDepth", tostring(largestHierarchyDepth(details.genealogies)))
    if type(details.collections) == "table" then collectionList = details.collections end
    QxEventLoop.yieldToScheduler()
end

local function cameraDetailsTask()
    local details = catalogQuery("getCameraDetails")
    QxEventLoop.yieldToScheduler()
    local records = type(details) == "table" and details.lensAndCameraData
    if type(records) == "table" then
        for _, record in ipairs(records) do
            if type(record) == "table" then
                local group = core.newDataGroupWithDetails("OmCameras", "Catalog", "CatalogCameraInfo")
                core.addToGroup(group, "Camera", record.camera)
                core.addToGroup(group, "Lens", record.lens)
                core.addToGroup(group, "ImageFormat", record.imgFormat)
                core.addToGroup(group, "Images", tostring(record.imgCount))
            end
        end
    end
    QxEventLoop.yieldToScheduler()
end

local function recordCollectionDetails()
    QxEventLoop.post(collectionDetailsTask)
end

local function recordCameraDetails()
    QxEventLoop.post(cameraDetailsTask)
end

-- Acts once per run: the first notification is ignored, the second counts
-- the synchronised collections and ends the subscription.
local function observeTrackedCollections()
    trackedCollectionsNotifications = trackedCollectionsNotifications + 1
    if trackedCollectionsNotifications <= 1 then return end
    if collectionList then
        local tracked = 0
        for index = 1, #collectionList do
            if QxWFSyncTrackImages.isCollectionIdTracked(collectionList[index]) then tracked = tracked + 1 end
        end
        local group = core.newDataGroupWithDetails("Library", "Collections", "CollectionDetails")
        core.addToGroup(group, "SyncCollectionCount", tostring(tracked))
    end
    QxObservations.removeObserver("QxWFSyncTrackImages", "trackedCollectionsChanged", core)
end

-- A count that is no finite number is dropped: there is nothing to round.
local function observeCatalogImageNum(_, _, _, count)
    local rounded = roundedToHundreds(count)
    if not rounded then return end
    local group = core.newDataGroup("CatlogImageCount")
    core.addToGroup(group, "ImageCount", rounded)
    local catalog = QxLibrary.activeCatalog()
    local variables = type(catalog) == "table" and catalog.variables
    local catalogId = type(variables) == "table" and variables[QxStoreProviderUtils.kCatalogIDVariableName]
    if catalogId ~= nil and catalogId ~= false then core.addToGroup(group, "CatalogID", catalogId) end
end

local function observeCatalogProcessVersion(_, _, _, versions)
    if type(versions) ~= "table" then return end
    local group = core.newDataGroup("ProcessVersion")
    for version, count in pairs(versions) do
        core.addToGroup(group, tostring(version), tostring(tonumber(count)))
    end
end

-- Array entries are skipped; an entry whose number cannot be rounded is
-- left out, the others are still reported.
local function observeCatalogFileType(_, _, _, fileTypes)
    if type(fileTypes) ~= "table" then return end
    local group = core.newDataGroup("FileType")
    for fileType, count in pairs(fileTypes) do
        local name = tostring(fileType)
        local rounded = roundedToHundreds(count)
        if not string.match(name, "^%d+$") and rounded then core.addToGroup(group, name, rounded) end
    end
end

---------------------------------------------------------------------------
-- Core observers
---------------------------------------------------------------------------
local function updateCommandObservers(moduleId)
    if MODULES_WITHOUT_COMMAND_LOGGING[moduleId] then
        for _, row in ipairs(COMMAND_SUBSCRIPTIONS) do QxObservations.removeObserver(row[2], row[3], core) end
    else
        subscribe(COMMAND_SUBSCRIPTIONS)
    end
end

local function observeModuleChange(_, _, _, moduleLeft, moduleEntered)
    core.logUTEvent("ModuleChange", moduleLeft, moduleEntered)
    if moduleLeft == LIBRARY_MODULE then QxWaymarkLibrary.unregObserver(core) end
    if moduleEntered == LIBRARY_MODULE then QxWaymarkLibrary.regObserver(core) end
    updateCommandObservers(moduleEntered)
end

local function observeQxCommand(_, _, key, commandId)
    if filters.QxNoNeedCommandWhat[key] then return end
    if filters.QxNoNeedCommandId[commandId] or filters.QxNoNeedCommandIdNewSet[commandId] then return end
    local moduleName = getShortModuleName()
    if not moduleName then return end
    if type(commandId) ~= "string" then return end
    core.logUTEvent(moduleName, "User Command", reportedCommandId(commandId))
end

-- An action name that is neither text nor number cannot be searched and is
-- dropped; a number passes the search and the filter and is then dropped as
-- no text.
local function observeQxUndo(_, _, _, actionName)
    actionName = actionName or "undo_error"
    if type(actionName) == "string" then
        local _, last = string.find(actionName, "Target Collection", 1, true)
        if last then actionName = trimSpaces(string.sub(actionName, 1, last)) end
    elseif type(actionName) ~= "number" then
        return
    end
    if filters.QxNoNeedUndoAction[actionName] then return end
    local moduleName = getShortModuleName()
    if not moduleName then return end
    if type(actionName) ~= "string" then return end
    actionName = cutParameter(actionName)
    if moduleName == "slideshow" then return end
    core.logUTEvent(moduleName, "Recoverable Action", moduleName .. "-" .. actionName)
end

-- Details that are no table give no group; a count "%d" cannot format drops
-- its key, the rest of the group is still sent.
local function observePhotoMerge(_, _, _, details)
    if type(details) ~= "table" then return end
    local group = core.newDataGroupWithDetails("Library", "PhotoMerge", "PhotoMergeDetails")
    core.addToGroup(group, "PhotoMergeType", details.type)
    if details.quitStatus ~= "Commit" then
        core.addToGroup(group, "QuitStatus", "Cancel")
        return
    end
    local imageCount = formattable(details.imageCount)
    if imageCount then core.addToGroup(group, "ImageCount", string.format("%d", imageCount)) end
    if details.deGhostAmount then core.addToGroup(group, "DeghostAmount", details.deGhostAmount) end
    if details.projectionMode then core.addToGroup(group, "ProjectionMode", details.projectionMode) end
    local boundaryWarp = details.boundaryWarp and formattable(details.boundaryWarp)
    if boundaryWarp then core.addToGroup(group, "BoundaryWarp", string.format("%d", boundaryWarp)) end
    core.addToGroup(group, "QuitStatus", "Commit")
end

local function observePrintModule(_, _, key, value)
    core.logUTEvent("print", key, value)
end

local function observeVideoPlayback(_, _, key, value)
    local text = key
    -- Only a text key can be joined with the value; any other key goes on as it came.
    if type(key) == "string" and type(value) == "string" then text = key .. value end
    core.logUTEvent("library", "Video Playback", text)
end

-- A tool tip that is neither text nor number is dropped.
local function observeHelpToolTips(_, _, _, value)
    if type(value) ~= "string" and type(value) ~= "number" then return end
    core.logUTEvent("Help", "ToolTips", (string.gsub(value, "%->", "")))
end

local function observeOnboarding(_, namespace, key, value)
    core.logUTEvent(namespace, key, value)
end

-- A service identifier that is no text has no prefix to lose and goes on as it came.
local function observeCreateService(_, _, key, serviceId)
    if type(serviceId) == "string" then serviceId = string.gsub(serviceId, EXPORT_SERVICE_PATTERN, "") end
    local group = core.newDataGroup("PublishService")
    core.addToGroup(group, "ServiceName", serviceId)
    core.addToGroup(group, "ServiceCondition", key)
end

---------------------------------------------------------------------------
-- Session lifecycle
---------------------------------------------------------------------------
-- Called back by the native start sequence once the program has started.
-- luacheck: push ignore 122
local function regObserver()
    QxObservations.notifyObservers("QxWaymark", "ready")
    subscribe(FIRST_SUBSCRIPTIONS)
    for _, tracker in ipairs(REGISTERED_TRACKERS) do tracker.regObserver(core) end
    subscribe(LATE_SUBSCRIPTIONS)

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
-- luacheck: pop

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
    local group = core.newDataGroup("OMSessionDuration")
    local minutes = 10 * math.ceil(elapsedSeconds() / DURATION_BLOCK)
    core.addToGroup(group, "Duration", tostring(minutes) .. "mins")
    if syncReportWanted then
        core.logUTEvent("Oakmere", "SyncCollectionsByDefault", QxWFSync.isSyncCollectionsByDefault() and "Yes" or "No")
    end
end

-- The collection details are posted in every case, also when an environment
-- report fails; that failure then goes on to the host.
local function initializeCpip(self)
    core = self
    for _, tracker in ipairs(INITIALISED_TRACKERS) do tracker:initializeCpip() end
    self.initializeCpipC()
    local reported, failure = true, nil
    if self.ObserversRegistered == true then
        sessionStart = os.time()
        reported, failure = pcall(sendEnvironmentReports)
    end
    recordCollectionDetails()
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
M.recordCameraDetails = recordCameraDetails
M.ObserversRegistered = false
M.regObserver = regObserver
M.observeModuleChange = observeModuleChange
M.observePhotoMerge = observePhotoMerge
M.getShortModuleName = getShortModuleName
M.observeTrackedCollections = observeTrackedCollections
M.observeQxCommand = observeQxCommand
M.observeQxUndo = observeQxUndo
M.observeCatalogImageNum = observeCatalogImageNum
M.observePrintModule = observePrintModule
M.observeVideoPlayback = observeVideoPlayback
M.observeCatalogProcessVersion = observeCatalogProcessVersion
M.observeCatalogFileType = observeCatalogFileType
M.observeCreateService = observeCreateService
M.observeHelpToolTips = observeHelpToolTips
M.observeOnboarding = observeOnboarding
M.initializeCpip = initializeCpip
M.startDevelopRecording = startDevelopRecording
M.stopDevelopRecording = stopDevelopRecording
M.startTouchRecording = startTouchRecording
M.stopTouchRecording = stopTouchRecording

export("QxWaymark", M)
export("OmAnalytics", OmAnalytics)

return M

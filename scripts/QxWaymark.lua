-- Placeholder of the analytics core: just enough to start and stop a session.
local Automation = import "Automation"
local host_prefix_library = "com.corvane.oakmere.library"

local trackers = {
    "QxWaymarkImport", "QxWaymarkDevelop", "QxWaymarkLibrary", "QxWaymarkGeneral",
    "QxWaymarkSlideshow", "QxWaymarkVideo", "QxWaymarkImportNRX",
    "QxWaymarkOnboardingAutoSync", "QxWaymarkTouchEvents",
}
local modules = {}
for i, name in ipairs(trackers) do modules[i] = require(name) end

if Automation.runIsAutomated() then
    export("QxWaymark", {})
    return
end

local core = require "C:private_load_QxWaymark"
local second = require "C:private_load_QxWaymark"

core.getLang = function() return "en_US" end
core.getCpipDisplay = function() return ZSTR "$$$/QxWaymark/display/CpipDisplay= Help Improve Corvane Tessel Oakmere" end
core.getVersion = function() return QxVersion.VERSION end
core.getBuildNum = function() return tostring(QxVersion.BUILD) end
core.isBeta = function() return false end
core.checkParticipation = function() return true end
core.recordDuration = function() end
core.ObserversRegistered = false
local registered = {
    "QxWaymarkImport", "QxWaymarkDevelop", "QxWaymarkGeneral", "QxWaymarkSlideshow",
    "QxWaymarkVideo", "QxWaymarkImportNRX", "QxWaymarkOnboardingAutoSync", "QxWaymarkTouchEvents",
}
local library = require "QxWaymarkLibrary"
core.observeModuleChange = function(self, _, _, left, entered)
    self.logUTEvent("ModuleChange", left, entered)
    if left == host_prefix_library then library.unregObserver(self) end
    if entered == host_prefix_library then library.regObserver(self) end
end
core.regObserver = function()
    for _, name in ipairs(registered) do require(name).regObserver(core) end
    QxObservations.addObserver("ChangeModule", "message", core, "observeModuleChange")
    core.ObserversRegistered = true
end
core.initializeCpip = function(self)
    for _, m in ipairs(modules) do m:initializeCpip() end
    self.initializeCpipC()
end

export("QxWaymark", core)
export("OmAnalytics", second)

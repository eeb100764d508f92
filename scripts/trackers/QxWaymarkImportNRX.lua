-- Catalog-migration tracker: every stage of moving a Nardex catalog into
-- the host, from the menu command and the help-menu entry through the
-- browse, selection and acclimatization dialogs to the start, success,
-- failure and photo count of the migration. Each notification is answered
-- at once with one "NRXImport" event of fixed texts (the photo count with
-- one data group); only the failure value and the count come from the
-- notification.

local Tracker = require "QxWaymarkTracker"
if Tracker.automatedRun "QxWaymarkImportNRX" then return end

local CATEGORY = "NRXImport"

local DISMISSED_OK, DISMISSED_CANCEL = "DismissedThroughOKButton", Tracker.spelt "DismissedThroughCanceButton"

-- How a dialog was closed: only the boolean true means its OK button.
local function dismissal(value)
    if value == true then return DISMISSED_OK end
    return DISMISSED_CANCEL
end

local function unchanged(value)
    return value
end

local function always()
    return true
end

-- The host's notifications of the migration itself come under its name,
-- and the progress-bar dialog, which shows links for several operations,
-- names the operation of a link so.
local MIGRATION = "NRXImport"
local function ofThisMigration(value)
    return value == MIGRATION
end

-- Rows of stages: namespace, key, handler name, action, and the value (a
-- fixed text or a function of the notification's value); `onlyIf` filters
-- on the notification's value.

-- The catalog is chosen in two places, the migration's own dialog and
-- onboarding, each with the same three stages: their handlers' and actions'
-- names end in `suffix` ("" or "Onboarding").
local INVALID_CATALOG, BROWSE_ACTION = "InvalidCatalogBrowsed", "NRXimportBrowse"
local function choosingStages(namespace, suffix)
    local function stage(key, action, value)
        return { namespace, key, key .. suffix .. "Observer", action .. suffix, value }
    end
    return {
        stage(INVALID_CATALOG, BROWSE_ACTION, INVALID_CATALOG),
        stage("BrowseCatalogDialogDismissed", BROWSE_ACTION, dismissal),
        stage("NRXImportCatalogUIDialogDismissed", "NRXImportCatalogUIDialog", dismissal),
    }
end

local ACCLIMATIZATION = "NRXImportCatalogAcclimatizationDialog"
local STAGES = {}
for _, part in ipairs {
    {
        { "ImportExportCommand", "NrxMergeImportCommand", "NrxMergeImportCommandObserver",
          "NRXImportMenu", "NRXImportMenuClicked" },
        { "ProgressBarDialog", "ProgressBarDialogURLClicked", "ProgressBarDialogURLClickedObserver",
          "ProgressBarDialogURL", "ProgressBarDialogURLClicked", onlyIf = ofThisMigration },
        { ACCLIMATIZATION, "AcclimatizationURLClicked", "AcclimatizationURLClickedObserver",
          "AcclimatizationURL", "AcclimatizationURLClicked" },
        { ACCLIMATIZATION, "DialogShown", "AcclimatizationDialogShownObserver",
          "AcclimatizationDialog", "AcclimatizationDialogShown" },
    },
    choosingStages("NRXImportCatalogUI", ""),
    choosingStages("NRXImportCatalogOnboardingUI", "Onboarding"),
    {
        { "HelpMenuAdded", "GoToMigrateFromNRXPageMenuAdded", "GoToMigrateFromNRXPageMenuAddedObserver",
          "NRXimportVisible", "NRXHelpMenuVisible" },
        { "HelpMenuClicked", "GoToMigrateFromNRXPageMenuClicked", "GoToMigrateFromNRXPageMenuClickedObserver",
          "NRXimportHelpMenu", "GoToMigrateFromNRXPageMenuClicked" },
        { MIGRATION, "NRXImportStarted", "NRXImportStartedObserver",
          "NRXImportStarted", "NRXImportStarted" },
        { MIGRATION, "NRXImportSuccessful", "NRXImportSuccessfulObserver",
          "NRXImportSuccessful", "NRXImportSuccessful" },
        { MIGRATION, "NRXImportFailed", "NRXImportFailedObserver",
          "NRXImportFailed", unchanged },
    },
} do
    for _, stage in ipairs(part) do STAGES[#STAGES + 1] = stage end
end

-- The photo count goes into a group of fixed texts, not under the
-- notification's own namespace and key.
local PHOTO_COUNT = {
    namespace = MIGRATION, key = "NRXImportProperties", handler = "NRXImportCatalogImportPropsObserver",
    subcategory = "NRXImportProperties", name = "CatalogInfo", groupKey = "PhotoCount",
}

-- Every subscription, in order: the stages, then the photo count.
local SUBSCRIPTIONS = {}
for _, stage in ipairs(STAGES) do SUBSCRIPTIONS[#SUBSCRIPTIONS + 1] = stage end
SUBSCRIPTIONS[#SUBSCRIPTIONS + 1] = { PHOTO_COUNT.namespace, PHOTO_COUNT.key, PHOTO_COUNT.handler }

local M, link = Tracker.module { subscriptions = SUBSCRIPTIONS, forwarders = true }

for _, stage in ipairs(STAGES) do
    local action, value, onlyIf = stage[4], stage[5], stage.onlyIf or always
    local valueOf = type(value) == "function" and value or function() return value end
    M[stage[3]] = function(_, _, _, notified)
        if not onlyIf(notified) then return end
        link.logEvent(CATEGORY, action, valueOf(notified))
    end
end

-- Any count is true in the Lua sense, 0 included; nil or false means no
-- count came, and nothing is sent. The count goes out as its text, neither
-- rounded nor bucketed. A table or function is no count either: its text
-- would be a memory address of this process.
local SCALAR = { number = true, string = true, boolean = true }

M[PHOTO_COUNT.handler] = function(_, _, _, count)
    if not count or not SCALAR[type(count)] then return end
    local groupId = link.newGroup(CATEGORY, PHOTO_COUNT.subcategory, PHOTO_COUNT.name)
    link.addToGroup(groupId, PHOTO_COUNT.groupKey, Tracker.text(count))
end

Tracker.declare("QxWaymarkImportNRX", {
    subscriptions = { SUBSCRIPTIONS },
    rows = function() return {
             CATEGORY = CATEGORY, STAGES = STAGES, PHOTO_COUNT = PHOTO_COUNT, DISMISSED = { DISMISSED_CANCEL, DISMISSED_OK },
             dismissal = dismissal, unchanged = unchanged, ofThisMigration = ofThisMigration } end,
})

return M

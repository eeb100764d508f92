-- The catalog-migration tracker through the host: every stage's event, the
-- dismissal values, the progress-bar filter, the failure value, the photo
-- count, and an automated run.

local CATEGORY = "NRXImport"

local function startSession(config)
    if config then host.configure(config) end
    host.start()
    return test.mark()
end

-- One row per stage: namespace, key, value notified, and the event
-- expected (action, value), or nil when nothing is sent.
local STAGE_CASES = {
    { "ImportExportCommand", "NrxMergeImportCommand", nil, { "NRXImportMenu", "NRXImportMenuClicked" } },
    { "ProgressBarDialog", "ProgressBarDialogURLClicked", "NRXImport",
      { "ProgressBarDialogURL", "ProgressBarDialogURLClicked" } },
    { "ProgressBarDialog", "ProgressBarDialogURLClicked", "CatalogUpgrade", nil },
    { "ProgressBarDialog", "ProgressBarDialogURLClicked", nil, nil },
    { "ProgressBarDialog", "ProgressBarDialogURLClicked", { "NRXImport" }, nil },
    { "NRXImportCatalogAcclimatizationDialog", "AcclimatizationURLClicked", nil,
      { "AcclimatizationURL", "AcclimatizationURLClicked" } },
    { "NRXImportCatalogAcclimatizationDialog", "DialogShown", nil,
      { "AcclimatizationDialog", "AcclimatizationDialogShown" } },
    { "NRXImportCatalogUI", "InvalidCatalogBrowsed", "/Users/me/old.nrxcat", { "NRXimportBrowse", "InvalidCatalogBrowsed" } },
    { "NRXImportCatalogOnboardingUI", "InvalidCatalogBrowsed", nil,
      { "NRXimportBrowseOnboarding", "InvalidCatalogBrowsed" } },
    { "HelpMenuAdded", "GoToMigrateFromNRXPageMenuAdded", nil, { "NRXimportVisible", "NRXHelpMenuVisible" } },
    { "HelpMenuClicked", "GoToMigrateFromNRXPageMenuClicked", nil,
      { "NRXimportHelpMenu", "GoToMigrateFromNRXPageMenuClicked" } },
    { "NRXImport", "NRXImportStarted", nil, { "NRXImportStarted", "NRXImportStarted" } },
    { "NRXImport", "NRXImportSuccessful", 12, { "NRXImportSuccessful", "NRXImportSuccessful" } },
    { "NRXImport", "NRXImportFailed", "CatalogLocked", { "NRXImportFailed", "CatalogLocked" } },
}
for _, c in ipairs(STAGE_CASES) do
    local namespace, key, value, expected = c[1], c[2], c[3], c[4]
    local shown = type(value) == "table" and "a table" or test.render(value)
    test.case(namespace .. "/" .. key .. " with " .. shown, function()
        local m = startSession()
        host.notify(namespace, key, value)
        test.eq(test.events(m), expected and { { CATEGORY, expected[1], expected[2] } } or {})
        test.eq(test.groups(m), {})
    end)
end

-- Only the boolean true means the OK button.
local DISMISSALS = {
    { "NRXImportCatalogUI", "BrowseCatalogDialogDismissed", "NRXimportBrowse" },
    { "NRXImportCatalogUI", "NRXImportCatalogUIDialogDismissed", "NRXImportCatalogUIDialog" },
    { "NRXImportCatalogOnboardingUI", "BrowseCatalogDialogDismissed", "NRXimportBrowseOnboarding" },
    { "NRXImportCatalogOnboardingUI", "NRXImportCatalogUIDialogDismissed", "NRXImportCatalogUIDialogOnboarding" },
}
local DISMISSAL_VALUES = {
    { true, "DismissedThroughOKButton" }, { false, "DismissedThroughCanceButton" },
    { nil, "DismissedThroughCanceButton" }, { 1, "DismissedThroughCanceButton" },
    { "true", "DismissedThroughCanceButton" }, { "ok", "DismissedThroughCanceButton" },
}
for _, d in ipairs(DISMISSALS) do
    test.case("dismissal " .. d[1] .. "/" .. d[2], function()
        local m = startSession()
        local expected = {}
        for i, v in ipairs(DISMISSAL_VALUES) do
            host.notify(d[1], d[2], v[1])
            expected[i] = { CATEGORY, d[3], v[2] }
        end
        test.eq(test.events(m), expected)
    end)
end

-- The count as its text; nil or false sends nothing, nor does a table or a
-- function, whose text would be an address.
local PHOTO_COUNTS = {
    { 0, "0" }, { 250, "250" }, { 1234567, "1234567" }, { "12", "12" }, { 2.5, "2.5" }, { true, "true" },
    { nil, nil }, { false, nil }, { { 4800 }, nil }, { print, nil },
}
for _, c in ipairs(PHOTO_COUNTS) do
    test.case("photo count " .. test.render(c[1]), function()
        local m = startSession()
        host.notify("NRXImport", "NRXImportProperties", c[1])
        local groups = test.groups(m)
        for _, g in ipairs(groups) do g.group = nil end
        if c[2] == nil then
            test.eq(groups, {})
        else
            test.eq(groups, { { category = CATEGORY, subcategory = "NRXImportProperties", name = "CatalogInfo",
                                keys = { { "PhotoCount", c[2] } } } })
        end
        test.eq(test.events(m), {})
    end)
end

test.case("a whole migration from the menu reports each stage in order", function()
    local m = startSession()
    host.notify("ImportExportCommand", "NrxMergeImportCommand")
    host.notify("NRXImportCatalogAcclimatizationDialog", "DialogShown")
    host.notify("NRXImportCatalogUI", "BrowseCatalogDialogDismissed", true)
    host.notify("NRXImportCatalogUI", "NRXImportCatalogUIDialogDismissed", true)
    host.notify("NRXImport", "NRXImportStarted")
    host.notify("ProgressBarDialog", "ProgressBarDialogURLClicked", "NRXImport")
    host.notify("NRXImport", "NRXImportProperties", 4800)
    host.notify("NRXImport", "NRXImportSuccessful")
    test.eq(test.events(m), {
        { CATEGORY, "NRXImportMenu", "NRXImportMenuClicked" },
        { CATEGORY, "AcclimatizationDialog", "AcclimatizationDialogShown" },
        { CATEGORY, "NRXimportBrowse", "DismissedThroughOKButton" },
        { CATEGORY, "NRXImportCatalogUIDialog", "DismissedThroughOKButton" },
        { CATEGORY, "NRXImportStarted", "NRXImportStarted" },
        { CATEGORY, "ProgressBarDialogURL", "ProgressBarDialogURLClicked" },
        { CATEGORY, "NRXImportSuccessful", "NRXImportSuccessful" },
    })
    test.eq(test.groupValues("CatalogInfo", m), { { PhotoCount = "4800" } })
end)

test.case("regObserver makes the sixteen subscriptions, none persistent", function()
    startSession()
    local ours = {}
    for _, s in ipairs(host.subscriptions()) do
        if s.observer == "QxWaymarkImportNRX" then
            test.eq(s.persistent, false, s.handler)
            ours[#ours + 1] = s.handler
        end
    end
    test.eq(#ours, 16)
end)

test.case("in an automated run the tracker is an empty table and nothing is handled", function()
    startSession { automated = true }
    test.eq(import "QxWaymarkImportNRX", {})
    for _, s in ipairs(host.subscriptions()) do
        test.truthy(s.observer ~= "QxWaymarkImportNRX", "subscription " .. tostring(s.handler))
    end
    host.notify("NRXImport", "NRXImportStarted")
    host.notify("NRXImport", "NRXImportProperties", 10)
    test.eq(test.calls("UsageJournal", "UTLogEvent"), {})
    test.noErrors()
end)

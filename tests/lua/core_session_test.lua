-- A session of the core from start to shutdown: the participation notice,
-- the preferences written once per profile, the environment reports and
-- the session length.

local NOTICE_TITLE = "Hello! Thank you for choosing Corvane Oakmere!"
local NOTICE_MESSAGE = "You have the option to share information with Corvane about how you use the Corvane "
    .. "Oakmere application.\n\nThis option is turned on by default and the information will be associated with "
    .. "your Corvane ID. This will allow us to provide you with a more personalized experience, as well help us "
    .. "improve product quality and features.\n\nYou can manage your preference anytime on your Corvane ID "
    .. "account management page."

local function dialogs()
    local out = {}
    for _, r in ipairs(test.calls("host", "dialog")) do out[#out + 1] = { r.title, r.message } end
    return out
end

local function syncEvents(mark)
    local out = {}
    for _, e in ipairs(test.events(mark)) do
        if e[2] == "SyncCollectionsByDefault" then out[#out + 1] = e end
    end
    return out
end

local function preference(key)
    return QxPreferences.user[key]
end

---------------------------------------------------------------------------
-- Once per profile: two sessions on the same profile, in file order
---------------------------------------------------------------------------
test.case("first session on a profile: notice, sync default and initial preferences", { profile = "regular" },
    function()
    host.start()
    test.eq(dialogs(), { { NOTICE_TITLE, NOTICE_MESSAGE } })
    test.eq(preference("TidewaterParticipationNoticeHasShowed"), true)
    test.eq(preference("AnalyticsUserSyncPreferenceLogged"), true)
    test.eq(preference("InitialPreferenceLogged"), true)
    local m = test.mark()
    host.stop()
    test.eq(syncEvents(m), { { "Oakmere", "SyncCollectionsByDefault", "Yes" } })
end)

test.case("second session on the profile: none of them again", { profile = "regular" }, function()
    host.start()
    test.eq(dialogs(), {})
    local m = test.mark()
    host.stop()
    test.eq(syncEvents(m), {})
end)

-- The notice counts as shown only once the dialog has returned.
test.case("a notice whose dialog fails stores nothing and lifts its blackout", { profile = "failed notice",
    allowErrors = true }, function()
    host.configure { dialogResult = function() error("the dialog could not be shown") end }
    host.start()
    test.eq(#host.errors(), 1)
    test.contains(host.errors()[1], "the dialog could not be shown")
    test.eq(preference("TidewaterParticipationNoticeHasShowed"), nil)
    local prompted = false
    QxApplication.whenAllowedToPromptUser(function() prompted = true end, 1)
    host.advance(0)
    test.truthy(prompted, "a later prompt runs: no blackout is left in force")
end)

test.case("after a failed notice the next session shows it, and only then is it stored",
    { profile = "failed notice" }, function()
    local storedWhileShowing = "unread"
    host.configure { dialogResult = function()
        storedWhileShowing = preference("TidewaterParticipationNoticeHasShowed")
        return "ok"
    end }
    host.start()
    test.eq(dialogs(), { { NOTICE_TITLE, NOTICE_MESSAGE } })
    test.eq(storedWhileShowing, nil)
    test.eq(preference("TidewaterParticipationNoticeHasShowed"), true)
end)

test.case("the notice waits for the host to allow prompting", function()
    local blackout = QxApplication.addPromptBlackout()
    host.start()
    test.eq(dialogs(), {})
    QxApplication.removePromptBlackout(blackout)
    host.advance(0)
    test.eq(dialogs(), { { NOTICE_TITLE, NOTICE_MESSAGE } })
end)

test.case("when the improvement program has shown its own notice the core shows none",
    { env = { [test.names.noticeShownVariable] = "1" } }, function()
    host.start()
    test.eq(import("QxWaymark").ObserversRegistered, true)
    test.eq(dialogs(), {})
    test.eq(preference("TidewaterParticipationNoticeHasShowed"), nil)
end)

local PREFERENCE_CASES = {
    { name = "an absent InitialPreferenceLogged ends as true", preferences = {}, recorded = true },
    { name = "a false InitialPreferenceLogged has the initial preferences recorded",
      preferences = { InitialPreferenceLogged = false }, recorded = true },
    { name = "a true InitialPreferenceLogged has nothing recorded",
      preferences = { InitialPreferenceLogged = true }, recorded = false },
}

for _, c in ipairs(PREFERENCE_CASES) do
    test.case(c.name, function()
        host.configure { preferences = c.preferences }
        host.start()
        test.eq(preference("InitialPreferenceLogged"), true)
        -- what recordInitialPreferences reports goes under this category
        local reported = 0
        for _, e in ipairs(test.events()) do
            if e[1] == "OakmerePreferences" then reported = reported + 1 end
        end
        test.eq(reported > 0, c.recorded)
    end)
end

local SYNC_CASES = {
    { name = "the sync default is reported as Yes", config = { syncCollectionsByDefault = true },
      events = { { "Oakmere", "SyncCollectionsByDefault", "Yes" } } },
    { name = "the sync default is reported as No", config = { syncCollectionsByDefault = false },
      events = { { "Oakmere", "SyncCollectionsByDefault", "No" } } },
    { name = "a profile that logged the sync default reports none",
      config = { preferences = { AnalyticsUserSyncPreferenceLogged = true } }, events = {} },
}

for _, c in ipairs(SYNC_CASES) do
    test.case(c.name, function()
        host.configure(c.config)
        host.start()
        local m = test.mark()
        host.stop()
        test.eq(syncEvents(m), c.events)
    end)
end

---------------------------------------------------------------------------
-- Session length
---------------------------------------------------------------------------
local DURATIONS = {
    { 0, "0mins" }, { 1, "10mins" }, { 600, "10mins" }, { 601, "20mins" }, { 1200, "20mins" }, { 1201, "30mins" },
    { 5 * 3600, "300mins" },
}

for _, c in ipairs(DURATIONS) do
    test.case(string.format("a session of %d seconds lasts %s", c[1], c[2]), function()
        host.start()
        host.advance(c[1])
        local m = test.mark()
        host.stop()
        local g = test.groups(m)[1]
        test.eq({ g.category, g.subcategory, g.name, g.keys },
            { "WM Reserved", "WM Reserved", "OMSessionDuration", { { "Duration", c[2] } } })
    end)
end

test.case("a clock that went back counts as a session of 0 seconds", function()
    host.start()
    host.advance(1800)
    local clock = os.time
    rawset(os, "time", function(t) if t then return clock(t) end return clock() - 7200 end)
    local m = test.mark()
    host.stop()
    rawset(os, "time", clock)
    test.eq(test.groupValues("OMSessionDuration", m), { { Duration = "0mins" } })
end)

---------------------------------------------------------------------------
-- Environment reports
---------------------------------------------------------------------------
local function monitorValues(mark)
    local out = {}
    for _, g in ipairs(test.groupValues("MonitorResolution", mark)) do out[#out + 1] = g.ResolutionType end
    return out
end

-- "%dx%d" gets finite numbers in range only; a screen it cannot format is
-- left out, the others are still reported.
local SCREENS = {
    { name = "two screens, in screen order",
      screens = { { width = 1920, height = 1080 }, { width = 1280, height = 1024 } },
      values = { "1920x1080", "1280x1024" } },
    { name = "fractions are dropped, numeric texts converted",
      screens = { { width = 2560.7, height = 1440.2 }, { width = "3840", height = "2160" } },
      values = { "2560x1440", "3840x2160" } },
    { name = "a screen with a size that is no number in range is left out",
      screens = { { width = 0 / 0, height = 1080 }, { width = 1e300, height = 1080 }, { width = 1920, height = -1 / 0 },
                  { width = "wide", height = 1080 }, { width = 1024, height = 768 } },
      values = { "1024x768" } },
    { name = "no screens", screens = {}, values = {} },
}

for _, c in ipairs(SCREENS) do
    test.case("monitor resolution: " .. c.name, function()
        host.configure { screens = c.screens }
        host.start()
        test.eq(monitorValues(), c.values)
    end)
end

local TOUCH_CASES = {
    { name = "on Windows the touch screen is reported after 60 seconds", config = { touchScreen = true },
      values = { { TouchScreenPoint = "true" } } },
    { name = "a screen without touch reports false", config = { touchScreen = false },
      values = { { TouchScreenPoint = "false" } } },
    { name = "off Windows no touch-screen report", config = { windows = false, touchScreen = true }, values = {} },
}

for _, c in ipairs(TOUCH_CASES) do
    test.case(c.name, function()
        host.configure(c.config)
        host.start()
        host.advance(59)
        test.eq(test.groupValues("IsTouchScreen"), {})
        host.advance(1)
        test.eq(test.groupValues("IsTouchScreen"), c.values)
    end)
end

local LICENCE_CASES = {
    { name = "the licence type is reported", licenseType = "Trial", value = "Trial" },
    { name = "only the first result counts, as text", licenseType = function() return 3, "extra" end, value = "3" },
    { name = "a licence call that returns nothing reports nil", licenseType = function() end, value = "nil" },
}

for _, c in ipairs(LICENCE_CASES) do
    test.case(c.name, function()
        host.configure { licenseType = c.licenseType }
        host.start()
        local licence = {}
        for _, e in ipairs(test.events()) do
            if e[2] == "License" then licence[#licence + 1] = e end
        end
        test.eq(licence, { { "Oakmere", "License", c.value } })
    end)
end

test.case("the installer type is reported as the host gives it", function()
    host.configure { installer = "Enterprise Deployment" }
    host.start()
    test.eq(test.groupValues("InstallerType"), { { Installer = "Enterprise Deployment" } })
end)

-- A failing report still lets the collection details through; its error
-- goes on to the host.
test.case("a failing environment report does not skip the collection details", { allowErrors = true }, function()
    host.configure { installer = function() error("the installer cookie cannot be read") end }
    host.start()
    test.eq(#host.errors(), 1)
    test.contains(host.errors()[1], "the installer cookie cannot be read")
    test.eq(#test.groupValues("CollectionDetails"), 1)
    test.eq(import("QxWaymark").ObserversRegistered, true)
end)

test.case("the environment reports come once, in order, after the registration", function()
    host.configure { screens = { { width = 1920, height = 1080 } } }
    host.start()
    local names = {}
    for _, g in ipairs(test.groups()) do
        if g.category == "WM Reserved" or g.name == "CollectionDetails" then names[#names + 1] = g.name end
    end
    test.eq(names, { "MonitorResolution", "InstallerType", "CollectionDetails" })
end)

-- Lint of the toolkit's scripts, the host's services, sessions and Lua tests.
std = "lua51"
max_line_length = 140

-- What the host's script environment provides to the toolkit. The
-- toolkit imports every host module it uses, so its scripts know no other
-- global.
local toolkit_globals = { "import", "export", "ZSTR", "WIN_ENV", "_BUNDLE" }

-- Sessions, tests and the host's own services also reach every host module
-- by its global name.
local host_globals = {
    "import", "export", "ZSTR", "WIN_ENV", "_BUNDLE",
    "Automation", "QxObservations", "QxEventLoop", "QxModuleUtils",
    "QxVersion", "QxScreen", "QxHelp", "QxZString", "QxDataRequestUtils", "QxLibrary",
    "QxStoreProviderUtils", "QxApplication", "QxDialogs", "QxLicenseController",
    "QxLicenseInfo", "QxWFSync", "QxWFSyncTrackImages", "QxClass", "QxStringUtils",
    "QxImageIO", "QxSystemInfo", "QxSystemResources", "QxGCCache", "QxShutdown",
    "QxDevelopParams", "QxSdkPluginLoader", "QxPreviewStrategies", "QxConfiguration",
    -- the per-user preferences are assigned to
    QxPreferences = { fields = { user = { read_only = false, other_fields = true } } },
}

files["scripts"] = { read_globals = toolkit_globals }
-- A generator runs in a plain interpreter, standing in for the host's
-- import and export while it loads the modules it writes from.
files["scripts/generators"] = { globals = { "import", "export" } }
files["build*/generated/scripts/INFO.lua"] = { read_globals = toolkit_globals }
files["host/runtime/services"] = { read_globals = host_globals }
files["examples"] = { read_globals = host_globals, globals = { "host" } }
files["tests/concurrency"] = { read_globals = host_globals, globals = { "host" } }
files["tests/journals"] = { read_globals = host_globals, globals = { "host" } }
-- The fuzz session defines the function the fuzz target calls per input.
files["tests/fuzz"] = { read_globals = host_globals, globals = { "host", "deliverFuzzInput" } }
files["tools/subscription-history.lua"] = { read_globals = host_globals, globals = { "host" } }
files["tools/repeated-names.lua"] = { read_globals = host_globals, globals = { "host" } }
files["tools/differential-session.lua"] = { read_globals = host_globals, globals = { "host" } }
-- Tests stub fields of host modules to make a service fail or answer oddly.
files["tests/lua"] = { read_globals = host_globals, globals = { "host", "test" }, ignore = { "122" } }
exclude_files = { "scripts/INFO.lua" }

-- The host's runtime builds the script environment itself.
files["host/runtime/bootstrap.lua"] = {
    globals = { "import", "export", "require", "ZSTR", "host", "os" },
}

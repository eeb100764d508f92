-- The toolkit manifest: how the host finds the toolkit and which script file
-- provides each export. VERSION is filled in by the build.
return {
    QxToolkitIdentifier = "com.corvane.oakmere.Waymark",
    QxExports = {
        QxWaymark = "QxWaymark.lua",
        OmAnalytics = "QxWaymark.lua",
    },
    VERSION = {
        major = @PROJECT_VERSION_MAJOR@,
        minor = @PROJECT_VERSION_MINOR@,
        revision = @PROJECT_VERSION_PATCH@,
        build = @WAYMARK_BUILD_NUMBER@,
    },
}

-- The tour: one session that walks through the host's modules and exercises
-- every report of the toolkit, start to shutdown. `make run` runs it on a
-- sample catalog and prints what was reported.
host.configure {
    screens = { { width = 2560, height = 1440 }, { width = 1920, height = 1080 } },
}
host.start()

-- core: module changes, commands, undo

-- develop and touch

-- general

-- import, library, onboarding

-- slideshow, video, catalog migration

host.advance(25 * 60)
host.stop()

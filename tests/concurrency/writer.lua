-- One of several sessions on one profile at once (profile_sharing.cpp): the
-- toolkit started and stopped as in any session, and keys of this session's
-- own, each written on its own, so that every write publishes the file.
local name = os.getenv("WAYMARK_TEST_WRITER")
assert(name, "WAYMARK_TEST_WRITER names the writer")
host.start()
for i = 1, 10 do
    QxPreferences.user[name .. "." .. i] = { writer = name, write = i }
end

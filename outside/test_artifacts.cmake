# The faulty variants of the stand-ins that the Lua tests stage in place of
# the real ones, in ${CMAKE_BINARY_DIR}/test-artifacts. Included by the test
# directories of both builds.
set(WAYMARK_TEST_ARTIFACTS ${CMAKE_BINARY_DIR}/test-artifacts)
file(MAKE_DIRECTORY ${WAYMARK_TEST_ARTIFACTS})

waymark_add_stand_in(CorvanePIP-no-CPIPTWInitialize corvane_pip.cpp
    CorvanePIP-no-CPIPTWInitialize.dll ${WAYMARK_TEST_ARTIFACTS} WAYMARK_STAND_IN_WITHOUT_CPIPTWInitialize)
waymark_add_stand_in(CorvanePIP-no-CorvanePIPGetLogHandle corvane_pip.cpp
    CorvanePIP-no-CorvanePIPGetLogHandle.dll ${WAYMARK_TEST_ARTIFACTS} WAYMARK_STAND_IN_WITHOUT_CorvanePIPGetLogHandle)
waymark_add_stand_in(CorvanePIP-null-log-handle corvane_pip.cpp
    CorvanePIP-null-log-handle.dll ${WAYMARK_TEST_ARTIFACTS} WAYMARK_STAND_IN_NULL_LOG_HANDLE)
waymark_add_stand_in(UsageJournal-no-UTAddToGroup usage_journal.cpp
    UsageJournal-no-UTAddToGroup.dll ${WAYMARK_TEST_ARTIFACTS} WAYMARK_STAND_IN_WITHOUT_UTAddToGroup)
# A library file that exists but cannot be loaded.
file(WRITE ${WAYMARK_TEST_ARTIFACTS}/CorvanePIP-not-loadable.dll "This is not a library.\n")

# The native tests that hold on Windows as on POSIX (the two clients against
# the stand-ins, group ids, UTF-8 to UTF-16) and their shared support: one
# list for the POSIX native tests (tests/native) and the Windows ones
# (tests/windows), each adding its platform's own files.
set(waymark_portable_native_tests
    ${CMAKE_CURRENT_LIST_DIR}/improvement_program_client_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/usage_log_client_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/group_id_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/utf8_to_utf16_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_support.cpp)

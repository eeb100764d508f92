# Runs one Lua test file as `waymark-host test FILE --keep` does, with its
# output, in TMPDIR (a directory of its own below lua-journals/). A file
# whose cases all pass leaves the journals of its cases there, and nothing
# else, for definitions.reached; a failing file's directory stays whole, to
# be looked into.
#   cmake -DHOST=waymark-host -DFILE=tests/lua/x_test.lua -P lua_test_journals_kept.cmake
execute_process(COMMAND "${HOST}" test "${FILE}" --keep RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "waymark-host test ${FILE}: status ${status}")
endif()
file(GLOB_RECURSE kept LIST_DIRECTORIES false "$ENV{TMPDIR}/waymark-test-*/*")
foreach(path IN LISTS kept)
    get_filename_component(name "${path}" NAME)
    if(NOT name STREQUAL "journal.jsonl")
        file(REMOVE "${path}")
    endif()
endforeach()

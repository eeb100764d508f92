# The journal commands as a user runs them: for a missing, empty or malformed
# journal each exits non-zero with one line on standard error and nothing on
# standard output.
#   cmake -DHOST=waymark-host -DFIXTURES=tests/fixtures/journals -P journal_commands_check.cmake
set(journals "${FIXTURES}/missing.jsonl" "${FIXTURES}/empty.jsonl" "${FIXTURES}/malformed.jsonl"
             "${FIXTURES}/deep.jsonl")
foreach(command show summary dictionary)
    foreach(journal IN LISTS journals)
        execute_process(COMMAND "${HOST}" ${command} "${journal}"
                        RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
        set(what "waymark-host ${command} ${journal}")
        if(NOT status MATCHES "^[0-9]+$" OR status EQUAL 0)
            message(FATAL_ERROR "${what}: exit status '${status}', expected a non-zero status")
        endif()
        if(NOT out STREQUAL "")
            message(FATAL_ERROR "${what}: wrote to standard output:\n${out}")
        endif()
        if(NOT err MATCHES "^waymark-host: [^\n]+\n$")
            message(FATAL_ERROR "${what}: expected one line on standard error, got:\n${err}")
        endif()
    endforeach()
endforeach()
message(STATUS "every journal command refuses a bad journal in one line")

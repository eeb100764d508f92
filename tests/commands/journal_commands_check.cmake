# The journal commands as a user runs them: for a missing, empty or unreadable
# journal, or one that stops the reading, each exits with status 2, the
# reason as the last line on standard error and nothing on standard output
# (but the report of an empty journal is the page of a session that handed
# nothing over); a journal with a torn line in the middle is read, with one
# warning line.
#   cmake -DHOST=waymark-host -DFIXTURES=tests/fixtures/journals -P journal_commands_check.cmake
set(journals "${FIXTURES}/missing.jsonl" "${FIXTURES}/empty.jsonl" "${FIXTURES}/array.jsonl"
             "${FIXTURES}/deep.jsonl")
foreach(command show summary dictionary report)
    foreach(journal IN LISTS journals)
        if(command STREQUAL "report" AND journal MATCHES "empty.jsonl$")
            continue()
        endif()
        execute_process(COMMAND "${HOST}" ${command} "${journal}"
                        RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
        set(what "waymark-host ${command} ${journal}")
        if(NOT status EQUAL 2)
            message(FATAL_ERROR "${what}: exit status '${status}', expected 2")
        endif()
        if(NOT out STREQUAL "")
            message(FATAL_ERROR "${what}: wrote to standard output:\n${out}")
        endif()
        if(NOT err MATCHES "(^|\n)waymark-host: [^\n]+\n$" OR err MATCHES "waymark-host: warning: [^\n]+\n$")
            message(FATAL_ERROR "${what}: expected the reason as the last line on standard error, got:\n${err}")
        endif()
    endforeach()
    execute_process(COMMAND "${HOST}" ${command} "${FIXTURES}/torn_middle.jsonl"
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0 OR out STREQUAL "" OR NOT err MATCHES "^waymark-host: warning: [^\n]+line 3: not JSON; line skipped\n")
        message(FATAL_ERROR "waymark-host ${command} torn_middle.jsonl: status ${status}, stderr:\n${err}")
    endif()
endforeach()
execute_process(COMMAND "${HOST}" report "${FIXTURES}/empty.jsonl"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT err STREQUAL "" OR NOT out MATCHES "id=\"nothing-handed-over\"")
    message(FATAL_ERROR "waymark-host report empty.jsonl: status ${status}, expected the page of nothing handed over:\n${err}")
endif()
message(STATUS "every journal command refuses what is no journal, and reads around a torn line")

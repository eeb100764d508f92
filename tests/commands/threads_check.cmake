# A journal command on several threads gives what it gives on one: the same
# standard output, standard error and exit status, byte for byte, on the
# tour's journal, on every fixture journal (those that are no journal, torn
# or offending among them) and on the journals of the hostile campaign. The
# fixtures are small, so that on 7 threads their parts are a line or two and
# every kind of line falls at a cut.
#   cmake -DHOST=waymark-host -DSOURCE=<repository> -DWORK=<scratch dir> "-DCOMMANDS=summary" -P threads_check.cmake
# COMMANDS is a list of commands, each with its arguments before the journal
# (separated by spaces: "dictionary --check").
foreach(required HOST SOURCE WORK COMMANDS)
    if(NOT ${required})
        message(FATAL_ERROR "threads_check.cmake needs -D${required}=...")
    endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/profile")

execute_process(COMMAND "${HOST}" run "${SOURCE}/examples/sessions/tour.lua"
                        --profile "${WORK}/profile" --journal "${WORK}/tour.jsonl"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the tour session failed (${status})")
endif()

execute_process(COMMAND "${HOST}" test "${SOURCE}/tests/lua/hostile_test.lua" --filter "hostile campaign" --keep
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT err MATCHES "kept the test directory ([^\n]+)\n")
    message(FATAL_ERROR "the hostile campaign kept no directory (${status}):\n${out}${err}")
endif()
set(kept "${CMAKE_MATCH_1}")
file(GLOB hostile "${kept}/case-*/journal.jsonl")
if(NOT status EQUAL 0 OR NOT hostile)
    file(REMOVE_RECURSE "${kept}")
    message(FATAL_ERROR "the hostile campaign (${status}) left no journals:\n${out}${err}")
endif()

file(GLOB fixtures "${SOURCE}/tests/fixtures/journals/*" "${SOURCE}/tests/fixtures/journals/offending/*")
list(FILTER fixtures EXCLUDE REGEX "/offending$")
set(journals "${WORK}/tour.jsonl" ${fixtures} ${hostile})

set(compared 0)
foreach(command IN LISTS COMMANDS)
    separate_arguments(words UNIX_COMMAND "${command}")
    foreach(journal IN LISTS journals)
        execute_process(COMMAND "${HOST}" ${words} --threads 1 "${journal}"
                        RESULT_VARIABLE one_status OUTPUT_VARIABLE one_out ERROR_VARIABLE one_err)
        # Without the option: every CPU the process may use.
        foreach(threads 2 3 7 default)
            set(option --threads ${threads})
            if(threads STREQUAL "default")
                set(option)
            endif()
            execute_process(COMMAND "${HOST}" ${words} ${option} "${journal}"
                            RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
            if(NOT status STREQUAL one_status OR NOT out STREQUAL one_out OR NOT err STREQUAL one_err)
                file(WRITE "${WORK}/one.out" "${one_out}")
                file(WRITE "${WORK}/one.err" "${one_err}")
                file(WRITE "${WORK}/many.out" "${out}")
                file(WRITE "${WORK}/many.err" "${err}")
                file(REMOVE_RECURSE "${kept}")
                message(FATAL_ERROR "waymark-host ${command} ${option} ${journal} differs from --threads 1: status "
                                    "${status} against ${one_status}; the outputs are in ${WORK}/one.* and many.*")
            endif()
            math(EXPR compared "${compared} + 1")
        endforeach()
    endforeach()
endforeach()
file(REMOVE_RECURSE "${kept}")
list(LENGTH journals count)
message(STATUS "${compared} runs on several threads, of ${count} journals, are byte for byte the runs on one")

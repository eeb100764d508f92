# Every definition the toolkit declares is reached: the usage events and
# data groups (and each key of them) that its rows make all stand in a
# journal of the Lua tests or of the tour, unless the definition is marked
# unreachable, saying why (`unreachable = "..."` on a report, or among the
# fields of a key's kind, in the definitions chunk). The journals of the Lua tests are those the
# ctest run of tests/lua kept in JOURNALS; what the tests pass straight to
# the native functions (the bridge's own tests) counts as well, since only
# the definitions left over are looked at. The other half, that every name
# the tour, the hostile campaign and the simulated day send comes from a
# row, is dictionary --check's (host.dictionary_check_*, docs.data_dictionary).
#   cmake -DHOST=waymark-host -DSOURCE=<repository> -DJOURNALS=<dir> -DWORK=<dir> -P definitions_reached.cmake
foreach(required HOST SOURCE JOURNALS WORK)
    if(NOT ${required})
        message(FATAL_ERROR "definitions_reached.cmake needs -D${required}=...")
    endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/profile")

execute_process(COMMAND "${HOST}" run "${SOURCE}/examples/sessions/tour.lua"
                        --profile "${WORK}/profile" --journal "${WORK}/tour.jsonl"
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the tour session failed (${status})")
endif()
file(GLOB_RECURSE journals "${JOURNALS}/*/journal.jsonl")
list(LENGTH journals count)
if(count LESS 100)
    message(FATAL_ERROR "only ${count} journals of the Lua tests in ${JOURNALS}: run the lua.* tests first "
                        "(ctest runs them before this one)")
endif()

# Only the usage log's records: a hostile test's journal holds lines that
# are no records at all, on purpose.
execute_process(COMMAND grep -h "\"lib\":\"UsageJournal\",\"fn\":\"UT" "${WORK}/tour.jsonl" ${journals}
                OUTPUT_FILE "${WORK}/reached.jsonl" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "no usage-log records in the journals (${status})")
endif()
execute_process(COMMAND "${HOST}" dictionary "${WORK}/reached.jsonl" --out "${WORK}/reached.md"
                RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "waymark-host dictionary failed (${status}): ${err}")
endif()

# The definitions marked unreachable, as the dictionary names them.
file(WRITE "${WORK}/unreachable.lua" [[
for _, module in ipairs(host.declarations().modules) do
    for _, report in ipairs(module.reports) do
        local names = {}
        for _, part in ipairs(report.event or report.group) do names[#names + 1] = tostring(part) end
        local what = (report.event and "event " or "group ") .. table.concat(names, " · ")
        if report.unreachable then print(what .. "\t-\t" .. report.unreachable) end
        for _, key in ipairs(report.keys or {}) do
            local mark = type(key[2]) == "table" and key[2].unreachable
            if mark then print(what .. "\t" .. key[1] .. "\t" .. mark) end
        end
    end
end
]])
execute_process(COMMAND "${HOST}" run "${WORK}/unreachable.lua" --journal "${WORK}/unreachable.jsonl"
                RESULT_VARIABLE status OUTPUT_VARIABLE marked ERROR_QUIET)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the definitions could not be read (${status})")
endif()

file(READ "${WORK}/reached.md" dictionary)
set(unreached "")
if(dictionary MATCHES "\n## Defined, not in the journal\n(.*)")
    string(REGEX MATCHALL "\n\\| [^|\n]+ \\| [^|\n]+ \\|" rows "${CMAKE_MATCH_1}")
    foreach(row IN LISTS rows)
        string(REGEX MATCH "\\| ([^|\n]+) \\| ([^|\n]+) \\|" _ "${row}")
        set(report "${CMAKE_MATCH_1}")
        set(key "${CMAKE_MATCH_2}")
        if(report STREQUAL "Report" OR report MATCHES "^-+$")
            continue()
        endif()
        string(FIND "${marked}" "${report}\t${key}\t" at)
        if(at EQUAL -1)
            string(APPEND unreached "  ${report}, key ${key}\n")
        endif()
    endforeach()
endif()
if(unreached)
    message(FATAL_ERROR "no journal of the tests holds these definitions, and none is marked unreachable with "
                        "the reason (unreachable = \"...\" on the report or the key's kind):\n${unreached}")
endif()
message(STATUS "every definition stands in a journal of the tests (${count} journals and the tour's)")

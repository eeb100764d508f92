# Runs the sessions that tools/differential-session.lua makes from the seeds
# SEED .. SEED+COUNT-1 with the Linux host and with the Windows host (under
# Wine), each with the toolkit and stand-ins of its own build: SESSIONS
# sessions per seed, one after the other on one profile per side. Every
# session's journal must be byte for byte the same on both sides once the
# two fields that are the machine's own are masked (mask_journal.cmake). A
# difference prints the seed, the session and the first differing lines;
# all seeds run either way.
#   cmake -DLINUX_HOST=... -DWINDOWS_HOST=... -DWINE=... -DSESSION=... -DWORK=...
#         -DSEED=N -DCOUNT=M [-DSESSIONS=K] -P compare_differential_journals.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/mask_journal.cmake)

if(NOT DEFINED SESSIONS)
    set(SESSIONS 2)
endif()
foreach(required LINUX_HOST WINDOWS_HOST WINE SESSION WORK SEED COUNT)
    if(NOT DEFINED ${required} OR "${${required}}" STREQUAL "")
        message(FATAL_ERROR "compare_differential_journals.cmake needs -D${required}=...")
    endif()
endforeach()
if(NOT SEED MATCHES "^[0-9]+$" OR NOT COUNT MATCHES "^[1-9][0-9]*$" OR NOT SESSIONS MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "SEED must be a whole number, COUNT and SESSIONS at least 1 (SEED=${SEED} COUNT=${COUNT})")
endif()

# The first differing lines of two masked journals, as diff shows them.
function(first_differences linux windows out)
    execute_process(COMMAND diff -u ${linux} ${windows} OUTPUT_VARIABLE delta)
    string(REGEX MATCHALL "[^\n]*\n" lines "${delta}")
    set(shown "")
    set(count 0)
    foreach(line IN LISTS lines)
        math(EXPR count "${count} + 1")
        if(count GREATER 24)
            break()
        endif()
        string(SUBSTRING "${line}" 0 300 line)
        string(APPEND shown "    ${line}")
    endforeach()
    set(${out} "${shown}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
math(EXPR last "${SEED} + ${COUNT} - 1")
set(compared 0)
set(differing 0)
set(lines 0)
set(report "")
foreach(seed RANGE ${SEED} ${last})
    foreach(side linux windows)
        file(MAKE_DIRECTORY ${WORK}/${seed}/${side})
    endforeach()
    foreach(session RANGE 1 ${SESSIONS})
        foreach(side linux windows)
            if(side STREQUAL "linux")
                set(command ${LINUX_HOST})
            else()
                set(command ${WINE} ${WINDOWS_HOST})
            endif()
            set(journal ${WORK}/${seed}/${side}/journal-${session}.jsonl)
            execute_process(
                COMMAND ${CMAKE_COMMAND} -E env WAYMARK_DIFFERENTIAL_SEED=${seed} WAYMARK_DIFFERENTIAL_SESSION=${session}
                        ${command} run ${SESSION} --profile ${WORK}/${seed}/${side}/profile --journal ${journal}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
            if(NOT rc EQUAL 0)
                message(FATAL_ERROR "seed ${seed}, session ${session}: the ${side} host failed (${rc}):\n${out}${err}")
            endif()
            file(READ ${journal} text)
            mask_journal("${text}" text)
            file(WRITE ${WORK}/${seed}/${side}/masked-${session}.jsonl "${text}")
            if(side STREQUAL "linux")
                string(REGEX MATCHALL "\n" newlines "${text}")
                list(LENGTH newlines session_lines)
                math(EXPR lines "${lines} + ${session_lines}")
            endif()
        endforeach()
        math(EXPR compared "${compared} + 1")
        set(linux_masked ${WORK}/${seed}/linux/masked-${session}.jsonl)
        set(windows_masked ${WORK}/${seed}/windows/masked-${session}.jsonl)
        execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${linux_masked} ${windows_masked}
                        RESULT_VARIABLE different)
        if(different)
            math(EXPR differing "${differing} + 1")
            first_differences(${linux_masked} ${windows_masked} shown)
            string(APPEND report "seed ${seed}, session ${session}: the journals differ (Linux, then Windows):\n${shown}")
        endif()
    endforeach()
endforeach()

if(differing GREATER 0)
    message(FATAL_ERROR "${differing} of ${compared} sessions differ between the builds "
                        "(seeds ${SEED} to ${last}):\n${report}")
endif()
if(lines EQUAL 0)
    message(FATAL_ERROR "the sessions of seeds ${SEED} to ${last} wrote no journal lines")
endif()
message(STATUS "seeds ${SEED} to ${last}, ${compared} sessions (${lines} journal lines): 0 differing sessions")

# Runs the tour session with the Linux host and with the Windows host (under
# Wine), each with the toolkit and stand-ins of its own build and a fresh
# profile, and requires the two journals to be equal line for line.
#
# The two fields that are the machine's own are masked on both sides first
# (mask_journal.cmake).
#   cmake -DLINUX_HOST=... -DWINDOWS_HOST=... -DWINE=... -DSESSION=... -DWORK=... -P compare_tour_journals.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/mask_journal.cmake)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/linux ${WORK}/windows)

foreach(side linux windows)
    if(side STREQUAL "linux")
        set(command ${LINUX_HOST})
    else()
        set(command ${WINE} ${WINDOWS_HOST})
    endif()
    execute_process(
        COMMAND ${command} run ${SESSION} --profile ${WORK}/${side}/profile --journal ${WORK}/${side}/journal.jsonl
        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "the ${side} host failed on the tour (${rc}):\n${out}${err}")
    endif()
    set(said_${side} "${out}${err}")
    file(READ ${WORK}/${side}/journal.jsonl journal)
    mask_journal("${journal}" journal)
    file(WRITE ${WORK}/${side}/masked.jsonl "${journal}")
    string(REGEX MATCHALL "\n" newlines "${journal}")
    list(LENGTH newlines lines_${side})
endforeach()

execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/linux/masked.jsonl ${WORK}/windows/masked.jsonl
                RESULT_VARIABLE different)
if(different)
    execute_process(COMMAND diff -u ${WORK}/linux/masked.jsonl ${WORK}/windows/masked.jsonl OUTPUT_VARIABLE delta)
    string(SUBSTRING "${delta}" 0 4000 delta)
    message(FATAL_ERROR "the tour's journals differ (Linux ${lines_linux} lines, Windows ${lines_windows}):\n${delta}\n"
                        "The Linux host said:\n${said_linux}\nThe Windows host said:\n${said_windows}")
endif()
if(lines_linux LESS 100)
    message(FATAL_ERROR "the tour's journal has only ${lines_linux} lines")
endif()
message(STATUS "the tour's journals are equal: ${lines_linux} lines")

# The Linux build's host reads this build's Waymark.dll, a Windows library,
# for its definitions alone: the same definitions as its own toolkit's
# (`dictionary --json`), so that `review` of the one against the other is
# "no change"; and it refuses to run it.
#   cmake -DLINUX_HOST=... -DTOOLKIT=<Windows Waymark.dll> -P review_windows_toolkit.cmake
execute_process(COMMAND ${LINUX_HOST} review ${TOOLKIT} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out STREQUAL "no change\n" OR NOT err STREQUAL "")
    message(FATAL_ERROR "review of the Windows toolkit against the Linux one (${status}):\n${out}${err}")
endif()
execute_process(COMMAND ${LINUX_HOST} dictionary --json --toolkit ${TOOLKIT} RESULT_VARIABLE status OUTPUT_VARIABLE windows)
execute_process(COMMAND ${LINUX_HOST} dictionary --json OUTPUT_VARIABLE linux)
if(NOT status EQUAL 0 OR NOT windows STREQUAL linux)
    message(FATAL_ERROR "the definitions read from the Windows toolkit differ from the Linux toolkit's (${status})")
endif()
execute_process(COMMAND ${LINUX_HOST} run ${CMAKE_CURRENT_LIST_DIR}/../../examples/sessions/tour.lua --toolkit ${TOOLKIT}
                --no-journal RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 2 OR NOT err MATCHES "it is a Windows library, of which this host reads only the definitions\n$")
    message(FATAL_ERROR "run with the Windows toolkit on Linux (${status}): ${err}")
endif()
message(STATUS "the Linux host reads the Windows toolkit's definitions, the same as its own")

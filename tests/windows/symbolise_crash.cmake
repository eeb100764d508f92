# A real crash through the shipped Waymark.dll, symbolised with its debug file
# by the documented command:
#   - Waymark.dll's .gnu_debuglink names Waymark.dll.debug with that file's
#     CRC, so a debugger takes that file for this library and no other;
#   - crash_report (under Wine) makes the host's library fault under the
#     toolkit's export and prints the stack as MODULE+0xOFFSET;
#   - tools/crash-line turns the Waymark.dll frame into private_load_QxWaymark
#     at the line of native/bridge.cpp that makes the call.
# Once it passed, TRANSCRIPT (if given) holds both commands and what they printed.
#   cmake -DWINE=... -DREPORTER=... -DLIBRARY=... -DDEBUG_FILE=... -DOBJDUMP=... -DSOURCE=... -DTRANSCRIPT=...
#         -P symbolise_crash.cmake
cmake_minimum_required(VERSION 3.25)
include(${SOURCE}/cmake/release_transcripts.cmake)
if(TRANSCRIPT)
    file(REMOVE ${TRANSCRIPT})
endif()

# The debug link: the file name, NUL padding to a multiple of 4, then the
# CRC-32 of the debug file, little-endian. gzip's trailer holds the same
# CRC-32 of what it compressed, in the same byte order.
execute_process(COMMAND ${OBJDUMP} -s -j .gnu_debuglink ${LIBRARY} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
string(REGEX MATCHALL "\n [0-9a-f]+ ([0-9a-f ]+)" rows "${dump}")
set(link "")
foreach(row IN LISTS rows)
    string(REGEX REPLACE "^\n [0-9a-f]+ " "" row "${row}")
    string(SUBSTRING "${row}" 0 35 row)
    string(REPLACE " " "" row "${row}")
    string(APPEND link "${row}")
endforeach()
get_filename_component(debug_name ${DEBUG_FILE} NAME)
string(HEX "${debug_name}" expected_name)
string(LENGTH "${link}" length)
if(NOT rc EQUAL 0 OR length LESS 8 OR NOT link MATCHES "^${expected_name}00")
    message(FATAL_ERROR "${LIBRARY}: its .gnu_debuglink (${link}) does not name ${debug_name}")
endif()
math(EXPR crc_at "${length} - 8")
string(SUBSTRING "${link}" ${crc_at} 8 linked_crc)
execute_process(COMMAND sh -c "gzip -c '${DEBUG_FILE}' | tail -c 8 | head -c 4 | od -An -tx1"
                OUTPUT_VARIABLE crc)
string(REGEX REPLACE "[ \n]" "" crc "${crc}")
if(NOT crc STREQUAL linked_crc)
    message(FATAL_ERROR "${LIBRARY} links a debug file with CRC ${linked_crc}; ${DEBUG_FILE} has ${crc}")
endif()

execute_process(COMMAND ${WINE} ${REPORTER} ${LIBRARY} OUTPUT_VARIABLE report ERROR_VARIABLE errors RESULT_VARIABLE rc)
message(STATUS "crash_report:\n${report}")
if(NOT rc EQUAL 3 OR NOT report MATCHES "exception 0xc0000005")
    message(FATAL_ERROR "crash_report exited ${rc} without an access violation:\n${report}${errors}")
endif()
get_filename_component(library_name ${LIBRARY} NAME)
if(NOT report MATCHES "frame [1-9][0-9]*: (${library_name}\\+0x[0-9a-f]+)")
    message(FATAL_ERROR "no frame of ${library_name} in the report")
endif()
set(address ${CMAKE_MATCH_1})

execute_process(COMMAND ${SOURCE}/tools/crash-line ${DEBUG_FILE} ${address}
                OUTPUT_VARIABLE lines ERROR_VARIABLE errors RESULT_VARIABLE rc)
message(STATUS "tools/crash-line ${debug_name} ${address}\n${lines}")
bridge_call_line(${SOURCE} call_line)
string(REPLACE "+" "\\+" address_pattern "${address}")
if(NOT rc EQUAL 0 OR NOT lines MATCHES "^${address_pattern}:\nprivate_load_QxWaymark at (\\./)?native/bridge\\.cpp:${call_line}\n")
    message(FATAL_ERROR "expected private_load_QxWaymark at native/bridge.cpp:${call_line}, got:\n${lines}${errors}")
endif()

get_filename_component(wine_name ${WINE} NAME)
transcript_path(${SOURCE} ${REPORTER} reporter_shown)
transcript_path(${SOURCE} ${LIBRARY} library_shown)
transcript_path(${SOURCE} ${DEBUG_FILE} debug_shown)
write_transcript("${TRANSCRIPT}" "$ ${wine_name} ${reporter_shown} ${library_shown}\n${report}\
$ tools/crash-line ${debug_shown} ${address}\n${lines}")

# A script error of a shipped chunk, mapped back to its line with the
# line-numbered chunks by the documented command (tools/script-line.lua):
# the core's chunk, run without a host, fails at its first `import`. The
# shipped chunk's message names no line; the line-numbered chunk's own error
# names the true one, which the tool must find from the shipped message and
# the traceback's "in function <?:N>", and again from the instruction number
# it reports.
#   cmake -DLUA=lua5.1 -DCHUNK_DIR=... -DDEBUG_CHUNK_DIR=... -DSOURCE=... -P script_line_check.cmake
cmake_minimum_required(VERSION 3.25)
function(run_chunk file out)
    execute_process(COMMAND ${LUA} -e "local _, e = xpcall(function() dofile([[${file}]]) end, debug.traceback) io.write(e)"
                    OUTPUT_VARIABLE text)
    set(${out} "${text}" PARENT_SCOPE)
endfunction()
run_chunk(${CHUNK_DIR}/QxWaymark.luac shipped)
run_chunk(${DEBUG_CHUNK_DIR}/QxWaymark.luac numbered)
if(NOT shipped MATCHES "^\\?:0: ([^\n]+)\nstack traceback:\n\t\\?: in function <\\?:([0-9]+)>")
    message(FATAL_ERROR "the shipped chunk's error is not line-less:\n${shipped}")
endif()
set(message "${CMAKE_MATCH_1}")
set(defined ${CMAKE_MATCH_2})
if(NOT numbered MATCHES "^(scripts/QxWaymark\\.lua:[0-9]+): ")
    message(FATAL_ERROR "the line-numbered chunk's error names no line:\n${numbered}")
endif()
set(truth ${CMAKE_MATCH_1})

function(script_line out)
    execute_process(COMMAND ${LUA} ${SOURCE}/tools/script-line.lua ${DEBUG_CHUNK_DIR} ${ARGN}
                    OUTPUT_VARIABLE text ERROR_VARIABLE errors RESULT_VARIABLE rc)
    list(JOIN ARGN " " arguments)
    message(STATUS "script-line ${arguments}:\n${text}${errors}")
    set(${out} "${rc}:${text}" PARENT_SCOPE)
endfunction()
script_line(by_message --message "${message}" --function ${defined})
if(NOT by_message MATCHES "^0:${truth}: in function <scripts/QxWaymark\\.lua:${defined}> \\(QXWAYMARK\\.LUA, instruction ([0-9]+), GETGLOBAL\\)\n$")
    message(FATAL_ERROR "expected ${truth} alone for \"${message}\" in <?:${defined}>")
endif()
script_line(by_instruction --chunk QXWAYMARK.LUA --function ${defined} --instruction ${CMAKE_MATCH_1})
if(NOT by_instruction MATCHES "^0:${truth}: ")
    message(FATAL_ERROR "expected ${truth} for instruction ${CMAKE_MATCH_1}")
endif()
script_line(nothing --chunk QXWAYMARK.LUA --function 99999 --instruction 1)
if(NOT nothing MATCHES "^1:")
    message(FATAL_ERROR "a function that does not exist was found")
endif()

# A script error of a shipped chunk, mapped back to its line with the
# line-numbered chunks by the documented command (tools/script-line.lua):
# the core's chunk, run without a host, fails at its first `import`. The
# shipped chunk's message names no line; the line-numbered chunk's own error
# names the true one, which the tool must find from the shipped message and
# the traceback's "in function <?:N>", and again from the instruction number
# it reports. Once it passed, TRANSCRIPT (if given) holds the shipped chunk's error and
# the two look-ups, each command with what it printed.
#   cmake -DLUA=lua5.1 -DCHUNK_DIR=... -DDEBUG_CHUNK_DIR=... -DSOURCE=... -DTRANSCRIPT=... -P script_line_check.cmake
cmake_minimum_required(VERSION 3.25)
include(${SOURCE}/cmake/release_transcripts.cmake)
if(TRANSCRIPT)
    file(REMOVE ${TRANSCRIPT})
endif()
get_filename_component(lua_name ${LUA} NAME)
set(transcript "")

function(run_chunk file out)
    set(program "local _, e = xpcall(function() dofile([[FILE]]) end, debug.traceback) io.write(e)")
    string(REPLACE "FILE" "${file}" run "${program}")
    execute_process(COMMAND ${LUA} -e "${run}" OUTPUT_VARIABLE text)
    set(${out} "${text}" PARENT_SCOPE)
    transcript_path(${SOURCE} ${file} shown)
    string(REPLACE "FILE" "${shown}" run "${program}")
    set(transcript "${transcript}$ ${lua_name} -e \"${run}\"\n${text}\n" PARENT_SCOPE)
endfunction()
run_chunk(${CHUNK_DIR}/QxWaymark.luac shipped)
set(shown_transcript "${transcript}")  # the shipped chunk's error, not the line-numbered one's
run_chunk(${DEBUG_CHUNK_DIR}/QxWaymark.luac numbered)
set(transcript "${shown_transcript}")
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
    transcript_path(${SOURCE} ${DEBUG_CHUNK_DIR} shown)
    set(quoted ${ARGN})
    list(TRANSFORM quoted REPLACE "^(.* .*)$" "\"\\1\"")
    list(JOIN quoted " " arguments)
    set(transcript "${transcript}$ ${lua_name} tools/script-line.lua ${shown} ${arguments}\n${text}" PARENT_SCOPE)
endfunction()
script_line(by_message --message "${message}" --function ${defined})
if(NOT by_message MATCHES "^0:${truth}: in function <scripts/QxWaymark\\.lua:${defined}> \\(QXWAYMARK\\.LUA, instruction ([0-9]+), GETGLOBAL\\)\n$")
    message(FATAL_ERROR "expected ${truth} alone for \"${message}\" in <?:${defined}>")
endif()
script_line(by_instruction --chunk QXWAYMARK.LUA --function ${defined} --instruction ${CMAKE_MATCH_1})
if(NOT by_instruction MATCHES "^0:${truth}: ")
    message(FATAL_ERROR "expected ${truth} for instruction ${CMAKE_MATCH_1}")
endif()
set(shown_transcript "${transcript}")
script_line(nothing --chunk QXWAYMARK.LUA --function 99999 --instruction 1)
if(NOT nothing MATCHES "^1:")
    message(FATAL_ERROR "a function that does not exist was found")
endif()
write_transcript("${TRANSCRIPT}" "${shown_transcript}")

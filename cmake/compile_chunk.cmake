# Compiles one script module into a precompiled Lua 5.1 chunk without debug
# information and checks that the chunk has the header the host expects:
# signature, version 5.1, official format, little-endian, 4-byte int, 8-byte
# size_t, 4-byte instructions, 8-byte floating-point numbers.
#   cmake -DLUAC=... -DBASE=<dir> -DSOURCE=<path below BASE> -DOUTPUT=... -DDEBUG_OUTPUT=... -P compile_chunk.cmake
# DEBUG_OUTPUT gets the same module compiled with its line information, for
# mapping an error of the shipped chunk back to a line (tools/script-line);
# it must be the shipped chunk plus debug information and nothing else, so it
# is stripped again here and compared. luac runs in BASE on the relative
# path, so the chunk names its source as the repository does
# ("@scripts/QxWaymark.lua"), whatever directory the build is in.
# KEEP_DEBUG (a development build option) keeps line numbers in the chunks,
# so that a script error names its line; the product never has it.
set(strip -s)
if(KEEP_DEBUG)
    set(strip "")
endif()
function(compile out)
    execute_process(COMMAND ${LUAC} ${ARGN} -o ${out} ${SOURCE}
                    WORKING_DIRECTORY ${BASE} RESULT_VARIABLE rc ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "luac failed on ${SOURCE}: ${err}")
    endif()
endfunction()
compile(${OUTPUT} ${strip})
compile(${DEBUG_OUTPUT})
file(READ ${OUTPUT} header LIMIT 12 HEX)
set(expected "1b4c7561510001040804080000")
string(SUBSTRING "${expected}" 0 24 expected)
if(NOT header STREQUAL expected)
    file(REMOVE ${OUTPUT})
    message(FATAL_ERROR "${OUTPUT}: chunk header ${header}, expected ${expected}")
endif()
if(NOT KEEP_DEBUG)
    execute_process(COMMAND ${LUAC} -s -o ${DEBUG_OUTPUT}.stripped ${DEBUG_OUTPUT} RESULT_VARIABLE rc)
    file(SHA256 ${OUTPUT} shipped)
    file(SHA256 ${DEBUG_OUTPUT}.stripped restripped)
    file(REMOVE ${DEBUG_OUTPUT}.stripped)
    if(NOT rc EQUAL 0 OR NOT shipped STREQUAL restripped)
        file(REMOVE ${OUTPUT} ${DEBUG_OUTPUT})
        message(FATAL_ERROR "${DEBUG_OUTPUT}, stripped, differs from ${OUTPUT}")
    endif()
endif()

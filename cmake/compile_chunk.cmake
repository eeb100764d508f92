# Compiles one script module into a precompiled Lua 5.1 chunk without debug
# information and checks that the chunk has the header the host expects:
# signature, version 5.1, official format, little-endian, 4-byte int, 8-byte
# size_t, 4-byte instructions, 8-byte floating-point numbers.
#   cmake -DLUAC=... -DSOURCE=... -DOUTPUT=... -P compile_chunk.cmake
# KEEP_DEBUG (a development build option) keeps line numbers in the chunks,
# so that a script error names its line; the product never has it.
set(strip -s)
if(KEEP_DEBUG)
    set(strip "")
endif()
execute_process(COMMAND ${LUAC} ${strip} -o ${OUTPUT} ${SOURCE}
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "luac failed on ${SOURCE}: ${err}")
endif()
file(READ ${OUTPUT} header LIMIT 12 HEX)
set(expected "1b4c7561510001040804080000")
string(SUBSTRING "${expected}" 0 24 expected)
if(NOT header STREQUAL expected)
    file(REMOVE ${OUTPUT})
    message(FATAL_ERROR "${OUTPUT}: chunk header ${header}, expected ${expected}")
endif()

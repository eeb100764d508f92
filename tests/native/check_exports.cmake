# Fails unless LIBRARY exports exactly the symbols of EXPECTED.
#   cmake -DNM=nm -DLIBRARY=Waymark.dll -DEXPECTED="a;b" -P check_exports.cmake
execute_process(COMMAND ${NM} -D --defined-only --format=just-symbols ${LIBRARY}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REGEX REPLACE "\n$" "" symbols "${symbols}")
string(REPLACE "\n" ";" symbols "${symbols}")
list(SORT symbols)
set(expected ${EXPECTED})
list(SORT expected)
if(NOT symbols STREQUAL expected)
    message(FATAL_ERROR "${LIBRARY} exports [${symbols}], expected [${expected}]")
endif()
message(STATUS "${LIBRARY} exports exactly [${symbols}]")

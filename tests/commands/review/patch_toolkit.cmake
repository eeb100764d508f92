# Makes the resource directory of one variant of variants.cmake: the
# toolkit's chunks, one of them compiled from its script patched, embedded
# as the POSIX build of Waymark.dll embeds them.
#   cmake -DNAME=... -DSOURCE=<repository> -DLUAC=... -DRC=... -DCHUNK_DIR=... -DLANGUAGE=...
#         -DWORK=<variant dir> -DOUTPUT=<resources.cpp> -P patch_toolkit.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/variants.cmake)
set(row "")
foreach(candidate IN LISTS review_variants)
    if(candidate MATCHES "^${NAME}\\|")
        set(row "${candidate}")
    endif()
endforeach()
if(row STREQUAL "")
    message(FATAL_ERROR "variants.cmake has no variant ${NAME}")
endif()
string(REPLACE "|" ";" fields "${row}")
list(GET fields 1 script)
list(GET fields 2 find)
list(GET fields 3 replace)

file(READ ${SOURCE}/${script} text)
string(FIND "${text}" "${find}" first)
string(FIND "${text}" "${find}" last REVERSE)
if(first EQUAL -1 OR NOT first EQUAL last)
    message(FATAL_ERROR "${NAME}: ${script} must hold the text to patch exactly once:\n${find}")
endif()
string(REPLACE "${find}" "${replace}" patched "${text}")

file(REMOVE_RECURSE ${WORK}/chunks)
file(MAKE_DIRECTORY ${WORK}/chunks ${WORK}/patched)
file(GLOB chunks ${CHUNK_DIR}/*.luac)
file(COPY ${chunks} DESTINATION ${WORK}/chunks)
get_filename_component(module ${script} NAME_WE)
file(WRITE ${WORK}/patched/${module}.lua "${patched}")
execute_process(COMMAND ${LUAC} -s -o ${WORK}/chunks/${module}.luac ${WORK}/patched/${module}.lua
                RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NAME}: the patched ${script} does not compile: ${err}")
endif()
set(CHUNK_DIR ${WORK}/chunks)
include(${SOURCE}/cmake/embed_resources.cmake)

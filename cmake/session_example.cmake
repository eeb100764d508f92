# A session shown in a document with what it prints: the section between
# "<!-- waymark-NAME: begin -->" and "<!-- waymark-NAME: end -->" of DOC holds
# the session file and what `waymark-host run` prints for it (its journal
# shown as written to /tmp, where a reader's own run of the command puts it),
# both written here.
#   cmake -DHOST=waymark-host -DSOURCE=. -DSESSION=examples/sessions/F.lua -DDOC=README.md -DNAME=N -DWORK=DIR
#         -P session_example.cmake
#       runs the session and writes the section (`make session-examples`)
#   ... -DCHECK=ON
#       runs it and fails when the section is not what it writes now
foreach(required HOST SOURCE SESSION DOC NAME WORK)
    if(NOT ${required})
        message(FATAL_ERROR "session_example.cmake needs -D${required}=...")
    endif()
endforeach()
get_filename_component(stem ${SESSION} NAME_WE)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${HOST} run ${SOURCE}/${SESSION} --journal ${WORK}/${stem}.jsonl
                WORKING_DIRECTORY ${WORK}
                RESULT_VARIABLE status OUTPUT_VARIABLE printed ERROR_VARIABLE said)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${SESSION} failed (${status}): ${said}")
endif()
string(REPLACE "${WORK}/" "/tmp/" said "${said}")
file(READ ${SOURCE}/${SESSION} text)
set(expected "```lua\n${text}```\n\n```\n$ build/bin/waymark-host run ${SESSION} --journal /tmp/${stem}.jsonl\n${printed}${said}```\n")

include(${CMAKE_CURRENT_LIST_DIR}/readme_section.cmake)
readme_section("${SOURCE}/${DOC}" ${NAME})
if(CHECK)
    if(NOT section STREQUAL expected)
        message(FATAL_ERROR "the session of ${DOC} (${NAME}) is not what ${SESSION} prints now: write it with "
                            "`make session-examples`.\nIt prints:\n${expected}\n${DOC} has:\n${section}")
    endif()
    message(STATUS "the session of ${DOC} (${NAME}) is what ${SESSION} prints")
    return()
endif()
readme_write_section("${expected}" "${NAME}")

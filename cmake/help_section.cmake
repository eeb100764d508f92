# The command line's help in docs/command-line.md: the section between
# "<!-- waymark-help: begin -->" and "<!-- waymark-help: end -->" holds what
# `waymark-host help` prints, then `waymark-host help COMMAND` for every
# command it lists (the one table of commands, host/cli/commands.cpp).
#   cmake -DHOST=waymark-host -DDOC=docs/command-line.md -P help_section.cmake
#       writes the section (`make help-doc`)
#   ... -DCHECK=ON
#       fails when the section is not what the host prints now
foreach(required HOST DOC)
    if(NOT ${required})
        message(FATAL_ERROR "help_section.cmake needs -D${required}=...")
    endif()
endforeach()

function(help_of out)
    execute_process(COMMAND ${HOST} help ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE text ERROR_VARIABLE error)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "waymark-host help ${ARGN} failed (${status}): ${error}")
    endif()
    # The build's own path in the defaults is the reader's build/bin.
    get_filename_component(bin ${HOST} DIRECTORY)
    string(REPLACE "${bin}/" "build/bin/" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

help_of(overview)
string(REGEX MATCH "Subcommands:\n(.*)" _ "${overview}")
string(REGEX MATCHALL "\n  [a-z]+ " names "\n${CMAKE_MATCH_1}")
set(expected "```\n$ waymark-host help\n${overview}")
foreach(name IN LISTS names)
    string(STRIP "${name}" name)
    help_of(text ${name})
    string(APPEND expected "\n$ waymark-host help ${name}\n${text}")
endforeach()
string(APPEND expected "```\n")

include(${CMAKE_CURRENT_LIST_DIR}/readme_section.cmake)
readme_section("${DOC}" help)
if(CHECK)
    if(NOT section STREQUAL expected)
        message(FATAL_ERROR "the help in ${DOC} is not what waymark-host prints now: write it with `make help-doc`."
                            "\nIt prints:\n${expected}\n${DOC} has:\n${section}")
    endif()
    message(STATUS "the help in ${DOC} is what waymark-host prints")
    return()
endif()
readme_write_section("${expected}" "help")

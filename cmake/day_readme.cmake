# The figures of the simulated day in docs/long-sessions.md: the section between the lines
# "<!-- waymark-day: begin -->" and "<!-- waymark-day: end -->" is what
# `make day-readme` wrote: a line naming the machine, the build and the run,
# then what `make day` printed, as it is.
#   cmake -DFIGURES=FILE -DREADME=docs/long-sessions.md -P day_readme.cmake
#       writes FILE into the section (`make day-readme`)
#   cmake -DSESSION=examples/sessions/day.lua -DREADME=docs/long-sessions.md -DCHECK=ON -P day_readme.cmake
#       runs nothing: fails when a line the day prints (each print of the
#       session that starts with a fixed text) is missing from the section,
#       so that a changed figure shows before the section goes stale
if(NOT README)
    message(FATAL_ERROR "day_readme.cmake needs -DREADME=...")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/readme_section.cmake)
readme_section("${README}" day)

if(CHECK)
    if(NOT SESSION)
        message(FATAL_ERROR "day_readme.cmake -DCHECK=ON needs -DSESSION=...")
    endif()
    file(STRINGS "${SESSION}" prints REGEX "print\\(string\\.format\\(\"[^%\"]+")
    set(missing "")
    foreach(print IN LISTS prints)
        string(REGEX MATCH "print\\(string\\.format\\(\"([^%\"]+)" _ "${print}")
        string(FIND "${section}" "\n${CMAKE_MATCH_1}" at)
        if(at EQUAL -1)
            string(APPEND missing "  \"${CMAKE_MATCH_1}\"\n")
        endif()
    endforeach()
    if(missing)
        message(FATAL_ERROR "the simulated day's figures in ${README} lack lines that ${SESSION} prints now: "
                            "refresh them with `make day-readme`.\nMissing:\n${missing}")
    endif()
    message(STATUS "the simulated day's section of ${README} holds every line the day prints")
    return()
endif()

if(NOT FIGURES)
    message(FATAL_ERROR "day_readme.cmake needs -DFIGURES=...")
endif()
file(READ "${FIGURES}" printed)
readme_write_section("${printed}" "simulated day")

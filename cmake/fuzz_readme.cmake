# The fuzzing figures of docs/testing.md: the section between the lines
# "<!-- waymark-fuzz: begin -->" and "<!-- waymark-fuzz: end -->" is what
# `make fuzz-readme` printed for a run of every fuzz target (a line naming
# the run, then the table of tests/fuzz/run), as it is.
#   cmake -DFIGURES=FILE -DREADME=docs/testing.md -P fuzz_readme.cmake
#       writes FILE into the section (`make fuzz-readme`)
#   cmake -DTARGETS=fuzz-targets.txt -DREADME=docs/testing.md -DCHECK=ON -P fuzz_readme.cmake
#       runs nothing: fails when the section's rows do not name the fuzz
#       targets of the build, in order, so that a target added or renamed
#       shows before the figures go stale
if(NOT README)
    message(FATAL_ERROR "fuzz_readme.cmake needs -DREADME=...")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/readme_section.cmake)
readme_section("${README}" fuzz)

if(CHECK)
    if(NOT TARGETS)
        message(FATAL_ERROR "fuzz_readme.cmake -DCHECK=ON needs -DTARGETS=...")
    endif()
    file(STRINGS "${TARGETS}" lines)
    set(expected "")
    foreach(line IN LISTS lines)
        string(REGEX MATCH "^[^\t]+" name "${line}")
        string(APPEND expected "${name}\n")
    endforeach()
    # A row: the target, then its seconds.
    string(REGEX MATCHALL "\n\\| [a-z0-9_]+ \\| [0-9]" rows "${section}")
    set(actual "")
    foreach(row IN LISTS rows)
        string(REGEX REPLACE "^\n\\| ([a-z0-9_]+) \\| [0-9]$" "\\1" name "${row}")
        string(APPEND actual "${name}\n")
    endforeach()
    if(NOT expected STREQUAL actual)
        message(FATAL_ERROR "the fuzzing figures in ${README} are not those of this build's fuzz targets: refresh "
                            "them with `make fuzz-readme`.\nThe targets:\n${expected}\nThe README has:\n${actual}")
    endif()
    message(STATUS "the fuzzing section of ${README} names every fuzz target")
    return()
endif()

if(NOT FIGURES)
    message(FATAL_ERROR "fuzz_readme.cmake needs -DFIGURES=...")
endif()
file(READ "${FIGURES}" printed)
readme_write_section("${printed}" fuzzing)

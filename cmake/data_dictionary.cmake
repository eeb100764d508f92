# The data dictionary, docs/data-dictionary.md, made from the toolkit's
# definitions with the values of the tour session's journal as examples.
# `make dictionary` writes it; a test checks the checked-in copy against a
# fresh one, so that both make it the same way, and holds the tour's journal
# to the definitions (`dictionary --check`).
#   cmake -DHOST=waymark-host -DSOURCE=<repository> -DWORK=<scratch dir> [-DCHECK=ON] -P data_dictionary.cmake
foreach(required HOST SOURCE WORK)
    if(NOT ${required})
        message(FATAL_ERROR "data_dictionary.cmake needs -D${required}=...")
    endif()
endforeach()

set(checked_in "${SOURCE}/docs/data-dictionary.md")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/profile")

# The tour runs on the host's own small catalog and a fresh profile, so the
# dictionary does not depend on the machine or on earlier runs.
execute_process(COMMAND "${HOST}" run "${SOURCE}/examples/sessions/tour.lua"
                        --profile "${WORK}/profile" --journal "${WORK}/journal.jsonl"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the tour session failed (${status})")
endif()

execute_process(COMMAND "${HOST}" dictionary "${WORK}/journal.jsonl" --check RESULT_VARIABLE status OUTPUT_VARIABLE checked)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the tour's journal does not keep to the toolkit's definitions (${status}):\n${checked}")
endif()

if(CHECK)
    set(out "${WORK}/data-dictionary.md")
else()
    file(MAKE_DIRECTORY "${SOURCE}/docs")
    set(out "${checked_in}")
endif()
execute_process(COMMAND "${HOST}" dictionary "${WORK}/journal.jsonl" --out "${out}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "waymark-host dictionary failed (${status})")
endif()
if(NOT CHECK)
    message(STATUS "wrote ${checked_in}")
    return()
endif()

if(NOT EXISTS "${checked_in}")
    message(FATAL_ERROR "${checked_in} is missing; write it with `make dictionary`")
endif()
file(READ "${checked_in}" expected)
file(READ "${out}" actual)
if(NOT expected STREQUAL actual)
    execute_process(COMMAND diff -u "${checked_in}" "${out}")
    message(FATAL_ERROR "${checked_in} is stale: refresh it with `make dictionary` "
                        "(the fresh copy is ${out}; the differences are above)")
endif()
message(STATUS "${checked_in} matches the tour")

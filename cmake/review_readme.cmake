# The example of `waymark-host review` in docs/command-line.md, between the lines
# "<!-- waymark-review: begin -->" and "<!-- waymark-review: end -->": the
# toolkit against itself, and a toolkit whose import tracker gained a label
# (the test variant label_added, tests/host/review/variants.cmake) against
# the toolkit, its lines and the part of its review sheet for the change, as
# the host prints and writes them.
#   cmake -DHOST=waymark-host -DVARIANTS=<dir> -DREADME=docs/command-line.md -DWORK=<dir> -P review_readme.cmake
#       writes the section (`make review-readme`)
#   ... -DCHECK=ON: fails when the section is not what the host prints now
foreach(required HOST VARIANTS README WORK)
    if(NOT ${required})
        message(FATAL_ERROR "review_readme.cmake needs -D${required}=...")
    endif()
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/readme_section.cmake)
readme_section("${README}" review)

get_filename_component(bin "${HOST}" DIRECTORY)
set(toolkit "${bin}/Waymark.dll")
set(variant "${VARIANTS}/label_added/Waymark.dll")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
function(review expected_status out_var)
    execute_process(COMMAND "${HOST}" review ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL expected_status)
        message(FATAL_ERROR "waymark-host review ${ARGN}: status ${status}, expected ${expected_status}:\n${out}${err}")
    endif()
    set(${out_var} "${out}" PARENT_SCOPE)
endfunction()
review(0 same "${toolkit}")
review(1 changed "${toolkit}" --toolkit "${variant}" --out "${WORK}/review.md")
file(READ "${WORK}/review.md" sheet)
string(FIND "${sheet}" "\n## " at)
string(SUBSTRING "${sheet}" ${at} -1 sheet)
string(STRIP "${sheet}" sheet)

set(text "The toolkit against itself:

```
$ waymark-host review build/bin/Waymark.dll
${same}$ echo $?
0
```

A toolkit whose import tracker gained a label, against this one, and the part
of its review sheet (`--out`) for the change:

```
$ waymark-host review build/bin/Waymark.dll --toolkit patched/Waymark.dll --out review.md
${changed}$ echo $?
1
```

```markdown
${sheet}
```
")

if(CHECK)
    if(NOT section STREQUAL text)
        message(FATAL_ERROR "the example of review in ${README} is not what the host prints now: "
                            "refresh it with `make review-readme`")
    endif()
    message(STATUS "the example of review in ${README} is what the host prints")
    return()
endif()
readme_write_section("${text}" "review example")

# The README's benchmark figures: the section between the lines
# "<!-- waymark-bench: begin -->" and "<!-- waymark-bench: end -->" is the
# Markdown that `waymark-bench --instructions --markdown` prints, as it is.
#   cmake -DBENCH=waymark-bench -DREADME=README.md [-DFIGURES=FILE] -P bench_readme.cmake
#       runs every benchmark and writes its output into the section
#       (`make bench-readme`); FIGURES: where the figures file goes
#   cmake -DBENCH=waymark-bench -DREADME=README.md -DCHECK=ON -P bench_readme.cmake
#       measures nothing: fails when the section's tables are not laid out as
#       the benchmarks print them now (headings and the rows' first cells), so
#       that a renamed, added or removed row shows before the figures go stale
foreach(required BENCH README)
    if(NOT ${required})
        message(FATAL_ERROR "bench_readme.cmake needs -D${required}=...")
    endif()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/readme_section.cmake)
readme_section("${README}" bench)

# The layout of Markdown tables in TEXT, into OUT: each table's heading and
# separator lines whole, then the first cell of each row, one entry a line.
function(table_layout text out)
    string(REPLACE ";" "," text "${text}")
    string(REPLACE "\n" ";" lines "${text}")
    set(layout "")
    set(in_table FALSE)
    foreach(line IN LISTS lines)
        if(NOT line MATCHES "^\\|")
            set(in_table FALSE)
            continue()
        endif()
        if(NOT in_table OR line MATCHES "^\\|-")
            string(APPEND layout "${line}\n")
        else()
            string(REGEX MATCH "^\\|([^|]*)\\|" _ "${line}")
            string(STRIP "${CMAKE_MATCH_1}" first)
            string(APPEND layout "  ${first}\n")
        endif()
        set(in_table TRUE)
    endforeach()
    set(${out} "${layout}" PARENT_SCOPE)
endfunction()

if(CHECK)
    execute_process(COMMAND "${BENCH}" --layout --markdown OUTPUT_VARIABLE printed RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "waymark-bench --layout failed (${status})")
    endif()
    table_layout("${printed}" expected)
    table_layout("${section}" actual)
    if(NOT section MATCHES "^Waymark benchmarks: [^\n]+; [^\n]+ build, ")
        message(FATAL_ERROR "the section of ${README} does not begin with the line naming the machine and build "
                            "that waymark-bench prints: refresh it with `make bench-readme`")
    endif()
    if(NOT expected STREQUAL actual)
        message(FATAL_ERROR "the tables in ${README} are not laid out as waymark-bench prints them: refresh them "
                            "with `make bench-readme`.\nThe benchmarks print:\n${expected}\nThe README has:\n${actual}")
    endif()
    message(STATUS "the benchmark section of ${README} is laid out as waymark-bench prints it")
    return()
endif()

set(arguments --instructions --markdown)
if(FIGURES)
    list(APPEND arguments --tsv "${FIGURES}")
endif()
execute_process(COMMAND "${BENCH}" ${arguments} OUTPUT_VARIABLE printed RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "waymark-bench failed (${status}); ${README} is left as it was")
endif()
readme_write_section("${printed}" benchmark)

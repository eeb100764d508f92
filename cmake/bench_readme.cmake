# The README's benchmark figures: the section between the lines
# "<!-- waymark-bench: begin -->" and "<!-- waymark-bench: end -->" is the
# Markdown that `waymark-bench --instructions --markdown` prints, as it is,
# followed by `.ci/run`'s time by step (CI_TIMES, the file .ci/run writes:
# build/ci/steps.tsv) and the query of "Journals from many users" that the
# test journals.duckdb runs (tests/journals/totals.sql).
#   cmake -DBENCH=waymark-bench -DREADME=README.md -DCI_TIMES=FILE [-DFIGURES=FILE] -P bench_readme.cmake
#       runs every benchmark and writes its output into the section
#       (`make bench-readme`); FIGURES: where the figures file goes
#   cmake -DBENCH=waymark-bench -DREADME=README.md -DCHECK=ON -P bench_readme.cmake
#       measures nothing: fails when the section's tables are not laid out as
#       the benchmarks print them now (headings and the rows' first cells),
#       when its steps of .ci/run are not the steps .ci/run takes, or when
#       its query is not the test's, so that a renamed, added or removed row
#       shows before the figures go stale
foreach(required BENCH README)
    if(NOT ${required})
        message(FATAL_ERROR "bench_readme.cmake needs -D${required}=...")
    endif()
endforeach()
get_filename_component(source "${README}" DIRECTORY)
set(ci_heading "`.ci/run` by step")
set(query_file tests/journals/totals.sql)

# The steps .ci/run takes, in order: its lines "step COMMAND".
function(ci_steps out)
    file(STRINGS "${source}/.ci/run" lines REGEX "^step ")
    set(steps "")
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "^step " "" line "${line}")
        list(APPEND steps "${line}")
    endforeach()
    set(${out} "${steps}" PARENT_SCOPE)
endfunction()

# The query as the section shows it.
function(query_text out)
    file(READ "${source}/${query_file}" query)
    set(${out} "The query of \"Journals from many users\" (`${query_file}`), as the test `journals.duckdb` runs it \
in DuckDB over a directory of journals:\n\n```sql\n${query}```\n" PARENT_SCOPE)
endfunction()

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
    string(FIND "${section}" "\n${ci_heading}" ci_at)
    if(ci_at EQUAL -1)
        message(FATAL_ERROR "the section of ${README} has no part \"${ci_heading}\": refresh it with `make bench-readme`")
    endif()
    string(SUBSTRING "${section}" ${ci_at} -1 ci_part)
    string(SUBSTRING "${section}" 0 ${ci_at} section)
    ci_steps(steps)
    set(shown "")
    string(REPLACE "\n" ";" ci_lines "${ci_part}")
    foreach(line IN LISTS ci_lines)
        if(line MATCHES "^\\| `([^`]+)` \\|")
            list(APPEND shown "${CMAKE_MATCH_1}")
        endif()
    endforeach()
    if(NOT shown STREQUAL steps)
        message(FATAL_ERROR "the steps of .ci/run in ${README} (${shown}) are not the steps .ci/run takes (${steps}): "
                            "run .ci/run, then `make bench-readme`")
    endif()
    query_text(query)
    string(FIND "${ci_part}" "${query}" query_at)
    if(query_at EQUAL -1)
        message(FATAL_ERROR "the query in the section of ${README} is not ${query_file}: refresh it with `make bench-readme`")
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
# Read when the figures are ready: .ci/run may still be running meanwhile.
# .ci/run's time by step, from the file it writes.
if(NOT CI_TIMES OR NOT EXISTS "${CI_TIMES}")
    message(FATAL_ERROR "no times of .ci/run (${CI_TIMES}): run .ci/run first, which writes them; "
                        "${README} is left as it was")
endif()
file(STRINGS "${CI_TIMES}" time_lines)
ci_steps(steps)
set(ci_rows "")
set(ci_run "")
foreach(line IN LISTS time_lines)
    string(REPLACE "\t" ";" fields "${line}")
    list(GET fields 0 what)
    list(GET fields 1 value)
    if(what STREQUAL "run")
        set(ci_run "${value}")
    else()
        list(APPEND timed "${what}")
        string(APPEND ci_rows "| `${what}` | ${value} s |\n")
    endif()
endforeach()
if(NOT timed STREQUAL steps)
    message(FATAL_ERROR "${CI_TIMES} times the steps ${timed}, but .ci/run takes ${steps}: run .ci/run again")
endif()
execute_process(COMMAND awk -F "\t" "$1 != \"run\" { s += $2 } END { printf \"%.1f\", s }" "${CI_TIMES}"
                OUTPUT_VARIABLE ci_total)
query_text(query)
file(RELATIVE_PATH ci_times_shown "${source}" "${CI_TIMES}")
if(ci_times_shown MATCHES "^\\.\\./")
    set(ci_times_shown "${CI_TIMES}")
endif()
set(ci_part "\n${ci_heading} (${ci_times_shown} as it wrote it: ${ci_run}):\n\n| step | real time |\n|---|---:|\n\
${ci_rows}| all | ${ci_total} s |\n\n${query}")

readme_write_section("${printed}${ci_part}" benchmark)

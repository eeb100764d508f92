# A section of the README that a command writes: the lines between
# "<!-- waymark-NAME: begin -->" and "<!-- waymark-NAME: end -->".
#   readme_section(README NAME)
#       sets `section` (what is there now) in the caller, and what
#       readme_write_section needs; fails when the markers are missing
#   readme_write_section(TEXT WHAT)
#       puts TEXT in the place of the section readme_section last named, in
#       the README as it is then (a command that measures for minutes must
#       not undo edits made to the README meanwhile), the README replaced
#       whole once written; says "wrote the WHAT section"
macro(readme_section file name)
    set(readme_file "${file}")
    set(readme_name "${name}")
    set(begin_marker "<!-- waymark-${name}: begin -->")
    set(end_marker "<!-- waymark-${name}: end -->")
    file(READ "${readme_file}" readme)
    string(FIND "${readme}" "${begin_marker}\n" begin_at)
    string(FIND "${readme}" "${end_marker}" end_at)
    if(begin_at EQUAL -1 OR end_at EQUAL -1 OR end_at LESS begin_at)
        message(FATAL_ERROR "${readme_file} has no section between \"${begin_marker}\" and \"${end_marker}\"")
    endif()
    string(LENGTH "${begin_marker}\n" marker_length)
    math(EXPR section_at "${begin_at} + ${marker_length}")
    math(EXPR section_length "${end_at} - ${section_at}")
    string(SUBSTRING "${readme}" ${section_at} ${section_length} section)
endmacro()

function(readme_write_section text what)
    readme_section("${readme_file}" "${readme_name}")
    string(SUBSTRING "${readme}" 0 ${section_at} before)
    string(SUBSTRING "${readme}" ${end_at} -1 after)
    file(WRITE "${readme_file}.new" "${before}${text}${after}")
    file(RENAME "${readme_file}.new" "${readme_file}")
    message(STATUS "wrote the ${what} section of ${readme_file}")
endfunction()

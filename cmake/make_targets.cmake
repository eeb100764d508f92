# The targets of the Makefile, each described once: by the text after "## "
# on the line that names it, which `make help` prints. This script holds the
# Makefile and the documents to those lines:
#   cmake -DMAKEFILE=Makefile -DDOC=FILE -DCHECK=ON -P make_targets.cmake
#       fails when a target has no "## " line, when .PHONY and the targets
#       differ, or when the section "waymark-make-targets" of FILE is not the
#       table the lines make
#   cmake -DMAKEFILE=Makefile -DDOC=FILE -P make_targets.cmake
#       writes that table into the section
if(NOT MAKEFILE OR NOT DOC)
    message(FATAL_ERROR "make_targets.cmake needs -DMAKEFILE=... and -DDOC=...")
endif()

file(STRINGS "${MAKEFILE}" lines)
set(targets "")
set(undescribed "")
set(table "| Target | What it does |\n|---|---|\n")
set(phony "")
set(in_phony OFF)
foreach(line IN LISTS lines)
    if(line MATCHES "^\\.PHONY:(.*)$")
        set(in_phony ON)
        set(line "${CMAKE_MATCH_1}")
    endif()
    if(in_phony)
        string(REGEX REPLACE "\\\\$" "" names "${line}")
        string(REGEX MATCHALL "[^ \t]+" names "${names}")
        list(APPEND phony ${names})
        if(NOT line MATCHES "\\\\$")
            set(in_phony OFF)
        endif()
        continue()
    endif()
    # A rule (not a variable: "NAME ?= ..." or "NAME = ...").
    if(line MATCHES "^([a-z][a-z-]*):([^=].*)?$")
        set(target "${CMAKE_MATCH_1}")
        list(APPEND targets "${target}")
        if(line MATCHES " ## (.+)$")
            string(APPEND table "| `make ${target}` | ${CMAKE_MATCH_1} |\n")
        else()
            list(APPEND undescribed "${target}")
        endif()
    endif()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/readme_section.cmake)
readme_section("${DOC}" make-targets)

if(CHECK)
    set(problems "")
    if(undescribed)
        string(APPEND problems "  targets without a \"## \" line in ${MAKEFILE}: ${undescribed}\n")
    endif()
    set(not_phony ${targets})
    list(REMOVE_ITEM not_phony ${phony})
    set(not_targets ${phony})
    list(REMOVE_ITEM not_targets ${targets})
    if(not_phony)
        string(APPEND problems "  targets missing from .PHONY: ${not_phony}\n")
    endif()
    if(not_targets)
        string(APPEND problems "  names in .PHONY that are no target: ${not_targets}\n")
    endif()
    if(NOT section STREQUAL table)
        string(APPEND problems "  the table of targets in ${DOC} is not what the Makefile describes: write it with "
                               "`cmake -DMAKEFILE=Makefile -DDOC=${DOC} -P cmake/make_targets.cmake`\n")
    endif()
    if(problems)
        message(FATAL_ERROR "the Makefile's targets and their documentation differ:\n${problems}")
    endif()
    list(LENGTH targets count)
    message(STATUS "${count} targets, each described, in .PHONY and in ${DOC}")
    return()
endif()

readme_write_section("${table}" "make targets")

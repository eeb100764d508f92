# What the build takes from include/waymark/shared_names.h, where each name that
# several components share is defined once.
#   waymark_resource_language(OUT)  the language identifier of every resource
#                                   of Waymark.dll, as a decimal number
#   waymark_shared_text(NAME OUT)   the text of the constant NAME (e.g.
#                                   kPolicyKey), its escapes undone
set(WAYMARK_SHARED_NAMES_HEADER ${CMAKE_CURRENT_LIST_DIR}/../include/waymark/shared_names.h)

function(waymark_resource_language out)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${WAYMARK_SHARED_NAMES_HEADER})
    file(STRINGS ${WAYMARK_SHARED_NAMES_HEADER} line
         REGEX "^#define WAYMARK_RESOURCE_LANGUAGE_HEX[ \t]+[0-9A-Fa-f]+$")
    if(NOT line MATCHES "([0-9A-Fa-f]+)$")
        message(FATAL_ERROR "${WAYMARK_SHARED_NAMES_HEADER} defines no WAYMARK_RESOURCE_LANGUAGE_HEX")
    endif()
    math(EXPR language "0x${CMAKE_MATCH_1}" OUTPUT_FORMAT DECIMAL)
    set(${out} ${language} PARENT_SCOPE)
endfunction()

function(waymark_shared_text name out)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${WAYMARK_SHARED_NAMES_HEADER})
    file(STRINGS ${WAYMARK_SHARED_NAMES_HEADER} line REGEX "^inline constexpr char ${name}\\[\\] = \"[^\"]*\";$")
    if(NOT line MATCHES "= \"([^\"]*)\"")
        message(FATAL_ERROR "${WAYMARK_SHARED_NAMES_HEADER} defines no text ${name}")
    endif()
    string(REPLACE "\\\\" "\\" text "${CMAKE_MATCH_1}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

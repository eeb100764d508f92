# Writes the resource directory of the POSIX build: every "NAME" LUA FILE line
# of the resource script becomes one entry (type "LUA", language LANGUAGE,
# the resources' language of include/waymark/shared_names.h) whose bytes are the
# compiled chunk FILE from CHUNK_DIR.
#   cmake -DRC=... -DCHUNK_DIR=... -DLANGUAGE=... -DOUTPUT=... -P embed_resources.cmake
file(STRINGS ${RC} lines REGEX "^\"[^\"]+\"[ \t]+LUA[ \t]+[^ \t\"]+")
set(arrays "")
set(entries "")
set(index 0)
foreach(line IN LISTS lines)
    string(REGEX MATCH "^\"([^\"]+)\"[ \t]+LUA[ \t]+([^ \t\"]+)" _ "${line}")
    set(name ${CMAKE_MATCH_1})
    set(file ${CHUNK_DIR}/${CMAKE_MATCH_2})
    file(READ ${file} hex HEX)
    string(LENGTH "${hex}" hexlen)
    math(EXPR size "${hexlen} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(APPEND arrays "static const unsigned char chunk${index}[] = {${bytes}};\n")
    string(APPEND entries "    {\"LUA\", \"${name}\", ${LANGUAGE}, chunk${index}, ${size}},\n")
    math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUTPUT}.tmp
"// Generated from resources/Waymark.rc by cmake/embed_resources.cmake.\n"
"#include \"resource_table.h\"\n\n"
"namespace {\n${arrays}\n"
"const WaymarkResource kResources[] = {\n${entries}};\n"
"}  // namespace\n\n"
"extern \"C\" WAYMARK_RESOURCE_EXPORT const WaymarkResource* waymark_resource_table(size_t* count) {\n"
"    *count = sizeof kResources / sizeof kResources[0];\n"
"    return kResources;\n"
"}\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)

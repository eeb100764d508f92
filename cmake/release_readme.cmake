# The release transcripts of docs/windows-and-release.md, each between the lines
# "<!-- waymark-NAME: begin -->" and "<!-- waymark-NAME: end -->":
#   release-crash         what windows.crash_line ran and printed (a crash
#                         through the shipped Waymark.dll, symbolised)
#   release-script        what windows.script_line ran and printed (a shipped
#                         chunk's error, mapped to its line)
#   release-reproducible  the machine, then what tools/test-reproducible printed
#   cmake -DTRANSCRIPTS=DIR -DREADME=docs/windows-and-release.md -P release_readme.cmake
#       writes DIR/crash.md, DIR/script.md and DIR/reproducible.md into their
#       sections (`make release-readme`)
#   cmake -DREADME=docs/windows-and-release.md -DSOURCE=... -DLUA=lua5.1 -DCHUNK_DIR=... -DDEBUG_CHUNK_DIR=... -DWORK=DIR -DCHECK=ON
#         -P release_readme.cmake
#       needs no Windows build: fails when the crash section does not name the
#       line of native/bridge.cpp the crash goes through now, when the script
#       section is not what the script-line check prints for these chunks (the
#       same bytes in every build), or when a section is not laid out as the
#       command writes it
if(NOT README)
    message(FATAL_ERROR "release_readme.cmake needs -DREADME=...")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/readme_section.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/release_transcripts.cmake)
set(refresh "refresh it with `make release-readme`")

if(NOT CHECK)
    if(NOT TRANSCRIPTS)
        message(FATAL_ERROR "release_readme.cmake needs -DTRANSCRIPTS=...")
    endif()
    foreach(name crash script reproducible)
        if(NOT EXISTS ${TRANSCRIPTS}/${name}.md)
            message(FATAL_ERROR "${TRANSCRIPTS}/${name}.md is missing; ${README} is left as it was")
        endif()
        readme_section("${README}" release-${name})  # every section's markers, before anything is written
    endforeach()
    foreach(name crash script reproducible)
        file(READ ${TRANSCRIPTS}/${name}.md printed)
        readme_section("${README}" release-${name})
        readme_write_section("${printed}" release-${name})
    endforeach()
    return()
endif()

foreach(required SOURCE LUA CHUNK_DIR DEBUG_CHUNK_DIR WORK)
    if(NOT ${required})
        message(FATAL_ERROR "release_readme.cmake -DCHECK=ON needs -D${required}=...")
    endif()
endforeach()

# The crash: the reporter's command, its report, then tools/crash-line on the
# toolkit's frame of that report, naming the call in native/bridge.cpp.
readme_section("${README}" release-crash)
set(frames "(frame [0-9]+: [^\n]+\n)+")
if(NOT section MATCHES "^```\n\\$ [^ \n]+ [^ \n]+/crash_report\\.exe [^ \n]+/Waymark\\.dll\nexception 0xc0000005\n${frames}\
\\$ tools/crash-line [^ \n]+/Waymark\\.dll\\.debug (Waymark\\.dll\\+0x[0-9a-f]+)\n([^\n]+):\n\
private_load_QxWaymark at (\\./)?native/bridge\\.cpp:([0-9]+)\n```\n$")
    message(FATAL_ERROR "the crash section of ${README} is not laid out as windows.crash_line writes it: ${refresh}")
endif()
set(address ${CMAKE_MATCH_2})
set(symbolised ${CMAKE_MATCH_3})
set(quoted_line ${CMAKE_MATCH_5})
string(REPLACE "+" "\\+" address_pattern "${address}")
if(NOT symbolised STREQUAL address OR NOT section MATCHES "\nframe [1-9][0-9]*: ${address_pattern}\n")
    message(FATAL_ERROR "the crash section of ${README} symbolises ${address}, not the Waymark.dll frame of its "
                        "report: ${refresh}")
endif()
bridge_call_line(${SOURCE} call_line)
if(NOT quoted_line EQUAL call_line)
    message(FATAL_ERROR "the crash section of ${README} names native/bridge.cpp:${quoted_line}; the call is at line "
                        "${call_line} now: ${refresh}")
endif()

# The script error: what the script-line check prints for these chunks, the
# build directory aside.
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} -DLUA=${LUA} -DCHUNK_DIR=${CHUNK_DIR} -DDEBUG_CHUNK_DIR=${DEBUG_CHUNK_DIR}
                        -DSOURCE=${SOURCE} -DTRANSCRIPT=${WORK}/script_line.md
                        -P ${SOURCE}/tests/windows/script_line_check.cmake
                OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the script-line check fails on ${DEBUG_CHUNK_DIR}:\n${output}")
endif()
file(READ ${WORK}/script_line.md expected)
readme_section("${README}" release-script)
set(build_directory "([ [])[^] [\n]*/(chunks|chunks-debug)([/ ])")
string(REGEX REPLACE "${build_directory}" "\\1BUILD/\\2\\3" expected "${expected}")
string(REGEX REPLACE "${build_directory}" "\\1BUILD/\\2\\3" actual "${section}")
if(NOT expected STREQUAL actual)
    message(FATAL_ERROR "the script section of ${README} is not what windows.script_line prints now: ${refresh}.\n"
                        "It prints:\n${expected}\nThe README has:\n${actual}")
endif()

# The reproducible builds: the line naming the machine, then the digests.
readme_section("${README}" release-reproducible)
if(NOT section MATCHES "^`make test-reproducible JOBS=[0-9]+` on [^\n]+, [0-9-]+:\n\n```\n\
test-reproducible: [0-9]+ files, byte for byte the same in both builds \\(built in [0-9]+ s\\), among them:\n\
([0-9a-f]+  [^\n]+\n)+```\n$")
    message(FATAL_ERROR "the reproducibility section of ${README} is not laid out as `make release-readme` writes "
                        "it: ${refresh}")
endif()
message(STATUS "the release sections of ${README} are laid out as their tests write them, and agree with the sources")

# The release of the Windows build: the directory waymark-VERSION-windows-x64/
# in OUT and its zip archive beside it.
#   cmake -DSOURCE=<repository> -DBUILD=<Windows build> -DOUT=<dist dir> -DVERSION=1.0.0.1
#         -DOBJDUMP=... -DLUA=lua5.1 -DZIP=zip -DRC=<resource script> [-DTESTED=<digests>]
#         [-DHOST=<a waymark-host that reads Windows libraries>] -P dist.cmake
# With the environment's WAYMARK_PREVIOUS, the previous release's
# Waymark.dll, the review sheet of what this release sends that that one
# did not (`waymark-host review`) goes beside the data dictionary as
# data-review.md; it needs HOST.
# The bytes are the same from every clean build of one commit: files are
# copied in a fixed order with fixed modes, every time in the tree and the
# archive is SOURCE_DATE_EPOCH (from the environment, else the commit's time,
# else 1980-01-01), and zip stores no owners or extra times (-X) and no
# directory entries (-D), in UTC. With TESTED (the digests `make
# test-windows` writes after it passed), the library and its debug file must
# be the bytes that were tested.
cmake_minimum_required(VERSION 3.25)
foreach(required SOURCE BUILD OUT VERSION OBJDUMP LUA ZIP RC)
    if(NOT ${required})
        message(FATAL_ERROR "dist.cmake needs -D${required}=...")
    endif()
endforeach()

set(name waymark-${VERSION}-windows-x64)
set(root ${OUT}/${name})
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${root}/chunks-debug ${root}/tools)

# What ships, from where, with which mode.
set(files
    "${BUILD}/bin/Waymark.dll|Waymark.dll|644"
    "${BUILD}/bin/Waymark.dll.debug|Waymark.dll.debug|644"
    "${SOURCE}/docs/data-dictionary.md|data-dictionary.md|644"
    "${SOURCE}/tools/crash-line|tools/crash-line|755"
    "${SOURCE}/tools/script-line.lua|tools/script-line.lua|644")
# The line-numbered chunks, one per resource, in the resource script's order.
file(STRINGS ${RC} rc_lines REGEX "^\"[^\"]+\"[ \t]+LUA[ \t]+[^ \t\"]+")
foreach(line IN LISTS rc_lines)
    string(REGEX MATCH "([^ \t\"]+)[ \t]*$" _ "${line}")
    list(APPEND files "${BUILD}/chunks-debug/${CMAKE_MATCH_1}|chunks-debug/${CMAKE_MATCH_1}|644")
endforeach()
set(permissions_644 OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(permissions_755 ${permissions_644} OWNER_EXECUTE GROUP_EXECUTE WORLD_EXECUTE)
set(members "")
foreach(entry IN LISTS files)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 from)
    list(GET entry 1 to)
    list(GET entry 2 mode)
    file(COPY_FILE ${from} ${root}/${to})
    file(CHMOD ${root}/${to} PERMISSIONS ${permissions_${mode}})
    list(APPEND members ${to})
endforeach()

set(previous "$ENV{WAYMARK_PREVIOUS}")
if(NOT previous STREQUAL "")
    if(NOT HOST)
        message(FATAL_ERROR "a review against ${previous} needs the Linux build's waymark-host (-DHOST=...)")
    endif()
    # 0: nothing lets more leave; 1: something does, which the sheet marks
    # for the reviewer. Only a toolkit that cannot be read stops the release.
    execute_process(COMMAND ${HOST} review ${previous} --toolkit ${root}/Waymark.dll --out ${root}/data-review.md
                    RESULT_VARIABLE rc OUTPUT_VARIABLE changes ERROR_VARIABLE err)
    if(NOT rc EQUAL 0 AND NOT rc EQUAL 1)
        message(FATAL_ERROR "waymark-host review ${previous} failed (${rc}): ${err}")
    endif()
    file(CHMOD ${root}/data-review.md PERMISSIONS ${permissions_644})
    list(APPEND members data-review.md)
    if(rc EQUAL 1)
        message(STATUS "data-review.md: this release lets more leave than ${previous}:\n${changes}")
    else()
        message(STATUS "data-review.md: nothing lets more leave than ${previous}")
    endif()
endif()

if(TESTED)
    if(NOT EXISTS ${TESTED})
        message(FATAL_ERROR "no record of a passing `make test-windows` (${TESTED})")
    endif()
    file(STRINGS ${TESTED} tested)
    foreach(file Waymark.dll Waymark.dll.debug)
        file(SHA256 ${root}/${file} digest)
        if(NOT "${digest}  bin/${file}" IN_LIST tested)
            message(FATAL_ERROR "${file} is not the file that passed `make test-windows`")
        endif()
    endforeach()
endif()

# The README for integrators: the host's functions from the import
# definitions the build links (the PE check holds the library to them), the
# system libraries from the library itself, the script interface from the
# scripts.
function(def_exports library out)
    file(STRINGS ${SOURCE}/native/imports/${library}.def lines REGEX "^    [A-Za-z_]")
    list(TRANSFORM lines STRIP)
    list(JOIN lines ", " joined)
    set(${out} "${joined}" PARENT_SCOPE)
endfunction()
def_exports(QxKernel QXKERNEL_IMPORTS)
def_exports(bedplate BEDPLATE_IMPORTS)
execute_process(COMMAND ${OBJDUMP} -p ${root}/Waymark.dll OUTPUT_VARIABLE dump)
string(REGEX MATCHALL "DLL Name: [^\n]+" dlls "${dump}")
list(TRANSFORM dlls REPLACE "DLL Name: " "")
list(FILTER dlls EXCLUDE REGEX "^(QxKernel|bedplate)\\.dll$")
list(JOIN dlls ", " SYSTEM_IMPORTS)
execute_process(COMMAND ${LUA} ${SOURCE}/tools/host-interface.lua ${SOURCE}
                OUTPUT_VARIABLE HOST_INTERFACE RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "tools/host-interface.lua failed")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/shared_names.cmake)
waymark_resource_language(RESOURCE_LANGUAGE)
waymark_shared_text(kPolicyKey POLICY_KEY)
waymark_shared_text(kPolicyValue POLICY_VALUE)
set(WAYMARK_VERSION ${VERSION})
configure_file(${SOURCE}/resources/release-README.in ${root}/README @ONLY NEWLINE_STYLE UNIX)
file(CHMOD ${root}/README PERMISSIONS ${permissions_644})
list(APPEND members README)

list(SORT members)
set(sums "")
foreach(member IN LISTS members)
    file(SHA256 ${root}/${member} digest)
    string(APPEND sums "${digest}  ${member}\n")
endforeach()
file(WRITE ${root}/SHA256SUMS "${sums}")
file(CHMOD ${root}/SHA256SUMS PERMISSIONS ${permissions_644})
list(APPEND members SHA256SUMS)
list(SORT members)

set(epoch "$ENV{SOURCE_DATE_EPOCH}")
if(epoch STREQUAL "")
    execute_process(COMMAND git -C ${SOURCE} log -1 --format=%ct OUTPUT_VARIABLE epoch
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(NOT epoch MATCHES "^[0-9]+$" OR epoch LESS 315532800)
    set(epoch 315532800)
endif()
list(TRANSFORM members PREPEND ${name}/ OUTPUT_VARIABLE paths)
execute_process(COMMAND touch -h -d @${epoch} ${paths} ${name}/chunks-debug ${name}/tools ${name}
                WORKING_DIRECTORY ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "touch failed in ${OUT}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${ZIP} -X -D -q ${name}.zip ${paths}
                WORKING_DIRECTORY ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "zip failed in ${OUT}")
endif()
file(SHA256 ${OUT}/${name}.zip digest)
message(STATUS "${OUT}/${name}.zip\n   ${digest}")

# The Windows build: Waymark.dll as the product ships it, the stand-ins of the
# two outside libraries, and a Windows replacement host, all cross-built with
# MinGW-w64 (cmake/mingw-w64-x86_64.cmake) and tested under Wine.
#
# In the product the host supplies Lua 5.1 and its native services from
# QxKernel.dll and bedplate.dll. Waymark.dll links against import libraries
# made from native/imports/*.def, so that it imports exactly the host
# functions it uses; the replacement host builds both libraries for real:
# QxKernel.dll is Lua 5.1 from Debian's lua5.1 source package plus the three
# readers, bedplate.dll the four namespace and string services.
#
# The targets below stand in for what the POSIX build finds as packages
# (PkgConfig::LUA51, SQLite::SQLite3, simdjson::simdjson, the header-only JSON and CLI11
# libraries), so that native/, outside/ and host/ build unchanged.

set(WAYMARK_WINDOWS_SOURCES ${CMAKE_BINARY_DIR}/sources CACHE PATH
    "Where `tools/install-deps windows DIR` unpacked Debian's lua5.1, sqlite3 and simdjson source packages")
file(GLOB lua_header ${WAYMARK_WINDOWS_SOURCES}/lua5.1-*/src/lua.h)
set(sqlite_source ${WAYMARK_WINDOWS_SOURCES}/sqlite-amalgamation/sqlite3.c)
file(GLOB simdjson_source ${WAYMARK_WINDOWS_SOURCES}/simdjson-*/singleheader/simdjson.cpp)
if(NOT lua_header OR NOT EXISTS ${sqlite_source} OR NOT simdjson_source)
    message(FATAL_ERROR "no Lua 5.1, SQLite or simdjson source in ${WAYMARK_WINDOWS_SOURCES}: "
                        "run tools/install-deps windows ${WAYMARK_WINDOWS_SOURCES}")
endif()
list(GET simdjson_source 0 simdjson_source)
list(GET lua_header 0 lua_header)
get_filename_component(WAYMARK_LUA_SOURCE_DIR ${lua_header} DIRECTORY)
get_filename_component(sqlite_dir ${sqlite_source} DIRECTORY)

# GCC 12 reports overlaps inside its own std::string copies at -O2 and above
# (a false positive of -Wrestrict in char_traits.h), which -Werror would turn
# into a failed build.
add_compile_options(-Wno-restrict)

# No MinGW runtime DLL has to travel with the binaries. The PE header gets
# no link time, so that a rebuild gives the same bytes; the stack protector's
# library (libssp) is linked statically with the rest.
add_link_options(-static-libgcc -static-libstdc++ -static -Wl,--no-insert-timestamp -fstack-protector-strong)
# Debian's sources may be unpacked outside the build directory; their paths
# are recorded as "sources/..." wherever they are.
add_compile_options(-fdebug-prefix-map=${WAYMARK_WINDOWS_SOURCES}=sources)

find_program(LUAC luac5.1 REQUIRED)
find_program(WAYMARK_LUA lua5.1 REQUIRED)
enable_testing()

# Third-party code is built as it comes, without the project's warnings.
function(waymark_third_party target)
    set_target_properties(${target} PROPERTIES COMPILE_OPTIONS "-w")
endfunction()

# --- Lua 5.1: QxKernel.dll -------------------------------------------------
file(GLOB lua_sources ${WAYMARK_LUA_SOURCE_DIR}/*.c)
list(FILTER lua_sources EXCLUDE REGEX "/(lua|luac|print)\\.c$")
add_library(waymark_lua_core OBJECT ${lua_sources})
waymark_third_party(waymark_lua_core)
target_compile_definitions(waymark_lua_core PRIVATE LUA_BUILD_AS_DLL)

add_library(QxKernel SHARED $<TARGET_OBJECTS:waymark_lua_core> ${CMAKE_SOURCE_DIR}/host/runtime/kernel_exports.cpp)
target_include_directories(QxKernel PUBLIC ${WAYMARK_LUA_SOURCE_DIR} ${WAYMARK_LUA_SOURCE_DIR}/../etc)
target_link_libraries(QxKernel PRIVATE waymark_contracts)
# The readers are exported beside Lua's own API (LUA_LIB: Lua's declarations
# are exports inside this library).
set_source_files_properties(${CMAKE_SOURCE_DIR}/host/runtime/kernel_exports.cpp PROPERTIES COMPILE_DEFINITIONS LUA_LIB)
target_compile_definitions(QxKernel PRIVATE WAYMARK_HOST_BUILD INTERFACE LUA_BUILD_AS_DLL)
set_target_properties(QxKernel PROPERTIES PREFIX "" OUTPUT_NAME QxKernel)

# What the host and the tests link as Lua.
add_library(PkgConfig::LUA51 INTERFACE IMPORTED)
target_link_libraries(PkgConfig::LUA51 INTERFACE QxKernel)

# --- bedplate.dll ----------------------------------------------------------
add_library(bedplate SHARED ${CMAKE_SOURCE_DIR}/host/runtime/bedplate_exports.cpp
                            ${CMAKE_SOURCE_DIR}/native/imports/bedplate.def)
target_compile_definitions(bedplate PRIVATE WAYMARK_HOST_BUILD)
target_link_libraries(bedplate PRIVATE QxKernel waymark_contracts)
set_target_properties(bedplate PROPERTIES PREFIX "" OUTPUT_NAME bedplate)

# --- Import libraries of the host's libraries for Waymark.dll --------------
set(WAYMARK_IMPORT_LIBRARIES "")
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/imports)
foreach(library QxKernel bedplate)
    set(def ${CMAKE_SOURCE_DIR}/native/imports/${library}.def)
    set(out ${CMAKE_BINARY_DIR}/imports/lib${library}-imports.a)
    # dlltool names its symbols after the output path, which the debug file
    # keeps: a relative path keeps the build directory out of it.
    add_custom_command(OUTPUT ${out}
        COMMAND ${CMAKE_DLLTOOL} --deterministic-libraries --input-def ${def} --output-lib lib${library}-imports.a
        WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/imports
        DEPENDS ${def}
        COMMENT "Import library of ${library}.dll" VERBATIM)
    list(APPEND WAYMARK_IMPORT_LIBRARIES ${out})
endforeach()
add_custom_target(waymark_import_libraries DEPENDS ${WAYMARK_IMPORT_LIBRARIES})
# The Lua headers as Waymark.dll sees them: functions imported from a DLL.
add_library(waymark_lua_headers INTERFACE)
target_include_directories(waymark_lua_headers INTERFACE ${WAYMARK_LUA_SOURCE_DIR} ${WAYMARK_LUA_SOURCE_DIR}/../etc)
target_compile_definitions(waymark_lua_headers INTERFACE LUA_BUILD_AS_DLL)

# --- SQLite (the amalgamation made from Debian's sqlite3 source) -----------
add_library(waymark_sqlite STATIC ${sqlite_source})
waymark_third_party(waymark_sqlite)
target_compile_definitions(waymark_sqlite PRIVATE SQLITE_THREADSAFE=0 SQLITE_OMIT_LOAD_EXTENSION)
target_include_directories(waymark_sqlite PUBLIC ${sqlite_dir})
add_library(SQLite::SQLite3 ALIAS waymark_sqlite)

# --- simdjson (its single-file form, from Debian's simdjson source) --------
add_library(waymark_simdjson STATIC ${simdjson_source})
waymark_third_party(waymark_simdjson)
get_filename_component(simdjson_dir ${simdjson_source} DIRECTORY)
target_include_directories(waymark_simdjson PUBLIC ${simdjson_dir})
add_library(simdjson::simdjson ALIAS waymark_simdjson)

# --- Header-only libraries, from the build machine's packages --------------
# Only their own directories are put on the include path, never /usr/include.
set(header_dir ${CMAKE_BINARY_DIR}/third-party-include)
file(MAKE_DIRECTORY ${header_dir})
foreach(dir nlohmann CLI)
    if(NOT EXISTS /usr/include/${dir})
        message(FATAL_ERROR "/usr/include/${dir} is missing: run tools/install-deps windows")
    endif()
    file(CREATE_LINK /usr/include/${dir} ${header_dir}/${dir} SYMBOLIC)
endforeach()
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json INTERFACE ${header_dir})
add_library(CLI11::CLI11 INTERFACE IMPORTED)
target_include_directories(CLI11::CLI11 INTERFACE ${header_dir})

include(${CMAKE_SOURCE_DIR}/tests/windows/wine/workers.cmake)
add_subdirectory(scripts)
add_subdirectory(native)
add_subdirectory(outside)
add_subdirectory(journal)
add_subdirectory(host)
add_subdirectory(tests/windows)

# The release (`make dist`): Waymark.dll as bin/ holds it, its debug file, the
# line-numbered chunks, the data dictionary and a README for integrators, in
# dist/waymark-VERSION-windows-x64/ and its zip archive. `make dist` checks
# that the library is the one that passed the Wine tests; a build that only
# compares releases (`make test-reproducible`) turns that off.
option(WAYMARK_DIST_REQUIRES_TESTS "make dist packs only a library that passed make test-windows" ON)
find_program(WAYMARK_ZIP zip REQUIRED)
set(tested_record "")
if(WAYMARK_DIST_REQUIRES_TESTS)
    set(tested_record -DTESTED=${CMAKE_BINARY_DIR}/tested.sha256)
endif()
# What dist.cmake is given, but where it writes (OUT).
set(dist_args -DSOURCE=${CMAKE_SOURCE_DIR} -DBUILD=${CMAKE_BINARY_DIR}
              -DVERSION=${PROJECT_VERSION}.${WAYMARK_BUILD_NUMBER} -DOBJDUMP=${CMAKE_OBJDUMP}
              -DLUA=${WAYMARK_LUA} -DZIP=${WAYMARK_ZIP} -DRC=${CMAKE_SOURCE_DIR}/resources/Waymark.rc
              -DHOST=${WAYMARK_LINUX_HOST} -P ${CMAKE_SOURCE_DIR}/cmake/dist.cmake)
add_custom_target(dist
    COMMAND ${CMAKE_COMMAND} -DOUT=${CMAKE_BINARY_DIR}/dist ${tested_record} ${dist_args}
    COMMENT "Packing the release" VERBATIM)
# `make dist PREVIOUS=...`: the release with its review sheet, made apart.
find_program(WAYMARK_UNZIP unzip)
if(WAYMARK_LINUX_HOST AND WAYMARK_UNZIP)
    add_test(NAME windows.dist_review_sheet
             COMMAND ${CMAKE_COMMAND} "-DDIST_ARGS=${dist_args}" -DOUT=${CMAKE_BINARY_DIR}/dist-review-test
                     -DPREVIOUS=$<TARGET_FILE:waymark> -DZIP_LIST=${WAYMARK_UNZIP}
                     -P ${CMAKE_SOURCE_DIR}/tests/windows/dist_review_sheet.cmake)
endif()
add_dependencies(dist waymark waymark_chunks)

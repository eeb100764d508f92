# The Wine tests run in parallel, each in a Wine prefix of its own, and
# every Wine program of the tests starts through build/wine/wine64
# (wine64.in), which picks the prefix of the test's ctest worker. Included by
# cmake/windows.cmake before the targets are made, so that
# CMAKE_CROSSCOMPILING_EMULATOR (a test whose command is a Windows
# executable) and WAYMARK_WINE64 (a script's -DWINE=) both name it: a test
# added to tests/windows runs through it without saying so.
# build/wine/prefixes (prefixes.in) boots the prefixes and stops them.
if(NOT WAYMARK_WINE64)
    return()
endif()
set(WAYMARK_WINE_DIR ${CMAKE_BINARY_DIR}/wine)
set(WAYMARK_WINE_PROGRAM ${WAYMARK_WINE64})
get_filename_component(wine_directory ${WAYMARK_WINE_PROGRAM} DIRECTORY)
find_program(WAYMARK_WINESERVER NAMES wineserver PATHS ${wine_directory} NO_DEFAULT_PATH)
find_program(WAYMARK_WINESERVER NAMES wineserver)
if(NOT WAYMARK_WINESERVER)
    message(FATAL_ERROR "wineserver not found beside ${WAYMARK_WINE_PROGRAM}: run tools/install-deps windows")
endif()
foreach(script wine64 prefixes)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/${script}.in ${WAYMARK_WINE_DIR}/${script} @ONLY
                   FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                                    WORLD_EXECUTE)
endforeach()
set(WAYMARK_WINE64 ${WAYMARK_WINE_DIR}/wine64)
set(CMAKE_CROSSCOMPILING_EMULATOR ${WAYMARK_WINE64})

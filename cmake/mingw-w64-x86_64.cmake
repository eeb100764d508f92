# Cross build for 64-bit Windows with Debian's MinGW-w64 toolchain
# (g++-mingw-w64-x86-64, binutils-mingw-w64-x86-64):
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# Programs that run during the build (luac5.1, the chunk checks) are the
# build machine's; libraries and headers come only from the MinGW root, so
# nothing of the build machine's own C library leaks into a Windows binary.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(WAYMARK_MINGW_TRIPLE x86_64-w64-mingw32)
# The POSIX thread model: its C++ library has std::mutex, which GoogleTest
# needs. Nothing of ours starts a thread; the threading library is linked
# statically, so no extra DLL travels with the binaries.
set(CMAKE_C_COMPILER ${WAYMARK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${WAYMARK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${WAYMARK_MINGW_TRIPLE}-windres)
set(CMAKE_DLLTOOL ${WAYMARK_MINGW_TRIPLE}-dlltool)
set(CMAKE_OBJDUMP ${WAYMARK_MINGW_TRIPLE}-objdump)
set(CMAKE_OBJCOPY ${WAYMARK_MINGW_TRIPLE}-objcopy)
set(CMAKE_ADDR2LINE ${WAYMARK_MINGW_TRIPLE}-addr2line)

set(CMAKE_FIND_ROOT_PATH /usr/${WAYMARK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests of Windows executables run under Wine (Debian's wine64).
find_program(WAYMARK_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(WAYMARK_WINE64 NAMES wine64)
if(WAYMARK_WINE64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${WAYMARK_WINE64})
endif()

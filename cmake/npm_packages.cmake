# Installs the npm packages of a test directory (package.json and
# package-lock.json in SOURCE) into WORK, the build tree's directory for
# them, unless the same lock file was installed there before (PACKAGE, a
# package of the lock, is there); and checks that node and npm are there,
# and chromium where the tests need it (tools/install-deps installs them).
#   cmake -DSOURCE=DIR -DWORK=DIR -DPACKAGE=NAME -DNODE=node -DNPM=npm [-DCHROMIUM=chromium] -P npm_packages.cmake
set(tools NODE NPM)
if(DEFINED CHROMIUM)
    list(APPEND tools CHROMIUM)
endif()
foreach(tool IN LISTS tools)
    if(NOT ${tool} OR ${tool} MATCHES "NOTFOUND$")
        message(FATAL_ERROR "the tests of ${SOURCE} need ${tool}: run tools/install-deps, then configure again")
    endif()
endforeach()
file(MAKE_DIRECTORY "${WORK}/tmp")
set(installed "${WORK}/installed-package-lock.json")
if(EXISTS "${installed}" AND EXISTS "${WORK}/node_modules/${PACKAGE}/package.json")
    file(READ "${installed}" before)
    file(READ "${SOURCE}/package-lock.json" now)
    if(before STREQUAL now)
        message(STATUS "the npm packages of ${SOURCE} are installed in ${WORK}")
        return()
    endif()
endif()
file(COPY "${SOURCE}/package.json" "${SOURCE}/package-lock.json" DESTINATION "${WORK}")
# npm's cache and logs stay in the build tree with the packages.
execute_process(COMMAND "${NPM}" ci --no-audit --no-fund --loglevel=error --cache "${WORK}/npm-cache"
                        --logs-dir "${WORK}/npm-logs"
                WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "npm ci in ${WORK} failed (${status})")
endif()
file(COPY_FILE "${SOURCE}/package-lock.json" "${installed}")
message(STATUS "installed the npm packages of ${SOURCE} in ${WORK}")

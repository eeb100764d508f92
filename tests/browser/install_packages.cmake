# Installs the browser tests' npm packages (package.json, package-lock.json
# beside this file) into WORK, the build tree's directory for them, unless
# the same lock file was installed there before; and checks that node and
# chromium are there (tools/install-deps installs both).
#   cmake -DSOURCE=tests/browser -DWORK=<dir> -DNODE=node -DNPM=npm -DCHROMIUM=chromium -P install_packages.cmake
foreach(tool NODE NPM CHROMIUM)
    if(NOT ${tool} OR ${tool} MATCHES "NOTFOUND$")
        message(FATAL_ERROR "the browser tests need ${tool}: run tools/install-deps, then configure again")
    endif()
endforeach()
file(MAKE_DIRECTORY "${WORK}/tmp")
set(installed "${WORK}/installed-package-lock.json")
if(EXISTS "${installed}" AND EXISTS "${WORK}/node_modules/playwright-core/package.json")
    file(READ "${installed}" before)
    file(READ "${SOURCE}/package-lock.json" now)
    if(before STREQUAL now)
        message(STATUS "browser test packages are installed in ${WORK}")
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
message(STATUS "installed the browser test packages in ${WORK}")

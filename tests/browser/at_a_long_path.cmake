# Runs the browser test from DEEP, a directory far below the build tree, with
# its work directory there too: the packages installed in WORK are linked in,
# not installed again.
#   cmake -DNODE=node -DWORK=<installed packages> -DDEEP=<dir> -DTEST=session_report_test.mjs -P at_a_long_path.cmake
foreach(required NODE WORK DEEP TEST)
    if(NOT ${required})
        message(FATAL_ERROR "at_a_long_path.cmake needs -D${required}=...")
    endif()
endforeach()
file(MAKE_DIRECTORY "${DEEP}/work/tmp")
foreach(entry node_modules package.json)
    if(NOT EXISTS "${DEEP}/work/${entry}")
        file(CREATE_LINK "${WORK}/${entry}" "${DEEP}/work/${entry}" SYMBOLIC)
    endif()
endforeach()
execute_process(COMMAND "${NODE}" --test "${TEST}" WORKING_DIRECTORY "${DEEP}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the browser test failed from ${DEEP} (${status})")
endif()

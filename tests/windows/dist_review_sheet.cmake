# `make dist PREVIOUS=...` as the release makes it, into a directory of its
# own: the review sheet against the previous release's Waymark.dll (here
# this build's own, so it says "No change") lies beside the data dictionary,
# in the directory, in the zip and in SHA256SUMS.
#   cmake -DDIST_ARGS=<dist.cmake's -D arguments, ;-separated> -DOUT=<dir> -DPREVIOUS=<Waymark.dll>
#         -DZIP_LIST=unzip -P dist_review_sheet.cmake
# DIST_ARGS ends in "-P dist.cmake": OUT goes before it.
execute_process(COMMAND ${CMAKE_COMMAND} -E env WAYMARK_PREVIOUS=${PREVIOUS} ${CMAKE_COMMAND} -DOUT=${OUT} ${DIST_ARGS}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "dist.cmake with a previous release failed (${status}):\n${out}${err}")
endif()
file(GLOB sheets ${OUT}/*/data-review.md)
file(GLOB dictionaries ${OUT}/*/data-dictionary.md)
file(GLOB archives ${OUT}/*.zip)
if(NOT sheets OR NOT dictionaries OR NOT archives)
    message(FATAL_ERROR "the release in ${OUT} lacks its review sheet, data dictionary or zip")
endif()
file(READ ${sheets} sheet)
if(NOT sheet MATCHES "^# Data review\n" OR NOT sheet MATCHES "\\*\\*No change\\.\\*\\*")
    message(FATAL_ERROR "the review sheet of a release against itself does not say \"No change\":\n${sheet}")
endif()
get_filename_component(release ${sheets} DIRECTORY)
file(READ ${release}/SHA256SUMS sums)
execute_process(COMMAND ${ZIP_LIST} -Z1 ${archives} OUTPUT_VARIABLE members)
if(NOT sums MATCHES "  data-review.md\n" OR NOT members MATCHES "/data-review.md\n")
    message(FATAL_ERROR "data-review.md is missing from SHA256SUMS or from the zip:\n${sums}\n${members}")
endif()
file(REMOVE_RECURSE ${OUT})
message(STATUS "the release holds its review sheet beside the data dictionary")

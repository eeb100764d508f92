# tools/repeated-names.lua on the toolkit's scripts and on copies of them
# with one fault each: the scripts as they are write no wire name or handler
# name twice; a namespace written again in a second subscription row, or a
# handler's name written again anywhere, is a line and a failed run; a file
# of a module it cannot read, or a module without its section of the
# definitions, is a finding too, never a silent pass.
#   cmake -DHOST=waymark-host -DSOURCE=<repository> -DWORK=<dir> -P repeated_names_check.cmake
foreach(required HOST SOURCE WORK)
    if(NOT ${required})
        message(FATAL_ERROR "repeated_names_check.cmake needs -D${required}=...")
    endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(failures "")

# Runs the checker on SCRIPTS; sets out and status.
function(check name scripts)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env "SCRIPTS=${scripts}"
                            "${HOST}" run "${SOURCE}/tools/repeated-names.lua" --journal "${WORK}/${name}.jsonl"
                    OUTPUT_VARIABLE output ERROR_VARIABLE error RESULT_VARIABLE result)
    set(out "${output}" PARENT_SCOPE)
    set(err "${error}" PARENT_SCOPE)
    set(status "${result}" PARENT_SCOPE)
endfunction()

# A copy of the scripts with FIND (which must stand there exactly once)
# replaced by REPLACE in FILE.
function(variant name file find replace)
    file(COPY "${SOURCE}/scripts" DESTINATION "${WORK}/${name}")
    set(path "${WORK}/${name}/scripts/${file}")
    file(READ "${path}" text)
    string(FIND "${text}" "${find}" first)
    string(FIND "${text}" "${find}" last REVERSE)
    if(first EQUAL -1 OR NOT first EQUAL last)
        message(FATAL_ERROR "${name}: ${file} must hold the text to patch exactly once:\n${find}")
    endif()
    string(REPLACE "${find}" "${replace}" text "${text}")
    file(WRITE "${path}" "${text}")
endfunction()

# expect(NAME STATUS LINE...): the run of NAME ended with STATUS and its
# standard output holds every LINE.
macro(expect name expected)
    if(NOT status EQUAL ${expected})
        string(APPEND failures "${name}: status ${status}, not ${expected}:\n${out}${err}\n")
    endif()
    foreach(line ${ARGN})
        string(FIND "${out}" "${line}" at)
        if(at EQUAL -1)
            string(APPEND failures "${name}: the output lacks \"${line}\":\n${out}\n")
        endif()
    endforeach()
endmacro()

check(as_it_is "${SOURCE}/scripts")
expect(as_it_is 0 "\n0 names written more than once in one module; 0 of them in its definitions too\n")
string(FIND "${out}" "not read" at)
if(NOT at EQUAL -1)
    string(APPEND failures "as_it_is: a file or section was not read:\n${out}\n")
endif()

# The namespace of two rows is one slot, written twice.
variant(namespace_again trackers/QxWaymarkImport.lua
        "{ QX_TETHER, \"captureSuccess\"" "{ \"QxTether\", \"captureSuccess\"")
file(READ "${WORK}/namespace_again/scripts/trackers/QxWaymarkImport.lua" text)
string(REPLACE "{ QX_TETHER, \"captureFailure\"" "{ \"QxTether\", \"captureFailure\"" text "${text}")
file(WRITE "${WORK}/namespace_again/scripts/trackers/QxWaymarkImport.lua" "${text}")
check(namespace_again "${WORK}/namespace_again/scripts")
expect(namespace_again 2 "QxWaymarkImport: \"QxTether\" in its code, at trackers/QxWaymarkImport.lua:"
       "\n1 names written more than once in one module;")

# A handler's name is one fact wherever it stands: a key of a parameter
# table is a second writing of it.
variant(handler_as_key trackers/QxWaymarkImport.lua
        "local VIEW = \"View\"\n" "local VIEW = \"View\"\nlocal FINISHING = { importFinishHandler = true }\n")
check(handler_as_key "${WORK}/handler_as_key/scripts")
expect(handler_as_key 2 "QxWaymarkImport: \"importFinishHandler\" in its code, at trackers/QxWaymarkImport.lua:"
       "(handler), trackers/QxWaymarkImport.lua:")

# A label written in a second row of the same list, in the same field.
variant(label_again trackers/QxWaymarkSlideshowRules.lua
        "slideshowMode = { kind = \"flag\", on = \"manual\", off = AUTOMATIC }"
        "slideshowMode = { kind = \"flag\", on = \"manual\", off = AUTOMATIC },\n    other = { kind = \"flag\", on = \"manual\" }")
check(label_again "${WORK}/label_again/scripts")
expect(label_again 2 "QxWaymarkSlideshow: \"manual\" in its code, at trackers/QxWaymarkSlideshowRules.lua:")

# What it cannot read is a finding.
file(COPY "${SOURCE}/scripts" DESTINATION "${WORK}/file_missing")
file(REMOVE "${WORK}/file_missing/scripts/trackers/QxWaymarkVideo.lua")
check(file_missing "${WORK}/file_missing/scripts")
expect(file_missing 2 "QxWaymarkVideo: cannot read trackers/QxWaymarkVideo.lua: its names were not looked at"
       "\n1 files or sections not read\n")

variant(no_section trackers/QxWaymarkDefinitions.lua
        "function definitions.QxWaymarkVideo(" "function definitions.Video(")
check(no_section "${WORK}/no_section/scripts")
expect(no_section 2 "QxWaymarkVideo: no section of its own in trackers/QxWaymarkDefinitions.lua")

if(NOT failures STREQUAL "")
    message(FATAL_ERROR "${failures}")
endif()

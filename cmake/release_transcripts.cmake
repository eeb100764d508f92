# What the release's symbolising tests ran and printed, kept for the README
# (`make release-readme` writes these transcripts into its Release section),
# and what both the tests and the document's check expect of them.
#   transcript_path(SOURCE PATH OUT)
#       PATH as the README shows it: relative to the source tree
#   write_transcript(FILE TEXT)
#       TEXT as a fenced block in FILE, once the test that ran it passed
#       (nothing when FILE is empty: a run by hand keeps no transcript)
#   bridge_call_line(SOURCE OUT)
#       the line of native/bridge.cpp whose call the crash goes through,
#       the line that tools/crash-line must name for the toolkit's frame
function(transcript_path source path out)
    file(RELATIVE_PATH relative "${source}" "${path}")
    set(${out} "${relative}" PARENT_SCOPE)
endfunction()

function(write_transcript file text)
    if(NOT file)
        return()
    endif()
    file(WRITE "${file}.new" "```\n${text}```\n")
    file(RENAME "${file}.new" "${file}")
endfunction()

function(bridge_call_line source out)
    file(STRINGS "${source}/native/bridge.cpp" bridge)
    set(line 0)
    foreach(text IN LISTS bridge)
        math(EXPR line "${line} + 1")
        if(text MATCHES "^    QxNamespace_pushFunctionTable\\(L, waymark::nativeFunctions\\)")
            set(${out} ${line} PARENT_SCOPE)
            return()
        endif()
    endforeach()
    message(FATAL_ERROR "native/bridge.cpp no longer pushes the native function table")
endfunction()

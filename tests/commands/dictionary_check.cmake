# `dictionary --check` as a user runs it, on the toolkit's own definitions:
# each hand-made offending journal fails (status 1) with its finding first,
# naming the journal line. With -DTEST_FILE the journals of that Lua test's
# cases (those matching FILTER) must pass instead: what the toolkit sends
# keeps to its definitions. With -DFINDINGS as well, the kinds of finding
# of all those journals together (what `--check` counts under "findings by
# kind") must be exactly the file's lines: a session that throws free text
# where identifiers belong makes findings, and a new kind fails the test.
#   cmake -DHOST=waymark-host -DFIXTURES=tests/fixtures/journals/offending -P dictionary_check.cmake
#   cmake -DHOST=waymark-host -DTEST_FILE=tests/lua/hostile_test.lua [-DFILTER=text] [-DFINDINGS=file]
#         -P dictionary_check.cmake
function(check_journal journal expected_status expected_first)
    execute_process(COMMAND "${HOST}" dictionary "${journal}" --check
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL expected_status OR NOT err STREQUAL "")
        message(FATAL_ERROR "dictionary ${journal} --check: status ${status}, expected ${expected_status}:\n${out}${err}")
    endif()
    if(expected_first)
        string(REGEX MATCH "^[^\n]*" first "${out}")
        if(NOT first STREQUAL "${journal}:${expected_first}")
            message(FATAL_ERROR "dictionary ${journal} --check: the first finding is\n  ${first}\nexpected\n  "
                                "${journal}:${expected_first}")
        endif()
        if(NOT out MATCHES "; 1 finding\n$")
            message(FATAL_ERROR "dictionary ${journal} --check: expected exactly one finding:\n${out}")
        endif()
    endif()
endfunction()

if(TEST_FILE)
    set(filter)
    if(FILTER)
        set(filter --filter "${FILTER}")
    endif()
    execute_process(COMMAND "${HOST}" test "${TEST_FILE}" ${filter} --keep
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT err MATCHES "kept the test directory ([^\n]+)\n")
        message(FATAL_ERROR "waymark-host test ${TEST_FILE} kept no directory (${status}):\n${out}${err}")
    endif()
    set(kept "${CMAKE_MATCH_1}")
    file(GLOB journals "${kept}/case-*/journal.jsonl")
    if(NOT status EQUAL 0 OR NOT journals)
        file(REMOVE_RECURSE "${kept}")
        message(FATAL_ERROR "waymark-host test ${TEST_FILE} (${status}) left no journals to check:\n${out}${err}")
    endif()
    set(kinds)
    foreach(journal IN LISTS journals)
        execute_process(COMMAND "${HOST}" dictionary "${journal}" --check
                        RESULT_VARIABLE status OUTPUT_VARIABLE checked ERROR_VARIABLE err)
        if(NOT (status EQUAL 0 OR (FINDINGS AND status EQUAL 1)) OR NOT err STREQUAL "")
            file(REMOVE_RECURSE "${kept}")
            message(FATAL_ERROR "the journal of ${TEST_FILE} does not keep to the toolkit's definitions (${status}):\n"
                                "${checked}${err}")
        endif()
        if(checked MATCHES "\nfindings by kind:\n(([ ]+[0-9]+  [^\n]*\n)+)")
            string(REGEX REPLACE "(^|\n) +[0-9]+  " "\\1" found "${CMAKE_MATCH_1}")
            string(REGEX REPLACE "\n$" "" found "${found}")
            string(REPLACE ";" "\\;" found "${found}")
            string(REPLACE "\n" ";" found "${found}")
            list(APPEND kinds ${found})
        endif()
        string(REGEX MATCH "[^\n]+\n$" totals "${checked}")
        string(STRIP "${totals}" totals)
        message(STATUS "${totals}")
    endforeach()
    if(FINDINGS)
        file(STRINGS "${FINDINGS}" expected ENCODING UTF-8)
        list(REMOVE_DUPLICATES kinds)
        list(SORT kinds)
        list(SORT expected)
        if(NOT kinds STREQUAL expected)
            string(REPLACE ";" "\n  " got "${kinds}")
            string(REPLACE ";" "\n  " want "${expected}")
            file(REMOVE_RECURSE "${kept}")
            message(FATAL_ERROR "the kinds of finding in the journals of ${TEST_FILE} are\n  ${got}\nexpected "
                                "(${FINDINGS})\n  ${want}")
        endif()
        message(STATUS "the journals make exactly the kinds of finding in ${FINDINGS}")
    elseif(kinds)
        file(REMOVE_RECURSE "${kept}")
        message(FATAL_ERROR "the journals of ${TEST_FILE} make findings")
    endif()
    file(REMOVE_RECURSE "${kept}")
    return()
endif()

# Each fixture with its one finding, after "JOURNAL:".
set(cases
    "slide_title_text|4: key \"SlideTitleText\" of group \"SlideshowWaymark\" · \"Properties\" · \"TitlesPanel\" (line 2) is declared by no definition"
    "undeclared_event|3: event \"Library\" / \"SearchText\" is declared by no definition"
    "undeclared_group|2: group \"Library\" · \"People\" · \"FaceNames\" is declared by no definition"
    "label_outside_list|2: event \"Import\" / \"View\": the value \"Opened\" is not one of its labels (QxWaymarkImport)"
    "count_not_bucketed|3: key \"TotalImages\" of group \"SlideshowWaymark\" · \"Properties\" · \"PlaybackPanel\" (line 2): the value \"137\" is not one of its buckets (QxWaymarkSlideshow)"
    "size_not_rounded|3: key \"ImageCount\" of group \"WM Reserved\" · \"WM Reserved\" · \"CatlogImageCount\" (line 2): the value \"1937\" is not a multiple of 100 (QxWaymark)"
    "identifier_not_cut|2: event \"map\" / \"User Command\": the value \"map.zoomIn : 2\" still carries a parameter (QxWaymark)"
    "identifier_holding_an_address|2: event \"ModuleChange\" / \"com.corvane.oakmere.library\": the value \"dana.roe@example.net\" is an identifier holding free text (\"@\") (QxWaymark)"
    "count_of_nineteen_digits|3: key \"ImageCount\" of group \"WM Reserved\" · \"WM Reserved\" · \"CatlogImageCount\" (line 2): the value \"4111111111111100000\" is no rounded number as the toolkit writes one (QxWaymark)"
    "unknown_call|2: record \"UsageJournal\" / \"UTLogEventW\" is of no library or call the journal may hold"
    "person_id_an_address|2: record \"CorvanePIP\" / \"CorvanePIPInitializeW\", argument 11 (person id): the value \"dana.roe@example.net\" is not \"NOPERSONGUID@CorvaneID\"")
file(GLOB fixtures "${FIXTURES}/*.jsonl")
list(LENGTH fixtures count)
list(LENGTH cases expected)
if(NOT count EQUAL expected)
    message(FATAL_ERROR "${count} fixtures in ${FIXTURES}, ${expected} cases here: give each fixture its finding")
endif()
foreach(c IN LISTS cases)
    string(FIND "${c}" "|" bar)
    string(SUBSTRING "${c}" 0 ${bar} name)
    math(EXPR from "${bar} + 1")
    string(SUBSTRING "${c}" ${from} -1 finding)
    check_journal("${FIXTURES}/${name}.jsonl" 1 "${finding}")
endforeach()
message(STATUS "every offending journal fails with its finding")

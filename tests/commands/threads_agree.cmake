# A journal command reads a journal file on several threads to the very
# result of one: for each journal, `COMMAND JOURNAL --threads N` for N of 2,
# 3, 7 and the default (every CPU) writes the same standard output and
# standard error, and exits with the same status, as `--threads 1`. Small
# journals on 7 threads are cut into parts of a few lines, so every kind of
# line meets a part's start and end somewhere.
#
# The journals: the tour, every fixture (the offending ones too), the
# journals of the hostile campaign, and journals made here for what a
# reading in parts must get right: a group opened in one part whose keys
# come in later ones, a load of the usage log and group ids opened again
# between, more distinct values than a row keeps, and more kinds of finding
# than `--check` names, met in a part after the first (which the parts
# cannot merge exactly: the journal is read again on one thread).
#
# The journals are made once into WORK (-DMAKE=ON, the tests' fixture);
# each command then reads its share of them (every SHARES-th journal from
# the SHARE-th, counting from 0), so that the shares run side by side.
#   cmake -DHOST=waymark-host -DSOURCE=<repository> -DWORK=<scratch dir> -DMAKE=ON -P threads_agree.cmake
#   cmake -DHOST=waymark-host "-DCOMMAND=dictionary --check" -DSOURCE=<repository> -DWORK=<scratch dir>
#         -DSHARE=0 -DSHARES=4 -P threads_agree.cmake
set(FIXTURES "${SOURCE}/tests/fixtures/journals")
set(HOSTILE "${SOURCE}/tests/lua/hostile_test.lua")
if(NOT MAKE)
    include("${CMAKE_CURRENT_LIST_DIR}/threads_agree_compare.cmake")
    return()
endif()
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/profile")

# The tour's journal, as the data dictionary's is made.
execute_process(COMMAND "${HOST}" run "${SOURCE}/examples/sessions/tour.lua" --profile "${WORK}/profile"
                        --journal "${WORK}/tour.jsonl"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the tour session failed (${status})")
endif()

# Groups across parts. Group 1 (declared, free-text keys) and group 2 (no
# definition's) are opened at the start and filled throughout; keys go to
# a group never opened; the usage log is loaded again halfway, after which
# the first keys of id 1 belong to no group, then id 1 is opened under other
# names and again under its first ones.
set(open1 "{\"lib\":\"UsageJournal\",\"fn\":\"UTNewDataGroup\",\"handle\":1,\"category\":\"OmCameras\",\"subcategory\":\"Catalog\",\"name\":\"CatalogCameraInfo\",\"group\":1}\n")
set(lines "{\"lib\":\"UsageJournal\",\"fn\":\"load\"}\n${open1}")
string(APPEND lines "{\"lib\":\"UsageJournal\",\"fn\":\"UTNewDataGroup\",\"handle\":1,\"category\":\"Nowhere\",\"subcategory\":\"Sub\",\"name\":\"Undeclared\",\"group\":2}\n")
foreach(i RANGE 1 1500)
    string(APPEND lines "{\"lib\":\"UsageJournal\",\"fn\":\"UTLogEvent\",\"handle\":1,\"category\":\"Help\",\"action\":\"ToolTips\",\"value\":\"tip ${i}\"}\n")
    math(EXPR third "${i} % 3")
    math(EXPR fifth "${i} % 5")
    math(EXPR seventh "${i} % 7")
    math(EXPR eleventh "${i} % 11")
    if(third EQUAL 0)
        string(APPEND lines "{\"lib\":\"UsageJournal\",\"fn\":\"UTAddToGroup\",\"handle\":1,\"group\":1,\"key\":\"Camera\",\"value\":\"camera ${i}\"}\n")
    endif()
    if(fifth EQUAL 0)
        string(APPEND lines "{\"lib\":\"UsageJournal\",\"fn\":\"UTAddToGroup\",\"handle\":1,\"group\":2,\"key\":\"Some\",\"value\":\"${i}\"}\n")
    endif()
    if(seventh EQUAL 0)
        string(APPEND lines "{\"lib\":\"UsageJournal\",\"fn\":\"UTAddToGroup\",\"handle\":1,\"group\":1,\"key\":\"Bogus${i}\",\"value\":\"x\"}\n")
    endif()
    if(eleventh EQUAL 0)
        string(APPEND lines "{\"lib\":\"UsageJournal\",\"fn\":\"UTAddToGroup\",\"handle\":1,\"group\":9,\"key\":\"Lost\",\"value\":\"${i}\"}\n")
    endif()
    if(i EQUAL 750)
        string(APPEND lines "{\"lib\":\"UsageJournal\",\"fn\":\"load\"}\n")
        string(APPEND lines "{\"lib\":\"UsageJournal\",\"fn\":\"UTAddToGroup\",\"handle\":1,\"group\":1,\"key\":\"Camera\",\"value\":\"orphan\"}\n")
        string(APPEND lines "{\"lib\":\"UsageJournal\",\"fn\":\"UTNewDataGroup\",\"handle\":1,\"category\":\"GPU\",\"subcategory\":\"GPU Card\",\"name\":\"Card Details\",\"group\":1}\n")
        string(APPEND lines "{\"lib\":\"UsageJournal\",\"fn\":\"UTAddToGroup\",\"handle\":1,\"group\":1,\"key\":\"Camera\",\"value\":\"not a card's\"}\n")
        string(APPEND lines "${open1}{\"lib\":\"UsageJournal\",\"fn\":\"UTNewDataGroup\",\"handle\":1,\"category\":\"Nowhere\",\"subcategory\":\"Sub\",\"name\":\"Undeclared\",\"group\":2}\n")
    endif()
endforeach()
file(WRITE "${WORK}/groups_across_parts.jsonl" "${lines}")

# Past the report's listing limits, across parts: 2500 groups under five
# names (500 a name may be listed, 2000 in all), eleven keys each (20000
# keys may be listed in all), every tenth group filled again after the next
# two were opened (a key that comes late, often in a later part).
# (Written a group at a time: a CMake string copied whole on every append
# would make this quadratic.)
set(journal "${WORK}/groups_past_listing_limits.jsonl")
file(WRITE "${journal}" "{\"lib\":\"UsageJournal\",\"fn\":\"load\"}\n")
foreach(g RANGE 1 2500)
    math(EXPR name "${g} % 5")
    set(lines "")
    string(APPEND lines "{\"lib\":\"UsageJournal\",\"fn\":\"UTNewDataGroup\",\"handle\":1,\"category\":\"C\",\"subcategory\":\"S\",\"name\":\"N${name}\",\"group\":${g}}\n")
    foreach(k RANGE 1 10)
        string(APPEND lines "{\"lib\":\"UsageJournal\",\"fn\":\"UTAddToGroup\",\"handle\":1,\"group\":${g},\"key\":\"K${k}\",\"value\":\"${g}\"}\n")
    endforeach()
    math(EXPR tenth "${g} % 10")
    if(tenth EQUAL 2 AND g GREATER 2)
        math(EXPR earlier "${g} - 2")
        string(APPEND lines "{\"lib\":\"UsageJournal\",\"fn\":\"UTAddToGroup\",\"handle\":1,\"group\":${earlier},\"key\":\"K1\",\"value\":\"late\"}\n")
    endif()
    file(APPEND "${journal}" "${lines}")
endforeach()

# The report's timeline across parts: a dialog before the participation
# notice is scheduled and the notice long after; 40 categories, more than
# have lanes, first seen in every part; module changes among 40 modules,
# more than are named, so that a part starts in a module an earlier part
# entered; and more lines than columns.
set(args "\"KX\",\"Oakmere\",\"13.1\",\"1\",\"en_US\",-1,65552,\"/x\",\"OM4\",0,\"a\",\"b\",0,4,true")
set(lines "{\"lib\":\"host\",\"fn\":\"dialog\",\"title\":\"Before\",\"message\":\"m\"}\n")
string(APPEND lines "{\"lib\":\"CorvanePIP\",\"fn\":\"CorvanePIPInitializeW\",\"args\":[${args}]}\n")
foreach(i RANGE 1 3000)
    math(EXPR category "${i} * 7 % 40")
    string(APPEND lines "{\"lib\":\"UsageJournal\",\"fn\":\"UTLogEvent\",\"handle\":1,\"category\":\"Cat${category}\",\"action\":\"A\",\"value\":\"v\"}\n")
    math(EXPR change "${i} % 37")
    if(change EQUAL 0)
        math(EXPR left "${i} / 37 % 40")
        math(EXPR entered "(${i} / 37 + 1) % 40")
        string(APPEND lines "{\"lib\":\"UsageJournal\",\"fn\":\"UTLogEvent\",\"handle\":1,\"category\":\"ModuleChange\",\"action\":\"m${left}\",\"value\":\"m${entered}\"}\n")
    endif()
    if(i EQUAL 1500 OR i EQUAL 2500)
        string(APPEND lines "{\"lib\":\"host\",\"fn\":\"dialog\",\"title\":\"Notice ${i}\",\"message\":\"m\"}\n")
    endif()
endforeach()
file(WRITE "${WORK}/timeline_across_parts.jsonl" "${lines}")

# Kinds of finding past those named, in a later part. The first line makes
# 1200 kinds (a display name that is no text, by its place), of which the
# first 1000 are named; after some 200 KB of other lines, one record makes
# 1000 kinds of another sort and the next three of the first 1000: on one
# thread they count under their names. The two records lie in the last
# eighth of the file, so on 2 and 3 threads they share the last part, whose
# own 1000 kinds are then full when the three come.
set(ones "1")
foreach(i RANGE 2 1200)
    string(APPEND ones ",1")
endforeach()
set(addresses "\"a@b\"")
foreach(i RANGE 2 1000)
    string(APPEND addresses ",\"a@b\"")
endforeach()
set(lines "{\"lib\":\"CorvanePIP\",\"fn\":\"CorvanePIPSetProductDisplayNameW\",\"status\":0,\"names\":[${ones}]}\n")
foreach(i RANGE 1 2000)
    string(APPEND lines "{\"lib\":\"UsageJournal\",\"fn\":\"UTLogEvent\",\"handle\":1,\"category\":\"Help\",\"action\":\"ToolTips\",\"value\":\"tip\"}\n")
endforeach()
string(APPEND lines "{\"lib\":\"CorvanePIP\",\"fn\":\"CorvanePIPSetProductDisplayNameW\",\"status\":0,\"names\":[${addresses}]}\n")
string(APPEND lines "{\"lib\":\"CorvanePIP\",\"fn\":\"CorvanePIPSetProductDisplayNameW\",\"status\":0,\"names\":[1,1,1]}\n")
file(WRITE "${WORK}/kinds_past_those_named.jsonl" "${lines}")

# The hostile campaign's journals.
execute_process(COMMAND "${HOST}" test "${HOSTILE}" --filter "hostile campaign" --keep
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT err MATCHES "kept the test directory ([^\n]+)\n")
    message(FATAL_ERROR "waymark-host test ${HOSTILE} kept no directory (${status}):\n${out}${err}")
endif()
set(kept "${CMAKE_MATCH_1}")
file(GLOB hostile "${kept}/case-*/journal.jsonl")
set(index 0)
foreach(journal IN LISTS hostile)
    math(EXPR index "${index} + 1")
    file(COPY_FILE "${journal}" "${WORK}/hostile-${index}.jsonl")
endforeach()
file(REMOVE_RECURSE "${kept}")
if(index EQUAL 0)
    message(FATAL_ERROR "the hostile campaign (${HOSTILE}) left no journals")
endif()

file(REMOVE_RECURSE "${WORK}/profile")

// The notification path: the host's QxObservations.notifyObservers delivering
// into the real toolkit, started once in this process, with the journal off.
// A case is a Lua loop of notifications, so what is measured is the delivery
// and the handlers, not the way in from C++.
//
// The floors are what this architecture cannot go below: the host's
// delivery to an empty Lua handler, and that handler calling one native
// function that does nothing (every report of the toolkit is at least one
// native call).
//
// Wall time: a case and its floor run in the same process, in alternating
// batches of a few milliseconds each, and the table shows the median of the
// paired ratios. A shared machine's load moves both halves of a pair alike,
// so it falls out of the ratio, which the medians of separate runs minutes
// apart did not allow.
//
// Instructions (--instructions): the same cases in a child process under
// callgrind, each measured from a full collection through several whole
// collection cycles, so that the garbage a path makes is paid for in its own
// count; and again with the collector stopped, which leaves the collector's
// share.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>

#include <regex.h>
#include <unistd.h>  // environ

#include "bench_support.h"
#include "shared_names.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define WAYMARK_CALLGRIND 1
#else
#define WAYMARK_CALLGRIND 0
#endif

namespace waymark::bench {
namespace {

// Wall time: pairs of batches per case, and how long each batch runs.
constexpr int kPairs = 21;
constexpr double kBatchSeconds = 10e-3;

// Instructions: whole collection cycles per case, within these bounds on the
// notifications sent (a path that makes no garbage never ends a cycle).
constexpr double kCycles = 2;
constexpr int kMinimumCalls = 100;
constexpr int kMaximumCalls = 12000;
// Notifications under the count and call hooks, for the Lua figures.
constexpr int kHookedCalls = 100;

// The per-notification budget on this machine, and how far above the floor
// of delivery plus one native call a logged command may be.
constexpr double kBudgetSeconds = 10e-6;
constexpr double kLoggedCommandFloorRatio = 3.0;

enum class Floor { none, emptyHandler, nativeCall };

struct NotificationCase {
    const char* name;  // benchmark name, "notify/..."
    const char* label;
    Floor floor;       // the floor the path is compared with
    bool emits;        // whether each notification must reach the usage log
    const char* ns;
    const char* key;
    // Lua: an array of {value1, value2}; the runner sends them in turn,
    // going on where the previous batch stopped.
    const char* alternatives;
};

constexpr const char kSlideshowProperties[] = R"lua({ { {
    cropToFill = true, useFrameColor = true, frameStrokeWidth = 12, useDropShadow = true,
    dropShadowOpacity = 0.3, dropShadowOffset = 0.6, dropShadowRadius = 0.1,
    showVanity = true, vanityOpacity = 1, vanityScale = 0.5, showCustomObjects = true,
    forEachAdornment = function(_, fn)
        fn({ adornment_type = "text" }); fn({ adornment_type = "text" }); fn({ adornment_type = "image" })
    end,
    useGradientOverlay = true, gradientOpacity = 0, introScreen = true, introIdentityPlateScale = 0.1,
    playMusic = true, musicSourceFiles = { "a.mp3", "b.mp3" }, speed = 4, transitionSpeed = 1,
    applyPanAndZoom = true, zoomRatio = 25, soundtrackPriority = 0.8, repeatForever = true, screen = 1,
    quality = "high", imageArray = (function() local t = {} for i = 1, 250 do t[i] = i end return t end)(),
    showGuides = true,
} } })lua";

constexpr const char kImportParameters[] = R"lua({ { "finished", {
    importBehavior = "copyToLibrary", generateDNGProxies = true, generateDNGProxiesLater = false,
    ignoreSuspectedDuplicates = true, destRoot = "/Volumes/Backup", doCopyToBackupFolder = true,
    Import_add_photos_to_collection = false, previewBuildQuality = "finalRender",
    crSettingsName = "Vivid Landscape", metadataPresetID = "preset-7", keywords = "beach, dusk",
    tokens = "{{date}}-{{seq}}", renamingTokensOn = true, importDestinationFolderPath = "/Pictures",
    autoSegmentMethod = "autoSegment_Date", shootNameFormat = "%Y/%m-%d", importDestinationUseSubfolder = true,
} } })lua";

const NotificationCase kCases[] = {
    {"notify/floor-empty-handler", "floor: delivery to an empty handler", Floor::none, false,
     "WaymarkBench", "empty", "{ {} }"},
    {"notify/floor-native-call", "floor: that handler + one native call", Floor::emptyHandler, false,
     "WaymarkBench", "native", "{ {} }"},
    {"notify/command-filtered", "command filtered out by the core", Floor::emptyHandler, false,
     "QxCommand", "willPerformCommandWithID", "{ { 'qx.library.rating.3' } }"},
    {"notify/command-logged", "command logged (cut, event)", Floor::nativeCall, true,
     "QxCommand", "willPerformCommandWithID", "{ { 'qx.slideshow.startPlayback = fromStart' } }"},
    // More identifiers than the core keeps cleaned: every one is cleaned anew.
    {"notify/command-logged-new", "  ... each identifier one not seen lately", Floor::nativeCall, true,
     "QxCommand", "willPerformCommandWithID",
     "(function() local t = {} for i = 1, 2000 do t[i] = { 'qx.slideshow.step' .. i .. ' = ' .. i } end "
     "return t end)()"},
    {"notify/adjustment-repeated", "develop adjustment, repeat suppressed", Floor::emptyHandler, false,
     "DevelopModuleSpecial", "Adjustments", "{ { 'Exposure2012' } }"},
    {"notify/adjustment-reported", "develop adjustment reported", Floor::nativeCall, true,
     "DevelopModuleSpecial", "Adjustments", "{ { 'Exposure2012' }, { 'Contrast2012' } }"},
    {"notify/slideshow-properties", "slideshow \"Properties\" (six groups)", Floor::nativeCall, true,
     "SlideshowWaymark", "Properties", kSlideshowProperties},
    {"notify/import-finished", "import finish", Floor::nativeCall, true,
     "QxImport", "ImportProcessFinished", kImportParameters},
    {"notify/unsubscribed-namespace", "notification nobody subscribes to", Floor::emptyHandler, false,
     "NobodyListens", "anything", "{ {} }"},
    {"notify/unsubscribed-key", "  ... a key nobody takes, in a busy namespace", Floor::emptyHandler, false,
     "DevelopModuleSpecial", "NoSuchKey", "{ {} }"},
};

const NotificationCase& floorCase(Floor floor) {
    return floor == Floor::nativeCall ? kCases[1] : kCases[0];
}

const char* floorText(Floor floor) {
    return floor == Floor::nativeCall ? "vs handler + native call" : "vs empty handler";
}

// "notify/command-logged" -> "instructions/command-logged": the key of a
// case's instruction figures.
std::string instructionsKey(const NotificationCase& c) {
    return "instructions/" + std::string(c.name).substr(std::string("notify/").size());
}

// The native function of the second floor.
int doNothing(lua_State*) {
    return 0;
}

constexpr const char kFloorHandlers[] = R"lua(
local doNothing = ...
local observer = {}
QxObservations.addObserver("WaymarkBench", "empty", observer, function() end)
QxObservations.addObserver("WaymarkBench", "native", observer, function() doNothing() end)
)lua";

// Returns the runner of one case: function(minimum, maximum, cycles), which
// sends `minimum` notifications and goes on while fewer than `maximum` are
// sent and the collector has ended fewer than `cycles` cycles since
// gc.cycles was last set to 0. Returns how many it sent.
constexpr const char kRunner[] = R"lua(
local namespace, key, alternatives, gc = ...
local notify = QxObservations.notifyObservers
local count = #alternatives
local sent = 0
return function(minimum, maximum, cycles)
    local n = 0
    while n < minimum or (n < maximum and gc.cycles < cycles) do
        local values = alternatives[sent % count + 1]
        sent = sent + 1
        n = n + 1
        notify(namespace, key, values[1], values[2])
    end
    return n
end
)lua";

// ---------------------------------------------------------------------------
// Collection cycles: a userdata that nothing references has a finalizer that
// counts one more cycle in the table `gc` and leaves a new such userdata, so
// the count goes up once at the end of every cycle.
// ---------------------------------------------------------------------------
int gcTable = LUA_NOREF;
int sentinelMetatable = LUA_NOREF;

void leaveSentinel(lua_State* L) {
    lua_newuserdata(L, 1);
    lua_rawgeti(L, LUA_REGISTRYINDEX, sentinelMetatable);
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
}

// __gc of the sentinel. Stack: the userdata.
int sentinelCollected(lua_State* L) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, gcTable);  // gc
    lua_getfield(L, -1, "cycles");               // gc, cycles
    const lua_Number cycles = lua_tonumber(L, -1);
    lua_pop(L, 1);
    lua_pushnumber(L, cycles + 1);
    lua_setfield(L, -2, "cycles");
    lua_pop(L, 1);
    leaveSentinel(L);
    return 0;
}

// Makes the table `gc` and the first sentinel. Stack: +1, the table.
void pushCycleCounter(lua_State* L) {
    if (gcTable == LUA_NOREF) {
        lua_newtable(L);
        lua_pushnumber(L, 0);
        lua_setfield(L, -2, "cycles");
        gcTable = luaL_ref(L, LUA_REGISTRYINDEX);
        lua_newtable(L);
        lua_pushcfunction(L, sentinelCollected);
        lua_setfield(L, -2, "__gc");
        sentinelMetatable = luaL_ref(L, LUA_REGISTRYINDEX);
        leaveSentinel(L);
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, gcTable);
}

// A full collection, after which the count of cycles starts at 0.
void collectAndRestartCycles(lua_State* L) {
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_rawgeti(L, LUA_REGISTRYINDEX, gcTable);
    lua_pushnumber(L, 0);
    lua_setfield(L, -2, "cycles");
    lua_pop(L, 1);
}

double cyclesEnded(lua_State* L) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, gcTable);
    lua_getfield(L, -1, "cycles");
    const double cycles = lua_tonumber(L, -1);
    lua_pop(L, 2);
    return cycles;
}

// ---------------------------------------------------------------------------
// Preparing a case
// ---------------------------------------------------------------------------

// What one notification of a case sent to the usage log, per notification.
struct Emitted {
    double events = 0, groups = 0, keys = 0;
    bool any() const { return events + groups + keys > 0; }
};

struct Prepared {
    int runner = LUA_NOREF;  // registry reference of the runner
    Emitted emitted;
    std::string problem;     // why the case cannot be measured
};

std::map<const NotificationCase*, Prepared>& prepared() {
    static std::map<const NotificationCase*, Prepared> cases;
    return cases;
}

// Calls the runner: at least `minimum` notifications, then on until
// `cycles` collection cycles ended or `maximum` were sent. Returns how many
// were sent, or -1 with the error in `error`.
int run(lua_State* L, int runner, int minimum, int maximum, double cycles, std::string& error) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, runner);
    lua_pushinteger(L, minimum);
    lua_pushinteger(L, maximum);
    lua_pushnumber(L, cycles);
    if (lua_pcall(L, 3, 1, 0) != 0) {
        error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "error";
        lua_pop(L, 1);
        return -1;
    }
    const int sent = static_cast<int>(lua_tointeger(L, -1));
    lua_pop(L, 1);
    return sent;
}

int run(lua_State* L, int runner, int count, std::string& error) {
    return run(L, runner, count, count, 0, error);
}

// The journal on for the life of the object, in the file `journal`: the
// check of what a case sends.
class JournalOn {
public:
    explicit JournalOn(const std::filesystem::path& journal) { setenv(names::kJournalVariable, journal.c_str(), 1); }
    // Empty rather than removed: see countingEnvironment().
    ~JournalOn() { setenv(names::kJournalVariable, "", 1); }
    JournalOn(const JournalOn&) = delete;
    JournalOn& operator=(const JournalOn&) = delete;
};

// Runs `notifications` of the case with the journal on, and counts its lines.
Emitted traced(lua_State* L, int runner, int notifications, const std::filesystem::path& journal) {
    std::string error;
    {
        JournalOn on(journal);
        run(L, runner, notifications, error);
    }
    Emitted emitted;
    std::ifstream in(journal);
    std::string line;
    while (std::getline(in, line)) {
        if (line.find("\"fn\":\"UTLogEvent\"") != std::string::npos) emitted.events += 1;
        if (line.find("\"fn\":\"UTNewDataGroup\"") != std::string::npos) emitted.groups += 1;
        if (line.find("\"fn\":\"UTAddToGroup\"") != std::string::npos) emitted.keys += 1;
    }
    emitted.events /= notifications;
    emitted.groups /= notifications;
    emitted.keys /= notifications;
    return emitted;
}

// Makes the runner once, then checks with the journal on that the case does
// what its label says: a reporting path reaches the usage log on every
// notification, the others never do.
const Prepared& prepare(const NotificationCase& c) {
    auto& cases = prepared();
    if (auto found = cases.find(&c); found != cases.end()) return found->second;
    Prepared& p = cases[&c];
    host::Host& host = startedSession();
    lua_State* L = host.state();

    static bool floorsMade = false;
    std::string error;
    if (!floorsMade) {
        lua_pushcfunction(L, doNothing);
        if (!callLua(L, kFloorHandlers, "=floors", 1, 0, error)) {
            p.problem = error;
            return p;
        }
        floorsMade = true;
    }
    lua_pushstring(L, c.ns);
    lua_pushstring(L, c.key);
    if (!callLua(L, std::string("return ") + c.alternatives, "=alternatives", 0, 1, error)) {
        p.problem = error;
        lua_settop(L, 0);
        return p;
    }
    pushCycleCounter(L);
    if (!callLua(L, kRunner, "=runner", 4, 1, error)) {
        p.problem = error;
        lua_settop(L, 0);
        return p;
    }
    p.runner = luaL_ref(L, LUA_REGISTRYINDEX);

    const size_t errorsBefore = host.errors().size();
    TempDirectory scratch;
    traced(L, p.runner, 2, scratch.path() / "warm-up.jsonl");  // a repeat filter now holds its value
    p.emitted = traced(L, p.runner, 2, scratch.path() / "journal.jsonl");
    if (host.errors().size() != errorsBefore) {
        p.problem = "script error: " + host.errors().back();
    } else if (p.emitted.any() != c.emits) {
        p.problem = c.emits ? "sent nothing to the usage log" : "sent something to the usage log";
    }
    return p;
}

// The first problem of the case or of its floor; empty when both can run.
std::string problemOf(const NotificationCase& c) {
    if (const Prepared& p = prepare(c); !p.problem.empty()) return p.problem;
    if (c.floor != Floor::none) {
        if (const Prepared& f = prepare(floorCase(c.floor)); !f.problem.empty()) return "floor: " + f.problem;
    }
    return "";
}

// ---------------------------------------------------------------------------
// Wall time
// ---------------------------------------------------------------------------

// Seconds per notification of one batch of `count`, or NaN on an error.
double batch(lua_State* L, int runner, int count, std::string& error) {
    const int64_t began = nowNs();
    if (run(L, runner, count, error) < 0) return std::nan("");
    return static_cast<double>(nowNs() - began) * 1e-9 / count;
}

// How many notifications make a batch of about kBatchSeconds, found by
// doubling; also the warm-up of the case.
int batchSize(lua_State* L, int runner, std::string& error) {
    for (int count = 1;; count *= 2) {
        const double seconds = batch(L, runner, count, error);
        if (std::isnan(seconds)) return 0;
        if (seconds * count >= kBatchSeconds / 4 || count >= (1 << 24)) {
            return std::max(1, static_cast<int>(kBatchSeconds / seconds));
        }
    }
}

void runPairs(benchmark::State& state, const NotificationCase& c) {
    if (const std::string problem = problemOf(c); !problem.empty()) {
        state.SkipWithError(problem.c_str());
        return;
    }
    host::Host& host = startedSession();
    lua_State* L = host.state();
    const size_t errorsBefore = host.errors().size();
    const bool paired = c.floor != Floor::none;
    const int caseRunner = prepared()[&c].runner;
    const int floorRunner = paired ? prepared()[&floorCase(c.floor)].runner : LUA_NOREF;
    std::string error;
    // Every case starts from the same heap: no garbage of the one before.
    lua_gc(L, LUA_GCCOLLECT, 0);
    std::vector<double> caseSeconds, floorSeconds, ratios;
    for (auto _ : state) {
        const int caseCount = batchSize(L, caseRunner, error);
        const int floorCount = paired && caseCount ? batchSize(L, floorRunner, error) : 0;
        double total = 0;
        for (int pair = 0; pair < kPairs && error.empty(); ++pair) {
            // Half the pairs run the floor first, so that neither half is
            // always the one that follows the other.
            double caseTime = 0, floorTime = 0;
            if (paired && pair % 2) floorTime = batch(L, floorRunner, floorCount, error);
            caseTime = batch(L, caseRunner, caseCount, error);
            if (paired && pair % 2 == 0) floorTime = batch(L, floorRunner, floorCount, error);
            caseSeconds.push_back(caseTime);
            total += caseTime * caseCount;
            if (paired) {
                floorSeconds.push_back(floorTime);
                ratios.push_back(caseTime / floorTime);
            }
        }
        state.SetIterationTime(total);
    }
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    if (host.errors().size() != errorsBefore) {
        state.SkipWithError(host.errors().back().c_str());
        return;
    }
    state.counters["case_s"] = median(caseSeconds);
    state.counters["pairs"] = static_cast<double>(caseSeconds.size());
    if (paired) {
        state.counters["floor_s"] = median(floorSeconds);
        state.counters["ratio"] = median(ratios);
        state.counters["ratio_q1"] = lowerQuartile(ratios);
        state.counters["ratio_q3"] = upperQuartile(ratios);
    }
}

std::string emittedText(const Emitted& e) {
    if (!e.any()) return "sends nothing";
    std::string text;
    auto add = [&text](double n, const char* one, const char* many) {
        if (n == 0) return;
        if (!text.empty()) text += ", ";
        text += formatCount(n) + " " + (n == 1 ? one : many);
    };
    add(e.events, "event", "events");
    add(e.groups, "group", "groups");
    add(e.keys, "key", "keys");
    return "sends " + text;
}

TableSection wallTimeSection(const Results& results) {
    TableSection section{"notification path (wall time)", "median per call", "ratio to floor", {}};
    for (const NotificationCase& c : kCases) {
        if (!results.has(c.name)) continue;
        const double seconds = results.counter(c.name, "case_s");
        TableRow row{c.label, formatNs(seconds), "", "", "", c.name, {{"case_s", seconds}}};
        if (c.floor == Floor::none) {
            row.detail = "the floor; median of " + formatCount(results.counter(c.name, "pairs")) + " batches";
            section.rows.push_back(row);
            continue;
        }
        const double ratio = results.counter(c.name, "ratio");
        const double q1 = results.counter(c.name, "ratio_q1");
        const double q3 = results.counter(c.name, "ratio_q3");
        row.ratio = formatRatio(ratio);
        row.detail = std::string(floorText(c.floor)) + " (" + formatNs(results.counter(c.name, "floor_s")) +
                     "), middle half of " + formatCount(results.counter(c.name, "pairs")) + " pairs " +
                     formatRatio(q1) + " to " + formatRatio(q3) + "; " + emittedText(prepared()[&c].emitted);
        row.figures.insert(row.figures.end(), {{"floor_s", results.counter(c.name, "floor_s")},
                                               {"ratio", ratio},
                                               {"ratio_q1", q1},
                                               {"ratio_q3", q3},
                                               {"pairs", results.counter(c.name, "pairs")}});
        const std::string name = c.name;
        if (name == "notify/command-logged") {
            row.goal = std::string("<= 3x floor: ") + (ratio <= kLoggedCommandFloorRatio ? "met" : "NOT met") + "; ";
        }
        if (name != floorCase(Floor::nativeCall).name) {
            row.goal += std::string("<= 10 µs: ") + (seconds <= kBudgetSeconds ? "met" : "NOT met");
        }
        section.rows.push_back(row);
    }
    return section;
}

// ---------------------------------------------------------------------------
// Instructions
// ---------------------------------------------------------------------------

// Counts what the Lua state asks of its allocator while a case runs,
// passing every call on to the state's own allocator.
struct AllocationCount {
    lua_Alloc inner = nullptr;
    void* innerData = nullptr;
    double allocated = 0;  // bytes requested, growths included
};

void* countingAllocate(void* ud, void* block, size_t oldSize, size_t newSize) {
    auto* count = static_cast<AllocationCount*>(ud);
    if (newSize > oldSize) count->allocated += static_cast<double>(newSize - oldSize);
    return count->inner(count->innerData, block, oldSize, newSize);
}

// Lua instructions and function calls while a case runs (count and call
// hooks).
struct HookCount {
    double instructions = 0;
    double calls = 0;
};
HookCount hookCount;

void countHook(lua_State*, lua_Debug* event) {
    if (event->event == LUA_HOOKCOUNT) {
        hookCount.instructions += 1;
    } else if (event->event == LUA_HOOKCALL) {
        hookCount.calls += 1;
    }
}

// POSIX extended expressions, as the benchmark library's own filter takes
// them; std::regex is avoided because GCC 12 warns inside it in the
// sanitizer build, and warnings are errors.
bool matches(const std::string& filter, const std::string& name) {
    if (filter.empty() || filter == "all") return true;
    const bool negated = filter[0] == '-';
    regex_t expression;
    if (::regcomp(&expression, filter.c_str() + (negated ? 1 : 0), REG_EXTENDED | REG_NOSUB) != 0) return false;
    const bool found = ::regexec(&expression, name.c_str(), 0, nullptr, 0) == 0;
    ::regfree(&expression);
    return found != negated;
}

#if WAYMARK_CALLGRIND
// Counts one case in the child under callgrind and reports its figures; the
// instructions are in the dumps named after the case.
bool countCase(lua_State* L, const NotificationCase& c) {
    const std::string key = instructionsKey(c);
    const int runner = prepared()[&c].runner;
    std::string error;
    auto report = [&key](const char* figure, double value) { reportValue((key + ":" + figure).c_str(), value); };

    // The Lua figures, hooks on: deterministic, and no part of the counts.
    lua_Hook oldHook = lua_gethook(L);
    const int oldMask = lua_gethookmask(L), oldCount = lua_gethookcount(L);
    hookCount = {};
    lua_sethook(L, countHook, LUA_MASKCOUNT | LUA_MASKCALL, 1);
    run(L, runner, kHookedCalls, error);
    lua_sethook(L, oldHook, oldMask, oldCount);
    report("lua_instructions", hookCount.instructions / kHookedCalls);
    report("lua_calls", hookCount.calls / kHookedCalls);

    // With the collector: from a full collection through kCycles cycles.
    AllocationCount allocation;
    allocation.inner = lua_getallocf(L, &allocation.innerData);
    collectAndRestartCycles(L);
    lua_setallocf(L, countingAllocate, &allocation);
    CALLGRIND_ZERO_STATS;
    CALLGRIND_TOGGLE_COLLECT;
    const int calls = run(L, runner, kMinimumCalls, kMaximumCalls, kCycles, error);
    CALLGRIND_TOGGLE_COLLECT;
    CALLGRIND_DUMP_STATS_AT(key.c_str());
    lua_setallocf(L, allocation.inner, allocation.innerData);
    if (calls <= 0) {
        std::cerr << "waymark-bench: " << c.name << ": " << error << "\n";
        return false;
    }
    report("calls", calls);
    report("cycles", cyclesEnded(L));
    report("allocated", allocation.allocated / calls);

    // The same number with the collector stopped, through the same tests
    // of the runner's loop (no number of cycles ends it).
    collectAndRestartCycles(L);
    lua_gc(L, LUA_GCSTOP, 0);
    CALLGRIND_ZERO_STATS;
    CALLGRIND_TOGGLE_COLLECT;
    run(L, runner, kMinimumCalls, calls, HUGE_VAL, error);
    CALLGRIND_TOGGLE_COLLECT;
    // A named text: the request reads it after the statement that makes a
    // temporary has ended.
    const std::string stoppedDump = key + "/collector-stopped";
    CALLGRIND_DUMP_STATS_AT(stoppedDump.c_str());
    lua_gc(L, LUA_GCRESTART, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    return error.empty();
}
#endif

// One dump of callgrind: the name it was dumped at and its total of
// instructions ("desc: Trigger: Client Request: NAME", "totals: N").
bool readDump(const std::filesystem::path& file, std::string& name, double& instructions) {
    std::ifstream in(file);
    std::string line;
    const std::string trigger = "desc: Trigger: Client Request: ";
    bool named = false, counted = false;
    while (std::getline(in, line)) {
        if (line.rfind(trigger, 0) == 0) {
            name = line.substr(trigger.size());
            named = true;
        } else if (line.rfind("totals: ", 0) == 0) {
            instructions = std::stod(line.substr(8));
            counted = true;
        }
    }
    return named && counted;
}

// The sizes of the two environments the instructions are counted in.
constexpr size_t kCountingVariables = 2;
constexpr size_t kPaddedVariables = 250;

// The count in the fixed environment of 2 variables beside the count with
// 250, to the instruction.
std::string paddedText(double instructions, double padded) {
    auto whole = [](double n) { return std::to_string(std::llround(n)); };
    const std::string counted = whole(instructions) + " a call with " + std::to_string(kCountingVariables) +
                                " environment variables, ";
    const std::string where = std::to_string(kPaddedVariables) + " variables";
    if (std::isnan(padded)) return counted + where + " not counted";
    return counted + whole(padded) + " with " + where;
}

TableSection instructionSection(const Results& results) {
    TableSection section{"notification path (instructions, callgrind)", "per call", "ratio to floor", {}};
    for (const NotificationCase& c : kCases) {
        const std::string key = instructionsKey(c);
        if (!results.has(key)) continue;
        const double instructions = results.counter(key, "instructions");
        const double stopped = results.counter(key, "instructions_collector_stopped");
        const double calls = results.counter(key, "calls");
        const double cycles = results.counter(key, "cycles");
        TableRow row{c.label, formatInstructions(instructions), "", "", "", key, {}};
        if (c.floor != Floor::none) {
            const double floor = results.counter(instructionsKey(floorCase(c.floor)), "instructions");
            row.ratio = formatRatio(instructions / floor);
            row.detail = std::string(floorText(c.floor)) + " (" + formatInstructions(floor) + "); ";
            row.figures.push_back({"ratio", instructions / floor});
        } else {
            row.detail = "the floor; ";
        }
        row.detail += "collector " + formatInstructions(instructions - stopped) + ", allocates " +
                      formatBytes(results.counter(key, "allocated")) + "; " +
                      formatCount(results.counter(key, "lua_instructions")) + " Lua instructions, " +
                      formatCount(results.counter(key, "lua_calls")) + " calls; " + formatCount(cycles) +
                      (cycles == 1 ? " cycle in " : " cycles in ") + formatCount(calls) + " calls; " +
                      paddedText(instructions, results.counter(key, "instructions_padded_environment"));
        for (const char* figure : {"instructions", "instructions_collector_stopped", "allocated", "lua_instructions",
                                   "lua_calls", "cycles", "calls", "instructions_padded_environment"}) {
            row.figures.push_back({figure, results.counter(key, figure)});
        }
        section.rows.push_back(row);
    }
    return section;
}

}  // namespace

namespace {
// Moves the journal variable to the end of the list, in place (valgrind
// hands the child its environment in an order of its own): a look-up then
// meets it after every other variable, as one of a stand-in would.
void journalVariableLast() {
    const size_t length = std::strlen(names::kJournalVariable);
    char** list = environ;
    for (size_t i = 0; list != nullptr && list[i] != nullptr; ++i) {
        if (std::strncmp(list[i], names::kJournalVariable, length) != 0 || list[i][length] != '=') continue;
        char* entry = list[i];
        for (; list[i + 1] != nullptr; ++i) list[i] = list[i + 1];
        list[i] = entry;
        return;
    }
}
}  // namespace

int instructionChild(const std::string& filter) {
#if WAYMARK_CALLGRIND
    journalVariableLast();
    host::Host& host = startedSession();
    lua_State* L = host.state();
    std::vector<const NotificationCase*> chosen;
    for (const NotificationCase& c : kCases) {
        if (!matches(filter, c.name)) continue;
        if (c.floor != Floor::none) chosen.push_back(&floorCase(c.floor));
        chosen.push_back(&c);
    }
    std::map<const NotificationCase*, bool> counted;
    for (const NotificationCase* c : chosen) {
        if (counted[c]) continue;
        counted[c] = true;
        if (const std::string problem = problemOf(*c); !problem.empty()) {
            std::cerr << "waymark-bench: " << c->name << ": " << problem << "\n";
            return 1;
        }
        if (!countCase(L, *c)) return 1;
    }
    if (!host.errors().empty()) {
        std::cerr << "waymark-bench: script error: " << host.errors().front() << "\n";
        return 1;
    }
    return 0;
#else
    (void)filter;
    std::cerr << "waymark-bench: built without valgrind/callgrind.h\n";
    return 1;
#endif
}

namespace {

// The environments the counts are made in: a fixed one, so that the counts
// do not change with the caller's, of `size` variables: padding, PATH and
// the journal variable, empty (the journal off), which the child moves to
// the end of its list. It is there from the start so that
// the checks of what a case sends, which switch the journal on and off,
// change an entry rather than add one: an added variable has the C library
// copy the whole list into the heap, whose layout would then differ with
// the list's length.
std::vector<std::string> countingEnvironment(size_t size) {
    const std::vector<std::string> fixed{"PATH=/usr/bin:/bin", std::string(names::kJournalVariable) + "="};
    std::vector<std::string> environment;
    for (size_t i = fixed.size(); i < size; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "WAYMARK_BENCH_PADDING_%03zu=", i);
        environment.push_back(name + std::string(16, 'x'));
    }
    environment.insert(environment.end(), fixed.begin(), fixed.end());
    return environment;
}

// One child under callgrind in `environment`: its reported values, and its
// dumps' instructions by case name.
bool countIn(const std::vector<std::string>& environment, const std::string& filter,
             const std::filesystem::path& scratch, std::map<std::string, double>& values,
             std::map<std::string, double>& dumps, std::string& error) {
    std::filesystem::create_directories(scratch);
    const std::filesystem::path out = scratch / "callgrind.out";
    const std::vector<std::string> valgrind{"valgrind", "--tool=callgrind", "--quiet", "--collect-atstart=no",
                                            "--callgrind-out-file=" + out.string()};
    if (!runChild({"--instructions-child", filter}, values, error, valgrind, &environment)) return false;
    for (const auto& entry : std::filesystem::directory_iterator(scratch)) {
        std::string name;
        double instructions = 0;
        if (entry.path().filename().string().rfind("callgrind.out.", 0) != 0 ||
            !readDump(entry.path(), name, instructions)) {
            continue;
        }
        dumps[name] = instructions;
    }
    return true;
}

}  // namespace

bool countInstructions(const std::string& filter, const std::filesystem::path& scratch, Results& results,
                       std::string& error) {
    std::map<std::string, double> values, dumps, paddedValues, paddedDumps;
    if (!countIn(countingEnvironment(kCountingVariables), filter, scratch / "fixed", values, dumps, error) ||
        !countIn(countingEnvironment(kPaddedVariables), filter, scratch / "padded", paddedValues, paddedDumps,
                 error)) {
        return false;
    }
    for (const auto& [name, value] : values) {
        const size_t colon = name.rfind(':');
        results.set(name.substr(0, colon), name.substr(colon + 1), value);
    }
    const std::string stoppedSuffix = "/collector-stopped";
    for (const auto& [name, instructions] : dumps) {
        const bool stopped = name.size() > stoppedSuffix.size() &&
                             name.compare(name.size() - stoppedSuffix.size(), stoppedSuffix.size(), stoppedSuffix) == 0;
        const std::string key = stopped ? name.substr(0, name.size() - stoppedSuffix.size()) : name;
        const double calls = results.counter(key, "calls");
        results.set(key, stopped ? "instructions_collector_stopped" : "instructions", instructions / calls);
        // The padded run makes the same number of calls: its values are
        // reported in the same way.
        auto padded = paddedDumps.find(name);
        const auto paddedCalls = paddedValues.find(key + ":calls");
        if (!stopped && padded != paddedDumps.end() && paddedCalls != paddedValues.end())
            results.set(key, "instructions_padded_environment", padded->second / paddedCalls->second);
    }
    return true;
}

void registerNotificationBenchmarks() {
    for (const NotificationCase& c : kCases) {
        benchmark::RegisterBenchmark(c.name, [&c](benchmark::State& state) { runPairs(state, c); })
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kNanosecond);
    }
    addSection(wallTimeSection);
    addSection(instructionSection);
}

}  // namespace waymark::bench

// The notification path: the host's QxObservations.notifyObservers delivering
// into the real toolkit, started once in this process, with the journal off.
// Each benchmark iteration is one call into a Lua loop of kBatch
// notifications, so what is measured is the delivery and the handlers, not
// the way in from C++.
//
// The floors are what this architecture cannot go below: the host's
// delivery to an empty Lua handler, and that handler calling one native
// function that does nothing (every report of the toolkit is at least one
// native call).
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <fstream>
#include <iostream>
#include <map>

#include "bench_support.h"

// Under `valgrind --tool=callgrind --collect-atstart=no` only the measured
// loops are collected, so a profile shows the path and not the start.
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define WAYMARK_PROFILE_TOGGLE() CALLGRIND_TOGGLE_COLLECT
#define WAYMARK_PROFILE_DUMP(name) CALLGRIND_DUMP_STATS_AT(name)
#define WAYMARK_UNDER_VALGRIND() (RUNNING_ON_VALGRIND != 0)
#else
#define WAYMARK_PROFILE_TOGGLE() ((void)0)
#define WAYMARK_PROFILE_DUMP(name) ((void)(name))
#define WAYMARK_UNDER_VALGRIND() false
#endif

namespace waymark::bench {
namespace {

constexpr int kBatch = 100;

// The per-notification budget on this machine, and how far above the floor
// of delivery plus one native call a logged command may be.
constexpr double kBudgetSeconds = 10e-6;
constexpr double kLoggedCommandFloorRatio = 3.0;

enum class Floor { none, emptyHandler, nativeCall };

struct NotificationCase {
    const char* name;  // benchmark name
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
    {"notify/floor-native-call", "floor: that handler + one native call", Floor::none, false,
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

// Returns the runner of one case: function(n) sending n notifications.
constexpr const char kRunner[] = R"lua(
local namespace, key, alternatives = ...
local notify = QxObservations.notifyObservers
local count = #alternatives
local sent = 0
return function(n)
    for _ = 1, n do
        local values = alternatives[sent % count + 1]
        sent = sent + 1
        notify(namespace, key, values[1], values[2])
    end
end
)lua";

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

// Runs `notifications` of the case with the journal on, and counts its lines.
Emitted traced(lua_State* L, int runner, int notifications, const std::filesystem::path& journal) {
    setenv("WAYMARK_TRACE", journal.c_str(), 1);
    lua_rawgeti(L, LUA_REGISTRYINDEX, runner);
    lua_pushinteger(L, notifications);
    if (lua_pcall(L, 1, 0, 0) != 0) lua_pop(L, 1);
    unsetenv("WAYMARK_TRACE");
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
    if (!callLua(L, std::string("return ") + c.alternatives, "=alternatives", 0, 1, error) ||
        !callLua(L, kRunner, "=runner", 3, 1, error)) {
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

void runNotifications(benchmark::State& state, const NotificationCase& c) {
    const Prepared& p = prepare(c);
    if (!p.problem.empty()) {
        state.SkipWithError(p.problem.c_str());
        return;
    }
    host::Host& host = startedSession();
    lua_State* L = host.state();
    const size_t errorsBefore = host.errors().size();
    // Every case starts from the same heap: no garbage of the one before.
    lua_gc(L, LUA_GCCOLLECT, 0);
    WAYMARK_PROFILE_TOGGLE();
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, p.runner);
        lua_pushinteger(L, kBatch);
        if (lua_pcall(L, 1, 0, 0) != 0) {
            WAYMARK_PROFILE_TOGGLE();
            state.SkipWithError(lua_tostring(L, -1));
            lua_pop(L, 1);
            return;
        }
    }
    WAYMARK_PROFILE_TOGGLE();
    state.counters["items"] = kBatch;
    if (host.errors().size() != errorsBefore) state.SkipWithError(host.errors().back().c_str());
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

std::vector<TableRow> notificationRows(const Results& results) {
    std::vector<TableRow> rows;
    const double floorEmpty = results.secondsPerItem(kCases[0].name);
    const double floorNative = results.secondsPerItem(kCases[1].name);
    for (const NotificationCase& c : kCases) {
        if (!results.has(c.name)) continue;
        const double seconds = results.secondsPerItem(c.name);
        TableRow row{"notification", c.label, formatNs(seconds), "", "", ""};
        if (c.floor != Floor::none) {
            const bool native = c.floor == Floor::nativeCall;
            row.ratio = formatRatio(seconds / (native ? floorNative : floorEmpty));
            row.detail = std::string(native ? "vs handler + native call; " : "vs empty handler; ") +
                         emittedText(prepared()[&c].emitted);
            const bool logged = std::string(c.name) == "notify/command-logged";
            if (logged) {
                const bool met = seconds <= kLoggedCommandFloorRatio * floorNative;
                row.goal = std::string("<= 3x floor: ") + (met ? "met" : "NOT met");
            }
            const bool inBudget = seconds <= kBudgetSeconds;
            row.goal += std::string(row.goal.empty() ? "" : "; ") + "<= 10 µs: " + (inBudget ? "met" : "NOT met");
        } else {
            row.ratio = formatRatio(1.0);
            row.detail = "the floor";
        }
        rows.push_back(row);
    }
    return rows;
}

const char* floorName(Floor floor) {
    switch (floor) {
        case Floor::emptyHandler: return kCases[0].name;
        case Floor::nativeCall: return kCases[1].name;
        case Floor::none: break;
    }
    return "";
}

}  // namespace

int instructionsChild(int notifications) {
    if (!WAYMARK_UNDER_VALGRIND()) {
        std::cerr << "waymark-bench: --instructions runs under valgrind --tool=callgrind --collect-atstart=no\n";
        return 2;
    }
    host::Host& host = startedSession();
    lua_State* L = host.state();
    const int batches = std::max(1, notifications / kBatch);
    for (const NotificationCase& c : kCases) {
        const Prepared& p = prepare(c);
        if (!p.problem.empty()) {
            std::cerr << "waymark-bench: " << c.name << ": " << p.problem << "\n";
            return 1;
        }
        // A first batch outside the count, as the benchmarks' own warm-up,
        // then every batch counted into one dump of the case's name.
        for (int pass = 0; pass < 2; ++pass) {
            lua_gc(L, LUA_GCCOLLECT, 0);
            if (pass == 1) WAYMARK_PROFILE_TOGGLE();
            for (int b = 0; b < (pass == 0 ? 1 : batches); ++b) {
                lua_rawgeti(L, LUA_REGISTRYINDEX, p.runner);
                lua_pushinteger(L, kBatch);
                if (lua_pcall(L, 1, 0, 0) != 0) {
                    std::cerr << "waymark-bench: " << c.name << ": " << lua_tostring(L, -1) << "\n";
                    return 1;
                }
            }
            if (pass == 1) WAYMARK_PROFILE_TOGGLE();
        }
        WAYMARK_PROFILE_DUMP(c.name);
        std::cout << c.name << "\t" << batches * kBatch << "\t" << floorName(c.floor) << "\t" << c.label << "\n";
    }
    return 0;
}

void registerNotificationBenchmarks() {
    for (const NotificationCase& c : kCases) {
        benchmark::RegisterBenchmark(c.name, [&c](benchmark::State& state) { runNotifications(state, c); })
            ->Repetitions(9)
            ->MinTime(0.1)
            ->Unit(benchmark::kNanosecond);
    }
    addRows(notificationRows);
}

}  // namespace waymark::bench

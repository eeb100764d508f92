// Start-up: loading the toolkit's chunks (precompiled, as the library
// carries them, against compiling their source), and a whole start of the
// toolkit split into its phases: loading the manifest, the core and the
// trackers; QxWaymark:initializeCpip(); and within it the registration
// (regObserver). A start happens once per process, so each start runs in a
// child process of its own with a fresh profile.
//
// Memory is what the Lua state allocates: every byte asked of its allocator
// during a phase, and what the toolkit keeps once started (after a full
// collection).
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "bench_support.h"
#include "shared_names.h"
#include "toolkit_modules.h"

namespace waymark::bench {
namespace {

// Counts what a Lua state asks of its allocator. Blocks come from realloc
// and go back to free, as with the allocator of luaL_newstate, so the
// counting allocator can take over a state that is already running.
struct AllocationCounter {
    double allocated = 0;  // bytes requested, growths included
    double live = 0;       // bytes held now, relative to when counting began
};

void* countingAllocate(void* ud, void* block, size_t oldSize, size_t newSize) {
    auto* counter = static_cast<AllocationCounter*>(ud);
    if (newSize == 0) {
        counter->live -= static_cast<double>(oldSize);
        std::free(block);
        return nullptr;
    }
    void* grown = std::realloc(block, newSize);
    if (grown) {
        if (newSize > oldSize) counter->allocated += static_cast<double>(newSize - oldSize);
        counter->live += static_cast<double>(newSize) - static_cast<double>(oldSize);
    }
    return grown;
}

// A Lua state of its own whose allocations are counted.
class CountedState {
public:
    CountedState() : L_(lua_newstate(countingAllocate, &counter_)) {}
    ~CountedState() { lua_close(L_); }
    CountedState(const CountedState&) = delete;
    CountedState& operator=(const CountedState&) = delete;
    lua_State* get() const { return L_; }
    const AllocationCounter& counter() const { return counter_; }

private:
    AllocationCounter counter_;
    lua_State* L_;
};

struct Chunk {
    std::string name;
    std::string bytes;
};

// The twelve modules as the library carries them (precompiled) or as
// their source files hold them.
std::vector<Chunk> toolkitChunks(bool precompiled) {
    std::vector<Chunk> chunks;
    host::ToolkitLibrary& library = startedSession().toolkit();
    for (const ToolkitModule& module : kToolkitModules) {
        std::string bytes;
        if (precompiled) {
            bytes = std::string(library.resource("LUA", module.resource, names::kResourceLanguage));
        } else {
            std::ifstream in(module.source, std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            bytes = text.str();
        }
        chunks.push_back({std::string("=") + module.resource, std::move(bytes)});
    }
    return chunks;
}

void loadChunks(benchmark::State& state, bool precompiled) {
    const std::vector<Chunk> chunks = toolkitChunks(precompiled);
    for (const Chunk& c : chunks) {
        if (c.bytes.empty()) {
            state.SkipWithError(("no chunk " + c.name).c_str());
            return;
        }
    }
    CountedState counted;
    lua_State* L = counted.get();
    const double before = counted.counter().allocated;
    for (auto _ : state) {
        for (const Chunk& c : chunks) {
            if (luaL_loadbuffer(L, c.bytes.data(), c.bytes.size(), c.name.c_str()) != 0) {
                state.SkipWithError(lua_tostring(L, -1));
                return;
            }
            lua_pop(L, 1);
        }
    }
    state.counters["allocated"] = (counted.counter().allocated - before) / static_cast<double>(state.iterations());
    double bytes = 0;
    for (const Chunk& c : chunks) bytes += static_cast<double>(c.bytes.size());
    state.counters["bytes"] = bytes;
}

// The probe of a start: marks the end of loading (the core exporting its
// table) and wraps initializeCpip and regObserver with marks, so that the
// start itself runs unchanged between them.
constexpr const char kStartProbe[] = R"lua(
local mark = ...
local plainExport = export
function export(name, value)
    if name == "QxWaymark" and type(value) == "table" and value.initializeCpip then
        mark("loaded")
        local initialize, register = value.initializeCpip, value.regObserver
        value.initializeCpip = function(...)
            mark("initialize")
            initialize(...)
            mark("initialized")
        end
        value.regObserver = function(...)
            mark("register")
            register(...)
            mark("registered")
        end
    end
    return plainExport(name, value)
end
)lua";

struct Mark {
    int64_t ns;
    double allocated;
};

AllocationCounter childCounter;
std::map<std::string, Mark> childMarks;

int markPhase(lua_State* L) {
    childMarks[luaL_checkstring(L, 1)] = {nowNs(), childCounter.allocated};
    return 0;
}

// `again`: the measured start is the second one in its profile. The first
// start of a profile also reports the initial preferences and stores the
// three preferences the core keeps, each a durable write of the host's
// preferences file; a later start does neither.
void startupChildRun(benchmark::State& state, bool again) {
    for (auto _ : state) {
        TempDirectory profile;
        std::map<std::string, double> values;
        std::string error;
        if (again && !runChild({"--startup-child", profile.path().string()}, values, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        values.clear();
        if (!runChild({"--startup-child", profile.path().string()}, values, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        state.SetIterationTime(values["load_s"]);
        for (const auto& [name, value] : values) state.counters[name] = value;
    }
}

TableSection startupSection(const Results& results) {
    TableSection section{"start-up", "median", "ratio", {}};
    auto& rows = section.rows;
    const char* compiled = "startup/load-chunks-precompiled";
    const char* source = "startup/load-chunks-source";
    const std::string count = std::to_string(std::size(kToolkitModules));
    if (results.has(compiled) && results.has(source)) {
        const double precompiledTime = results.secondsPerItem(compiled);
        const double sourceTime = results.secondsPerItem(source);
        const double chunkBytes = results.counter(compiled, "bytes");
        const double chunkAllocated = results.counter(compiled, "allocated");
        rows.push_back({"load the " + count + " precompiled chunks", formatDuration(precompiledTime),
                        formatRatio(precompiledTime / sourceTime),
                        "vs source; " + formatBytes(chunkBytes) + " of chunks, allocates " +
                            formatBytes(chunkAllocated),
                        "",
                        compiled,
                        {{"seconds", precompiledTime}, {"bytes", chunkBytes}, {"allocated", chunkAllocated}}});
        const double sourceBytes = results.counter(source, "bytes");
        const double sourceAllocated = results.counter(source, "allocated");
        rows.push_back({"compile the " + count + " modules from source", formatDuration(sourceTime), formatRatio(1.0),
                        formatBytes(sourceBytes) + " of source, allocates " + formatBytes(sourceAllocated),
                        "",
                        source,
                        {{"seconds", sourceTime}, {"bytes", sourceBytes}, {"allocated", sourceAllocated}}});
    }
    const char* start = "startup/start";
    if (results.has(start)) {
        auto phase = [&](const char* label, const std::string& prefix) {
            const double seconds = results.counter(start, prefix + "_s");
            const double allocated = results.counter(start, prefix + "_allocated");
            rows.push_back({label, formatDuration(seconds), "", "allocates " + formatBytes(allocated), "",
                            std::string(start) + "/" + prefix,
                            {{"seconds", seconds}, {"allocated", allocated}}});
        };
        phase("start: manifest, core and trackers loaded and run", "load");
        phase("start: QxWaymark:initializeCpip()", "initialize");
        phase("  ... of which the registration (regObserver)", "register");
        const char* again = "startup/start-again";
        if (results.has(again)) {
            const double initialize = results.counter(again, "initialize_s");
            const double registration = results.counter(again, "register_s");
            rows.push_back({"  ... in a profile started before: initializeCpip()", formatDuration(initialize), "",
                            "regObserver " + formatDuration(registration) +
                                "; the first start also writes the core's preferences",
                            "",
                            again,
                            {{"initialize_s", initialize}, {"register_s", registration}}});
        }
        const double retained = results.counter(start, "retained");
        rows.push_back({"the started toolkit's Lua memory", formatBytes(retained), "",
                        "after a full collection, over the bare host; median of " +
                            std::to_string(results.repetitions(start)) + " processes",
                        "",
                        std::string(start) + "/retained",
                        {{"bytes", retained}}});
    }
    return section;
}

}  // namespace

int startupChild(const char* profile) {
    Session session({}, profile);
    lua_State* L = session.host->state();
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_setallocf(L, countingAllocate, &childCounter);
    lua_pushcfunction(L, markPhase);
    std::string error;
    if (!callLua(L, kStartProbe, "=probe", 1, 0, error)) {
        std::cerr << "waymark-bench: " << error << "\n";
        return 1;
    }
    childMarks["start"] = {nowNs(), childCounter.allocated};
    if (!session.host->runString("assert(host.start())", "=start", error) || !session.host->errors().empty()) {
        std::cerr << "waymark-bench: the toolkit did not start: "
                  << (error.empty() ? session.host->errors().front() : error) << "\n";
        return 1;
    }
    for (const char* name : {"loaded", "initialize", "initialized", "register", "registered"}) {
        if (!childMarks.count(name)) {
            std::cerr << "waymark-bench: the start never reached " << name << "\n";
            return 1;
        }
    }
    auto report = [](const char* prefix, const char* from, const char* to) {
        const Mark& a = childMarks[from];
        const Mark& b = childMarks[to];
        reportValue((std::string(prefix) + "_s").c_str(), static_cast<double>(b.ns - a.ns) * 1e-9);
        reportValue((std::string(prefix) + "_allocated").c_str(), b.allocated - a.allocated);
    };
    report("load", "start", "loaded");
    report("initialize", "initialize", "initialized");
    report("register", "register", "registered");
    lua_gc(L, LUA_GCCOLLECT, 0);
    reportValue("retained", childCounter.live);
    return 0;
}

void registerStartupBenchmarks() {
    benchmark::RegisterBenchmark("startup/load-chunks-precompiled", [](benchmark::State& s) { loadChunks(s, true); })
        ->Repetitions(5)
        ->MinTime(0.1)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("startup/load-chunks-source", [](benchmark::State& s) { loadChunks(s, false); })
        ->Repetitions(5)
        ->MinTime(0.1)
        ->Unit(benchmark::kMicrosecond);
    for (bool again : {false, true}) {
        benchmark::RegisterBenchmark(again ? "startup/start-again" : "startup/start",
                                     [again](benchmark::State& s) { startupChildRun(s, again); })
            ->Iterations(1)
            ->Repetitions(15)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    addSection(startupSection);
}

}  // namespace waymark::bench

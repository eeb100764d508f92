/*
 * Supplies what the benchmarks share: one started toolkit session per process, Lua calls, child
 * processes that report figures as text lines, memory readings, and the store the tables are made
 * from. Figures reach Results as Google Benchmark runs through add or as single values through
 * set, and its accessors reduce repetitions to medians. Table makers queued with addSection run
 * only when tableSections is called with the finished results. A missing figure is NaN throughout:
 * the median of nothing yields it and the format functions print it as "-".
 */
#include "bench_support.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>

extern char** environ;

namespace waymark::bench {

int64_t nowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

TempDirectory::TempDirectory() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/waymark-bench-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) throw std::runtime_error("cannot create a directory under " + pattern);
    path_ = buffer.data();
}

TempDirectory::~TempDirectory() {
    // With an error code the removal reports failure instead of throwing, which a destructor must
    // not do; the result is ignored.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

Session::Session(const std::filesystem::path& catalog, const std::filesystem::path& profile) {
    host::HostOptions options;
    options.toolkit = host::executableDirectory() / "Waymark.dll";
    // ownProfile is declared before host, so its directory exists by now and is removed only after
    // the host is destroyed.
    options.profile = profile.empty() ? ownProfile.path() : profile;
    options.catalog = catalog;
    host = std::make_unique<host::Host>(options);
}

host::Host& startedSession() {
    static Session session;
    // The initializer of this static runs the start once, on the first call. A failed start ends
    // the process with status 2, so callers only ever get a started host.
    static bool started = [] {
        std::string error;
        // The slideshow module: its commands are the core's to log.
        if (!session.host->runString("host.configure { module = 'slideshow' }; assert(host.start())", "=start",
                                     error)) {
            std::cerr << "waymark-bench: the toolkit did not start: " << error << "\n";
            std::exit(2);
        }
        if (!session.host->errors().empty()) {
            std::cerr << "waymark-bench: script errors at start: " << session.host->errors().front() << "\n";
            std::exit(2);
        }
        return true;
    }();
    (void)started;
    return *session.host;
}

bool callLua(lua_State* L, const std::string& source, const char* name, int nargs, int nresults, std::string& error) {
    if (luaL_loadbuffer(L, source.data(), source.size(), name) != 0) {
        error = lua_tostring(L, -1);
        // A failed load leaves its message above the untouched arguments; both go, as after a
        // failed call.
        lua_pop(L, 1 + nargs);
        return false;
    }
    // With three arguments the stack a b c chunk becomes chunk a b c, the order lua_pcall expects.
    lua_insert(L, -(nargs + 1));  // the chunk below its arguments
    // lua_pcall removes the chunk and its arguments either way, so on failure only the error value
    // is left to pop.
    if (lua_pcall(L, nargs, nresults, 0) != 0) {
        // An error value that is neither a string nor a number converts to null, hence the
        // fallback text.
        error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "error";
        lua_pop(L, 1);
        return false;
    }
    return true;
}

bool runProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments, std::string& output,
                std::string& error, const std::vector<std::string>* environment) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        error = "cannot make a pipe";
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child writes its standard output into the pipe; both original descriptors are then
    // closed in it, as the duplicate is enough.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);

    std::vector<std::string> argvText{program.string()};
    argvText.insert(argvText.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers refer to the strings in argvText, which must not change or go before the
    // spawn. The same holds for envp and environmentText.
    for (std::string& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> environmentText = environment != nullptr ? *environment : std::vector<std::string>{};
    std::vector<char*> envp;
    for (std::string& e : environmentText) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argvText.front().c_str(), &actions, nullptr, argv.data(),
                          environment != nullptr ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to drop its own write end: while it stays open, the read loop below would
    // never see the end of the output.
    close(pipeFds[1]);
    if (rc != 0) {
        close(pipeFds[0]);
        error = "cannot run " + program.string();
        return false;
    }
    // The output is read to its end before waiting. A child that filled the pipe would otherwise
    // block on its write while the parent blocked in waitpid.
    output.clear();
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // Death by a signal counts as failure, just like a nonzero exit status.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = program.filename().string() + (arguments.empty() ? "" : " " + arguments.front()) + " failed";
        return false;
    }
    return true;
}

bool runChild(const std::vector<std::string>& arguments, std::map<std::string, double>& values, std::string& error,
              const std::vector<std::string>& wrapper, const std::vector<std::string>* environment) {
    const std::filesystem::path self = host::executableDirectory() / "waymark-bench";
    std::string output;
    bool ran = false;
    if (wrapper.empty()) {
        ran = runProgram(self, arguments, output, error, environment);
    } else {
        // The wrapper's first entry becomes the program and the rest its leading arguments:
        // {valgrind, OPTION} with {MODE, FILTER} runs valgrind OPTION waymark-bench MODE FILTER.
        std::vector<std::string> rest(wrapper.begin() + 1, wrapper.end());
        rest.push_back(self.string());
        rest.insert(rest.end(), arguments.begin(), arguments.end());
        ran = runProgram(wrapper.front(), rest, output, error, environment);
    }
    if (!ran) return false;
    // Reading stops at the first pair that does not parse, so names may hold no blanks. Entries
    // already in values stay unless the child reports the same name.
    std::istringstream lines(output);
    std::string name;
    double value;
    while (lines >> name >> value) values[name] = value;
    return true;
}

void reportValue(const char* name, double value) {
    // 17 significant digits bring a double through text and back unchanged.
    std::printf("%s %.17g\n", name, value);
}

double residentBytes() {
    std::ifstream statm("/proc/self/statm");
    double pages = 0, resident = 0;
    statm >> pages >> resident;
    // statm counts in pages: 2560 resident pages of 4096 bytes are 10 MiB.
    return resident * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// VmHWM follows a restart of the peak; getrusage's maximum does not.
double peakResidentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) * 1024.0;  // kB
    }
    // Reached only when the status file gave no VmHWM line.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) * 1024.0;  // KiB on Linux
}

bool restartPeakResident() {
    std::ofstream clearRefs("/proc/self/clear_refs");
    clearRefs << "5";
    // The stream buffers the write; without the flush a refusal by the kernel would not show in
    // the state returned below.
    clearRefs.flush();
    return static_cast<bool>(clearRefs);
}

// ---------------------------------------------------------------------------

void Results::add(const benchmark::BenchmarkReporter::Run& run) {
    // Google Benchmark also reports aggregates over the repetitions; they are dropped, since the
    // medians here are taken from the single runs.
    if (run.run_type != benchmark::BenchmarkReporter::Run::RT_Iteration || run.error_occurred) return;
    // The function name is the name as registered, without the suffixes for iterations,
    // repetitions or manual time, so lookups by registered name find it.
    runs_[run.run_name.function_name].push_back(run);
}

void Results::set(const std::string& name, const std::string& figure, double value) {
    figures_[name][figure] = value;
}

bool Results::has(const std::string& name) const {
    // In a layout every name is present while nothing is stored, so rows appear and their figures
    // come out as NaN.
    return layout_ || runs_.count(name) != 0 || figures_.count(name) != 0;
}

Results Results::layout() {
    Results results;
    results.layout_ = true;
    return results;
}

double median(std::vector<double> values) {
    if (values.empty()) return std::nan("");
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    // For 1, 2, 3, 4 this is (2 + 3) / 2 = 2.5.
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double lowerQuartile(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // An odd count leaves its middle value out of both halves: of 1 to 5 the lower half is 1, 2
    // (1.5) and the upper 4, 5 (4.5). A single value leaves both halves empty, so both quartiles
    // are NaN.
    values.resize(values.size() / 2);
    return median(values);
}

double upperQuartile(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    values.erase(values.begin(), values.begin() + static_cast<std::ptrdiff_t>((values.size() + 1) / 2));
    return median(values);
}

double Results::secondsPerItem(const std::string& name) const {
    auto found = runs_.find(name);
    if (found == runs_.end()) return std::nan("");
    std::vector<double> values;
    for (const auto& run : found->second) {
        double items = 1;
        if (auto c = run.counters.find("items"); c != run.counters.end()) items = c->second.value;
        // The accumulated time covers all iterations of the run: 2 s over 1000 iterations of 4
        // items each is 0.0005 s per item.
        values.push_back(run.real_accumulated_time / static_cast<double>(run.iterations) / items);
    }
    return median(values);
}

double Results::counter(const std::string& name, const std::string& counter) const {
    // A figure set directly wins over a counter of the same name.
    if (auto set = figures_.find(name); set != figures_.end()) {
        if (auto figure = set->second.find(counter); figure != set->second.end()) return figure->second;
    }
    auto found = runs_.find(name);
    if (found == runs_.end()) return std::nan("");
    std::vector<double> values;
    for (const auto& run : found->second) {
        // Runs without the counter are skipped; if none has it, the median of the empty list is
        // NaN.
        if (auto c = run.counters.find(counter); c != run.counters.end()) values.push_back(c->second.value);
    }
    return median(values);
}

size_t Results::repetitions(const std::string& name) const {
    auto found = runs_.find(name);
    return found == runs_.end() ? 0 : found->second.size();
}

namespace {
std::vector<SectionMaker>& sectionMakers() {
    // Created on first use, so a section can be added at any point, even during static
    // initialization.
    static std::vector<SectionMaker> makers;
    return makers;
}

std::string printed(const char* format, double value) {
    char text[64];
    // The format must take exactly one double; longer text is cut to fit the buffer.
    std::snprintf(text, sizeof text, format, value);
    return text;
}
}  // namespace

void addSection(SectionMaker maker) {
    sectionMakers().push_back(std::move(maker));
}

std::vector<TableSection> tableSections(const Results& results) {
    std::vector<TableSection> sections;
    for (const SectionMaker& make : sectionMakers()) {
        TableSection section = make(results);
        if (!section.rows.empty()) sections.push_back(std::move(section));
    }
    return sections;
}

std::string formatNs(double seconds) {
    if (std::isnan(seconds)) return "-";
    double ns = seconds * 1e9;
    if (ns < 1000) return printed("%.0f ns", ns);
    return printed("%.2f µs", ns / 1000);
}

std::string formatDuration(double seconds) {
    if (std::isnan(seconds)) return "-";
    if (seconds < 1e-3) return printed("%.1f µs", seconds * 1e6);
    if (seconds < 1) return printed("%.1f ms", seconds * 1e3);
    return printed("%.2f s", seconds);
}

std::string formatBytes(double bytes) {
    if (std::isnan(bytes)) return "-";
    // The magnitude picks the unit because differences can be negative: -2048 prints as "-2.0
    // KiB".
    if (std::fabs(bytes) < 1024) return printed("%.0f B", bytes);
    if (std::fabs(bytes) < 10 * 1024) return printed("%.1f KiB", bytes / 1024);
    if (std::fabs(bytes) < 1024 * 1024) return printed("%.0f KiB", bytes / 1024);
    return printed("%.1f MiB", bytes / (1024 * 1024));
}

std::string formatRatio(double ratio) {
    if (std::isnan(ratio)) return "-";
    // 2.4 prints as "2.40x", 12.3 as "12x".
    return printed(ratio < 10 ? "%.2fx" : "%.0fx", ratio);
}

std::string formatCount(double count) {
    if (std::isnan(count)) return "-";
    return printed("%.0f", count);
}

std::string formatInstructions(double n) {
    if (std::isnan(n)) return "-";
    if (n < 1000) return printed("%.0f", n);
    // 7123 prints as "7.12 k", 199400 as "199 k".
    if (n < 10e3) return printed("%.2f k", n / 1e3);
    if (n < 1e6) return printed("%.0f k", n / 1e3);
    return printed("%.2f M", n / 1e6);
}

}  // namespace waymark::bench

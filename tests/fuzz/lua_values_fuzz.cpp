// Fuzz target: arbitrary Lua values, made from the fuzzer's bytes, handed to
// the toolkit's native functions and to every live subscription
// (lua_values.lua). One host and one started toolkit serve every input; the
// journal goes to the null device. A handler that raises into the delivery,
// a crash or a sanitizer report is a finding.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "host.h"
#include "shared_names.h"

namespace {

namespace fs = std::filesystem;
using waymark::host::Host;
using waymark::host::HostOptions;

// The session's files, made at the first input and removed at exit.
Host& session() {
    static std::optional<Host> host;
    if (host) return *host;
    std::string pattern = (fs::temp_directory_path() / "waymark-fuzz-lua-XXXXXX").string();
    WAYMARK_FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
    static const fs::path dir = pattern;
    std::atexit([] {
        host.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    });
    // No policy key of the machine decides the run.
    setenv(waymark::names::kRegistryRootVariable, (dir / "registry").c_str(), 1);
    setenv(waymark::names::kJournalVariable, "/dev/null", 1);
    fs::create_directories(dir / "profile");
    // The toolkit and the outside libraries stay mapped for the whole run:
    // libFuzzer reads the coverage counters of every library it has seen
    // after each input, and the toolkit releases the outside libraries when
    // it is terminated (one of the native functions).
    // They are the libraries beside the toolkit.
    const fs::path toolkit = WAYMARK_FUZZ_TOOLKIT;
    for (const auto& entry : fs::directory_iterator(toolkit.parent_path())) {
        if (entry.path().extension() == toolkit.extension())
            WAYMARK_FUZZ_CHECK(dlopen(entry.path().c_str(), RTLD_NOW | RTLD_NODELETE) != nullptr);
    }
    host.emplace(HostOptions{WAYMARK_FUZZ_TOOLKIT, dir / "profile", {}, "/dev/null"});
    std::string error;
    if (!host->runFile(WAYMARK_FUZZ_SESSION, error)) {
        std::fprintf(stderr, "the fuzz session did not start: %s\n", error.c_str());
        std::abort();
    }
    return *host;
}

// Sets the global fuzzInput to the input, in a protected call.
struct Input {
    const uint8_t* data;
    size_t size;
};
int setInput(lua_State* L) {
    const auto* input = static_cast<const Input*>(lua_touserdata(L, 1));
    lua_pushlstring(L, reinterpret_cast<const char*>(input->data), input->size);
    lua_setglobal(L, "fuzzInput");
    return 0;
}

}  // namespace

// The session starts before the first input, so that libFuzzer counts the
// coverage of the toolkit and the outside libraries from the start.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
#if defined(WAYMARK_LIBFUZZER)
    // One session serves every input and keeps what it made, so an input
    // that allocates more than it frees is no leak: libFuzzer's leak check
    // after such an input (a whole scan each time) is off, the sanitizer's
    // at exit stays. libFuzzer reads its flags after this function.
    static std::vector<char*> arguments(*argv, *argv + *argc);
    static char noLeakCheck[] = "-detect_leaks=0";
    arguments.insert(arguments.begin() + 1, noLeakCheck);
    arguments.push_back(nullptr);
    *argc += 1;
    *argv = arguments.data();
#else
    (void)argc;
    (void)argv;
#endif
    session();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Host& host = session();
    Input input{data, size};
    WAYMARK_FUZZ_CHECK(lua_cpcall(host.state(), setInput, &input) == 0);
    std::string error;
    if (!host.runString("deliverFuzzInput(fuzzInput)", "=fuzz", error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::abort();
    }
    return 0;
}

// Lua sources compiled into the host library: its runtime (host/runtime) and
// its services (host/services, one host module per file).
#pragma once
#include <cstddef>

namespace waymark::host {

struct EmbeddedScript {
    const char* name;    // file name without ".lua"; nullptr ends the list
    const char* source;  // zero-terminated
    size_t size;
};

const EmbeddedScript* runtimeScripts();
const EmbeddedScript* serviceScripts();

}  // namespace waymark::host

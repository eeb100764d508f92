// Lua sources compiled into the host: its runtime (host/runtime), its
// services (host/runtime/services, one host module per file) and the
// extensions a front brings (host/testing).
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

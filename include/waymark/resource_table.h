// The resource directory of the POSIX build of Waymark.dll.
//
// On Windows the script chunks are ordinary resources of type "LUA" that the
// host finds with FindResourceEx. ELF has no resource section, so the POSIX
// build embeds the same list (generated from resources/Waymark.rc) and exports
// this one lookup table, which the host reads through dlsym. Nothing in the
// bridge itself uses it.
#pragma once
#include <cstddef>

#if defined(_WIN32)
#define WAYMARK_RESOURCE_EXPORT
#else
#define WAYMARK_RESOURCE_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {
struct WaymarkResource {
    const char* type;            // "LUA"
    const char* name;            // "QXWAYMARK.LUA"
    unsigned short language;     // names::kResourceLanguage
    const unsigned char* data;   // the chunk's bytes, owned by the library
    unsigned long size;
};

// Returns the table and stores its length in *count. Owned by the library;
// valid while it is loaded.
typedef const WaymarkResource* (*WaymarkResourceTableFn)(size_t* count);
}

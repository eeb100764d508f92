// The table of the host's exports (the tables of functions that `export`
// publishes), kept in the Lua registry under this key: host.cpp makes it,
// and QxNamespace_importEntry (bedplate_exports.cpp, which on Windows is
// bedplate.dll) looks the bridge's imports up in it.
#pragma once

inline constexpr char kExportsRegistryKey[] = "waymark.exports";

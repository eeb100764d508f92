// The toolkit library as the host sees it: a loaded Waymark.dll, its export
// and its resources, found by type, name and language.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <lua.hpp>

#include "pe_resources.h"

namespace waymark::host {

class ToolkitLibrary {
public:
    ToolkitLibrary() = default;
    ~ToolkitLibrary();
    ToolkitLibrary(const ToolkitLibrary&) = delete;
    ToolkitLibrary& operator=(const ToolkitLibrary&) = delete;

    // Loads the library once; once loaded, later calls return true. On
    // failure `error` says why, in one line ("cannot load the toolkit PATH:
    // REASON"), which failure() keeps until a load succeeds.
    // With `definitionsOnly`, a Windows library (on a host of another
    // system) is read for its resources alone: it has no entry, and nothing
    // of it runs.
    bool load(const std::filesystem::path& path, std::string& error, bool definitionsOnly = false);
    bool loaded() const { return handle_ != nullptr || resourcesOnly_; }
    // Whether only the resources were read (a Windows library elsewhere).
    bool resourcesOnly() const { return resourcesOnly_; }
    void unload();
    // Why the last load failed, or an empty text: how a front tells a bad
    // toolkit from a failing session when the session's start raised it.
    const std::string& failure() const { return failure_; }

    // The export "private_load_QxWaymark", or null.
    lua_CFunction entry() const { return entry_; }

    // The bytes of a resource, or an empty view when the library has none of
    // that type, name and language. Owned by the library while it is loaded.
    std::string_view resource(std::string_view type, std::string_view name, unsigned language) const;

private:
    // The platform's part of load(), for a file that passed
    // toolkitFileProblem: false with the reason, naming no file, in `reason`.
    bool open(const std::filesystem::path& path, std::string& reason);

    // load() of a Windows library for its resources, on a host of another
    // system.
    bool readResources(const std::filesystem::path& path, std::string& reason);
    const PeResource* peResource(std::string_view type, std::string_view name, unsigned language) const;

    std::string failure_;
    bool resourcesOnly_ = false;
    std::vector<PeResource> peResources_;
    void* handle_ = nullptr;  // platform handle, released by unload()
    lua_CFunction entry_ = nullptr;
    const void* resources_ = nullptr;  // POSIX resource directory
    size_t resourceCount_ = 0;
};

}  // namespace waymark::host

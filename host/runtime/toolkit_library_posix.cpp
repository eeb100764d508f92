// POSIX: the toolkit is an ELF shared object; its resources are the table
// that the build embedded from resources/Waymark.rc.
#include <dlfcn.h>

#include "elf_image_posix.h"
#include "resource_table.h"
#include "toolkit_library.h"

namespace waymark::host {

ToolkitLibrary::~ToolkitLibrary() { unload(); }

bool ToolkitLibrary::open(const std::filesystem::path& path, std::string& reason) {
    // Mapping a library cut short would raise SIGBUS here (elf_image_posix.h).
    if (!platform::elfSegmentsWithinFile(path.c_str())) {
        reason = "the file is cut short";
        return false;
    }
    // RTLD_GLOBAL is not wanted: the toolkit's own symbols stay private, and
    // the host functions it imports are resolved from the host library.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror() starts with the file's name, which the caller gives.
        const char* why = dlerror();
        reason = why ? why : "unknown error";
        if (const std::string prefix = path.string() + ": "; reason.rfind(prefix, 0) == 0)
            reason.erase(0, prefix.size());
        return false;
    }
    auto entry = reinterpret_cast<lua_CFunction>(dlsym(handle, "private_load_QxWaymark"));
    auto table = reinterpret_cast<WaymarkResourceTableFn>(dlsym(handle, "waymark_resource_table"));
    if (!entry || !table) {
        dlclose(handle);
        reason = "it lacks private_load_QxWaymark or its resources";
        return false;
    }
    handle_ = handle;
    entry_ = entry;
    resources_ = table(&resourceCount_);
    return true;
}

void ToolkitLibrary::unload() {
    if (handle_) dlclose(handle_);
    resourcesOnly_ = false;
    peResources_.clear();
    handle_ = nullptr;
    entry_ = nullptr;
    resources_ = nullptr;
    resourceCount_ = 0;
}

std::string_view ToolkitLibrary::resource(std::string_view type, std::string_view name,
                                          unsigned language) const {
    if (const PeResource* r = peResource(type, name, language)) return r->bytes;
    auto* table = static_cast<const WaymarkResource*>(resources_);
    for (size_t i = 0; i < resourceCount_; ++i) {
        const WaymarkResource& r = table[i];
        if (type == r.type && name == r.name && language == r.language)
            return {reinterpret_cast<const char*>(r.data), r.size};
    }
    return {};
}

}  // namespace waymark::host

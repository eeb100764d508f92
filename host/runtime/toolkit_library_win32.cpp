// Windows: the toolkit is a DLL; its resources are the PE resources that
// windres compiled from resources/Waymark.rc, found by type, name and
// language as the product's host finds them.
#include <windows.h>

#include <system_error>

#include "toolkit_library.h"

namespace waymark::host {

namespace {

std::wstring widened(std::string_view text) {
    if (text.empty()) return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

std::string lastError() {
    return std::system_category().message(static_cast<int>(GetLastError()));
}

}  // namespace

ToolkitLibrary::~ToolkitLibrary() { unload(); }

bool ToolkitLibrary::open(const std::filesystem::path& path, std::string& reason) {
    // The toolkit's own imports (QxKernel.dll, bedplate.dll) sit beside the
    // host executable, which the standard search covers.
    HMODULE module = LoadLibraryW(path.c_str());
    if (!module) {
        reason = lastError();
        return false;
    }
    auto entry = reinterpret_cast<lua_CFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "private_load_QxWaymark")));
    if (!entry) {
        FreeLibrary(module);
        reason = "it lacks private_load_QxWaymark";
        return false;
    }
    handle_ = module;
    entry_ = entry;
    return true;
}

void ToolkitLibrary::unload() {
    if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
    handle_ = nullptr;
    entry_ = nullptr;
    resources_ = nullptr;
    resourceCount_ = 0;
}

std::string_view ToolkitLibrary::resource(std::string_view type, std::string_view name,
                                          unsigned language) const {
    if (!handle_) return {};
    auto module = static_cast<HMODULE>(handle_);
    const std::wstring wideType = widened(type);
    const std::wstring wideName = widened(name);
    HRSRC found = FindResourceExW(module, wideType.c_str(), wideName.c_str(), static_cast<WORD>(language));
    if (!found) return {};
    HGLOBAL loaded = LoadResource(module, found);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data) return {};
    return {static_cast<const char*>(data), SizeofResource(module, found)};
}

}  // namespace waymark::host

// The version of the built Waymark.dll, read as Windows and the host read it:
// the version block through the version API (as the file's properties show
// it) and the manifest "INFO.LUA" from the library's resources, run by Lua.
// Both come from the project's one version; a resource script or manifest
// that carried its own would differ here.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "waymark_version.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

namespace {

const std::filesystem::path kLibrary = std::filesystem::path(WAYMARK_BIN_DIR) / "Waymark.dll";

struct ManifestVersion {
    bool read = false;
    int major = -1, minor = -1, revision = -1, build = -1;
};

// Runs the manifest chunk and reads its VERSION table. Stack: 0.
ManifestVersion runManifest(const void* chunk, size_t size) {
    ManifestVersion version;
    lua_State* L = luaL_newstate();
    if (L == nullptr) return version;
    if (luaL_loadbuffer(L, static_cast<const char*>(chunk), size, "INFO.LUA") == 0 && lua_pcall(L, 0, 1, 0) == 0 &&
        lua_istable(L, -1)) {
        lua_getfield(L, -1, "VERSION");  // the manifest, VERSION
        if (lua_istable(L, -1)) {
            version.read = true;
            int* fields[] = {&version.major, &version.minor, &version.revision, &version.build};
            const char* names[] = {"major", "minor", "revision", "build"};
            for (int i = 0; i < 4; ++i) {
                lua_getfield(L, -1, names[i]);
                if (lua_isnumber(L, -1)) *fields[i] = static_cast<int>(lua_tonumber(L, -1));
                lua_pop(L, 1);
            }
        }
    }
    lua_close(L);
    return version;
}

TEST(VersionBlock, EqualsTheManifestsVersion) {
    HMODULE library = LoadLibraryExW(kLibrary.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(library, nullptr) << kLibrary;
    HRSRC resource = FindResourceExW(library, L"LUA", L"INFO.LUA", MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    ASSERT_NE(resource, nullptr);
    HGLOBAL loaded = LoadResource(library, resource);
    const ManifestVersion manifest = runManifest(LockResource(loaded), SizeofResource(library, resource));
    FreeLibrary(library);
    ASSERT_TRUE(manifest.read);

    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(kLibrary.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(kLibrary.c_str(), 0, size, block.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    const std::vector<int> expected = {manifest.major, manifest.minor, manifest.revision, manifest.build};
    for (auto [ms, ls, what] : {std::tuple{fixed->dwFileVersionMS, fixed->dwFileVersionLS, "FILEVERSION"},
                                std::tuple{fixed->dwProductVersionMS, fixed->dwProductVersionLS, "PRODUCTVERSION"}}) {
        EXPECT_EQ((std::vector<int>{HIWORD(ms), LOWORD(ms), HIWORD(ls), LOWORD(ls)}), expected) << what;
    }

    const std::string version = std::to_string(manifest.major) + "." + std::to_string(manifest.minor) + "." +
                                std::to_string(manifest.revision) + "." + std::to_string(manifest.build);
    // What C++ code (the host's own line of --version) takes from the generated header.
    EXPECT_EQ(version, WAYMARK_VERSION_STRING);
    const std::wstring text(version.begin(), version.end());
    for (const wchar_t* name : {L"FileVersion", L"ProductVersion"}) {
        wchar_t* value = nullptr;
        const std::wstring path = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
        ASSERT_TRUE(VerQueryValueW(block.data(), path.c_str(), reinterpret_cast<void**>(&value), &length)) << name;
        EXPECT_EQ(std::wstring(value), text) << name;
    }
}

}  // namespace

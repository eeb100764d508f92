// Prints what the platform layer makes of this executable's path, for tests
// that run a copy of it from an unusual directory:
//   line 1: the path, each UTF-16 unit outside ASCII written as \uXXXX;
//   line 2: "loaded" when CorvanePIP.dll beside the executable could be
//           loaded through that path, else "not loaded".
#include <cstdio>

#include "platform.h"

int main() {
    const std::optional<std::u16string> path = waymark::platform::executablePath();
    if (!path) return 1;
    for (char16_t unit : *path) {
        if (unit < 0x80)
            std::putchar(static_cast<char>(unit));
        else
            std::printf("\\u%04x", static_cast<unsigned>(unit));
    }
    const std::u16string directory = path->substr(0, path->rfind(waymark::platform::pathSeparator));
    waymark::platform::LibraryHandle library = waymark::platform::loadLibraryAt(directory + u"/CorvanePIP.dll");
    std::printf("\n%s\n", library != nullptr ? "loaded" : "not loaded");
    waymark::platform::releaseLibrary(library);
    return 0;
}

// Why a file named on the command line cannot be what it is meant to be,
// told before anything is started with it, in words a user can act on: the
// system's reason ("No such file or directory", "Is a directory") or what
// the file is instead. Each returns an empty text when the file may be used.
#pragma once
#include <filesystem>
#include <string>

namespace waymark::host {

// Why `file` cannot be read as a regular file: missing, a directory, not a
// regular file (a FIFO would block the reader, a device has no end), or not
// readable.
std::string unreadableFileProblem(const std::filesystem::path& file);

// Why `file` cannot be the toolkit, as far as can be told without loading it
// (loading runs its code): unreadableFileProblem, or it is no shared library
// of this platform (a script given by mistake). With `definitionsOnly`, a
// Windows library may be read on any platform too: only its resources are.
std::string toolkitFileProblem(const std::filesystem::path& file, bool definitionsOnly = false);

}  // namespace waymark::host

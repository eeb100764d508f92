// The main of a fuzz target in a build without libFuzzer: runs every input
// file named on the command line (a directory stands for the files in it,
// in name order) through LLVMFuzzerTestOneInput once, as `libFuzzer -runs=0`
// would. ctest replays the seed corpora this way, so that an input that once
// crashed a reader keeps being tried in every build, sanitizers included.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

namespace fs = std::filesystem;

// False when the file cannot be read whole.
bool replay(const fs::path& file) {
    // In a buffer of its own size, so that a read past the end is a
    // sanitizer report; an empty input still has a valid address, as under
    // libFuzzer.
    std::vector<uint8_t> input;
    input.reserve(1);
    FILE* in = std::fopen(file.c_str(), "rb");
    bool whole = in != nullptr;
    for (uint8_t chunk[4096]; whole;) {
        const size_t n = std::fread(chunk, 1, sizeof chunk, in);
        input.insert(input.end(), chunk, chunk + n);
        if (n < sizeof chunk) break;
    }
    if (in != nullptr) {
        whole = !std::ferror(in);
        std::fclose(in);
    }
    if (!whole) {
        std::fprintf(stderr, "cannot read %s\n", file.c_str());
        return false;
    }
    if (!input.empty()) input.shrink_to_fit();
    LLVMFuzzerTestOneInput(input.data(), input.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    size_t count = 0;
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        const fs::path given = argv[i];
        std::vector<fs::path> files;
        std::error_code ec;
        if (fs::is_directory(given, ec)) {
            for (const auto& entry : fs::directory_iterator(given, ec))
                if (entry.is_regular_file()) files.push_back(entry.path());
            std::sort(files.begin(), files.end());
        } else {
            files.push_back(given);
        }
        if (ec) {
            std::fprintf(stderr, "cannot list %s: %s\n", given.c_str(), ec.message().c_str());
            ok = false;
        }
        for (const fs::path& file : files) {
            ok = replay(file) && ok;
            ++count;
        }
    }
    std::printf("%zu inputs replayed\n", count);
    return ok && count > 0 ? 0 : 1;
}

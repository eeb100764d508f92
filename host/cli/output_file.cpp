// Output files written beside their target and published whole (see
// output_file.h).
#include "output_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "host_platform.h"
#include "interrupt.h"

namespace waymark::host::cli {

namespace fs = std::filesystem;

// Gives a command a scratch file to write and swaps it into the target's place at the end. The
// order is open(), then writes through stream() or path(), then publish(); a destructor that runs
// before a successful publish() discards the work. A non-empty file_ marks a scratch file that
// still has to be removed, both for the destructor and for the interrupt handler registered beside
// it. open() keeps the force flag and the recognizer because publish() judges the target a second
// time. Write errors gather in Buffer until then.
NewFile createFileBeside(const fs::path& target, std::string& error) {
    std::random_device random;
    const fs::path directory = target.parent_path().empty() ? "." : target.parent_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned>(random()));
        // The new name is 10 bytes longer than the target's: a target whose
        // name is near the system's limit (255 bytes) lends it a prefix.
        constexpr size_t kLongestName = 255, kAdded = 10;
        const std::string name = target.filename().string();
        // A target name of 250 bytes is cut to 245; the leading dot and the nine bytes of the
        // suffix bring it to 255.
        NewFile file{directory / ("." + name.substr(0, std::min(name.size(), kLongestName - kAdded)) + suffix)};
        file.descriptor = platform::createFileExclusively(file.path);
        if (file.descriptor >= 0) return file;
        // Only a name already taken is worth another random one. Any other error ends the loop,
        // with errno left for the message below.
        if (errno != EEXIST) break;
    }
    error = std::strerror(errno);
    return {};
}

// The stream's buffer: writes to the new file's descriptor and keeps the
// first failure, which publish() reports.
class OutputFile::Buffer : public std::streambuf {
public:
    explicit Buffer(int descriptor) : descriptor_(descriptor) { setp(space_.data(), space_.data() + space_.size()); }
    const std::string& error() const { return error_; }

protected:
    // Called when the 64 KiB are full. Draining first makes room, so `c` becomes the first byte of
    // the emptied buffer; an eof `c` asks for the drain alone.
    int overflow(int c) override {
        if (!drain()) return traits_type::eof();
        if (c != traits_type::eof()) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return drain() ? 0 : -1; }

private:
    bool drain() {
        const std::string_view pending(pbase(), static_cast<size_t>(pptr() - pbase()));
        // Resetting the pointers leaves the bytes where they are, so `pending` stays valid for the
        // write below. It also happens after a failure: later output is then dropped and the first
        // error kept.
        setp(space_.data(), space_.data() + space_.size());
        if (!error_.empty()) return false;
        return pending.empty() || platform::writeToFile(descriptor_, pending, error_);
    }

    int descriptor_;
    std::string error_;
    std::array<char, 64 * 1024> space_;
};

OutputFile::OutputFile(fs::path target, std::string what) : target_(std::move(target)), what_(std::move(what)) {}

OutputFile::~OutputFile() {
    if (file_.empty()) return;
    // Destroying the stream does not flush it, so text still buffered is dropped with the file.
    stream_.reset();
    platform::closeFile(descriptor_);
    std::error_code ec;
    fs::remove(file_, ec);
    forgetFileToRemove();
}

std::string OutputFile::failure(const std::string& reason) const {
    return "cannot write the " + what_ + " " + target_.string() + ": " + reason;
}

std::string OutputFile::targetProblem() const {
    std::error_code ec;
    // The status is that of the name itself, not of what a link leads to; otherwise a link to a
    // regular file would pass.
    const fs::file_status status = fs::symlink_status(target_, ec);
    if (fs::is_symlink(status)) return failure("it is a symbolic link; name the file itself");
    if (fs::exists(status)) {
        if (fs::is_directory(status)) return failure("it is a directory");
        if (!fs::is_regular_file(status)) return failure("it is not a regular file");
        // The recognizer is asked last, and only about a regular file with content. A size that
        // cannot be read comes back as the largest value, so the recognizer decides then too.
        if (!force_ && fs::file_size(target_, ec) > 0 && !isOwnFile_(target_))
            return failure("it holds something other than a " + what_ + " (--force replaces it)");
    }
    return {};
}

bool OutputFile::open(bool force, const Recognizer& isOwnFile, std::string& error) {
    force_ = force;
    isOwnFile_ = isOwnFile;
    if (error = targetProblem(); !error.empty()) return false;
    std::string reason;
    NewFile made = createFileBeside(target_, reason);
    if (made.descriptor < 0) {
        error = failure(reason);
        return false;
    }
    // From here the destructor owns the file and its descriptor.
    file_ = made.path;
    descriptor_ = made.descriptor;
    removeOnInterrupt(file_);
    platform::takePermissionsOf(descriptor_, target_);
    buffer_ = std::make_unique<Buffer>(descriptor_);
    stream_ = std::make_unique<std::ostream>(buffer_.get());
    return true;
}

// Valid only after open() has returned true; before that there is no stream to refer to.
std::ostream& OutputFile::stream() { return *stream_; }

bool OutputFile::publish(std::string& error) {
    // Pushes out what is still buffered, so that the check below covers the last bytes as well as
    // each earlier write.
    stream_->flush();
    if (!buffer_->error().empty()) {
        error = failure(buffer_->error());
        return false;
    }
    // What stands at the target now decides, not what stood there when the
    // writing began: a file put there meanwhile is kept unless forced.
    if (error = targetProblem(); !error.empty()) return false;
    std::string reason;
    const int descriptor = descriptor_;
    descriptor_ = -1;  // closed by publishFile, whatever happens
    if (!platform::publishFile(descriptor, file_, target_, reason)) {
        error = failure(reason);
        return false;
    }
    // With the name cleared the destructor leaves the published file alone, and path() is empty
    // from now on.
    file_.clear();
    forgetFileToRemove();
    return true;
}

}  // namespace waymark::host::cli

// A file a command writes for the user (`catalog --out`, `dictionary --out`),
// written the way a careful tool replaces a file: the command writes a new
// file beside the target, which takes the target's name only once it is
// complete and on disk. Until then the old file stays as it was; a failure
// or an interrupt removes the new one, so nothing half-written is left.
//
// What stands at the target decides whether it may be replaced: nothing, an
// empty file or one of the command's own files (a catalog, a dictionary)
// may; a file of anything else only with --force; a symbolic link, a
// directory, a device, a FIFO or a socket never (the link's target is not
// the command's to replace, the others are not files).
#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

namespace waymark::host::cli {

// A new, empty file for writing, made beside `target` (in its directory, a
// hidden name made from the target's and a random part: ".NAME.xxxxxxxx",
// NAME cut to 245 bytes so that the whole stays within a name's limit),
// created exclusively and never through a link. `descriptor` is -1 and
// `error` the system's reason when none can be made.
struct NewFile {
    std::filesystem::path path;
    int descriptor = -1;
};
NewFile createFileBeside(const std::filesystem::path& target, std::string& error);

class OutputFile {
public:
    // Whether the existing regular file at the path is one the command
    // wrote (and so may replace without --force).
    using Recognizer = std::function<bool(const std::filesystem::path&)>;

    // `what` names the file in messages ("catalog", "data dictionary").
    OutputFile(std::filesystem::path target, std::string what);
    ~OutputFile();  // removes the new file unless it was published
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Checks the target and makes the new file beside it. False with a
    // one-line message in `error` (the target and the reason) when the
    // target may not be replaced or no file can be made there.
    bool open(bool force, const Recognizer& isOwnFile, std::string& error);

    // The new file: as a stream, or by path for a writer that opens files
    // itself (SQLite).
    std::ostream& stream();
    const std::filesystem::path& path() const { return file_; }

    // Puts the new file in the target's place. False with a one-line message
    // in `error`; the old file then stays as it was.
    bool publish(std::string& error);

private:
    class Buffer;
    std::string failure(const std::string& reason) const;
    // Why what stands at the target may not be replaced, or an empty text.
    std::string targetProblem() const;

    std::filesystem::path target_;
    std::string what_;
    bool force_ = false;
    Recognizer isOwnFile_;
    std::filesystem::path file_;
    int descriptor_ = -1;
    std::unique_ptr<Buffer> buffer_;
    std::unique_ptr<std::ostream> stream_;
};

}  // namespace waymark::host::cli

// `waymark-host run` (see run_command.h).
#include "run_command.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalog_check.h"
#include "command_line.h"
#include "file_checks.h"
#include "host.h"
#include "journal_file.h"
#include "host_platform.h"
#include "interrupt.h"
#include "messages.h"
#include "output_file.h"
#include "preferences.h"
#include "shared_names.h"

namespace waymark::host::cli {

namespace {

namespace fs = std::filesystem;

// Why the directory `profile` cannot hold a profile, or an empty text. Made
// when missing, as mkdir makes it: a parent that is missing is more likely a
// mistyped path than a wish, so it is named rather than made. A file made
// and removed in it shows that it can be written.
std::string unusableProfile(const fs::path& profile) {
    std::error_code ec;
    fs::create_directory(profile, ec);
    if (ec) return ec.message();
    if (!fs::is_directory(profile, ec)) return std::strerror(ENOTDIR);
    std::string reason;
    const NewFile probe = createFileBeside(profile / "probe", reason);
    if (probe.descriptor < 0) return reason;
    platform::closeFile(probe.descriptor);
    fs::remove(probe.path, ec);
    return {};
}

// Whether the first line of the file is a journal record: a JSON object
// with the text fields "lib" and "fn". Reads at most a long line's worth.
// A first line that has not ended yet is taken as a journal when it is
// empty or begins as the stand-ins begin every line: another session may be
// emptying the journal or writing its first line as this one looks.
bool startsAsJournal(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string line;
    constexpr size_t kLongestFirstLine = 1 << 20;
    bool ended = false;
    for (char c; line.size() < kLongestFirstLine && in.get(c);) {
        if (c == '\n') {
            ended = true;
            break;
        }
        line.push_back(c);
    }
    if (!ended && line.size() < kLongestFirstLine) {
        constexpr std::string_view kLineStart = "{\"lib\":";
        return kLineStart.starts_with(line) || line.starts_with(kLineStart);
    }
    const auto record = nlohmann::json::parse(line, nullptr, false);
    return record.is_object() && record.contains("lib") && record["lib"].is_string() && record.contains("fn") &&
           record["fn"].is_string();
}

// Starts the journal: a fresh one (created or emptied), or with `append` the
// one there to add to. Returns why it cannot, or an empty text.
// Why the file cannot be the journal, or an empty text: checked before the
// run starts, and again as the journal is started.
std::string journalProblem(const fs::path& journal, bool force) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(journal, ec);
    if (fs::is_symlink(status)) return "it is a symbolic link; name the file itself";
    if (fs::exists(status)) {
        if (fs::is_directory(status)) return std::strerror(EISDIR);
        if (!fs::is_regular_file(status)) return "it is not a regular file";
        if (!force && fs::file_size(journal, ec) > 0 && !startsAsJournal(journal))
            return "it holds something other than a journal (--force writes to it anyway)";
    }
    return {};
}

std::string startJournal(const fs::path& journal, bool append, bool force) {
    if (std::string problem = journalProblem(journal, force); !problem.empty()) return problem;
    std::ofstream out(journal, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    if (!out) return std::strerror(errno);
    return {};
}

// A temporary profile, removed with this object unless kept, or by the
// interrupt handler should it end the process first.
class TemporaryProfile {
public:
    TemporaryProfile() = default;
    ~TemporaryProfile() { remove(); }
    TemporaryProfile(const TemporaryProfile&) = delete;
    TemporaryProfile& operator=(const TemporaryProfile&) = delete;

    // Makes the directory. False with the system's reason in `error`.
    bool make(bool keep, std::string& error) {
        path_ = platform::makeTemporaryDirectory("waymark-profile-");
        if (path_.empty()) {
            error = std::strerror(errno);
            return false;
        }
        keep_ = keep;
        if (!keep_) removeDirectoryOnInterrupt(path_);
        return true;
    }
    // Removes it now. Never throws (platform::removeDirectory).
    void remove() noexcept {
        if (keep_ || path_.empty()) return;
        platform::removeDirectory(path_);
        forgetDirectoryToRemove();
        path_.clear();
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
    bool keep_ = false;
};

// The first line of a script error, the rest being its traceback.
std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace

int runCommand(const RunOptions& options) {
    if (std::string problem = unreadableFileProblem(options.session); !problem.empty())
        return fail("cannot read the session " + options.session.string() + ": " + problem);
    // A session that cannot run (a syntax error, a precompiled chunk) is
    // refused before anything is made or emptied.
    if (std::string error; !compilesAsScript(options.session, error))
        return fail("session " + options.session.string() + " failed: " + firstLine(error));
    if (std::string problem = toolkitFileProblem(options.toolkit); !problem.empty())
        return fail("cannot load the toolkit " + options.toolkit.string() + ": " + problem);
    if (!options.catalog.empty()) {
        if (std::string problem = catalogFileProblem(options.catalog); !problem.empty())
            return fail("cannot use the catalog " + options.catalog.string() + ": " + problem);
    }

    TemporaryProfile temporary;
    fs::path profile = options.profile;
    if (profile.empty()) {
        std::string reason;
        if (!temporary.make(options.keepProfile, reason))
            return fail("cannot make a temporary profile in " + platform::temporaryDirectory().string() + ": " + reason);
        profile = temporary.path();
    } else if (std::string problem = unusableProfile(profile); !problem.empty()) {
        return fail("cannot use the profile " + profile.string() + ": " + problem);
    }

    fs::path journal;
    if (!options.noJournal) {
        journal = options.journal;
        if (journal.empty()) journal = (options.profile.empty() ? fs::current_path() : profile) / "journal.jsonl";
        journal = fs::absolute(journal);
        if (std::string problem = journalProblem(journal, options.force); !problem.empty())
            return fail("cannot write the journal " + journal.string() + ": " + problem);
    }
    // Nothing goes to the journal until this session owns the profile: one
    // that finds it in use leaves alone the journal of the one that has it.
    // With no journal the variable stays unset, so that the stand-ins build
    // no line at all.
    setJournalVariable(nullptr);
    platform::setEnvironment(names::kJournalFailedVariable, nullptr);
    bool journalStarted = false;
    HostOptions hostOptions{fs::absolute(options.toolkit), fs::absolute(profile),
                            options.catalog.empty() ? fs::path() : fs::absolute(options.catalog), journal};
    hostOptions.profileHeldUntilExit = true;
    hostOptions.profileTaken = [&]() -> std::string {
        if (options.noJournal) return {};
        // Nor does it touch a journal another run writes (with another
        // profile): it waits for that run as for a profile's, then refuses.
        std::string holder;
        platform::LockOutcome locked = platform::lockJournal(journal, 0, holder);
        if (locked == platform::LockOutcome::busy) {
            tellPerson("waiting up to " + std::to_string(Preferences::kWaitMilliseconds / 1000) +
                       " s for the journal " + journal.string() + ", in use by " + holder);
            locked = platform::lockJournal(journal, Preferences::kWaitMilliseconds, holder);
        }
        switch (locked) {
            case platform::LockOutcome::held:
                break;
            case platform::LockOutcome::busy:
                return "journal " + journal.string() + " is in use by " + holder;
            case platform::LockOutcome::failed:
                return "cannot write the journal " + journal.string() + ": " + holder;
        }
        if (std::string problem = startJournal(journal, options.append, options.force); !problem.empty())
            return "cannot write the journal " + journal.string() + ": " + problem;
        setJournalVariable(journal.string().c_str());
        journalStarted = true;
        return {};
    };

    // A failed run says so in one line, which also names the journal it
    // wrote and the profile it kept.
    std::string failure;
    {
        std::optional<Host> host;
        try {
            host.emplace(std::move(hostOptions));
        } catch (const std::exception& e) {
            failure = e.what();
        }
        if (host) {
            std::string error;
            stopSessionOnInterrupt(&*host);
            const bool ran = host->runFile(options.session, error);
            stopSessionOnInterrupt(nullptr);
            // A toolkit that passed the checks above and still cannot be
            // loaded (a shared library that is no toolkit) is named as the
            // failure, not the session's line that started it. A session
            // that called os.exit ended there, by its own choice: its
            // status says whether it failed.
            if (interruptSignal() != 0) {
            } else if (const int status = host->exitStatus(); status > 0) {
                failure = "session " + options.session.string() + " ended with os.exit(" + std::to_string(status) + ")";
            } else if (!ran && status < 0) {
                failure = !host->toolkit().failure().empty()
                              ? host->toolkit().failure()
                              : "session " + options.session.string() + " failed: " + firstLine(error);
            }
        }
    }
    // An interrupted run ends by its signal once the toolkit is released
    // (the journal is whole) and the temporary profile is gone.
    const int signal = interruptSignal();
    if (signal != 0 && !platform::isClosedOutput(signal)) {
        temporary.remove();
        exitByInterrupt(signal);
    }
    std::vector<std::string> also;
    // The stand-ins write their last lines when the toolkit is released,
    // with the host, so only now is the journal complete.
    if (const char* lost = std::getenv(names::kJournalFailedVariable); lost && *lost) {
        if (failure.empty())
            failure = "the journal " + journal.string() + " lacks lines that could not be written: " + lost;
        else
            also.push_back("the journal " + journal.string() + " lacks lines that could not be written: " + lost);
    } else if (journalStarted) {
        also.push_back((options.append ? "added to the journal " : "wrote the journal ") + journal.string());
    }
    if (options.keepProfile && !temporary.path().empty())
        also.insert(also.begin(), "kept the profile " + temporary.path().string());
    if (!failure.empty()) {
        for (const std::string& clause : also) failure += "; " + clause;
        temporary.remove();
        return fail(failure);
    }
    temporary.remove();
    for (const std::string& line : also) say(line);
    // A closed output stopped the session: the reader chose to stop
    // reading, which is no failure. The run names what it left, as after a
    // success, and ends as a filter whose reader went away does.
    if (signal != 0) exitByInterrupt(signal);
    return kSucceeded;
}

CommandRunner declareRun(CLI::App& run, const CommandContext& context) {
    auto options = std::make_shared<RunOptions>();
    run.add_option("session", options->session, "Session script")->required();
    addToolkitOption(run, options->toolkit, context, "The toolkit library (default: Waymark.dll beside the host)");
    CLI::Option* profile = run.add_option(
        "--profile", options->profile, "Profile directory, made when missing (default: a temporary one, removed at exit)");
    run.add_option("--catalog", options->catalog, "Catalog database (default: a small embedded catalog)");
    CLI::Option* journal = run.add_option("--journal", options->journal,
                                          "Journal file (default: journal.jsonl in the profile; with a temporary "
                                          "profile, in the current directory)");
    CLI::Option* append = run.add_flag("--append", options->append, "Add to the journal instead of starting it afresh");
    run.add_flag("--keep-profile", options->keepProfile, "Keep the temporary profile and say where it is")
        ->excludes(profile);
    CLI::Option* force = addForceOption(run, options->force, "Write the journal over a file that holds something else");
    run.add_flag("--no-journal", options->noJournal, "Record no journal (for timing, or when only the status matters)")
        ->excludes(journal)
        ->excludes(append)
        ->excludes(force);
    return [options] { return runCommand(*options); };
}

}  // namespace waymark::host::cli

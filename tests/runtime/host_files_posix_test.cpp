// Faults around the host's own files: a preferences file that cannot be read
// or written, and a host killed in the middle of a session that writes its
// preferences and the journal all the time (POSIX: the host runs as a forked
// child and is killed by signal).
#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "file_support.h"
#include "host.h"
#include "host_platform.h"
#include "journal_file.h"
#include "preferences.h"
#include "shared_names.h"

namespace waymark::host {
namespace {

namespace fs = std::filesystem;

// A directory that holds a file: neither a read nor a write can use it as
// a file, and it cannot be removed as an empty one, even by root.
void occupyWithDirectory(const fs::path& where) {
    fs::create_directories(where);
    writeFile(where / "inside", "x");
}

nlohmann::json parsedFile(const fs::path& file) {
    return nlohmann::json::parse(readFile(file), nullptr, false);
}

// ---------------------------------------------------------------------------
// Preferences that cannot be read or written
// ---------------------------------------------------------------------------

// A file that was read whole and is no JSON object of preferences.
struct BadFile {
    const char* name;
    std::string bytes;
};

TEST(PreferencesFile, AFileReadWholeThatDoesNotParseIsMovedAsideAndTheProfileStartsEmpty) {
    std::string tooDeep = "{\"a\": " + std::string(64, '[') + std::string(64, ']') + "}";
    const BadFile cases[] = {
        {"truncated", "{\n  \"useQuorrel\": true,\n  \"cou"},
        {"empty", ""},
        {"binary", std::string("\0\xff\xfe{\"a\"", 7)},
        {"not an object", "[1, 2]\n"},
        {"a text that is no UTF-8", "{\"a\": \"Oakm\xe8re\"}"},
        {"nested deeper than the readers allow", tooDeep},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir profile;
        const fs::path file = profile.path() / "preferences.json";
        const fs::path bad = profile.path() / "preferences.json.bad";
        writeFile(file, c.bytes);
        // An earlier bad file is kept too: the new one takes the next name.
        writeFile(bad, "earlier");
        Preferences preferences;
        const Preferences::Opened opened = preferences.open(profile.path());
        const std::string& warning = opened.message;
        EXPECT_FALSE(opened.inUse);
        EXPECT_EQ(warning.find('\n'), std::string::npos) << warning;
        EXPECT_NE(warning.find(file.string() + " are unreadable"), std::string::npos) << warning;
        EXPECT_NE(warning.find("kept as " + bad.string() + ".2"), std::string::npos) << warning;
        EXPECT_EQ(preferences.find("useQuorrel"), nullptr);
        EXPECT_EQ(readFile(bad), "earlier");
        EXPECT_EQ(readFile(bad.string() + ".2"), c.bytes);
        // The session goes on and its writes land in a fresh, whole file.
        EXPECT_EQ(preferences.set("fresh", 1), "");
        EXPECT_EQ(parsedFile(file), (nlohmann::json{{"fresh", 1}}));
    }
    // Twice as deep as allowed, but only inside a text: no nesting at all.
    TempDir profile;
    const std::string inText = "{\"a\": \"" + std::string(200, '[') + "\\\"{\"}";
    writeFile(profile.path() / "preferences.json", inText);
    Preferences preferences;
    EXPECT_EQ(preferences.open(profile.path()).message, "");
    ASSERT_NE(preferences.find("a"), nullptr);
}

// Lowers the limit of open descriptors so that exactly `free` more can be
// opened, for the life of the object.
class DescriptorLimit {
public:
    explicit DescriptorLimit(int free) {
        getrlimit(RLIMIT_NOFILE, &saved_);
        const int next = dup(0);  // the lowest free descriptor
        close(next);
        const rlimit lowered{static_cast<rlim_t>(next + free), saved_.rlim_max};
        setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;

private:
    rlimit saved_{};
};

// Something at the file's name that cannot be read whole right now.
struct UnreadableFile {
    const char* name;
    std::function<void(const fs::path& file)> make;  // puts it there; the file holds valid preferences first
    const char* reason;
};

TEST(PreferencesFile, AFileThatCannotBeReadWholeIsLeftAsItIsNeverWrittenOverAndReadsNextTime) {
    const std::string valid = "{\n  \"kept\": 26\n}\n";
    const UnreadableFile cases[] = {
        {"a directory in its place", [](const fs::path& f) { fs::remove(f); occupyWithDirectory(f); },
         "it is a directory"},
        {"a link in its place", [](const fs::path& f) {
             fs::rename(f, f.string() + ".target");
             fs::create_symlink(f.string() + ".target", f);
         }, "it is a symbolic link"},
        {"a FIFO in its place", [](const fs::path& f) { fs::remove(f); mkfifo(f.c_str(), 0644); },
         "it is not a regular file"},
        {"no descriptor left for the read", nullptr, "Too many open files"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir profile;
        const fs::path file = profile.path() / "preferences.json";
        writeFile(file, valid);
        if (c.make) c.make(file);
        {
            Preferences preferences;
            Preferences::Opened opened;
            if (c.make) {
                opened = preferences.open(profile.path());
            } else {
                // The lock takes the one descriptor left; the read finds none.
                DescriptorLimit limit(1);
                opened = preferences.open(profile.path());
            }
            const std::string& warning = opened.message;
            EXPECT_EQ(warning.find('\n'), std::string::npos) << warning;
            EXPECT_NE(warning.find(file.string() + " cannot be read (" + c.reason + ")"), std::string::npos)
                << warning;
            EXPECT_NE(warning.find("the file is left as it is"), std::string::npos) << warning;
            EXPECT_EQ(preferences.set("key", 1), "") << "the open already said so";
            ASSERT_NE(preferences.find("key"), nullptr);
            EXPECT_EQ(*preferences.find("key"), 1);
        }
        EXPECT_FALSE(fs::exists(profile.path() / "preferences.json.bad"));
        EXPECT_FALSE(fs::exists(profile.path() / "preferences.json.tmp"));
        if (fs::is_directory(file) && !fs::is_symlink(file)) {
            EXPECT_EQ(readFile(file / "inside"), "x");
        } else if (fs::is_symlink(file) || !fs::is_fifo(file)) {
            EXPECT_EQ(readFile(file), valid) << "written over";
        }
        if (!c.make) {
            // The next session without the fault has every value.
            Preferences next;
            EXPECT_EQ(next.open(profile.path()).message, "");
            ASSERT_NE(next.find("kept"), nullptr);
            EXPECT_EQ(*next.find("kept"), 26);
        }
    }
}

TEST(PreferencesFile, ABadFileThatCannotBeSetAsideIsNeverWrittenOver) {
    TempDir profile;
    const fs::path file = profile.path() / "preferences.json";
    writeFile(file, "{\"torn");
    // Every name a bad file may take is in use.
    writeFile(profile.path() / "preferences.json.bad", "1");
    for (int n = 2; n <= 100; ++n) writeFile(profile.path() / ("preferences.json.bad." + std::to_string(n)), "n");
    Preferences preferences;
    const std::string warning = preferences.open(profile.path()).message;
    EXPECT_EQ(warning.find('\n'), std::string::npos) << warning;
    EXPECT_NE(warning.find("cannot be set aside"), std::string::npos) << warning;
    EXPECT_EQ(preferences.set("key", 1), "") << "the open already said so";
    ASSERT_NE(preferences.find("key"), nullptr);
    EXPECT_EQ(readFile(file), "{\"torn");
}

// The host makes no links in a profile: one planted at any of its names
// is never written through, and the file it points at stays as it was.
TEST(PreferencesFile, ALinkPlantedAtAnyNameOfTheProfileIsNeverFollowed) {
    const char* const names[] = {"preferences.json.tmp", "preferences.json.bad", "preferences.lock"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        TempDir profile, elsewhere;
        const fs::path target = elsewhere.path() / "victim";
        writeFile(target, "precious");
        fs::create_symlink(target, profile.path() / name);
        writeFile(profile.path() / "preferences.json", "{\"torn");  // so that a bad file is set aside
        {
            Preferences preferences;
            const Preferences::Opened opened = preferences.open(profile.path());
            const std::string& warning = opened.message;
            preferences.set("written", true);
            if (std::string(name) == "preferences.lock") {
                // A lock that cannot be made refuses the profile: nothing
                // else would keep a second session out.
                EXPECT_TRUE(opened.inUse);
                EXPECT_NE(warning.find("cannot lock the profile " + profile.path().string() + ": it is a symbolic link"),
                          std::string::npos)
                    << warning;
                EXPECT_EQ(readFile(profile.path() / "preferences.json"), "{\"torn") << "a refused profile is not written";
            } else {
                EXPECT_EQ(parsedFile(profile.path() / "preferences.json"), (nlohmann::json{{"written", true}}));
            }
        }
        EXPECT_EQ(readFile(target), "precious");
    }
}

// A session that cannot take the profile stops at the start, in one line,
// before it touches anything of the owner's (the journal is started by
// profileTaken, which it never reaches).
TEST(PreferencesFile, AHostThatFindsTheProfileInUseStopsBeforeItTouchesAnything) {
    TempDir profile;
    Preferences owner;
    ASSERT_FALSE(owner.open(profile.path()).inUse);
    bool taken = false;
    HostOptions options{profile.path() / "no-toolkit.dll", profile.path(), {}, profile.path() / "journal.jsonl"};
    options.profileTaken = [&] {
        taken = true;
        return std::string();
    };
    options.profileWaitMilliseconds = 100;
    try {
        Host host(options);
        ADD_FAILURE() << "the host started on a profile in use";
    } catch (const ProfileInUse& e) {
        const std::string message = e.what();
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        EXPECT_EQ(message.rfind("profile " + profile.path().string() + " is in use by process " +
                                    std::to_string(getpid()),
                                0),
                  0u)
            << message;
    }
    EXPECT_FALSE(taken);
    EXPECT_FALSE(fs::exists(profile.path() / "journal.jsonl"));
}

TEST(PreferencesFile, ASecondOwnerOfTheProfileWaitsThenSaysWhoHasIt) {
    TempDir profile;
    auto first = std::make_unique<Preferences>();
    ASSERT_FALSE(first->open(profile.path()).inUse);
    ASSERT_EQ(first->set("first", 1), "");

    Preferences second;
    const Preferences::Opened busy = second.open(profile.path(), 200);
    EXPECT_TRUE(busy.inUse);
    EXPECT_EQ(busy.message.find('\n'), std::string::npos) << busy.message;
    EXPECT_NE(busy.message.find("profile " + profile.path().string() + " is in use by process " +
                                std::to_string(getpid())),
              std::string::npos)
        << busy.message;

    // Once the first lets go, the second takes the profile and its values.
    first.reset();
    EXPECT_FALSE(fs::exists(profile.path() / "preferences.lock")) << "the owner removes its lock";
    const Preferences::Opened opened = second.open(profile.path(), 200);
    EXPECT_FALSE(opened.inUse) << opened.message;
    ASSERT_NE(second.find("first"), nullptr);
}

TEST(PreferencesFile, AnUnwritableFileWarnsOnceKeepsChangesAndWritesThemAllOnceItCan) {
    TempDir profile;
    const fs::path file = profile.path() / "preferences.json";
    const fs::path temporary = profile.path() / "preferences.json.tmp";
    writeFile(file, "{\"a\": 1}");
    Preferences preferences;
    ASSERT_EQ(preferences.open(profile.path()).message, "");

    occupyWithDirectory(temporary);  // where the atomic write puts its new file
    const std::string warning = preferences.set("b", 2);
    EXPECT_EQ(warning.find('\n'), std::string::npos) << warning;
    EXPECT_NE(warning.find("cannot write preferences " + file.string()), std::string::npos) << warning;
    EXPECT_EQ(preferences.set("c", 3), "") << "a session that writes often warns once";
    EXPECT_EQ(parsedFile(file), (nlohmann::json{{"a", 1}})) << "the old file stays whole";
    ASSERT_NE(preferences.find("c"), nullptr);

    fs::remove_all(temporary);
    EXPECT_EQ(preferences.set("d", 4), "");
    EXPECT_EQ(parsedFile(file), (nlohmann::json{{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}}));

    occupyWithDirectory(temporary);
    EXPECT_NE(preferences.set("e", 5), "") << "a new failure after a success is said again";
}

// ---------------------------------------------------------------------------
// The host's own journal lines
// ---------------------------------------------------------------------------

// A host line cut short by a file size limit is trimmed back, as the
// stand-ins' are: the next line starts a line of its own, and no torn text
// (here one that would nest past every reader's limit) is left to be glued
// to it. The writing runs in a child with the limit and its signal as the
// host has them.
TEST(HostJournalLines, ALineCutShortIsTrimmedSoTheNextOneStaysWhole) {
    TempDir dir;
    const fs::path journal = dir.path() / "journal.jsonl";
    const std::string first = "{\"lib\":\"host\",\"fn\":\"error\",\"message\":\"before\"}\n";
    writeFile(journal, first);
    const pid_t pid = fork();
    if (pid == 0) {
        setenv(names::kJournalVariable, journal.c_str(), 1);
        platform::onInterrupt([](int) {});
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        const rlim_t hard = limit.rlim_max;
        limit.rlim_cur = first.size() + 100;
        setrlimit(RLIMIT_FSIZE, &limit);
        writeToJournal({{"lib", "host"}, {"fn", "dialog"}, {"title", "deep"}, {"message", std::string(5000, '[')}});
        limit.rlim_cur = hard;
        setrlimit(RLIMIT_FSIZE, &limit);
        writeToJournal({{"lib", "host"}, {"fn", "error"}, {"message", "after"}});
        const char* lost = getenv(names::kJournalFailedVariable);
        _exit(lost != nullptr && std::string(lost) == "File too large" ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the lost line was not noted: " << status;
    EXPECT_EQ(readFile(journal), first + "{\"lib\":\"host\",\"fn\":\"error\",\"message\":\"after\"}\n");
    const JournalReadResult read = readJournal(journal.string());
    EXPECT_EQ(read.error, "");
    EXPECT_EQ(read.warnings, std::vector<std::string>{});
    EXPECT_EQ(read.records.size(), 2u);
}

// ---------------------------------------------------------------------------
// The host as a child process
// ---------------------------------------------------------------------------

// A running `waymark-host run SESSION`: its standard output comes through a
// pipe, its standard error goes to a file.
class ChildHost {
public:
    // `fileSizeLimit`, when positive, is the child's RLIMIT_FSIZE: a write
    // past it fails, in the middle of that write, as a full disk does.
    ChildHost(const fs::path& session, const fs::path& profile, const fs::path& journal, const fs::path& errors,
              long fileSizeLimit = 0) {
        int pipeFds[2];
        if (pipe(pipeFds) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            // The machine's own policy must not decide the test.
            setenv(waymark::names::kRegistryRootVariable, (profile.parent_path() / "registry").c_str(), 1);
            int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fileSizeLimit > 0) {
                const rlimit size{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
                const rlimit noCore{0, 0};
                setrlimit(RLIMIT_FSIZE, &size);
                setrlimit(RLIMIT_CORE, &noCore);
            }
            dup2(pipeFds[1], STDOUT_FILENO);
            if (err >= 0) dup2(err, STDERR_FILENO);
            close(pipeFds[0]);
            execl(WAYMARK_HOST_EXE, WAYMARK_HOST_EXE, "run", session.c_str(), "--profile", profile.c_str(),
                  "--journal", journal.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(pipeFds[1]);
        output_ = fdopen(pipeFds[0], "r");
    }
    ~ChildHost() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            wait();
        }
        if (output_) fclose(output_);
    }
    ChildHost(const ChildHost&) = delete;
    ChildHost& operator=(const ChildHost&) = delete;

    // The next line of its output without the line break; false at the end.
    bool readLine(std::string& line) {
        char buffer[256];
        if (!output_ || !fgets(buffer, sizeof buffer, output_)) return false;
        line = buffer;
        if (!line.empty() && line.back() == '\n') line.pop_back();
        return true;
    }
    void killNow() { kill(pid_, SIGKILL); }
    // The raw wait status.
    int wait() {
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_ = -1;
    FILE* output_ = nullptr;
};

// The blob grows by 1 KiB a step, so that with a limit on the file size
// the host dies inside the write of one step's preferences, always the same.
// A line of output follows each step that is complete.
const char kWritingSession[] = R"(
host.start()
local core = import "QxWaymark"
local parts = {}
for i = 1, 1000000 do
    parts[i] = string.rep(string.char(97 + i % 26), 1024)
    QxPreferences.user.counter = i
    QxPreferences.user.blob = table.concat(parts)
    core.logUTEvent("Kill", "Tick", tostring(i))
    io.stdout:write(i, "\n")
    io.stdout:flush()
end
)";

struct Kill {
    int afterStep;          // completed steps before the kill
    int pauseMicroseconds;  // and the pause after the last of them
    long fileSizeLimit;     // or, when positive, the file size past which the system kills the writer
};

TEST(HostKilled, PreferencesStayWholeAndTheJournalKeepsEveryLineWrittenBeforeTheKill) {
    const Kill kills[] = {
        // SIGKILL at different places of a step.
        {1, 0, 0}, {2, 200, 0}, {5, 400, 0}, {9, 600, 0}, {14, 800, 0}, {20, 1000, 0},
        // A file size limit that the write of the preferences of step 41
        // passes (the blob of 41 KiB; the counter's write before it not),
        // and every write after it; killed at step 45.
        {45, 0, 40 * 1024 + 512},
    };
    for (const Kill& k : kills) {
        SCOPED_TRACE(k.fileSizeLimit > 0 ? "writes failing past " + std::to_string(k.fileSizeLimit) + " bytes"
                                         : "killed " + std::to_string(k.pauseMicroseconds) + " us after step " +
                                               std::to_string(k.afterStep));
        TempDir dir;
        const fs::path session = dir.path() / "writing.lua", profile = dir.path() / "profile",
                       journal = dir.path() / "journal.jsonl";
        writeFile(session, kWritingSession);
        fs::create_directories(profile);
        int acknowledged = 0;
        {
            ChildHost child(session, profile, journal, dir.path() / "stderr.txt", k.fileSizeLimit);
            std::string line;
            while (acknowledged < k.afterStep && child.readLine(line)) acknowledged = std::stoi(line);
            usleep(static_cast<useconds_t>(k.pauseMicroseconds));
            child.killNow();
            const int status = child.wait();
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
                << "the session did not die as it should: " << status << " " << readFile(dir.path() / "stderr.txt");
        }
        ASSERT_EQ(acknowledged, k.afterStep);
        if (k.fileSizeLimit > 0) {
            // The limit is a write failure, said once; the session went on.
            const std::string errors = readFile(dir.path() / "stderr.txt");
            EXPECT_NE(errors.find("waymark-host: warning: cannot write preferences"), std::string::npos) << errors;
        }

        // Old or new, never half: the file reads, and the next session takes it.
        const nlohmann::json saved = parsedFile(profile / "preferences.json");
        ASSERT_TRUE(saved.is_object()) << readFile(profile / "preferences.json").substr(0, 200);
        const int counter = saved.value("counter", 0);
        if (k.fileSizeLimit > 0)
            EXPECT_EQ(counter, 41) << "the last write within the limit";
        else
            EXPECT_GE(counter, acknowledged);
        const size_t blob = saved.value("blob", "").size();
        EXPECT_TRUE(blob == 1024u * counter || blob == 1024u * (counter - 1)) << blob << " for " << counter;
        Preferences next;
        EXPECT_EQ(next.open(profile).message, "");

        // Each line is written whole, so the kill cuts none, and every step
        // the host finished is there, in order.
        const JournalReadResult loaded = readJournal(journal.string());
        ASSERT_EQ(loaded.error, "");
        ASSERT_FALSE(loaded.records.empty());
        EXPECT_EQ(loaded.warnings, std::vector<std::string>{});
        int ticks = 0;
        for (const auto& record : loaded.records) {
            if (record.value("category", "") != "Kill") continue;
            ++ticks;
            ASSERT_EQ(record.value("value", ""), std::to_string(ticks));
        }
        EXPECT_GE(ticks, acknowledged);

        // A last line cut short (a crash of the machine, not of the process)
        // is skipped with a warning wherever it was cut.
        const std::string whole = readFile(journal);
        const std::string last = R"({"lib":"UsageJournal","fn":"UTLogEvent","handle":23063,"category":"Kill"})";
        for (size_t cut : {size_t{1}, last.size() / 2, last.size() - 1}) {
            SCOPED_TRACE("last line cut after " + std::to_string(cut) + " bytes");
            writeFile(journal, whole + last.substr(0, cut));
            const JournalReadResult torn = readJournal(journal.string());
            EXPECT_EQ(torn.records.size(), loaded.records.size());
            ASSERT_EQ(torn.warnings.size(), 1u);
            EXPECT_NE(torn.warnings[0].find("incomplete last line skipped"), std::string::npos) << torn.warnings[0];
        }
    }
}

// A whole session on a profile whose preferences are broken: it runs to the
// end, reports as usual and says what happened in one line, however often
// it writes.
TEST(HostSession, BrokenPreferencesGiveOneWarningLineAndTheSessionGoesOn) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& profile)> breakIt;
        const char* warning;
    };
    const Case cases[] = {
        {"truncated", [](const fs::path& p) { writeFile(p / "preferences.json", "{\"useQuorrel\": tr"); },
         "are unreadable; starting empty, the old file is kept as"},
        {"unwritable", [](const fs::path& p) { occupyWithDirectory(p / "preferences.json.tmp"); },
         "cannot write preferences"},
    };
    const char session[] = R"(
host.start()
for i = 1, 5 do QxPreferences.user.written = i end
host.switchModule("develop")
host.stop()
)";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path profile = dir.path() / "profile", journal = dir.path() / "journal.jsonl";
        fs::create_directories(profile);
        writeFile(dir.path() / "session.lua", session);
        c.breakIt(profile);
        int status = 0;
        {
            ChildHost child(dir.path() / "session.lua", profile, journal, dir.path() / "stderr.txt");
            std::string line;
            while (child.readLine(line)) {
            }
            status = child.wait();
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        const std::string errors = readFile(dir.path() / "stderr.txt");
        // The warning, then the run's last line naming the journal.
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 2) << errors;
        EXPECT_EQ(errors.rfind("waymark-host: warning: ", 0), 0u) << errors;
        EXPECT_NE(errors.find(c.warning), std::string::npos) << errors;
        EXPECT_NE(errors.find("\nwaymark-host: wrote the journal " + journal.string() + "\n"), std::string::npos)
            << errors;
        const JournalReadResult loaded = readJournal(journal.string());
        bool started = false, moduleChange = false;
        for (const auto& record : loaded.records) {
            started = started || record.value("fn", "") == "CorvanePIPInitializeW";
            moduleChange = moduleChange || record.value("category", "") == "ModuleChange";
        }
        EXPECT_TRUE(started && moduleChange) << "the session did not report as usual";
    }
}

}  // namespace
}  // namespace waymark::host

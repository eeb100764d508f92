// `waymark-host` as a user meets it: one table of command lines, each run
// against the built host in a directory of its own, with the exit status,
// the first line of standard error and the files that must be unchanged
// afterwards. Every case also holds to the command line's general rules:
// every line on standard error starts "waymark-host: " and carries no
// control character, a failure prints nothing on standard output, and no
// temporary file or profile is left behind.
//
// The devices, FIFOs, sockets and links are files each case makes itself.
// Permission cases run the host as an unprivileged user when the test runs
// as root, for whom no directory is read-only.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "catalog_check.h"
#include "file_support.h"
#include "shared_names.h"
#include "waymark_version.h"

namespace waymark::host {
namespace {

namespace fs = std::filesystem;

// runHost uses this number as both the group and the user id when it gives up root. Nothing in the
// case's directory belongs to that user beforehand, so the mode bits for others decide what the
// host may read or write there.
constexpr uid_t kUnprivileged = 65534;  // "nobody"

// ---------------------------------------------------------------------------
// What every case finds in its directory
// ---------------------------------------------------------------------------

// ok.lua checks from inside that the journal is being written.
const char kOkSession[] = "host.start()\nassert(#host.journal() > 0, 'the journal is empty')\nhost.stop()\n";
// quiet.lua checks from inside that nothing is recorded: the journal
// variable is unset, so the stand-ins build no line at all.
const std::string kQuietSession = std::string("host.start()\nassert(#host.journal() == 0, 'a journal was written')\n") +
                                  "assert(os.getenv('" + names::kJournalVariable +
                                  "') == nil, 'the journal variable is set')\n" + "assert(os.getenv('" +
                                  names::kOldJournalVariable + "') == nil, 'the old journal variable is set')\n" +
                                  "host.stop()\n";
// The words "from an earlier run" are what journalHolds searches for to tell whether old lines
// survived. The text is one whole JSON line with its newline, so lines appended by a run start on
// a line of their own and the file still reads as a journal.
const char kEarlierJournal[] = "{\"lib\":\"host\",\"fn\":\"error\",\"message\":\"from an earlier run\"}\n";
// Here a meta tag follows the first line, whereas the check of a replaced report expects "<html"
// there. That difference is how the test tells a new report from this one, as both start with the
// same doctype.
const char kEarlierReport[] =
    "<!DOCTYPE html>\n<meta name=\"generator\" content=\"waymark-host report 0.9\">\nan earlier report\n";
const char kNotes[] = "my notes, not a journal, a catalog or a dictionary\n";

// The path is worked out from this source file: two parent_path() calls lead from
// tests/cli/command_line_posix_test.cpp to tests. Moving this file to another depth breaks it, and
// so does a relative __FILE__ when the test is started from another directory.
fs::path fixture(const std::string& name) {
    return fs::path(__FILE__).parent_path().parent_path() / "fixtures" / "journals" / name;
}

// Leaves a socket file at `path` with no process listening on it. Binding makes the file and
// closing the descriptor does not remove it, so the host finds a path of a special kind for as
// long as the case's directory exists.
void makeSocket(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zero-initialised and at most one byte less than the array is copied, so the
    // path in it stays terminated by a NUL.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
    ::close(fd);
}

// A real catalog, written once by the host under test and copied per case.
const fs::path& sampleCatalog() {
    // Declared before `file` because the lambda below writes into this directory. Both are
    // statics, so the directory outlives every copy that the cases make from it.
    static TempDir dir;
    static const fs::path file = [] {
        const fs::path out = dir.path() / "catalog.sqlite";
        const std::string command = std::string(WAYMARK_HOST_EXE) + " catalog --images 20 --out " + out.string();
        // An exception leaves `file` uninitialised, so the next call runs the command again and
        // each case that needs the catalog fails with the command as its message, rather than
        // later on a missing file.
        if (std::system(command.c_str()) != 0) throw std::runtime_error(command);
        return out;
    }();
    return file;
}

// Runs one or more statements, separated by semicolons, on the database at `file`, which is
// created when absent. The connection is closed before returning, so the host meets a finished
// file and no lock of the test's.
void sql(const fs::path& file, const char* statements) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // A failed statement is recorded with EXPECT rather than ASSERT, so that the function goes on
    // to close the connection. The message has to be read while `db` is still open.
    EXPECT_EQ(sqlite3_exec(db, statements, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// Gives each case the same starting files, so that a case can name them without a setup of its
// own. The setup runs after this and may change or add to them; a file added here must not take a
// name that a case expects to be absent, such as j.jsonl or missing.
void makeCaseFiles(const fs::path& dir) {
    writeFile(dir / "ok.lua", kOkSession);
    writeFile(dir / "notes.txt", kNotes);
    writeFile(dir / "old.jsonl", kEarlierJournal);
    fs::create_directories(dir / "adir");
    // With an entry inside, the snapshot of adir reads "directory: inside", so a host that emptied
    // or replaced the directory would be noticed.
    writeFile(dir / "adir" / "inside", "x");
    // The target is relative and so resolves inside the case's own directory. Cases that refuse
    // the link list both "link" and "notes.txt" as unchanged, because writing through the link
    // would alter the second and replacing it would alter the first.
    fs::create_symlink("notes.txt", dir / "link");
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here. A host
    // that opened it before looking at its type would hang the test instead of printing the
    // expected refusal.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    makeSocket(dir / "socket");
    fs::copy_file(fixture("session.jsonl"), dir / "session.jsonl");
    fs::copy_file(sampleCatalog(), dir / "catalog.sqlite");
    // runHost points TMPDIR here. It starts empty, which is what lets the test demand that it be
    // empty again once the host has ended.
    fs::create_directories(dir / "tmp");
}

// What a case's setup may keep alive while the host runs (a lock).
using Held = std::shared_ptr<void>;
using Setup = std::function<Held(const fs::path& dir)>;

// Returns a setup that writes one file. The name and text are captured by copy, since the table
// keeps the setup long after the arguments are gone. The text is a std::string with its own
// length, so it may hold NUL bytes, as the precompiled chunk and the image headers do.
Setup writes(const std::string& name, const std::string& text) {
    return [=](const fs::path& dir) {
        writeFile(dir / name, text);
        return Held();
    };
}

// A copy of a library that sits beside the host (a stand-in, which is a
// shared library but no toolkit).
Setup copiesFromBin(const std::string& library, const std::string& name) {
    // The library is copied under another name, which the command line then passes to --toolkit.
    // For the review cases the copied library is the toolkit itself, under the name old.dll.
    return [=](const fs::path& dir) {
        fs::copy_file(fs::path(WAYMARK_HOST_EXE).parent_path() / library, dir / name);
        return Held();
    };
}

// A copy of the host in bin/ with `toolkit` (a library of the build) as the
// Waymark.dll beside it. The host's own library goes along for a host that
// finds it only beside itself (the sanitizer build).
Setup stagedHost(const std::string& toolkit) {
    return [=](const fs::path& dir) {
        const fs::path bin = fs::path(WAYMARK_HOST_EXE).parent_path();
        fs::create_directories(dir / "bin");
        // copy_file carries the permissions over with the content, so the copied host can be
        // executed. The case has to select it through How::host, or the built one would run and
        // this staging would have no effect.
        fs::copy_file(WAYMARK_HOST_EXE, dir / "bin" / "waymark-host");
        // Tested first because copy_file throws when its source is missing, and a build need not
        // have this library as a separate file.
        if (fs::exists(bin / "libwaymark-host.so"))
            fs::copy_file(bin / "libwaymark-host.so", dir / "bin" / "libwaymark-host.so");
        fs::copy_file(bin / toolkit, dir / "bin" / "Waymark.dll");
        return Held();
    };
}

// A directory no one but root may write to.
Setup readOnlyDirectory(const std::string& name) {
    return [=](const fs::path& dir) {
        fs::create_directories(dir / name);
        // Mode 0555 lets a directory be listed and entered but allows no entry to be made or
        // removed. Root is not bound by it, so the cases that use this setup also ask for
        // How::unprivileged.
        fs::permissions(dir / name, fs::perms(0555));
        return Held();
    };
}

// Copies of the sample catalog, changed by `statements`.
Setup catalogWith(const std::string& name, const char* statements) {
    // The statements run on a copy, so the shared sample stays as it was for later cases. One case
    // swaps a table for a view that recurses without end: a host that read its rows, rather than
    // asking the schema whether it is a table, would never finish.
    return [=](const fs::path& dir) {
        fs::copy_file(sampleCatalog(), dir / name);
        sql(dir / name, statements);
        return Held();
    };
}

// The sample catalog with another connection holding its write lock while
// the host runs.
Held lockedCatalog(const fs::path& dir) {
    // Do not list this file among a case's unchanged paths. SQLite's locks on POSIX systems belong
    // to the process, and closing any descriptor of the file drops them, so a snapshot that reads
    // the file before the run would release the lock this setup takes.
    fs::copy_file(sampleCatalog(), dir / "locked.sqlite");
    sqlite3* db = nullptr;
    sqlite3_open((dir / "locked.sqlite").c_str(), &db);
    // An exclusive transaction on a rollback-journal database keeps other connections from reading
    // as well as writing, so the host is stopped even if it only wants to look at the tables.
    EXPECT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    // The open connection is the lock, so it is handed to the caller as the held object. Closing
    // it when the test body ends rolls the transaction back and frees the file.
    return Held(db, [](void* p) { sqlite3_close(static_cast<sqlite3*>(p)); });
}

// A WAL-mode catalog in a directory the host may not write to.
Held walCatalogInReadOnlyDirectory(const fs::path& dir) {
    fs::create_directories(dir / "wal");
    fs::copy_file(sampleCatalog(), dir / "wal" / "catalog.sqlite");
    // This must come before the permissions change, as switching to WAL creates files beside the
    // database. When this sole connection closes, SQLite removes them again, so the host finds a
    // database marked as WAL whose companion files it would have to create in a directory it
    // cannot write to.
    sql(dir / "wal" / "catalog.sqlite", "PRAGMA journal_mode = WAL");
    fs::permissions(dir / "wal", fs::perms(0555));
    return Held();
}

// ---------------------------------------------------------------------------
// Running the host
// ---------------------------------------------------------------------------

struct How {
    // The table fills this struct with designated initializers, which C++ accepts only in the
    // order of declaration. Moving a field can therefore stop cases that name two of them from
    // compiling.
    std::string input = {};         // standard input: this file of the case, else /dev/null
    int interruptAfterMs = 0;       // the interrupt (interruptSignal) after this long
    // When the test is not run by root this changes nothing, as the current user is already held
    // back by the mode bits.
    bool unprivileged = false;      // run as "nobody" when the test runs as root
    // In bytes, 0 meaning no limit. A write past it raises SIGXFSZ, which kills a process by
    // default; only when the signal is ignored or handled does the write fail with "File too
    // large". The cases expect that text, so a host that left the signal alone would fail them.
    long fileSizeLimit = 0;         // RLIMIT_FSIZE of the host, its signals as a user's
    bool terminal = false;          // standard output on a pseudo-terminal
    bool terminalError = false;     // standard error on a pseudo-terminal instead
    // These are set after the variables that runHost chooses itself, so a case can replace TMPDIR.
    // {dir} and {tmp} in the values are filled in at that point.
    std::map<std::string, std::string> env = {};
    std::vector<std::string> unsetEnv = {};  // variables taken away
    std::string host = {};          // the host to run: this file of the case, else the built one
    // The file is opened without being created or emptied, so one of the case's own has to be
    // written by its setup first, as out.txt is.
    std::string output = {};        // standard output: this file (/dev/full, or one of the case's), else a file
    int interruptSignal = SIGINT;
    // The reader is gone before the host starts, so the first write already raises SIGPIPE, or
    // fails with EPIPE when the signal is ignored. This differs from /dev/full, where the write
    // fails for lack of space and the command must exit with 2.
    bool closedOutput = false;      // standard output a pipe whose reader has gone
};

// The status of a host that died of `signal`, told from any exit status:
// a parent (a shell loop, make) must see the death, not an exit with 128 + N.
constexpr int diedOf(int signal) { return 256 + signal; }

// What one run of the host left behind, as passed to each check. The directory goes along because
// a check is built with the table, before any directory exists, and needs it to find the files the
// host wrote.
struct Outcome {
    // An exit status is at most 255 and a death by signal is recorded from 257 up, so the two
    // never meet. SIGINT is signal 2 and gives 258, while a host that exits with 130, as shells
    // report such a death, gives 130 and fails the case.
    int status = -1;  // the exit status, or diedOf(the signal that ended it)
    std::string out, err;
    fs::path dir;
};

// Opens a pseudo-terminal; returns the master and sets `slave` to its name.
int openTerminal(std::string& slave) {
    // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process,
    // which would otherwise be open to signals from it.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    // The slave cannot be opened until access is granted and the pair is unlocked, so both calls
    // come before its name is handed out.
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return -1;
    // ptsname() returns a buffer that its next call may overwrite; assigning it to the string
    // makes a copy.
    slave = ::ptsname(master);
    return master;
}

// Declared ahead because runHost needs it for the environment, while the definition stands after
// the table.
std::string substituted(std::string text, const fs::path& dir);

// Runs the host with `args` in `dir` ({dir} and {tmp} in the values of
// how.env are replaced as in the arguments).
Outcome runHost(const std::vector<std::string>& args, const fs::path& dir, const How& how) {
    Outcome outcome;
    outcome.dir = dir;
    // Output goes to files rather than pipes, so the host cannot block on a full pipe while the
    // test is waiting for it to end. They lie in the case's directory and are removed before this
    // function returns.
    const fs::path out = dir / ".stdout", err = dir / ".stderr";
    std::string slave;
    // One terminal serves either standard output or standard error, and runHost reads it back for
    // the one that was asked for. A master of -1 means that no terminal is in use.
    const int master = how.terminal || how.terminalError ? openTerminal(slave) : -1;
    // Changing the user needs root. Anyone else runs the host as themselves, which gives the
    // permission cases the same effect.
    const bool drop = how.unprivileged && ::geteuid() == 0;
    if (drop) {
        // The case's own files must stay readable, and its TMPDIR writable, to the user it runs as.
        fs::permissions(dir, fs::perms(0755));
        // The mode is set to 0777 first and the sticky bit added after, which makes 1777, as on a
        // usual /tmp. The directory above becomes 0755, so the unprivileged host can read the
        // case's files but can create its own only below tmp.
        fs::permissions(dir / "tmp", fs::perms(0777));
        fs::permissions(dir / "tmp", fs::perms::sticky_bit, fs::perm_options::add);
    }
    // Built before the fork and kept alive to the end of the function, since the pointers given to
    // execv() point into these strings. The first entry is both the file to execute and the host's
    // argv[0].
    std::vector<std::string> argv = {how.host.empty() ? std::string(WAYMARK_HOST_EXE) : (dir / how.host).string()};
    argv.insert(argv.end(), args.begin(), args.end());
    // A pipe whose reading end is closed before the host starts: its first
    // write finds no reader.
    int closedPipe = -1;
    // The reading end is closed before the fork so that neither process holds a copy of it. With
    // one left open anywhere, the host's writes would succeed until the pipe was full and then
    // block.
    if (how.closedOutput) {
        int ends[2];
        if (::pipe(ends) != 0) throw std::runtime_error("pipe");
        ::close(ends[0]);
        closedPipe = ends[1];
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::chdir(dir.c_str());
        // Opened after the change of directory but by an absolute path, as the case's directory is
        // one. /dev/null gives a command that reads standard input an immediate end of file
        // instead of the tester's keyboard.
        const int in = ::open(how.input.empty() ? "/dev/null" : (dir / how.input).c_str(), O_RDONLY);
        const fs::path output = how.output.empty() ? fs::path() : dir / how.output;  // an absolute one stays
        // The first choice that applies wins: the terminal, the closed pipe, a file named by the
        // case, then .stdout. Only the last is created here.
        const int o = how.terminal          ? ::open(slave.c_str(), O_WRONLY)
                      : how.closedOutput    ? closedPipe
                      : !how.output.empty() ? ::open(output.c_str(), O_WRONLY)
                                            : ::open(out.c_str(), O_WRONLY | O_CREAT, 0666);
        // All three streams are opened while the child still has the privileges of the test. The
        // descriptors stay valid after the change of user below, so an unprivileged host can write
        // to files it could not have created.
        const int e = how.terminalError ? ::open(slave.c_str(), O_WRONLY) : ::open(err.c_str(), O_WRONLY | O_CREAT, 0666);
        ::dup2(in, 0);
        ::dup2(o, 1);
        ::dup2(e, 2);
        ::setenv("TMPDIR", (dir / "tmp").c_str(), 1);
        // The machine's own policy must not decide a case.
        ::setenv(names::kRegistryRootVariable, (dir / "registry").c_str(), 1);
        ::unsetenv("NO_COLOR");
        // The order matters: the defaults come first, then the case's values, then the removals. A
        // case can thus point TMPDIR at {dir}/nowhere, or take away TERM, and have the last word.
        for (const auto& [name, value] : how.env) ::setenv(name.c_str(), substituted(value, dir).c_str(), 1);
        for (const auto& name : how.unsetEnv) ::unsetenv(name.c_str());
        if (how.fileSizeLimit > 0) {
            // The soft and the hard limit are the same, so a host without privileges cannot raise
            // its limit again. The limit covers every regular file the host writes, its standard
            // output and standard error included.
            const rlimit limit{static_cast<rlim_t>(how.fileSizeLimit), static_cast<rlim_t>(how.fileSizeLimit)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        // The supplementary groups and the group go first, because after setuid() the process no
        // longer has the right to change them. A failure ends the child with 126, which no case
        // expects, so the host never runs with more rights than the case is about.
        if (drop && (::setgroups(0, nullptr) != 0 || ::setgid(kUnprivileged) != 0 || ::setuid(kUnprivileged) != 0))
            _exit(126);
        std::vector<char*> pointers;
        for (auto& a : argv) pointers.push_back(a.data());
        // execv() finds the end of the arguments by this null pointer, not by a count.
        pointers.push_back(nullptr);
        ::execv(pointers[0], pointers.data());
        // Reached only when execv() fails, for instance on a missing host. _exit() skips the exit
        // handlers and the stdio buffers copied from the test process, which would otherwise be
        // run or flushed a second time.
        _exit(127);
    }
    // The delay counts from the fork and so has to cover the host's start as well as the time
    // until the session is busy. The signal is sent before waitpid(), so `pid` still names this
    // child even if it has already ended.
    if (how.interruptAfterMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(how.interruptAfterMs));
        ::kill(pid, how.interruptSignal);
    }
    // The parent's copy of the writing end plays no part in the run, as what the host sees depends
    // on the reading end. It is closed here so that the many cases of one process do not use up
    // its descriptors.
    if (closedPipe >= 0) ::close(closedPipe);
    int status = 0;
    // A signal delivered to the test process can break off the wait without the host having ended,
    // so the call is repeated for EINTR alone.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // WEXITSTATUS is meaningful only for a normal exit, hence the test first. A host that a closed
    // pipe killed has signal 13 and becomes 269, which is what diedOf(SIGPIPE) in the table means.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : diedOf(WTERMSIG(status));
    std::string fromTerminal;
    // The terminal is read only once the host has ended, so a terminal case has to print little
    // enough to fit the kernel's buffer. With more, the host would block in its write while this
    // process sits in waitpid().
    if (master >= 0) {
        char buffer[4096];
        ::fcntl(master, F_SETFL, O_NONBLOCK);
        // The master was made non-blocking, so the loop ends when the buffered text has been
        // taken. With the slave closed, read() returns an error or 0, depending on the system, and
        // both stop it.
        for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;)
            fromTerminal.append(buffer, static_cast<size_t>(n));
        ::close(master);
        // The terminal ends its lines with "\r\n".
        for (std::size_t at; (at = fromTerminal.find("\r\n")) != std::string::npos;) fromTerminal.erase(at, 1);
    }
    // With a closed output the text stays empty, because what the host wrote went nowhere and
    // .stdout was never made.
    if (how.terminal) outcome.out = fromTerminal;
    else if (!how.closedOutput) outcome.out = readFile(out);
    outcome.err = how.terminalError ? fromTerminal : readFile(err);
    // Taken away before the checks and the search for left-over files look at the directory.
    // fs::remove() only returns false for a file that does not exist, which covers the runs on a
    // terminal or a pipe.
    fs::remove(out);
    fs::remove(err);
    return outcome;
}

// ---------------------------------------------------------------------------
// Files that must be unchanged
// ---------------------------------------------------------------------------

// What a path is: its kind, and its content, link target or entries.
std::string snapshot(const fs::path& path) {
    std::error_code ec;
    // Looks at the link itself and not at its target, so a dangling link counts as present. The
    // overload with an error code keeps a missing path from throwing, as its absence is a valid
    // state here.
    const fs::file_status status = fs::symlink_status(path, ec);
    if (!fs::exists(status)) return "absent";
    if (fs::is_symlink(status)) return "link to " + fs::read_symlink(path).string();
    // Content is read from regular files only. Reading a FIFO this way could block for ever, so
    // the other kinds are told apart by their type alone, at the end of the function.
    if (fs::is_regular_file(status)) return "file: " + readFile(path);
    if (fs::is_directory(status)) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(path, ec)) names.push_back(entry.path().filename().string());
        // The iterator gives entries in no fixed order, so without sorting two snapshots of an
        // untouched directory could differ.
        std::sort(names.begin(), names.end());
        // An empty directory comes out as exactly "directory:", the text the test compares with
        // for the temporary directory. Only names are listed; to guard the content of a file
        // inside, a case has to name that file itself.
        std::string listing = "directory:";
        for (const auto& name : names) listing += " " + name;
        return listing;
    }
    return "special file of type " + std::to_string(static_cast<int>(status.type()));
}

// Names the output writer gives its new files: ".TARGET.xxxxxxxx".
bool isLeftOverNewFile(const fs::path& path) {
    const std::string name = path.filename().string();
    // One dot and eight hexadecimal digits.
    constexpr size_t kSuffix = 9;  // ".xxxxxxxx"
    // Two more characters are the least there can be before the suffix: the leading dot and one
    // letter of the target. ".c.sqlite.0a1b2c3d" has 18 characters, so the dot is looked for at
    // index 9. The length test comes first and keeps that index from wrapping below zero.
    if (name.size() < kSuffix + 2 || name[0] != '.' || name[name.size() - kSuffix] != '.') return false;
    // Starts one past the dot of the suffix, so just the eight digits are tested. A name like
    // ".notes.somewords" has the dots in place but is not taken for a left-over file.
    return std::all_of(name.end() - kSuffix + 1, name.end(),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// ---------------------------------------------------------------------------
// The table
// ---------------------------------------------------------------------------

using Check = std::function<void(const Outcome&)>;

std::string substituted(std::string text, const fs::path& dir);

// The table fills this aggregate by position, so the fields may not be reordered, and a new one
// belongs at the end with a default, so that existing rows keep their meaning.
struct CommandCase {
    const char* name;
    std::vector<std::string> args;      // {dir} is the case's directory
    // A 2 brings further rules with it in the test body: nothing on standard output and, unless
    // standard error is a terminal, exactly one line on standard error.
    int status;
    // Compared as a prefix, so a case can stop before a part it cannot know, such as the random
    // end of a profile's name. An empty string is not a prefix that fits anything; it demands that
    // standard error be empty.
    std::string stderrFirst;            // the first line's start ({dir}, {tmp} replaced); "" for no output at all
    // The snapshots are taken after the setup. A path that does not exist then is recorded as
    // "absent", so listing "j.jsonl" or "missing" checks that the host did not create it.
    std::vector<std::string> unchanged = {};  // paths in the case's directory
    Setup setup = {};
    How how = {};
    // Runs after the host has ended, on top of the general rules, and not in place of them.
    Check check = {};
    bool leavesTemporary = false;       // --keep-profile, --keep: the kept directory stays
};

// Looks for two marks in the journal: the line of kEarlierJournal and a function name that a
// started session records. Each is compared with a bool, so an unexpected line fails as well as a
// missing one. The session in boom.lua fails before host.start(), hence its false for
// `fromThisRun`.
Check journalHolds(const std::string& name, bool earlierLine, bool fromThisRun = true) {
    return [=](const Outcome& o) {
        const std::string journal = readFile(o.dir / name);
        EXPECT_EQ(journal.find("from an earlier run") != std::string::npos, earlierLine) << journal;
        EXPECT_EQ(journal.find("\"fn\":\"CorvanePIPTerminate\"") != std::string::npos, fromThisRun) << journal;
    };
}

Check outputStartsWith(const std::string& text) {
    // rfind() with position 0 can match only at the start, so it returns 0 for a prefix and npos
    // otherwise, without searching the rest of a long output.
    return [=](const Outcome& o) { EXPECT_EQ(o.out.rfind(text, 0), 0u) << o.out; };
}

Check fileStartsWith(const std::string& name, const std::string& text) {
    return [=](const Outcome& o) {
        const std::string content = readFile(o.dir / name);
        // The failure message is cut to 200 characters, since a whole HTML report or a catalog
        // would bury the reason.
        EXPECT_EQ(content.rfind(text, 0), 0u) << content.substr(0, 200);
    };
}

Check outputHas(const std::string& text) {
    return [=](const Outcome& o) { EXPECT_NE(o.out.find(text), std::string::npos) << o.out; };
}

Check outputHasColour(bool colour) {
    return [=](const Outcome& o) {
        // Without this, a command that printed nothing would pass as having no colour.
        EXPECT_FALSE(o.out.empty());
        // The escape character and "[" begin the terminal sequences that set colours, so finding
        // one anywhere counts as coloured output.
        EXPECT_EQ(o.out.find("\x1b[") != std::string::npos, colour) << o.out;
    };
}

Check isCatalog(const std::string& name) {
    // Every SQLite 3 database file that has content begins with these words.
    return [=](const Outcome& o) { EXPECT_EQ(readFile(o.dir / name).rfind("SQLite format 3", 0), 0u); };
}

// Every line of the journal is whole (a JSON object and its newline), no
// interrupt or exit was taken for a script error, and, when `complete`,
// the run ended it as every run does, with the outside libraries' unload
// lines.
Check journalEndsWhole(const std::string& name, bool complete = true) {
    return [=](const Outcome& o) {
        const std::string journal = readFile(o.dir / name);
        // An ASSERT, as back() on an empty string in the next line would be undefined. It returns
        // from this lambda only; the test body goes on.
        ASSERT_FALSE(journal.empty());
        EXPECT_EQ(journal.back(), '\n') << journal.substr(journal.size() > 200 ? journal.size() - 200 : 0);
        size_t lines = 0;
        // Walks the journal line by line. For "{}\n{}\n" the starts are 0 and 3, and the loop ends
        // when the start reaches the size of 6, so the final newline does not yield an empty last
        // line that would count as torn.
        for (size_t start = 0; start < journal.size();) {
            const size_t end = journal.find('\n', start);
            const std::string line = journal.substr(start, end - start);
            // With exceptions switched off, the parser returns a discarded value for broken text,
            // and that is no object. A half-written line thus becomes an ordinary test failure
            // that shows the line.
            EXPECT_TRUE(nlohmann::json::parse(line, nullptr, false).is_object()) << "a torn line: " << line;
            ++lines;
            // For a last line without a newline `end` is npos. Adding 1 to it would give 0 and
            // start the walk over for ever.
            if (end == std::string::npos) break;
            start = end + 1;
        }
        // The cases with a file size limit pass false: they fill the 4096 bytes before the session
        // stops, so the lines written at the end may be missing while those before them must still
        // be whole.
        if (complete) {
            EXPECT_NE(journal.find("{\"lib\":\"UsageJournal\",\"fn\":\"unload\"}\n"), std::string::npos);
            EXPECT_NE(journal.find("{\"lib\":\"CorvanePIP\",\"fn\":\"unload\"}\n"), std::string::npos);
        }
        EXPECT_EQ(journal.find("\"fn\":\"error\""), std::string::npos) << "a stop recorded as a script error";
    };
}

Check standardErrorIs(const std::string& text) {
    // Compares the whole text. The table's own check sees only the start of the first line, so
    // this is what proves that no second message followed. The placeholders are filled in when the
    // check runs, because the directory is not known earlier.
    return [=](const Outcome& o) { EXPECT_EQ(o.err, substituted(text, o.dir)); };
}

// The checks run in the order given and each one runs even if an earlier one failed.
Check all(std::vector<Check> checks) {
    return [=](const Outcome& o) {
        for (const Check& check : checks) check(o);
    };
}

// A file written at `name` while the host runs, `afterMs` after it started.
Setup writesLater(const std::string& name, const std::string& text, int afterMs) {
    return [=](const fs::path& dir) {
        // The thread copies everything it uses, the directory's path included, so it does not
        // depend on the setup's arguments, which are gone by the time it writes. The delay has to
        // end while the host is still at work, which is why the case that uses it asks for 300000
        // images.
        auto* writer = new std::thread([=] {
            std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
            writeFile(dir / name, text);
        });
        return Held(writer, [](void* p) {
            auto* thread = static_cast<std::thread*>(p);
            // Destroying a thread that was not joined ends the whole program, so it is joined
            // before being deleted. This happens when the held object goes, which is before the
            // case's directory is removed.
            thread->join();
            delete thread;
        });
    };
}

// The journal as another run holds it while the host runs: its lock taken
// by this process.
Setup journalInUse(const std::string& name) {
    return [=](const fs::path& dir) {
        // The file is created empty when absent, so the snapshot before the run already finds it
        // there.
        const int fd = ::open((dir / name).c_str(), O_WRONLY | O_CREAT, 0644);
        // A flock() lock belongs to the open file and not to the process. Taking a snapshot of the
        // journal, which opens and closes it separately, does not release it, and the host's own
        // open of the file conflicts with it. The process named in the expected message is this
        // one.
        EXPECT_EQ(::flock(fd, LOCK_EX), 0);
        // The held object is a shared pointer, so the descriptor is put on the heap to have
        // something to point to. Closing it gives the lock back.
        return Held(new int(fd), [](void* p) {
            ::close(*static_cast<int*>(p));
            delete static_cast<int*>(p);
        });
    };
}


// Every table the toolkit's statements read, as the catalog check names
// them when a database has none of them.
std::string allTablesTheToolkitReads() {
    std::string list;
    // Built from the host's own list of requirements, in that list's order, so a table added there
    // changes the expected message with it. The table calls this while it is being initialised,
    // before main() starts.
    for (const auto& table : waymark::host::catalogRequirements()) list += (list.empty() ? "" : ", ") + table.name;
    return "the tables " + list + " that the toolkit reads";
}

// A catalog holding just the tables and columns the toolkit reads.
Held catalogOfWhatTheToolkitReads(const fs::path& dir) {
    std::string schema;
    for (const auto& table : waymark::host::catalogRequirements()) {
        // The extra first column gives each table at least one column, as SQL requires, and lets
        // every required one follow with a comma. A table T that needs a and b becomes "CREATE
        // TABLE T (notes, a, b);". SQLite accepts columns without a type.
        schema += "CREATE TABLE " + table.name + " (notes";
        for (const std::string& column : table.columns) schema += ", " + column;
        schema += ");";
    }
    sql(dir / "reads.sqlite", schema.c_str());
    return Held();
}

// For ("s.lua", 1, "x") the result is "waymark-host: session {dir}/s.lua failed: {dir}/s.lua:1:
// x". The placeholders are left in for the test body to fill in. As the table compares prefixes, a
// case may pass only the start of the message.
std::string sessionFailed(const std::string& file, int line, const std::string& message) {
    return "waymark-host: session {dir}/" + file + " failed: {dir}/" + file + ":" + std::to_string(line) + ": " +
           message;
}

// A file name with an escape byte in it, and as every message shows it.
const std::string kEsc = "e\x1b" "x";
// A backslash, an "e" and the "x" that follows in the name. Like the other strings the table is
// built from, it has to be defined above the table, since objects of one source file are
// initialised in the order of their definition.
const std::string kEscShown = "e\\ex";

// Ends just before the rejected value. The case for 0/0 stops here on purpose, because a NaN is
// printed as "nan" or "-nan" depending on the platform.
const std::string kAdvanceArgument = "host.advance: the seconds must be a finite number of 0 or more, not ";

// Rows are independent: each gets a new directory, so their order does not affect results. A name
// starting with "..." continues the row above it. The position does become part of the test's
// name, so a row added in the middle renumbers those after it. Rows that run a session without
// --journal expect journal.jsonl in the case's directory, which is the host's working directory.
const CommandCase kCases[] = {
    // --- The command line itself ---------------------------------------
    {"no command", {}, 2, "waymark-host: no command given; the commands are run, test, catalog, show, summary, "
                          "dictionary"},
    {"an unknown command is named", {"bogus"}, 2, "waymark-host: unknown command 'bogus'"},
    {"an unknown option is named", {"--bogus"}, 2, "waymark-host: unknown option --bogus"},
    {"an unknown option of a command is named", {"run", "{dir}/ok.lua", "--bogus"}, 2,
     "waymark-host: run: the following argument was not expected: --bogus"},
    {"a missing argument is one line", {"run"}, 2, "waymark-host: run: session is required"},
    {"help", {"help"}, 0, "", {}, {}, {}, outputStartsWith("The replacement host of the Waymark toolkit")},
    {"help on a command", {"help", "catalog"}, 0, "", {}, {}, {}, outputStartsWith("Write a sample catalog")},
    {"help on help", {"help", "help"}, 0, "", {}, {}, {}, outputStartsWith("The replacement host of the Waymark toolkit")},
    {"... and help --help", {"help", "--help"}, 0, "", {}, {}, {},
     outputStartsWith("The replacement host of the Waymark toolkit")},
    {"help with more than a command", {"help", "run", "extra"}, 2,
     "waymark-host: help: the following argument was not expected: extra"},
    {"--version with more", {"--version", "extra"}, 2,
     "waymark-host: --version: the following argument was not expected: extra"},
    {"--version after a command", {"run", "--version"}, 2,
     "waymark-host: run: --version is no option of a command; waymark-host --version prints the versions"},
    {"--version", {"--version"}, 0, "", {}, {}, {},
     outputStartsWith(std::string("waymark-host ") + WAYMARK_VERSION_STRING + "\ntoolkit " + WAYMARK_VERSION_STRING)},
    {"--version reads the toolkit beside the host", {"--version"}, 0, "", {}, stagedHost("CorvanePIP.dll"),
     {.host = "bin/waymark-host"}, [](const Outcome& o) {
         // Compares everything before the line that starts with "Lua", so the rows below it may
         // change freely. The path is built from o.dir because text inside a check does not pass
         // through substituted().
         EXPECT_EQ(o.out.substr(0, o.out.find("\nLua")),
                   std::string("waymark-host ") + WAYMARK_VERSION_STRING + "\ntoolkit unknown (cannot load the toolkit " +
                       (o.dir / "bin" / "Waymark.dll").string() + ": it lacks private_load_QxWaymark or its resources)");
     }},

    // --- run: the journal is never lost without a word ------------------
    {"a run writes a fresh journal and names it last", {"run", "{dir}/ok.lua", "--journal", "{dir}/old.jsonl"}, 0,
     "waymark-host: wrote the journal {dir}/old.jsonl", {}, {}, {}, journalHolds("old.jsonl", false)},
    {"--append adds to the journal", {"run", "{dir}/ok.lua", "--journal", "{dir}/old.jsonl", "--append"}, 0,
     "waymark-host: added to the journal {dir}/old.jsonl", {}, {}, {}, journalHolds("old.jsonl", true)},
    {"--no-journal records nothing and names no journal", {"run", "{dir}/quiet.lua", "--no-journal"}, 0, "",
     {"journal.jsonl"}, writes("quiet.lua", kQuietSession)},
    {"--no-journal records nothing where the old journal variable points", {"run", "{dir}/quiet.lua", "--no-journal"},
     0, "", {"journal.jsonl", "old.jsonl"}, writes("quiet.lua", kQuietSession),
     {.env = {{names::kOldJournalVariable, "{dir}/old.jsonl"}}}},
    {"the journal of --journal is the one written, whatever the old journal variable says",
     {"run", "{dir}/ok.lua", "--journal", "{dir}/j.jsonl"}, 0, "waymark-host: wrote the journal {dir}/j.jsonl",
     {"old.jsonl"}, {}, {.env = {{names::kOldJournalVariable, "{dir}/old.jsonl"}}}, journalHolds("j.jsonl", false)},
    {"--no-journal with --journal is a usage error", {"run", "{dir}/ok.lua", "--no-journal", "--journal", "{dir}/j.jsonl"},
     2, "waymark-host: run: --journal excludes --no-journal", {"j.jsonl"}},
    {"--no-journal with --append is a usage error", {"run", "{dir}/ok.lua", "--no-journal", "--append"}, 2,
     "waymark-host: run: --append excludes --no-journal", {"journal.jsonl"}},
    {"a journal in a missing directory", {"run", "{dir}/ok.lua", "--journal", "{dir}/missing/j.jsonl"}, 2,
     "waymark-host: cannot write the journal {dir}/missing/j.jsonl: No such file or directory", {"missing"}},
    {"a directory as the journal", {"run", "{dir}/ok.lua", "--journal", "{dir}/adir"}, 2,
     "waymark-host: cannot write the journal {dir}/adir: Is a directory", {"adir"}},
    {"a journal in a read-only directory", {"run", "{dir}/ok.lua", "--journal", "{dir}/ro/j.jsonl"}, 2,
     "waymark-host: cannot write the journal {dir}/ro/j.jsonl: Permission denied", {"ro"}, readOnlyDirectory("ro"),
     {.unprivileged = true}},
    {"a read-only profile", {"run", "{dir}/ok.lua", "--profile", "{dir}/ro", "--journal", "{dir}/j.jsonl"}, 2,
     "waymark-host: cannot use the profile {dir}/ro: Permission denied", {"ro", "j.jsonl"}, readOnlyDirectory("ro"),
     {.unprivileged = true}},
    {"a file that is no journal is not written over", {"run", "{dir}/ok.lua", "--journal", "{dir}/notes.txt"}, 2,
     "waymark-host: cannot write the journal {dir}/notes.txt: it holds something other than a journal (--force "
     "writes to it anyway)", {"notes.txt"}},
    {"a link as the journal", {"run", "{dir}/ok.lua", "--journal", "{dir}/link"}, 2,
     "waymark-host: cannot write the journal {dir}/link: it is a symbolic link", {"link", "notes.txt"}},
    {"a FIFO as the journal", {"run", "{dir}/ok.lua", "--journal", "{dir}/fifo"}, 2,
     "waymark-host: cannot write the journal {dir}/fifo: it is not a regular file", {"fifo"}},
    {"journal lines that cannot be written fail the run",
     {"run", "{dir}/many.lua", "--profile", "{dir}/profile", "--journal", "{dir}/j.jsonl"}, 2,
     "waymark-host: the journal {dir}/j.jsonl lacks lines that could not be written: File too large", {},
     writes("many.lua", "host.start()\nfor i = 1, 200 do host.notify('QxUndo', 'didUndo', 'step ' .. i) end\n"
                        "host.stop()\n"),
     {.fileSizeLimit = 4096}, journalEndsWhole("j.jsonl", false)},
    {"... and with a temporary profile, which goes", {"run", "{dir}/many.lua", "--journal", "{dir}/j.jsonl"}, 2,
     "waymark-host: the journal {dir}/j.jsonl lacks lines that could not be written: File too large", {},
     writes("many.lua", "host.start()\nfor i = 1, 200 do host.notify('QxUndo', 'didUndo', 'step ' .. i) end\n"
                        "host.stop()\n"),
     {.fileSizeLimit = 4096}, journalEndsWhole("j.jsonl", false)},
    {"a refused session leaves an existing journal as it was", {"run", "{dir}/bad.lua", "--journal", "{dir}/old.jsonl"},
     2, sessionFailed("bad.lua", 1, "'=' expected near 'syntax'"), {"old.jsonl"}, writes("bad.lua", "a syntax error\n"),
     {}, standardErrorIs(sessionFailed("bad.lua", 1, "'=' expected near 'syntax'") + "\n")},
    {"... a precompiled one too", {"run", "{dir}/chunk.lua", "--journal", "{dir}/old.jsonl"}, 2,
     "waymark-host: session {dir}/chunk.lua failed: {dir}/chunk.lua starts as a precompiled Lua chunk", {"old.jsonl"},
     writes("chunk.lua", std::string("\x1bLuaQ\0\1\4\x08\4\x08\0", 12))},
    {"a journal another run writes is waited for, then refused",
     {"run", "{dir}/ok.lua", "--profile", "{dir}/p", "--journal", "{dir}/shared.jsonl", "--append"}, 2,
     "waymark-host: journal {dir}/shared.jsonl is in use by process " + std::to_string(::getpid()), {"shared.jsonl"},
     journalInUse("shared.jsonl")},
    {"... saying first, to a person at a terminal, whom it waits for",
     {"run", "{dir}/ok.lua", "--profile", "{dir}/p", "--journal", "{dir}/shared.jsonl", "--append"}, 2,
     "waymark-host: waiting up to 10 s for the journal {dir}/shared.jsonl, in use by process " +
         std::to_string(::getpid()),
     {"shared.jsonl"}, journalInUse("shared.jsonl"), {.terminalError = true},
     standardErrorIs("waymark-host: waiting up to 10 s for the journal {dir}/shared.jsonl, in use by process " +
                     std::to_string(::getpid()) + "\nwaymark-host: journal {dir}/shared.jsonl is in use by process " +
                     std::to_string(::getpid()) + "\n")},
    {"a profile whose parent is missing is named, not made",
     {"run", "{dir}/ok.lua", "--profile", "{dir}/missing/p", "--journal", "{dir}/j.jsonl"}, 2,
     "waymark-host: cannot use the profile {dir}/missing/p: No such file or directory", {"missing", "j.jsonl"}},
    {"a temporary directory that is missing is named",
     {"run", "{dir}/ok.lua", "--journal", "{dir}/j.jsonl"}, 2,
     "waymark-host: cannot make a temporary profile in {dir}/nowhere: No such file or directory", {"j.jsonl"}, {},
     {.env = {{"TMPDIR", "{dir}/nowhere"}}}},
    {"a directory at the profile's lock refuses the run",
     {"run", "{dir}/ok.lua", "--profile", "{dir}/p", "--journal", "{dir}/old.jsonl"}, 2,
     "waymark-host: cannot lock the profile {dir}/p: Is a directory (its lock {dir}/p/preferences.lock)",
     {"old.jsonl", "p"}, [](const fs::path& dir) {
         // The lock's path is taken by a directory, which cannot be opened for writing. As "p" is
         // listed as unchanged, its snapshot also shows that the host put nothing else into the
         // profile before it gave up.
         fs::create_directories(dir / "p" / "preferences.lock");
         return Held();
     }},

    {"a failed run names the journal in its one line", {"run", "{dir}/boom.lua", "--journal", "{dir}/j.jsonl"}, 2,
     sessionFailed("boom.lua", 1, "boom; wrote the journal {dir}/j.jsonl"), {}, writes("boom.lua", "error('boom')\n"),
     {}, journalHolds("j.jsonl", false, false)},

    // --- run: the temporary profile -------------------------------------
    {"without --profile nothing is left in the temporary directory", {"run", "{dir}/ok.lua"}, 0,
     "waymark-host: wrote the journal {dir}/journal.jsonl", {}, {}, {}, journalHolds("journal.jsonl", false)},
    {"nor after a syntax error", {"run", "{dir}/bad.lua"}, 2,
     sessionFailed("bad.lua", 1, "'=' expected near 'syntax'"), {}, writes("bad.lua", "a syntax error\n")},
    {"--keep-profile keeps it and says where", {"run", "{dir}/ok.lua", "--keep-profile"}, 0,
     "waymark-host: kept the profile {tmp}/waymark-profile-", {}, {}, {}, {}, true},
    {"... and on a failure too, in its one line", {"run", "{dir}/boom.lua", "--keep-profile"}, 2,
     sessionFailed("boom.lua", 1, "boom; kept the profile {tmp}/waymark-profile-"), {},
     writes("boom.lua", "error('boom')\n"), {}, {}, true},
    {"--keep-profile goes with a temporary profile only",
     {"run", "{dir}/ok.lua", "--keep-profile", "--profile", "{dir}/p"}, 2,
     "waymark-host: run: --profile excludes --keep-profile", {"p"}},
    {"an interrupted run leaves nothing behind", {"run", "{dir}/forever.lua", "--journal", "{dir}/j.jsonl"},
     diedOf(SIGINT), "waymark-host: interrupted", {}, writes("forever.lua", "host.start()\nwhile true do end\n"),
     {.interruptAfterMs = 500},
     all({standardErrorIs("waymark-host: interrupted\n"), journalEndsWhole("j.jsonl")})},
    {"SIGTERM stops a session that catches every error", {"run", "{dir}/stubborn.lua", "--journal", "{dir}/j.jsonl"},
     diedOf(SIGTERM), "waymark-host: interrupted", {},
     writes("stubborn.lua", "host.start()\nwhile true do pcall(function() while true do end end) end\n"),
     {.interruptAfterMs = 500, .interruptSignal = SIGTERM},
     all({standardErrorIs("waymark-host: interrupted\n"), journalEndsWhole("j.jsonl")})},
    {"SIGHUP in a task of the event loop", {"run", "{dir}/task.lua", "--journal", "{dir}/j.jsonl"}, diedOf(SIGHUP),
     "waymark-host: interrupted", {},
     writes("task.lua", "host.start()\nQxEventLoop.afterDelay(1, function() while true do end end)\n"
                        "host.advance(2)\n"),
     {.interruptAfterMs = 500, .interruptSignal = SIGHUP},
     all({standardErrorIs("waymark-host: interrupted\n"), journalEndsWhole("j.jsonl")})},
    {"a closed output stops the session, which ends as a filter does",
     {"run", "{dir}/loud.lua", "--journal", "{dir}/j.jsonl"}, diedOf(SIGPIPE),
     "waymark-host: wrote the journal {dir}/j.jsonl", {},
     writes("loud.lua", "host.start()\nfor i = 1, 1000000 do print(i) end\nerror('went on')\n"),
     {.closedOutput = true},
     all({standardErrorIs("waymark-host: wrote the journal {dir}/j.jsonl\n"), journalEndsWhole("j.jsonl")})},
    {"... and names the profile it kept", {"run", "{dir}/loud.lua", "--keep-profile"}, diedOf(SIGPIPE),
     "waymark-host: kept the profile {tmp}/waymark-profile-", {},
     writes("loud.lua", "host.start()\nfor i = 1, 1000000 do print(i) end\n"), {.closedOutput = true},
     journalEndsWhole("journal.jsonl"), true},
    {"os.exit ends the session through the run's own end", {"run", "{dir}/exit.lua", "--journal", "{dir}/j.jsonl"}, 2,
     "waymark-host: session {dir}/exit.lua ended with os.exit(3); wrote the journal {dir}/j.jsonl", {},
     writes("exit.lua", "host.start()\nos.exit(3)\n"), {}, journalEndsWhole("j.jsonl")},
    {"... os.exit() as a success, past the session's pcall", {"run", "{dir}/exit.lua", "--journal", "{dir}/j.jsonl"},
     0, "waymark-host: wrote the journal {dir}/j.jsonl", {},
     writes("exit.lua", "host.start()\npcall(os.exit)\nerror('went on')\n"), {}, journalEndsWhole("j.jsonl")},

    // --- run: what it checks before it starts ---------------------------
    {"a directory as the session", {"run", "{dir}/adir"}, 2, "waymark-host: cannot read the session {dir}/adir: Is a "
                                                             "directory", {"adir"}},
    {"a missing session", {"run", "{dir}/missing.lua"}, 2,
     "waymark-host: cannot read the session {dir}/missing.lua: No such file or directory"},
    {"a script as the toolkit", {"run", "{dir}/ok.lua", "--toolkit", "{dir}/ok.lua"}, 2,
     "waymark-host: cannot load the toolkit {dir}/ok.lua: it is not a shared library"},
    {"a shared library that is no toolkit is the toolkit's failure",
     {"run", "{dir}/ok.lua", "--toolkit", "{dir}/other.dll"}, 2,
     "waymark-host: cannot load the toolkit {dir}/other.dll: it lacks private_load_QxWaymark or its resources", {},
     copiesFromBin("CorvanePIP.dll", "other.dll")},
    {"a text file as the catalog", {"run", "{dir}/ok.lua", "--catalog", "{dir}/notes.txt"}, 2,
     "waymark-host: cannot use the catalog {dir}/notes.txt: it is not an SQLite database", {"notes.txt"}},
    {"a missing catalog", {"run", "{dir}/ok.lua", "--catalog", "{dir}/missing.sqlite"}, 2,
     "waymark-host: cannot use the catalog {dir}/missing.sqlite: No such file or directory"},
    {"a FIFO as the catalog", {"run", "{dir}/ok.lua", "--catalog", "{dir}/fifo"}, 2,
     "waymark-host: cannot use the catalog {dir}/fifo: it is not a regular file", {"fifo"}},
    {"a database without the catalog's tables", {"run", "{dir}/ok.lua", "--catalog", "{dir}/other.sqlite"}, 2,
     "waymark-host: cannot use the catalog {dir}/other.sqlite: it lacks " + allTablesTheToolkitReads(),
     {"other.sqlite"}, [](const fs::path& dir) {
         // A valid database that has none of the required tables, so the host gets past the test
         // for the file format and has to fail on the tables.
         sql(dir / "other.sqlite", "CREATE TABLE notes (text)");
         return Held();
     }},
    {"a catalog holding only what the toolkit reads",
     {"run", "{dir}/ok.lua", "--catalog", "{dir}/reads.sqlite", "--journal", "{dir}/j.jsonl"}, 0,
     "waymark-host: wrote the journal {dir}/j.jsonl", {"reads.sqlite"}, catalogOfWhatTheToolkitReads},
    {"views in place of the catalog's tables", {"run", "{dir}/ok.lua", "--catalog", "{dir}/views.sqlite"}, 2,
     "waymark-host: cannot use the catalog {dir}/views.sqlite: it has views where the catalog has tables: "
     "Corvane_images", {"views.sqlite"},
     catalogWith("views.sqlite", "ALTER TABLE Corvane_images RENAME TO images; "
                                 "CREATE VIEW Corvane_images AS WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL "
                                 "SELECT n + 1 FROM r) SELECT n AS id_local FROM r")},
    {"a locked catalog", {"run", "{dir}/ok.lua", "--catalog", "{dir}/locked.sqlite"}, 2,
     "waymark-host: cannot use the catalog {dir}/locked.sqlite: another program holds a lock on it (database is "
     "locked)", {}, lockedCatalog},
    {"a WAL-mode catalog that cannot be read here", {"run", "{dir}/ok.lua", "--catalog", "{dir}/wal/catalog.sqlite"},
     2, "waymark-host: cannot use the catalog {dir}/wal/catalog.sqlite: it is a WAL-mode database", {"wal"},
     walCatalogInReadOnlyDirectory, {.unprivileged = true}},
    {"a catalog file", {"run", "{dir}/ok.lua", "--catalog", "{dir}/catalog.sqlite", "--journal", "{dir}/j.jsonl"}, 0,
     "waymark-host: wrote the journal {dir}/j.jsonl", {"catalog.sqlite"}},
    {"a precompiled chunk is not run", {"run", "{dir}/chunk.lua"}, 2,
     "waymark-host: session {dir}/chunk.lua failed: {dir}/chunk.lua starts as a precompiled Lua chunk", {},
     writes("chunk.lua", std::string("\x1bLuaQ\0\1\4\x08\4\x08\0", 12))},
    {"a binary session's bytes are escaped", {"run", "{dir}/binary.lua"}, 2,
     sessionFailed("binary.lua", 1, "unexpected symbol near '\\x89'"), {},
     writes("binary.lua", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16))},
    {"... and those of no UTF-8 text", {"run", "{dir}/photo.lua"}, 2,
     sessionFailed("photo.lua", 1, "unexpected symbol near '\\xFF'"), {},
     writes("photo.lua", std::string("\xff\xd8\xff\xe0\0\x10JFIF", 10))},
    {"a script error goes on past a NUL", {"run", "{dir}/nul.lua"}, 2, sessionFailed("nul.lua", 1, "a\\x00b"), {},
     writes("nul.lua", "error('a\\0b')\n")},
    {"a script error is escaped", {"run", "{dir}/error.lua"}, 2,
     sessionFailed("error.lua", 1, "\\e]0;owned\\x07\\e[2J\\u{9B}"), {},
     writes("error.lua", "error('\\27]0;owned\\7\\27[2J\\194\\155')\n")},

    // --- run: the session API checks its arguments ----------------------
    {"advance(math.huge)", {"run", "{dir}/s.lua"}, 2, sessionFailed("s.lua", 1, kAdvanceArgument + "inf"), {},
     writes("s.lua", "host.advance(math.huge)\n")},
    {"advance(1/0)", {"run", "{dir}/s.lua"}, 2, sessionFailed("s.lua", 1, kAdvanceArgument + "inf"), {},
     writes("s.lua", "host.advance(1/0)\n")},
    {"advance(-5)", {"run", "{dir}/s.lua"}, 2, sessionFailed("s.lua", 1, kAdvanceArgument + "-5"), {},
     writes("s.lua", "host.advance(-5)\n")},
    {"advance(\"abc\")", {"run", "{dir}/s.lua"}, 2, sessionFailed("s.lua", 1, kAdvanceArgument + "\"abc\""), {},
     writes("s.lua", "host.advance('abc')\n")},
    {"advance(0/0)", {"run", "{dir}/s.lua"}, 2, sessionFailed("s.lua", 1, kAdvanceArgument), {},
     writes("s.lua", "host.advance(0/0)\n")},
    {"an advance past the bound fails at once", {"run", "{dir}/s.lua"}, 2,
     sessionFailed("s.lua", 2, "host.advance(1000000000): 3333334 delays and pulses would fall due, more than the "
                               "1000000 one advance may run"), {},
     writes("s.lua", "host.start()\nhost.advance(1e9)\n")},
    {"switchModule(nil)", {"run", "{dir}/s.lua"}, 2,
     sessionFailed("s.lua", 1, "host.switchModule: the module must be a text (or false for none), not nil"), {},
     writes("s.lua", "host.switchModule(nil)\n")},
    {"notify()", {"run", "{dir}/s.lua"}, 2,
     sessionFailed("s.lua", 1, "host.notify: the namespace must be a text, not nil"), {},
     writes("s.lua", "host.notify()\n")},
    {"stop() before start()", {"run", "{dir}/s.lua"}, 2,
     sessionFailed("s.lua", 1, "host.stop() called before host.start()"), {}, writes("s.lua", "host.stop()\n")},

    // --- catalog --out: written safely ----------------------------------
    {"a new catalog", {"catalog", "--images", "10", "--out", "{dir}/new.sqlite"}, 0, "", {}, {}, {},
     isCatalog("new.sqlite")},
    {"a catalog replaces a catalog", {"catalog", "--images", "10", "--out", "{dir}/catalog.sqlite"}, 0, "", {}, {}, {},
     isCatalog("catalog.sqlite")},
    {"a replaced catalog keeps its permissions", {"catalog", "--images", "10", "--out", "{dir}/catalog.sqlite"}, 0,
     "", {}, [](const fs::path& dir) {
         // An odd mode, picked so that it cannot come about by itself: a file newly created under
         // a usual umask gets 0644 or 0600. Finding 0604 afterwards shows that it was carried over
         // from the replaced file.
         fs::permissions(dir / "catalog.sqlite", fs::perms(0604));
         return Held();
     }, {}, [](const Outcome& o) {
         EXPECT_EQ(fs::status(o.dir / "catalog.sqlite").permissions(), fs::perms(0604));
     }},
    {"--images is a whole number", {"catalog", "--images", "1.5", "--out", "{dir}/c.sqlite"}, 2,
     "waymark-host: catalog: --images: '1.5' is not a whole number from 0 to 100000000"},
    {"... written in decimal", {"catalog", "--images", "0x10", "--out", "{dir}/c.sqlite"}, 2,
     "waymark-host: catalog: --images: '0x10' is not a whole number from 0 to 100000000"},
    {"a text file is not replaced", {"catalog", "--out", "{dir}/notes.txt"}, 2,
     "waymark-host: cannot write the catalog {dir}/notes.txt: it holds something other than a catalog (--force "
     "replaces it)", {"notes.txt"}},
    {"... unless forced", {"catalog", "--images", "10", "--out", "{dir}/notes.txt", "--force"}, 0, "", {}, {}, {},
     isCatalog("notes.txt")},
    {"a link is not replaced, nor its target", {"catalog", "--out", "{dir}/link", "--force"}, 2,
     "waymark-host: cannot write the catalog {dir}/link: it is a symbolic link", {"link", "notes.txt"}},
    {"a FIFO is not replaced", {"catalog", "--out", "{dir}/fifo", "--force"}, 2,
     "waymark-host: cannot write the catalog {dir}/fifo: it is not a regular file", {"fifo"}},
    {"a socket is not replaced (nor a device: any file that is not regular)",
     {"catalog", "--out", "{dir}/socket", "--force"}, 2,
     "waymark-host: cannot write the catalog {dir}/socket: it is not a regular file", {"socket"}},
    {"a directory is not replaced", {"catalog", "--out", "{dir}/adir"}, 2,
     "waymark-host: cannot write the catalog {dir}/adir: it is a directory", {"adir"}},
    {"an output name near the system's limit", {"catalog", "--images", "10", "--out", "{dir}/" + std::string(250, 'c')},
     0, "", {}, {}, {}, isCatalog(std::string(250, 'c'))},
    {"a file put at the target while the catalog is written is kept",
     {"catalog", "--images", "300000", "--out", "{dir}/new.sqlite"}, 2,
     "waymark-host: cannot write the catalog {dir}/new.sqlite: it holds something other than a catalog (--force "
     "replaces it)", {}, writesLater("new.sqlite", kNotes, 300), {}, fileStartsWith("new.sqlite", kNotes)},
    {"a catalog in a missing directory", {"catalog", "--out", "{dir}/missing/c.sqlite"}, 2,
     "waymark-host: cannot write the catalog {dir}/missing/c.sqlite: No such file or directory"},
    {"an interrupted catalog leaves the old one and no part of the new",
     {"catalog", "--images", "50000000", "--out", "{dir}/catalog.sqlite"}, diedOf(SIGINT), "waymark-host: interrupted",
     {"catalog.sqlite"}, {}, {.interruptAfterMs = 300}},
    {"a file size limit fails a catalog in one line and leaves no part of it",
     {"catalog", "--images", "2000", "--out", "{dir}/catalog.sqlite"}, 2,
     "waymark-host: cannot write the catalog {dir}/catalog.sqlite: ", {"catalog.sqlite"}, {},
     {.fileSizeLimit = 65536}},

    // --- show, summary, dictionary --------------------------------------
    {"show - reads standard input", {"show", "-"}, 0, "", {}, {}, {.input = "session.jsonl"},
     outputStartsWith("line")},
    {"summary - reads standard input", {"summary", "-"}, 0, "", {}, {}, {.input = "session.jsonl"}},
    {"standard input is named as such", {"show", "-"}, 2, "waymark-host: journal (standard input), line 1: not JSON",
     {}, {}, {.input = "notes.txt"}},
    {"a terminal gets colour", {"show", "{dir}/session.jsonl"}, 0, "", {}, {},
     {.terminal = true, .env = {{"TERM", "xterm"}}}, outputHasColour(true)},
    {"TERM=dumb gets none", {"show", "{dir}/session.jsonl"}, 0, "", {}, {},
     {.terminal = true, .env = {{"TERM", "dumb"}}}, outputHasColour(false)},
    {"nor an empty TERM", {"show", "{dir}/session.jsonl"}, 0, "", {}, {}, {.terminal = true, .env = {{"TERM", ""}}},
     outputHasColour(false)},
    {"nor an unset one", {"show", "{dir}/session.jsonl"}, 0, "", {}, {}, {.terminal = true, .unsetEnv = {"TERM"}},
     outputHasColour(false)},
    {"results that cannot be written fail", {"show", "{dir}/session.jsonl"}, 2,
     "waymark-host: cannot write the results to standard output: ", {}, {}, {.output = "/dev/full"}},
    {"... into a file past the size limit, with the reason", {"show", "{dir}/session.jsonl"}, 2,
     "waymark-host: cannot write the results to standard output: File too large", {}, writes("out.txt", ""),
     {.fileSizeLimit = 1024, .output = "out.txt"}},
    {"... summary on a full disk too", {"summary", "{dir}/session.jsonl"}, 2,
     "waymark-host: cannot write the results to standard output: No space left on device", {}, {},
     {.output = "/dev/full"}},
    {"a closed output ends show quietly", {"show", "{dir}/session.jsonl"}, diedOf(SIGPIPE), "", {}, {},
     {.closedOutput = true}},
    {"... and dictionary", {"dictionary", "{dir}/session.jsonl"}, diedOf(SIGPIPE), "", {}, {},
     {.closedOutput = true}},
    {"... the version too, with the reason", {"--version"}, 2,
     "waymark-host: cannot write the results to standard output: No space left on device", {}, {},
     {.output = "/dev/full"}},
    {"... a report too, in one line", {"report", "{dir}/session.jsonl"}, 2,
     "waymark-host: cannot write the results to standard output: ", {}, {}, {.output = "/dev/full"}},
    {"a report that cannot be written says why, and leaves the old one",
     {"report", "{dir}/session.jsonl", "--out", "{dir}/r.html"}, 2,
     "waymark-host: cannot write the report {dir}/r.html: File too large", {"r.html"}, writes("r.html", kEarlierReport),
     {.fileSizeLimit = 4096}},
    {"show a missing journal, with the reason", {"show", "{dir}/missing.jsonl"}, 2,
     "waymark-host: cannot read the journal {dir}/missing.jsonl: No such file or directory"},
    {"show a directory", {"show", "{dir}/adir"}, 2, "waymark-host: cannot read the journal {dir}/adir: Is a directory",
     {"adir"}},
    {"a dictionary in a missing directory fails first, with the reason",
     {"dictionary", "{dir}/session.jsonl", "--out", "{dir}/missing/d.md"}, 2,
     "waymark-host: cannot write the data dictionary {dir}/missing/d.md: No such file or directory"},
    {"a dictionary does not replace a text file", {"dictionary", "{dir}/session.jsonl", "--out", "{dir}/notes.txt"},
     2, "waymark-host: cannot write the data dictionary {dir}/notes.txt: it holds something other than a data "
        "dictionary (--force replaces it)", {"notes.txt"}},
    {"nor a link", {"dictionary", "{dir}/session.jsonl", "--out", "{dir}/link", "--force"}, 2,
     "waymark-host: cannot write the data dictionary {dir}/link: it is a symbolic link", {"link", "notes.txt"}},
    {"dictionary --check: a finding is a line of the results and status 1", {"dictionary", "-", "--check"}, 1, "", {},
     {}, {.input = "session.jsonl"}, [](const Outcome& o) {
         // Each of these calls builds a check and applies it at once. The finding counts as a
         // result, so it is expected on standard output, while standard error has to stay empty.
         outputStartsWith("(standard input):")(o);
         outputHas(": key \"Orphan\" added to a group that was never opened\n")(o);
     }},
    {"--check writes no file", {"dictionary", "{dir}/session.jsonl", "--check", "--out", "{dir}/d.md"}, 2,
     "waymark-host: dictionary: --out excludes --check"},
    {"the definitions come from the toolkit named", {"dictionary", "{dir}/session.jsonl", "--toolkit", "{dir}/notes.txt"},
     2, "waymark-host: cannot load the toolkit {dir}/notes.txt: it is not a shared library", {"notes.txt"}},
    {"... a toolkit, not any shared library", {"dictionary", "{dir}/session.jsonl", "--toolkit", "{dir}/other.dll"}, 2,
     "waymark-host: cannot load the toolkit {dir}/other.dll: it lacks private_load_QxWaymark or its resources", {},
     copiesFromBin("CorvanePIP.dll", "other.dll")},
    {"a dictionary of a bad journal leaves the old file", {"dictionary", "{dir}/notes.txt", "--out", "{dir}/d.md"}, 2,
     "waymark-host: journal {dir}/notes.txt, line 1: not JSON", {"d.md"}, writes("d.md", "# Data dictionary\nold\n")},
    {"a dictionary without a journal has every definition and no examples", {"dictionary"}, 0, "", {}, {}, {},
     [](const Outcome& o) {
         outputStartsWith("# Data dictionary\n")(o);
         outputHas("Written without a journal, so it shows no examples.")(o);
         outputHas("| Category | Action | Kind of value | What it is | Sent by |\n")(o);
         // With no journal to compare with, a section on what the journal lacks would list every
         // definition, so it must not appear.
         EXPECT_EQ(o.out.find("## Defined, not in the journal"), std::string::npos);
     }},
    {"--check needs a journal", {"dictionary", "--check"}, 2, "waymark-host: dictionary: --check requires journal"},
    {"dictionary --json: the definitions as JSON", {"dictionary", "--json"}, 0, "", {}, {}, {},
     [](const Outcome& o) {
         // Parses the whole of standard output, so any stray text around the JSON throws and fails
         // the case. The at() calls throw for a missing key too, instead of quietly reading a
         // null.
         const auto form = nlohmann::json::parse(o.out);
         EXPECT_EQ(form.at("format"), "waymark definitions 1");
         EXPECT_FALSE(form.at("trackers").empty());
         EXPECT_TRUE(form.at("trackers").at(0).at("reports").is_array());
     }},
    {"... reads no journal", {"dictionary", "{dir}/session.jsonl", "--json"}, 2,
     "waymark-host: dictionary: journal excludes --json"},
    {"... replaces its own file, not a text file", {"dictionary", "--json", "--out", "{dir}/notes.txt"}, 2,
     "waymark-host: cannot write the definitions file {dir}/notes.txt: it holds something other than a definitions "
     "file (--force replaces it)", {"notes.txt"}},

    // --- review ---------------------------------------------------------
    {"review needs the older toolkit", {"review"}, 2, "waymark-host: review: old is required"},
    {"review: a text file is no toolkit", {"review", "{dir}/notes.txt"}, 2,
     "waymark-host: cannot load the toolkit {dir}/notes.txt: it is not a shared library", {"notes.txt"}},
    {"review: the examples come from a journal", {"review", "{dir}/old.dll", "--examples", "{dir}/notes.txt"}, 2,
     "waymark-host: journal {dir}/notes.txt, line 1: not JSON", {}, copiesFromBin("Waymark.dll", "old.dll")},
    {"review: the toolkit against itself is no change", {"review", "{dir}/old.dll", "--out", "{dir}/r.md"}, 0, "", {},
     copiesFromBin("Waymark.dll", "old.dll"), {}, [](const Outcome& o) {
         // The review itself goes to the file given by --out, which leaves this one line as all of
         // standard output.
         EXPECT_EQ(o.out, "no change\n");
         fileStartsWith("r.md", "# Data review\n")(o);
     }},

    // --- report ---------------------------------------------------------
    {"report - reads standard input", {"report", "-"}, 0, "", {}, {}, {.input = "session.jsonl"},
     outputStartsWith("<!DOCTYPE html>\n")},
    {"a report replaces an earlier report", {"report", "{dir}/session.jsonl", "--out", "{dir}/r.html"}, 0, "", {},
     writes("r.html", kEarlierReport), {}, fileStartsWith("r.html", "<!DOCTYPE html>\n<html")},
    {"a report does not replace a text file", {"report", "{dir}/session.jsonl", "--out", "{dir}/notes.txt"}, 2,
     "waymark-host: cannot write the report {dir}/notes.txt: it holds something other than a report (--force "
     "replaces it)", {"notes.txt"}},
    {"... unless forced", {"report", "{dir}/session.jsonl", "--out", "{dir}/notes.txt", "--force"}, 0, "", {}, {}, {},
     fileStartsWith("notes.txt", "<!DOCTYPE html>\n")},
    {"a report of a bad journal leaves the old report", {"report", "{dir}/notes.txt", "--out", "{dir}/r.html"}, 2,
     "waymark-host: journal {dir}/notes.txt, line 1: not JSON", {"r.html"}, writes("r.html", kEarlierReport)},

    // --- test -----------------------------------------------------------
    {"a test file without cases fails", {"test", "{dir}/empty_test.lua"}, 2,
     "waymark-host: the test file {dir}/empty_test.lua declares no case", {}, writes("empty_test.lua", "-- nothing\n")},
    {"a filter that matches nothing fails", {"test", "{dir}/one_test.lua", "--filter", "nomatch"}, 2,
     "waymark-host: no case of {dir}/one_test.lua matches --filter nomatch", {},
     writes("one_test.lua", "test.case('one', function() end)\n")},
    {"a script as the test's toolkit fails before any case",
     {"test", "{dir}/start_test.lua", "--toolkit", "{dir}/ok.lua"}, 2,
     "waymark-host: cannot load the toolkit {dir}/ok.lua: it is not a shared library", {},
     writes("start_test.lua", "test.case('starts', function() host.start() end)\n")},
    {"a text file as the test's catalog fails before any case",
     {"test", "{dir}/start_test.lua", "--catalog", "{dir}/notes.txt"}, 2,
     "waymark-host: cannot use the catalog {dir}/notes.txt: it is not an SQLite database", {"notes.txt"},
     writes("start_test.lua", "test.case('starts', function() host.start() end)\n")},
    {"an interrupted test ends its case and leaves nothing behind", {"test", "{dir}/forever_test.lua"},
     diedOf(SIGINT), "waymark-host: interrupted", {}, writes("forever_test.lua",
     "test.case('forever', function() while true do end end)\n"), {.interruptAfterMs = 500},
     // An interrupt is no result: standard output names the case and no more.
     [](const Outcome& o) { EXPECT_EQ(o.out, "case 1: forever\n"); }},
    {"a closed output ends a test run and leaves nothing behind", {"test", "{dir}/many_test.lua"}, diedOf(SIGPIPE), "",
     {}, writes("many_test.lua", "for i = 1, 20 do test.case('c' .. i, function() print(i) end) end\n"),
     {.closedOutput = true}},
    {"--keep says where", {"test", "{dir}/one_test.lua", "--keep"}, 0,
     "waymark-host: kept the test directory {tmp}/waymark-test-", {}, writes("one_test.lua",
     "test.case('one', function() end)\n"), {}, outputStartsWith("case 1: one\n  ok\n1 passed, 0 failed\n"), true},

    // --- A file name holding an escape byte, wherever a file is named ---
    // It is shown escaped ("\e"), on standard error and on standard output.
    {"an escape byte in the session's name", {"run", "{dir}/" + kEsc + ".lua"}, 2,
     "waymark-host: cannot read the session {dir}/" + kEscShown + ".lua: No such file or directory"},
    {"an escape byte in a failing session's name", {"run", "{dir}/" + kEsc + ".lua"}, 2,
     "waymark-host: session {dir}/" + kEscShown + ".lua failed: {dir}/" + kEscShown + ".lua:1: x", {},
     writes(kEsc + ".lua", "error('x')\n")},
    {"an escape byte in the toolkit's name", {"run", "{dir}/ok.lua", "--toolkit", "{dir}/" + kEsc + ".dll"}, 2,
     "waymark-host: cannot load the toolkit {dir}/" + kEscShown + ".dll: No such file or directory"},
    {"an escape byte in the catalog's name", {"run", "{dir}/ok.lua", "--catalog", "{dir}/" + kEsc + ".sqlite"}, 2,
     "waymark-host: cannot use the catalog {dir}/" + kEscShown + ".sqlite: No such file or directory"},
    {"an escape byte in the journal's name", {"run", "{dir}/ok.lua", "--journal", "{dir}/" + kEsc + "/j.jsonl"}, 2,
     "waymark-host: cannot write the journal {dir}/" + kEscShown + "/j.jsonl: No such file or directory"},
    {"an escape byte in the journal's name when it is written", {"run", "{dir}/ok.lua", "--journal", "{dir}/" + kEsc},
     0, "waymark-host: wrote the journal {dir}/" + kEscShown},
    {"an escape byte in the profile's name", {"run", "{dir}/ok.lua", "--profile", "{dir}/" + kEsc, "--journal",
     "{dir}/j.jsonl"}, 2, "waymark-host: cannot use the profile {dir}/" + kEscShown + ": Permission denied", {},
     readOnlyDirectory(kEsc), {.unprivileged = true}},
    {"an escape byte in the kept profile's name", {"run", "{dir}/ok.lua", "--keep-profile"}, 0,
     "waymark-host: kept the profile {dir}/" + kEscShown + "/waymark-profile-", {},
     [](const fs::path& dir) { fs::create_directories(dir / kEsc); return Held(); },
     {.env = {{"TMPDIR", "{dir}/" + kEsc}}}, {}, true},
    {"an escape byte in a warning about the journal that a session reads",
     {"run", "{dir}/reads.lua", "--journal", "{dir}/" + kEsc, "--append"}, 0,
     "waymark-host: warning: journal {dir}/" + kEscShown + ", line 2: not JSON", {},
     [](const fs::path& dir) {
         writeFile(dir / kEsc, kEarlierJournal + std::string("not json\n") + kEarlierJournal);
         writeFile(dir / "reads.lua", "host.start()\nhost.journal()\nhost.stop()\n");
         return Held();
     }},
    {"an escape byte in the test file's name", {"test", "{dir}/" + kEsc + "_test.lua"}, 2,
     "waymark-host: cannot read the test file {dir}/" + kEscShown + "_test.lua: No such file or directory"},
    {"an escape byte in a failing case's message", {"test", "{dir}/" + kEsc + "_test.lua"}, 1,
     "waymark-host: kept the test directory {tmp}/waymark-test-", {},
     writes(kEsc + "_test.lua", "test.case('fails', function() error('boom') end)\n"), {},
     [](const Outcome& o) {
         // Put together by hand, since the case's directory has to appear as it is while the
         // file's name is shown escaped. The four spaces belong to the indented message below the
         // name of the failing case.
         EXPECT_NE(o.out.find("    " + o.dir.string() + "/" + kEscShown + "_test.lua:1: boom\n"), std::string::npos)
             << o.out;
     },
     true},
    {"an escape byte in the kept test directory's name", {"test", "{dir}/one_test.lua", "--keep"}, 0,
     "waymark-host: kept the test directory {dir}/" + kEscShown + "/waymark-test-", {},
     [](const fs::path& dir) {
         // The host expects TMPDIR to exist, and here it is pointed at a directory with an escape
         // byte in its name, so the setup has to make that directory.
         fs::create_directories(dir / kEsc);
         writeFile(dir / "one_test.lua", "test.case('one', function() end)\n");
         return Held();
     },
     {.env = {{"TMPDIR", "{dir}/" + kEsc}}}, {}, true},
    {"an escape byte in the new catalog's name", {"catalog", "--out", "{dir}/" + kEsc + "/c.sqlite"}, 2,
     "waymark-host: cannot write the catalog {dir}/" + kEscShown + "/c.sqlite: No such file or directory"},
    {"an escape byte in the name of the journal shown", {"show", "{dir}/" + kEsc}, 2,
     "waymark-host: cannot read the journal {dir}/" + kEscShown + ": No such file or directory"},
    {"an escape byte in the name of the journal summarised", {"summary", "{dir}/" + kEsc}, 2,
     "waymark-host: cannot read the journal {dir}/" + kEscShown + ": No such file or directory"},
    {"an escape byte in the name of a journal with a bad line", {"show", "{dir}/" + kEsc}, 0,
     "waymark-host: warning: journal {dir}/" + kEscShown + ", line 2: not JSON", {},
     writes(kEsc, kEarlierJournal + std::string("not json\n") + kEarlierJournal)},
    {"an escape byte in the name of a journal without the category", {"show", "{dir}/" + kEsc, "--category", "None"},
     1, "waymark-host: no events or data groups of category None in {dir}/" + kEscShown, {},
     writes(kEsc, kEarlierJournal)},
    {"an escape byte in the name of the dictionary's journal", {"dictionary", "{dir}/" + kEsc}, 2,
     "waymark-host: cannot read the journal {dir}/" + kEscShown + ": No such file or directory"},
    {"an escape byte in the name of the checked journal", {"dictionary", "{dir}/" + kEsc, "--check"}, 2,
     "waymark-host: cannot read the journal {dir}/" + kEscShown + ": No such file or directory"},
    {"an escape byte in the new dictionary's name", {"dictionary", "{dir}/session.jsonl", "--out",
     "{dir}/" + kEsc + "/d.md"}, 2,
     "waymark-host: cannot write the data dictionary {dir}/" + kEscShown + "/d.md: No such file or directory"},
    {"an escape byte in the name of the report's journal", {"report", "{dir}/" + kEsc}, 2,
     "waymark-host: cannot read the journal {dir}/" + kEscShown + ": No such file or directory"},
    {"an escape byte in the new report's name", {"report", "{dir}/session.jsonl", "--out", "{dir}/" + kEsc + "/r.html"},
     2, "waymark-host: cannot write the report {dir}/" + kEscShown + "/r.html: No such file or directory"},
};

std::string substituted(std::string text, const fs::path& dir) {
    // The first pair spells out its type so that the compiler can work out the type of the list;
    // the second is then converted to it.
    for (const auto& [token, value] : {std::pair<std::string, std::string>{"{dir}", dir.string()},
                                       {"{tmp}", (dir / "tmp").string()}}) {
        // The search goes on behind the inserted value, so a value that contained its own token
        // could not make the loop endless. With /t as the directory, "{dir}/a {dir}" becomes "/t/a
        // {dir}", is searched again from index 2 and ends as "/t/a /t".
        for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size()))
            text.replace(at, token.size(), value);
    }
    return text;
}

// Cases are named by their text in test output.
void PrintTo(const CommandCase& c, std::ostream* out) { *out << c.name; }

// Runs one row of the table per test and keeps no state of its own; all a case needs is made in
// the body below.
class CommandLine : public testing::TestWithParam<CommandCase> {};

// The order is fixed: common files, the case's setup, the snapshots, the run, then the
// comparisons. Nearly all of them are EXPECTs, so one run reports each rule that was broken and
// not just the first.
TEST_P(CommandLine, Case) {
    const CommandCase& c = GetParam();
    TempDir work;
    // Links in the path of the temporary directory are resolved first, so the expected messages
    // hold the same path even where the host prints a resolved one.
    const fs::path dir = fs::canonical(work.path());
    makeCaseFiles(dir);
    // Declared after `work`, so it is destroyed before it: a lock is released and a writing thread
    // joined while the directory still exists. The name matters, as an unnamed result would be
    // dropped at once and the lock would be gone before the host starts.
    const Held held = c.setup ? c.setup(dir) : Held();
    std::vector<std::string> before;
    // Taken after the setup and right before the run, so what the setup changed does not count
    // against the host.
    for (const auto& path : c.unchanged) before.push_back(snapshot(dir / path));
    std::vector<std::string> args;
    for (const auto& a : c.args) args.push_back(substituted(a, dir));

    const Outcome o = runHost(args, dir, c.how);
    // Adds the host's messages to every failure reported below, where they usually explain a wrong
    // status.
    SCOPED_TRACE("standard error:\n" + o.err);

    EXPECT_EQ(o.status, c.status);
    // When there is no newline, find() returns npos and substr() takes the whole text.
    const std::string first = o.err.substr(0, o.err.find('\n'));
    if (c.stderrFirst.empty()) {
        EXPECT_EQ(o.err, "");
    } else {
        EXPECT_EQ(first.rfind(substituted(c.stderrFirst, dir), 0), 0u) << first;
    }
    for (size_t i = 0; i < c.unchanged.size(); ++i)
        EXPECT_EQ(snapshot(dir / c.unchanged[i]), before[i]) << c.unchanged[i];
    // Most rows give no check, and calling an empty std::function would throw.
    if (c.check) c.check(o);

    // The rules every command keeps.
    for (size_t start = 0; start < o.err.size();) {
        // The same walk as in journalEndsWhole: a text that ends in a newline yields no empty last
        // line, and one that does not is still examined to its end before the loop stops.
        const size_t end = o.err.find('\n', start);
        const std::string line = o.err.substr(start, end - start);
        EXPECT_EQ(line.rfind("waymark-host: ", 0), 0u) << line;
        EXPECT_TRUE(std::none_of(line.begin(), line.end(), [](char ch) {
            // Where char is signed, the bytes of UTF-8 text are negative and would all count as
            // below 0x20. The byte 0xC3 would be -61; as an unsigned value it is 195 and passes.
            // The newline is not part of the line, and a terminal's carriage returns were removed
            // by runHost.
            const auto byte = static_cast<unsigned char>(ch);
            return byte < 0x20 || byte == 0x7f;
        })) << line;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (c.status == 2) {
        // A script that reads the output of a failed command must not take a partial result for a
        // whole one. Status 1 is exempt, because findings and failed test cases are results and
        // are printed there.
        EXPECT_EQ(o.out, "") << "a failure prints no result";
        // A person at a terminal may be told more while they wait; a script
        // reading standard error gets the one line.
        if (!c.how.terminalError) {
            // Counts newlines, so a message without its final newline fails as well as one of two
            // lines.
            EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << "a failure is one line";
        }
    }
    if (!c.leavesTemporary) {
        // Demands an empty directory, so profiles and test directories are covered without knowing
        // their names. Rows that keep one have to set leavesTemporary.
        EXPECT_EQ(snapshot(dir / "tmp"), "directory:") << "left in the temporary directory";
    }
    std::error_code ec;
    // Searches the whole case directory, since a new file could be left beside its target in any
    // folder. The forms with an error code end the search quietly at a directory that cannot be
    // read, rather than throwing.
    for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator();
         it.increment(ec))
        EXPECT_FALSE(isLeftOverNewFile(it->path())) << it->path();
}

std::string caseName(const testing::TestParamInfo<CommandCase>& info) {
    std::string name;
    // GoogleTest allows only letters, digits and underscores in these names, so all else becomes
    // an underscore: "... unless forced" turns into "____unless_forced". The cast is needed
    // because isalnum() is undefined for negative values.
    for (const char* p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    // The index keeps names apart where two rows have the same text, as the two called "... unless
    // forced" do. GoogleTest refuses duplicates.
    return std::to_string(info.index) + "_" + name;
}

// The first row runs as WhatAUserMeets/CommandLine.Case/0_no_command, which is the form to give to
// --gtest_filter when running a single case.
INSTANTIATE_TEST_SUITE_P(WhatAUserMeets, CommandLine, testing::ValuesIn(kCases), caseName);

}  // namespace
}  // namespace waymark::host

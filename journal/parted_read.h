// Reading a regular file on several threads, to the very result of one
// Reader reading it from start to end.
//
// The file is cut into parts at line ends, a few parts a thread so that the
// threads finish together, and the lines of each part are counted first, so
// that each part's Reader numbers its lines as the whole file's reader does.
// Each part is read by a Reader of its own on a worker thread, by the same
// rules, into a partial result of the command's own making; the partial
// results come together on the calling thread one after the other, in the
// file's order, each once the parts before it have. What only the whole
// file knows is settled there, as one reader would have settled it: which
// skipped lines are named (the first kWarningsNamed of the file) and the
// count of the others, where a line nested too deep or a failed read stops
// the reading (no part after it counts), and whether the file holds any
// record. A file whose first part holds nothing but blank lines gives up
// (the first line's rule is the whole file's): it is read on one thread.
//
// Standard input, a FIFO, anything else but a regular file, and a reading on
// one thread keep the Reader's own streaming path: a stream cannot be cut.
// At most a few parts a thread are read ahead of the merging, so memory is
// bounded by the threads, not by the file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "journal_reader.h"

namespace waymark::journal {

// How many threads this process may run at once: the CPUs it may run on.
unsigned usableThreads();

// The most threads a reading may ask for: each holds a reader's buffers
// (about 2 MiB), however small its part.
constexpr unsigned kMostThreads = 256;

// Parts are a few a thread, so that a part that reads slower does not keep
// the others waiting.
constexpr unsigned kPartsPerThread = 4;
// And at most about this many bytes each, so that what a command keeps of a
// part it has not merged yet (the groups it opened, its rows) is bounded
// whatever the file's length: memory grows with the threads only.
constexpr std::uint64_t kPartBytes = std::uint64_t{8} << 20;

// The parts of the regular file at `path` for `threads` threads, their lines
// counted; nullopt when it is to be read on one thread (fewer than two
// threads or parts, not a regular file, or one that cannot be read: the
// one-thread reading then says why).
std::optional<std::vector<Reader::Part>> planParts(const std::string& path, unsigned threads);
// The same parts without their lines counted (Part::linesBefore 0).
std::optional<std::vector<Reader::Part>> cutParts(const std::string& path, unsigned threads);
// The lines of `part`, counted; nullopt when it cannot be read.
std::optional<std::size_t> countLines(const std::string& path, const Reader::Part& part);

// Runs work(i) for i = 0 .. count - 1 on up to `threads` threads, taken in
// order, at most a few a thread ahead of the merging, and merge(i) on the
// calling thread in order of i, each once work(i) is done. When merge
// returns false, no further work starts and no further merge is made; the
// result is then false. An exception of either is raised again here, once
// every thread has ended.
bool runInOrder(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& work,
                const std::function<bool(std::size_t)>& merge);

// How a reading in parts ended, as one reader of the whole file ends.
struct PartedEnd {
    // Every warning the one reader would have given, in order: the skipped
    // lines it names, then the count of them all when more were skipped.
    std::vector<std::string> warnings;
    std::string error;     // as Reader::error()
    bool stopped = false;  // as Reader::stopped()
    std::size_t records = 0, skipped = 0;
    std::size_t lines = 0;  // lines read, up to where the reading stopped
    std::uint64_t bytes = 0;  // bytes of the parts merged
};

// What a command does with the parts of a journal; `Partial` is its partial
// result, made empty (value-initialised) for each part.
template <typename Partial>
struct PartedRead {
    // On a worker thread, before the part's reader opens: the reader's
    // options (Reader::onSkipped, setGoOnPastTooDeep), which may report to
    // the part's partial. May be empty.
    std::function<void(Reader&, Partial&)> configure;
    // On a worker thread: reads the part's open reader to its end into the
    // partial.
    std::function<void(Reader&, Partial&)> read;
    // On the calling thread, part after part: takes in a partial. False when
    // the partials cannot make the one-thread result exactly (a limit on
    // what is kept was reached, which a reading in order meets at a point
    // the parts cannot tell): the reading in parts gives up.
    std::function<bool(Partial&)> merge;
    // After each merge, how far the reading has come. May be empty.
    std::function<void(ReadProgress)> progress;
};

enum class PartedResult {
    Read,       // every part that counts was read and merged; PartedEnd says how it ended
    OneThread,  // the journal is to be read on one thread (not parted, or given up)
};

namespace detail {

// The number of the lines before each part, from the parts' line counts:
// each part is counted by the thread that takes it first, which then waits
// for the counts of the parts before it, so that the parts are counted
// alongside the reading rather than all before it.
class PartNumbering {
public:
    explicit PartNumbering(std::size_t parts) : taken_(parts), counted_(parts), lines_(parts), before_(parts) {}
    // The lines before part `index`: counts it, if no thread has, then
    // waits for the parts before it. Nullopt when a part cannot be read.
    std::optional<std::size_t> count(const std::string& path, const Reader::Part& part, std::size_t index);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<char> taken_, counted_;
    std::vector<std::size_t> lines_, before_;
    std::size_t numbered_ = 0;  // parts whose lines before are known
    bool failed_ = false;
};

// A part's reading, as far as the whole file's ending needs it.
struct PartOutcome {
    bool unnumbered = false;  // its lines before could not be counted
    std::vector<std::string> warnings;  // the part's first kWarningsNamed
    std::string error;
    bool stopped = false;
    std::size_t records = 0, skipped = 0, lines = 0;
    std::uint64_t end = 0;  // byte offset of the part's end
};

// The whole file's ending, made of its parts' in order.
class PartedEnding {
public:
    enum class Step { GoOn, Stop, GiveUp };
    PartedEnding(const std::string& path, std::size_t parts) : name_(journalName(path)), parts_(parts) {}
    Step take(std::size_t index, PartOutcome& outcome, PartedEnd& end);
    void finish(PartedEnd& end) const;

private:
    std::string name_;
    std::size_t parts_;
};

}  // namespace detail

// Reads the journal at `path` in parts, by `how`: PartedResult::Read, with
// `end` set, or PartedResult::OneThread, having written nothing anywhere
// (the partials merged so far are the caller's to drop).
template <typename Partial>
PartedResult readInParts(const std::string& path, unsigned threads, const PartedRead<Partial>& how, PartedEnd& end) {
    auto parts = cutParts(path, threads);
    if (!parts) return PartedResult::OneThread;
    detail::PartNumbering numbering(parts->size());
    std::vector<std::unique_ptr<Partial>> partials(parts->size());
    std::vector<detail::PartOutcome> outcomes(parts->size());
    detail::PartedEnding ending(path, parts->size());
    end = PartedEnd{};
    bool gaveUp = false;
    runInOrder(
        parts->size(), threads,
        [&](std::size_t i) {
            detail::PartOutcome& outcome = outcomes[i];
            const auto before = numbering.count(path, (*parts)[i], i);
            if (!before) {
                outcome.unnumbered = true;
                return;
            }
            (*parts)[i].linesBefore = *before;
            auto partial = std::make_unique<Partial>();
            Reader reader(path, [&outcome](const std::string& warning) { outcome.warnings.push_back(warning); });
            reader.readPart((*parts)[i]);
            if (how.configure) how.configure(reader, *partial);
            const bool opened = reader.open();
            if (opened) how.read(reader, *partial);
            outcome.error = reader.error();
            outcome.stopped = !opened || reader.stopped();
            outcome.records = reader.records();
            outcome.skipped = reader.skipped();
            outcome.lines = reader.lines();
            outcome.end = (*parts)[i].end;
            partials[i] = std::move(partial);
        },
        [&](std::size_t i) {
            const std::unique_ptr<Partial> partial = std::move(partials[i]);
            const auto step = ending.take(i, outcomes[i], end);
            if (step == detail::PartedEnding::Step::GiveUp || !partial || !how.merge(*partial)) {
                gaveUp = true;
                return false;
            }
            end.bytes = outcomes[i].end;
            if (how.progress) how.progress({outcomes[i].end, parts->back().end});
            return step == detail::PartedEnding::Step::GoOn;
        });
    if (gaveUp) {
        end = PartedEnd{};
        return PartedResult::OneThread;
    }
    ending.finish(end);
    return PartedResult::Read;
}

}  // namespace waymark::journal

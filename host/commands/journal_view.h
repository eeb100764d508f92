// Readable views of a journal (`waymark-host show`), and what the three
// journal commands share: reading a journal record by record, with its
// warnings and progress, and writing outside text readably.
//
// A journal is what the stand-in outside libraries and the host wrote while a
// session ran (docs/journal.md); journal/journal_reader.h holds the
// rule for its lines. A data group is shown with its keys: a tracker may
// keep a group open and fill it over several notifications, so `show` holds
// a group back while its keys may still arrive (see ShowOptions).
#pragma once
#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "journal_reader.h"
#include "parted_read.h"
#include "progress_bar.h"

namespace waymark::host {

// A text as the journal holds it; nullopt for a value that was absent (null
// in the journal, or no field at all). Other JSON values read as their JSON
// text.
using JournalText = std::optional<std::string>;

inline JournalText owned(std::optional<std::string_view> text) {
    return text ? JournalText(std::string(*text)) : std::nullopt;
}

// A journal as a command reads it: records one at a time, each skipped line
// one warning line on `err` (warn() of messages.h), a progress bar
// on a terminal for a long read.
class JournalInput {
public:
    // `writesAsItReads`: the command prints while it reads (no progress bar
    // when its output goes to the same terminal). `alsoWarn`, when given,
    // receives each warning too (its text alone, without the message shape).
    JournalInput(const std::string& path, std::ostream& err, bool writesAsItReads,
                 journal::Reader::WarningSink alsoWarn = {});

    // Every skipped line goes to `sink` instead of being warned about, and a
    // line nested too deep is one of them (see journal::Reader). Before open().
    void reportSkipped(journal::Reader::SkippedSink sink);
    // False, with the one-line message written, when the journal cannot be
    // opened.
    bool open();
    // The next record; false at the end or when the reading stopped.
    bool next(journal::Record& record);
    // After open(), instead of next(): reads the journal in parts on
    // `threads` threads when it is a regular file (journal/parted_read.h),
    // its warnings then written as next() would have written them.
    // PartedResult::OneThread when it was not read so, nothing said: next()
    // then reads it from its start.
    template <typename Partial>
    journal::PartedResult readInParts(unsigned threads, journal::PartedRead<Partial> how) {
        if (quiet_) {
            how.configure = [configure = std::move(how.configure)](journal::Reader& reader, Partial& partial) {
                reader.setGoOnPastTooDeep(true);
                if (configure) configure(reader, partial);
            };
        }
        how.progress = [this](journal::ReadProgress progress) { progress_.update(progress); };
        journal::PartedEnd end;
        if (journal::readInParts(reader_.path(), threads, how, end) == journal::PartedResult::OneThread) {
            progress_.clear();
            return journal::PartedResult::OneThread;
        }
        for (const std::string& warning : end.warnings) warn(warning);
        parted_ = std::move(end);
        return journal::PartedResult::Read;
    }
    // After next() returned false or a reading in parts: true at a good
    // end; false, with the one-line message written, when the reading
    // failed or found no record.
    bool finish();
    // Lines skipped, by whichever reading read the journal.
    std::size_t skipped() const { return parted_ ? parted_->skipped : reader_.skipped(); }
    // Lines and bytes read, blank and skipped lines included, by whichever
    // reading read the journal.
    std::size_t lines() const { return parted_ ? parted_->lines : reader_.lines(); }
    std::uint64_t bytesRead() const { return parted_ ? parted_->bytes : reader_.progress().bytesRead; }
    const journal::Reader& reader() const { return reader_; }

private:
    void warn(const std::string& message);

    std::ostream& err_;
    journal::Reader::WarningSink alsoWarn_;
    journal::ProgressBar progress_;
    journal::Reader reader_;
    bool quiet_ = false;  // skipped lines go to a sink, not to warnings
    std::optional<journal::PartedEnd> parted_;  // how a reading in parts ended
};

// Names of the fifteen arguments of the improvement program's start call, in
// order (the journal's "args" of CorvanePIPInitializeW).
const std::vector<std::string>& programStartArgumentNames();

// How a text is written for a reader: as it is, unless it is empty, has
// space at either end, holds a control character, starts with a quote or is
// "(absent)", when it is quoted with JSON escapes; an absent value is
// "(absent)". Controls that JSON leaves as they are (DEL, C1) are escaped
// for the terminal. No two texts are written alike.
std::string readableText(std::optional<std::string_view> text);
inline std::string readableText(const JournalText& text) {
    return readableText(text ? std::optional<std::string_view>(*text) : std::optional<std::string_view>());
}
inline std::string readableText(std::string_view text) { return readableText(std::optional<std::string_view>(text)); }
inline std::string readableText(const std::string& text) { return readableText(std::string_view(text)); }

// At most `limit` bytes of a text followed by "…" when it is longer; the cut
// goes back to the start of a UTF-8 character, so that a character is never
// split in two.
std::string shortened(const std::string& text, std::size_t limit);

// Alphabetical order without regard to letter case, so that "print" sorts
// among the capitalised names; ties go by byte order.
bool caselessLess(std::string_view a, std::string_view b);

// Terminal styles; all empty when colour is off.
struct Style {
    explicit Style(bool colour);
    // Views, so that writing one costs no look for its end.
    std::string_view bold;
    std::string_view dim;
    std::string_view red;
    std::string_view yellow;
    std::string_view cyan;
    std::string_view reset;
};

// Whether to colour output written to the file descriptor: a terminal with
// a TERM that is set, not empty and not "dumb", and NO_COLOR unset.
bool colourFor(int fd);

// `show` prints as it reads. Each line of the journal is shown at its place,
// except a group's keys, which are shown under the group: a group is held
// back (and what follows it with it) until no key can join it any more (its
// id is opened again or the usage log is loaded again, or the journal ends),
// or until it has been held for kHeldLines lines or the held output passes
// kHeldBytes. A key that comes after its group was shown is shown at its own
// place, naming the group.
constexpr std::size_t kHeldLines = 4096;
constexpr std::size_t kHeldBytes = std::size_t{8} << 20;

struct ShowOptions {
    std::string journal;
    std::string category;  // only events, groups and keys of this category
    bool json = false;
    bool colour = false;
};

// `waymark-host show`. Returns the exit status: 0; 1 when a category was
// asked for and nothing of it is in the journal; 2, with a one-line message
// on `err`, for a missing, empty or unreadable journal, or one that stops
// the reading (what was read before is shown).
int showJournal(const ShowOptions& options, std::ostream& out, std::ostream& err);

}  // namespace waymark::host

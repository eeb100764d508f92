// Reading a journal: one line at a time, by one rule for what a line may be.
//
// A journal (docs/journal.md) is one JSON object per line, appended by
// the stand-in outside libraries and the host. Every reader of a journal (the
// journal commands, the host's host.journal(), the tests and benchmarks)
// reads it through Reader, so they agree on what counts:
//
//   - A record is a line holding one JSON object with the text fields "lib"
//     and "fn", no field named twice. Blank lines are passed over.
//   - A line that is not JSON (a number out of a double's range, an integer
//     beyond 64 bits and text that is not UTF-8 are not JSON to the reader,
//     whatever other parsers make of them), or JSON but not a record (a
//     field named twice among them: other readers take the last copy, so
//     no copy can be the one), or longer than kMaxLineBytes, is skipped
//     with a warning naming it, and handed to the skipped-line sink with
//     its line number: a momentary full disk or a crash can tear a line,
//     and what was written around it still counts. A last line without its
//     newline is such a torn line when it does not parse ("incomplete last
//     line").
//   - But a file whose first line (blank lines aside) is complete and no
//     record is not a journal, and its reading stops there: every journal
//     starts with a whole record (a run checks the same before it writes to
//     a journal), and a text file should not be read as thousands of
//     skipped lines.
//   - A line nested deeper than kMaxDepth levels (the record's object is
//     level 1; for a line that is not JSON, the nesting of its brackets
//     outside texts) stops the reading: no writer makes one, so the file is
//     not a journal, and nothing after it is read. The check stops at the
//     level too deep, so a long line of brackets costs no more than a short.
//     A reader that must account for every line (setGoOnPastTooDeep) skips
//     it as it skips a line that is not JSON instead.
//
// Reading keeps one line in memory at a time (and at most kMaxLineBytes of
// it), so a journal of any length reads in constant memory and linear time.
// The toolkit passes on texts of the host, so it can write a line of a few
// MiB (a long tooltip); kMaxLineBytes is well past that, and what is longer
// still is a skipped line, never a silent one.
#pragma once
#include <simdjson.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What must be inlined for its arguments to be known where it is called.
#if defined(__GNUC__)
#define WAYMARK_ALWAYS_INLINE [[gnu::always_inline]] inline
#else
#define WAYMARK_ALWAYS_INLINE inline
#endif

namespace waymark::journal {

constexpr int kMaxDepth = 64;
constexpr std::size_t kMaxLineBytes = std::size_t{8} << 20;  // 8 MiB
// kMaxLineBytes in words, as the messages say it.
inline constexpr const char* kMaxLineText = "8 MiB";

// Whole lines are parsed a batch of up to this many bytes at a time, as one
// stream of documents: the parser's cost of starting is then paid once a
// batch, not once a line.
constexpr std::size_t kBatchBytes = std::size_t{64} << 10;

// At most this many warnings are passed on one by one; the rest are counted
// and named in one last warning.
constexpr std::size_t kWarningsNamed = 20;

// One record: the line just read. Views into it stay valid until the next
// call of Reader::next.
class Record {
public:
    std::size_t line() const { return line_; }
    std::string_view lib() const { return lib_; }
    std::string_view fn() const { return fn_; }
    // The record's object.
    simdjson::dom::object object() const { return object_; }

    // The field `name`, or nullopt when absent. Always inline, as it is
    // asked for several times a record, mostly with a literal name whose
    // comparison the compiler can then make in place (a call of memcmp for
    // each field looked at costs more than the rest of the lookup).
    WAYMARK_ALWAYS_INLINE std::optional<simdjson::dom::element> field(std::string_view name) const {
        // Names differ mostly in length, looked at first; the bytes are
        // then compared over the length of `name`, which for a literal the
        // compiler knows, and so compares in place without a call.
        for (std::size_t i = 0; i < indexed_; ++i) {
            const std::string_view key = fields_[i].first;
            if (key.size() == name.size() && std::string_view::traits_type::compare(key.data(), name.data(), name.size()) == 0) {
                return fields_[i].second;
            }
        }
        if (!moreFields_) return std::nullopt;
        return fieldPastIndex(name);
    }
    // The field as text: a JSON text as it is, any other value but null as
    // compact JSON; nullopt when absent or null.
    WAYMARK_ALWAYS_INLINE std::optional<std::string_view> text(std::string_view name) const {
        const auto value = field(name);
        if (!value) return std::nullopt;
        return textOf(*value);
    }
    // Any value as text, by the same rule as text(). A text, the value
    // asked for most, is answered in place.
    std::optional<std::string_view> textOf(simdjson::dom::element value) const {
        std::string_view text;
        if (value.get_string().get(text) == simdjson::SUCCESS) return text;
        return notTextOf(value);
    }

private:
    friend class Reader;
    // Fills the table of fields from object_; false when "lib" or "fn" is
    // missing or not a text, or a field is named twice (its name, which
    // may be empty, then in `twice`).
    bool index(std::optional<std::string_view>& twice);
    // field() for a record with more fields than are indexed.
    std::optional<simdjson::dom::element> fieldPastIndex(std::string_view name) const;
    // textOf() for a value that is no text.
    std::optional<std::string_view> notTextOf(simdjson::dom::element value) const;

    std::size_t line_ = 0;
    std::string_view lib_, fn_;
    simdjson::dom::object object_;
    // The first kIndexed fields, read from the parsed line once, so that
    // asking for a field does not walk the parsed line again; a record
    // with more fields is searched past them in the object.
    static constexpr std::size_t kIndexed = 16;
    std::pair<std::string_view, simdjson::dom::element> fields_[kIndexed];
    std::size_t indexed_ = 0;
    bool moreFields_ = false;
    std::vector<std::string_view> names_;  // a record of many fields: its names, sorted, to find one named twice
    // Compact JSON of non-text values asked for since this line was read.
    mutable std::vector<std::string> scratch_;
    mutable std::size_t scratchUsed_ = 0;
};

// Compact JSON of a value, as appendJson writes it.
std::string compactJson(simdjson::dom::element value);
// Writes a value as compact JSON at the end of `out`: texts as
// appendJsonString writes them, numbers as the parser read them.
void appendJson(std::string& out, simdjson::dom::element value);

// What a record is, for the readers that tell records apart.
enum class RecordKind {
    Event,           // UsageJournal UTLogEvent
    GroupOpened,     // UsageJournal UTNewDataGroup
    KeyAdded,        // UsageJournal UTAddToGroup
    UsageLogLoaded,  // UsageJournal load: group ids start afresh
    ProgramStart,    // CorvanePIP CorvanePIPInitializeW
    DisplayNames,    // CorvanePIP CorvanePIPSetProductDisplayNameW
    HostError,       // host error
    Dialog,          // host dialog
    Call,            // any other call
};
RecordKind kindOf(const Record& record);

// How far a read has come, for a progress display.
struct ReadProgress {
    std::uint64_t bytesRead = 0;
    std::uint64_t bytesTotal = 0;  // the file's size when opened; 0 when unknown
};

// The journal argument that reads standard input, and how messages and
// results name it (as grep names its standard input).
inline constexpr std::string_view kStandardInput = "-";
inline constexpr std::string_view kStandardInputName = "(standard input)";

// How messages and results name the journal at `path`: the path as given,
// or kStandardInputName for kStandardInput.
std::string journalName(std::string_view path);

// Chooses the parser's implementation for this processor now. The parser
// chooses at its first use otherwise, on a path where memory that runs out
// cannot be caught (it ends the process in std::terminate); a program that
// calls this first thing has made nothing yet that such an end would leave
// behind.
void chooseParserImplementation();

class Reader {
public:
    using WarningSink = std::function<void(const std::string&)>;
    // Every line skipped, with its number and what it is ("not JSON", ...),
    // however many there are.
    using SkippedSink = std::function<void(std::size_t line, const std::string& fault)>;

    // `path` is a file, or kStandardInput. `warn` receives each warning (one
    // line, naming the file (journalName) and the line, without the
    // host's message prefix); it may be empty.
    Reader(std::string path, WarningSink warn);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Where every skipped line goes besides its warning.
    void onSkipped(SkippedSink sink) { skippedSink_ = std::move(sink); }
    // A line nested too deep is skipped (a skipped line like any other)
    // rather than stopping the reading, unless it is the first.
    void setGoOnPastTooDeep(bool goOn) { goOnPastTooDeep_ = goOn; }
    // Lines are parsed in batches (the default) or one at a time; both read
    // the same records, warnings and skipped lines, which tests compare.
    void setBatched(bool batched) { batched_ = batched; }

    // A stretch of a regular file made of whole lines, read by a reader of
    // its own (parted_read.h): `begin` is the start of a line or of the
    // file, `end` the end of a line or of the file, and `linesBefore` the
    // number of lines before it, so that records and messages carry the
    // numbers a reading of the whole file gives them.
    struct Part {
        std::uint64_t begin = 0, end = 0;
        std::size_t linesBefore = 0;
        // Whether the file's first line that is not blank may lie in it: a
        // reader of a later part takes every line it reads as one after
        // that first line.
        bool mayHoldFirstLine = true;
    };
    // Reads only `part` of the file (before open()). The reading of a part
    // ends as the file's would at its end, but without the count of lines
    // skipped beyond the named ones and without the error of a journal
    // without records: those are the whole file's, made where the parts
    // come together.
    void readPart(const Part& part) {
        part_ = part;
        inPart_ = true;
    }

    // Opens the journal. False, with error() set, when it is missing, a
    // directory or unreadable.
    bool open();

    // Reads up to the next record. False at the end of the journal, or when
    // the reading stopped (error() is then set: a line nested too deep, or a
    // read that failed). At the end of a journal without any record, error()
    // says so too ("is empty", "holds no complete record"). Each line skipped
    // on the way is one warning.
    bool next(Record& record);

    const std::string& error() const { return error_; }
    // Whether the reading stopped before the end (a line nested too deep, a
    // read that failed), rather than finding no record at the end.
    bool stopped() const { return stopped_; }
    const std::string& path() const { return path_; }
    std::size_t records() const { return records_; }
    // Lines read so far, blank and skipped ones included: at the end, the
    // journal's line count.
    std::size_t lines() const { return lineNumber_; }
    std::size_t skipped() const { return skipped_; }
    ReadProgress progress() const { return {bytesRead_, bytesTotal_}; }

    // The last warning of a reading that skipped more lines than it named.
    static std::string skippedInAll(const std::string& name, std::size_t skipped);
    // The error of a journal that holds no record: "is empty", or "holds no
    // record" when lines were skipped.
    static std::string noRecord(const std::string& name, std::size_t skipped);

private:
    enum class Outcome { Record, Skipped, Stop };
    // The next record from a batch of whole lines in the buffer, parsed as
    // one stream; false when the next line is for the reading line by line
    // (no batch could start, or its next line is anything but a record
    // lying alone on its line, which the line-by-line reading then judges).
    bool nextInBatch(Record& record);
    bool leaveBatch();
    // Fills `line` with the next line; false at the end or on a read error.
    bool nextLine(std::string_view& line, bool& complete, bool& tooLong, bool& tooDeep);
    bool fill();
    Outcome accept(std::string_view line, bool complete, bool tooLong, bool tooDeep, Record& record);
    Outcome stopTooDeep();
    Outcome stopNotAJournal(const char* fault);
    // A skipped line: its warning ("FAULT; line skipped", or the one for an
    // incomplete last line) and its report to the sink.
    void skip(const std::string& fault, bool complete);
    void warn(const std::string& message);
    // At the end of the reading, however it ended: the count of the lines
    // skipped, when more were skipped than named.
    void countSkipped();
    std::string where() const;
    std::string_view paddedCarry();
    // A failure to open or read, worded as every command words one: what
    // could not be done, then the system's reason.
    std::string cannotRead(const char* reason) const;

    std::string path_;
    std::string name_;  // journalName(path_), for messages
    WarningSink warn_;
    SkippedSink skippedSink_;
    bool goOnPastTooDeep_ = false;
    bool batched_ = true;
    Part part_;
    bool inPart_ = false;
    std::uint64_t partLeft_ = 0;  // bytes of the part not read yet
    bool dropRestOfLine_ = false;  // the line in reading was given up before its end
    int fd_ = -1;
    std::unique_ptr<char[]> buffer_;
    std::size_t begin_ = 0, end_ = 0;  // unread bytes of buffer_
    bool eof_ = false;
    std::string carry_;  // a line that spans reads
    std::uint64_t bytesRead_ = 0, bytesTotal_ = 0;
    std::size_t lineNumber_ = 0, records_ = 0, skipped_ = 0;
    bool finished_ = false, stopped_ = false;
    std::string error_;
    simdjson::dom::parser parser_;
    // The batch in reading: a stream over buffer_[batchBase_, batchEnd_).
    bool batching_ = false;
    bool docTaken_ = false;  // the stream's document is a record handed out
    std::size_t batchBase_ = 0, batchEnd_ = 0;
    std::size_t noBatchBefore_ = 0;  // after a batch gave up: line by line up to here
    simdjson::dom::document_stream stream_;
    simdjson::dom::document_stream::iterator doc_;
};

// Whether a line nests brackets deeper than kMaxDepth outside of its texts;
// `depth` and `inText`/`escaped` carry the scan across pieces of one line.
struct DepthScan {
    int depth = 0;
    bool inText = false, escaped = false, tooDeep = false;
    void feed(std::string_view piece);
};

// The canonical text of a group id, by which keys find their group: a
// number by its value (1, 1.0 and 1e0 are one id, 18446744073709551615 stays
// that number), anything else by its compact JSON ("null" when absent),
// bounded as readers keep texts (boundedText), so that no id fills memory.
std::string groupId(const Record& record);
// The group id when the record holds it as a whole number from 0 to
// 2^64 - 1 written as an integer, as the usage log writes every id: its
// groupId is then that number's digits. False for any other id, which
// groupId gives.
bool integerGroupId(const Record& record, std::uint64_t& id);

// Writes `text` as a JSON string (quoted, escaped) at the end of `out`.
// Besides what JSON requires, DEL and the C1 controls (U+0080..U+009F) are
// escaped too, so that the text is safe on a terminal as it stands.
void appendJsonString(std::string& out, std::string_view text);

}  // namespace waymark::journal

#include "journal_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "bounded_text.h"
#include "journal_file.h"

namespace waymark::journal {

namespace {

// How much is read at a time. A line that fits in one read is parsed where
// it lies; the parser may read SIMDJSON_PADDING bytes past its end, which the
// buffer has.
constexpr std::size_t kReadSize = std::size_t{1} << 20;
// What the parser is made for at first; it grows with longer lines, up to
// kMaxLineBytes. A batch fits it, so batches take no more memory.
constexpr std::size_t kFirstCapacity = kBatchBytes;

// The first newline in [from, end), which holds one. A line of a batch is
// short, where a call of memchr costs as much as its search: the search
// is made here, 16 bytes at a time, never reading past `end`.
WAYMARK_ALWAYS_INLINE const char* findNewline(const char* from, const char* end) {
#if defined(__SSE2__)
    const __m128i newlines = _mm_set1_epi8('\n');
    for (; end - from >= 16; from += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const auto found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, newlines)));
        if (found != 0) return from + __builtin_ctz(found);
    }
#endif
    return static_cast<const char*>(std::memchr(from, '\n', static_cast<std::size_t>(end - from)));
}

bool jsonSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

bool blankPast(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

// Nearly every line starts with its object, and is told at its first byte
// without a call.
WAYMARK_ALWAYS_INLINE bool blank(std::string_view line) {
    if (!line.empty() && line.front() != ' ' && line.front() != '\t') return false;
    return blankPast(line);
}

// A field name for a message, quoted and escaped, and cut short when long.
std::string quotedName(std::string_view name) {
    constexpr std::size_t kShown = 40;
    std::size_t cut = std::min(name.size(), kShown);
    // Back to the start of a character.
    while (cut < name.size() && cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    std::string out;
    appendJsonString(out, name.substr(0, cut));
    if (cut < name.size()) out.insert(out.size() - 1, "…");
    return out;
}

}  // namespace

// The state outlives the call, so a text or an escape may be split between two pieces. Brackets
// inside texts do not count: `["[",{` reaches depth 2, not 3.
void DepthScan::feed(std::string_view piece) {
    for (char c : piece) {
        if (inText) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inText = false;
        } else if (c == '"') {
            inText = true;
        } else if (c == '[' || c == '{') {
            // Exactly kMaxDepth levels pass; the next opening bracket sets the flag.
            if (++depth > kMaxDepth) {
                tooDeep = true;
                return;
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            // A stray closing bracket at depth 0 is ignored; a negative depth would hide later
            // openings.
            --depth;
        }
    }
}

std::string compactJson(simdjson::dom::element value) {
    std::string out;
    appendJson(out, value);
    return out;
}

// Recursion appends to the one output string, and members keep the order in which they were
// parsed.
void appendJson(std::string& out, simdjson::dom::element value) {
    using Type = simdjson::dom::element_type;
    switch (value.type()) {
    case Type::STRING:
        // The switch has already established the type, so the unchecked access holds.
        appendJsonString(out, value.get_string().value_unsafe());
        return;
    case Type::ARRAY: {
        out += '[';
        bool first = true;
        for (auto item : simdjson::dom::array(value)) {
            if (!first) out += ',';
            first = false;
            appendJson(out, item);  // bounded: a record nests kMaxDepth levels at most
        }
        out += ']';
        return;
    }
    case Type::OBJECT: {
        out += '{';
        bool first = true;
        for (auto member : simdjson::dom::object(value)) {
            if (!first) out += ',';
            first = false;
            appendJsonString(out, member.key);
            out += ':';
            appendJson(out, member.value);
        }
        out += '}';
        return;
    }
    default:
        out += simdjson::minify(value);  // a number, true, false or null
        return;
    }
}

// Both names must match: `load` under UsageJournal is UsageLogLoaded, but `load` under host is a
// plain Call.
RecordKind kindOf(const Record& record) {
    const std::string_view lib = record.lib(), fn = record.fn();
    if (lib == "UsageJournal") {
        if (fn == "UTLogEvent") return RecordKind::Event;
        if (fn == "UTNewDataGroup") return RecordKind::GroupOpened;
        if (fn == "UTAddToGroup") return RecordKind::KeyAdded;
        if (fn == "load") return RecordKind::UsageLogLoaded;
    } else if (lib == "CorvanePIP") {
        if (fn == "CorvanePIPInitializeW") return RecordKind::ProgramStart;
        if (fn == "CorvanePIPSetProductDisplayNameW") return RecordKind::DisplayNames;
    } else if (lib == "host") {
        if (fn == "error") return RecordKind::HostError;
        if (fn == "dialog") return RecordKind::Dialog;
    }
    return RecordKind::Call;
}

namespace {

// A bit for a field name, so that a name is compared with those before it
// only when one of them has its bit: the journal's own names each have a bit
// of their own, so a record of them is checked for a name given twice
// without comparing any two names. A name of no bit (empty) shares bit 0.
std::uint64_t nameBit(std::string_view name) {
    if (name.empty()) return 1;
    const auto first = static_cast<unsigned char>(name.front()), last = static_cast<unsigned char>(name.back());
    return std::uint64_t{1} << ((name.size() + first + 3u * last) & 63u);
}

}  // namespace

bool Record::index(std::optional<std::string_view>& twice) {
    std::size_t indexed = 0;
    std::uint64_t bits = 0;  // nameBit of every name indexed
    bool more = false;
    for (auto member : object_) {
        if (indexed == kIndexed) {
            more = true;
            break;
        }
        // A field named twice: the journal's writers never make one, and
        // readers differ on which copy counts.
        const std::string_view key = member.key;
        const std::uint64_t bit = nameBit(key);
        if (bits & bit) {
            for (std::size_t i = 0; i < indexed; ++i) {
                if (fields_[i].first == key) {
                    twice = key;
                    return false;
                }
            }
        }
        bits |= bit;
        fields_[indexed++] = {key, member.value};
    }
    indexed_ = indexed;
    moreFields_ = more;
    if (more) {
        // Many fields: their names sorted, in linear-logarithmic time.
        names_.clear();
        names_.reserve(object_.size());
        for (auto member : object_) names_.push_back(member.key);
        std::sort(names_.begin(), names_.end());
        const auto same = std::adjacent_find(names_.begin(), names_.end());
        if (same != names_.end()) {
            twice = *same;
            return false;
        }
    }
    // "lib" and "fn", each given once, come first in every line the
    // journal's writers make.
    const auto lib = field("lib"), fn = field("fn");
    return lib && fn && lib->get_string().get(lib_) == simdjson::SUCCESS &&
           fn->get_string().get(fn_) == simdjson::SUCCESS;
}

std::optional<simdjson::dom::element> Record::fieldPastIndex(std::string_view name) const {
    std::size_t at = 0;
    for (auto member : object_) {
        // The position is tested before it is advanced, so the first field compared by name is the
        // one just after the index.
        if (at++ >= kIndexed && member.key == name) return member.value;
    }
    return std::nullopt;
}

std::optional<std::string_view> Record::notTextOf(simdjson::dom::element value) const {
    if (value.is_null()) return std::nullopt;
    if (scratchUsed_ == scratch_.size()) scratch_.emplace_back();
    std::string& out = scratch_[scratchUsed_++];
    out = compactJson(value);
    return std::string_view(out);
}

std::string journalName(std::string_view path) {
    return std::string(path == kStandardInput ? kStandardInputName : path);
}

// `name_` is computed from `path_`, so `path_` has to be initialized first. kMaxLineBytes is the
// parser's upper limit; its first memory is allocated in `open()`.
Reader::Reader(std::string path, WarningSink warn)
    : path_(std::move(path)), name_(journalName(path_)), warn_(std::move(warn)), parser_(kMaxLineBytes) {}

Reader::~Reader() {
    if (fd_ >= 0) ::close(fd_);
}

bool Reader::open() {
    struct stat info {};
    const bool standardInput = path_ == kStandardInput;
    if ((standardInput ? ::fstat(STDIN_FILENO, &info) : ::stat(path_.c_str(), &info)) != 0) {
        error_ = cannotRead(std::strerror(errno));
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        error_ = cannotRead(std::strerror(EISDIR));
        return false;
    }
    // Standard input is read through a descriptor of its own, which the
    // reader closes as it closes a file's.
    fd_ = standardInput ? ::dup(STDIN_FILENO) : openForReading(path_.c_str());
    if (fd_ < 0) {
        error_ = cannotRead(std::strerror(errno));
        return false;
    }
    if (S_ISREG(info.st_mode)) bytesTotal_ = static_cast<std::uint64_t>(info.st_size);
#if defined(POSIX_FADV_SEQUENTIAL)
    // Read once from start to end: a longer read-ahead, where the system
    // offers one. Only advice, so a failure changes nothing.
    if (S_ISREG(info.st_mode)) static_cast<void>(::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL));
#endif
    if (inPart_) {
        if (standardInput || !S_ISREG(info.st_mode) || part_.end < part_.begin || !seekTo(fd_, part_.begin)) {
            error_ = cannotRead(S_ISREG(info.st_mode) ? std::strerror(errno) : "not a regular file");
            return false;
        }
        partLeft_ = part_.end - part_.begin;
        bytesTotal_ = partLeft_;
        lineNumber_ = part_.linesBefore;
    }
    if (parser_.allocate(kFirstCapacity, kMaxDepth) != simdjson::SUCCESS) {
        error_ = cannotRead("out of memory");
        return false;
    }
    buffer_ = std::make_unique_for_overwrite<char[]>(kReadSize + simdjson::SIMDJSON_PADDING);
    return true;
}

bool Reader::fill() {
    begin_ = end_ = 0;
    noBatchBefore_ = 0;
    while (!eof_) {
        // A part ends where its last line does.
        const std::size_t want =
            inPart_ ? static_cast<std::size_t>(std::min<std::uint64_t>(kReadSize, partLeft_)) : kReadSize;
        if (want == 0) {
            eof_ = true;
            break;
        }
        const auto got = ::read(fd_, buffer_.get(), want);
        if (got > 0) {
            end_ = static_cast<std::size_t>(got);
            // The parser reads up to SIMDJSON_PADDING bytes past a line that
            // ends the read: they must hold what was written, not what the
            // buffer held before (or nothing ever), for the parse to depend
            // on the line's bytes alone.
            std::memset(buffer_.get() + end_, ' ', simdjson::SIMDJSON_PADDING);
            bytesRead_ += end_;
            if (inPart_) partLeft_ -= end_;
            return true;
        }
        if (got == 0) {
            eof_ = true;
        } else if (errno != EINTR) {
            error_ = cannotRead(std::strerror(errno));
            return false;
        }
    }
    return false;
}

bool Reader::nextLine(std::string_view& line, bool& complete, bool& tooLong, bool& tooDeep) {
    carry_.clear();
    tooLong = tooDeep = false;
    while (dropRestOfLine_) {
        if (begin_ == end_ && !fill()) return false;
        const char* start = buffer_.get() + begin_;
        const void* newline = std::memchr(start, '\n', end_ - begin_);
        if (newline) {
            begin_ += static_cast<std::size_t>(static_cast<const char*>(newline) - start) + 1;
            dropRestOfLine_ = false;
        } else {
            begin_ = end_;
        }
    }
    DepthScan scan;  // only for a line too long to keep
    while (true) {
        if (begin_ == end_ && !fill()) {
            if (!error_.empty()) return false;
            // The end: what is carried is a last line without a newline.
            if (carry_.empty() && !tooLong) return false;
            complete = false;
            line = paddedCarry();
            return true;
        }
        const char* start = buffer_.get() + begin_;
        const std::size_t available = end_ - begin_;
        const void* newline = std::memchr(start, '\n', available);
        const std::size_t length = newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - start) : available;
        begin_ += newline ? length + 1 : length;
        const std::string_view piece(start, length);
        if (!tooLong && carry_.size() + length > kMaxLineBytes) {
            // Too long to keep: only its depth is followed from here on.
            tooLong = true;
            scan.feed(carry_);
            carry_.clear();
        }
        if (tooLong) {
            if (!scan.tooDeep) scan.feed(piece);
            tooDeep = scan.tooDeep;
        } else if (newline && carry_.empty()) {
            line = piece;  // the whole line lies in the buffer
            complete = true;
            return true;
        } else {
            carry_.append(piece);
        }
        if (tooDeep) {
            // The rest of the line is not looked at; a reader that goes on
            // passes over it first.
            complete = true;
            dropRestOfLine_ = newline == nullptr;
            return true;
        }
        if (newline) {
            complete = true;
            line = paddedCarry();
            return true;
        }
    }
}

// The line carried across reads, followed by SIMDJSON_PADDING written
// bytes that the parser may read past it (the next line starts with
// carry_.clear()).
std::string_view Reader::paddedCarry() {
    const std::size_t length = carry_.size();
    carry_.append(simdjson::SIMDJSON_PADDING, ' ');
    return std::string_view(carry_.data(), length);
}

std::string Reader::cannotRead(const char* reason) const {
    return "cannot read the journal " + name_ + ": " + reason;
}

std::string Reader::where() const { return "journal " + name_ + ", line " + std::to_string(lineNumber_); }

void Reader::skip(const std::string& fault, bool complete) {
    warn(complete ? fault + "; line skipped" : std::string("incomplete last line skipped"));
    if (skippedSink_) skippedSink_(lineNumber_, complete ? fault : std::string("incomplete last line"));
}

// Every skipped line is counted, but only the first kWarningsNamed are reported one by one;
// `countSkipped()` sums up the rest.
void Reader::warn(const std::string& message) {
    ++skipped_;
    if (skipped_ <= kWarningsNamed && warn_) warn_(where() + ": " + message);
}

Reader::Outcome Reader::stopTooDeep() {
    error_ = where() + ": not a journal record (nested more than " + std::to_string(kMaxDepth) + " levels deep)";
    return Outcome::Stop;
}

Reader::Outcome Reader::stopNotAJournal(const char* fault) {
    error_ = where() + ": " + fault;
    return Outcome::Stop;
}

Reader::Outcome Reader::accept(std::string_view line, bool complete, bool tooLong, bool tooDeep, Record& record) {
    const bool first = records_ == 0 && skipped_ == 0 && (!inPart_ || part_.mayHoldFirstLine);
    // Made only for a line that needs it: every line passes here.
    const auto deep = [] { return "not a journal record (nested more than " + std::to_string(kMaxDepth) + " levels deep)"; };
    if (tooDeep) {
        if (first || !goOnPastTooDeep_) return stopTooDeep();
        skip(deep(), complete);
        return Outcome::Skipped;
    }
    if (tooLong) {
        const std::string fault = std::string("longer than ") + kMaxLineText;
        if (first && complete) return stopNotAJournal(fault.c_str());
        skip(fault, complete);
        return Outcome::Skipped;
    }
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (blank(line)) return Outcome::Skipped;

    simdjson::dom::element root;
    const auto failed = parser_.parse(line.data(), line.size(), false).get(root);
    bool nestedTooDeep = failed == simdjson::DEPTH_ERROR;
    if (failed && !nestedTooDeep) {
        // The parser may find another fault first; the depth of a line is
        // that of its brackets outside texts, whatever else is wrong with it.
        DepthScan scan;
        scan.feed(line);
        nestedTooDeep = scan.tooDeep;
    }
    if (nestedTooDeep) {
        if (first || !goOnPastTooDeep_) return stopTooDeep();
        skip(deep(), complete);
        return Outcome::Skipped;
    }
    if (failed == simdjson::MEMALLOC) {
        error_ = cannotRead("out of memory");
        return Outcome::Stop;
    }
    std::optional<std::string_view> twice;
    const bool isRecord = !failed && root.get_object().get(record.object_) == simdjson::SUCCESS && record.index(twice);
    if (!isRecord) {
        std::string fault = failed == simdjson::UTF8_ERROR     ? "not JSON (not valid UTF-8)"
                            : failed == simdjson::NUMBER_ERROR ? "not JSON (a number out of range or malformed)"
                            : failed                           ? "not JSON"
                            : twice ? "not a journal record (the field " + quotedName(*twice) + " appears twice)"
                                : "not a journal record (an object with \"lib\" and \"fn\")";
        if (first && complete) return stopNotAJournal(fault.c_str());
        // The writers append whole lines, so a crash or a full disk is what
        // leaves a line torn; the lines around it still count.
        skip(fault, complete);
        return Outcome::Skipped;
    }
    record.line_ = lineNumber_;
    record.scratchUsed_ = 0;
    ++records_;
    return Outcome::Record;
}

bool Reader::leaveBatch() {
    batching_ = docTaken_ = false;
    noBatchBefore_ = batchEnd_;
    return false;
}

// A line read in a batch is a record only when the stream's document spans
// exactly the line (spaces around it aside), is an object and makes a
// record: the stream then saw the very bytes a parse of the line alone
// sees, from outside any text (every earlier line of the batch was such a
// document), and the buffer was valid UTF-8 throughout. Anything else (a
// fault, two documents on a line, one across lines) leaves the batch where
// it is, and the rest of it is read line by line, by the rules of accept.
bool Reader::nextInBatch(Record& record) {
    while (true) {
        if (!batching_) {
            if (!batched_ || dropRestOfLine_ || begin_ < noBatchBefore_ || begin_ == end_) return false;
            const char* start = buffer_.get() + begin_;
            const std::size_t last = std::string_view(start, std::min(end_ - begin_, kBatchBytes)).rfind('\n');
            if (last == std::string_view::npos) return false;
            batchBase_ = begin_;
            batchEnd_ = begin_ + last + 1;
            const std::size_t length = batchEnd_ - batchBase_;
#if defined(SIMDJSON_THREADS_ENABLED)
            parser_.threaded = false;  // one batch in the stream: no thread to start
#endif
            if (parser_.parse_many(reinterpret_cast<const std::uint8_t*>(start), length, length).get(stream_) !=
                simdjson::SUCCESS) {
                return leaveBatch();
            }
            doc_ = stream_.begin();
            batching_ = true;
            docTaken_ = false;
        } else if (docTaken_) {
            ++doc_;
            docTaken_ = false;
        }
        while (begin_ < batchEnd_) {
            const char* start = buffer_.get() + begin_;
            const char* newline = findNewline(start, buffer_.get() + batchEnd_);
            std::string_view line(start, static_cast<std::size_t>(newline - start));
            const std::size_t next = begin_ + line.size() + 1;
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (blank(line)) {
                ++lineNumber_;
                begin_ = next;
                continue;
            }
            std::size_t from = 0, to = line.size();
            while (from < to && jsonSpace(line[from])) ++from;
            while (to > from && jsonSpace(line[to - 1])) --to;
            if (from == to || line[from] != '{' || !(doc_ != stream_.end())) return leaveBatch();
            simdjson::dom::element root;
            if ((*doc_).get(root) != simdjson::SUCCESS) return leaveBatch();
            if (doc_.current_index() != begin_ - batchBase_ + from || doc_.source().size() != to - from) {
                return leaveBatch();
            }
            std::optional<std::string_view> twice;
            if (root.get_object().get(record.object_) != simdjson::SUCCESS || !record.index(twice)) {
                return leaveBatch();
            }
            ++lineNumber_;
            begin_ = next;
            record.line_ = lineNumber_;
            record.scratchUsed_ = 0;
            ++records_;
            docTaken_ = true;
            return true;
        }
        batching_ = docTaken_ = false;  // every line of the batch was read
    }
}

bool Reader::next(Record& record) {
    if (finished_) return false;
    std::string_view line;
    bool complete = false, tooLong = false, tooDeep = false;
    while (true) {
        if (nextInBatch(record)) return true;
        if (!nextLine(line, complete, tooLong, tooDeep)) break;
        ++lineNumber_;
        switch (accept(line, complete, tooLong, tooDeep, record)) {
        case Outcome::Record:
            return true;
        case Outcome::Skipped:
            break;
        case Outcome::Stop:
            finished_ = stopped_ = true;
            if (!inPart_) countSkipped();
            return false;
        }
    }
    finished_ = true;
    if (!inPart_) countSkipped();
    if (!error_.empty()) {
        stopped_ = true;  // a read failed
        return false;
    }
    if (records_ == 0 && !inPart_) error_ = noRecord(name_, skipped_);
    return false;
}

void Reader::countSkipped() {
    if (skipped_ > kWarningsNamed && warn_) warn_(skippedInAll(name_, skipped_));
}

std::string Reader::skippedInAll(const std::string& name, std::size_t skipped) {
    return "journal " + name + ": " + std::to_string(skipped) + " lines skipped in all, " +
           std::to_string(skipped - kWarningsNamed) + " of them not named above";
}

std::string Reader::noRecord(const std::string& name, std::size_t skipped) {
    return "journal " + name + (skipped == 0 ? " is empty" : " holds no record");
}

std::string groupId(const Record& record) {
    auto value = record.field("group");
    if (!value) return "null";
    int64_t signedId = 0;
    uint64_t unsignedId = 0;
    double number = 0;
    if (value->get_int64().get(signedId) == simdjson::SUCCESS) return std::to_string(signedId);
    if (value->get_uint64().get(unsignedId) == simdjson::SUCCESS) return std::to_string(unsignedId);
    if (value->get_double().get(number) == simdjson::SUCCESS) {
        // An integral double within the range where doubles count every
        // integer is that integer; beyond it, the double's shortest text.
        if (std::floor(number) == number && std::fabs(number) <= 9007199254740992.0) {
            return std::to_string(static_cast<int64_t>(number));
        }
        char text[32];
        std::snprintf(text, sizeof text, "%.17g", number);
        return text;
    }
    std::string json = compactJson(*value);
    return isLongText(json) ? boundedText(json) : json;
}

bool integerGroupId(const Record& record, std::uint64_t& id) {
    auto value = record.field("group");
    if (!value) return false;
    if (value->is_int64()) {
        const int64_t signedId = value->get_int64().value_unsafe();
        if (signedId < 0) return false;
        id = static_cast<std::uint64_t>(signedId);
        return true;
    }
    return value->is_uint64() && value->get_uint64().get(id) == simdjson::SUCCESS;
}

// Copies runs of unescaped bytes whole and breaks them only at a byte that needs an escape. For
// `a"b` it appends `a`, then the escaped quote, then `b` after the loop.
void appendJsonString(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    // Printable ASCII but for the quote and the backslash: most bytes, told
    // apart by one look in a table.
    static constexpr auto kPlain = [] {
        std::array<bool, 256> plain{};
        for (unsigned c = 0x20; c < 0x7F; ++c) plain[c] = c != '"' && c != '\\';
        return plain;
    }();
    out += '"';
    std::size_t plain = 0;  // start of the run copied as it is
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Made unsigned because a plain char may be negative and would index outside the table.
        const auto c = static_cast<unsigned char>(text[i]);
        if (kPlain[c]) continue;
        const bool c1 = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F &&
                        static_cast<unsigned char>(text[i + 1]) >= 0x80;
        // Bytes of other multibyte characters stay in the run and are copied unchanged.
        if (c >= 0x80 && !c1) continue;
        out.append(text.substr(plain, i - plain));
        plain = i + 1;
        if (c1) {
            // Steps over the second byte, which has now been written as part of the escape.
            const auto code = static_cast<unsigned char>(text[++i]);
            plain = i + 1;
            out += "\\u00";
            out += kHex[code >> 4];
            out += kHex[code & 0xF];
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    out.append(text.substr(plain));
    out += '"';
}

void chooseParserImplementation() { static_cast<void>(simdjson::get_active_implementation()->name()); }

}  // namespace waymark::journal

#include "journal_view.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <deque>
#include <unordered_map>
#include <iterator>
#include <memory>
#include <ostream>
#include <utility>

#include "open_groups.h"
#include "messages.h"
#include "terminal_text.h"
#include "program_start.h"

namespace waymark::host {

using journal::Record;
using journal::RecordKind;

// ---------------------------------------------------------------------------
// Reading, and what the commands share
// ---------------------------------------------------------------------------

JournalInput::JournalInput(const std::string& path, std::ostream& err, bool writesAsItReads,
                           journal::Reader::WarningSink alsoWarn)
    : err_(err),
      alsoWarn_(std::move(alsoWarn)),
      progress_(journal::progressWanted(writesAsItReads)),
      reader_(path, [this](const std::string& message) { warn(message); }) {}

void JournalInput::reportSkipped(journal::Reader::SkippedSink sink) {
    reader_.onSkipped(std::move(sink));
    reader_.setGoOnPastTooDeep(true);
    quiet_ = true;
}

void JournalInput::warn(const std::string& message) {
    if (quiet_) return;
    progress_.clear();
    host::warn(err_, message);
    if (alsoWarn_) alsoWarn_(message);
}

bool JournalInput::open() {
    if (reader_.open()) return true;
    say(err_, reader_.error());
    return false;
}

bool JournalInput::next(Record& record) {
    const bool more = reader_.next(record);
    progress_.update(reader_.progress());
    return more;
}

bool JournalInput::finish() {
    progress_.clear();
    const std::string& error = parted_ ? parted_->error : reader_.error();
    if (error.empty()) return true;
    say(err_, error);
    return false;
}

const std::vector<std::string>& programStartArgumentNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const program_start::Argument& argument : program_start::kArguments) all.emplace_back(argument.name);
        return all;
    }();
    return names;
}

void appendReadable(std::string& out, std::optional<std::string_view> text) {
    if (!text) {
        out += "(absent)";
        return;
    }
    const std::string_view s = *text;
    // Quoted, so that no two texts read alike: one that would be taken for
    // another's quoted form or for "(absent)" is quoted as well.
    bool quote = s.empty() || s.front() == ' ' || s.back() == ' ' || s.front() == '"' || s == "(absent)";
    // Most texts are printable ASCII, copied as they are after one look.
    std::size_t i = 0;
    while (!quote && i < s.size() && static_cast<unsigned char>(s[i]) - 0x20u < 0x5Fu) ++i;
    if (!quote && i == s.size()) {
        out += s;
        return;
    }
    for (; !quote && i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        quote = c < 0x20 || c == 0x7f;
    }
    const std::size_t start = out.size();
    if (!quote) {
        // A text the terminal would show changed (a mark of direction, a C1
        // control) is quoted too, so that its escapes are told from a text
        // that holds them as they read.
        appendForTerminal(out, s);
        if (std::string_view(out).substr(start) == s) return;
        out.resize(start);
    }
    std::string json;
    journal::appendJsonString(json, s);
    appendForTerminal(out, json);
}

std::string readableText(std::optional<std::string_view> text) {
    std::string out;
    appendReadable(out, text);
    return out;
}

std::string shortened(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut) + "…";
}

bool caselessLess(std::string_view a, std::string_view b) {
    // ASCII letters only, as std::tolower in the "C" locale the host runs
    // in, without a call for each letter.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const char la = lower(a[i]), lb = lower(b[i]);
        if (la != lb) return static_cast<unsigned char>(la) < static_cast<unsigned char>(lb);
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

Style::Style(bool colour)
    : bold(colour ? "\033[1m" : ""),
      dim(colour ? "\033[2m" : ""),
      red(colour ? "\033[31m" : ""),
      yellow(colour ? "\033[33m" : ""),
      cyan(colour ? "\033[36m" : ""),
      reset(colour ? "\033[0m" : "") {}

bool colourFor(int fd) {
    const char* noColour = std::getenv("NO_COLOR");
    // A terminal without a TERM (unset or empty) is one whose kind nobody
    // knows, taken as one that cannot colour, as TERM=dumb.
    const char* terminal = std::getenv("TERM");
    const bool colours = terminal && *terminal && std::string_view(terminal) != "dumb";
    return isatty(fd) != 0 && !(noColour && *noColour) && colours;
}

// ---------------------------------------------------------------------------
// show
// ---------------------------------------------------------------------------

namespace {

using Text = std::optional<std::string_view>;

// A key as the writers show it; its texts stay valid while it is written.
struct ShownKey {
    std::string_view key;
    Text value;
    std::size_t line = 0;
    bool late = false;  // other records came between the group's previous line and this key
};

// A group held back with its keys. Its texts are kept end to end in one
// string, and a group shown is used again for a later one, so that holding
// groups back costs next to no allocations.
struct ShownGroup {
    // Where a text lies in `texts`.
    struct Span {
        std::size_t at = 0, length = 0;
        bool present = false;
    };
    struct HeldKey {
        Span key, value;
        std::size_t line = 0;
        bool late = false;
    };

    std::uint64_t serial = 0;
    std::string id;  // as groupId gives it
    Span category, subcategory, name;
    bool opened = true;  // false: keys were added to an id that was never opened
    bool closed = false;  // no more key can join it
    std::size_t line = 0;
    std::vector<HeldKey> keys;
    std::string texts;

    Span keep(Text text) {
        Span span{texts.size(), text ? text->size() : 0, text.has_value()};
        if (text) texts += *text;
        return span;
    }
    Text text(const Span& span) const {
        if (!span.present) return std::nullopt;
        return std::string_view(texts).substr(span.at, span.length);
    }
    ShownKey key(const HeldKey& k) const { return {*text(k.key), text(k.value), k.line, k.late}; }
    // What it holds, as counted against kHeldBytes.
    std::size_t bytes() const { return texts.size() + keys.size() * sizeof(HeldKey); }
};

// The category and name of groups, held once for all the groups that share
// them (of a load).
struct ShownGroupNames {
    JournalText category, name;
};

// What show remembers of a group id: the group while it is held back, and
// what a key that comes after it was shown names. A few bytes, as every
// group of a load is remembered.
struct GroupRef {
    std::uint64_t serial = 0;
    ShownGroup* held = nullptr;
    const ShownGroupNames* names = nullptr;  // never null once opened
    bool opened = true;
};

// How one entry is written, at the end of `out`: as lines of the table, or
// as a JSON object.
class EntryWriter {
public:
    virtual ~EntryWriter() = default;
    virtual void begin(std::string& out) = 0;
    virtual void end(std::string& out) = 0;
    virtual void separator(std::string& out) = 0;
    virtual void record(std::string& out, const Record& r, RecordKind kind) = 0;
    virtual void group(std::string& out, const ShownGroup& g) = 0;
    // A key that came after its group was shown.
    virtual void lateKey(std::string& out, const GroupRef& group, const std::string& id, const ShownKey& key) = 0;
};

// The digits of `n`, right-aligned in `width` columns (none: as they are).
void appendNumber(std::string& out, std::size_t n, std::size_t width = 0) {
    // A line number starts every line: its digits and the spaces before
    // them are made in one buffer and appended at once.
    char buffer[24];
    std::fill(std::begin(buffer), std::end(buffer), ' ');
    char* const end = std::end(buffer);
    char* first = end;
    do {
        *--first = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    first = std::min(first, end - std::min(width, sizeof buffer));
    const auto length = static_cast<std::size_t>(end - first);
    if (length < width) out.append(width - length, ' ');  // wider than the buffer
    out.append(first, length);
}

// Appends `text` and spaces up to `width` columns (bytes: the texts shown
// in columns are mostly ASCII).
void appendPadded(std::string& out, std::string_view text, std::size_t width) {
    out += text;
    if (text.size() < width) out.append(width - text.size(), ' ');
}

// A colour's code, when there is one: without colour, every code is empty,
// and a line is written without a call for each.
void paint(std::string& out, std::string_view code) {
    if (!code.empty()) out += code;
}

// The table: a line number, what the line is, and for events and group keys
// the category, the action or key and the value in columns. The columns
// have fixed widths, so that a line can be written as soon as it is read;
// the line numbers are as wide as the journal's size allows.
class TableWriter final : public EntryWriter {
public:
    TableWriter(const Style& style, std::uint64_t journalBytes) : s_(style) {
        // A record takes 19 bytes at the least ({"lib":"","fn":""} and a
        // newline), which bounds the number of lines.
        lineWidth_ = std::max<std::size_t>(4, std::to_string(journalBytes / 19).size());
    }

    void begin(std::string& out) override {
        paint(out, s_.dim);
        out.append(lineWidth_ - 4, ' ');
        out += "line  ";
        appendPadded(out, "what", 6);
        out += "  ";
        appendPadded(out, "category", kCategoryWidth);
        out += "  ";
        appendPadded(out, "action / key", kActionWidth);
        out += "  value";
        paint(out, s_.reset);
        out += '\n';
    }
    void end(std::string&) override {}
    void separator(std::string&) override {}

    void record(std::string& out, const Record& r, RecordKind kind) override {
        switch (kind) {
        case RecordKind::Event: return event(out, r);
        case RecordKind::ProgramStart: return programStart(out, r);
        case RecordKind::DisplayNames: return displayNames(out, r);
        case RecordKind::HostError: return hostError(out, r);
        case RecordKind::Dialog: return dialog(out, r);
        default: return call(out, r);
        }
    }

    void group(std::string& out, const ShownGroup& g) override {
        lead(out, g.line, s_.bold, "group");
        if (g.opened) {
            paint(out, s_.cyan);
            appendReadable(out, g.text(g.category));
            out += " · ";
            appendReadable(out, g.text(g.subcategory));
            out += " · ";
            appendReadable(out, g.text(g.name));
            paint(out, s_.reset);
        } else {
            paint(out, s_.red);
            out += "(never opened)";
            paint(out, s_.reset);
        }
        paint(out, s_.dim);
        out += "  #";
        appendForTerminal(out, g.id);
        paint(out, s_.reset);
        out += '\n';
        for (const auto& k : g.keys) keyLine(out, g.key(k), k.late ? "  (added later)" : "");
    }

    void lateKey(std::string& out, const GroupRef& group, const std::string& id, const ShownKey& key) override {
        if (!key.late) return keyLine(out, key, "");  // right after the group's lines
        std::string note = "  (added later to #" + escapeForTerminal(id);
        note += group.opened ? " " + readableText(group.names->name) : std::string(", never opened");
        keyLine(out, key, note + ")");
    }

private:
    static constexpr std::size_t kCategoryWidth = 24, kActionWidth = 32;

    void lineNumber(std::string& out, std::size_t line) const { appendNumber(out, line, lineWidth_); }
    void lead(std::string& out, std::size_t line, std::string_view colour, std::string_view what) const {
        paint(out, s_.dim);
        lineNumber(out, line);
        paint(out, s_.reset);
        out += "  ";
        out += colour;
        appendPadded(out, what, 6);
        paint(out, s_.reset);
        out += "  ";
    }
    void blankLead(std::string& out) const { out.append(lineWidth_ + 10, ' '); }
    // A column's text, padded to the column's width.
    template <typename Text>
    static void column(std::string& out, const Text& text, std::size_t width) {
        const std::size_t at = out.size();
        appendReadable(out, text);
        const std::size_t length = out.size() - at;
        out.append(std::max(width, length) - length + 2, ' ');  // the padding and the gap to the next column
    }

    void keyLine(std::string& out, const ShownKey& k, std::string_view note) const {
        paint(out, s_.dim);
        lineNumber(out, k.line);
        paint(out, s_.reset);
        out.append(12 + kCategoryWidth, ' ');
        column(out, Text(k.key), kActionWidth);
        appendReadable(out, k.value);
        if (!note.empty()) {
            paint(out, s_.dim);
            out += note;
            paint(out, s_.reset);
        }
        out += '\n';
    }

    void event(std::string& out, const Record& r) const {
        lead(out, r.line(), s_.bold, "event");
        column(out, r.text("category"), kCategoryWidth);
        column(out, r.text("action"), kActionWidth);
        appendReadable(out, r.text("value"));
        out += '\n';
    }

    void programStart(std::string& out, const Record& r) const {
        lead(out, r.line(), s_.bold, "start");
        out += "improvement program started\n";
        const auto& names = programStartArgumentNames();
        auto args = r.field("args");
        if (!args || !args->is_array()) return;
        std::size_t i = 0;
        for (auto value : simdjson::dom::array(*args)) {
            blankLead(out);
            out.append(kCategoryWidth + 2, ' ');
            appendPadded(out, i < names.size() ? names[i] : "argument " + std::to_string(i + 1), kActionWidth);
            out += "  ";
            appendReadable(out, r.textOf(value));
            out += '\n';
            ++i;
        }
    }

    void displayNames(std::string& out, const Record& r) const {
        lead(out, r.line(), s_.bold, "names");
        out += "display names ";
        auto names = r.field("names");
        if (names && names->is_array()) {
            bool first = true;
            for (auto name : simdjson::dom::array(*names)) {
                if (!first) out += ", ";
                first = false;
                journal::appendJson(out, name);
            }
        } else {
            out += "(none)";
        }
        paint(out, s_.dim);
        out += "  status ";
        appendReadable(out, r.text("status"));
        paint(out, s_.reset);
        out += '\n';
    }

    void hostError(std::string& out, const Record& r) const {
        const std::string_view message = r.text("message").value_or("(absent)");
        const auto more = static_cast<std::size_t>(std::count(message.begin(), message.end(), '\n'));
        lead(out, r.line(), s_.red, "ERROR");
        paint(out, s_.red);
        appendForTerminal(out, message.substr(0, message.find('\n')));
        paint(out, s_.reset);
        if (more) {
            paint(out, s_.dim);
            out += "  (+" + std::to_string(more) + " lines: --json)";
            paint(out, s_.reset);
        }
        out += '\n';
    }

    void dialog(std::string& out, const Record& r) const {
        lead(out, r.line(), s_.yellow, "DIALOG");
        paint(out, s_.yellow);
        appendReadable(out, r.text("title"));
        paint(out, s_.reset);
        out += '\n';
        // A message is shown line by line, so its line breaks stay.
        std::string_view message = r.text("message").value_or("(absent)");
        while (!message.empty()) {
            const std::size_t end = std::min(message.find('\n'), message.size());
            if (end > 0) {
                blankLead(out);
                appendForTerminal(out, message.substr(0, end));
                out += '\n';
            }
            message.remove_prefix(std::min(end + 1, message.size()));
        }
    }

    void call(std::string& out, const Record& r) const {
        paint(out, s_.dim);
        lineNumber(out, r.line());
        out += "  ";
        appendPadded(out, "call", 6);
        out += "  ";
        appendForTerminal(out, r.lib());
        out += ' ';
        appendForTerminal(out, r.fn());
        for (auto member : r.object()) {
            if (member.key == "lib" || member.key == "fn") continue;
            out += ' ';
            appendForTerminal(out, member.key);
            out += '=';
            appendReadable(out, r.textOf(member.value));
        }
        paint(out, s_.reset);
        out += '\n';
    }

    const Style& s_;
    std::size_t lineWidth_ = 4;
};

// JSON: an array of entries, one a line, each an object with "line" and
// "kind" and the fields of its kind.
class JsonWriter final : public EntryWriter {
public:
    void begin(std::string& out) override { out += "[\n"; }
    void end(std::string& out) override { out += "\n]\n"; }
    void separator(std::string& out) override { out += ",\n"; }

    void record(std::string& out, const Record& r, RecordKind kind) override {
        switch (kind) {
        case RecordKind::Event: return object(out, r, "event", {"category", "action", "value"});
        case RecordKind::DisplayNames: return object(out, r, "display-names", {"status", "names"});
        case RecordKind::HostError: return object(out, r, "error", {"message"});
        case RecordKind::Dialog: return object(out, r, "dialog", {"title", "message"});
        case RecordKind::ProgramStart: return programStart(out, r);
        default: return call(out, r);
        }
    }

    void group(std::string& out, const ShownGroup& g) override {
        head(out, g.line, "group");
        field(out, "category", g.text(g.category));
        field(out, "subcategory", g.text(g.subcategory));
        field(out, "name", g.text(g.name));
        out += ",\"group\":";
        out += g.id;
        out += g.opened ? ",\"opened\":true,\"keys\":[" : ",\"opened\":false,\"keys\":[";
        for (std::size_t i = 0; i < g.keys.size(); ++i) {
            if (i) out += ',';
            out += '{';
            key(out, g.key(g.keys[i]));
            out += '}';
        }
        out += "]}";
    }

    void lateKey(std::string& out, const GroupRef&, const std::string& id, const ShownKey& k) override {
        head(out, k.line, "key");
        out += ",\"group\":";
        out += id;
        out += ',';
        key(out, k);
        out += '}';
    }

private:
    static void head(std::string& out, std::size_t line, std::string_view kind) {
        out += "{\"line\":";
        appendNumber(out, line);
        out += ",\"kind\":\"";
        out += kind;
        out += '"';
    }
    static void name(std::string& out, std::string_view name) {
        out += ",\"";
        out += name;
        out += "\":";
    }
    static void field(std::string& out, std::string_view fieldName, Text text) {
        name(out, fieldName);
        if (text) journal::appendJsonString(out, *text);
        else out += "null";
    }
    static void key(std::string& out, const ShownKey& k) {
        out += "\"key\":";
        journal::appendJsonString(out, k.key);
        field(out, "value", k.value);
        out += ",\"line\":";
        appendNumber(out, k.line);
        out += k.late ? ",\"late\":true" : ",\"late\":false";
    }

    static void object(std::string& out, const Record& r, std::string_view kind,
                       std::initializer_list<std::string_view> fields) {
        head(out, r.line(), kind);
        for (const std::string_view fieldName : fields) {
            name(out, fieldName);
            auto v = r.field(fieldName);
            if (v) journal::appendJson(out, *v);
            else out += "null";
        }
        out += '}';
    }

    static void programStart(std::string& out, const Record& r) {
        head(out, r.line(), "program-start");
        out += ",\"arguments\":[";
        const auto& names = programStartArgumentNames();
        auto args = r.field("args");
        if (args && args->is_array()) {
            std::size_t i = 0;
            for (auto v : simdjson::dom::array(*args)) {
                if (i) out += ',';
                out += "{\"name\":";
                journal::appendJsonString(out, i < names.size() ? names[i] : "argument " + std::to_string(i + 1));
                out += ",\"value\":";
                journal::appendJson(out, v);
                out += '}';
                ++i;
            }
        }
        out += "]}";
    }

    // Every field of the record; its own "line" and "kind", if any, give way
    // to the entry's.
    static void call(std::string& out, const Record& r) {
        head(out, r.line(), "call");
        for (auto member : r.object()) {
            if (member.key == "line" || member.key == "kind") continue;
            out += ',';
            journal::appendJsonString(out, member.key);
            out += ':';
            journal::appendJson(out, member.value);
        }
        out += '}';
    }
};

// The entries in journal order, a group with its keys: output waits behind a
// group that is held back (see ShowOptions).
class Show {
public:
    Show(const ShowOptions& options, std::ostream& out, EntryWriter& writer)
        : options_(options), out_(out), writer_(writer) {}

    void add(const Record& r) {
        line_ = r.line();
        const RecordKind kind = kindOf(r);
        std::uint64_t touched = 0;  // the group this record opens or fills
        switch (kind) {
        case RecordKind::GroupOpened:
            touched = openGroup(r);
            break;
        case RecordKind::KeyAdded:
            touched = addKey(r);
            break;
        case RecordKind::UsageLogLoaded:
            // Group ids start afresh: no key can join a group held so far.
            for (auto& p : pending_) {
                if (p.group) p.group->closed = true;
            }
            groups_.clear();
            names_.resize(1);
            namesIndex_.clear();
            [[fallthrough]];
        default:
            // The category is looked up only when there is one to match.
            if (options_.category.empty() ||
                wanted(kind == RecordKind::Event ? r.text("category") : Text(), kind == RecordKind::Event)) {
                queue([&](std::string& out) { writer_.record(out, r, kind); });
            }
        }
        touched_ = touched;
        release(false);
    }

    // Writes everything still held; returns the number of entries shown.
    std::size_t finish() {
        release(true);
        if (shown_ > 0) writer_.end(text_);
        flush();
        return shown_;
    }

private:
    struct Pending {
        std::string text;
        std::unique_ptr<ShownGroup> group;
    };

    // Whether an entry of this category is shown; only events, groups and
    // keys have one.
    bool wanted(Text category, bool hasCategory) const {
        if (options_.category.empty()) return true;
        return hasCategory && category == options_.category;
    }

    // A group to hold back, one shown before if there is one.
    std::unique_ptr<ShownGroup> newGroup(const std::string& id, std::size_t line, bool opened) {
        std::unique_ptr<ShownGroup> group;
        if (spare_.empty()) {
            group = std::make_unique<ShownGroup>();
        } else {
            group = std::move(spare_.back());
            spare_.pop_back();
            group->texts.clear();
            group->keys.clear();
        }
        group->serial = ++serials_;
        group->id = id;
        group->line = line;
        group->opened = opened;
        group->closed = false;
        group->category = group->subcategory = group->name = {};
        return group;
    }

    void hold(GroupRef& ref, std::unique_ptr<ShownGroup> group) {
        ref.held = group.get();
        heldBytes_ += group->bytes();
        pending_.push_back({{}, std::move(group)});
    }

    std::uint64_t openGroup(const Record& r) {
        const std::string id = journal::groupId(r);
        const Text category = r.text("category"), name = r.text("name");
        GroupRef& ref = groups_.open(id, [](GroupRef& old) {
            if (old.held) old.held->closed = true;
        });
        ref = GroupRef{++serials_, nullptr, namesOf(category, name), true};
        if (wanted(category, true)) {
            auto group = newGroup(id, r.line(), true);
            group->serial = ref.serial;
            group->category = group->keep(category);
            group->subcategory = group->keep(r.text("subcategory"));
            group->name = group->keep(name);
            hold(ref, std::move(group));
        }
        return ref.serial;
    }

    std::uint64_t addKey(const Record& r) {
        const std::string id = journal::groupId(r);
        ShownKey key{r.text("key").value_or("(absent)"), r.text("value"), r.line(), false};
        GroupRef* ref = groups_.find(id);
        if (!ref) {
            // Keys for an id nobody opened make a group of their own.
            ref = &groups_.open(id);
            *ref = GroupRef{++serials_, nullptr, &names_.front(), false};
            if (wanted(std::nullopt, true)) {
                auto group = newGroup(id, r.line(), false);
                group->serial = ref->serial;
                hold(*ref, std::move(group));
            }
        } else {
            key.late = touched_ != ref->serial;
        }
        if (ShownGroup* held = ref->held) {
            const std::size_t before = held->bytes();
            const ShownGroup::Span keySpan = held->keep(key.key), valueSpan = held->keep(key.value);
            held->keys.push_back({keySpan, valueSpan, key.line, key.late});
            heldBytes_ += held->bytes() - before;
        } else if (wanted(ref->names->category, true)) {
            queue([&](std::string& out) { writer_.lateKey(out, *ref, id, key); });
        }
        return ref->serial;
    }

    // Writes an entry, or keeps it for later behind a group held back.
    template <typename Render>
    void queue(Render render) {
        if (pending_.empty()) {
            startEntry();
            render(text_);
            written();
            return;
        }
        std::string text;
        if (!spareTexts_.empty()) {
            text = std::move(spareTexts_.back());
            spareTexts_.pop_back();
            text.clear();
        }
        render(text);
        heldBytes_ += text.size();
        pending_.push_back({std::move(text), nullptr});
    }

    void release(bool all) {
        while (!pending_.empty()) {
            Pending& head = pending_.front();
            if (head.group) {
                ShownGroup& g = *head.group;
                if (!all && !g.closed && line_ - g.line < kHeldLines && heldBytes_ <= kHeldBytes) return;
                if (GroupRef* ref = groups_.find(g.id); ref && ref->serial == g.serial) ref->held = nullptr;
                heldBytes_ -= std::min(heldBytes_, g.bytes());
                startEntry();
                writer_.group(text_, g);
                written();
                if (spare_.size() < kSpareGroups) spare_.push_back(std::move(head.group));
            } else {
                heldBytes_ -= std::min(heldBytes_, head.text.size());
                startEntry();
                text_ += head.text;
                written();
                if (spareTexts_.size() < kSpareGroups) spareTexts_.push_back(std::move(head.text));
            }
            pending_.pop_front();
        }
    }

    void startEntry() {
        if (shown_++ == 0) writer_.begin(text_);
        else writer_.separator(text_);
    }
    void written() {
        if (text_.size() >= kFlushBytes) flush();
    }

    void flush() {
        out_ << text_;
        out_.flush();
        text_.clear();
    }

    static constexpr std::size_t kFlushBytes = 64 << 10;

    const ShowOptions& options_;
    std::ostream& out_;
    EntryWriter& writer_;
    std::deque<Pending> pending_;
    // Groups shown, kept for use again (a few do, as most groups are shown
    // soon after they open).
    static constexpr std::size_t kSpareGroups = 64;
    std::vector<std::unique_ptr<ShownGroup>> spare_;
    std::vector<std::string> spareTexts_;  // the same for the texts of entries held behind a group
    std::size_t heldBytes_ = 0, line_ = 0, shown_ = 0;
    std::uint64_t serials_ = 0, touched_ = 0;
    journal::OpenGroups<GroupRef> groups_;
    // The names of the groups of this load, each held once; the first is
    // that of the groups never opened.
    std::deque<ShownGroupNames> names_ = std::deque<ShownGroupNames>(1);
    std::unordered_map<std::string, const ShownGroupNames*> namesIndex_;
    std::string namesKey_;
    std::string text_;  // output not yet written

    const ShownGroupNames* namesOf(Text category, Text name) {
        namesKey_.clear();
        for (const Text& text : {category, name})
            namesKey_ += text ? std::to_string(text->size()) + "=" + std::string(*text) : std::string("-");
        auto [it, fresh] = namesIndex_.try_emplace(namesKey_, nullptr);
        if (fresh) it->second = &names_.emplace_back(ShownGroupNames{owned(category), owned(name)});
        return it->second;
    }
};

}  // namespace

int showJournal(const ShowOptions& options, std::ostream& out, std::ostream& err) {
    JournalInput input(options.journal, err, true);
    if (!input.open()) return kFailed;
    Style style(options.colour);
    TableWriter table(style, input.reader().progress().bytesTotal);
    JsonWriter json;
    Show show(options, out, options.json ? static_cast<EntryWriter&>(json) : table);
    journal::Record record;
    while (input.next(record)) show.add(record);
    const std::size_t shown = show.finish();
    if (!input.finish()) return kFailed;
    if (shown == 0) {
        say(err, "no events or data groups of category " + readableText(options.category) + " in " +
                     journal::journalName(options.journal));
        return kFoundSomething;
    }
    return kSucceeded;
}

}  // namespace waymark::host

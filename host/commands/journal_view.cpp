#include "journal_view.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>

namespace waymark::host {

namespace {

constexpr int kMaxRecordDepth = 64;

JournalText textOf(const nlohmann::json& value) {
    if (value.is_null()) return std::nullopt;
    if (value.is_string()) return value.get<std::string>();
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

JournalText fieldOf(const nlohmann::json& record, const char* name) {
    auto it = record.find(name);
    if (it == record.end()) return std::nullopt;
    return textOf(*it);
}

bool isRecord(const nlohmann::json& record) {
    if (!record.is_object()) return false;
    auto lib = record.find("lib");
    auto fn = record.find("fn");
    return lib != record.end() && lib->is_string() && fn != record.end() && fn->is_string();
}

EntryKind kindOf(const std::string& lib, const std::string& fn) {
    if (lib == "UsageJournal" && fn == "UTLogEvent") return EntryKind::Event;
    if (lib == "CorvanePIP" && fn == "CorvanePIPInitializeW") return EntryKind::ProgramStart;
    if (lib == "CorvanePIP" && fn == "CorvanePIPSetProductDisplayNameW") return EntryKind::DisplayNames;
    if (lib == "host" && fn == "error") return EntryKind::HostError;
    if (lib == "host" && fn == "dialog") return EntryKind::Dialog;
    return EntryKind::Call;
}

// Puts every key with the group it was added to. Group ids are handed out by
// the usage-log library from each load, so a load forgets the ids in use.
void assemble(Journal& journal) {
    std::map<std::string, std::size_t> open;  // group id (as JSON text) -> index in groups
    std::size_t touched = SIZE_MAX;           // the group the previous record opened or filled
    for (std::size_t i = 0; i < journal.records.size(); ++i) {
        const auto& r = journal.records[i];
        const std::string lib = r["lib"].get<std::string>(), fn = r["fn"].get<std::string>();
        const bool usageLog = lib == "UsageJournal";
        if (usageLog && (fn == "UTNewDataGroup" || fn == "UTAddToGroup")) {
            auto idField = r.find("group");
            std::string idText = idField == r.end() ? "null" : idField->dump();
            long long id = idField != r.end() && idField->is_number_integer() ? idField->get<long long>() : 0;
            auto it = open.find(idText);
            const bool created = fn == "UTNewDataGroup" || it == open.end();
            if (created) {
                JournalGroup group;
                group.id = id;
                group.line = journal.lines[i];
                if (fn == "UTNewDataGroup") {
                    group.category = fieldOf(r, "category");
                    group.subcategory = fieldOf(r, "subcategory");
                    group.name = fieldOf(r, "name");
                } else {
                    group.opened = false;
                }
                journal.groups.push_back(std::move(group));
                journal.entries.push_back({EntryKind::Group, i, journal.groups.size() - 1});
                it = open.insert_or_assign(idText, journal.groups.size() - 1).first;
            }
            if (fn == "UTAddToGroup") {
                JournalGroup& group = journal.groups[it->second];
                group.keys.push_back({fieldOf(r, "key").value_or("(absent)"), fieldOf(r, "value"), journal.lines[i],
                                      !created && touched != it->second});
            }
            touched = it->second;
            continue;
        }
        touched = SIZE_MAX;
        if (usageLog && fn == "load") open.clear();
        journal.entries.push_back({kindOf(lib, fn), i, 0});
    }
}

}  // namespace

JournalText Journal::field(std::size_t record, const char* name) const {
    return fieldOf(records[record], name);
}

std::optional<Journal> loadJournal(const std::string& path, std::string& error) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        error = "no journal " + path;
        return std::nullopt;
    }
    if (std::filesystem::is_directory(path, ec)) {
        error = "journal " + path + " is a directory";
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read journal " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    const std::string content = buffer.str();

    Journal journal;
    std::size_t start = 0, number = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        const bool complete = end != std::string::npos;
        if (!complete) end = content.size();
        std::string line = content.substr(start, end - start);
        start = end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        // The writers nest values a few levels at most; a line nested
        // deeper is no record of theirs, and printing it would recurse
        // without bound. The parser itself keeps its own stack.
        bool tooDeep = false;
        auto depthLimit = [&tooDeep](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
            if (depth > kMaxRecordDepth) tooDeep = true;
            return !tooDeep;
        };
        auto record = nlohmann::json::parse(line, depthLimit, false);
        if (tooDeep) {
            error = "journal " + path + ", line " + std::to_string(number) + ": not a journal record (nested more than " +
                    std::to_string(kMaxRecordDepth) + " levels deep)";
            return std::nullopt;
        }
        if (!isRecord(record)) {
            // The writers append whole lines, so only a crash leaves a last
            // line without its newline; everything before it still counts.
            if (!complete) {
                journal.warnings.push_back("journal " + path + ", line " + std::to_string(number) +
                                           ": incomplete last line skipped");
                continue;
            }
            error = "journal " + path + ", line " + std::to_string(number) + ": " +
                    (record.is_discarded() ? "not JSON" : "not a journal record (an object with \"lib\" and \"fn\")");
            return std::nullopt;
        }
        journal.records.push_back(std::move(record));
        journal.lines.push_back(number);
    }
    if (journal.records.empty()) {
        error = "journal " + path + (journal.warnings.empty() ? " is empty" : " holds no complete record");
        return std::nullopt;
    }
    assemble(journal);
    return journal;
}

const std::vector<std::string>& programStartArgumentNames() {
    static const std::vector<std::string> names = {
        "product family", "product",         "version",      "build",         "language",
        "policy flag",    "main window",     "module directory", "product code", "participation",
        "person id",      "second person id", "reserved pointer", "reserved number", "reserved flag",
    };
    return names;
}

std::string readableText(const JournalText& text) {
    if (!text) return "(absent)";
    const std::string& s = *text;
    bool plain = !s.empty() && s.front() != ' ' && s.back() != ' ';
    for (unsigned char c : s) {
        if (c < 0x20 || c == 0x7f) plain = false;
    }
    if (plain) return s;
    return nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string shortened(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut) + "…";
}

bool caselessLess(const std::string& a, const std::string& b) {
    auto lower = [](std::string t) {
        for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return t;
    };
    std::string la = lower(a), lb = lower(b);
    return la != lb ? la < lb : a < b;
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
    const char* terminal = std::getenv("TERM");
    const bool dumb = terminal && std::string_view(terminal) == "dumb";
    return isatty(fd) != 0 && !(noColour && *noColour) && !dumb;
}

namespace {

std::string firstLine(const std::string& text, std::size_t& more) {
    more = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    return text.substr(0, text.find('\n'));
}

bool ofCategory(const Journal& journal, const JournalEntry& entry, const std::string& category) {
    if (entry.kind == EntryKind::Event) return journal.field(entry.record, "category") == category;
    if (entry.kind == EntryKind::Group) return journal.groups[entry.group].category == category;
    return false;
}

nlohmann::json entryJson(const Journal& journal, const JournalEntry& entry) {
    const auto& r = journal.records[entry.record];
    auto field = [&](const char* name) { return r.contains(name) ? r[name] : nlohmann::json(); };
    nlohmann::json out{{"line", journal.lines[entry.record]}};
    switch (entry.kind) {
    case EntryKind::Event:
        out["kind"] = "event";
        out["category"] = field("category");
        out["action"] = field("action");
        out["value"] = field("value");
        break;
    case EntryKind::Group: {
        const JournalGroup& g = journal.groups[entry.group];
        auto text = [](const JournalText& t) { return t ? nlohmann::json(*t) : nlohmann::json(); };
        out["line"] = g.line;
        out["kind"] = "group";
        out["category"] = text(g.category);
        out["subcategory"] = text(g.subcategory);
        out["name"] = text(g.name);
        out["group"] = g.id;
        out["opened"] = g.opened;
        out["keys"] = nlohmann::json::array();
        for (const auto& k : g.keys) {
            out["keys"].push_back({{"key", k.key}, {"value", text(k.value)}, {"line", k.line}, {"late", k.late}});
        }
        break;
    }
    case EntryKind::ProgramStart: {
        out["kind"] = "program-start";
        nlohmann::json args = field("args");
        nlohmann::json named = nlohmann::json::array();
        const auto& names = programStartArgumentNames();
        for (std::size_t i = 0; args.is_array() && i < args.size(); ++i) {
            named.push_back({{"name", i < names.size() ? names[i] : "argument " + std::to_string(i + 1)},
                             {"value", args[i]}});
        }
        out["arguments"] = named;
        break;
    }
    case EntryKind::DisplayNames:
        out["kind"] = "display-names";
        out["status"] = field("status");
        out["names"] = field("names");
        break;
    case EntryKind::HostError:
        out["kind"] = "error";
        out["message"] = field("message");
        break;
    case EntryKind::Dialog:
        out["kind"] = "dialog";
        out["title"] = field("title");
        out["message"] = field("message");
        break;
    case EntryKind::Call:
        out = r;
        out["line"] = journal.lines[entry.record];
        out["kind"] = "call";
        break;
    }
    return out;
}

// The table: a line number, what the line is, and for events and group keys
// the category, the action or key and the value in aligned columns.
class TableWriter {
public:
    TableWriter(const Journal& journal, std::ostream& out, const Style& style)
        : journal_(journal), out_(out), s_(style) {
        std::size_t lastLine = journal.lines.empty() ? 0 : journal.lines.back();
        lineWidth_ = std::max<std::size_t>(4, std::to_string(lastLine).size());
        for (const auto& e : journal.entries) {
            if (e.kind == EntryKind::Event) {
                categoryWidth_ = std::max(categoryWidth_, readableText(journal.field(e.record, "category")).size());
                actionWidth_ = std::max(actionWidth_, readableText(journal.field(e.record, "action")).size());
            } else if (e.kind == EntryKind::Group) {
                for (const auto& k : journal.groups[e.group].keys) actionWidth_ = std::max(actionWidth_, k.key.size());
            } else if (e.kind == EntryKind::ProgramStart) {
                for (const auto& name : programStartArgumentNames()) actionWidth_ = std::max(actionWidth_, name.size());
            }
        }
        categoryWidth_ = std::min<std::size_t>(categoryWidth_, 24);
        actionWidth_ = std::min<std::size_t>(actionWidth_, 32);
    }

    void header() {
        out_ << s_.dim << pad("line", lineWidth_, true) << "  " << pad("what", 6) << "  " << pad("category", categoryWidth_)
             << "  " << pad("action / key", actionWidth_) << "  value" << s_.reset << "\n";
    }

    void write(const JournalEntry& e) {
        const auto& r = journal_.records[e.record];
        const std::size_t line = journal_.lines[e.record];
        std::size_t more = 0;
        switch (e.kind) {
        case EntryKind::Event:
            lead(line, s_.bold, "event");
            columns(readableText(journal_.field(e.record, "category")), readableText(journal_.field(e.record, "action")));
            out_ << readableText(journal_.field(e.record, "value")) << "\n";
            break;
        case EntryKind::Group: {
            const JournalGroup& g = journal_.groups[e.group];
            lead(g.line, s_.bold, "group");
            if (g.opened) {
                out_ << s_.cyan << readableText(g.category) << " · " << readableText(g.subcategory) << " · "
                     << readableText(g.name) << s_.reset;
            } else {
                out_ << s_.red << "(never opened)" << s_.reset;
            }
            out_ << s_.dim << "  #" << g.id << s_.reset << "\n";
            for (const auto& k : g.keys) {
                out_ << s_.dim << pad(std::to_string(k.line), lineWidth_, true) << s_.reset << "  " << pad("", 6) << "  ";
                columns("", k.key);
                out_ << readableText(k.value);
                if (k.late) out_ << s_.dim << "  (added later)" << s_.reset;
                out_ << "\n";
            }
            break;
        }
        case EntryKind::ProgramStart: {
            lead(line, s_.bold, "start");
            out_ << "improvement program started\n";
            const auto& names = programStartArgumentNames();
            auto args = r.find("args");
            for (std::size_t i = 0; args != r.end() && args->is_array() && i < args->size(); ++i) {
                out_ << pad("", lineWidth_) << "  " << pad("", 6) << "  ";
                columns("", i < names.size() ? names[i] : "argument " + std::to_string(i + 1));
                const auto& v = (*args)[i];
                out_ << (v.is_string() ? readableText(v.get<std::string>()) : v.dump()) << "\n";
            }
            break;
        }
        case EntryKind::DisplayNames: {
            lead(line, s_.bold, "names");
            out_ << "display names ";
            auto names = r.find("names");
            if (names != r.end() && names->is_array()) {
                for (std::size_t i = 0; i < names->size(); ++i) {
                    out_ << (i ? ", " : "") << (*names)[i].dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
                }
            } else {
                out_ << "(none)";
            }
            out_ << s_.dim << "  status " << readableText(journal_.field(e.record, "status")) << s_.reset << "\n";
            break;
        }
        case EntryKind::HostError: {
            lead(line, s_.red, "ERROR");
            std::string first = firstLine(readableTextKeepingLines(journal_.field(e.record, "message")), more);
            out_ << s_.red << first << s_.reset;
            if (more) out_ << s_.dim << "  (+" << more << " lines: --json)" << s_.reset;
            out_ << "\n";
            break;
        }
        case EntryKind::Dialog: {
            lead(line, s_.yellow, "DIALOG");
            out_ << s_.yellow << readableText(journal_.field(e.record, "title")) << s_.reset << "\n";
            std::istringstream message(readableTextKeepingLines(journal_.field(e.record, "message")));
            for (std::string text; std::getline(message, text);) {
                if (!text.empty()) out_ << pad("", lineWidth_) << "  " << pad("", 6) << "  " << text << "\n";
            }
            break;
        }
        case EntryKind::Call: {
            out_ << s_.dim << pad(std::to_string(line), lineWidth_, true) << "  " << pad("call", 6) << "  "
                 << r["lib"].get<std::string>() << " " << r["fn"].get<std::string>();
            for (const auto& [name, value] : r.items()) {
                if (name == "lib" || name == "fn") continue;
                out_ << " " << name << "="
                     << (value.is_string() ? readableText(value.get<std::string>())
                                           : value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
            }
            out_ << s_.reset << "\n";
            break;
        }
        }
    }

private:
    static std::string pad(const std::string& text, std::size_t width, bool right = false) {
        if (text.size() >= width) return text;
        std::string fill(width - text.size(), ' ');
        return right ? fill + text : text + fill;
    }

    // Messages are shown line by line, so their line breaks stay.
    static std::string readableTextKeepingLines(const JournalText& text) { return text ? *text : "(absent)"; }

    void lead(std::size_t line, const char* colour, const char* what) {
        out_ << s_.dim << pad(std::to_string(line), lineWidth_, true) << s_.reset << "  " << colour << pad(what, 6)
             << s_.reset << "  ";
    }

    void columns(const std::string& category, const std::string& action) {
        out_ << pad(category, categoryWidth_) << "  " << pad(action, actionWidth_) << "  ";
    }

    const Journal& journal_;
    std::ostream& out_;
    const Style& s_;
    std::size_t lineWidth_ = 4, categoryWidth_ = 8, actionWidth_ = 12;
};

}  // namespace

std::optional<Journal> loadJournalForCommand(const std::string& path, std::ostream& err) {
    std::string error;
    std::optional<Journal> journal = loadJournal(path, error);
    if (!journal) {
        err << "waymark-host: " << error << "\n";
        return std::nullopt;
    }
    for (const auto& w : journal->warnings) err << "waymark-host: warning: " << w << "\n";
    return journal;
}

int showJournal(const ShowOptions& options, std::ostream& out, std::ostream& err) {
    std::optional<Journal> journal = loadJournalForCommand(options.journal, err);
    if (!journal) return 2;

    std::vector<const JournalEntry*> shown;
    for (const auto& e : journal->entries) {
        if (options.category.empty() || ofCategory(*journal, e, options.category)) shown.push_back(&e);
    }
    if (shown.empty()) {
        err << "waymark-host: no events or data groups of category " << readableText(options.category) << " in "
            << options.journal << "\n";
        return 1;
    }

    if (options.json) {
        nlohmann::json all = nlohmann::json::array();
        for (const JournalEntry* e : shown) all.push_back(entryJson(*journal, *e));
        out << all.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
        return 0;
    }
    Style style(options.colour);
    TableWriter table(*journal, out, style);
    table.header();
    for (const JournalEntry* e : shown) table.write(*e);
    return 0;
}

}  // namespace waymark::host

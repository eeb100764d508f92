/*
 * Turns a digest of a journal into one self-contained HTML page, written straight to a stream from
 * top to bottom. writeSessionReport reads the journal into a DigestBuilder and hands the finished
 * digest to writeReportPage, which calls the section writers in page order; these only read the
 * digest. One Notes cache serves both the header's count of rows to look at and the count tables,
 * and is keyed by the addresses of digest rows, so the digest must stay in place while the page is
 * written. Some helpers return plain text and others finished HTML, and mixing them up would
 * escape a text twice or not at all.
 */
#include "session_report.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <sstream>

#include "data_dictionary.h"
#include "html_text.h"
#include "journal_reader.h"
#include "messages.h"
#include "page_assets.h"
#include "program_start.h"
#include "report_sources.h"
#include "waymark_version.h"

namespace waymark::report {

namespace {

// Everything the page may do is named here: its own style and script by
// hash, and nothing else of any kind (no images, fonts, frames, requests or
// form posts, no base URL).
std::string contentSecurityPolicy() {
    // The hashes cover the exact bytes between the style and script tags, so writeHead and
    // writeReportPage write kPageStyle and kPageScript with nothing added around them; one extra
    // newline would make the browser refuse them. Style attributes are not covered by the hash
    // either, which is why bar widths are classes (writeBar) and the timeline is placed by SVG
    // attributes.
    return "default-src 'none'; script-src " + std::string(kPageScriptHash) + "; style-src " +
           std::string(kPageStyleHash) +
           "; img-src 'none'; font-src 'none'; connect-src 'none'; media-src 'none'; object-src 'none'; "
           "frame-src 'none'; worker-src 'none'; manifest-src 'none'; base-uri 'none'; form-action 'none'";
}

// Goes into the page unescaped, so it must stay free of markup characters.
const char* const kAsReceived = "⚠ as received";

// How a page of this command names itself, near its start.
const std::string_view kGenerator = "<meta name=\"generator\" content=\"waymark-host report ";

// 1234567 as "1,234,567".
std::string grouped(std::uintmax_t n) {
    // A comma goes before a digit when the digits still to come, that one included, are a multiple
    // of three: 1234567 has 7 digits, so commas fall at i = 1 (6 left) and i = 4 (3 left). The
    // test on i keeps "123" from becoming ",123".
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// Zero takes the plural. `one` and `many` may be longer phrases, such as "data group is" and "data
// groups are", so that the verb agrees too.
std::string plural(std::uintmax_t n, const char* one, const char* many) {
    return grouped(n) + " " + (n == 1 ? one : many);
}

// Below 1024 only the exact count is given; above, the rounded size with the exact count after it:
// 1536 gives "1.5 KiB (1,536 bytes)". The unit stops at TiB, and larger sizes simply get a larger
// number of those.
std::string byteSize(std::uintmax_t bytes) {
    const char* units[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
    double size = static_cast<double>(bytes);
    std::size_t unit = 0;
    while (size >= 1024 && unit + 1 < std::size(units)) size /= 1024, ++unit;
    if (unit == 0) return plural(bytes, "byte", "bytes");
    char text[64];
    std::snprintf(text, sizeof text, "%.1f %s", size, units[unit]);
    return std::string(text) + " (" + grouped(bytes) + " bytes)";
}

// A journal text where it stands in the page: in its own isolated run, an
// absent or empty one said so, a cut one with the size of the whole.
void writeText(std::ostream& out, const ShownText& text) {
    // Absence is tested before emptiness because an absent text has 0 bytes as well. Emptiness is
    // tested on `bytes`, the size of the whole, not on the kept text, so a text whose kept part
    // came out empty is still shown as cut and not as "(empty)".
    if (!text.present) {
        out << "<span class=\"none\">(absent)</span>";
        return;
    }
    if (text.bytes == 0) {
        out << "<span class=\"none\">(empty)</span>";
        return;
    }
    out << "<span class=\"t\">" << htmlEscaped(text.text) << "</span>";
    if (text.cut()) {
        char digest[20];
        // Sixteen hex digits and the terminator take 17 of the 20 bytes. The cast makes the
        // argument fit %llx whichever integer type std::uint64_t is on the platform.
        std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(text.digest));
        out << "<span class=\"cut\">… " << grouped(text.bytes) << " bytes in all, digest #" << digest << "</span>";
    }
}

// The sort key of a text cell: the text itself, absent ones first.
void writeSortKey(std::ostream& out, const ShownText& text) {
    // Absent and empty texts both give an empty key, so sorting does not tell them apart. A cut
    // text sorts by its kept beginning, without the size and digest that writeText adds for the
    // reader.
    out << " data-s=\"" << (text.present ? htmlEscaped(text.text) : std::string()) << "\"";
}

// A table cell of one journal text, sorted by that text.
void writeTextCell(std::ostream& out, const ShownText& text) {
    out << "<td";
    writeSortKey(out, text);
    out << ">";
    writeText(out, text);
    out << "</td>";
}

// The row of keys whose group ids were never opened has no name of its own; writing it with
// writeTextCell would show a misleading "(absent)". Its empty sort key puts it with the absent
// names.
void writeGroupNameCell(std::ostream& out, const GroupNameRow& g) {
    if (g.opened) return writeTextCell(out, g.name);
    out << "<td data-s=\"\"><span class=\"none\">(never opened)</span></td>";
}

// Plain text, not HTML: for title attributes the caller still has to escape it. It also serves as
// a lookup key in Notes and GroupNotes.
std::string plainLabel(const ShownText& text) {
    if (!text.present) return "(absent)";
    return text.cut() ? text.text + "…" : text.text;
}

// The result is 0 to 20 as long as n is at most max, so the style needs the classes w0 to w20.
// Adding max / 2 rounds to the nearest: 1 of 8 gives (20 + 4) / 8 = 3, and n equal to max gives
// 20. 1 of 100 gives (20 + 50) / 100 = 0 and is then raised to 1. Screen readers skip the bar,
// since the number stands beside it.
void writeBar(std::ostream& out, std::size_t n, std::size_t max) {
    // In twentieths of the largest, at least one for a count that is not 0.
    std::size_t twentieths = max ? (n * 20 + max / 2) / max : 0;
    if (n && !twentieths) twentieths = 1;
    out << "<span class=\"bar w" << twentieths << "\" aria-hidden=\"true\"></span>";
}

// The largest count of a table, which its bars are drawn against.
template <typename Row>
std::size_t largest(const std::vector<Row>& rows, std::size_t Row::*count) {
    // An empty table gives 0, which writeCount takes as "draw no bar". The member pointer lets one
    // function serve the event counts and the group counts alike.
    std::size_t max = 0;
    for (const auto& row : rows) max = std::max(max, row.*count);
    return max;
}

// data-n holds the number without commas, which the visible text does not. A `max` of 0 leaves the
// bar out.
void writeCount(std::ostream& out, std::size_t n, std::size_t max) {
    out << "<td class=\"n\" data-n=\"" << n << "\">" << grouped(n);
    if (max) writeBar(out, n, max);
    out << "</td>";
}

// The parts of a description: its sentences and its alternatives (" / "),
// each with the separator after it.
std::vector<std::pair<std::string, std::string>> descriptionParts(const std::string& description) {
    // Writing each part followed by its separator gives the description back unchanged. "A. B / C"
    // becomes ("A.", " "), ("B", " / "), ("C", ""). An empty description has no parts.
    std::vector<std::pair<std::string, std::string>> parts;
    std::size_t from = 0;
    while (from < description.size()) {
        std::size_t sentence = description.find(". ", from), alternative = description.find(" / ", from);
        // npos is the largest std::size_t, so min picks the separator that was found, or the
        // earlier of two, and gives npos only when neither is left.
        const std::size_t at = std::min(sentence, alternative);
        if (at == std::string::npos) {
            parts.emplace_back(description.substr(from), "");
            break;
        }
        const std::size_t separator = at == sentence ? 2 : 3;
        // The full stop stays with its sentence and only the space is the separator, so the part
        // is one character longer than `at` says, while the search still moves on by the two
        // characters of ". ".
        parts.emplace_back(description.substr(from, at - from + (at == sentence ? 1 : 0)),
                           at == sentence ? " " : " / ");
        from = at + separator;
    }
    return parts;
}

// The parts of descriptions that several rows of one table share, written
// once under the table, the rows pointing to them by number: a reviewer
// reads each once. A short part stays where it is.
class SharedParts {
public:
    // The name of the table starts the anchors, as in "actions-part-1", so it must differ from
    // table to table on the page and fit in an id unescaped. Every row has to go through `count`
    // before the first `write`: otherwise an early row would not know that a later one shares its
    // part, and would write it out in full.
    explicit SharedParts(std::string table) : table_(std::move(table)) {}

    // First, every row's description.
    void count(const std::string& description) {
        // A part that a merged description repeats counts once for its row. rows_ therefore holds
        // numbers of rows, not of occurrences, and two mentions within one row do not make a part
        // shared.
        std::set<std::string> inRow;
        for (const auto& [part, separator] : descriptionParts(description)) {
            // A part under kShortest bytes is never entered in rows_, which is how `write` knows
            // to leave it in place. The length is tested first, so short parts do not fill inRow
            // either.
            if (part.size() >= kShortest && inRow.insert(part).second) ++rows_[part];
        }
    }

    // Then each row's, a shared part as its number.
    void write(std::ostream& out, const std::string& description) {
        for (const auto& [part, separator] : descriptionParts(description)) {
            auto it = rows_.find(part);
            // Not found means too short to be counted; a count of 1 means that no other row has
            // the part. Either way it is written out where it stands.
            if (it == rows_.end() || it->second < 2) {
                out << htmlEscaped(part);
            } else {
                // Numbers are given in the order the rows are written, from 1. emplace leaves a
                // known part's number alone, and only a new part is appended to order_, so part n
                // is always order_[n - 1]; writeList relies on this when it builds the anchors
                // from i + 1.
                auto [number, added] = numbers_.emplace(part, numbers_.size() + 1);
                if (added) order_.push_back(part);
                out << "<a class=\"part\" href=\"#" << table_ << "-part-" << number->second << "\" title=\""
                    << htmlEscaped(part) << "\">[" << number->second << "]</a>";
            }
            out << htmlEscaped(separator);
        }
    }

    // Last, under the table, the shared parts by number.
    void writeList(std::ostream& out) const {
        // Nothing is written when no row pointed to a shared part. When one did, the list has to
        // be written, since the links in the rows lead to its items.
        if (order_.empty()) return;
        out << "<ol class=\"parts\" id=\"" << table_ << "-parts\" aria-label=\"Parts of descriptions that several "
               "rows share\">\n";
        for (std::size_t i = 0; i < order_.size(); ++i)
            out << "<li id=\"" << table_ << "-part-" << i + 1 << "\">" << htmlEscaped(order_[i]) << "</li>\n";
        out << "</ol>\n";
    }

private:
    static constexpr std::size_t kShortest = 24;
    std::string table_;
    std::map<std::string, std::size_t> rows_;     // part: rows holding it
    std::map<std::string, std::size_t> numbers_;  // shared part: its number
    std::vector<std::string> order_;              // shared parts by number
};

// Without `shared` the description is written whole, as in the group name table and the group
// list. With it, the same SharedParts must already have counted every row of the table.
void writeNote(std::ostream& out, const ValueNote& note, SharedParts* shared = nullptr) {
    out << "<td class=\"note\">";
    if (note.asReceived) out << "<span class=\"badge\">" << kAsReceived << "</span>";
    out << "<span class=\"kind\">" << htmlEscaped(note.kind) << "</span> · <span class=\"description\">";
    if (shared) {
        shared->write(out, note.description);
    } else {
        out << htmlEscaped(note.description);
    }
    out << "</span></td>";
}

// A value as received gets the review class even when its note does not ask for review. Each
// result starts with a space, because callers put it directly after "<tr".
const char* rowClass(const ValueNote& note) {
    return note.asReceived ? " class=\"value as-received review\"" : note.review ? " class=\"value review\"" : " class=\"value\"";
}

// The trailing "…" says that at least one further distinct value was seen, not how many: Examples
// keeps no count of them.
void writeExamples(std::ostream& out, const Examples& examples) {
    out << "<td class=\"values\">";
    for (const auto& v : examples.values) writeText(out, v);
    if (examples.more) out << "<span class=\"muted\">…</span>";
    out << "</td>";
}

// One note for the notes of several rows that share a key: as received when
// any is, each distinct kind and description once.
ValueNote merged(const std::vector<ValueNote>& notes) {
    // Both marks are the "or" of all the notes, so `review` is set to false first, whatever a new
    // ValueNote starts with. Texts keep the order in which they first appear: notes saying A, B, A
    // give "A / B". That separator is the one descriptionParts splits at, so every alternative can
    // be shared between rows on its own.
    ValueNote out;
    out.review = false;
    std::set<std::string> kinds, descriptions;
    for (const auto& n : notes) {
        out.asReceived = out.asReceived || n.asReceived;
        out.review = out.review || n.review;
        if (kinds.insert(n.kind).second) out.kind += (out.kind.empty() ? "" : " / ") + n.kind;
        if (descriptions.insert(n.description).second) {
            out.description += (out.description.empty() ? "" : " / ") + n.description;
        }
    }
    return out;
}

// Notes are looked up once per distinct row, not once per record.
class Notes {
public:
    // The address of the row is its cache key, so callers must pass the row inside the digest and
    // not a copy: copies made in a loop could all have the same address and would get each other's
    // notes.
    const ValueNote& event(const Digest& d, const ActionRow& row) {
        auto key = std::make_pair(&row, std::string());
        auto it = cache_.find(key);
        if (it == cache_.end()) {
            it = cache_.emplace(key, noteForEvent(lookupText(d.categories[row.category].category), lookupText(row.action)))
                     .first;
        }
        return it->second;
    }
    // Collects a note for every category and subcategory pair kept for the name and merges them.
    // Nothing comes back when no pair gives a note, which includes the never opened row with its
    // empty `under`; the table then says "fixed". Not cached, as each name is asked for only once.
    std::optional<ValueNote> groupName(const GroupNameRow& row) {
        std::vector<ValueNote> notes;
        for (const auto& [category, subcategory] : row.under) {
            if (auto n = noteForGroupName(lookupText(subcategory), lookupText(row.name))) notes.push_back(*n);
        }
        if (notes.empty()) return std::nullopt;
        return merged(notes);
    }
    const ValueNote& key(const GroupNameRow& group, const ShownText& key) {
        // The extra byte keeps a cut text apart from a whole one that really ends in "…": a text
        // cut after "abc" gives "abc…" plus the byte, the whole text "abc…" gives just itself.
        auto cacheKey = std::make_pair(static_cast<const void*>(&group), plainLabel(key) + (key.cut() ? "\x01" : ""));
        auto it = cache_.find(cacheKey);
        if (it != cache_.end()) return it->second;
        std::vector<ValueNote> notes;
        const std::string k = *lookupText(key);
        // The never opened row has no pairs in `under`, so the loop below would find nothing. One
        // lookup without a subcategory gives `merged` something to work on.
        if (group.under.empty()) notes.push_back(noteForKey(std::nullopt, lookupText(group.name), k));
        for (const auto& [category, subcategory] : group.under) {
            notes.push_back(noteForKey(lookupText(subcategory), lookupText(group.name), k));
        }
        return cache_.emplace(cacheKey, merged(notes)).first->second;
    }

private:
    // Actions are kept under their row's address with an empty string, keys under the address of
    // their group name row with the key's label. Rows of different tables never have the same
    // address, so one map holds both. A std::map leaves its entries in place when others are
    // added, which keeps the returned references valid while the tables are written.
    std::map<std::pair<const void*, std::string>, ValueNote> cache_;
};

// ---------------------------------------------------------------------------
// Header
// ---------------------------------------------------------------------------

struct Counts {
    std::size_t asReceivedRows = 0;
};

// The order matters twice. A policy in a meta element governs only what comes after it, so it
// stands before the style. The generator line has to fall within the first 4096 bytes, where
// isSessionReportFile looks for it, so it comes before the title, whose length depends on the
// journal's name, and before the style sheet.
void writeHead(const JournalFacts& facts, std::ostream& out) {
    out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        << "<meta http-equiv=\"Content-Security-Policy\" content=\"" << contentSecurityPolicy() << "\">\n"
        << "<meta name=\"referrer\" content=\"no-referrer\">\n"
        << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        << kGenerator << WAYMARK_VERSION_STRING << "\">\n"
        << "<title>Session report · " << htmlEscaped(facts.name) << "</title>\n"
        << "<style>" << kPageStyle << "</style>\n</head>\n";
}

// `valueHtml` is written as it is: the caller escapes whatever in it comes from the journal.
void writeFact(std::ostream& out, const char* id, const char* name, const std::string& valueHtml) {
    out << "<div><dt>" << name << "</dt><dd id=\"" << id << "\">" << valueHtml << "</dd></div>\n";
}

// Gives one finished piece of HTML per limit that was reached, and writeHeader writes them
// unescaped. Warnings are therefore escaped here. With 25 warnings and a limit of 20 the list has
// the first 20 and then "5 more warnings". `limits` must be those the digest was built with, or
// the numbers quoted would not match what was left out.
std::vector<std::string> limitNotes(const Digest& d, const JournalFacts& facts, const DigestLimits& limits) {
    std::vector<std::string> notes;
    for (std::size_t i = 0; i < facts.warnings.size() && i < limits.warningsListed; ++i) {
        notes.push_back("warning: " + htmlEscaped(facts.warnings[i]));
    }
    if (facts.warnings.size() > limits.warningsListed) {
        notes.push_back(plural(facts.warnings.size() - limits.warningsListed, "more warning", "more warnings"));
    }
    if (d.timeline.linesPerColumn > 1) {
        notes.push_back("The timeline is sampled: past " + grouped(limits.timelineColumns) +
                        " lines a column of it covers " + grouped(d.timeline.linesPerColumn) +
                        " lines, and each mark counts the records of its column.");
    }
    if (d.eventsNotTabled || d.groupsNotTabled || d.keysNotTabled) {
        notes.push_back("A count table is full (" + grouped(limits.tableRows) +
                        " distinct rows each): what found no row is counted in the totals and in the last row of "
                        "its table.");
    }
    if (d.groupsNotListed) {
        notes.push_back(plural(d.groupsNotListed, "data group is", "data groups are") + " counted but not listed with " +
                        (d.groupsNotListed == 1 ? "its" : "their") + " keys: the report lists the first " +
                        grouped(limits.groupsListed) + ", at most " + grouped(limits.groupsListedPerName) +
                        " of one name.");
    }
    // Only keys missing from listed groups are added up. Those of groups that are not listed at
    // all belong to the note before this one.
    std::size_t keysNotListed = 0;
    for (const auto& g : d.listedGroups) keysNotListed += g.keysNotListed;
    if (keysNotListed) {
        notes.push_back(plural(keysNotListed, "key of a listed group is", "keys of listed groups are") +
                        " not listed: the report lists " + grouped(limits.keysListed) + " keys in all, at most " +
                        grouped(limits.keysListedPerGroup) + " of one group.");
    }
    // Errors and dialogs share one list, so their sum is compared with its length.
    if (d.errors + d.dialogs > d.messages.size()) {
        notes.push_back("Only the first " + grouped(d.messages.size()) + " host errors and dialogs are listed.");
    }
    return notes;
}


std::string lineText(std::size_t line) { return "line " + grouped(line); }

// A value of the start in words, by its table: "0: the toolkit's …".
template <std::size_t N>
std::string decoded(const ShownText& value, const program_start::ValueWords (&table)[N]) {
    // The result is HTML: the value is escaped, the words from the table are taken as they are.
    // Absence is handled first, since an absent value would otherwise be reported as one the
    // toolkit never hands over.
    if (!value.present) return "<span class=\"none\">(not handed over)</span>";
    for (const auto& row : table) {
        if (value.text == row.value) return "<code>" + htmlEscaped(value.text) + "</code>: " + row.words;
    }
    return "<code>" + htmlEscaped(value.text) + "</code>: a value the toolkit never hands over";
}

// The consent facts of the header: the machine policy, the improvement
// program's own notice, the participation value, the toolkit's notice.
void writeConsent(const Digest& d, std::ostream& out) {
    // Line numbers start at 1 and 0 stands for "not in the journal", so the fields are tested like
    // flags here.
    const Consent& c = d.consent;
    std::string policy;
    // A start is the best evidence, because the policy flag was handed over with it. Without one,
    // a loaded library or its absence only narrows down the reasons, and the wording gives
    // alternatives instead of a finding.
    if (c.started) {
        policy = decoded(c.policyFlag, program_start::kPolicyFlagValues) + " (the start, " + lineText(c.started) + ")";
    } else if (c.libraryLoaded) {
        policy = "the improvement program's library was loaded (" + lineText(c.libraryLoaded) +
                 ") but the program not started: the policy may have turned it off at the start, or the library "
                 "refused";
    } else {
        policy = "the improvement program's library was never loaded: the machine policy turns the program off, "
                 "or the library is missing";
    }
    writeFact(out, "consent-policy", "Machine policy", policy);
    // The answer is dereferenced as soon as noticeAsked is not 0, so a digest that records the
    // question's line must hold its answer as well.
    writeFact(out, "consent-program-notice", "The improvement program's own notice",
              !c.noticeAsked ? std::string("<span class=\"none\">(never asked)</span>")
              : *c.noticeShownBefore ? "already shown, so the toolkit did not ask (" + lineText(c.noticeAsked) + ")"
                                     : "not yet shown (" + lineText(c.noticeAsked) + ")");
    writeFact(out, "consent-participation", "Participation value",
              c.started ? decoded(c.participation, program_start::kParticipationValues)
                        : std::string("<span class=\"none\">(no start)</span>"));
    std::string notice;
    if (!c.noticeScheduled) {
        notice = "not scheduled in this session";
    } else {
        notice = "scheduled at the start, " + lineText(c.noticeScheduled) + "; ";
        if (c.noticeShown) {
            std::ostringstream title;
            writeText(title, c.noticeTitle);
            notice += "shown " + lineText(c.noticeShown) + " (the first dialog after it: " + title.str() + ")";
        } else {
            notice += "not shown in this journal (the user had seen it, or the session ended first)";
        }
    }
    writeFact(out, "consent-notice", "The toolkit's participation notice", notice);
}

// Opens body and main, which writeReportPage closes after the last section. Despite its name,
// asReceivedRows holds the result of countForReview: all rows marked for review, of which those as
// received are only some.
void writeHeader(const Digest& d, const JournalFacts& facts, const DigestLimits& limits, std::size_t asReceivedRows,
                 std::ostream& out) {
    out << "<body>\n<header>\n<h1>Session report</h1>\n"
        << "<p class=\"lead\">What the toolkit sent in the session of this journal: when, what, how often, and "
           "which values left as they were received instead of reduced. "
        << host::kWhatTheJournalShows << "</p>\n";
    if (d.records == 0) {
        out << "<p id=\"nothing-handed-over\"><strong>The toolkit handed nothing over in this session</strong>: the "
               "journal holds no record, as when the machine policy turns the improvement program off.</p>\n";
    }
    out << "<dl class=\"facts\">\n";
    writeFact(out, "journal-name", "Journal", "<span class=\"t\">" + htmlEscaped(facts.name) + "</span>");
    writeFact(out, "journal-size", "Size", byteSize(facts.bytes));
    writeFact(out, "journal-lines", "Lines", grouped(facts.lines));
    writeFact(out, "toolkit-version", "Toolkit", std::string("Waymark ") + WAYMARK_VERSION_STRING);
    const auto& args = d.startArguments;
    // Indices 1 to 3 are read, so four arguments are needed. The table of start arguments numbers
    // from 1 and shows these same values as rows 2 to 4.
    if (args.size() > 3) {
        std::ostringstream host;
        writeText(host, args[1]);
        host << " ";
        writeText(host, args[2]);
        host << ", build ";
        writeText(host, args[3]);
        writeFact(out, "host-version", "Host, as the improvement program was told", host.str());
    }
    writeConsent(d, out);
    out << "</dl>\n<p id=\"totals\">" << plural(d.events, "usage event", "usage events") << " in "
        << plural(d.categories.size(), "category", "categories") << ", " << plural(d.groups, "data group", "data groups")
        << " under " << plural(d.groupNames.size(), "name", "names") << ", " << plural(d.keys, "key", "keys")
        << "; the improvement program started " << plural(d.programStarts, "time", "times") << " and stopped "
        << plural(d.programStops, "time", "times") << "; " << plural(d.errors, "host error", "host errors") << ", "
        << plural(d.dialogs, "dialog", "dialogs") << ".</p>\n";
    auto notes = limitNotes(d, facts, limits);
    if (!notes.empty()) {
        out << "<ul class=\"notes\" id=\"notes\">\n";
        for (const auto& n : notes) out << "<li>" << n << "</li>\n";
        out << "</ul>\n";
    }
    // Written hidden, so that a page whose script does not run shows no controls that would do
    // nothing.
    out << "<div class=\"controls\" id=\"controls\" hidden><label><input type=\"checkbox\" id=\"reviewer-only\"> "
           "Show only what a reviewer must look at</label> <span class=\"muted\" id=\"reviewer-count\">("
        << plural(asReceivedRows, "row", "rows")
        << " of values that left as received or are no fixed label: free text, identifiers, numbers)</span>"
        << "<label class=\"search\">Search every table <input type=\"search\" id=\"search\" autocomplete=\"off\" "
           "spellcheck=\"false\"></label> <span class=\"muted\" id=\"search-count\" aria-live=\"polite\"></span>"
           "</div>\n"
        << "</header>\n<nav><a href=\"#timeline\">Timeline</a><a href=\"#events\">Usage events</a>"
        << "<a href=\"#data-groups\">Data groups</a><a href=\"#program\">Improvement program</a>"
        << "<a href=\"#group-list\">Each data group</a><a href=\"#messages\">Errors and dialogs</a></nav>\n<main>\n";
}

// ---------------------------------------------------------------------------
// Timeline
// ---------------------------------------------------------------------------

struct Span {
    // Both ends belong to the span, and lines are counted from 1.
    std::size_t first, last;  // lines
};

// Columns are counted from 0. With 4 lines per column and a journal of 10 lines, column 2 starts
// at 2 * 4 + 1 = 9 and ends at 10 instead of 12. The inner max keeps `last` from falling below
// `first` if a column starts past the line count.
Span columnLines(const Timeline& t, std::size_t column, std::size_t lines) {
    std::size_t first = column * t.linesPerColumn + 1;
    return {first, std::min(first + t.linesPerColumn - 1, std::max(lines, first))};
}

std::string spanText(const Span& s) {
    return s.first == s.last ? "line " + grouped(s.first) : "lines " + grouped(s.first) + "–" + grouped(s.last);
}

// The drawing is as many units wide as there are columns and one unit high, stretched to whatever
// space it gets, so a column's index is its x position. Each column's `marks` must reach as far as
// `lane`; nothing is checked here.
void writeLane(std::ostream& out, const Timeline& t, std::size_t lane, const char* cls, std::size_t lines,
               const std::string& markWidth) {
    // The maximum is taken within this lane, so the levels compare a lane's columns with each
    // other and not with other lanes.
    std::uint32_t max = 0;
    for (const auto& c : t.columns) max = std::max(max, c.marks[lane]);
    out << "<svg class=\"lane " << cls << "\" viewBox=\"0 0 " << t.columns.size()
        << " 1\" preserveAspectRatio=\"none\" role=\"img\">";
    for (std::size_t i = 0; i < t.columns.size(); ++i) {
        const std::uint32_t n = t.columns[i].marks[lane];
        if (!n) continue;
        // The levels are thirds of the lane's maximum: with a maximum of 9, counts of 1 to 3 get
        // l1, 4 to 6 get l2, and 7 to 9 no class. While a column is a single line there is nothing
        // to grade, and the next line drops the level.
        const char* level = n * 3 <= max ? " class=\"l1\"" : n * 3 <= max * 2 ? " class=\"l2\"" : "";
        if (t.linesPerColumn == 1) level = "";
        out << "<rect x=\"" << i << "\" width=\"" << markWidth << "\" height=\"1\"" << level << "><title>";
        if (t.linesPerColumn == 1 && !t.columns[i].label.empty()) {
            out << htmlEscaped(t.columns[i].label);
        } else {
            out << spanText(columnLines(t, i, lines)) << ": " << plural(n, "record", "records");
        }
        out << "</title></rect>";
    }
    out << "</svg>\n";
}

void writeTimeline(const Digest& d, const JournalFacts& facts, std::ostream& out) {
    const Timeline& t = d.timeline;
    out << "<section id=\"timeline\">\n<h2>Timeline</h2>\n<p class=\"muted\">In the journal's order, one column per "
        << (t.linesPerColumn == 1 ? std::string("line") : grouped(t.linesPerColumn) + " lines")
        << " (the journal carries no clock). Module visits are bands; each record is a mark in its lane.</p>\n";
    if (t.columns.empty()) {
        out << "<p>Nothing to show.</p>\n</section>\n";
        return;
    }
    // Marks widen as columns grow in number, so that they stay visible when the drawing is
    // squeezed: up to 1199 columns a mark is 1 unit wide, at 2048 it is 2048 / 600 = 3. A wide
    // mark may reach over the columns after it.
    const std::string markWidth = std::to_string(std::max<std::size_t>(1, t.columns.size() / 600));
    out << "<div class=\"timeline\">\n<div class=\"lane-name\">Module</div>"
        << "<svg class=\"lane bands\" viewBox=\"0 0 " << t.columns.size()
        << " 1\" preserveAspectRatio=\"none\" role=\"img\">";
    // Columns before the first module change have no module of their own; they take the one that
    // change left. When that is unknown too, the result is -1 and the loop below draws no band.
    auto moduleAt = [&](std::size_t i) { return t.columns[i].module >= 0 ? t.columns[i].module : t.initialModule; };
    // Neighbouring columns with the same module become one band: modules 0, 0, 1 give a band at x
    // = 0 of width 2 and one at x = 2 of width 1. `end` is always past `start`, so the loop
    // advances even where no band is drawn.
    for (std::size_t start = 0; start < t.columns.size();) {
        const int module = moduleAt(start);
        std::size_t end = start + 1;
        while (end < t.columns.size() && moduleAt(end) == module) ++end;
        if (module >= 0) {
            // There are twelve band classes, b0 to b11, used again from the thirteenth module on.
            // The legend below takes the same remainder, and the two must stay alike.
            out << "<rect x=\"" << start << "\" width=\"" << end - start << "\" height=\"1\" class=\"b" << module % 12
                << "\"><title>" << htmlEscaped(plainLabel(t.modules[module])) << ", "
                << spanText({columnLines(t, start, facts.lines).first, columnLines(t, end - 1, facts.lines).last})
                << "</title></rect>";
        }
        start = end;
    }
    out << "</svg>\n";
    struct Fixed {
        Lane lane;
        const char* name;
        const char* cls;
    };
    // This is the order shown on the page; laneOf finds the marks, so entries can be moved freely.
    // OtherCategories is left out on purpose: it comes after the named categories, and only if it
    // has a mark.
    const Fixed fixed[] = {{Lane::Program, "Start and stop", "program"},
                           {Lane::Consent, "Consent", "consent"},
                           {Lane::HostError, "Host errors", "error"},
                           {Lane::Dialog, "Dialogs", "dialog"},
                           {Lane::DataGroups, "Data groups opened", "groups"}};
    for (const auto& f : fixed) {
        out << "<div class=\"lane-name\">" << f.name << "</div>";
        writeLane(out, t, laneOf(f.lane), f.cls, facts.lines, markWidth);
    }
    // Category lanes follow the fixed ones in the marks of a column, so the first category is lane
    // 6.
    for (std::size_t i = 0; i < t.categories.size(); ++i) {
        out << "<div class=\"lane-name\" title=\"" << htmlEscaped(plainLabel(t.categories[i])) << "\">";
        writeText(out, t.categories[i]);
        out << "</div>";
        writeLane(out, t, kFixedLanes + i, "events", facts.lines, markWidth);
    }
    bool others = false;
    for (const auto& c : t.columns) others = others || c.marks[laneOf(Lane::OtherCategories)];
    if (others) {
        out << "<div class=\"lane-name\">Other categories</div>";
        writeLane(out, t, laneOf(Lane::OtherCategories), "events", facts.lines, markWidth);
    }
    out << "<div></div><div class=\"axis\"><span>line 1</span><span>line " << grouped(std::max<std::size_t>(facts.lines / 2, 1))
        << "</span><span>line " << grouped(facts.lines) << "</span></div>\n</div>\n";
    if (!t.modules.empty()) {
        out << "<div class=\"legend\">";
        for (std::size_t i = 0; i < t.modules.size(); ++i) {
            out << "<span><svg width=\"12\" height=\"12\" aria-hidden=\"true\"><rect width=\"12\" height=\"12\" class=\"b"
                << i % 12 << "\"/></svg>";
            writeText(out, t.modules[i]);
            out << "</span>";
        }
        out << "</div>\n";
    } else {
        out << "<p class=\"muted\">No module change in the journal.</p>\n";
    }
    out << "</section>\n";
}

// ---------------------------------------------------------------------------
// Count tables
// ---------------------------------------------------------------------------

void writeTableHead(std::ostream& out, const char* id, const char* cls,
                    std::initializer_list<std::pair<const char*, const char*>> columns) {
    // An empty sort kind gives a plain heading without a button. The table body is left open: the
    // caller writes the rows and then closes it, in the count tables through writeNotTabled.
    out << "<table id=\"" << id << "\" class=\"sortable " << cls << "\">\n<thead><tr>";
    for (const auto& [name, sort] : columns) {
        out << "<th" << (std::strcmp(sort, "number") == 0 ? " class=\"n\"" : "") << ">";
        if (*sort) {
            out << "<button type=\"button\" data-sort=\"" << sort << "\">" << name << "</button>";
        } else {
            out << name;
        }
        out << "</th>";
    }
    out << "</tr></thead>\n<tbody>\n";
}

// Closes a count table, with a last row for what found no row in it.
void writeNotTabled(std::ostream& out, std::size_t n, const char* one, const char* many, std::size_t columns) {
    // Has to be called even when `n` is 0, since it closes the table. `columns` must match the
    // number of headings, so that the last row spans the whole table.
    out << "</tbody>\n";
    if (n) {
        out << "<tfoot><tr><td colspan=\"" << columns << "\">" << grouped(n) << " more " << (n == 1 ? one : many)
            << " found no row: the table is full.</td></tr></tfoot>\n";
    }
    out << "</table>\n";
}

// Opens a section; when it has nothing to show, says so and closes it again,
// returning false.
bool openSection(std::ostream& out, const char* id, const char* title, bool empty, const char* nothing) {
    // After true the caller must close the section itself. After false it is already closed, and
    // the caller has to return without writing more.
    out << "<section id=\"" << id << "\">\n<h2>" << title << "</h2>\n";
    if (empty) out << "<p>" << nothing << "</p>\n</section>\n";
    return !empty;
}

void writeEventTables(const Digest& d, Notes& notes, std::ostream& out) {
    if (!openSection(out, "events", "Usage events", d.events == 0, "No usage event in the journal.")) return;
    std::size_t max = largest(d.categories, &CategoryRow::events);
    out << "<div class=\"unfiltered\"><h3>By category</h3>\n";
    writeTableHead(out, "categories", "", {{"Category", "text"}, {"Events", "number"}});
    for (const auto& c : d.categories) {
        out << "<tr>";
        writeTextCell(out, c.category);
        writeCount(out, c.events, max);
        out << "</tr>\n";
    }
    writeNotTabled(out, d.eventsNotTabled, "event", "events", 2);
    out << "</div>\n<h3>By category and action</h3>\n";
    max = largest(d.actions, &ActionRow::events);
    SharedParts shared("actions");
    // A pass of its own before any row is written, because the first row must already know which
    // parts later rows share. The notes come from the cache the second time.
    for (const auto& a : d.actions) shared.count(notes.event(d, a).description);
    writeTableHead(out, "actions", "filterable",
                   {{"Category", "text"}, {"Action", "text"}, {"Events", "number"}, {"First values", ""},
                    {"Kind of value", "text"}});
    for (const auto& a : d.actions) {
        const ValueNote& note = notes.event(d, a);
        const ShownText& category = d.categories[a.category].category;
        out << "<tr" << rowClass(note) << ">";
        writeTextCell(out, category);
        writeTextCell(out, a.action);
        writeCount(out, a.events, max);
        writeExamples(out, a.values);
        writeNote(out, note, &shared);
        out << "</tr>\n";
    }
    writeNotTabled(out, d.eventsNotTabled, "event", "events", 5);
    shared.writeList(out);
    out << "</section>\n";
}

void writeGroupTables(const Digest& d, Notes& notes, std::ostream& out) {
    if (!openSection(out, "data-groups", "Data groups", d.groups == 0, "No data group in the journal.")) return;
    std::size_t max = largest(d.groupNames, &GroupNameRow::groups);
    out << "<h3>By name</h3>\n";
    writeTableHead(out, "group-names", "filterable",
                   {{"Group name", "text"}, {"Sent under (category · subcategory)", "text"}, {"Groups", "number"},
                    {"Kind of name", "text"}});
    for (const auto& g : d.groupNames) {
        std::optional<ValueNote> note = notes.groupName(g);
        // The name can have no note at all, so it is tested before each mark; rowClass cannot be
        // used here, as it needs a note.
        out << "<tr" << (note && note->asReceived ? " class=\"as-received review\"" : note && note->review ? " class=\"review\"" : "")
            << ">";
        writeGroupNameCell(out, g);
        out << "<td class=\"under\">";
        for (std::size_t i = 0; i < g.under.size(); ++i) {
            if (i) out << ", ";
            writeText(out, g.under[i].first);
            out << " · ";
            writeText(out, g.under[i].second);
        }
        if (!g.opened) out << "keys added to a group id that was never opened";
        if (g.moreUnder) out << " …";
        out << "</td>";
        writeCount(out, g.groups, max);
        if (note) {
            writeNote(out, *note);
        } else {
            out << "<td class=\"note\">fixed</td>";
        }
        out << "</tr>\n";
    }
    writeNotTabled(out, d.groupsNotTabled, "group", "groups", 4);

    out << "<h3>By name and key</h3>\n";
    max = largest(d.keyRows, &KeyRow::groups);
    SharedParts shared("group-keys");
    for (const auto& k : d.keyRows) shared.count(notes.key(d.groupNames[k.groupName], k.key).description);
    writeTableHead(out, "group-keys", "filterable",
                   {{"Group name", "text"}, {"Key", "text"}, {"Groups with it", "number"}, {"Times sent", "number"},
                    {"First values", ""}, {"Kind of value", "text"}});
    for (const auto& k : d.keyRows) {
        const GroupNameRow& g = d.groupNames[k.groupName];
        const ValueNote& note = notes.key(g, k.key);
        out << "<tr" << rowClass(note) << ">";
        writeGroupNameCell(out, g);
        writeTextCell(out, k.key);
        writeCount(out, k.groups, max);
        // A maximum of 0 leaves the bar out: times sent can exceed the number of groups, so a bar
        // on the scale of the column before would not fit.
        writeCount(out, k.sent, 0);
        writeExamples(out, k.values);
        writeNote(out, note, &shared);
        out << "</tr>\n";
    }
    writeNotTabled(out, d.keysNotTabled, "key", "keys", 6);
    shared.writeList(out);
    out << "</section>\n";
}

void writeProgram(const Digest& d, std::ostream& out) {
    // The section depends on the number of starts and not on the arguments, so a start that handed
    // over nothing still gets its table, without rows.
    if (!openSection(out, "program", "Handed to the improvement program", d.programStarts == 0,
                     "The improvement program was not started.")) {
        return;
    }
    if (!d.displayNames.empty()) {
        out << "<p>Display names: ";
        for (const auto& n : d.displayNames) writeText(out, n);
        out << "</p>\n";
    }
    out << "<p>At its first start it received:</p>\n";
    SharedParts shared("start-arguments");
    for (std::size_t i = 0; i < d.startArguments.size(); ++i) shared.count(noteForStartArgument(i).description);
    writeTableHead(out, "start-arguments", "filterable",
                   {{"#", "number"}, {"Argument", "text"}, {"Value", "text"}, {"Kind of value", "text"}});
    // The lookups take the position from 0, while the page numbers the arguments from 1.
    for (std::size_t i = 0; i < d.startArguments.size(); ++i) {
        ValueNote note = noteForStartArgument(i);
        out << "<tr" << rowClass(note) << "><td class=\"n\" data-n=\"" << i + 1 << "\">" << i + 1 << "</td><td>"
            << htmlEscaped(startArgumentName(i)) << "</td><td>";
        writeText(out, d.startArguments[i]);
        out << "</td>";
        writeNote(out, note, &shared);
        out << "</tr>\n";
    }
    out << "</tbody>\n</table>\n";
    shared.writeList(out);
    out << "</section>\n";
}

// ---------------------------------------------------------------------------
// Each data group, and the host's errors and dialogs
// ---------------------------------------------------------------------------

// The groups of one kind: the same names and the same keys in the same
// order, as a tracker sends one group per camera or plug-in.
std::string kindKey(const ListedGroup& g) {
    // Each text gets a letter for its state (absent, whole, cut) in front and a separator behind.
    // An absent name thus differs from an empty one, and the keys "ab", "c" do not run together
    // into the same string as "a", "bc".
    auto key = [](const ShownText& t) { return std::string(1, t.present ? (t.cut() ? 'c' : 'w') : '-') + t.text + '\x1f'; };
    // Ids and values are left out, so groups that differ only in these are one kind. The number of
    // keys not listed is included, so that a shortened group is not taken for a complete one.
    // writeGroupList reads the key at the same position in every group of a kind and depends on
    // their lists matching.
    std::string out = (g.opened ? "o" : "n") + key(g.category) + key(g.subcategory) + key(g.name);
    for (const auto& k : g.keys) out += key(k.key);
    return out + std::to_string(g.keysNotListed);
}

// The notes of a group's keys and name, looked up once per names and key.
class GroupNotes {
public:
    // Keyed by text and not by address as in Notes, because many listed groups have the same names
    // and keys. The category is no part of the key, since noteForKey is not given it.
    const ValueNote& key(const ListedGroup& g, const ShownText& key) {
        auto cacheKey = std::make_tuple(plainLabel(g.subcategory), plainLabel(g.name), plainLabel(key));
        auto it = cache_.find(cacheKey);
        if (it == cache_.end())
            it = cache_.emplace(cacheKey, noteForKey(lookupText(g.subcategory), lookupText(g.name), *lookupText(key))).first;
        return it->second;
    }

private:
    std::map<std::tuple<std::string, std::string, std::string>, ValueNote> cache_;
};

// The summary line of a group, or of the groups of one kind: its names, its
// keys and where it is.
void writeGroupSummary(std::ostream& out, const Digest& d, const std::vector<std::size_t>& same, bool nameAsReceived) {
    // `same` must not be empty, and its indices rise. The first group therefore stands for the
    // names and keys of all, and the first and last give the range of lines. The key count
    // includes those not listed.
    const ListedGroup& g = d.listedGroups[same.front()];
    out << "<summary>";
    if (same.size() == 1) {
        out << "<span class=\"gid\">#";
        writeText(out, g.id);
        out << "</span> ";
    } else {
        out << "<span class=\"gcount\">" << plural(same.size(), "group", "groups") << "</span> ";
    }
    if (g.opened) {
        writeText(out, g.name);
        out << " <span class=\"under\">";
        writeText(out, g.category);
        out << " · ";
        writeText(out, g.subcategory);
        out << "</span>";
    } else {
        out << "<span class=\"none\">(never opened)</span>";
    }
    out << " <span class=\"muted\">" << plural(g.keys.size() + g.keysNotListed, "key", "keys")
        << (same.size() > 1 ? " each" : "") << ", ";
    if (same.size() == 1) {
        out << spanText({g.line, g.line});
    } else {
        out << "lines " << grouped(g.line) << " to " << grouped(d.listedGroups[same.back()].line);
    }
    out << "</span>";
    if (nameAsReceived) out << " <span class=\"badge\">" << kAsReceived << " name</span>";
    out << "</summary>\n";
}

void writeGroupList(const Digest& d, std::ostream& out) {
    if (!openSection(out, "group-list", "Each data group", d.listedGroups.empty(), "No data group in the journal.")) {
        return;
    }
    out << "<p class=\"muted\">Groups of one kind (the same names, the same keys in the same order) are one entry, "
           "with their count and each key's distinct values.</p>\n"
        << "<p class=\"group-buttons\" hidden><button type=\"button\" id=\"expand-all\">Expand all</button> "
           "<button type=\"button\" id=\"collapse-all\">Collapse all</button></p>\n";
    std::map<std::string, std::vector<std::size_t>> kinds;
    std::vector<std::string> kindOf(d.listedGroups.size());
    // The inner assignment stores the kind of each group while using it as the map's key, so the
    // loop below need not build the string again. Going through the groups in order leaves the
    // indices of each kind rising.
    for (std::size_t i = 0; i < d.listedGroups.size(); ++i) kinds[kindOf[i] = kindKey(d.listedGroups[i])].push_back(i);
    GroupNotes groupNotes;
    std::size_t entry = 0;
    for (std::size_t i = 0; i < d.listedGroups.size(); ++i) {
        const std::vector<std::size_t>& same = kinds[kindOf[i]];
        // A kind is written where its first group stands, and its later groups are passed over.
        // Kinds A, B, A give an entry for A with two groups and then one for B: the order is that
        // of the listing, not the map's.
        if (same.front() != i) continue;
        const ListedGroup& g = d.listedGroups[i];
        // Pointers into the cache of groupNotes, in step with g.keys. They stay valid while
        // further keys are looked up, because a std::map does not move its entries.
        std::vector<const ValueNote*> notes;
        bool anyAsReceived = false, anyReview = false;
        for (const auto& k : g.keys) {
            notes.push_back(&groupNotes.key(g, k.key));
            anyAsReceived = anyAsReceived || notes.back()->asReceived;
            anyReview = anyReview || notes.back()->review;
        }
        // Only an opened group has a name to look up. Its note counts towards the marks of the
        // whole entry, which can thus be marked when none of its keys is.
        std::optional<ValueNote> nameNote = g.opened ? noteForGroupName(lookupText(g.subcategory), lookupText(g.name))
                                                     : std::nullopt;
        const bool nameAsReceived = nameNote && nameNote->asReceived;
        anyAsReceived = anyAsReceived || nameAsReceived;
        // Anything as received makes the entry one for review, in line with rowClass.
        anyReview = anyReview || anyAsReceived || (nameNote && nameNote->review);
        out << "<details class=\"group" << (anyAsReceived ? " as-received" : "") << (anyReview ? " review" : "")
            << "\" id=\"group-" << ++entry << "\" data-groups=\"" << same.size() << "\">";
        writeGroupSummary(out, d, same, nameAsReceived);
        if (same.size() == 1) {
            out << "<table class=\"keys filterable\"><thead><tr><th class=\"n\">#</th><th>Key</th><th>Value</th>"
                   "<th>Kind of value</th></tr></thead>\n<tbody>\n";
        } else {
            out << "<table class=\"keys filterable\"><thead><tr><th class=\"n\">#</th><th>Key</th>"
                   "<th>Distinct values</th><th>Kind of value</th></tr></thead>\n<tbody>\n";
        }
        for (std::size_t k = 0; k < g.keys.size(); ++k) {
            const ListedKey& key = g.keys[k];
            out << "<tr" << rowClass(*notes[k]) << "><td class=\"n\">" << k + 1 << "</td><td class=\"key\">";
            writeText(out, key.key);
            // Shown for a single group only: in an entry for several, each group would have its
            // own line.
            if (same.size() == 1 && key.late)
                out << " <span class=\"late\">added later, " << spanText({key.line, key.line}) << "</span>";
            out << "</td><td class=\"value-text\">";
            if (same.size() == 1) {
                writeText(out, key.value);
            } else {
                // Each distinct value once, in the order first sent.
                std::vector<const ShownText*> distinct;
                // ShownText compares the whole size and the digest too, so two cut values that
                // begin alike still count as two. The search is linear in the values found so far,
                // which is bounded by the number of listed groups.
                for (std::size_t at : same) {
                    const ShownText& v = d.listedGroups[at].keys[k].value;
                    if (std::none_of(distinct.begin(), distinct.end(), [&](const ShownText* x) { return *x == v; }))
                        distinct.push_back(&v);
                }
                out << "<span class=\"muted\">" << plural(distinct.size(), "distinct value", "distinct values")
                    << ":</span> ";
                // All distinct values are counted, but only the first 20 are written: of 25 the
                // entry shows 20 and then "… 5 more".
                constexpr std::size_t kDistinctShown = 20;
                for (std::size_t v = 0; v < distinct.size() && v < kDistinctShown; ++v) writeText(out, *distinct[v]);
                if (distinct.size() > kDistinctShown)
                    out << "<span class=\"muted\">… " << grouped(distinct.size() - kDistinctShown) << " more</span>";
            }
            out << "</td>";
            writeNote(out, *notes[k]);
            out << "</tr>\n";
        }
        out << "</tbody>\n</table>\n";
        if (g.keysNotListed)
            out << "<p class=\"muted\">" << plural(g.keysNotListed, "more key", "more keys") << " not listed"
                << (same.size() > 1 ? " in each" : "") << ".</p>\n";
        out << "</details>\n";
    }
    if (d.groupsNotListed) {
        out << "<p class=\"muted\">" << plural(d.groupsNotListed, "more group", "more groups")
            << " counted above, not listed here.</p>\n";
    }
    out << "</section>\n";
}

void writeMessages(const Digest& d, std::ostream& out) {
    if (!openSection(out, "messages", "Host errors and dialogs", d.messages.empty(),
                     "The host recorded no script error and showed no dialog.")) {
        return;
    }
    out << "<ol class=\"messages\">\n";
    for (const auto& m : d.messages) {
        out << "<li class=\"" << (m.dialog ? "dialog" : "error") << "\"><span class=\"kind\">"
            << (m.dialog ? "dialog" : "script error") << "</span> <span class=\"line\">" << spanText({m.line, m.line})
            << "</span>: ";
        // Only dialogs have their title written; for a script error it would come out as a stray
        // "(absent)" or "(empty)".
        if (m.dialog) {
            writeText(out, m.title);
            out << " — ";
        }
        writeText(out, m.message);
        out << "</li>\n";
    }
    out << "</ol>\n</section>\n";
}

// Counts the rows of the action, key and start argument tables whose note asks for review; group
// names and the entries of the group list are not included. It has to run before the header is
// written, and in doing so fills the cache that the tables then read from.
std::size_t countForReview(const Digest& d, Notes& notes) {
    std::size_t n = 0;
    for (const auto& a : d.actions) n += notes.event(d, a).review;
    for (const auto& k : d.keyRows) n += notes.key(d.groupNames[k.groupName], k.key).review;
    for (std::size_t i = 0; i < d.startArguments.size(); ++i) n += noteForStartArgument(i).review;
    return n;
}

}  // namespace

// The sections must come between writeHeader, which opens main, and the closing tags here. The
// script stands at the very end, so that the elements it works on are already there when it runs.
void writeReportPage(const Digest& digest, const JournalFacts& facts, const DigestLimits& limits, std::ostream& out) {
    Notes notes;
    writeHead(facts, out);
    writeHeader(digest, facts, limits, countForReview(digest, notes), out);
    writeTimeline(digest, facts, out);
    writeEventTables(digest, notes, out);
    writeGroupTables(digest, notes, out);
    writeProgram(digest, out);
    writeGroupList(digest, out);
    writeMessages(digest, out);
    out << "</main>\n<footer>Written by <code>waymark-host report</code> (Waymark " << WAYMARK_VERSION_STRING
        << ") from the journal alone; <code>waymark-host show</code> prints every record.</footer>\n"
        << "<script>" << kPageScript << "</script>\n</body>\n</html>\n";
}

int writeSessionReport(const ReportOptions& options, std::ostream& out, std::ostream& err) {
    // Set before the page is written, since the notes in it are looked up by these definitions.
    useDefinitions(options.definitions);
    DigestBuilder builder(options.limits);
    JournalRead read;
    // On failure nothing has been written to `out` yet, so no half page is left behind.
    if (!readJournalInto(options.journal, builder, err, read, options.threads, options.limits)) return host::kFailed;
    // Only the file name goes into the page, not the folders leading to it. Standard input has no
    // file name and gets its own.
    const std::string name = options.journal == journal::kStandardInput
                                 ? journal::journalName(options.journal)
                                 : std::filesystem::path(options.journal).filename().string();
    JournalFacts facts{name, read.bytes, read.lines, std::move(read.warnings)};
    // Whether it could all be written is the caller's to find and say, with
    // the system's reason and the file it went to (as for any command's
    // results).
    writeReportPage(builder.finish(facts.lines), facts, options.limits, out);
    return host::kSucceeded;
}

// True when the file starts with the doctype and has the generator line within its first 4096
// bytes, which writeHead sees to. A shorter file makes read fail, but gcount still tells how much
// arrived; a file that cannot be opened gives 0 bytes and so false. Changing kGenerator would make
// pages already written go unrecognised.
bool isSessionReportFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string head(4096, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    return head.rfind("<!DOCTYPE html>", 0) == 0 && head.find(kGenerator) != std::string::npos;
}

}  // namespace waymark::report

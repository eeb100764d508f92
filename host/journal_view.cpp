/*
 * Prints a journal to a stream, either as readable lines or as one JSON array. A first pass over
 * the records gathers the data groups with their keys and notes the order of appearance; a second
 * pass walks that order, applies the category filter and prints. The order list holds indices into
 * the groups and the records, so a group is complete before it is shown.
 */
#include "journal_view.h"

#include <iomanip>
#include <map>
#include <ostream>
#include <vector>

#include "trace.h"

namespace waymark::host {

namespace {

// Strings come out bare, other values as JSON. Callers pass a null default for an absent field, so
// a missing field and an explicit null both read "(null)".
std::string text(const nlohmann::json& value) {
    if (value.is_null()) return "(null)";
    if (value.is_string()) return value.get<std::string>();
    return value.dump();
}

// The opening record plus its keys, already turned to text, in order of arrival; a key sent twice
// stays twice.
struct Group {
    nlohmann::json opened;
    std::vector<std::pair<std::string, std::string>> keys;
};

}  // namespace

int showJournal(const ShowOptions& options, std::ostream& out, std::ostream& err) {
    JournalReadResult journal = readJournal(options.journal);
    if (!journal.opened) {
        err << "waymark-host: cannot read journal " << options.journal << "\n";
        return 2;
    }
    // Warnings leave the exit status alone, and come before the empty check so that a journal
    // without records still shows them.
    for (const auto& w : journal.warnings) err << "waymark-host: warning: " << w << "\n";
    if (journal.records.empty()) {
        err << "waymark-host: journal " << options.journal << " holds no records\n";
        return 2;
    }
    const char* bold = options.colour ? "\033[1m" : "";
    const char* red = options.colour ? "\033[31m" : "";
    const char* dim = options.colour ? "\033[2m" : "";
    const char* reset = options.colour ? "\033[0m" : "";

    // Groups are shown complete where they were opened, with keys that
    // arrived later (a cached group filled over several notifications).
    std::map<long long, size_t> open;
    std::vector<Group> groups;
    std::vector<std::pair<char, size_t>> order;  // 'g' group index, 'r' record index
    for (size_t i = 0; i < journal.records.size(); ++i) {
        const auto& r = journal.records[i];
        std::string fn = r.value("fn", "");
        if (fn == "UTNewDataGroup") {
            long long id = r.contains("group") && r["group"].is_number() ? r["group"].get<long long>() : 0;
            // An id opened again points to the newest group from here on: open 5, add a, open 5,
            // add b gives two groups, a in the first and b in the second.
            open[id] = groups.size();
            groups.push_back({r, {}});
            order.emplace_back('g', groups.size() - 1);
        } else if (fn == "UTAddToGroup") {
            long long id = r.contains("group") && r["group"].is_number() ? r["group"].get<long long>() : 0;
            auto it = open.find(id);
            if (it == open.end()) {
                // A key whose id was not opened before it gets a placeholder group, registered
                // under that id so that later keys join it.
                groups.push_back({nlohmann::json{{"name", "(never opened)"}, {"group", id}}, {}});
                it = open.emplace(id, groups.size() - 1).first;
                order.emplace_back('g', groups.size() - 1);
            }
            groups[it->second].keys.emplace_back(text(r.value("key", nlohmann::json())),
                                                 text(r.value("value", nlohmann::json())));
        } else {
            order.emplace_back('r', i);
        }
    }

    if (options.json) {
        nlohmann::json all = nlohmann::json::array();
        for (auto [kind, index] : order) {
            if (kind == 'g') {
                nlohmann::json g = groups[index].opened;
                if (!options.category.empty() && g.value("category", "") != options.category) continue;
                nlohmann::json keys = nlohmann::json::array();
                // Pairs in an array, unlike an object, keep the order and repeated keys. Values
                // are text by now, so 3 appears as "3".
                for (auto& [k, v] : groups[index].keys) keys.push_back({k, v});
                g["keys"] = keys;
                all.push_back(g);
            } else {
                const auto& r = journal.records[index];
                if (!options.category.empty() && r.value("category", "") != options.category) continue;
                all.push_back(r);
            }
        }
        // Bytes that are not valid UTF-8 are replaced; the default handler would throw.
        out << all.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
        return 0;
    }

    for (auto [kind, index] : order) {
        if (kind == 'g') {
            const Group& g = groups[index];
            std::string category = text(g.opened.value("category", nlohmann::json()));
            if (!options.category.empty() && category != options.category) continue;
            out << bold << "group " << reset << text(g.opened.value("name", nlohmann::json())) << dim << "  ["
                << category << " / " << text(g.opened.value("subcategory", nlohmann::json())) << ", #"
                << text(g.opened.value("group", nlohmann::json())) << "]" << reset << "\n";
            for (const auto& [k, v] : g.keys) out << "    " << std::left << std::setw(32) << k << " " << v << "\n";
            continue;
        }
        const auto& r = journal.records[index];
        std::string lib = r.value("lib", ""), fn = r.value("fn", "");
        if (fn == "UTLogEvent") {
            std::string category = text(r.value("category", nlohmann::json()));
            if (!options.category.empty() && category != options.category) continue;
            out << bold << "event " << reset << category << " | " << text(r.value("action", nlohmann::json()))
                << " | " << text(r.value("value", nlohmann::json())) << "\n";
        } else if (!options.category.empty()) {
            // With a filter, the text view shows only groups and events, while the JSON branch
            // keeps any record whose category matches.
            continue;
        } else if (lib == "host" && fn == "error") {
            std::string message = text(r.value("message", nlohmann::json()));
            // Keeps the first line: "boom\ntrace" gives "ERROR boom". Without a line break, find
            // returns npos and substr takes the whole message.
            out << red << "ERROR " << message.substr(0, message.find('\n')) << reset << "\n";
        } else if (lib == "host" && fn == "dialog") {
            out << bold << "dialog " << reset << text(r.value("title", nlohmann::json())) << "\n";
        } else {
            nlohmann::json rest = r;
            rest.erase("lib");
            rest.erase("fn");
            out << dim << lib << "." << fn << (rest.empty() ? "" : " " + rest.dump(-1, ' ', false,
                                                                                      nlohmann::json::error_handler_t::replace))
                << reset << "\n";
        }
    }
    return 0;
}

}  // namespace waymark::host

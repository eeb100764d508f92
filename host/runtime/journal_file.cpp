#include "journal_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "host_platform.h"
#include "journal_reader.h"
#include "journal_writer.h"
#include "json_lua.h"
#include "json_release.h"
#include "shared_names.h"

namespace waymark::host {

namespace {
// The host's own lines keep the field order of the documented line formats
// ("lib" and "fn" first, a dialog's title before its message), as the
// stand-ins write theirs; fields outside that order follow, sorted.
constexpr const char* kFieldOrder[] = {"lib", "fn", "title", "message"};

std::string orderedLine(const nlohmann::json& record) {
    if (!record.is_object()) return jsonLine(record);
    nlohmann::ordered_json ordered = nlohmann::ordered_json::object();
    const ReleasedAtExit released(ordered);
    for (const char* field : kFieldOrder) {
        if (auto it = record.find(field); it != record.end()) ordered[field] = *it;
    }
    for (const auto& [key, value] : record.items()) {
        if (!ordered.contains(key)) ordered[key] = value;
    }
    return ordered.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
}  // namespace

const char* journalPath() { return journal::journalPathFromEnvironment(); }

void setJournalVariable(const char* path) {
    platform::setEnvironment(names::kOldJournalVariable, nullptr);
    platform::setEnvironment(names::kJournalVariable, path);
}

void writeToJournal(const nlohmann::json& record) {
    const char* path = journalPath();
    if (!path) return;
    std::string line = orderedLine(record);
    line.push_back('\n');
    // Through the stand-ins' writer: one rule for a short write, EINTR and a
    // full disk. The host's lines are few, so the journal is opened for each.
    journal::appendLine(path, line, false);
}

namespace {
// A record's value as JSON for json_lua: nesting is bounded by the reader's
// depth limit, so the recursion is too.
nlohmann::json toJson(simdjson::dom::element value);

nlohmann::json toJson(simdjson::dom::object members) {
    nlohmann::json object = nlohmann::json::object();
    // The reader passes no record that names a field twice.
    for (auto member : members) object.emplace(std::string(member.key), toJson(member.value));
    return object;
}

nlohmann::json toJson(simdjson::dom::element value) {
    using Type = simdjson::dom::element_type;
    switch (value.type()) {
    case Type::ARRAY: {
        nlohmann::json array = nlohmann::json::array();
        for (auto item : simdjson::dom::array(value)) array.push_back(toJson(item));
        return array;
    }
    case Type::OBJECT: return toJson(simdjson::dom::object(value));
    case Type::STRING: return std::string(value.get_string().value_unsafe());
    case Type::INT64: return value.get_int64().value_unsafe();
    case Type::UINT64: return value.get_uint64().value_unsafe();
    case Type::DOUBLE: return value.get_double().value_unsafe();
    case Type::BOOL: return value.get_bool().value_unsafe();
    case Type::NULL_VALUE: break;
    }
    return nullptr;
}
}  // namespace

JournalReadResult readJournal(const std::string& path) {
    JournalReadResult result;
    journal::Reader reader(path, [&result](const std::string& warning) { result.warnings.push_back(warning); });
    if (!reader.open()) return result;
    try {
        journal::Record record;
        while (reader.next(record)) result.records.push_back(toJson(record.object()));
    } catch (...) {
        // Memory ran out: the records read so far go without allocating.
        for (nlohmann::json& record : result.records) releaseTree(record);
        throw;
    }
    // A journal without records is no error here: a session may ask before
    // anything was written.
    if (reader.stopped()) result.error = reader.error();
    return result;
}

}  // namespace waymark::host

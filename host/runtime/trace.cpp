#include "trace.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "host_platform.h"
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

void traceWrite(const nlohmann::json& record) {
    const char* path = std::getenv(names::kTraceVariable);
    if (!path || !*path) return;
    std::string line = orderedLine(record);
    line.push_back('\n');
    if (!platform::appendToFile(path, line)) {
        // The first failure is the one worth saying; the run reports it.
        const char* earlier = std::getenv(names::kTraceFailedVariable);
        if (!earlier || !*earlier) platform::setEnvironment(names::kTraceFailedVariable, std::strerror(errno));
    }
}

JournalReadResult readJournal(const std::string& path) {
    JournalReadResult result;
    std::ifstream in(path, std::ios::binary);
    if (!in) return result;
    result.opened = true;
    std::string line;
    int number = 0;
    try {
        while (std::getline(in, line)) {
            ++number;
            if (line.empty()) continue;
            bool last = in.peek() == std::char_traits<char>::eof();
            auto record = nlohmann::json::parse(line, nullptr, false);
            const ReleasedAtExit released(record);
            if (record.is_discarded() || !record.is_object()) {
                result.warnings.push_back(path + ":" + std::to_string(number) +
                                          (last ? ": truncated last line skipped" : ": malformed line skipped"));
                continue;
            }
            result.records.push_back(std::move(record));
        }
    } catch (...) {
        // Memory ran out: the records read so far go without allocating.
        for (nlohmann::json& record : result.records) releaseTree(record);
        throw;
    }
    return result;
}

}  // namespace waymark::host

/*
 * Appends each trace record as one line of JSON to the file that WAYMARK_TRACE names, and reads
 * such a file back into records and warnings. Both sides rest on one rule: one object to a line.
 */
#include "trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "json_lua.h"

namespace waymark::host {

// Does nothing when the variable is unset or empty, and gives up silently on an open or write
// error, so tracing cannot fail the caller.
void traceWrite(const nlohmann::json& record) {
    const char* path = std::getenv("WAYMARK_TRACE");
    if (!path || !*path) return;
    std::string line = jsonLine(record);
    line.push_back('\n');
    // O_APPEND puts each write at the current end, even when several processes share the file.
    int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const char* p = line.data();
    size_t left = line.size();
    // A write may take only part of the line; the loop sends the rest.
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n <= 0) break;
        p += n;
        left -= static_cast<size_t>(n);
    }
    ::close(fd);
}

JournalReadResult readJournal(const std::string& path) {
    JournalReadResult result;
    std::ifstream in(path, std::ios::binary);
    // `opened` stays false here, which tells an unreadable file from an empty one.
    if (!in) return result;
    result.opened = true;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty()) continue;
        bool last = in.peek() == std::char_traits<char>::eof();
        auto record = nlohmann::json::parse(line, nullptr, false);
        if (record.is_discarded() || !record.is_object()) {
            result.warnings.push_back(path + ":" + std::to_string(number) +
                                      (last ? ": truncated last line skipped" : ": malformed line skipped"));
            continue;
        }
        result.records.push_back(std::move(record));
    }
    return result;
}

}  // namespace waymark::host

/*
 * Writes the host's messages, one line each. The stream-based calls all go through sayLine, which
 * escapes the text and flushes; fail also hands back the exit status for its caller to return.
 * sayFixed takes a separate path, a stack buffer and write(2), so it needs neither heap nor
 * stream.
 */
#include "messages.h"

#include <unistd.h>

#include <iostream>
#include <new>
#include <string>

#include "terminal_text.h"

namespace waymark::host {

namespace {

constexpr std::string_view kOutOfMemory = "not enough memory";
constexpr std::string_view kWarning = "warning: ";

void sayLine(std::ostream& err, std::string_view kind, std::string_view text) {
    try {
        // The whole line is built before any of it is written, so running out of memory here
        // leaves no half line ahead of the fallback.
        std::string line(kMessagePrefix);
        line += kind;
        appendForTerminal(line, text);
        line += '\n';
        err << line << std::flush;
    } catch (const std::bad_alloc&) {
        // No memory left to escape the text: the line still says what ended it.
        err << kMessagePrefix << kOutOfMemory << '\n' << std::flush;
    }
}

}  // namespace

void say(std::string_view text) { sayLine(std::cerr, {}, text); }
void say(std::ostream& err, std::string_view text) { sayLine(err, {}, text); }

void warn(std::string_view text) { sayLine(std::cerr, kWarning, text); }
void warn(std::ostream& err, std::string_view text) { sayLine(err, kWarning, text); }

void tellPerson(std::string_view text) {
    if (::isatty(STDERR_FILENO) != 0) sayLine(std::cerr, {}, text);
}

int fail(std::string_view text) {
    sayLine(std::cerr, {}, text);
    return kFailed;
}

int fail(std::ostream& err, std::string_view text) {
    sayLine(err, {}, text);
    return kFailed;
}

void sayFixed(std::string_view text) noexcept {
    // The prefix (14 bytes), 200 bytes of text and the newline come to 215; whatever would pass
    // 256 is dropped.
    char line[256];
    std::size_t size = 0;
    for (std::string_view part : {kMessagePrefix, text, std::string_view("\n")})
        for (char c : part)
            if (size < sizeof line) line[size++] = c;
    if (::write(STDERR_FILENO, line, size) < 0) {
        // Nothing more can be said.
    }
}

void sayOutOfMemory() noexcept { sayFixed(kOutOfMemory); }

}  // namespace waymark::host

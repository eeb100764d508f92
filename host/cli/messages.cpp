#include "messages.h"

#include <cstdio>
#include <iostream>
#include <new>
#include <string>

#include "terminal_text.h"

namespace waymark::host::cli {

void say(std::string_view text) {
    try {
        const std::string line = journal::escapeForTerminal(text);
        std::cerr << "waymark-host: " << line << "\n" << std::flush;
    } catch (const std::bad_alloc&) {
        // No memory left to escape the text: the line still says what ended it.
        std::fputs("waymark-host: not enough memory\n", stderr);
    }
}

int fail(std::string_view text) {
    say(text);
    return kFailed;
}

}  // namespace waymark::host::cli

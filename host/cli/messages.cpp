#include "messages.h"

#include <iostream>
#include <string>

#include "terminal_text.h"

namespace waymark::host::cli {

void say(std::string_view text) {
    std::string line = journal::escapeForTerminal(text);
    std::cerr << "waymark-host: " << line << "\n" << std::flush;
}

int fail(std::string_view text) {
    say(text);
    return kFailed;
}

}  // namespace waymark::host::cli

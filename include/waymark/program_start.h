// What the bridge hands the improvement program when it starts it
// (CorvanePIPInitializeW), argument by argument, in order: the fixed texts
// it passes, the name the journal commands show each argument by, and what
// the data dictionary says of it. One table, so that the dictionary cannot
// describe arguments the bridge no longer passes.
#pragma once
#include <cstddef>

namespace waymark::program_start {

inline constexpr const char* kProductFamily = "KX";
inline constexpr const char* kProductName = "Oakmere";
inline constexpr const char* kProductCode = "OM4";
inline constexpr const char* kNoPersonId = "NOPERSONGUID@CorvaneID";

struct Argument {
    const char* name;   // as the journal commands show it
    const char* kind;   // a kind of value, as the toolkit's definitions name them
    const char* about;  // how the value is made
    bool differsByMachine = false;  // its values say nothing outside one machine
};

inline constexpr Argument kArguments[] = {
    {"product family", "label", "the product family, always the same text"},
    {"product", "label", "the product, always the same text"},
    {"version", "identifier", "the host's version"},
    {"build", "identifier", "the host's build number"},
    {"language", "identifier", "the host's locale"},
    {"policy flag", "label", "-1, or 0 for a beta build"},
    {"main window", "identifier", "the handle of the host's main window", true},
    {"module directory", "text", "the directory of the host's executable (a path that may hold the user's name)", true},
    {"product code", "label", "the product's code, always the same text"},
    {"participation", "label", "0, 1 or 2: how participation was asked"},
    {"person id", "label", "no person: always the same text"},
    {"second person id", "label", "no person: always the same text"},
    {"reserved pointer", "label", "reserved: always the same"},
    {"reserved number", "label", "reserved: always the same"},
    {"reserved flag", "label", "reserved: always the same"},
};

inline constexpr std::size_t kArgumentCount = sizeof kArguments / sizeof kArguments[0];

// What the display names handed over before the start are.
inline constexpr const char* kDisplayNamesAbout =
    "the program's display name as the core's getCpipDisplay gives it, in the host's language";

}  // namespace waymark::program_start

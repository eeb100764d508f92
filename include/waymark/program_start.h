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

inline constexpr int kReservedNumber = 4;
inline constexpr bool kReservedFlag = true;

// What an argument's value may be, as the journal holds it.
enum class Form {
    Text,        // `text`, always
    Values,      // one of `values`, compact JSON texts separated by "|"
    Identifier,  // a value of the host, of an identifier's form (no white space, "@", "/", ...)
    Handle,      // a window handle: a whole number, 0 or more
    Path,        // a directory of the machine: free text
};

struct Argument {
    const char* name;   // as the journal commands show it
    const char* kind;   // a kind of value, as the toolkit's definitions name them
    const char* about;  // how the value is made
    Form form = Form::Path;
    const char* text = nullptr;    // Form::Text
    const char* values = nullptr;  // Form::Values
    bool differsByMachine = false;  // its values say nothing outside one machine
};

inline constexpr Argument kArguments[] = {
    {"product family", "label", "the product family, always the same text", Form::Text, kProductFamily},
    {"product", "label", "the product, always the same text", Form::Text, kProductName},
    {"version", "identifier", "the host's version", Form::Identifier},
    {"build", "identifier", "the host's build number", Form::Identifier},
    {"language", "identifier", "the host's locale", Form::Identifier},
    {"policy flag", "label", "-1, or 0 for a beta build", Form::Values, nullptr, "-1|0"},
    {"main window", "identifier", "the handle of the host's main window", Form::Handle, nullptr, nullptr, true},
    {"module directory", "text", "the directory of the host's executable (a path that may hold the user's name)",
     Form::Path, nullptr, nullptr, true},
    {"product code", "label", "the product's code, always the same text", Form::Text, kProductCode},
    {"participation", "label", "0, 1 or 2: how participation was asked", Form::Values, nullptr, "0|1|2"},
    {"person id", "label", "no person: always the same text", Form::Text, kNoPersonId},
    {"second person id", "label", "no person: always the same text", Form::Text, kNoPersonId},
    {"reserved pointer", "label", "reserved: always the same", Form::Values, nullptr, "0"},
    {"reserved number", "label", "reserved: always the same", Form::Values, nullptr, "4"},
    {"reserved flag", "label", "reserved: always the same", Form::Values, nullptr, "true"},
};
static_assert(kReservedNumber == 4 && kReservedFlag, "the table's reserved values are the ones passed");

inline constexpr std::size_t kArgumentCount = sizeof kArguments / sizeof kArguments[0];

// Where the start's consent lies among the arguments (from 0), and what
// each value of those two says, for the report's account of consent.
inline constexpr std::size_t kPolicyFlagArgument = 5;
inline constexpr std::size_t kParticipationArgument = 9;

struct ValueWords {
    const char* value;  // as the journal writes it
    const char* words;
};
inline constexpr ValueWords kPolicyFlagValues[] = {
    {"-1", "not a beta build: the machine policy is consulted, and it allowed the program"},
    {"0", "a beta build: the machine policy is not consulted"},
};
// The values of improvement_program_client.h's participation codes.
inline constexpr ValueWords kParticipationValues[] = {
    {"0", "the toolkit's participation check answered yes: its participation notice was scheduled"},
    {"1", "the toolkit's participation check answered something other than yes"},
    {"2", "the improvement program had shown its own notice already: the toolkit did not ask"},
};
// The participation value with which the toolkit scheduled its notice.
inline constexpr const char* kParticipationNoticeScheduled = "0";

// What the display names handed over before the start are.
inline constexpr const char* kDisplayNamesAbout =
    "the program's display name as the core's getCpipDisplay gives it, in the host's language";

}  // namespace waymark::program_start

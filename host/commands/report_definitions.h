// The toolkit's definitions of what it sends and listens to, as the data
// dictionary reads them: what host.declarations() returns (the register of
// scripts/trackers/QxWaymarkTracker.lua), turned into plain structures.
//
// Every report is an event (category, action, value) or a data group
// (category, subcategory, name) with its keys; every value, and every part of
// a name that varies, has one kind from a closed set. A value fits its kind
// or it does not: that is what `dictionary --check` holds a journal to.
#pragma once
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace waymark::host {

// Follows a wire name whose spelling is the contract, where the dictionary
// shows it.
inline constexpr char kSpeltMark[] = " ‡";

enum class ValueKind { Label, Bucket, Rounded, Number, Identifier, Text };

// The kind's name as the dictionary writes it ("fixed label", ...), and
// what the kind means.
const char* kindName(ValueKind kind);
const char* kindMeaning(ValueKind kind);
// The kind the declarations name `declared` ("label", "bucket", ...).
std::optional<ValueKind> kindNamed(const std::string& declared);
// Every kind, in the dictionary's order.
const std::vector<ValueKind>& allKinds();

struct Kind {
    ValueKind kind = ValueKind::Text;
    std::string of;                  // what the value is (an identifier: what it identifies)
    std::vector<std::string> labels; // label: the labels; bucket: the buckets
    std::vector<std::string> also;   // further texts any kind may take ("NOVALUE")
    std::string rounding;            // rounded: how, in words
    std::optional<long long> multiple;  // rounded: a whole multiple of it
    std::optional<int> decimals;        // rounded: exactly so many decimals
    std::string suffix;                 // rounded: the text after the number
    bool integer = false;            // number: a whole one
    std::optional<int> digits;       // number: at most so many digits in each whole number
    std::string joinedBy;            // number: two whole numbers joined by this text
    std::string lacksPrefix;         // identifier: it never starts so
    std::string lacks;               // identifier: it never holds this text
    bool noParameter = false;        // identifier: no parameter (white space, then "=" or ":")
    bool asReceived = false;         // passed on as the host gave it, not reduced
    bool absent = false;             // the value may be missing (null in the journal)
    bool nilText = false;            // number: the text "nil" for a missing one
    bool differsByMachine = false;   // its values say nothing outside one machine

    // Whether the kind takes `value` (nullopt: absent). Sets `why` (words
    // that follow the value, "is not one of its labels") when it does not.
    bool accepts(const std::optional<std::string>& value, std::string& why) const;
    // Whether its values are passed on as received or are free text: never a
    // finding, counted instead.
    bool unreduced() const { return asReceived || kind == ValueKind::Text; }
    // The kind with what it can be, in words ("fixed label: `No`, `Yes`"),
    // a label in `spelt` marked with kSpeltMark.
    std::string describe(const std::set<std::string>& spelt) const;
};

// The form every identifier has, whether the toolkit cut it or passed it
// on as the host gave it: at most kIdentifierBytes bytes, no white space or
// other control character, no "@", "/" or "\\", and no run of more than
// kIdentifierDigits digits (an e-mail address, a path, a name of words or a
// card number is no identifier). False, with `why` set ("is an identifier
// holding free text (white space)"), for a value outside it.
inline constexpr std::size_t kIdentifierBytes = 128;
inline constexpr std::size_t kIdentifierDigits = 12;
bool hasIdentifierForm(std::string_view value, std::string& why);

// Whether `text` is a number as Lua writes one ("%.14g": at most 14
// significant digits, no leading zero, an exponent only where "%g" puts
// one), or a number that is none ("inf", "-inf", "nan", "-nan").
bool isLuaNumberText(std::string_view text);

// A category, action, group name or key: a fixed text, or a part that
// varies, of a kind.
struct Name {
    std::optional<std::string> text;
    Kind kind;  // when there is no text

    bool matches(const std::optional<std::string>& value) const;
    // The text, or a placeholder for the varying part ("‹the module left›").
    std::string shown() const;
};

struct KeyDefinition {
    Name key;
    Kind value;
};

struct ReportDefinition {
    std::string module;  // the module that sends it
    std::string about;   // one line: when and why it is sent
    bool event = true;
    Name category;
    Name action;         // event
    Kind value;          // event
    Name subcategory;    // group
    Name name;           // group
    std::vector<KeyDefinition> keys;            // group, in the order sent
    std::optional<KeyDefinition> variableKeys;  // group: keys made from what the host sent
};

struct SubscriptionDefinition {
    std::string module;
    std::string ns;
    std::string key;
    std::string handler;  // a method name, or "(private)" for a function
    bool persistent = false;
    bool keptOnLeaving = false;
    std::string reads;    // what the handler reads from the values
};

struct Definitions {
    std::vector<ReportDefinition> reports;
    std::vector<SubscriptionDefinition> subscriptions;
    std::set<std::string> spellings;  // wire names whose spelling is the contract
};

// Reads host.declarations() as JSON. Returns false and sets `error` (one
// line, naming the module) for what the dictionary cannot describe: an
// unknown kind, a label or bucket kind without labels, a report without its
// one line, a subscription whose handler does not say what it reads.
bool readDefinitions(const nlohmann::json& declarations, Definitions& out, std::string& error);

}  // namespace waymark::host

/*
 * Turns the toolkit's JSON declarations into definitions of reports and subscriptions, then uses
 * them to judge and describe the values a journal holds. readDefinitions walks the modules and
 * hands each row to Reader, which fills the definitions or stops at the first fault with a
 * message. A Kind read this way answers two questions: accepts tests a value and gives the reason
 * for a refusal, describe writes the same rules as prose. Both lean on the kKinds table, which
 * ties the declared spelling of a kind to its wording. The number checks share one idea: a text
 * counts as a number of a given form when formatting its value again gives the same text.
 */
#include "report_definitions.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cctype>
#include <cstdio>
#include <optional>
#include <string_view>

namespace waymark::host {

namespace {

// One row per kind. The declared spelling is matched when reading; the other two texts are for
// people and can be reworded without touching the declarations.
struct KindText {
    ValueKind kind;
    const char* declared;  // the kind's name in the declarations
    const char* name;
    const char* meaning;
};

// The order matters twice: allKinds returns the kinds in this order, and textOf falls back to the
// last row, so free text has to stay last.
const KindText kKinds[] = {
    {ValueKind::Label, "label", "fixed label", "one of a fixed list of texts written in the toolkit"},
    {ValueKind::Bucket, "bucket", "bucketed count", "a number replaced by the label of its range, one of a fixed list"},
    {ValueKind::Rounded, "rounded", "rounded size",
     "a number rounded before it leaves, as its row says, written as Lua writes numbers (at most 14 digits)"},
    {ValueKind::Number, "number", "exact number",
     "a count or size sent exactly, written as Lua writes numbers (at most 14 digits, no leading zero)"},
    {ValueKind::Identifier, "identifier", "identifier",
     "the name of something (a module, command, format, service), as its row says: at most 128 bytes, no white "
     "space or control character, no \"@\", \"/\" or \"\\\", no run of more than 12 digits; what the toolkit "
     "cuts off it never stays on. A value outside that form is free text where an identifier belongs: a finding"},
    {ValueKind::Text, "text", "free text", "a text of the host, a device or the user"},
};

// A kind without a row is worded as the last one, free text, which agrees with Kind::accepts
// letting such a kind through.
const KindText& textOf(ValueKind kind) {
    for (const KindText& k : kKinds) {
        if (k.kind == kind) return k;
    }
    return kKinds[std::size(kKinds) - 1];
}

bool contains(const std::vector<std::string>& list, const std::string& text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

// An empty text is not digits, so a lone "-" fails in isWhole once its sign is taken off.
bool isDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool nonFinite(std::string_view text) { return text == "inf" || text == "-inf" || text == "nan" || text == "-nan"; }

// `text` as a double, when it is all a number.
std::optional<double> parsed(std::string_view text) {
    // Without the empty check, strtod would convert nothing, leave end at the start, which is also
    // the end, and the text would pass as 0.
    if (text.empty() || text.size() > 64) return std::nullopt;
    // strtod needs a terminating null, which a view does not promise.
    const std::string copy(text);
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    // Anything left over, such as the "b" of "12b", makes the text no number. Leading space, "+5"
    // and hexadecimal still get through here; writtenAs refuses them because formatting does not
    // give them back.
    if (end != copy.c_str() + copy.size()) return std::nullopt;
    return value;
}

// Whether `text` is what printf's `format` writes of the number it reads as.
bool writtenAs(std::string_view text, const char* format, int precision) {
    // The round trip is the whole test: "1e3" reads as 1000, which "%.*g" with precision 14 writes
    // as "1000", so it is refused, as are "007" and "0.10".
    const auto value = parsed(text);
    if (!value || !std::isfinite(*value)) return false;
    // A longer result is cut by snprintf, and a cut one cannot equal the text, since parsed takes
    // at most 64 bytes.
    char written[400];
    std::snprintf(written, sizeof written, format, precision, *value);
    return text == written;
}

// A whole number as Lua writes it: at most 14 digits (or `digits`), no
// leading zero.
bool isWhole(std::string_view text, std::optional<int> digits = std::nullopt) {
    // The sign is set aside so that it does not count as a digit: with a limit of 3, "-123" passes
    // and "1234" does not.
    std::string_view magnitude = text;
    if (!magnitude.empty() && magnitude.front() == '-') magnitude.remove_prefix(1);
    if (!isDigits(magnitude) || (digits && magnitude.size() > static_cast<std::size_t>(*digits))) return false;
    // The default limit comes from this format: 100000000000000 has 15 digits and would be written
    // "1e+14", so it fails. A leading zero is dropped in writing and fails the same way.
    return writtenAs(text, "%.*g", 14);
}

// A number as "%0.Nf" writes it, at most 14 digits before the point.
bool hasDecimals(std::string_view text, int decimals) {
    const std::size_t point = text.find('.');
    // Counts the characters before the point, less one for a leading minus. For "-12.50" the point
    // is at 3, so whole is 2, and with two decimals the text is written back unchanged; "12.5"
    // would come back as "12.50" and fail.
    const std::size_t whole = (point == std::string_view::npos ? text.size() : point) - (text.rfind('-', 0) == 0);
    return whole <= 14 && writtenAs(text, "%.*f", decimals);
}

}  // namespace

// Non-finite spellings are let in by name because writtenAs refuses them: they have no digits to
// compare.
bool isLuaNumberText(std::string_view text) { return nonFinite(text) || writtenAs(text, "%.*g", 14); }

// Scans byte by byte and stops at the first fault. The reason is worded to follow the name of a
// value, and is left untouched when the form holds. An empty value has the form.
bool hasIdentifierForm(std::string_view value, std::string& why) {
    const char* fault = nullptr;
    std::size_t digits = 0;
    for (std::size_t i = 0; i < value.size() && !fault; ++i) {
        const auto c = static_cast<unsigned char>(value[i]);
        // Length of the current run of digits, not their total: any other byte sets it back to 0,
        // so several short numbers in one name are fine.
        digits = std::isdigit(c) ? digits + 1 : 0;
        // Tab to carriage return are tested before the control characters, which would otherwise
        // claim them and give the wrong reason. Further down, the byte pair C2 A0 is the no-break
        // space in UTF-8.
        if (c == ' ' || (c >= '\t' && c <= '\r')) fault = "white space";
        else if (c < 0x20 || c == 0x7F) fault = "a control character";
        else if (c == 0xC2 && i + 1 < value.size() && static_cast<unsigned char>(value[i + 1]) == 0xA0) fault = "white space";
        else if (c == '@') fault = "\"@\"";
        else if (c == '/' || c == '\\') fault = "a path";
        else if (digits > kIdentifierDigits) fault = "a long number";
    }
    // Tested last, so that a long value with a telling fault, such as a path, is reported for that
    // fault and not for its length.
    if (!fault && value.size() > kIdentifierBytes) fault = "more than 128 bytes";
    if (!fault) return true;
    why = std::string("is an identifier holding free text (") + fault + ")";
    return false;
}

namespace {

// A parameter as the toolkit cuts it: white space, then "=" or ":".
bool hasParameter(std::string_view text) {
    // "print x=1" holds no parameter, as "x" follows the space, but "print =1" and "print : a" do.
    // "x=1" holds none either, having no white space before the sign.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!std::isspace(static_cast<unsigned char>(text[i]))) continue;
        std::size_t j = i;
        while (j < text.size() && std::isspace(static_cast<unsigned char>(text[j]))) ++j;
        if (j < text.size() && (text[j] == '=' || text[j] == ':')) return true;
        // Position j is the end or a byte already known not to be space, so the loop can go on
        // after it, and a long run of space is read once.
        i = j;
    }
    return false;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Writes the texts as a comma-separated list of Markdown code spans, adding kSpeltMark after those
// found in the set.
std::string codeList(const std::vector<std::string>& texts, const std::set<std::string>& spelt) {
    std::string out;
    for (const std::string& t : texts) out += (out.empty() ? "" : ", ") + ("`" + t + "`") + (spelt.count(t) ? kSpeltMark : "");
    return out;
}

// ---------------------------------------------------------------------------
// Reading the declarations
// ---------------------------------------------------------------------------

// What luaToJson makes of a Lua list: an array, or an empty object for an
// empty table.
bool isList(const nlohmann::json& value) {
    return value.is_array() || (value.is_object() && value.empty());
}

const nlohmann::json& emptyList() {
    static const nlohmann::json empty = nlohmann::json::array();
    return empty;
}

// A field that is missing or of another type reads as no entries, so a caller that needs entries
// has to check for them. The reference points into the object or to the shared empty list; the
// object must outlive it.
const nlohmann::json& listOf(const nlohmann::json& object, const char* field) {
    if (!object.is_object() || !object.contains(field) || !isList(object.at(field))) return emptyList();
    return object.at(field).is_array() ? object.at(field) : emptyList();
}

// Missing, not a string and empty all come back as empty, which is why the checks in Reader treat
// an empty text as not declared.
std::string textOf(const nlohmann::json& object, const char* field) {
    if (!object.is_object() || !object.contains(field) || !object.at(field).is_string()) return {};
    return object.at(field).get<std::string>();
}

// Needs a JSON true; a number or a text in its place reads as false.
bool flagOf(const nlohmann::json& object, const char* field) {
    return object.is_object() && object.contains(field) && object.at(field).is_boolean() && object.at(field).get<bool>();
}

// Reads one declaration at a time. A method returns false at its first fault, with the message in
// the caller's string and the output partly filled, so the output is of no use after a failure.
class Reader {
public:
    explicit Reader(std::string& error) : error_(error) {}

    // Expects a fresh Kind: the lists are appended to, and optional numbers are set only when the
    // field holds an integer. The part named where opens the message, so that the faulty row can
    // be found.
    bool kind(const nlohmann::json& in, Kind& out, const std::string& where) {
        if (!in.is_object()) return fail(where + " is no kind of value");
        const std::string declared = textOf(in, "kind");
        const KindText* found = nullptr;
        for (const KindText& k : kKinds) {
            if (declared == k.declared) found = &k;
        }
        if (!found) return fail(where + " has the unknown kind " + quoted(declared));
        out.kind = found->kind;
        out.of = textOf(in, "of");
        out.rounding = textOf(in, "rounding");
        out.suffix = textOf(in, "suffix");
        out.joinedBy = textOf(in, "joinedBy");
        out.lacksPrefix = textOf(in, "lacksPrefix");
        out.lacks = textOf(in, "lacks");
        out.noParameter = flagOf(in, "noParameter");
        out.asReceived = flagOf(in, "asReceived");
        out.absent = flagOf(in, "absent");
        out.integer = flagOf(in, "integer");
        out.nilText = flagOf(in, "nilText");
        out.differsByMachine = flagOf(in, "differsByMachine");
        if (in.contains("multiple") && in.at("multiple").is_number_integer()) out.multiple = in.at("multiple").get<long long>();
        if (in.contains("decimals") && in.at("decimals").is_number_integer()) out.decimals = in.at("decimals").get<int>();
        if (in.contains("digits") && in.at("digits").is_number_integer()) out.digits = in.at("digits").get<int>();
        // Labels and buckets are declared under different fields but land in one list, so that
        // accepts and describe can treat them alike.
        if (!texts(listOf(in, out.kind == ValueKind::Bucket ? "buckets" : "labels"), out.labels, where)) return false;
        if (!texts(listOf(in, "also"), out.also, where)) return false;
        if ((out.kind == ValueKind::Label || out.kind == ValueKind::Bucket) && out.labels.empty())
            return fail(where + ": a " + found->name + " without its list");
        if (out.kind == ValueKind::Rounded && out.rounding.empty()) return fail(where + ": a rounded size without its rounding");
        if (out.kind == ValueKind::Identifier && out.of.empty())
            return fail(where + ": an identifier that does not say what it identifies");
        return true;
    }

    // A plain string is a fixed text; anything else must be an object declaring a kind.
    // Name::matches and Name::shown look at the text first.
    bool name(const nlohmann::json& in, Name& out, const std::string& where) {
        if (in.is_string()) {
            out.text = in.get<std::string>();
            return true;
        }
        return kind(in, out.kind, where);
    }

    bool report(const nlohmann::json& in, const std::string& module, ReportDefinition& out) {
        out.module = module;
        out.about = textOf(in, "about");
        const bool event = in.contains("event"), group = in.contains("group");
        // Invalid UTF-8 is replaced because dump would otherwise throw on it, losing the message
        // this text is meant for.
        const std::string where = module + ": the report " + in.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                                                                 .substr(0, 80);
        // Equal means both or neither. A row that is no object contains neither field, so it is
        // refused here, before at() is used on it.
        if (event == group) return fail(where + " is neither one event nor one group");
        if (out.about.empty()) return fail(where + " has no line saying what it is");
        out.event = event;
        const nlohmann::json& names = in.at(event ? "event" : "group");
        if (!names.is_array() || names.size() != (event ? 2u : 3u))
            return fail(where + ": its " + (event ? "event needs a category and an action" :
                                                    "group needs a category, a subcategory and a name"));
        if (!name(names[0], out.category, where)) return false;
        if (event) {
            if (!name(names[1], out.action, where)) return false;
            if (!in.contains("value")) return fail(where + " has no value");
            return kind(in.at("value"), out.value, where);
        }
        if (!name(names[1], out.subcategory, where) || !name(names[2], out.name, where)) return false;
        for (const nlohmann::json& row : listOf(in, "keys")) {
            KeyDefinition key;
            if (!row.is_array() || row.size() != 2) return fail(where + ": a key is no pair of name and kind");
            if (!name(row[0], key.key, where) || !kind(row[1], key.value, where)) return false;
            out.keys.push_back(std::move(key));
        }
        // One pair describing keys whose names are not fixed. Both halves go through kind(), not
        // name(), so a plain string is refused here; fixed names belong in "keys".
        const nlohmann::json& variable = listOf(in, "variableKeys");
        if (!variable.empty()) {
            if (variable.size() != 2) return fail(where + ": variableKeys is no pair of kinds");
            KeyDefinition key;
            if (!kind(variable[0], key.key.kind, where) || !kind(variable[1], key.value, where)) return false;
            out.variableKeys = std::move(key);
        }
        return true;
    }

    // The three texts that identify a subscription are checked before what it reads, because the
    // second message is built from them. A flag left out reads as false.
    bool subscription(const nlohmann::json& in, const std::string& module, SubscriptionDefinition& out) {
        out.module = module;
        out.ns = textOf(in, "namespace");
        out.key = textOf(in, "key");
        out.handler = textOf(in, "handler");
        out.persistent = flagOf(in, "persistent");
        out.keptOnLeaving = flagOf(in, "keptOnLeaving");
        out.reads = textOf(in, "reads");
        if (out.ns.empty() || out.key.empty() || out.handler.empty())
            return fail(module + ": a subscription without its namespace, key or handler");
        if (out.reads.empty())
            return fail(module + ": the handler " + out.handler + " of " + out.ns + "/" + out.key +
                        " does not say what it reads");
        return true;
    }

private:
    bool texts(const nlohmann::json& in, std::vector<std::string>& out, const std::string& where) {
        for (const nlohmann::json& t : in) {
            if (!t.is_string()) return fail(where + ": a label that is no text");
            out.push_back(t.get<std::string>());
        }
        return true;
    }

    // Returns false so that a caller can record the message and leave in one statement.
    bool fail(const std::string& message) {
        error_ = message;
        return false;
    }

    std::string& error_;
};

}  // namespace

const char* kindName(ValueKind kind) { return textOf(kind).name; }
const char* kindMeaning(ValueKind kind) { return textOf(kind).meaning; }

// Looks up the spelling used in declarations, not the one shown to readers: "bucket" is found,
// "bucketed count" is not.
std::optional<ValueKind> kindNamed(const std::string& declared) {
    for (const KindText& k : kKinds) {
        if (declared == k.declared) return k.kind;
    }
    return std::nullopt;
}

const std::vector<ValueKind>& allKinds() {
    static const std::vector<ValueKind> kinds = [] {
        std::vector<ValueKind> all;
        for (const KindText& k : kKinds) all.push_back(k.kind);
        return all;
    }();
    return kinds;
}

// The order of the tests matters: absence first, then the extra texts, then the rule of the kind.
// The reason is written on refusal and left alone otherwise.
bool Kind::accepts(const std::optional<std::string>& value, std::string& why) const {
    if (!value) {
        if (absent || unreduced()) return true;
        why = "is absent";
        return false;
    }
    const std::string& v = *value;
    // Extra texts win over the rules below, so a number may also be declared to take a word that
    // is no number.
    if (contains(also, v)) return true;
    switch (kind) {
    case ValueKind::Label:
        if (contains(labels, v)) return true;
        why = "is not one of its labels";
        return false;
    case ValueKind::Bucket:
        if (contains(labels, v)) return true;
        why = "is not one of its buckets";
        return false;
    case ValueKind::Rounded: {
        std::string number = v;
        // With the suffix " MB", "12.5 MB" leaves "12.5" for the number checks. A value that is
        // nothing but its suffix leaves an empty text, which fails them.
        if (!suffix.empty()) {
            if (number.size() < suffix.size() || number.compare(number.size() - suffix.size(), suffix.size(), suffix) != 0) {
                why = "does not end in " + quoted(suffix);
                return false;
            }
            number.resize(number.size() - suffix.size());
        }
        // A number that is no finite one is written as Lua writes it
        // ("inf", "-nan"), however it was to be rounded.
        if (nonFinite(number)) return true;
        if (decimals ? !hasDecimals(number, *decimals) : !isLuaNumberText(number)) {
            why = decimals ? "does not have " + std::to_string(*decimals) + " decimals after at most 14 digits"
                           : "is no rounded number as the toolkit writes one";
            return false;
        }
        // Past 2^53 a double's text cannot show the rounding's step.
        const double value = std::strtod(number.c_str(), nullptr);
        constexpr double kExact = 9007199254740992.0;
        // With a multiple of 50, "150" leaves 0 and passes, while "160" leaves 10 and is refused.
        // Negative values work too, since a remainder of -0 compares equal to 0.
        if (multiple && std::fabs(value) < kExact && std::fmod(value, static_cast<double>(*multiple)) != 0) {
            why = "is not a multiple of " + std::to_string(*multiple);
            return false;
        }
        return true;
    }
    case ValueKind::Number: {
        if (nilText && v == "nil") return true;
        bool fits;
        // Splits at the first joiner and wants a whole number on both sides, whether or not
        // integer is set. Joined by "x", "1920x1080" gives 1920 and 1080, and a limit on digits
        // holds for each half by itself.
        if (!joinedBy.empty()) {
            const std::size_t at = v.find(joinedBy);
            fits = at != std::string::npos && isWhole(std::string_view(v).substr(0, at), digits) &&
                   isWhole(std::string_view(v).substr(at + joinedBy.size()), digits);
        } else {
            // The limit on digits counts for whole numbers; the looser form does not look at it.
            // "inf" and "nan" pass in the looser form and fail as whole numbers.
            fits = integer ? isWhole(v, digits) : isLuaNumberText(v);
        }
        if (!fits) why = integer ? "is no whole number as the toolkit writes one" : "is no number as the toolkit writes one";
        return fits;
    }
    // The declared cuts are tested before the general form so that the reason names the cut that
    // did not happen: "print =1" is said to carry a parameter, where the form would just report
    // white space. The checks for an empty prefix or text are needed because an empty one is found
    // in every value.
    case ValueKind::Identifier:
        // What is left of an identifier once its prefix or parameter is
        // cut may be nothing at all; that is still no more than it was. One
        // passed on as received is still cut as declared.
        if (!lacksPrefix.empty() && v.rfind(lacksPrefix, 0) == 0) {
            why = "still starts with " + quoted(lacksPrefix);
            return false;
        }
        if (!lacks.empty() && v.find(lacks) != std::string::npos) {
            why = "still holds " + quoted(lacks);
            return false;
        }
        if (noParameter && hasParameter(v)) {
            why = "still carries a parameter";
            return false;
        }
        // The form holds for every identifier, cut or passed on as the
        // host gave it.
        return hasIdentifierForm(v, why);
    case ValueKind::Text:
        return true;
    }
    return true;
}

// Builds the line from the kind's name, its details, the extra texts and the note on absence, in
// that order. A whole number of modules with at most 3 digits reads "exact number (whole) of
// modules, at most 3 digits".
std::string Kind::describe(const std::set<std::string>& spelt) const {
    std::string out = kindName(kind);
    std::vector<std::string> extra = also;
    switch (kind) {
    case ValueKind::Label:
    case ValueKind::Bucket: {
        std::vector<std::string> all = labels;
        all.insert(all.end(), extra.begin(), extra.end());
        // The extra texts have joined the main list; left here, they would be listed a second time
        // after "or".
        extra.clear();
        out += (of.empty() ? "" : " of " + of) + ": " + codeList(all, spelt);
        break;
    }
    case ValueKind::Rounded:
        // The step is told by the rounding text alone, so that text has to agree with the
        // multiple, decimals and suffix that accepts tests.
        out += (of.empty() ? "" : " of " + of) + ", " + rounding;
        break;
    case ValueKind::Number:
        out += (integer ? " (whole)" : "") + (of.empty() ? "" : " of " + of);
        if (digits) out += ", at most " + std::to_string(*digits) + " digits";
        if (!joinedBy.empty()) out += ", two joined by " + quoted(joinedBy);
        // Goes with the extra texts, because accepts takes "nil" as one more allowed value.
        if (nilText) extra.push_back("nil");
        break;
    case ValueKind::Identifier:
        out += of.empty() ? "" : " of " + of;
        break;
    case ValueKind::Text:
        if (!of.empty()) out += ": " + of;
        break;
    }
    if (!extra.empty()) out += "; or " + codeList(extra, spelt);
    // Left out for an unreduced kind, for which accepts takes an absent value without the flag.
    if (absent && !unreduced()) out += "; may be absent";
    return asReceived ? "**⚠ as received** · " + out : out;
}

bool Name::matches(const std::optional<std::string>& value) const {
    // An absent value does not match a fixed text, not even an empty one.
    if (text) return value && *value == *text;
    std::string why;
    return kind.accepts(value, why);
}

std::string Name::shown() const {
    if (text) return *text;
    // A name that is one of a few labels reads as them ("‹Develop or Touch›").
    constexpr std::size_t kLabelsNamed = 3;
    // With more labels, or with extra texts that the short form would hide, the name falls back to
    // what it is a name of, then to the name of its kind.
    if (kind.kind == ValueKind::Label && kind.labels.size() <= kLabelsNamed && kind.also.empty()) {
        std::string out;
        for (const std::string& label : kind.labels) out += (out.empty() ? "" : " or ") + label;
        return "‹" + out + "›";
    }
    return "‹" + (kind.of.empty() ? std::string(kindName(kind.kind)) : kind.of) + "›";
}

// Adds to the definitions as it goes and stops at the first fault, so after a false return they
// hold the rows read before it and should be dropped.
bool readDefinitions(const nlohmann::json& declarations, Definitions& out, std::string& error) {
    Reader reader(error);
    // The object test must come first, as value() throws on other types. A missing field becomes
    // null, which is no list; an empty list gets through and ends at the check for reports.
    if (!declarations.is_object() || !isList(declarations.value("modules", nlohmann::json()))) {
        error = "the toolkit declares no modules";
        return false;
    }
    for (const nlohmann::json& module : listOf(declarations, "modules")) {
        const std::string name = textOf(module, "module");
        if (name.empty()) {
            error = "a declaration names no module";
            return false;
        }
        for (const nlohmann::json& report : listOf(module, "reports")) {
            ReportDefinition definition;
            if (!reader.report(report, name, definition)) return false;
            out.reports.push_back(std::move(definition));
        }
        for (const nlohmann::json& row : listOf(module, "subscriptions")) {
            SubscriptionDefinition definition;
            if (!reader.subscription(row, name, definition)) return false;
            out.subscriptions.push_back(std::move(definition));
        }
    }
    // Spellings are optional, and entries that are not strings are passed over without an error,
    // unlike faults in reports and subscriptions.
    for (const nlohmann::json& spelt : listOf(declarations, "spellings")) {
        if (spelt.is_string()) out.spellings.insert(spelt.get<std::string>());
    }
    // Reports are required across the toolkit as a whole: one module may declare none, and having
    // no subscriptions at all is accepted.
    if (out.reports.empty()) {
        error = "the toolkit declares no reports";
        return false;
    }
    return true;
}

}  // namespace waymark::host

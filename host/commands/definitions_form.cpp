#include "definitions_form.h"

namespace waymark::host {

namespace {

// Lua has one kind of table: an empty one reads as an empty object, and
// every table of the declarations that is meant as a map has fields.
nlohmann::json normalised(const nlohmann::json& value) {
    if (value.is_object()) {
        if (value.empty()) return nlohmann::json::array();
        nlohmann::json out = nlohmann::json::object();
        for (const auto& [field, inner] : value.items()) out[field] = normalised(inner);
        return out;
    }
    if (value.is_array()) {
        nlohmann::json out = nlohmann::json::array();
        for (const nlohmann::json& inner : value) out.push_back(normalised(inner));
        return out;
    }
    return value;
}

const nlohmann::json& listIn(const nlohmann::json& object, const char* field) {
    static const nlohmann::json empty = nlohmann::json::array();
    if (!object.is_object() || !object.contains(field) || !object.at(field).is_array()) return empty;
    return object.at(field);
}

}  // namespace

nlohmann::json definitionsForm(const nlohmann::json& declarations) {
    const nlohmann::json all = normalised(declarations);
    nlohmann::json trackers = nlohmann::json::array();
    for (const nlohmann::json& module : listIn(all, "modules")) {
        nlohmann::json tracker = module;
        tracker["reports"] = listIn(module, "reports");
        tracker["subscriptions"] = listIn(module, "subscriptions");
        trackers.push_back(std::move(tracker));
    }
    // Field by field into an object made whole first: the library's list
    // constructor leaks the object it was filling when memory runs out.
    nlohmann::json form = nlohmann::json::object();
    form["format"] = kDefinitionsFormat;
    form["trackers"] = std::move(trackers);
    form["spellings"] = listIn(all, "spellings");
    return form;
}

}  // namespace waymark::host

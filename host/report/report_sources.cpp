#include "report_sources.h"

#include "data_dictionary.h"
#include "journal_view.h"

namespace waymark::report {

namespace {

ValueNote noteOf(const host::ValueDescription& d) { return {d.asReceived, d.kind, d.description}; }

}  // namespace

bool readJournalInto(const std::string& path, DigestBuilder& digest, std::vector<std::string>& warnings,
                     std::size_t& lines, std::string& error) {
    auto add = [&digest](nlohmann::json&& record, std::size_t line) { digest.add(record, line); };
    return host::forEachJournalRecord(path, add, warnings, error, &lines);
}

ValueNote noteForEvent(const std::optional<std::string>& category, const std::optional<std::string>& action) {
    return noteOf(host::describeEvent(category, action));
}

std::optional<ValueNote> noteForGroupName(const std::optional<std::string>& subcategory,
                                          const std::optional<std::string>& name) {
    auto d = host::describeGroupName(subcategory, name);
    if (!d) return std::nullopt;
    return noteOf(*d);
}

ValueNote noteForKey(const std::optional<std::string>& subcategory, const std::optional<std::string>& name,
                     const std::string& key) {
    return noteOf(host::describeGroupKey(subcategory, name, key));
}

ValueNote noteForStartArgument(std::size_t index) { return noteOf(host::describeProgramArgument(index)); }

std::string startArgumentName(std::size_t index) {
    const auto& names = host::programStartArgumentNames();
    return index < names.size() ? names[index] : "argument " + std::to_string(index + 1);
}

}  // namespace waymark::report

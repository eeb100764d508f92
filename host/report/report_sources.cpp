/*
 * Feeds a journal's records into a DigestBuilder and turns the toolkit's definitions into the
 * notes the report shows. With more than one thread, readJournalInto has parts of the journal
 * digested by builders of their own and merged; if that does not succeed, it reads the records one
 * by one into `digest`. The notes go through noteOf and share one pointer, set by useDefinitions,
 * which therefore has to come before them.
 */
#include "report_sources.h"

#include "data_dictionary.h"
#include "journal_view.h"

#include <atomic>
#include <memory>

namespace waymark::report {

namespace {

// The last field decides the reviewer filter: a value leaves it only if it is both reduced and a
// fixed label.
ValueNote noteOf(const host::ValueDescription& d) {
    return {d.asReceived, d.kind, d.description, d.asReceived || !d.fixedLabel};
}

// The toolkit's definitions the notes come from; none until the front
// gives them.
const host::Definitions* definitionsInUse = nullptr;

// Returns a reference, so the empty fallback is static and outlives the call.
const host::Definitions& definitions() {
    static const host::Definitions none;
    return definitionsInUse ? *definitionsInUse : none;
}

}  // namespace

void useDefinitions(const host::Definitions* definitions) { definitionsInUse = definitions; }

bool readJournalInto(const std::string& path, DigestBuilder& digest, std::ostream& err, JournalRead& read,
                     unsigned threads, const DigestLimits& limits) {
    host::JournalInput input(path, err, false, [&read](const std::string& warning) { read.warnings.push_back(warning); });
    if (!input.open()) return false;
    if (threads > 1) {
        struct Part {
            std::unique_ptr<DigestBuilder> builder;
        };
        // Merging happens apart from `digest`, which stays untouched until the parted read has
        // succeeded, so the reading in order below can start with it as it was given.
        DigestBuilder merged(limits);
        std::atomic<bool> listingFull{false};  // the parts merged list as many groups as may be
        journal::PartedRead<Part> how;
        how.configure = [&limits, &listingFull](journal::Reader&, Part& part) {
            part.builder = std::make_unique<DigestBuilder>(limits, true);
            part.builder->followListing(&listingFull);
        };
        how.read = [](journal::Reader& reader, Part& part) {
            journal::Record record;
            while (reader.next(record)) part.builder->add(record);
        };
        // Runs for one part at a time against `merged`. The flag is renewed after the absorb, so
        // that builders still reading can stop collecting groups that would not be listed.
        how.merge = [&merged, &listingFull](Part& part) {
            const bool exact = merged.absorb(*part.builder);
            listingFull = merged.listingFull();
            return exact;
        };
        if (input.readInParts(threads, how) == journal::PartedResult::Read) {
            digest = std::move(merged);
            read.lines = input.lines();
            read.bytes = input.bytesRead();
            return input.finish();
        }
    }
    journal::Record record;
    while (input.next(record)) digest.add(record);
    read.lines = input.reader().lines();
    read.bytes = input.reader().progress().bytesRead;
    // An empty journal is a session in which the toolkit handed nothing
    // over (the machine policy off): the page says so.
    if (read.bytes == 0 && input.reader().records() == 0 && !input.reader().stopped()) return true;
    return input.finish();
}

ValueNote noteForEvent(const std::optional<std::string>& category, const std::optional<std::string>& action) {
    return noteOf(host::describeEvent(definitions(), category, action));
}

std::optional<ValueNote> noteForGroupName(const std::optional<std::string>& subcategory,
                                          const std::optional<std::string>& name) {
    auto d = host::describeGroupName(definitions(), subcategory, name);
    if (!d) return std::nullopt;
    return noteOf(*d);
}

ValueNote noteForKey(const std::optional<std::string>& subcategory, const std::optional<std::string>& name,
                     const std::string& key) {
    return noteOf(host::describeGroupKey(definitions(), subcategory, name, key));
}

ValueNote noteForStartArgument(std::size_t index) { return noteOf(host::describeProgramArgument(index)); }

std::string startArgumentName(std::size_t index) {
    const auto& names = host::programStartArgumentNames();
    // An index past the known names is counted from one: index 40 reads as "argument 41".
    return index < names.size() ? names[index] : "argument " + std::to_string(index + 1);
}

}  // namespace waymark::report

// What a session report shows of a journal, gathered in one pass over its
// records with memory bounded by DigestLimits, never by the journal's length:
// counts per category, action, group name and key; the first data groups
// with their keys in the order they arrived; host errors and dialogs; what
// the improvement program was started with; and a timeline of the session
// in at most `timelineColumns` columns.
//
// Counting follows `waymark-host summary`: a data group is every opening of
// a group id, keys added to an id never opened make a group of their own
// ("never opened"), and a key counts once per group that has it.
#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "journal_reader.h"
#include "open_groups.h"

namespace waymark::report {

// The bounds of a digest. Past each one what is not kept is still counted,
// and the report says what it left out.
struct DigestLimits {
    // Up to this many lines every line has a column of the timeline of its
    // own; past it, neighbouring columns are merged two by two (each then
    // covers 2, 4, 8 … lines) and a mark counts the records in its column.
    std::size_t timelineColumns = 2048;
    std::size_t categoryLanes = 12;     // categories with a timeline lane of their own, first seen first
    std::size_t modules = 32;           // modules named in the timeline; later ones are "other modules"
    std::size_t tableRows = 2000;       // distinct rows of each count table, first seen first
    std::size_t nameBytes = 200;        // of a category, action, group name or key kept for showing
    std::size_t examples = 3;           // distinct values kept per action and per key
    std::size_t exampleBytes = 80;
    std::size_t groupsListed = 2000;    // data groups listed with their keys
    std::size_t groupsListedPerName = 500;
    std::size_t keysListed = 20000;     // keys of the listed groups, all together
    std::size_t keysListedPerGroup = 1000;
    std::size_t valueBytes = 300;       // of a listed key's value
    std::size_t messagesListed = 500;   // host errors and dialogs listed
    std::size_t warningsListed = 20;
};

// A text kept for showing: `text` is at most a limit's bytes of it (cut at a
// character boundary), `bytes` the size of the whole.
struct ShownText {
    bool present = false;  // false: absent (null, or no such field)
    std::string text;
    std::size_t bytes = 0;
    std::uint64_t digest = 0;  // of the whole text, when it is cut (textDigest): cut texts that start alike differ
    bool cut() const { return text.size() < bytes; }
    bool operator==(const ShownText&) const = default;
};

ShownText shownText(std::optional<std::string_view> text, std::size_t limit);

// The text as the report's lookups see it: a cut text ends in "…", so that it
// never equals a full name.
std::optional<std::string> lookupText(const ShownText& text);

struct CategoryRow {
    ShownText category;
    std::size_t events = 0;
};

// Distinct values seen, the first few kept.
struct Examples {
    std::vector<ShownText> values;
    bool more = false;  // a value not among those kept was seen
    void add(const ShownText& value, std::size_t keep);
    // Takes in the values of a later stretch of the journal, as if added.
    void absorb(const Examples& later, std::size_t keep);
};

struct ActionRow {
    std::size_t category = 0;  // index in Digest::categories
    ShownText action;
    std::size_t events = 0;
    std::size_t firstLine = 0;
    Examples values;
};

struct GroupNameRow {
    bool opened = true;  // false: the row of keys added to group ids never opened
    ShownText name;
    std::size_t groups = 0;
    std::vector<std::pair<ShownText, ShownText>> under;  // distinct (category, subcategory), the first few
    bool moreUnder = false;
};

struct KeyRow {
    std::size_t groupName = 0;  // index in Digest::groupNames
    ShownText key;
    std::size_t groups = 0;  // groups that have the key
    std::size_t sent = 0;    // times the key was added
    Examples values;
};

struct ListedKey {
    ShownText key, value;
    std::size_t line = 0;
    bool late = false;  // other records came between the group's previous line and this key
};

struct ListedGroup {
    bool opened = true;
    ShownText category, subcategory, name, id;
    std::size_t line = 0;
    std::vector<ListedKey> keys;  // in the order they arrived
    std::size_t keysNotListed = 0;
};

struct Message {
    bool dialog = false;  // else a script error the host caught
    std::size_t line = 0;
    ShownText title, message;
};

// The timeline's lanes: these first, then one per category given a lane of
// its own (kFixedLanes + its index in Timeline::categories).
enum class Lane { Program, Consent, HostError, Dialog, DataGroups, OtherCategories };
constexpr std::size_t kFixedLanes = 6;
constexpr std::size_t laneOf(Lane lane) { return static_cast<std::size_t>(lane); }

struct TimelineColumn {
    std::vector<std::uint32_t> marks;  // records per lane
    int module = -1;                   // index in Timeline::modules current at the column's end; -1: unknown
    std::string label;                 // what its record was, while each column is one line
};

struct Timeline {
    std::size_t linesPerColumn = 1;
    std::vector<TimelineColumn> columns;
    std::vector<ShownText> categories;  // those with a lane, in lane order
    std::vector<ShownText> modules;     // the last one is "other modules" once the limit is reached
    bool otherModules = false;
    int initialModule = -1;             // the module left by the first module change
    std::size_t moduleChanges = 0;
    std::size_t laneCount() const { return categories.size() + kFixedLanes; }
};

// What the journal says of consent: what the improvement program's library
// was asked and told, and the toolkit's own participation notice. Lines
// are 0 for what the journal does not hold.
struct Consent {
    std::size_t libraryLoaded = 0;  // the improvement program's library loaded (the policy let it)
    std::size_t noticeAsked = 0;    // the library asked whether its own notice was shown
    std::optional<bool> noticeShownBefore;  // its answer
    std::size_t started = 0;        // the first start
    ShownText policyFlag, participation;  // handed over at that start
    std::size_t noticeScheduled = 0;  // the start whose participation value scheduled the toolkit's notice
    std::size_t noticeShown = 0;      // the first dialog after it: the notice
    ShownText noticeTitle;
};

struct Digest {
    std::size_t records = 0, events = 0, groups = 0, keys = 0;
    std::size_t programStarts = 0, programStops = 0, errors = 0, dialogs = 0;
    std::vector<CategoryRow> categories;
    std::vector<ActionRow> actions;
    std::vector<GroupNameRow> groupNames;
    std::vector<KeyRow> keyRows;
    // Events, groups and keys that found no row because a table was full;
    // they are counted in the totals above.
    std::size_t eventsNotTabled = 0, groupsNotTabled = 0, keysNotTabled = 0;
    std::vector<ListedGroup> listedGroups;
    std::size_t groupsNotListed = 0;
    std::vector<Message> messages;
    std::vector<ShownText> startArguments;  // of the first start of the improvement program
    std::vector<ShownText> displayNames;    // the first display names given to it
    Consent consent;
    Timeline timeline;
};

// Builds a digest from records handed over one at a time, in journal order.
//
// A journal read in parts (journal/parted_read.h) has a builder for each
// part (`part`), whose digests are taken in, part after part, by one more
// builder (absorb). What a part cannot know of the parts before it waits
// for absorb: keys of groups they opened, the module current at its start,
// which names and rows they listed first, the consent notice scheduled
// before it. Where a part's digest cannot be taken in exactly (a table of
// it full, a key of an earlier part's group after groups of its own), absorb
// says so, and the journal is to be read in order.
class DigestBuilder {
public:
    explicit DigestBuilder(const DigestLimits& limits = {}, bool part = false);
    void add(const journal::Record& record);
    // Takes in the digest of the next part of the journal (built with
    // `part`), whose keys of earlier groups it resolves first. False when
    // it cannot do so exactly; this builder is then to be dropped.
    bool absorb(DigestBuilder& part);
    // Whether no group can be listed any more: a builder that absorbs tells
    // the builders of later parts (followListing), which then list none,
    // sparing their memory.
    bool listingFull() const { return digest_.listedGroups.size() >= limits_.groupsListed; }
    void followListing(const std::atomic<bool>* full) { listingFull_ = full; }
    // The digest of what was added; `lines` is the journal's line count
    // (blank lines included), so that the timeline reaches its end.
    Digest finish(std::size_t lines);

private:
    struct OpenGroup {
        std::size_t nameRow = SIZE_MAX;  // SIZE_MAX: no row (the table was full)
        std::size_t listed = SIZE_MAX;   // index in listedGroups, SIZE_MAX: not listed
        // The rows of keyRows the group has counted: every group of a load
        // is kept, so as many in place as most groups have keys, the others
        // apart.
        std::array<std::uint32_t, 12> firstRows = filledRows();
        std::unique_ptr<std::unordered_set<std::uint32_t>> moreRows;
        // In a part: an id no group of the part has, whose keys are an
        // earlier part's group's (or of none).
        bool inherited = false;
        bool firstTime(std::size_t row);
        static std::array<std::uint32_t, 12> filledRows() {
            std::array<std::uint32_t, 12> rows;
            rows.fill(UINT32_MAX);
            return rows;
        }
    };
    // A group record's fields.
    struct GroupFields {
        std::size_t line = 0;
        std::string id;
        bool opening = false;
        std::optional<std::string_view> category, subcategory, name, key, value;
    };
    // In a part, a key of a group it did not open: resolved by absorb.
    struct InheritedKey {
        std::size_t line;
        std::string id;
        std::optional<std::string> key, value;
        enum class Touched { Before, Same, Other } touched;  // the previous record's group: the earlier part's, or this id, or another
        bool late;  // after a group record of the part's own
    };
    // In a part, a group it opened, for the listing: its name's key (an
    // index in listingNames_) and its place in listedGroups, if listed.
    struct OpenedGroup {
        std::uint32_t name;
        std::uint32_t listed;
    };

    void addEvent(const journal::Record& record);
    void addStart(const journal::Record& record);
    void addGroupRecord(const journal::Record& record, bool opening);
    // `marker`: the builder whose timeline the record is marked in.
    void addGroup(const GroupFields& fields, DigestBuilder& marker);
    void addKey(OpenGroup& group, const GroupFields& fields, bool late);
    std::size_t categoryRow(const ShownText& category);
    std::size_t groupNameRow(const ShownText& name, bool opened);
    // Counts a record in its column; `label` says what it was, asked only
    // while each column is one line.
    template <typename Label>
    void mark(std::size_t line, std::size_t lane, Label label);
    // The same for a record marked after others (by absorb): the column's
    // module is left as it is.
    void markLater(std::size_t line, std::size_t lane, const std::string& label);
    std::size_t columnFor(std::size_t line);
    // Columns of twice as many lines each.
    void coarsen();
    void changeModule(const ShownText& left, const ShownText& entered);
    int moduleIndex(const ShownText& module);
    bool absorbTimeline(DigestBuilder& part, const std::vector<int>& modules);

    DigestLimits limits_;
    Digest digest_;
    // Keyed by bounded texts (keyOf): trees, which no choice of names can make slow.
    std::map<std::string, std::size_t> categoryIndex_, actionIndex_, groupNameIndex_, keyIndex_;
    std::map<std::string, std::size_t> listedPerName_;
    journal::OpenGroups<OpenGroup> open_;  // by journal::groupId
    std::string touched_;  // id of the group the previous record opened or filled; empty: none
    std::size_t keysListed_ = 0;
    int currentModule_ = -1;  // in a part, kModuleBefore until its first module change
    std::size_t firstColumn_ = 0;  // the timeline's first column, counted from the journal's first line

    // What only a part keeps.
    bool part_ = false;
    bool loaded_ = false;        // the usage log was loaded in the part
    bool ownGroups_ = false;     // a group record of the part's own came
    bool inexact_ = false;       // what the part holds cannot be taken in exactly
    bool keyBudgetReached_ = false;  // the part listed as many keys as all groups may have
    // While absorb resolves a key: whether it changed what is kept in the
    // order first seen (a group, a row, an example), and whether it went to
    // a listed group.
    bool orderedChange_ = false, listedKey_ = false;
    const std::atomic<bool>* listingFull_ = nullptr;
    std::size_t lastLine_ = 0;   // of its last record
    std::optional<ShownText> firstLeft_;  // the module left by the part's first module change
    std::vector<InheritedKey> inherited_;
    std::vector<OpenedGroup> opened_;
    std::vector<std::string> listingNames_;
    std::map<std::string, std::uint32_t> listingIndex_;
    std::optional<Message> firstDialog_, dialogAfterNotice_;  // the part's first dialog, and its first after its own notice was scheduled
};

}  // namespace waymark::report

// The data groups that keys may still join, by group id (see groupId).
//
// The usage-log library hands out group ids from each load, so its load
// forgets every id (clear()), and an id opened again names the new group. A
// key may join its group at any time, however many groups were opened
// since, so every group of a load is kept: a compact table of every id seen,
// whatever their number. An id that is a whole number from 0 to 2^64 - 1
// (every id the usage log hands out) costs a slot of an open-addressed table
// (its 8 bytes and a 4-byte index, the table kept at most 3/4 full) and the
// reader's Group, which readers keep to a few bytes by holding what groups
// share (their names) once, elsewhere; any other id (a text, a negative or
// fractional number) is kept by its text. Lookups cost the same whatever the
// number of groups.
#pragma once
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "table_hash.h"

namespace waymark::journal {

// A group id as a table holds it (OpenGroups::forEach), to open it in
// another table without making its text again.
struct OpenGroupId {
    bool numeric = false;
    std::uint64_t number = 0;
    std::string_view text;  // when not numeric
};

template <typename Group>
class OpenGroups {
public:
    using Id = OpenGroupId;

    // A new group under `id`, in place of any group that had it.
    Group& open(std::string_view id) {
        return open(id, [](Group&) {});
    }
    // The same, with `replaced` called on the group that had `id`, if any,
    // before it goes: one lookup does for both.
    template <typename Replaced>
    Group& open(std::string_view id, Replaced replaced) {
        return openSlot(slotOf(id, true), replaced);
    }
    // A new group under an id of forEach, of this table or another.
    Group& open(const Id& id) {
        return openSlot(id.numeric ? numberSlot(id.number, true) : slotOf(id.text, true), [](Group&) {});
    }

    // Calls `visit(id, group)` for every group that an id names now, in no
    // particular order.
    template <typename Visit>
    void forEach(Visit visit) {
        for (std::size_t at = 0; at < indices_.size(); ++at) {
            if (indices_[at] != kEmpty) visit(Id{true, keys_[at], {}}, groups_[indices_[at]]);
        }
        for (auto& [text, index] : byText_) {
            if (index != kEmpty) visit(Id{false, 0, text}, groups_[index]);
        }
    }

    // The group `id` names, or nullptr. References stay valid until clear().
    Group* find(std::string_view id) {
        const std::uint32_t* slot = slotOf(id, false);
        return slot && *slot != kEmpty ? &groups_[*slot] : nullptr;
    }
    // The same for an id that is a whole number, without its text.
    Group* findNumber(std::uint64_t id) {
        const std::uint32_t* slot = numberSlot(id, false);
        return slot && *slot != kEmpty ? &groups_[*slot] : nullptr;
    }
    Group* find(const Id& id) { return id.numeric ? findNumber(id.number) : find(id.text); }
    Group& openNumber(std::uint64_t id) { return openSlot(numberSlot(id, true), [](Group&) {}); }

    void clear() {
        groups_.clear();
        keys_.clear();
        indices_.clear();
        used_ = 0;
        byText_.clear();
    }

    // The groups kept.
    std::size_t size() const { return groups_.size(); }


private:
    static constexpr std::uint32_t kEmpty = UINT32_MAX;

    template <typename Replaced>
    Group& openSlot(std::uint32_t* slot, Replaced replaced) {
        if (*slot != kEmpty) {
            Group& old = groups_[*slot];
            replaced(old);
            old = Group{};
            return old;
        }
        *slot = static_cast<std::uint32_t>(groups_.size());
        return groups_.emplace_back();
    }

    // The number an id's canonical text names, when it is a whole number
    // from 0 to 2^64 - 1 written without a sign or a leading zero.
    static bool number(std::string_view id, std::uint64_t& value) {
        if (id.empty() || id.size() > 20 || (id.size() > 1 && id[0] == '0')) return false;
        value = 0;
        for (char c : id) {
            if (c < '0' || c > '9') return false;
            const auto digit = static_cast<std::uint64_t>(c - '0');
            if (value > (UINT64_MAX - digit) / 10) return false;
            value = value * 10 + digit;
        }
        return true;
    }

    // Seeded: ids are the journal's, and could be chosen to crowd the table.
    static std::size_t hash(std::uint64_t key) { return seededSlotHash(key); }

    // The slot of `id`; with `insert`, made (kEmpty) when missing, else
    // nullptr when missing.
    std::uint32_t* slotOf(std::string_view id, bool insert) {
        std::uint64_t key = 0;
        return number(id, key) ? numberSlot(key, insert) : textSlot(id, insert);
    }

    std::uint32_t* textSlot(std::string_view id, bool insert) {
        if (!insert) {
            auto it = byText_.find(id);
            return it == byText_.end() ? nullptr : &it->second;
        }
        return &byText_.try_emplace(std::string(id), kEmpty).first->second;
    }

    std::uint32_t* numberSlot(std::uint64_t key, bool insert) {
        if (insert && (used_ + 1) * 4 > indices_.size() * 3) grow();
        if (indices_.empty()) return nullptr;
        const std::size_t mask = indices_.size() - 1;
        for (std::size_t at = hash(key) & mask;; at = (at + 1) & mask) {
            if (indices_[at] == kEmpty) {
                if (!insert) return nullptr;
                keys_[at] = key;
                ++used_;
                return &indices_[at];
            }
            if (keys_[at] == key) return &indices_[at];
        }
    }

    void grow() {
        std::vector<std::uint64_t> keys(std::max<std::size_t>(64, keys_.size() * 2));
        std::vector<std::uint32_t> indices(keys.size(), kEmpty);
        const std::size_t mask = keys.size() - 1;
        for (std::size_t i = 0; i < indices_.size(); ++i) {
            if (indices_[i] == kEmpty) continue;
            std::size_t at = hash(keys_[i]) & mask;
            while (indices[at] != kEmpty) at = (at + 1) & mask;
            keys[at] = keys_[i];
            indices[at] = indices_[i];
        }
        keys_.swap(keys);
        indices_.swap(indices);
    }

    std::deque<Group> groups_;             // by index, in the order opened
    std::vector<std::uint64_t> keys_;      // numeric ids, by slot
    std::vector<std::uint32_t> indices_;   // their groups' indices, kEmpty: a free slot
    std::size_t used_ = 0;                 // slots taken
    // Every other id, by its text: a tree, as ids chosen to collide in a
    // hash could make a hashed table's lookups slow.
    std::map<std::string, std::uint32_t, std::less<>> byText_;
};

}  // namespace waymark::journal

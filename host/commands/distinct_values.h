// Counting the distinct values of a row (of the summary or the dictionary)
// in bounded memory: each value is remembered by a 64-bit hash (two values
// that share one, about one chance in 10^8 in a row of 100,000 values, count
// as one), up to
// kDistinctPerRow a row and kDistinctInAll for the whole command; past a
// limit the row still knows the values it has, and says it stopped counting.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "journal_summary.h"
#include "table_hash.h"

namespace waymark::host {

// What is left of kDistinctInAll; one for each command run.
struct DistinctBudget {
    std::size_t left = kDistinctInAll;
};

// Where `hash` starts in a table of `mask` + 1 slots: mixed with the run's
// seed, so that values chosen for hashes alike in their low bits do not
// crowd one run of slots.
inline std::size_t firstSlot(std::uint64_t hash, std::size_t mask) { return journal::seededSlotHash(hash) & mask; }

// A set of 64-bit hashes in one array (open addressing, at most half full):
// 16 bytes a value at the most, where a node-based set takes some 40.
class HashSet {
public:
    // True when `hash` was not in the set.
    bool insert(std::uint64_t hash) {
        if (hash == 0) hash = 1;  // 0 marks a free slot
        if (2 * (size_ + 1) > slots_.size()) grow();
        for (std::size_t at = firstSlot(hash, slots_.size() - 1);; at = (at + 1) & (slots_.size() - 1)) {
            if (slots_[at] == hash) return false;
            if (slots_[at] == 0) {
                slots_[at] = hash;
                ++size_;
                return true;
            }
        }
    }
    bool contains(std::uint64_t hash) const {
        if (hash == 0) hash = 1;
        if (slots_.empty()) return false;
        for (std::size_t at = firstSlot(hash, slots_.size() - 1);; at = (at + 1) & (slots_.size() - 1)) {
            if (slots_[at] == hash) return true;
            if (slots_[at] == 0) return false;
        }
    }
    std::size_t size() const { return size_; }
    // Calls `visit(hash)` for every hash of the set, in no particular order.
    template <typename Visit>
    void forEach(Visit visit) const {
        for (std::uint64_t hash : slots_) {
            if (hash != 0) visit(hash);
        }
    }

private:
    void grow() {
        std::vector<std::uint64_t> old(slots_.empty() ? 16 : slots_.size() * 2, 0);
        old.swap(slots_);
        size_ = 0;
        for (std::uint64_t hash : old) {
            if (hash != 0) insert(hash);
        }
    }
    std::vector<std::uint64_t> slots_;
    std::size_t size_ = 0;
};

class DistinctValues {
public:
    // True when `value` (nullopt: absent) was not seen before and is now
    // counted.
    bool add(std::optional<std::string_view> value, DistinctBudget& budget) {
        if (!value) {
            if (absent_) return false;
            absent_ = true;
            return true;
        }
        const std::uint64_t hash = *seenAs(value);
        if (seen_.contains(hash)) return false;
        if (seen_.size() >= kDistinctPerRow || budget.left == 0) {
            capped_ = true;
            return false;
        }
        --budget.left;
        seen_.insert(hash);
        return true;
    }
    std::size_t count() const { return seen_.size() + (absent_ ? 1 : 0); }
    // Whether values went uncounted: count() is then a lower bound.
    bool capped() const { return capped_; }

    // A value as the set tells it: its hash, nullopt for the absent value.
    using Seen = std::optional<std::uint64_t>;
    static Seen seenAs(std::optional<std::string_view> value) {
        return value ? Seen(std::hash<std::string_view>{}(*value)) : std::nullopt;
    }
    bool has(Seen value) const { return value ? seen_.contains(*value) : absent_; }
    // Counts the values of `other` too, under the same limits: capped()
    // when they do not all fit, as when they were added one by one.
    void merge(const DistinctValues& other, DistinctBudget& budget) {
        absent_ = absent_ || other.absent_;
        capped_ = capped_ || other.capped_;
        other.seen_.forEach([&](std::uint64_t hash) {
            if (seen_.contains(hash)) return;
            if (seen_.size() >= kDistinctPerRow || budget.left == 0) {
                capped_ = true;
                return;
            }
            --budget.left;
            seen_.insert(hash);
        });
    }

private:
    HashSet seen_;
    bool absent_ = false, capped_ = false;
};

// The `size` values first in an order, of all the values added: what the
// dictionary shows, the same whatever the order the journal sent them in.
// Values are kept to their first kKeptBytes bytes. `Less` compares
// optional texts, of std::string and of std::string_view.
template <typename Less>
class SmallestValues {
public:
    explicit SmallestValues(std::size_t size) : size_(size) {}
    void add(std::optional<std::string_view> value) {
        if (value) value = value->substr(0, kKeptBytes);
        // Most values come after the last kept one: they cost one comparison.
        if (values_.size() == size_ && !Less{}(value, *values_.rbegin())) return;
        values_.insert(value ? std::optional<std::string>(*value) : std::nullopt);
        if (values_.size() > size_) values_.erase(std::prev(values_.end()));
    }
    const auto& values() const { return values_; }

private:
    static constexpr std::size_t kKeptBytes = 256;
    std::size_t size_;
    std::set<std::optional<std::string>, Less> values_;
};

}  // namespace waymark::host

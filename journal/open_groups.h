// The data groups that keys may still join, by group id (see groupId).
//
// The usage-log library hands out group ids from each load, so its load
// forgets every id (clear()), and an id opened again names the new group. A
// key may join its group at any time, so a reader remembers the groups of a
// session; to keep its memory bounded it remembers at most `capacity`, and
// forgets the one touched least recently first (a group that keeps
// receiving keys stays). A lookup costs the logarithm of the number of groups.
#pragma once
#include <cstddef>
#include <list>
#include <string>
#include <map>
#include <utility>

namespace waymark::journal {

constexpr std::size_t kGroupsRemembered = 8192;

template <typename Group>
class OpenGroups {
public:
    explicit OpenGroups(std::size_t capacity = kGroupsRemembered) : capacity_(capacity) {}

    // A new group under `id`, in place of any group that had it.
    Group& open(const std::string& id) {
        return open(id, [](Group&) {});
    }
    // The same, with `replaced` called on the group that had `id`, if any,
    // before it goes: one lookup does for both.
    template <typename Replaced>
    Group& open(const std::string& id, Replaced replaced) {
        auto [it, fresh] = index_.try_emplace(id);
        if (!fresh) {
            replaced(it->second->second);
            order_.erase(it->second);
        }
        order_.emplace_front(id, Group{});
        it->second = order_.begin();
        if (fresh && index_.size() > capacity_) {
            index_.erase(order_.back().first);
            order_.pop_back();
            ++forgotten_;
        }
        return order_.front().second;
    }

    // The group `id` names, or nullptr.
    Group* find(const std::string& id) {
        auto it = index_.find(id);
        if (it == index_.end()) return nullptr;
        order_.splice(order_.begin(), order_, it->second);
        return &it->second->second;
    }

    void clear() {
        index_.clear();
        order_.clear();
    }

    // Groups forgotten for want of room, since the reader started.
    std::size_t forgotten() const { return forgotten_; }

private:
    std::size_t capacity_;
    std::list<std::pair<std::string, Group>> order_;  // most recently touched first
    // A tree: group ids are the journal's texts, and no choice of them can
    // make its lookups slow, as ids chosen to collide in a hash would.
    std::map<std::string, typename std::list<std::pair<std::string, Group>>::iterator> index_;
    std::size_t forgotten_ = 0;
};

}  // namespace waymark::journal

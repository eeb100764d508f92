// Where a 64-bit key goes in the readers' open-addressed tables. A journal
// is anyone's file, and its numbers (group ids, the hashes of values) can be
// chosen to land in one run of slots under any fixed mixing, making every
// insertion walk the run. So each key is mixed with a seed drawn once a run
// (a splitmix64 step of the key and the seed): where keys land cannot be
// known in advance. No output may depend on it.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <random>

namespace waymark::journal {

// The run's seed.
inline std::uint64_t tableSeed() {
    static const std::uint64_t seed = [] {
        try {
            std::random_device device;
            return (std::uint64_t{device()} << 32) ^ device();
        } catch (...) {
            // No source of randomness: the clock is still nothing a
            // journal's author can know in advance.
            return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        }
    }();
    return seed;
}

// `key` mixed with the run's seed; take its low bits for a slot.
inline std::size_t seededSlotHash(std::uint64_t key) {
    std::uint64_t z = key ^ tableSeed();
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return static_cast<std::size_t>(z ^ (z >> 31));
}

}  // namespace waymark::journal

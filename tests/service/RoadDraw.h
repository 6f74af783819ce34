// RoadDraw: the dice of the road simulation. Every choice a scripted peer
// or the driver makes is drawn from the seed and the place of the choice
// (which peer, which connection, which command), never from a shared
// stream whose order would depend on thread timing: the same seed makes
// the same choices in every run, which is what lets a failing seed replay.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace kavrin::test::road {

class RoadDraw {
public:
    RoadDraw(std::uint64_t seed, std::initializer_list<std::uint64_t> place) : m_state(Mix(seed))
    {
        for (const std::uint64_t key : place)
            m_state = Mix(m_state ^ Mix(key + 0x632be59bd9b4e019ull));
    }

    // Uniform in [0, n); 0 for n <= 0.
    int Below(int n)
    {
        return n <= 0 ? 0 : static_cast<int>(Next() % static_cast<std::uint64_t>(n));
    }
    // Uniform in [low, high].
    int Between(int low, int high) { return low + Below(high - low + 1); }
    bool Chance(double p) { return static_cast<double>(Next() >> 11) * 0x1.0p-53 < p; }
    template <typename T>
    const T& Pick(const std::vector<T>& values)
    {
        return values[static_cast<std::size_t>(Below(static_cast<int>(values.size())))];
    }

private:
    static std::uint64_t Mix(std::uint64_t z)
    {
        z += 0x9e3779b97f4a7c15ull;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    std::uint64_t Next() { return m_state = Mix(m_state); }

    std::uint64_t m_state;
};

} // namespace kavrin::test::road

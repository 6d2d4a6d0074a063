/*
 * Derives every draw from below(), so the sequence of calls, together with the seed, fixes all
 * results.
 */
#include "Random.h"

#include <numeric>

namespace mkreg {

std::uint64_t Random::below(std::uint64_t n) {
    // The largest multiple of n that fits; draws at or above it would favour small results.
    const std::uint64_t limit = UINT64_MAX - UINT64_MAX % n;
    std::uint64_t x;
    // For n = 10 the limit ends in 610 and UINT64_MAX in 615, so just six values are redrawn.
    do x = engine_();
    while (x >= limit);
    return x % n;
}

int Random::between(int lo, int hi) { return lo + static_cast<int>(below(static_cast<std::uint64_t>(hi - lo) + 1)); }

bool Random::percent(int percent) { return below(100) < static_cast<std::uint64_t>(percent); }

std::size_t Random::weighted(std::span<const unsigned> weights) {
    const std::uint64_t total = std::accumulate(weights.begin(), weights.end(), std::uint64_t{0});
    std::uint64_t x = below(total);
    std::size_t i = 0;
    // With weights 25, 45, 20, 10 and x = 30, the first step leaves 5, which is below 45: index 1.
    // A zero weight is never chosen.
    while (x >= weights[i]) {
        x -= weights[i];
        ++i;
    }
    return i;
}

std::string Random::digits(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + below(10));
    return s;
}

}  // namespace mkreg

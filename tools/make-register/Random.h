#pragma once
// Deterministic draws for the register generator. The engine is std::mt19937_64, whose output
// the language fixes; every distribution here is our own integer code, so a seed gives the same
// register on every machine and library.
#include <cstdint>
#include <random>
#include <span>
#include <string>

namespace mkreg {

class Random {
public:
    explicit Random(std::uint64_t seed) : engine_(seed) {}

    // A number in [0, n), exactly uniform (rejection of the biased tail). n must be > 0.
    std::uint64_t below(std::uint64_t n);
    // A number in [lo, hi], both included. lo must be <= hi.
    int between(int lo, int hi);
    // True with probability percent / 100.
    bool percent(int percent);
    // An index into weights, drawn with probability weight / sum. The sum must be > 0.
    std::size_t weighted(std::span<const unsigned> weights);
    // One entry of a list, each equally likely. The list must not be empty.
    template <class T>
    const T& pick(std::span<const T> list) {
        return list[below(list.size())];
    }
    // n decimal digits, leading zeros allowed.
    std::string digits(int n);

private:
    std::mt19937_64 engine_;
};

}  // namespace mkreg

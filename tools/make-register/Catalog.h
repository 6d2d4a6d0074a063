#pragma once
// The fixed tables the generator draws from: aircraft models with their share of the register,
// their mark blocks, serial-number shapes, production years and seats; states; later national
// prefixes; phrases for the notes.
#include <span>
#include <string_view>
#include <vector>

namespace mkreg {

struct Model {
    const char* name;         // nullptr: a row with no model recorded
    unsigned weight;          // share of the register, relative to the other models
    std::vector<int> blocks;  // first two digits of the five-digit Soviet marks of this model
    const char* serial;       // serial shape: '#' is a digit, 'X' a Latin letter, anything else itself
    int firstYear, lastYear;  // built between these years
    int seatsLo, seatsHi;     // seats between these numbers
};

struct Weighted {
    const char* text;  // nullptr: NULL
    unsigned weight;
};

const std::vector<Model>& models();
std::span<const Weighted> states();
std::span<const Weighted> laterPrefixes();
std::span<const char* const> notePhrases();

// The weights of a weighted table, in its order, for Random::weighted.
std::vector<unsigned> weightsOf(std::span<const Weighted> table);
std::vector<unsigned> weightsOf(const std::vector<Model>& table);

}  // namespace mkreg

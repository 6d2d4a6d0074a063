#pragma once
// Makes the register's rows one after another from a seeded Random: the same seed gives the
// same rows in the same order.
#include "Airframe.h"
#include "Catalog.h"
#include "Random.h"

#include <vector>

namespace mkreg {

class AirframeMaker {
public:
    explicit AirframeMaker(Random& random);

    // The next row, its model drawn from the catalog's shares. Never fails.
    Airframe next();
    // The next row of the catalog model with this name (nullptr: the row without a model).
    // The name must be in the catalog.
    Airframe of(const char* name);

private:
    Airframe make(const Model& model);
    std::string mark(const Model& model, bool latin);
    std::string history(const std::string& mark);
    std::string serial(const char* shape);
    std::string built(const Model& model);
    std::optional<std::string> note();

    Random& random_;
    std::vector<unsigned> modelWeights_;
    std::vector<unsigned> stateWeights_;
    std::vector<unsigned> prefixWeights_;
};

// How many leading rows carry a fixed awkward value (see makeAwkward).
std::size_t awkwardCount();
// The index-th row with an awkward value, for index < awkwardCount(): the values hand-kept
// registers hold and queries must survive (null and case-variant models, quotes in names, null
// and empty histories, % and _ in histories, Latin look-alike marks).
Airframe makeAwkward(std::size_t index, AirframeMaker& maker);

}  // namespace mkreg

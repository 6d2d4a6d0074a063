// The median the benchmarks report: of an odd count the middle value, of an even count the
// upper of the two middle ones (so a figure is always one that was measured); 0 for none.
#pragma once

#include <algorithm>
#include <vector>

inline double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

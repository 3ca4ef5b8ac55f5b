#pragma once
// Helpers shared by the Krylov tests.
#include <algorithm>
#include <cmath>
#include <vector>

namespace krylovtest {

// ||x - ref|| / ||ref||.
inline double relativeError(const std::vector<double>& x, const std::vector<double>& ref) {
    double diff = 0, norm = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        diff += (x[i] - ref[i]) * (x[i] - ref[i]);
        norm += ref[i] * ref[i];
    }
    return std::sqrt(diff / std::max(norm, 1e-300));
}

}  // namespace krylovtest

#pragma once
// Summary figures the benchmark programs print under their tables.
#include <cmath>
#include <vector>

// exp(mean(log(v + shift))) - shift; 0 for no values. With shift 0 the plain geometric mean.
inline double shiftedGeometricMean(const std::vector<double>& values, double shift) {
    if (values.empty()) return 0.0;
    double sum = 0.0;
    for (double v : values) sum += std::log(v + shift);
    return std::exp(sum / double(values.size())) - shift;
}

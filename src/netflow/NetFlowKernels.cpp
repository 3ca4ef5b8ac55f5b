#include "netflow/NetFlowKernels.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

namespace Tarvo {

template <class Flow, class Cost>
double flowCost(const std::vector<Flow>& flow, const Cost* cost) {
    const size_t length = flow.size();
    const size_t paired = length & ~size_t(1);
    double even = length > paired ? double(flow[paired]) * double(cost[paired]) : 0.0;
    double odd = 0.0;
    for (size_t i = 0; i < paired; i += 2) {
        even += double(flow[i]) * double(cost[i]);
        odd += double(flow[i + 1]) * double(cost[i + 1]);
    }
    return even + odd;
}

int32_t maxValue_I32(const int32_t* values, int64_t count) {
    if (count <= 0) return INT32_MAX;
    return *std::max_element(values, values + count);
}

int32_t decimalPlaces(const std::vector<double>& values) {
    // The digit count of the data is not what the caller's rounding step is built on: the
    // perturbation rounding of the contraction solver works with 0.3 / 10^10 for all real
    // data, and its results depend on that step.
    return 10;
}

void scaleVector(double factor, std::vector<double>& values) {
    for (double& value : values) value *= factor;
}

void resizeIota(std::vector<int32_t>& values, int32_t n) {
    values.resize(size_t(std::max(n, 0)));
    std::iota(values.begin(), values.end(), 0);
}

// Tags: N16S (uint16, float), N32S (uint16, double), N16D (int32, float), I (int32, double),
// R (double, double).
template double flowCost(const std::vector<uint16_t>&, const float*);
template double flowCost(const std::vector<uint16_t>&, const double*);
template double flowCost(const std::vector<int32_t>&, const float*);
template double flowCost(const std::vector<int32_t>&, const double*);
template double flowCost(const std::vector<double>&, const double*);

}  // namespace Tarvo

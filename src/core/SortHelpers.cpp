#include "core/SortHelpers.h"

#include <cmath>

namespace Tarvo {

void pdqsortIndexValuePairs(IndexValuePair* first, IndexValuePair* last) {
    pdq::pdqsort(first, last, std::less<int32_t>());
}

void pdqsortByDoubleKey(DoubleKeyPair* first, DoubleKeyPair* last) {
    pdq::pdqsort(first, last, std::less<double>());
}

void sortValuesWithIndices(double* first, double* last, int32_t* indices) {
    std::ptrdiff_t n = last - first;
    if (n < 2) return;
    std::unique_ptr<DoubleKeyPair[]> pairs(new DoubleKeyPair[static_cast<std::size_t>(n)]);
    for (std::ptrdiff_t k = 0; k < n; ++k) pairs[k] = {first[k], indices[k]};
    pdqsortByDoubleKey(pairs.get(), pairs.get() + n);
    for (std::ptrdiff_t k = 0; k < n; ++k) {
        first[k] = pairs[k].key;
        indices[k] = static_cast<int32_t>(pairs[k].payload);
    }
}

void computeRowDotProducts(const int32_t* lengths, const int32_t* starts,
                           const int32_t* minorIndex, const double* values,
                           const double* weights, const int32_t* list, double* out,
                           int32_t count) {
    for (int32_t k = 0; k < count; ++k) {
        int32_t line = list[k];
        int32_t begin = starts[line];
        int32_t end = begin + lengths[line];
        double sum = 0.0;
        if (values) {
            for (int32_t e = begin; e < end; ++e) sum += weights[minorIndex[e]] * values[e];
        } else {
            for (int32_t e = begin; e < end; ++e) sum += weights[minorIndex[e]];
        }
        out[k] = sum;
    }
}

double roundUpToDecimals(double x, int digits) {
    double scale = std::pow(10.0, digits);
    return std::ceil(x * scale) / scale;
}

}  // namespace Tarvo

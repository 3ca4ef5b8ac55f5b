#include "core/SortHelpers.h"

#include <algorithm>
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

namespace {

// Below this many keys a comparison sort is faster than the digit passes.
constexpr std::ptrdiff_t kRadixFrom = 4096;

template <class Key>
void radixSort(Key* first, Key* last, std::vector<Key>& scratch) {
    const std::ptrdiff_t n = last - first;
    if (n < kRadixFrom) {
        std::sort(first, last);
        return;
    }
    scratch.resize(size_t(n));
    Key* from = first;
    Key* to = scratch.data();
    std::vector<uint32_t> count(size_t(1) << 16);
    for (unsigned shift = 0; shift < 8 * sizeof(Key); shift += 16) {
        std::fill(count.begin(), count.end(), 0u);
        for (std::ptrdiff_t k = 0; k < n; ++k) ++count[size_t(from[k] >> shift) & 0xffff];
        // A digit every key shares moves nothing.
        if (count[size_t(from[0] >> shift) & 0xffff] == uint32_t(n)) continue;
        uint32_t sum = 0;
        for (uint32_t& c : count) {
            const uint32_t here = c;
            c = sum;
            sum += here;
        }
        for (std::ptrdiff_t k = 0; k < n; ++k) to[count[size_t(from[k] >> shift) & 0xffff]++] = from[k];
        std::swap(from, to);
    }
    if (from != first) std::copy(from, from + n, first);
}

}  // namespace

void radixSortKeys(uint32_t* first, uint32_t* last, std::vector<uint32_t>& scratch) {
    radixSort(first, last, scratch);
}

void radixSortKeys(uint64_t* first, uint64_t* last, std::vector<uint64_t>& scratch) {
    radixSort(first, last, scratch);
}

double roundUpToDecimals(double x, int digits) {
    double scale = std::pow(10.0, digits);
    return std::ceil(x * scale) / scale;
}

}  // namespace Tarvo

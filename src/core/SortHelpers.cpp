#include "core/SortHelpers.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace Tarvo {

namespace {

// Below this many keys a comparison sort is faster than the digit passes.
constexpr std::ptrdiff_t kRadixFrom = 4096;

// Sorts the n records at `first` by the unsigned key keyOf(record), stable, by 8-bit digits
// lowest first; `scratch` holds n records of work space. The counts of every digit come from
// one read of the keys, and a digit every key shares moves nothing. The records end at `first`.
template <class Record, class KeyOf>
void radixSortRecords(Record* first, Record* scratch, std::size_t n, KeyOf keyOf) {
    using Key = decltype(keyOf(*first));
    constexpr unsigned kDigits = sizeof(Key);
    std::array<std::array<uint32_t, 256>, kDigits> count{};
    for (std::size_t k = 0; k < n; ++k) {
        const Key key = keyOf(first[k]);
        for (unsigned d = 0; d < kDigits; ++d) ++count[d][size_t(key >> (8 * d)) & 0xff];
    }
    Record* from = first;
    Record* to = scratch;
    for (unsigned d = 0; d < kDigits; ++d) {
        const unsigned shift = 8 * d;
        std::array<uint32_t, 256>& place = count[d];
        if (place[size_t(keyOf(from[0]) >> shift) & 0xff] == n) continue;
        uint32_t sum = 0;
        for (uint32_t& c : place) {
            const uint32_t here = c;
            c = sum;
            sum += here;
        }
        for (std::size_t k = 0; k < n; ++k) to[place[size_t(keyOf(from[k]) >> shift) & 0xff]++] = from[k];
        std::swap(from, to);
    }
    if (from != first) std::copy(from, from + n, first);
}

template <class Key>
void radixSortKeysOf(Key* first, Key* last, std::vector<Key>& scratch) {
    const std::ptrdiff_t n = last - first;
    if (n < kRadixFrom) {
        std::sort(first, last);
        return;
    }
    scratch.resize(size_t(n));
    radixSortRecords(first, scratch.data(), size_t(n), [](Key key) { return key; });
}

using OrderedKeyRecord = ValueSortWork::Record;

// The comparison sort of sortValuesWithIndices: the order it gives equal values is the one
// every caller has always seen.
void sortValuesWithIndicesByComparison(double* first, std::ptrdiff_t n, int32_t* indices) {
    std::unique_ptr<DoubleKeyPair[]> pairs(new DoubleKeyPair[static_cast<std::size_t>(n)]);
    for (std::ptrdiff_t k = 0; k < n; ++k) pairs[k] = {first[k], indices[k]};
    pdqsortByDoubleKey(pairs.get(), pairs.get() + n);
    for (std::ptrdiff_t k = 0; k < n; ++k) {
        first[k] = pairs[k].key;
        indices[k] = static_cast<int32_t>(pairs[k].payload);
    }
}

}  // namespace

void pdqsortIndexValuePairs(IndexValuePair* first, IndexValuePair* last) {
    pdq::pdqsort(first, last, std::less<int32_t>());
}

void pdqsortByDoubleKey(DoubleKeyPair* first, DoubleKeyPair* last) {
    pdq::pdqsort(first, last, std::less<double>());
}

void sortValuesWithIndices(double* first, double* last, int32_t* indices) {
    ValueSortWork work;
    sortValuesWithIndices(first, last, indices, work);
}

void sortValuesWithIndices(double* first, double* last, int32_t* indices, ValueSortWork& work) {
    sortValuesWithIndices(first, last, indices, work, nullptr);
}

void sortValuesWithIndices(double* first, double* last, int32_t* indices, ValueSortWork& work,
                           const TieOrderCheck& keepTies) {
    const std::ptrdiff_t n = last - first;
    if (n < 2) return;
    if (n < kRadixFrom) {
        sortValuesWithIndicesByComparison(first, n, indices);
        return;
    }
    // Distinct values have one order, which the digit passes find; equal values (and NaN)
    // go to the comparison sort, whose order of them the callers' choices depend on.
    if (work.records.size() < size_t(n)) {
        // Grown without copying what the arrays held.
        work.records.clear();
        work.scratch.clear();
        work.records.resize(size_t(n));
        work.scratch.resize(size_t(n));
    }
    OrderedKeyRecord* records = work.records.data();
    for (std::ptrdiff_t k = 0; k < n; ++k) {
        if (std::isnan(first[k])) {
            sortValuesWithIndicesByComparison(first, n, indices);
            return;
        }
        records[k] = {orderedKeyOf(first[k]), indices[k]};
    }
    radixSortRecords(records, work.scratch.data(), size_t(n), [](const OrderedKeyRecord& r) { return r.key; });
    // -0 and +0 differ in their keys but not as values; they sit side by side. The input is
    // untouched so far, so the comparison sort still sees it as it came.
    for (std::ptrdiff_t k = 1; k < n; ++k) {
        if (valueOfOrderedKey(records[k - 1].key) == valueOfOrderedKey(records[k].key)) {
            if (keepTies && keepTies(records, n)) break;
            sortValuesWithIndicesByComparison(first, n, indices);
            return;
        }
    }
    for (std::ptrdiff_t k = 0; k < n; ++k) {
        first[k] = valueOfOrderedKey(records[k].key);
        indices[k] = static_cast<int32_t>(records[k].index);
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

void radixSortKeys(uint32_t* first, uint32_t* last, std::vector<uint32_t>& scratch) {
    radixSortKeysOf(first, last, scratch);
}

void radixSortKeys(uint64_t* first, uint64_t* last, std::vector<uint64_t>& scratch) {
    radixSortKeysOf(first, last, scratch);
}

double roundUpToDecimals(double x, int digits) {
    double scale = std::pow(10.0, digits);
    return std::ceil(x * scale) / scale;
}

}  // namespace Tarvo

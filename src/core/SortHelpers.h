#pragma once
// Sorting and hashing helpers shared by the presolvers, the model store, the sparse
// matrix and the file readers and writers. They keep no state.
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

#include "core/PdqSort.h"
#include "core/UninitializedAllocator.h"

namespace Tarvo {

// A 32-bit key with an 8-byte value (a row or column index with its coefficient).
struct IndexValuePair {
    int32_t key;
    double value;
};

// A double key with an 8-byte payload (a weight with a column index, for example).
struct DoubleKeyPair {
    double key;
    int64_t payload;
};

static_assert(sizeof(IndexValuePair) == 16 && sizeof(DoubleKeyPair) == 16);

// Sorts the records by ascending key with the pattern-defeating quicksort; records with
// equal keys end in no particular order. `badAllowance` bad partitions are tolerated
// before the merge-sort fallback; `leftmost` is true unless a record not greater than
// every record of the range stands just before it.
template <class Less = std::less<int32_t>>
void pdqsortIndexValuePairs(IndexValuePair* first, IndexValuePair* last, Less less,
                            int badAllowance, bool leftmost) {
    pdq::pdqsort(first, last, less, badAllowance, leftmost);
}
void pdqsortIndexValuePairs(IndexValuePair* first, IndexValuePair* last);

void pdqsortByDoubleKey(DoubleKeyPair* first, DoubleKeyPair* last);

namespace detail {
struct IndexPayloadPair {
    int32_t key;
    uint64_t payload;
};

// Packs keys and payloads into pairs, sorts them and unpacks them again.
template <class Less>
void sortIndicesWithPayload(int32_t* first, int32_t* last, void* payload, Less less) {
    std::ptrdiff_t n = last - first;
    if (n < 2) return;
    std::unique_ptr<IndexPayloadPair[]> pairs(new IndexPayloadPair[static_cast<std::size_t>(n)]);
    auto* bytes = static_cast<unsigned char*>(payload);
    for (std::ptrdiff_t k = 0; k < n; ++k) {
        pairs[k].key = first[k];
        std::memcpy(&pairs[k].payload, bytes + 8 * k, 8);
    }
    pdq::pdqsort(pairs.get(), pairs.get() + n, less);
    for (std::ptrdiff_t k = 0; k < n; ++k) {
        first[k] = pairs[k].key;
        std::memcpy(bytes + 8 * k, &pairs[k].payload, 8);
    }
}
}  // namespace detail

template <class T>
concept EightBytePayload = sizeof(T) == 8 && std::is_trivially_copyable_v<T>;

// Sorts the keys [first, last) ascending and moves the 8-byte payload that starts at
// `payload` (doubles or pointers) with them. Fewer than two keys: nothing is touched.
template <EightBytePayload T>
void sortIndicesWithValues(int32_t* first, int32_t* last, T* payload) {
    detail::sortIndicesWithPayload(first, last, payload, std::less<int32_t>());
}

// The same with a caller-supplied ordering of the keys.
template <EightBytePayload T, class Less>
void sortIndicesWithValuesBy(int32_t* first, int32_t* last, T* payload, Less less) {
    detail::sortIndicesWithPayload(first, last, payload, less);
}

// Sorts the values [first, last) ascending and moves the ints at `indices` with them: many
// distinct values by the digits of their ordered keys, few values, or values with repeats or
// NaN, by comparisons (which give equal values the order they always had). Fewer than two
// values: nothing is touched.
void sortValuesWithIndices(double* first, double* last, int32_t* indices);
// Work space of sortValuesWithIndices kept from call to call: a caller that sorts a million
// values again and again keeps one, so that its arrays take pages from the system once
// rather than freshly zeroed ones at every call. Two arrays rather than one of twice the
// size: one block would pass the size above which the allocator always maps its own pages.
// Both are written before they are read, so growing them writes nothing.
struct ValueSortWork {
    struct Record {
        uint64_t key;  // orderedKeyOf the value
        int64_t index;
    };
    std::vector<Record, UninitializedAllocator<Record>> records, scratch;
};
// The same sort with the caller's work space (grown when too small).
void sortValuesWithIndices(double* first, double* last, int32_t* indices, ValueSortWork& work);
// Accepts or refuses the order of the digit passes for values of which some are equal: `sorted`
// holds the n records in ascending order, equal values in the order they came.
using TieOrderCheck = std::function<bool(const ValueSortWork::Record* sorted, std::ptrdiff_t n)>;
// The same sort, except that equal values keep the order of the digit passes when `keepTies`
// accepts it (a caller whose choices cannot depend on the order of those values); else the
// comparison sort orders them, as above.
void sortValuesWithIndices(double* first, double* last, int32_t* indices, ValueSortWork& work,
                           const TieOrderCheck& keepTies);

// For k < count with line m = list[k] of a compressed storage (starts, lengths):
// out[k] = sum of weights[minorIndex[e]] * values[e] over the entries e of m, in entry
// order; with values null the weights alone are summed (a pattern hash).
void computeRowDotProducts(const int32_t* lengths, const int32_t* starts,
                           const int32_t* minorIndex, const double* values,
                           const double* weights, const int32_t* list, double* out,
                           int32_t count);

// Sorts the unsigned keys [first, last) ascending: many keys by 8-bit digits, lowest first
// (a pass over the keys per digit whatever their count), few by comparisons. `scratch` is
// work space the caller may keep between calls.
void radixSortKeys(uint32_t* first, uint32_t* last, std::vector<uint32_t>& scratch);
void radixSortKeys(uint64_t* first, uint64_t* last, std::vector<uint64_t>& scratch);

// An unsigned key that orders as the double does (NaN excluded): the sign bit flipped for
// non-negative values, every bit for negative ones.
inline uint64_t orderedKeyOf(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits >> 63 ? ~bits : bits | (uint64_t(1) << 63);
}
inline double valueOfOrderedKey(uint64_t key) {
    const uint64_t bits = key >> 63 ? key & ~(uint64_t(1) << 63) : ~key;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// ceil(x * 10^digits) / 10^digits.
double roundUpToDecimals(double x, int digits);

// Orders two records by their first int field (the leading 4 bytes of the record).
template <class Record>
    requires std::is_standard_layout_v<Record> && (sizeof(Record) >= sizeof(int32_t))
bool lessByFirstInt(const Record& a, const Record& b) {
    int32_t ka, kb;
    std::memcpy(&ka, &a, sizeof ka);
    std::memcpy(&kb, &b, sizeof kb);
    return ka < kb;
}

}  // namespace Tarvo

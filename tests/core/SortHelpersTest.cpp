#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "core/SortHelpers.h"

using namespace Tarvo;

namespace {

std::vector<int32_t> makeKeys(const std::string& pattern, int32_t n) {
    std::vector<int32_t> keys(static_cast<std::size_t>(n));
    std::mt19937 rng(12345u + static_cast<unsigned>(n));
    for (int32_t i = 0; i < n; ++i) {
        if (pattern == "sorted") keys[i] = i;
        else if (pattern == "reversed") keys[i] = n - i;
        else if (pattern == "organ") keys[i] = i < n / 2 ? i : n - i;
        else if (pattern == "equal") keys[i] = 7;
        else if (pattern == "few") keys[i] = static_cast<int32_t>(rng() % 5) - 2;
        else keys[i] = static_cast<int32_t>(rng() % 1000000) - 500000;
    }
    return keys;
}

// Checks that keys ascend, agree with a std::sort reference, and that each payload
// (the original position) still travels with its own key.
void expectSortedWithPayload(const std::vector<int32_t>& original,
                             const std::vector<int32_t>& keys,
                             const std::vector<int64_t>& payload) {
    std::vector<int32_t> reference = original;
    std::sort(reference.begin(), reference.end());
    ASSERT_EQ(keys, reference);
    std::vector<char> seen(original.size(), 0);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        ASSERT_GE(payload[i], 0);
        ASSERT_LT(payload[i], static_cast<int64_t>(original.size()));
        ASSERT_EQ(original[payload[i]], keys[i]);
        ASSERT_EQ(seen[payload[i]], 0);
        seen[payload[i]] = 1;
    }
}

}  // namespace

TEST(SortHelpers, IndicesWithValuesAgreeWithReference) {
    for (int32_t n : {0, 1, 2, 23, 24, 25, 128, 129, 1000, 100000}) {
        for (const char* pattern : {"random", "sorted", "reversed", "organ", "equal", "few"}) {
            SCOPED_TRACE(std::string(pattern) + " n=" + std::to_string(n));
            std::vector<int32_t> original = makeKeys(pattern, n);
            std::vector<int32_t> keys = original;
            std::vector<int64_t> payload(static_cast<std::size_t>(n));
            std::iota(payload.begin(), payload.end(), 0);
            sortIndicesWithValues(keys.data(), keys.data() + n, payload.data());
            expectSortedWithPayload(original, keys, payload);
        }
    }
}

TEST(SortHelpers, DoublePayloadAndCustomOrder) {
    std::vector<int32_t> keys{5, 1, 4, 1, 3};
    std::vector<double> values{50, 10, 40, 11, 30};
    sortIndicesWithValues(keys.data(), keys.data() + 5, values.data());
    EXPECT_EQ(keys, (std::vector<int32_t>{1, 1, 3, 4, 5}));
    EXPECT_EQ(values[2], 30);
    EXPECT_EQ(values[4], 50);
    EXPECT_EQ(values[0] + values[1], 21);

    int a = 0, b = 0, c = 0;
    std::vector<int32_t> k2{3, 1, 2};
    std::vector<int*> ptrs{&c, &a, &b};
    sortIndicesWithValuesBy(k2.data(), k2.data() + 3, ptrs.data(), std::less<int32_t>());
    EXPECT_EQ(ptrs, (std::vector<int*>{&a, &b, &c}));
}

TEST(SortHelpers, ShortRangesAreNotRead) {
    int32_t key = 3;
    sortIndicesWithValues(&key, &key + 1, static_cast<double*>(nullptr));
    sortIndicesWithValues(&key, &key, static_cast<double*>(nullptr));
    double v = 2.0;
    sortValuesWithIndices(&v, &v + 1, nullptr);
    EXPECT_EQ(key, 3);
    EXPECT_EQ(v, 2.0);
}

TEST(SortHelpers, ValuesWithIndicesAndDoubleKeys) {
    for (int32_t n : {23, 24, 129, 5000}) {
        std::mt19937 rng(static_cast<unsigned>(n));
        std::vector<double> values(static_cast<std::size_t>(n));
        for (auto& v : values) v = static_cast<double>(rng() % 97) * 0.5 - 10.0;
        std::vector<double> original = values;
        std::vector<int32_t> idx(static_cast<std::size_t>(n));
        std::iota(idx.begin(), idx.end(), 0);
        sortValuesWithIndices(values.data(), values.data() + n, idx.data());
        std::vector<double> reference = original;
        std::sort(reference.begin(), reference.end());
        EXPECT_EQ(values, reference);
        for (int32_t i = 0; i < n; ++i) EXPECT_EQ(original[idx[i]], values[i]);
    }
    std::vector<DoubleKeyPair> pairs{{2.5, 1}, {-1.0, 2}, {0.0, 3}};
    pdqsortByDoubleKey(pairs.data(), pairs.data() + 3);
    EXPECT_EQ(pairs[0].payload, 2);
    EXPECT_EQ(pairs[2].payload, 1);
}

TEST(SortHelpers, ValuesWithIndicesKeepTheComparisonOrder) {
    // Many values go by their digits unless they repeat: the result, equal values included,
    // is bit for bit the one of the comparison sort.
    struct Case {
        const char* what;
        int32_t n;
        int distinct;  // 0: continuous values, else values from this many
        bool zeros;    // a -0 and a +0 among them
        bool nan;
    };
    const Case cases[] = {{"distinct", 100000, 0, false, false}, {"distinct with one zero", 5000, 0, true, false},
                          {"repeats", 100000, 1000, false, false}, {"all equal", 5000, 1, false, false},
                          {"both zeros", 5000, 0, true, false},   {"nan", 5000, 0, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::mt19937_64 rng(uint64_t(c.n) + uint64_t(c.distinct));
        std::uniform_real_distribution<double> spread(-1e3, 1e3);
        std::vector<double> values(size_t(c.n));
        for (double& v : values) v = c.distinct ? double(rng() % uint64_t(c.distinct)) - 7.0 : spread(rng);
        if (c.zeros) values[17] = -0.0;
        if (c.zeros && std::string(c.what) == "both zeros") values[4000] = 0.0;
        if (c.nan) values[99] = std::nan("");
        std::vector<DoubleKeyPair> reference(values.size());
        for (size_t k = 0; k < values.size(); ++k) reference[k] = {values[k], int64_t(k)};
        pdqsortByDoubleKey(reference.data(), reference.data() + reference.size());
        std::vector<int32_t> idx(values.size());
        std::iota(idx.begin(), idx.end(), 0);
        sortValuesWithIndices(values.data(), values.data() + c.n, idx.data());
        for (size_t k = 0; k < values.size(); ++k) {
            ASSERT_EQ(idx[k], reference[k].payload) << k;
            ASSERT_EQ(orderedKeyOf(values[k]), orderedKeyOf(reference[k].key)) << k;
        }
    }
}

TEST(SortHelpers, TieCheckChoosesBetweenInputOrderAndComparisonOrder) {
    // Values with repeats, enough for the digit passes: an accepting check keeps equal values in
    // the order they came; a refusing one gives the comparison sort's order; distinct values
    // never ask.
    struct Case {
        const char* what;
        int distinct;  // 0: continuous values
        bool accept;
        bool asked;
    };
    const Case cases[] = {{"repeats, accepted", 300, true, true},
                          {"repeats, refused", 300, false, true},
                          {"distinct", 0, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t n = 20000;
        std::mt19937_64 rng(7);
        std::uniform_real_distribution<double> spread(-1e3, 1e3);
        std::vector<double> values(static_cast<size_t>(n));
        for (double& v : values) v = c.distinct ? double(rng() % uint64_t(c.distinct)) - 7.0 : spread(rng);
        std::vector<DoubleKeyPair> reference(values.size());
        for (size_t k = 0; k < values.size(); ++k) reference[k] = {values[k], int64_t(k)};
        if (c.accept) {
            std::stable_sort(reference.begin(), reference.end(),
                             [](const DoubleKeyPair& a, const DoubleKeyPair& b) { return a.key < b.key; });
        } else {
            pdqsortByDoubleKey(reference.data(), reference.data() + reference.size());
        }
        std::vector<int32_t> idx(values.size());
        std::iota(idx.begin(), idx.end(), 0);
        bool asked = false;
        ValueSortWork work;
        sortValuesWithIndices(values.data(), values.data() + n, idx.data(), work,
                              [&](const ValueSortWork::Record* sorted, std::ptrdiff_t count) {
                                  asked = true;
                                  EXPECT_EQ(count, n);
                                  for (std::ptrdiff_t k = 1; k < count; ++k)
                                      EXPECT_LE(valueOfOrderedKey(sorted[k - 1].key), valueOfOrderedKey(sorted[k].key));
                                  return c.accept;
                              });
        EXPECT_EQ(asked, c.asked);
        for (size_t k = 0; k < values.size(); ++k) {
            ASSERT_EQ(idx[k], reference[k].payload) << k;
            ASSERT_EQ(values[k], reference[k].key) << k;
        }
    }
}

TEST(SortHelpers, FallbackMergeSortIsStableAndCorrect) {
    // An allowance of 1 sends the first bad partition to the merge-sort fallback; the
    // fallback itself is checked directly, including merges with a too small buffer.
    for (int32_t n : {10, 40, 1000, 70000}) {
        std::vector<int32_t> original = makeKeys("few", n);
        std::vector<IndexValuePair> pairs(static_cast<std::size_t>(n));
        for (int32_t i = 0; i < n; ++i) pairs[i] = {original[i], static_cast<double>(i)};
        pdq::stableMergeSort(pairs.data(), pairs.data() + n, std::less<int32_t>());
        for (int32_t i = 1; i < n; ++i) {
            ASSERT_LE(pairs[i - 1].key, pairs[i].key);
            if (pairs[i - 1].key == pairs[i].key) {
                ASSERT_LT(pairs[i - 1].value, pairs[i].value);
            }
        }
    }
    std::vector<IndexValuePair> runs;
    for (int i = 0; i < 50; ++i) runs.push_back({2 * i, 0.0});
    for (int i = 0; i < 30; ++i) runs.push_back({3 * i, 1.0});
    IndexValuePair buffer[4];
    std::less<int32_t> less;
    pdq::mergeRuns(runs.data(), runs.data() + 50, runs.data() + 80, buffer, 4, less);
    for (std::size_t i = 1; i < runs.size(); ++i) {
        ASSERT_LE(runs[i - 1].key, runs[i].key);
        if (runs[i - 1].key == runs[i].key) {
            ASSERT_LT(runs[i - 1].value, runs[i].value);
        }
    }

    std::vector<int32_t> original = makeKeys("organ", 5000);
    std::vector<IndexValuePair> pairs(original.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) pairs[i] = {original[i], double(original[i])};
    pdqsortIndexValuePairs(pairs.data(), pairs.data() + pairs.size(), std::less<int32_t>(), 1,
                           true);
    std::sort(original.begin(), original.end());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        ASSERT_EQ(pairs[i].key, original[i]);
        ASSERT_EQ(pairs[i].value, double(original[i]));
    }
}

TEST(SortHelpers, RadixSortAgreesWithReference) {
    // Few keys (compared), many keys with every 16-bit digit in play, many keys that share
    // their high digits (passes skipped), and keys that are all alike.
    std::mt19937_64 rng(7);
    struct Case {
        const char* what;
        size_t count;
        uint64_t mask;
    };
    const Case cases[] = {{"few", 100, ~uint64_t(0)},
                          {"many", 100000, ~uint64_t(0)},
                          {"low digits only", 100000, 0xffff},
                          {"one key", 5000, 0}};
    std::vector<uint32_t> scratch32;
    std::vector<uint64_t> scratch64;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint64_t> wide(c.count);
        for (uint64_t& k : wide) k = (rng() & c.mask) | (c.mask ? 0 : 42);
        std::vector<uint32_t> narrow(wide.begin(), wide.end());
        std::vector<uint64_t> wideReference = wide;
        std::vector<uint32_t> narrowReference = narrow;
        std::sort(wideReference.begin(), wideReference.end());
        std::sort(narrowReference.begin(), narrowReference.end());
        radixSortKeys(wide.data(), wide.data() + wide.size(), scratch64);
        radixSortKeys(narrow.data(), narrow.data() + narrow.size(), scratch32);
        EXPECT_EQ(wide, wideReference);
        EXPECT_EQ(narrow, narrowReference);
    }
}

TEST(SortHelpers, OrderedKeysOfDoubles) {
    const std::vector<double> ascending{-1e300, -2.5, -1e-300, 0.0, 1e-300, 3.0, 1e300};
    for (size_t k = 0; k < ascending.size(); ++k) {
        EXPECT_EQ(valueOfOrderedKey(orderedKeyOf(ascending[k])), ascending[k]);
        if (k > 0) {
            EXPECT_LT(orderedKeyOf(ascending[k - 1]), orderedKeyOf(ascending[k]));
        }
    }
}

TEST(SortHelpers, RowDotProductsRoundingAndRecordOrder) {
    // Two columns of a 3-row matrix: column 0 = {0: 2, 2: 3}, column 1 = {1: -1}.
    int32_t starts[] = {0, 2}, lengths[] = {2, 1}, minor[] = {0, 2, 1};
    double values[] = {2, 3, -1}, weights[] = {0.5, 10, 100};
    int32_t list[] = {1, 0};
    double out[2];
    computeRowDotProducts(lengths, starts, minor, values, weights, list, out, 2);
    EXPECT_EQ(out[0], -10.0);
    EXPECT_EQ(out[1], 301.0);
    computeRowDotProducts(lengths, starts, minor, nullptr, weights, list, out, 2);
    EXPECT_EQ(out[0], 10.0);
    EXPECT_EQ(out[1], 100.5);

    EXPECT_DOUBLE_EQ(roundUpToDecimals(1.231, 2), 1.24);
    EXPECT_DOUBLE_EQ(roundUpToDecimals(-1.239, 2), -1.23);

    struct Rec {
        int32_t first;
        double other;
    };
    EXPECT_TRUE(lessByFirstInt(Rec{1, 9}, Rec{2, 0}));
    EXPECT_FALSE(lessByFirstInt(Rec{2, 0}, Rec{2, 1}));
}

// The index sort through a comparator, and the bounded formatter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "ipm/misc/IndexSort.h"

using namespace Tarvo;

namespace {

struct Keys {
    std::vector<int> key;
    int calls = 0;
    int depth = 0, maxDepth = 0;
};

int compareKeys(void* data, int32_t a, int32_t b) {
    auto* k = static_cast<Keys*>(data);
    ++k->calls;
    return k->key[size_t(a)] < k->key[size_t(b)] ? -1 : k->key[size_t(a)] > k->key[size_t(b)] ? 1 : 0;
}

void expectSortedPermutation(const Keys& keys, const std::vector<int32_t>& perm) {
    std::vector<int32_t> seen = perm;
    std::sort(seen.begin(), seen.end());
    for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], int32_t(i));
    for (size_t i = 1; i < perm.size(); ++i)
        ASSERT_LE(keys.key[size_t(perm[i - 1])], keys.key[size_t(perm[i])]) << "position " << i;
}

TEST(IndexSort, SmallCases) {
    Keys keys{{30, 10, 20}};
    std::vector<int32_t> perm(3, -1);
    indexSort(perm.data(), compareKeys, &keys, 3);
    EXPECT_EQ(perm, (std::vector<int32_t>{1, 2, 0}));

    Keys one{{5}};
    int32_t p1 = -1;
    indexSort(&p1, compareKeys, &one, 1);
    EXPECT_EQ(p1, 0);
    EXPECT_EQ(one.calls, 0);
    int32_t untouched = -9;
    indexSort(&untouched, compareKeys, &one, 0);
    EXPECT_EQ(untouched, -9);
}

TEST(IndexSort, LargeInputsOfEveryShapeComeOutAscending) {
    std::mt19937 rng(31);
    std::vector<std::pair<const char*, std::vector<int>>> shapes;
    shapes.push_back({"26 equal", std::vector<int>(26, 4)});
    std::vector<int> descending(1000), threeValues(1000), random(1000), ascending(1000);
    for (int i = 0; i < 1000; ++i) {
        descending[size_t(i)] = 1000 - i;
        ascending[size_t(i)] = i;
        threeValues[size_t(i)] = int(rng() % 3);
        random[size_t(i)] = int(rng() % 100000);
    }
    shapes.push_back({"descending", descending});
    shapes.push_back({"three values", threeValues});
    shapes.push_back({"random", random});
    shapes.push_back({"ascending", ascending});
    shapes.push_back({"all equal", std::vector<int>(1000, 7)});
    for (auto& [name, key] : shapes) {
        Keys keys{key};
        std::vector<int32_t> perm(key.size());
        indexSort(perm.data(), compareKeys, &keys, int32_t(key.size()));
        SCOPED_TRACE(name);
        expectSortedPermutation(keys, perm);
        // Far from quadratic (n^2 / 2 = 500000 comparisons for 1000 keys).
        EXPECT_LT(keys.calls, 60000);
    }
    // The range sorts on a range the caller filled.
    Keys keys{{9, 8, 7, 6, 5, 4, 3, 2, 1, 0}};
    std::vector<int32_t> perm{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    indexShellSort(perm.data(), compareKeys, &keys, 2, 6);
    EXPECT_EQ(perm, (std::vector<int32_t>{0, 1, 6, 5, 4, 3, 2, 7, 8, 9}));
}

TEST(FormatBounded, CutsAtTheBufferAndTerminates) {
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(formatBounded(buffer, sizeof buffer, "%s", "0123456789"), 7);
    EXPECT_STREQ(buffer, "0123456");
    EXPECT_EQ(formatBounded(buffer, sizeof buffer, "%d", 123), 3);
    EXPECT_STREQ(buffer, "123");
    EXPECT_EQ(formatBounded(buffer, sizeof buffer, "%s", "1234567"), 7);  // 7 + NUL fits exactly
    char err[1024];
    EXPECT_EQ(formatBounded(err, sizeof err, "IPS general error: code <%d>.\n", -2),
              int(std::strlen("IPS general error: code <-2>.\n")));
    EXPECT_EQ(formatBounded(buffer, 0, "%s", "abc"), 0);
}

}  // namespace

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <vector>

#include "reduce/IndexSetFamily.h"

namespace Tarvo {
namespace {

TEST(IndexSetFamilyTest, MasksAndSortedArrays) {
    IndexSetFamily family(2, 3);
    const char mask[] = {1, 0, 1};
    family.setFromMask(0, mask);
    std::vector<int32_t> members{7, 7, 7};
    EXPECT_EQ(family.toSortedArray(0, members), 2);
    EXPECT_EQ(members, (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(family.toMask(0), (std::vector<char>{1, 0, 1}));

    EXPECT_EQ(family.toSortedArray(1, members), 0);  // empty set: the previous array is replaced
    EXPECT_TRUE(members.empty());

    // Members at or above the universe survive a mask.
    family.insert(1, 1);
    family.insert(1, 5);
    const char zeros[] = {0, 0, 0};
    family.setFromMask(1, zeros);
    EXPECT_EQ(family.sets[1], (std::set<int32_t>{5}));
    EXPECT_EQ(family.toMask(1), (std::vector<char>{0, 0, 0}));
}

TEST(IndexSetFamilyTest, EditingOperations) {
    IndexSetFamily family(3, 6);
    const int32_t listed[] = {4, 2, 4};
    family.insert(1, 0);
    family.assign(1, 3, listed);
    EXPECT_EQ(family.sets[1], (std::set<int32_t>{2, 4}));

    family.insert(0, 4);
    family.insert(2, 4);
    family.insert(2, 1);
    family.eraseFromAll(4);
    EXPECT_TRUE(family.sets[0].empty());
    EXPECT_EQ(family.sets[1], (std::set<int32_t>{2}));
    EXPECT_EQ(family.sets[2], (std::set<int32_t>{1}));
    family.erase(2, 3);  // absent: no effect
    family.erase(2, 1);
    family.clear(1);
    EXPECT_TRUE(family.sets[1].empty() && family.sets[2].empty());
}

TEST(IndexSetFamilyTest, Resize) {
    IndexSetFamily family(3, 4);
    family.insert(0, 0);
    family.insert(0, 3);
    family.insert(2, 1);
    family.resize(2, 1);
    EXPECT_EQ(family.count, 1);
    EXPECT_EQ(family.universe, 2);
    ASSERT_EQ(family.sets.size(), 1u);
    EXPECT_EQ(family.sets[0], (std::set<int32_t>{0}));

    family.insert(0, 7);  // beyond the universe: untouched by growing the family
    family.resize(family.universe, family.count + 1);
    EXPECT_EQ(family.count, 2);
    EXPECT_EQ(family.sets[0], (std::set<int32_t>{0, 7}));
    EXPECT_TRUE(family.sets[1].empty());

    EXPECT_THROW(family.resize(-1, 1), std::length_error);
    EXPECT_THROW(IndexSetFamily(-2, 3), std::length_error);
}

}  // namespace
}  // namespace Tarvo

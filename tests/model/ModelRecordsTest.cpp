#include <gtest/gtest.h>

#include <vector>

#include "core/Exceptions.h"
#include "model/ModelRecords.h"

using namespace Tarvo;

TEST(SosSet, WeightRules) {
    struct Case {
        std::vector<int32_t> members;
        std::vector<double> given;  // empty: no weights
        std::vector<double> expected;
    };
    std::vector<Case> cases{
        {{4, 5, 6}, {5, 5, 5}, {0, 1, 2}},
        {{4, 5, 6}, {3, 1, 2}, {3, 1, 2}},
        {{7}, {9}, {0}},
        {{1, 2}, {}, {0, 1}},
    };
    for (const auto& c : cases) {
        SosSet set(static_cast<int32_t>(c.members.size()), 2, c.members.data(),
                   c.given.empty() ? nullptr : c.given.data());
        EXPECT_EQ(set.count, static_cast<int32_t>(c.members.size()));
        EXPECT_EQ(set.type, 2);
        EXPECT_EQ(set.members, c.members);
        EXPECT_EQ(set.weights, c.expected);
    }
}

TEST(SosSet, CopyIsDeepAndBadArgumentsAreRefused) {
    int32_t members[] = {1, 2};
    SosSet a(2, 1, members, nullptr);
    SosSet b(a);
    b.members[0] = 9;
    EXPECT_EQ(a.members[0], 1);
    EXPECT_THROW(SosSet(-1, 1, members, nullptr), ErrorException);
    EXPECT_THROW(SosSet(2, 1, nullptr, nullptr), ErrorException);
}

TEST(ColumnCone, DefaultRecord) {
    ColumnCone c;
    EXPECT_EQ(c, (ColumnCone{0, -1, 3, 3}));
}

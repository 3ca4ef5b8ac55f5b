#include <gtest/gtest.h>

#include "model/ProblemClass.h"

using namespace Tarvo;

TEST(ProblemClass, EachClassHoldsOneKindOfPart) {
    struct Case {
        bool quadratic;
        int64_t constraints;
        bool cones;
        int64_t discrete;
        ProblemClass expected;
    };
    const Case cases[] = {
        {false, 0, false, 0, ProblemClass::Linear},
        {true, 0, false, 0, ProblemClass::Quadratic},
        {false, 2, false, 0, ProblemClass::QuadraticallyConstrained},
        {false, 0, true, 0, ProblemClass::Conic},
        {false, 0, false, 3, ProblemClass::MixedInteger},
        {true, 1, false, 0, ProblemClass::QuadraticObjectiveWithConstraints},
        // Mixes that no class holds whole: refused rather than solved without a part.
        {true, 0, false, 1, ProblemClass::Unsupported},
        {false, 1, false, 1, ProblemClass::Unsupported},
        {false, 0, true, 1, ProblemClass::Unsupported},
        {true, 0, true, 0, ProblemClass::Unsupported},
        {false, 1, true, 0, ProblemClass::Unsupported},
        {true, 1, false, 1, ProblemClass::Unsupported},
        {true, 1, true, 1, ProblemClass::Unsupported},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chooseProblemClass({c.quadratic, c.constraints, c.cones, c.discrete}),
                  c.expected)
            << c.quadratic << c.constraints << c.cones << c.discrete;
}

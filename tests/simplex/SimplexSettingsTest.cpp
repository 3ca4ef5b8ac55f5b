#include <gtest/gtest.h>

#include <cmath>

#include "core/ParameterTable.h"
#include "simplex/SimplexSettings.h"

using namespace Tarvo;

// The settings decode the snapshot's exponents and switches once; the factor and row-product
// parts see the same values as a table-built FactorSettings and RowProductSettings.
TEST(SimplexSettings, ReadDecodesExponentsAndSwitches) {
    ParameterTable t;
    t.setSpxReal(SpxReal::SelectionBudgetExponent, 0.5);
    t.setSpxReal(SpxReal::MonitorToleranceExponent, -2.0);
    t.spxReal(SpxReal::MonitorPeriod).value = 0.5;  // below its range: truncates to 0, then at least 1
    t.setSpxReal(SpxReal::BiasBucketDiscountExponent, -3.0);
    t.setSpxReal(SpxReal::RandomSeed, 12.9);
    t.setSpxReal(SpxReal::LuDropTolerance, 1e-20);
    t.setSpxInt(SpxInt::DualStallCheck, 1);
    t.setSpxInt(SpxInt::UseRowCostBias, 0);
    t.setGeneralInt(GenInt::EnableDenseLU, 0);
    t.setFirstGeneralReal(7.0);
    t.spxReal(SpxReal::HarrisTolerance).maximum = 5e-7;

    const SimplexSettings s = SimplexSettings::read(t);
    EXPECT_EQ(s.selectionBudgetFactor, std::pow(10.0, 0.5));
    EXPECT_EQ(s.monitorTolerance, 1.0 + std::pow(10.0, -2.0));
    EXPECT_EQ(s.monitorPeriod, 1);
    EXPECT_EQ(s.biasBucketDiscount, 1.0 - std::pow(10.0, -3.0));
    EXPECT_EQ(s.randomSeed, 12u);
    EXPECT_EQ(s.harrisToleranceCap, 5e-7);
    EXPECT_EQ(s.maxTime, 7.0);
    EXPECT_TRUE(s.dualStallCheck);
    EXPECT_FALSE(s.useRowCostBias);
    EXPECT_FALSE(s.factor.denseLu);
    EXPECT_EQ(s.factor.dropTolerance, 1e-20);
    EXPECT_EQ(s.rowProduct().dropTolerance, RowProductSettings(t).dropTolerance);
    EXPECT_EQ(s.rowProduct().denseRatio, RowProductSettings(t).denseRatio);
    EXPECT_EQ(s.factor.maxUpdates, FactorSettings(t).maxUpdates);
    EXPECT_EQ(s.refactor.ratio, RefactorWeights(t).ratio);
    // Defaults: the column subset and the row cost bias as the table has them.
    const SimplexSettings d = SimplexSettings::read(ParameterTable());
    EXPECT_FALSE(d.dualColumnSubset);
    EXPECT_TRUE(d.useRowCostBias);
    EXPECT_EQ(d.harrisToleranceCap, 1e-6);
    EXPECT_EQ(d.monitorPeriod, 30);
}

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "core/Exceptions.h"
#include "model/ParameterSet.h"

using namespace Tarvo;

TEST(ParameterSet, DefaultsAndLookup) {
    ParameterSet set;
    EXPECT_EQ(set.ints().size(), 21u);
    EXPECT_EQ(set.reals().size(), 12u);
    EXPECT_EQ(set.strings().size(), 7u);
    ASSERT_NE(set.findInt("Method"), nullptr);
    EXPECT_EQ(set.findInt("Method")->value, -1);
    EXPECT_EQ(set.findInt("NumThreads")->value, 0);
    EXPECT_EQ(set.findInt("IPM/MaxIterations")->value, 400);
    EXPECT_EQ(set.findReal("MaxTime")->value, DBL_MAX);
    EXPECT_EQ(set.findString("Remote/Server")->value, "");
    EXPECT_EQ(set.findInt("method"), nullptr);
    EXPECT_EQ(set.findInt("MaxTime"), nullptr);
    EXPECT_EQ(set.findInt(" Method"), nullptr);
    for (const char* hidden : {"IPM/Method", "SolutionTarget", "strategy_root_heur"})
        EXPECT_EQ(set.findInt(hidden), nullptr) << hidden;
    for (const auto& e : set.ints()) EXPECT_EQ(set.findInt(e.name.c_str())->name, e.name);
    for (const auto& e : set.reals()) EXPECT_EQ(set.findReal(e.name.c_str())->name, e.name);
    for (const auto& e : set.strings()) EXPECT_EQ(set.findString(e.name.c_str())->name, e.name);
    EXPECT_EQ(set.findString("zzz"), nullptr);
    EXPECT_EQ(set.findString(""), nullptr);
}

TEST(ParameterSet, MakeTableChecksRangesAndKeepsTableOnFailure) {
    ParameterSet set;
    set.findReal("SPX/PrimalTolerance")->value = 0.001;
    set.findInt("Method")->value = 1;
    set.findString("Remote/Desc")->value = "job";
    ParameterTable table;
    set.makeTable(table);
    EXPECT_EQ(table.spxReal(0).value, 0.001);
    EXPECT_EQ(table.intValue(kGeneralGroup, 0), 1);
    EXPECT_EQ(table.stringDef(kGeneralGroup, 1).value, "job");

    ParameterTable untouched;
    untouched.setSpxInt(SpxInt::MaxIterations, 9);
    set.findReal("SPX/PrimalTolerance")->value = 0.002;
    EXPECT_THROW(set.makeTable(untouched), ArgumentOutOfRangeException);
    EXPECT_EQ(untouched.spxInt(SpxInt::MaxIterations).value, 9);
    EXPECT_EQ(set.findReal("SPX/PrimalTolerance")->value, 0.002);  // container keeps it

    set.findReal("SPX/PrimalTolerance")->value = std::nan("");
    EXPECT_THROW(set.makeTable(untouched), ArgumentOutOfRangeException);
    set.findReal("SPX/PrimalTolerance")->value = 1e-6;
    set.findInt("Method")->value = -3;
    EXPECT_THROW(set.makeTable(untouched), ArgumentOutOfRangeException);
}

TEST(ParameterSet, CopiesAreIndependent) {
    ParameterSet source;
    ParameterSet copy(source);
    copy.findInt("Presolve")->value = 0;
    EXPECT_EQ(source.findInt("Presolve")->value, -1);
    EXPECT_NE(copy.findInt("Presolve"), source.findInt("Presolve"));
    ParameterSet assigned;
    assigned = copy;
    EXPECT_EQ(assigned.findInt("Presolve")->value, 0);
    EXPECT_NE(assigned.findInt("Presolve"), copy.findInt("Presolve"));
}

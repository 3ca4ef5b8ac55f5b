#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <utility>

#include "core/Exceptions.h"
#include "core/ParameterTable.h"

using namespace Tarvo;

TEST(ParameterTable, CountsAndPublicLists) {
    ParameterTable t;
    const int ints[] = {24, 72, 20, 59}, reals[] = {1, 132, 16, 10}, strings[] = {7, 0, 0, 0};
    for (int g = 0; g < 4; ++g) {
        EXPECT_EQ(t.intCount(g), ints[g]);
        EXPECT_EQ(t.realCount(g), reals[g]);
        EXPECT_EQ(t.stringCount(g), strings[g]);
    }
    const char* publicInts[] = {"Method", "Presolve", "Dualization", "NumThreads", "EnableNetworkFlow",
                                "EnableStochasticLP", "SPX/ColumnGeneration", "SPX/CrashStart",
                                "SPX/MaxIterations", "SPX/PrimalPricing", "SPX/DualPricing",
                                "IPM/MaxIterations", "IPM/Emphasis", "MIP/MaxNodes", "MIP/MaxStallingNodes",
                                "MIP/MaxSols", "MIP/AllowDualPresolve", "MIP/DetectDisconnectedComponents",
                                "MIP/RootParallelism", "MIP/AutoConfiguration", "MIP/SolutionPoolSize"};
    const char* publicReals[] = {"MaxTime", "SPX/PrimalTolerance", "SPX/DualTolerance",
                                 "IPM/PrimalTolerance", "IPM/DualTolerance", "IPM/GapTolerance",
                                 "MIP/IntegerTolerance", "MIP/ObjectiveTolerance", "MIP/GapAbs",
                                 "MIP/GapRel", "MIP/LinearizationBigM", "MIP/Cutoff"};
    const char* publicStrings[] = {"Remote/Token", "Remote/Desc", "Remote/Server", "Remote/File/Model",
                                   "Remote/File/Param", "Remote/File/Soln", "Remote/File/Path"};
    auto pi = t.listPublicInts();
    auto pr = t.listPublicDoubles();
    auto ps = t.listPublicStrings();
    ASSERT_EQ(pi.size(), 21u);
    ASSERT_EQ(pr.size(), 12u);
    ASSERT_EQ(ps.size(), 7u);
    for (size_t i = 0; i < pi.size(); ++i) EXPECT_EQ(pi[i].get().name, publicInts[i]);
    for (size_t i = 0; i < pr.size(); ++i) EXPECT_EQ(pr[i].get().name, publicReals[i]);
    for (size_t i = 0; i < ps.size(); ++i) EXPECT_EQ(ps[i].get().name, publicStrings[i]);
}

TEST(ParameterTable, DefinitionsAreConsistent) {
    ParameterTable t;
    int placeholders = 0;
    for (const IntParamDef& d : t.listAllInts()) {
        EXPECT_LE(d.minimum, d.value) << d.name;
        EXPECT_LE(d.value, d.maximum) << d.name;
        placeholders += d.name == "CorvanthCloud";
    }
    for (const RealParamDef& d : t.listAllDoubles()) {
        EXPECT_LE(d.minimum, d.value) << d.name;
        EXPECT_LE(d.value, d.maximum) << d.name;
        EXPECT_FALSE(std::isinf(d.value) || std::isinf(d.minimum) || std::isinf(d.maximum));
        placeholders += d.name == "CorvanthCloud";
    }
    EXPECT_EQ(placeholders, 223);
    EXPECT_EQ(t.listAllInts().size(), 175u);
    EXPECT_EQ(t.listAllDoubles().size(), 159u);
    // Spot checks of keys, defaults and bounds.
    EXPECT_EQ(t.spxInt(27).name, "");
    EXPECT_EQ(t.spxInt(27).maximum, 10000);
    EXPECT_EQ(t.groupParam(17).value, -14);
    EXPECT_EQ(t.groupParam(17).minimum, -2147483647);
    EXPECT_EQ(t.groupParam(13).minimum, -2);
    EXPECT_EQ(t.spxReal(79).name, "advBasisRandom8");
    EXPECT_EQ(t.spxReal(79).value, 0.0);
    EXPECT_EQ(t.spxReal(72).value, 2.23153343161407);
    EXPECT_EQ(t.realValue(kGeneralGroup, 0), DBL_MAX);
    EXPECT_EQ(t.realDef(kMipGroup, 5).minimum, -DBL_MAX);
    EXPECT_EQ(t.intDef(kMipGroup, 16).name, "MIQCP/NLP-SOLVER (0:Ipopt 1:TARVEX)");
    EXPECT_EQ(t.spxReal(12).value, 1e80);
    EXPECT_EQ(t.intValue(kSimplexGroup, 49), 2147483647);
}

TEST(ParameterTable, RangeCheckedSetters) {
    ParameterTable t;
    EXPECT_NO_THROW(t.setGeneralInt(GenInt::NumThreads, 0));
    EXPECT_THROW(t.setGeneralInt(GenInt::Method, 3), ArgumentOutOfRangeException);
    EXPECT_EQ(t.intValue(kGeneralGroup, GenInt::Method), -1);
    EXPECT_THROW(t.setGeneralInt(GenInt::Method, -3), ArgumentOutOfRangeException);
    EXPECT_NO_THROW(t.setGeneralInt(GenInt::Method, -2));
    EXPECT_NO_THROW(t.setGeneralInt(GenInt::Method, 2));
    EXPECT_NO_THROW(t.setSpxReal(SpxReal::PrimalTolerance, 1e-9));
    EXPECT_NO_THROW(t.setSpxReal(SpxReal::PrimalTolerance, 0.001));
    EXPECT_THROW(t.setSpxReal(SpxReal::PrimalTolerance, 0.0011), ArgumentOutOfRangeException);
    EXPECT_EQ(t.spxReal(0).value, 0.001);
    EXPECT_THROW(t.setSpxReal(SpxReal::PrimalTolerance, std::nan("")), ArgumentOutOfRangeException);
    EXPECT_NO_THROW(t.setFirstGeneralReal(0));
    EXPECT_NO_THROW(t.setFirstGeneralReal(DBL_MAX));
    EXPECT_THROW(t.setFirstGeneralReal(-1), ArgumentOutOfRangeException);
    EXPECT_THROW(t.setIntByName("MIP/SolutionPoolSize", 65537), ArgumentOutOfRangeException);
    EXPECT_NO_THROW(t.setIntByName("MIP/SolutionPoolSize", 65536));
    EXPECT_THROW(t.setIntByName("strategy_tree_node", 2), ArgumentOutOfRangeException);
}

TEST(ParameterTable, SetByNameTakesFirstMatch) {
    ParameterTable t;
    t.setIntByName("", 77);
    EXPECT_EQ(t.spxInt(27).value, 77);
    EXPECT_THROW(t.setIntByName("MaxTime", 10), ArgumentOutOfRangeException);
    t.setDoubleByName("MaxTime", 10);
    EXPECT_EQ(t.realValue(kGeneralGroup, 0), 10.0);
    t.setDoubleByName("CorvanthCloud", 1e-13);
    EXPECT_EQ(t.spxReal(2).value, 1e-13);
    t.setIntByName("CorvanthCloud", 0);
    EXPECT_EQ(t.intValue(kGeneralGroup, 12), 0);
    EXPECT_THROW(t.setStringByName("CorvanthCloud", "x"), ArgumentOutOfRangeException);
    EXPECT_THROW(t.setIntByName("method", 1), ArgumentOutOfRangeException);
    t.setStringByName("Remote/Server", "http://localhost");
    EXPECT_EQ(t.stringDef(kGeneralGroup, 2).value, "http://localhost");
}

TEST(ParameterTable, CopiesAreIndependent) {
    ParameterTable source;
    ParameterTable copy(source);
    copy.setSpxInt(SpxInt::MaxIterations, 5);
    EXPECT_EQ(source.spxInt(SpxInt::MaxIterations).value, 2147483647);
    EXPECT_EQ(copy.spxInt(SpxInt::MaxIterations).value, 5);
    EXPECT_NE(&copy.spxInt(0), &source.spxInt(0));
    ParameterTable assigned;
    assigned = copy;
    EXPECT_EQ(assigned.spxInt(SpxInt::MaxIterations).value, 5);
    EXPECT_NE(&assigned.spxInt(SpxInt::MaxIterations), &copy.spxInt(SpxInt::MaxIterations));
    assigned = assigned;  // keeps its index
    EXPECT_EQ(assigned.spxInt(SpxInt::MaxIterations).value, 5);
    auto all = assigned.listAllInts();
    EXPECT_EQ(&all[24 + 12].get(), &assigned.spxInt(12));  // general first, then simplex by key
}

// New tables are copies of one table of the defaults, which no table's setter reaches; a move
// hands the definitions over where they are, and the index goes with them.
TEST(ParameterTable, NewTablesStartFromTheDefaultsAndMovesKeepDefinitionsInPlace) {
    ParameterTable changed;
    changed.setSpxInt(SpxInt::MaxIterations, 5);
    changed.setIntByName("Method", 1);
    const ParameterTable fresh;
    EXPECT_EQ(fresh.spxInt(SpxInt::MaxIterations).value, 2147483647);
    EXPECT_EQ(fresh.intValue(kGeneralGroup, GenInt::Method), -1);
    EXPECT_EQ(ParameterTable::defaults().spxInt(SpxInt::MaxIterations).value, 2147483647);

    const IntParamDef* held = &changed.spxInt(SpxInt::MaxIterations);
    ParameterTable moved(std::move(changed));
    EXPECT_EQ(&moved.spxInt(SpxInt::MaxIterations), held);
    EXPECT_EQ(moved.intValue(kGeneralGroup, GenInt::Method), 1);
    ParameterTable assigned;
    assigned = std::move(moved);
    EXPECT_EQ(&assigned.spxInt(SpxInt::MaxIterations), held);
    EXPECT_EQ(assigned.listAllInts().size(), size_t(24 + 72 + 20 + 59));
}

// The placeholder list names only rows without a name of their own, inside the table, in
// ascending and disjoint runs per group and type.
TEST(ParameterTable, PlaceholderRowsHaveNoNameOfTheirOwn) {
    ParameterTable t;
    int previousGroup = -1, previousType = -1, previousLast = -1;
    for (const ParamKeyRange& r : placeholderRows()) {
        ASSERT_LE(r.first, r.last);
        const int type = int(r.type);
        if (r.group == previousGroup && type == previousType) {
            EXPECT_GT(r.first, previousLast + 1);
        }
        previousGroup = r.group, previousType = type, previousLast = r.last;
        for (int key = r.first; key <= r.last; ++key) {
            ASSERT_LT(key, r.type == ParamValueType::Int ? t.intCount(r.group) : t.realCount(r.group));
            const std::string& name =
                r.type == ParamValueType::Int ? t.intDef(r.group, key).name : t.realDef(r.group, key).name;
            EXPECT_TRUE(name == "CorvanthCloud" || name.empty()) << r.group << " " << type << " " << key;
        }
    }
    // Rows the solver reads are not placeholders.
    for (const ParamKeyRange& r : placeholderRows()) {
        if (r.group != kSimplexGroup) continue;
        for (int key : {int(SpxInt::MaxUpdates), int(SpxInt::PerturbationDelay)})
            EXPECT_FALSE(r.type == ParamValueType::Int && key >= r.first && key <= r.last) << key;
        for (int key : {int(SpxReal::LuDropTolerance), int(SpxReal::DualResetShare)})
            EXPECT_FALSE(r.type == ParamValueType::Real && key >= r.first && key <= r.last) << key;
    }
}

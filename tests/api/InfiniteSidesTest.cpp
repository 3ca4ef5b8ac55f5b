// Bounds and sides at or beyond 1e20 are infinite at the interface. Lower values there are
// +infinity and upper values at or below -1e20 are -infinity: every call that takes such a
// value refuses it naming the line, and the model it leaves is written as MPS, LP and task
// files that read back as that model.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "ApiFixture.h"

using namespace apitest;

namespace {

const double kInf = HUGE_VAL;

// min x0 + 2 x1 with x0 in [0, 10], x1 in [-5, inf), r0: 1 <= x0 + x1 <= 5, r1: x0 - x1 <= 3.
void buildModel(Tvx_Mdl* m) {
    const double lower[] = {0, -5}, upper[] = {10, 1e20}, cost[] = {1, 2};
    const int starts[] = {0, 2, 4}, rows[] = {0, 1, 0, 1};
    const double values[] = {1, 1, 1, -1}, lhs[] = {1, -1e20}, rhs[] = {5, 3};
    ASSERT_EQ(Tvx_addRows(m, 2, lhs, rhs, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(Tvx_addCols(m, 2, lower, upper, cost, starts, rows, values, nullptr, nullptr), 0);
}

// What a file must keep of the model: counts, bounds, sides, costs and entries, by index.
std::vector<double> contentOf(Tvx_Mdl* m) {
    const int n = Tvx_getNumCols(m), rows = Tvx_getNumRows(m);
    std::vector<double> content = {double(n), double(rows), double(Tvx_getNumElements(m))};
    for (int j = 0; j < n; ++j) {
        double lower = 0, upper = 0, cost = 0;
        Tvx_getLbs(m, 1, &j, &lower);
        Tvx_getUbs(m, 1, &j, &upper);
        Tvx_getObjs(m, 1, &j, &cost);
        content.insert(content.end(), {lower, upper, cost});
        for (int i = 0; i < rows; ++i) {
            double entry = 0;
            Tvx_getElements(m, 1, &i, &j, &entry);
            content.push_back(entry);
        }
    }
    for (int i = 0; i < rows; ++i) {
        double lhs = 0, rhs = 0;
        Tvx_getLhss(m, 1, &i, &lhs);
        Tvx_getRhss(m, 1, &i, &rhs);
        content.insert(content.end(), {lhs, rhs});
    }
    return content;
}

class InfiniteSides : public ApiTest {
protected:
    // The model read back from a file written from `model` in the given form.
    std::vector<double> readBack(const std::string& suffix) {
        const std::string file = (dir.path() / ("model" + suffix)).string();
        const bool task = suffix == ".tvx";
        EXPECT_EQ(task ? Tvx_writeTask(model, file.c_str(), 1, 0, 0) : Tvx_writeProb(model, file.c_str()), 0)
            << suffix;
        Tvx_Mdl* back = nullptr;
        Tvx_createMdl(&back);
        Tvx_setLogToConsole(back, 0);
        EXPECT_EQ(task ? Tvx_readTask(back, file.c_str(), 1, 0, 0) : Tvx_readProb(back, file.c_str()), 0) << suffix;
        std::vector<double> content = contentOf(back);
        Tvx_freeMdl(&back);
        return content;
    }
    ProcessScratchDir dir{"tarvex_infinite_sides_"};
};

struct WrongWay {
    const char* what;
    std::function<TvxResult(Tvx_Mdl*)> call;
    const char* line;
};

}  // namespace

TEST_F(InfiniteSides, WrongWayValuesAreRefusedAndTheFilesKeepTheModel) {
    const int c0[] = {0}, c1[] = {1}, r0[] = {0}, r1[] = {1};
    const double big[] = {1e20}, inf[] = {kInf}, minusBig[] = {-1e20}, minusInf[] = {-kInf};
    const int one[] = {0};
    const double ones[] = {1};
    const WrongWay cases[] = {
        {"Tvx_setLbs 1e20", [&](Tvx_Mdl* m) { return Tvx_setLbs(m, 1, c0, big); },
         "Column 0: lower bound 1e+20 is +infinity (at or above 1e20): refused."},
        {"Tvx_setLbs inf", [&](Tvx_Mdl* m) { return Tvx_setLbs(m, 1, c1, inf); },
         "Column 1: lower bound inf is +infinity (at or above 1e20): refused."},
        {"Tvx_setUbs -1e20", [&](Tvx_Mdl* m) { return Tvx_setUbs(m, 1, c0, minusBig); },
         "Column 0: upper bound -1e+20 is -infinity (at or below -1e20): refused."},
        {"Tvx_setLhss inf", [&](Tvx_Mdl* m) { return Tvx_setLhss(m, 1, r1, inf); },
         "Row 1: left-hand side inf is +infinity (at or above 1e20): refused."},
        {"Tvx_setRhss -inf on the row [1, 5]", [&](Tvx_Mdl* m) { return Tvx_setRhss(m, 1, r0, minusInf); },
         "Row 0: right-hand side -inf is -infinity (at or below -1e20): refused."},
        {"the LB attribute", [](Tvx_Mdl* m) { return Tvx_setRealAttrIndex(m, "LB", 1, 1e30); },
         "Column 1: lower bound 1e+30 is +infinity (at or above 1e20): refused."},
        {"the UB attribute", [&](Tvx_Mdl* m) { return Tvx_setRealAttrArray(m, "UB", 1, 1, minusInf); },
         "Column 1: upper bound -inf is -infinity (at or below -1e20): refused."},
        {"the LHS attribute", [](Tvx_Mdl* m) { return Tvx_setRealAttrIndex(m, "LHS", 0, 2e20); },
         "Row 0: left-hand side 2e+20 is +infinity (at or above 1e20): refused."},
        {"the RHS attribute", [](Tvx_Mdl* m) { return Tvx_setRealAttrIndex(m, "RHS", 1, -1e25); },
         "Row 1: right-hand side -1e+25 is -infinity (at or below -1e20): refused."},
        {"Tvx_addCol with lower bound inf",
         [](Tvx_Mdl* m) { return Tvx_addCol(m, kInf, kInf, 1, 0, nullptr, nullptr, "x", 0); },
         "Column 2: lower bound inf is +infinity (at or above 1e20): refused."},
        {"Tvx_addCols whose second column has upper bound -1e20",
         [](Tvx_Mdl* m) {
             const double lower[] = {0, -1e30}, upper[] = {1, -1e20};
             return Tvx_addCols(m, 2, lower, upper, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
         },
         "Column 3: upper bound -1e+20 is -infinity (at or below -1e20): refused."},
        {"Tvx_addRow with sides [1e20, inf]",
         [&](Tvx_Mdl* m) { return Tvx_addRow(m, 1e20, kInf, 1, one, ones, "r"); },
         "Row 2: left-hand side 1e+20 is +infinity (at or above 1e20): refused."},
        {"Tvx_addRows whose second row has sides [1, -inf]",
         [](Tvx_Mdl* m) {
             const double lhs[] = {0, 1}, rhs[] = {1, -kInf};
             return Tvx_addRows(m, 2, lhs, rhs, nullptr, nullptr, nullptr, nullptr);
         },
         "Row 3: right-hand side -inf is -infinity (at or below -1e20): refused."},
        {"Tvx_addIndicator with left-hand side inf",
         [&](Tvx_Mdl* m) { return Tvx_addIndicator(m, 0, 1, kInf, kInf, 1, one, ones, "i"); },
         "Row 2: left-hand side inf is +infinity (at or above 1e20): refused."},
        {"Tvx_addIndicators with right-hand side -1e21",
         [&](Tvx_Mdl* m) {
             const char value[] = {1};
             const double lhs[] = {-kInf}, rhs[] = {-1e21};
             return Tvx_addIndicators(m, 1, one, value, lhs, rhs, nullptr, nullptr, nullptr, nullptr);
         },
         "Row 2: right-hand side -1e+21 is -infinity (at or below -1e20): refused."},
        {"Tvx_loadModel with a column's lower bound 1e30",
         [](Tvx_Mdl* m) {
             const int starts[] = {0, 1, 1}, rows[] = {0};
             const double values[] = {1}, lower[] = {0, 1e30}, upper[] = {1, kInf}, cost[] = {1, 1};
             const double lhs[] = {0}, rhs[] = {1};
             return Tvx_loadModel(m, 2, 1, starts, rows, values, lower, upper, cost, nullptr, 0, 1, lhs, rhs,
                                  nullptr, nullptr);
         },
         "Column 1: lower bound 1e+30 is +infinity (at or above 1e20): the model is not loaded."},
        {"Tvx_loadModel with a row's sides [1, -1e20]",
         [](Tvx_Mdl* m) {
             const int starts[] = {0, 0};
             const double lower[] = {0}, upper[] = {1}, cost[] = {1}, lhs[] = {1}, rhs[] = {-1e20};
             return Tvx_loadModel(m, 1, 1, starts, nullptr, nullptr, lower, upper, cost, nullptr, 0, 1, lhs, rhs,
                                  nullptr, nullptr);
         },
         "Row 0: right-hand side -1e+20 is -infinity (at or below -1e20): the model is not loaded."},
    };
    buildModel(model);
    const std::vector<double> base = contentOf(model);
    for (const WrongWay& c : cases) {
        SCOPED_TRACE(c.what);
        renewModel();
        buildModel(model);
        installResult(Tarvo::ModelStatus::Optimal);
        log.clear();
        EXPECT_EQ(c.call(model), -2000);
        EXPECT_EQ(log, std::string(c.line) + "\n");
        EXPECT_EQ(Tvx_getStatus(model), Tarvo::ModelStatus::Optimal);
        EXPECT_EQ(contentOf(model), base);
        for (const char* suffix : {".mps", ".lp", ".tvx"}) EXPECT_EQ(readBack(suffix), base) << suffix;
    }
}

// The right way round, values beyond 1e20 are infinite and read back as +-1e20, and the rows
// of indicator rows are held to the same rule.
TEST_F(InfiniteSides, RightWayValuesAreInfiniteAndIndicatorSidesFollowTheRule) {
    buildModel(model);
    const int c0[] = {0}, r0[] = {0};
    const double minusInf[] = {-kInf}, inf[] = {kInf};
    ASSERT_EQ(Tvx_setLbs(model, 1, c0, minusInf), 0);
    ASSERT_EQ(Tvx_setRhss(model, 1, r0, inf), 0);
    double lower = 0, rhs = 0;
    ASSERT_EQ(Tvx_getLbs(model, 1, c0, &lower), 0);
    ASSERT_EQ(Tvx_getRhss(model, 1, r0, &rhs), 0);
    EXPECT_EQ(lower, -1e20);
    EXPECT_EQ(rhs, 1e20);
    EXPECT_EQ(readBack(".mps"), contentOf(model));

    const int one[] = {0};
    const double ones[] = {1};
    ASSERT_EQ(Tvx_addIndicator(model, 1, 1, -kInf, 4, 1, one, ones, "i"), 0);
    log.clear();
    EXPECT_EQ(Tvx_setLhssIndicators(model, 1, one, inf), -2000);
    EXPECT_EQ(Tvx_setRhssIndicators(model, 1, one, minusInf), -2000);
    EXPECT_EQ(log,
              "Indicator row 0: left-hand side inf is +infinity (at or above 1e20): refused.\n"
              "Indicator row 0: right-hand side -inf is -infinity (at or below -1e20): refused.\n");
    double sides[2];
    ASSERT_EQ(Tvx_getLhssIndicators(model, 1, one, &sides[0]), 0);
    ASSERT_EQ(Tvx_getRhssIndicators(model, 1, one, &sides[1]), 0);
    EXPECT_EQ(sides[0], -1e20);
    EXPECT_EQ(sides[1], 4.0);
}

// Cone models whose linear part presolve takes away entirely or partly, solved from MPS files
// through the C interface: each ends OPTIMAL at its optimum (the answer checked with its cones
// by the answer checker) or with a status that is not OPTIMAL and, where no verdict is given,
// a non-zero code. None ends OPTIMAL outside its cones, none UNKNOWN with code 0; with and
// without "Presolve".
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "AnswerCheck.h"
#include "ScratchDir.h"
#include "api/ApiFixture.h"
#include "tarvex.h"

namespace {

// An MPS model over x0, x1, x2 with the cone (x0, x1, x2) of the given kind (1 quadratic,
// 2 rotated): the row lines after the objective row, the column, right-hand side and bound
// lines.
struct Case {
    const char* what;
    const char* rows;
    const char* columns;
    const char* rhs;
    const char* bounds;
    int coneKind;
    bool settled;    // presolve decides the model: `status` with code 0
    int status;      // the status presolve gives a settled model
    double optimum;  // the model's optimum, for status OPTIMAL

    std::string file() const {
        return std::string("NAME          CONE\nROWS\n N  obj\n") + rows + "COLUMNS\n" + columns + "RHS\n" + rhs +
               "BOUNDS\n" + bounds + "CSECTION  k1  0.0  " + (coneKind == 1 ? "QUAD" : "RQUAD") +
               "\n    x0\n    x1\n    x2\nENDATA\n";
    }
};

const char* const kTwoRows = " E  r1\n E  r2\n";
const char* const kThreeRows = " E  r1\n E  r2\n E  r3\n";
const char* const kFixByRows = "    x0  obj  1.0\n    x1  r1  1.0\n    x2  r2  1.0\n";
const char* const kFixAllByRows = "    x0  obj  1.0  r1  1.0\n    x1  r2  1.0\n    x2  r3  1.0\n";
const char* const kOnes = "    rhs  r1  1.0\n    rhs  r2  1.0\n";
const char* const kHeadAtLeastZero = " LO bnd  x0  0.0\n FR bnd  x1\n FR bnd  x2\n";
const char* const kAllFree = " FR bnd  x0\n FR bnd  x1\n FR bnd  x2\n";
const char* const kCostOnAll = "    x0  obj  1.0\n    x1  obj  1.0\n    x2  obj  1.0\n";
const char* const kCostOnAllFixedByRows =
    "    x0  obj  1.0  r1  1.0\n    x1  obj  1.0  r2  1.0\n    x2  obj  1.0  r3  1.0\n";

// min x0 (unless said otherwise) subject to the rows and the cone.
const Case kCases[] = {
    {"rows fix the members, head at least 0 (optimum sqrt 2): no rows, the cone left", kTwoRows, kFixByRows,
     kOnes, kHeadAtLeastZero, 1, false, 0, std::sqrt(2.0)},
    {"the members from x1 + x2 = 2 and x1 - x2 = 0", kTwoRows,
     "    x0  obj  1.0\n    x1  r1  1.0  r2  1.0\n    x2  r1  1.0  r2  -1.0\n", "    rhs  r1  2.0\n",
     kHeadAtLeastZero, 1, false, 0, std::sqrt(2.0)},
    {"a free head", kTwoRows, kFixByRows, kOnes, kAllFree, 1, false, 0, std::sqrt(2.0)},
    {"a head bounded above, the objective on a member: max x1 with x0 = 2, x2 = 1", kTwoRows,
     "    x0  r1  1.0\n    x1  obj  -1.0\n    x2  r2  1.0\n", "    rhs  r1  2.0\n    rhs  r2  1.0\n",
     " UP bnd  x0  5.0\n FR bnd  x1\n FR bnd  x2\n", 1, false, 0, -std::sqrt(3.0)},
    {"a rotated cone: 2 x0 x1 >= x2^2 with x1 = 1/2 and x2 = 1 (optimum 1)", kTwoRows, kFixByRows,
     "    rhs  r1  0.5\n    rhs  r2  1.0\n", " LO bnd  x0  0.0\n LO bnd  x1  0.0\n FR bnd  x2\n", 2, false, 0, 1.0},
    {"part of the rows stays: x1 + x2 >= 2", " G  r1\n", "    x0  obj  1.0\n    x1  r1  1.0\n    x2  r1  1.0\n",
     "    rhs  r1  2.0\n", kHeadAtLeastZero, 1, false, 0, std::sqrt(2.0)},
    {"every member fixed inside the cone: presolve settles the cone (optimum 2)", kThreeRows, kFixAllByRows,
     "    rhs  r1  2.0\n    rhs  r2  1.0\n    rhs  r3  1.0\n", kAllFree, 1, true, 1, 2.0},
    {"every member fixed outside the cone: infeasible", kThreeRows, kFixAllByRows,
     "    rhs  r1  1.0\n    rhs  r2  1.0\n    rhs  r3  1.0\n", kAllFree, 1, true, 2, 0.0},
    // min x0 + x1 + x2 with (x0, x1, x2) fixed at (2, 1, 1), inside the cone: optimum 4.
    {"every member fixed by its bounds, no rows", "", kCostOnAll, "", " FX bnd  x0  2.0\n FX bnd  x1  1.0\n FX bnd  x2  1.0\n",
     1, true, 1, 4.0},
    {"every member fixed by a row, the bounds at their defaults", kThreeRows, kCostOnAllFixedByRows,
     "    rhs  r1  2.0\n    rhs  r2  1.0\n    rhs  r3  1.0\n", "", 1, true, 1, 4.0},
    {"a rotated cone fixed by its bounds: 2 x0 x1 >= x2^2 at (1, 1, 1)", "", kCostOnAll, "",
     " FX bnd  x0  1.0\n FX bnd  x1  1.0\n FX bnd  x2  1.0\n", 2, true, 1, 3.0},
    {"fixed by its bounds outside the cone: infeasible", "", kCostOnAll, "",
     " FX bnd  x0  1.0\n FX bnd  x1  1.0\n FX bnd  x2  1.0\n", 1, true, 2, 0.0},
};

TEST(ConesPresolvedAway, EndAtTheOptimumOrWithoutOptimal) {
    const apitest::HomeGuard home(apitest::installationHome().c_str());
    const ProcessScratchDir dir("tarvex_cones_");
    for (const int presolve : {1, 0})
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.what) + ", Presolve " + std::to_string(presolve));
        const std::string path = (dir.path() / "cone.mps").string();
        std::ofstream(path) << c.file();
        Tvx_Mdl* model = nullptr;
        ASSERT_EQ(Tvx_createMdl(&model), 0);
        Tvx_setLogToConsole(model, 0);
        ASSERT_EQ(Tvx_setIntParam(model, "Presolve", presolve), 0);
        ASSERT_EQ(Tvx_readProb(model, path.c_str()), 0);
        const TvxResult code = Tvx_solveProb(model);
        const int status = Tvx_getStatus(model);
        if (c.settled) {
            EXPECT_EQ(code, 0);
            EXPECT_EQ(status, c.status);
        } else {
            // Solved: OPTIMAL at the optimum (below), or a failure code without OPTIMAL.
            EXPECT_TRUE((code == 0 && status == 1) || (code != 0 && status != 1)) << code << " " << status;
        }
        // Never UNKNOWN without a failure code.
        EXPECT_FALSE(code == 0 && status == 0);
        if (status == 1) {
            answercheck::ModelExtras extras;
            extras.cones.push_back({c.coneKind, {Tvx_getColIndex(model, "x0"), Tvx_getColIndex(model, "x1"),
                                                 Tvx_getColIndex(model, "x2")}});
            const answercheck::Report report = answercheck::checkAnswer(model, extras);
            EXPECT_TRUE(report.passes(1e-6)) << report.describe();
            double objective = NAN;
            ASSERT_EQ(Tvx_getRealAttr(model, "PrimalObjVal", &objective), 0);
            EXPECT_NEAR(objective, c.optimum, 1e-6);
        }
        Tvx_freeMdl(&model);
    }
}

}  // namespace

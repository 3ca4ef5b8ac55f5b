// Presolver C on Netlib problems: its passes in the order of its driver, the reduced model
// solved by the simplex flow without presolve, the chain replayed, and the restored solution
// judged against the model read from the file (primal and dual feasibility, statuses that
// agree with values and duals, exactly m basic entries) and its published optimum. Prints the
// rows, columns and entries each problem lost. The whole set runs in bench_presolve_c.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "BenchData.h"
#include "PresolverCRoundTrip.h"
#include "SimplexPresolverFixtures.h"
#include "io/MpsProblemData.h"

namespace {

struct Known {
    const char* file;
    double optimum;
};

// Problems on which the passes remove much, each solved in well under a second.
const Known kProblems[] = {
    {"afiro.mps.gz", -4.6475314286e+02},  {"agg.mps.gz", -3.5991767287e+07},    {"beaconfd.mps.gz", 3.3592485807e+04},
    {"bore3d.mps.gz", 1.3730803942e+03},  {"capri.mps.gz", 2.6900129138e+03},   {"e226.mps.gz", -1.8751929066e+01},
    {"etamacro.mps.gz", -7.5571521774e+02}, {"finnis.mps.gz", 1.7279096547e+05}, {"maros.mps.gz", -5.8063743701e+04},
    {"recipe.mps.gz", -2.6661600000e+02}, {"scagr7.mps.gz", -2.3313892548e+06}, {"scrs8.mps.gz", 9.0429695380e+02},
    {"seba.mps.gz", 1.5711600000e+04},    {"ship08s.mps.gz", 1.9200982105e+06}, {"standgub.mps.gz", 1.2576995000e+03},
    {"tuff.mps.gz", 2.9214776509e-01},    {"vtpbase.mps.gz", 1.2983146246e+05}, {"woodw.mps.gz", 1.3044763331e+00},
};

TEST(PresolverCNetlib, RestoredSolutionsAreOptimalForTheOriginalModels) {
    TARVEX_SKIP_WITHOUT(testdata::benchFiles("netlib", kProblems));
    for (const Known& known : kProblems) {
        SCOPED_TRACE(known.file);
        const auto problem = Tarvo::readMpsProblemData(tarvexBenchFile("netlib", known.file));
        const presolvetest::RoundTrip trip = presolvectest::roundTripC(*problem);
        std::printf("%-16s rows -%d  columns -%d  entries -%d\n", known.file, problem->numRows() - trip.rowsLeft,
                    problem->numColumns() - trip.columnsLeft, problem->numNonzeros() - trip.nonzerosLeft);
        ASSERT_EQ(trip.presolveStatus, 0);
        ASSERT_EQ(trip.reducedStatus, Tarvo::ModelStatus::Optimal);
        ASSERT_TRUE(trip.restored);
        const presolvebtest::Kkt k = presolvebtest::kktOf(*problem, *trip.restored);
        EXPECT_LE(k.largest(), 1e-6) << k.describe();
        EXPECT_EQ(k.basicCount(), problem->numRows());
        // Published optima leave the objective constant out.
        const double error = std::min(kkt::relativeError(trip.errors.objective, known.optimum),
                                      kkt::relativeError(trip.errors.costTimesX, known.optimum));
        EXPECT_LE(error, 1e-6);
    }
}

}  // namespace

namespace {

// Infeasible models end with the presolve status or reach the solver, which finds them
// infeasible; nothing else happens to them.
TEST(PresolverCNetlib, InfeasibleModelsStayInfeasible) {
    const char* files[] = {"bgdbg1.mps", "bgetam.mps", "bgprtr.mps",  "box1.mps",   "chemcom.mps", "cplex2.mps",
                           "ex72a.mps",  "forest6.mps", "galenet.mps", "gran.mps",  "greenbea.mps", "itest2.mps",
                           "itest6.mps", "klein1.mps", "klein2.mps",  "pang.mps",   "qual.mps",    "refinery.mps",
                           "woodinfe.mps"};
    TARVEX_SKIP_WITHOUT(testdata::benchFiles("netlib-infeas", files));
    for (const char* file : files) {
        SCOPED_TRACE(file);
        const auto problem = Tarvo::readMpsProblemData(tarvexBenchFile("netlib-infeas", file));
        const presolvetest::RoundTrip trip = presolvectest::roundTripC(*problem);
        std::printf("%-14s presolve status %d, reduced status %d\n", file, trip.presolveStatus, trip.reducedStatus);
        if (trip.presolveStatus != 0) {
            EXPECT_EQ(trip.presolveStatus, Tarvo::ModelStatus::InfeasibleOrUnbounded);
            continue;
        }
        EXPECT_TRUE(trip.reducedStatus == Tarvo::ModelStatus::Infeasible ||
                    trip.reducedStatus == Tarvo::ModelStatus::InfeasibleOrUnbounded)
            << trip.reducedStatus;
    }
}

}  // namespace

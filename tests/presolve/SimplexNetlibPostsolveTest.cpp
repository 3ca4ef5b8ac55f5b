// Presolve, solve and postsolve of the Netlib problems: the reduced model goes through the
// simplex flow without presolve (or presolve alone empties it), and the postsolved
// solution must satisfy the KKT conditions of the model read from the file and reach its
// published optimum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "BenchData.h"
#include "../../bench/NetlibOptima.h"
#include "PresolveRoundTrip.h"
#include "SimplexPresolverFixtures.h"
#include "io/MpsProblemData.h"

using namespace Tarvo;
using presolvebtest::Kkt;
using presolvebtest::kktOf;

namespace {

struct Outcome {
    int32_t reducedColumns = 0, reducedRows = 0;
    std::unique_ptr<ModelResult> result;
};

// Presolve with every pass (`fromInterior`: the driver variant of the interior flow), the
// simplex flow without presolve on the reduced model, postsolve.
Outcome presolveSolvePostsolve(const ProblemData& original, bool fromInterior = false) {
    ParameterTable params;
    PresolveSettings settings;
    settings.postsolveStatusCheck = 0;
    std::unique_ptr<ProblemData> presolved = original.clone();
    std::unique_ptr<SimplexPresolver> state = buildSimplexPresolver(*presolved, params, 2.5);
    PresolveActionPtr head = runSimplexPresolvePasses(*state, settings, fromInterior);
    Outcome outcome;
    std::unique_ptr<ProblemData> reduced = buildReducedProblemB(*state, *presolved);
    outcome.reducedColumns = reduced->numColumns();
    outcome.reducedRows = reduced->numRows();
    std::unique_ptr<ModelResult> reducedResult = outcome.reducedColumns == 0 && outcome.reducedRows == 0
                                                     ? presolvebtest::emptyReducedResult(*reduced, params)
                                                     : presolvetest::solveBySimplexFlow(*reduced);
    outcome.result = postsolveResult(head, std::move(state), *reduced, *presolved, *reducedResult, params, settings);
    return outcome;
}

struct Known {
    const char* file;
    double optimum;
    double tolerance = 1e-6;  // relative, on the objective
    double kktTolerance = 1e-6;
};

// The Netlib problems that the benchmarks' mid-size list leaves out, with their published
// optima. The unscaled simplex run of this test reaches pilot.ja's reduced optimum only to
// about 1.4e-6 (the simplex flow with its scaling to 3e-7); its reduced model holds a row
// whose side 2309 goes back to 0 in postsolve, so that the reduced solve's 5e-10 relative
// error there comes back as 1.2e-6.
const Known kOtherNetlib[] = {
    {"afiro.mps.gz", -4.6475314286e+02},    {"afiro.mps.bz2", -4.6475314286e+02},
    {"sc50a.mps.gz", -6.4575077059e+01},    {"sc50b.mps.gz", -7.0000000000e+01},
    {"kb2.mps.gz", -1.7499001299e+03},      {"recipe.mps.gz", -2.6661600000e+02},
    {"sc205.mps.gz", -5.2202061212e+01},    {"beaconfd.mps.gz", 3.3592485807e+04},
    {"standgub.mps.gz", 1.2576995000e+03},  {"pilot.ja.mps.bz2", -6.1131344111e+03, 2e-6, 2e-6},
    {"fit2d.mps.gz", -6.8464293294e+04},
};

// The largest problems, in tests of their own. The simplex alone reaches pilot's optimum
// only to 7e-6, with or without presolve.
const Known kLargeNetlib[] = {
    {"greenbea.mps.gz", -7.2555248130e+07},
    {"pilot.mps.gz", -5.5748972929e+02, 1e-5},
};
const Known kDfl001 = {"dfl001.mps.gz", 1.1266396047e+07};

void checkPostsolvedOptimum(const Known& known, bool fromInterior = false) {
    SCOPED_TRACE(known.file);
    const std::unique_ptr<ProblemData> original = readMpsProblemData(tarvexBenchFile("netlib", known.file));
    Outcome o = presolveSolvePostsolve(*original, fromInterior);
    ASSERT_EQ(o.result->status, ModelStatus::Optimal);
    const Kkt k = kktOf(*original, *o.result, known.kktTolerance);
    EXPECT_LE(k.largest(), known.kktTolerance) << k.describe();
    EXPECT_EQ(k.basicCount(), original->numRows());
    // Published optima of models with an objective constant leave it out.
    double cx = 0.0;
    for (int32_t j = 0; j < original->numColumns(); ++j) cx += original->objective()[j] * o.result->primal[size_t(j)];
    const double error =
        std::min(std::fabs(cx - original->objectiveConstant - known.optimum), std::fabs(cx - known.optimum));
    EXPECT_LE(error, known.tolerance * std::max(1.0, std::fabs(known.optimum)));
}

TEST(SimplexNetlibPostsolve, PostsolvedSolutionsAreKktConsistentAndOptimal) {
    TARVEX_SKIP_WITHOUT(testdata::benchFiles("netlib", kMidSizeNetlib));
    TARVEX_SKIP_WITHOUT(testdata::benchFiles("netlib", kOtherNetlib));
    for (const KnownOptimum& known : kMidSizeNetlib) checkPostsolvedOptimum({known.file, known.optimum});
    for (const Known& known : kOtherNetlib) checkPostsolvedOptimum(known);
}

TEST(SimplexNetlibPostsolve, InteriorVariantPostsolvedSolutionsAreKktConsistentAndOptimal) {
    TARVEX_SKIP_WITHOUT(testdata::benchFiles("netlib", kMidSizeNetlib));
    TARVEX_SKIP_WITHOUT(testdata::benchFiles("netlib", kOtherNetlib));
    for (const KnownOptimum& known : kMidSizeNetlib) checkPostsolvedOptimum({known.file, known.optimum}, true);
    for (const Known& known : kOtherNetlib) checkPostsolvedOptimum(known, true);
}

TEST(SimplexNetlibPostsolve, InteriorVariantLargestProblems) {
#if defined(TARVEX_SANITIZED)
    GTEST_SKIP() << "the largest problems run in the plain build only";
#endif
    TARVEX_SKIP_WITHOUT(testdata::benchFiles("netlib", kLargeNetlib));
    TARVEX_SKIP_WITHOUT(tarvexBenchFile("netlib", kDfl001.file));
    for (const Known& known : kLargeNetlib) checkPostsolvedOptimum(known, true);
    checkPostsolvedOptimum(kDfl001, true);
}

TEST(SimplexNetlibPostsolve, LargestProblems) {
#if defined(TARVEX_SANITIZED)
    GTEST_SKIP() << "the largest problems run in the plain build only";
#endif
    TARVEX_SKIP_WITHOUT(testdata::benchFiles("netlib", kLargeNetlib));
    for (const Known& known : kLargeNetlib) checkPostsolvedOptimum(known);
}

TEST(SimplexNetlibPostsolve, Dfl001) {
#if defined(TARVEX_SANITIZED)
    GTEST_SKIP() << "the largest problems run in the plain build only";
#endif
    TARVEX_SKIP_WITHOUT(tarvexBenchFile("netlib", kDfl001.file));
    checkPostsolvedOptimum(kDfl001);
}

// Infeasible models end in the presolver's exception or reach the solver, which then
// finds them infeasible; nothing else happens to them.
TEST(SimplexNetlibPostsolve, InfeasibleModels) {
    const std::string dir = testdata::benchSet("netlib-infeas");
    TARVEX_SKIP_WITHOUT(dir);
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".mps") continue;  // the folder also holds bases and solutions
        SCOPED_TRACE(entry.path().filename().string());
        const std::unique_ptr<ProblemData> original = readMpsProblemData(entry.path().string());
        try {
            Outcome o = presolveSolvePostsolve(*original);
            EXPECT_TRUE(o.result->status == ModelStatus::Infeasible ||
                        o.result->status == ModelStatus::InfeasibleOrUnbounded)
                << o.result->status;
        } catch (const PresolveStatusException&) {
        }
    }
}

}  // namespace

// Crossover from interior points of the small Netlib problems: both start variants end with a
// basis of exactly m basic variables that is optimal at the published optimum, checked from
// the model independently of what the engine measured.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "EngineTestSupport.h"
#include "io/MpsProblemData.h"
#include "simplex/crossover/CrossoverEngine.h"

using namespace enginetest;

namespace {

struct Known {
    const char* file;
    double optimum;
};

const Known kSmallNetlib[] = {
    {"afiro.mps.gz", -4.6475314286e+02},   {"sc50a.mps.gz", -6.4575077059e+01},
    {"sc50b.mps.gz", -7.0000000000e+01},   {"adlittle.mps.gz", 2.2549496316e+05},
    {"blend.mps.gz", -3.0812149846e+01},   {"share2b.mps.gz", -4.1573224074e+02},
    {"stocfor1.mps.gz", -4.1131976219e+04}, {"kb2.mps.gz", -1.7499001299e+03},
    {"recipe.mps.gz", -2.6661600000e+02},  {"israel.mps.gz", -8.9664482186e+05},
};

// The crossover module's logic: a run whose cannot-find end is normal, the status decided by
// the infeasibility counts, the two factorisation parameters put back. Returns whether the
// run ended with a cannot-find exception.
bool crossoverModule(LpRun& run, int variant) {
    ProblemData& p = *run.problem;
    CrossoverEngine engine(p.numRows(), p.numColumns(), variant);
    const double pivotTolerance = run.params.spxReal(SpxReal::SmallPivot).value;
    const double dropTolerance = run.params.spxReal(SpxReal::LuDropTolerance).value;
    bool normalEnd = false;
    try {
        engine.run(p, *run.result, run.factor, *run.matrix, run.pool, run.params, &run.control, run.logger);
    } catch (CannotFindEnteringVarException&) {
        normalEnd = true;
    } catch (CannotFindLeavingVarException&) {
        normalEnd = true;
    }
    ModelResult& r = *run.result;
    const int dualCount = r.numDualInfeasibilities + r.numFreeDualInfeasibilities + r.numSuperbasicDualInfeasibilities;
    r.status = r.numPrimalInfeasibilities == 0 && dualCount == 0 ? ModelStatus::Optimal : ModelStatus::Unknown;
    run.params.setSpxReal(SpxReal::SmallPivot, pivotTolerance);
    run.params.setSpxReal(SpxReal::LuDropTolerance, dropTolerance);
    return normalEnd;
}

// An interior point near the optimum in the result, with complementarity products about mu:
// a variable with a reduced cost stays within mu / |d| of its bound; basic and degenerate
// variables move 1e-3 inside and get reduced costs of mu / distance. Row activities are moved
// like columns (a small residual, as an interior method leaves it); every status becomes 4.
void pushIntoTheInterior(const ProblemData& p, ModelResult& r) {
    const double mu = 1e-10;
    const int total = p.numColumns() + p.numRows();
    for (int j = 0; j < total; ++j) {
        const double l = p.lower()[j], u = p.upper()[j];
        double& x = r.primal[size_t(j)];
        double& d = r.dual[size_t(j)];
        const bool lowerFinite = l > -1e100, upperFinite = u < 1e100;
        const bool withCost = r.basis[size_t(j)] != BasisStatus::Basic && std::fabs(d) > 1e-9;
        r.basis[size_t(j)] = BasisStatus::Superbasic;
        if (!lowerFinite && !upperFinite) {
            d = 0.0;
            continue;
        }
        const double width = lowerFinite && upperFinite ? u - l : 1e300;
        const double delta = std::min(withCost ? mu / std::fabs(d) : 1e-3, width / 3.0);
        if (lowerFinite && (!upperFinite || x - l <= u - x)) {
            x = std::max(x, l + delta);
            if (!withCost) d = mu / (x - l);
        } else {
            x = std::min(x, u - delta);
            if (!withCost) d = -mu / (u - x);
        }
    }
    r.status = ModelStatus::Unknown;
}

// Largest violation of the optimality conditions of a basis, from the model: bounds, nonbasic
// values at their bounds, and the signs of c - A^T y by status (y from the row entries).
double optimalityViolation(const ProblemData& p, const ModelResult& r) {
    const int n = p.numColumns(), m = p.numRows();
    double worst = largestViolation(p, r);
    for (int j = 0; j < n + m; ++j) {
        double d = r.dual[size_t(j)];
        if (j < n) {
            d = p.objective()[j];
            for (int k = p.columnStarts()[j]; k < p.columnStarts()[j + 1]; ++k)
                d -= p.values()[k] * r.dual[size_t(n + p.rowIndices()[k])];
        }
        const double x = r.primal[size_t(j)], l = p.lower()[j], u = p.upper()[j];
        switch (r.basis[size_t(j)]) {
        case BasisStatus::Basic: worst = std::max(worst, std::fabs(d)); break;
        case BasisStatus::AtLower: worst = std::max({worst, std::fabs(x - l), -d}); break;
        case BasisStatus::AtUpper: worst = std::max({worst, std::fabs(x - u), d}); break;
        case BasisStatus::Fixed: worst = std::max(worst, std::fabs(x - l)); break;
        default: worst = std::max({worst, std::fabs(d), std::fabs(x)}); break;
        }
    }
    return worst;
}

TEST(CrossoverNetlib, InteriorPointsEndInOptimalBases) {
    for (const Known& known : kSmallNetlib) {
        for (int variant : {1, 0}) {
            SCOPED_TRACE(std::string(known.file) + " variant " + std::to_string(variant));
            LpRun run(readMpsProblemData(tarvexBenchFile("netlib", known.file)));
            ASSERT_EQ(run.dualModule(), ModelStatus::Optimal);
            ProblemData& p = *run.problem;
            const int n = p.numColumns(), m = p.numRows();
            ModelResult& r = *run.result;
            pushIntoTheInterior(p, r);
            // The classification start needs a basis to keep: the slacks.
            if (variant == 0)
                for (int i = 0; i < m; ++i) r.basis[size_t(n + i)] = BasisStatus::Basic;
            r.simplexIterations = 0;
            const std::vector<double> lower(p.lower(), p.lower() + n + m), upper(p.upper(), p.upper() + n + m);
            const std::vector<double> cost(p.objective(), p.objective() + n + m);

            EXPECT_TRUE(crossoverModule(run, variant));
            EXPECT_EQ(r.status, ModelStatus::Optimal);
            int basic = 0;
            for (uint8_t s : r.basis) basic += s == BasisStatus::Basic;
            EXPECT_EQ(basic, m);
            const double objective = objectiveOf(p, r) - p.objectiveConstant;
            EXPECT_NEAR(objective, known.optimum, 1e-8 * std::max(1.0, std::fabs(known.optimum)));
            EXPECT_LT(optimalityViolation(p, r), 1e-6);
            EXPECT_EQ(std::vector<double>(p.lower(), p.lower() + n + m), lower);
            EXPECT_EQ(std::vector<double>(p.upper(), p.upper() + n + m), upper);
            EXPECT_EQ(std::vector<double>(p.objective(), p.objective() + n + m), cost);
        }
    }
}

}  // namespace

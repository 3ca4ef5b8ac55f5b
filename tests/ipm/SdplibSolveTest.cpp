// SDPLIB problems solved by the interior-point SDP solver through the driver, with the
// solution checked against the file itself: the objective against the known optimum, X and Z
// positive semidefinite by their eigenvalues, A(X) = b and Z = -F0 - sum y_i F_i by sums over
// the file's entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "BenchData.h"
#include "core/Lapack.h"
#include "SdpTestSupport.h"
#include "SdplibSupport.h"

using namespace Tarvo;
using sdptest::entryOf;
using sdptest::FileBlockMap;

namespace {

struct Known {
    const char* file;
    double optimum;
    // Relative: 1e-6, or for the README's fewer digits d the half unit 0.5 10^(1 - d) the
    // benchmark reads them to.
    double tolerance;
    // A model without a strictly feasible primal point: the run ends near the optimum when
    // its duality gap is held by the residuals (its point is checked all the same).
    bool nearOptimalEnough = false;
    // Iterations of the whole solve at most (0: no bound): twice the peers' counts.
    int32_t maxIterations = 0;
};

void PrintTo(const Known& k, std::ostream* os) { *os << k.file; }

// The smallest eigenvalue over the blocks of a block matrix, relative to its largest
// magnitude.
double smallestRelativeEigenvalue(const SdpBlockStructure& M) {
    double smallest = 1e300, largest = 0.0;
    for (int32_t k = 1; k <= M.blockCount; ++k) {
        const SdpDataBlock& b = M.blocks[k];
        const int32_t n = b.order;
        if (b.kind == SdpBlockKind::Diagonal) {
            for (int32_t i = 1; i <= n; ++i) {
                smallest = std::min(smallest, b.data[i]);
                largest = std::max(largest, std::fabs(b.data[i]));
            }
            continue;
        }
        std::vector<double> a(b.data, b.data + int64_t(n) * n);
        std::vector<double> w(static_cast<size_t>(n));
        EXPECT_EQ(lapack::syevd('N', 'U', n, a.data(), n, w.data()), 0);
        smallest = std::min(smallest, w.front());
        largest = std::max({largest, std::fabs(w.front()), std::fabs(w.back())});
    }
    return smallest / std::max(largest, 1.0);
}

// Solves the run's model by the interior-point solver on every structure, on one thread
// (the figures of the cases below are those of that run).
void solveHeld(ipmtest::DriverRun& run) {
    TvxSolverFactory held = builtInSolverFactory();
    held.structureTargets.fill(false);
    run.params.setInt(kGeneralGroup, GenInt::NumThreads, 1);
    run.build(held);
    ASSERT_EQ(run.driver->solve(), 0);
}

class SdplibSolve : public ::testing::TestWithParam<Known> {};

TEST_P(SdplibSolve, ReachesTheOptimumWithAFeasiblePoint) {
    const Known k = GetParam();
    const std::string path = sdptest::sdplibFile(k.file);
    TARVEX_SKIP_WITHOUT(path);
    ipmtest::DriverRun run(sdptest::readSdpaProblem(path));
    solveHeld(run);
    if (::testing::Test::HasFatalFailure()) return;
    auto& s = dynamic_cast<TvxSdpBase&>(*run.driver->solver());
    // The whole solve: a second run by the other formulation counts too.
    if (k.maxIterations > 0) { EXPECT_LE(run.driver->iterationCount(), k.maxIterations) << k.file; }
    if (k.nearOptimalEnough) {
        EXPECT_EQ(s.terminationCode, kTermSlowConvergence) << k.file;
        EXPECT_EQ(s.resultClass, ENM_SOL_STATUS_NEAR_OPTIMAL) << k.file;
    } else {
        EXPECT_EQ(s.terminationCode, kTermOptimal) << k.file;
        EXPECT_EQ(s.resultClass, ENM_SOL_STATUS_OPTIMAL);
    }

    SdpaData data;
    readSdpa(path, data);
    const FileBlockMap map(data);
    const int32_t m = data.constraintCount;
    // Both objectives of the file's pair: <F0, X> (maximised) and c'x with x = -y.
    double primal = 0.0, dual = 0.0;
    for (int32_t blk = 1; blk <= data.objective.blockCount; ++blk) {
        const SdpDataBlock& f = data.objective.block(blk);
        for (int32_t c = 1; c <= f.order; ++c)
            for (int32_t r = 1; r <= (f.kind == SdpBlockKind::Diagonal ? 0 : f.order); ++r)
                primal += f.data[int64_t(c - 1) * f.order + (r - 1)] * entryOf(s.X, map, blk, r, c);
        if (f.kind == SdpBlockKind::Diagonal)
            for (int32_t i = 1; i <= f.order; ++i) primal += f.data[i] * entryOf(s.X, map, blk, i, i);
    }
    for (int32_t i = 1; i <= m; ++i) dual -= data.rhs[size_t(i)] * s.y[i];
    const double scale = std::max(1.0, std::fabs(k.optimum));
    EXPECT_LE(std::fabs(primal - k.optimum) / scale, k.tolerance) << k.file << " primal " << primal;
    EXPECT_LE(std::fabs(dual - k.optimum) / scale, k.tolerance) << k.file << " dual " << dual;

    // X and Z positive semidefinite.
    EXPECT_GE(smallestRelativeEigenvalue(s.X), -1e-8) << k.file;
    EXPECT_GE(smallestRelativeEigenvalue(s.Z), -1e-8) << k.file;

    // A(X) = b and Z = -F0 - sum y_i F_i over the file's entries.
    SdpBlockStructure R;
    ASSERT_EQ(SdpBlockStructure::allocateLike(s.objectiveMatrix, R), 0);
    sdpMatZero(R);
    for (int32_t blk = 1; blk <= data.objective.blockCount; ++blk) {
        const SdpDataBlock& f = data.objective.block(blk);
        for (int32_t c = 1; c <= f.order; ++c)
            for (int32_t r = 1; r <= f.order; ++r) {
                if (f.kind == SdpBlockKind::Diagonal && r != c) continue;
                const double v = f.kind == SdpBlockKind::Diagonal ? f.data[r] : f.data[int64_t(c - 1) * f.order + (r - 1)];
                entryOf(R, map, blk, r, c) -= v;
            }
    }
    double residual = 0.0, bNorm = 0.0;
    for (int32_t i = 1; i <= m; ++i) {
        double ax = 0.0;
        for (const SdpaSparseBlock& rec : data.constraints[size_t(i) - 1]) {
            const bool diagonal = data.objective.block(rec.block).kind == SdpBlockKind::Diagonal;
            for (int32_t e = 1; e <= rec.count; ++e) {
                const int32_t r = rec.rows[size_t(e)], c = rec.columns[size_t(e)];
                const double v = rec.values[size_t(e)];
                ax += diagonal || r == c ? v * entryOf(s.X, map, rec.block, r, c)
                                         : v * (entryOf(s.X, map, rec.block, r, c) + entryOf(s.X, map, rec.block, c, r));
                entryOf(R, map, rec.block, r, c) -= v * s.y[i];
                if (!diagonal && r != c) entryOf(R, map, rec.block, c, r) -= v * s.y[i];
            }
        }
        residual += (ax - data.rhs[size_t(i)]) * (ax - data.rhs[size_t(i)]);
        bNorm += data.rhs[size_t(i)] * data.rhs[size_t(i)];
    }
    EXPECT_LE(std::sqrt(residual) / (1.0 + std::sqrt(bNorm)), 1e-6) << k.file;
    sdpMatAxpy(-1.0, s.Z, R);
    EXPECT_LE(sdpMatNormF(R) / (1.0 + sdpMatNormF(s.objectiveMatrix)), 1e-6) << k.file;
    SdpBlockStructure::free(R);
}

INSTANTIATE_TEST_SUITE_P(Sdplib, SdplibSolve,
                         // control1 and control6: their objectives fall with mu, so the relative
                         // gap stays near 1 for a dozen iterations while the primal-dual run
                         // converges; it is no run heading for no optimum (CSDP: 20 and 26
                         // iterations, no second run by the self-dual formulation). control6 ends
                         // held by its primal residual near 1e-8 times its dual.
                         ::testing::Values(Known{"control1.dat-s", 1.778463e+01, 1e-6, false, 40},
                                           Known{"control6.dat-s", 3.73044e+01, 5e-6, true, 52},
                                           Known{"truss1.dat-s", -8.999996e+00, 1e-6},
                                           // Ill-posed: y grows while the primal residual must
                                           // fall with it; the last directions, made in extended
                                           // precision, bring both objectives within 3e-6 of the
                                           // README's 2.0326, but their gap stays above the
                                           // tolerance, so the run ends near the optimum with its
                                           // best point, never as optimal.
                                           Known{"hinf1.dat-s", 2.0326e+00, 1e-5, true, 40},
                                           // The same kind: the extended-precision directions
                                           // bring it to the README's digits, at the edge of the
                                           // tolerances, and once they have spent their budget
                                           // the run ends with its best point instead of creeping
                                           // on in double precision (twice CSDP's 17 iterations
                                           // at most).
                                           Known{"hinf2.dat-s", 1.0967e+01, 1e-5, true, 34},
                                           // No strictly feasible primal point either: optimal
                                           // once the Schur system of its last iterations is solved
                                           // and turned into the direction in extended precision
                                           // (in double its primal residual is lost at mu 1e-6;
                                           // CSDP takes 18 iterations).
                                           Known{"hinf4.dat-s", 2.74764e+02, 5e-6, false, 36},
                                           // Dual feasible from its start: the tuning that holds
                                           // a dual feasible point's longer dual step to the
                                           // primal one takes 20 iterations (CSDP 21; 16 without
                                           // the dual half, which costs hinf15 twice as many).
                                           Known{"gpp100.dat-s", -4.49435e+01, 5e-6, false, 20},
                                           // No strictly feasible primal point (the README's 5
                                           // digits; CSDP takes 17 iterations).
                                           Known{"qap6.dat-s", -3.8144e+02, 5e-5, true, 34},
                                           // The value of both peers (the README gives -9.00001e+02):
                                           // its Schur pivots fall below 1e-12 near the optimum.
                                           Known{"truss7.dat-s", -9.000014e+02, 1e-6}),
                         [](const ::testing::TestParamInfo<Known>& info) {
                             std::string name = info.param.file;
                             return name.substr(0, name.find('.'));
                         });

}  // namespace

namespace {

// infp1 (primal infeasible in the file's convention, unbounded as solved): the primal-dual
// run heads for no optimum and ends once ten iterations gain nothing, so that the self-dual
// run certifies the model after about twenty iterations in all (the thirty-iteration
// slow-convergence test alone let the primal-dual run spend about thirty first).
TEST(SdplibSolveInfeasible, APrimalDualRunWithoutProgressHandsOverSoon) {
    const std::string path = sdptest::sdplibFile("infp1.dat-s");
    TARVEX_SKIP_WITHOUT(path);
    ipmtest::DriverRun run(sdptest::readSdpaProblem(path));
    solveHeld(run);
    if (::testing::Test::HasFatalFailure()) return;
    auto& s = dynamic_cast<TvxSdpBase&>(*run.driver->solver());
    EXPECT_EQ(s.terminationCode, kTermUnbounded);
    EXPECT_LE(run.driver->iterationCount(), 25);
}

}  // namespace

// Guards of the normal-equations system: pivots of a row that the sparse columns leave almost
// empty, outside diagonal additions beyond the low-rank room, the factorisation ladder's
// re-formed matrix and failed factorisations, a back end that cannot be replaced, and a
// right-hand side shared with the solution.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <vector>

#include "LinSysSpdTestSupport.h"

using namespace Tarvo;
using namespace ipmtest;

namespace {

// The Newton solve of the current factorisation for one right-hand side.
std::vector<double> newtonSolve(SpdRun& run, const std::vector<double>& rhs) {
    std::vector<double> sol(rhs.size(), 0.0);
    int32_t status = 0;
    EXPECT_EQ(run.system()->solveSplit(&run.ctx, 0, rhs.data(), 1, sol.data(), &status), 0);
    EXPECT_EQ(status, kIpsStatusNormal);
    return sol;
}

const std::vector<double> kRhs = {0.5, -1, 2, 0.25, 1, -2, 3};

// Row 1 of the fixture is covered by column 1 (weight 2e-14 here) and the dense column 2:
// with the regularisation on, its sparse pivot is reg² only. The pivot is lifted to the
// threshold 1e-8 and recorded; it stays in the Cholesky factor, and the split solve (dense
// column in product form, conjugate gradients against the true matrix) agrees with the
// unsplit one to working accuracy.
TEST(IpsLinSysSpdGuard, NearlyEmptyRowOfTheSparsePartIsRaisedAndCorrected) {
    std::vector<std::vector<double>> solutions;
    for (const std::vector<int32_t>& dense : {std::vector<int32_t>{}, std::vector<int32_t>{2}}) {
        SpdRun run(1, dense);
        run.setReal("Ips/Model/LinSysSpd/Reg", 4e-4);
        run.point->set({1, 2, 3, 4}, {1, 1e14, 1, 1});
        run.factorise();
        if (!dense.empty() && run.system()->perturbCount > 0) {
            EXPECT_EQ(run.system()->perturbCount, 1);
            EXPECT_EQ(run.system()->perturbRows[0], 1);
            EXPECT_NEAR(run.system()->perturbAmounts[0], 1e-8, 1e-12);
            EXPECT_TRUE(run.system()->perturbationsInFactor);
            EXPECT_TRUE(run.system()->productForm);
        }
        solutions.push_back(newtonSolve(run, kRhs));
    }
    ASSERT_EQ(solutions.size(), 2u);
    for (size_t i = 0; i < kRhs.size(); ++i)
        EXPECT_NEAR(solutions[1][i], solutions[0][i], 1e-11 * std::max(1.0, std::fabs(solutions[0][i]))) << i;
}

// Outside additions on every row with no room for perturbations (MaxPerts 0): the low-rank
// work grows and the correction takes all of them out again.
TEST(IpsLinSysSpdGuard, OutsideAdditionsBeyondTheRoomAreTakenOut) {
    for (int32_t backEnd : {0, int32_t(kLinSolDenseSid)}) {
        SpdRun run(1, {2});
        run.setInt("Ips/Model/LinSysSpd/MaxPerts", 0);
        TvxIpsLinSysSpd* s = run.system();
        ASSERT_EQ(s->initialize(&run.ctx), 0);
        if (backEnd > 0) {
            s->releaseLinSol(&run.ctx);
            ASSERT_EQ(createIpsLinSol(s, backEnd), 0);
            s->linSol->initialised = 1;
            if (s->linSol->hasInit() == 1) { ASSERT_EQ(s->linSol->init(&run.ctx), 0); }
        }
        const double additions[] = {0.5, 0.25, 2.0};
        s->lowerRightDiag = additions;
        int32_t status = 0;
        ASSERT_EQ(s->form(&run.ctx, &status), 0);
        ASSERT_EQ(s->perturbCount, 3);
        ASSERT_EQ(s->analyze(&run.ctx, &status), 0);
        ASSERT_EQ(s->factorize(&run.ctx, &status), 0);
        ASSERT_EQ(status, kIpsStatusNormal);
        const std::vector<double> sol = newtonSolve(run, kRhs), want = run.augmentedSolve(kRhs);
        for (size_t i = 0; i < kRhs.size(); ++i) EXPECT_NEAR(sol[i], want[i], 1e-9) << i << " kind " << backEnd;
        s->lowerRightDiag = nullptr;
    }
}

// A back end whose factorisations report scripted statuses and record the diagonal they saw.
class ScriptedFactor : public TvxIpsLinSol {
public:
    ScriptedFactor() : TvxIpsLinSol("Kolm", "scripted", kLinSolPositiveDefinite) {}
    int hasFactorize() override { return 1; }
    int factorize(TvxIpsContext*, TvxMatCmp* matrix, int32_t* status) override {
        diagonals.push_back(matrix->values[matrix->starts[0]]);
        *status = script.empty() ? kIpsStatusNormal : script.front();
        if (!script.empty()) script.pop_front();
        return 0;
    }
    int hasSolve() override { return 1; }
    // identity: L = I with the first right-hand side of each call cleared; else a failure.
    int solve(TvxIpsContext*, TvxMatCmp* matrix, const double* rhs, int32_t count, double* out, int32_t,
              int32_t* status) override {
        ++solves;
        if (!identity) return -1;
        const int64_t dim = matrix->rows;
        std::copy_n(rhs, dim * count, out);
        std::fill_n(out, dim, 0.0);
        *status = kIpsStatusNormal;
        return 0;
    }
    bool identity = false;
    void factorTypeName(const char** out) override { *out = "LLT"; }
    std::deque<int32_t> script;
    std::vector<double> diagonals;
    int32_t solves = 0;
};

// The set-up with its back end replaced by the scripted one, then one forming.
ScriptedFactor* scriptedAfterForm(SpdRun& run) {
    TvxIpsLinSysSpd* s = run.system();
    EXPECT_EQ(s->initialize(&run.ctx), 0);
    s->releaseLinSol(&run.ctx);
    ScriptedFactor* scripted = nullptr;
    EXPECT_EQ(createObject(&scripted), 0);
    s->linSol = scripted;
    int32_t status = 0;
    EXPECT_EQ(s->form(&run.ctx, &status), 0);
    return scripted;
}

TEST(IpsLinSysSpdGuard, LadderFactorisesTheRescaledMatrixAndSkipsTheCorrectionOfAFailure) {
    // A failure with scaling still undecided: the matrix is formed again with scaling and that
    // matrix is factorised, so factor and solve scaling agree.
    {
        SpdRun run;
        run.setInt("Ips/Model/LinSysSpd/PivotSetting", 0);
        run.setInt("Ips/Model/LinSysSpd/Scaling", 2);
        ScriptedFactor* scripted = scriptedAfterForm(run);
        scripted->script = {kIpsFactorizationFailed, kIpsStatusNormal};
        int32_t status = 0;
        ASSERT_EQ(run.system()->factorize(&run.ctx, &status), 0);
        EXPECT_EQ(status, kIpsStatusNormal);
        EXPECT_EQ(run.system()->scalingState, -1);
        EXPECT_TRUE(run.system()->rhsScaled());
        EXPECT_EQ(scripted->diagonals.size(), 2u);
    }
    // Dense columns and a factorisation that fails for good: the status stays -8002 and no
    // correction is prepared from the missing factor.
    {
        SpdRun run(1, {2});
        run.setInt("Ips/Model/LinSysSpd/PivotSetting", 0);
        ScriptedFactor* scripted = scriptedAfterForm(run);
        scripted->script = std::deque<int32_t>(20, kIpsFactorizationFailed);
        int32_t status = 0;
        ASSERT_EQ(run.system()->factorize(&run.ctx, &status), 0);
        EXPECT_EQ(status, kIpsFactorizationFailed);
        EXPECT_EQ(scripted->solves, 0);
    }
}

// An exactly singular capacitance matrix: Bunch-Kaufman's positive info sends it on to rook
// pivoting, whose positive info ends with -8002 (never a factor that no solve can use).
TEST(IpsLinSysSpdGuard, SingularCapacitanceEndsWithFactorisationFailure) {
    SpdRun run(1, {2});
    TvxIpsLinSysSpd* s = run.system();
    ASSERT_EQ(s->initialize(&run.ctx), 0);
    s->releaseLinSol(&run.ctx);
    ScriptedFactor* scripted = nullptr;
    ASSERT_EQ(createObject(&scripted), 0);
    s->linSol = scripted;
    scripted->identity = true;
    // V = [0, e_0] and one perturbation of 1 on row 0: S = [[z/x of column 2, 0], [0, 1 - 1]].
    const double additions[] = {1.0, 0.0, 0.0};
    s->lowerRightDiag = additions;
    int32_t status = 0;
    ASSERT_EQ(s->form(&run.ctx, &status), 0);
    ASSERT_EQ(s->perturbCount, 1);
    ASSERT_EQ(s->factorize(&run.ctx, &status), 0);
    EXPECT_EQ(status, kIpsFactorizationFailed);
    EXPECT_EQ(s->capacitanceKind, 2);
    s->lowerRightDiag = nullptr;
}

// The fallback back end cannot be created: the old one stays, answers every later step, and
// the switch reports the creation's code.
TEST(IpsLinSysSpdGuard, FailedReplacementKeepsTheBackEnd) {
    SpdRun run;
    run.factorise();
    TvxIpsLinSysSpd* s = run.system();
    TvxIpsLinSol* before = s->linSol;
    run.solver.linSysHolder->kinds[5] = kLinSolLorrinSqd;
    // The kept ordering is copied, then the new back end's storage cannot be had.
    mathFailAllocationsAfter(1);
    const int code = s->recreateLinSol(&run.ctx);
    mathFailAllocationsAfter(-1);
    EXPECT_EQ(code, -2);
    EXPECT_EQ(s->keptOldBackEnd, 1);
    EXPECT_EQ(s->linSol, before);
    int32_t status = 0;
    ASSERT_EQ(s->factorize(&run.ctx, &status), 0);
    EXPECT_EQ(status, kIpsStatusNormal);
    const std::vector<double> sol = newtonSolve(run, kRhs), want = run.augmentedSolve(kRhs);
    for (size_t i = 0; i < kRhs.size(); ++i) EXPECT_NEAR(sol[i], want[i], 1e-9) << i;
}

// The right-hand side may be the solution's own storage.
TEST(IpsLinSysSpdGuard, RightHandSideSharedWithTheSolution) {
    for (const std::vector<int32_t>& dense : {std::vector<int32_t>{}, std::vector<int32_t>{0}}) {
        SpdRun run(1, dense);
        run.factorise();
        std::vector<double> x = kRhs;
        int32_t status = 0;
        ASSERT_EQ(run.system()->solveSplit(&run.ctx, 0, x.data(), 1, x.data(), &status), 0);
        const std::vector<double> want = run.augmentedSolve(kRhs);
        for (size_t i = 0; i < kRhs.size(); ++i) EXPECT_NEAR(x[i], want[i], 1e-9) << i << " dense " << dense.size();
    }
}

}  // namespace

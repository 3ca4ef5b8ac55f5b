// The factorisation recovery of the normal-equations system against a scripted back end:
// the regularisation rungs, the switch to the indefinite back end and the refactor rule.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "LinSysSpdTestSupport.h"

using namespace Tarvo;
using namespace ipmtest;

namespace {

// A back end whose factorisations report scripted statuses and record the diagonal they saw.
class ScriptedLinSol : public TvxIpsLinSol {
public:
    ScriptedLinSol() : TvxIpsLinSol("Kolm", "scripted", kLinSolPositiveDefinite) {}
    int hasFactorize() override { return 1; }
    int factorize(TvxIpsContext*, TvxMatCmp* matrix, int32_t* status) override {
        diagonals.push_back(matrix->values[matrix->starts[0]]);
        *status = script.empty() ? kIpsStatusNormal : script.front();
        if (!script.empty()) script.pop_front();
        return 0;
    }
    int pivotEventCount() override { return pivotEvents; }
    int lowerPivotThreshold() override { return 1; }
    void factorTypeName(const char** out) override { *out = "LLT"; }
    std::deque<int32_t> script;
    std::vector<double> diagonals;
    int32_t pivotEvents = 0;
};

// The run with its back end replaced by the scripted one after the set-up.
struct LadderRun : SpdRun {
    ScriptedLinSol* scripted = nullptr;
    explicit LadderRun(int32_t pivotSetting, double reg) {
        setInt("Ips/Model/LinSysSpd/PivotSetting", pivotSetting);
        setInt("Ips/Model/LinSysSpd/Scaling", 0);
        setReal("Ips/Model/LinSysSpd/Reg", reg);
        TvxIpsLinSysSpd* s = system();
        EXPECT_EQ(s->initialize(&ctx), 0);
        s->releaseLinSol(&ctx);
        EXPECT_EQ(createObject(&scripted), 0);
        s->linSol = scripted;
        int32_t status = 0;
        EXPECT_EQ(s->form(&ctx, &status), 0);
    }
};

TEST(IpsLinSysSpdLadder, FailedFactorisationsRaiseTheRegularisationTenfold) {
    LadderRun run(0, 4e-4);
    run.scripted->script = {kIpsFactorizationFailed, kIpsFactorizationFailed, kIpsFactorizationFailed, kIpsStatusNormal};
    int32_t status = 0;
    ASSERT_EQ(run.system()->factorize(&run.ctx, &status), 0);
    EXPECT_EQ(status, kIpsStatusNormal);
    EXPECT_NEAR(run.system()->reg, 4e-1, 1e-15);
    const std::vector<double>& d = run.scripted->diagonals;
    ASSERT_EQ(d.size(), 4u);
    EXPECT_NEAR(d[1] - d[0], 1.6e-5, 1e-12);
    EXPECT_NEAR(d[2] - d[1], 1.6e-3, 1e-12);
    EXPECT_NEAR(d[3] - d[2], 1.6e-1, 1e-12);
    // At most ten attempts; the status stays -8002 and the result is 0.
    LadderRun failing(0, 4e-4);
    failing.scripted->script = std::deque<int32_t>(20, kIpsFactorizationFailed);
    ASSERT_EQ(failing.system()->factorize(&failing.ctx, &status), 0);
    EXPECT_EQ(status, kIpsFactorizationFailed);
    EXPECT_EQ(failing.scripted->diagonals.size(), 11u);
    // Without regularisation nothing is tried.
    LadderRun bare(0, 0.0);
    bare.scripted->script = std::deque<int32_t>(20, kIpsFactorizationFailed);
    ASSERT_EQ(bare.system()->factorize(&bare.ctx, &status), 0);
    EXPECT_EQ(status, kIpsFactorizationFailed);
    EXPECT_EQ(bare.scripted->diagonals.size(), 1u);
}

TEST(IpsLinSysSpdLadder, PivotSettingTwoRebuildsTheIndefiniteBackEnd) {
    LadderRun run(2, 4e-4);
    run.scripted->script = {kIpsFactorizationFailed};
    int32_t status = 0;
    ASSERT_EQ(run.system()->factorize(&run.ctx, &status), 0);
    EXPECT_EQ(status, kIpsStatusNormal);
    const char* name = nullptr;
    run.system()->linSol->factorTypeName(&name);
    EXPECT_STREQ(name, "LBLT");  // the dense Bunch-Kaufman back end of entry 5
    EXPECT_EQ(run.system()->reg, 4e-4);
}

TEST(IpsLinSysSpdLadder, WarningOfACholeskyBackEndGoesThroughTheRefactorRule) {
    LadderRun run(0, 4e-4);
    run.scripted->script = {kIpsNoRecovery};
    int32_t status = 0;
    ASSERT_EQ(run.system()->factorize(&run.ctx, &status), 0);
    EXPECT_EQ(status, kIpsStatusNormal);
    EXPECT_EQ(run.scripted->diagonals.size(), 1u);  // no pivot events: nothing factorised again
}

}  // namespace

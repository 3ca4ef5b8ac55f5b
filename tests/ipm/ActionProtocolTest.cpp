// The action protocol: base stubs, holders and their creators, resets, and the base of the
// linear-solver back ends.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "FrameworkTestSupport.h"
#include "ipm/action/TvxIpsLinSol.h"
#include "ipm/action/TvxIpsMerit.h"
#include "ipm/action/TvxIpsRefine.h"
#include "ipm/model/TvxIpsIterateInfo.h"

using namespace Tarvo;
using namespace ipmtest;

namespace {

// An action that counts its calls and can be told to fail its reset.
class Probe : public TvxIpsAction {
public:
    Probe(TvxIpsActionHolder* holder, int32_t kind, int32_t clockKind) : TvxIpsAction("src/Ips/Action/Probe", holder, kind, clockKind) {}
    int hasInit() override { return ipsAnswerYes(); }
    int init(TvxIpsContext*) override { return ++inits, initCode; }
    int hasReset() override { return ipsAnswerYes(); }
    int reset(TvxIpsContext*) override { return ++resets, resetCode; }
    int hasRelease() override { return ipsAnswerYes(); }
    int release(TvxIpsContext*) override { return ++*released, 0; }

    int inits = 0, resets = 0, initCode = 0, resetCode = 0;
    int* released = &spare;
    int spare = 0;
};

int probeFactory(TvxIpsAction** slot, TvxIpsContext*, TvxIpsActionHolder* holder, int32_t clockKind) {
    return createIpsAction<Probe>(slot, holder, 0, clockKind);
}
int badAllocFactory(TvxIpsAction**, TvxIpsContext*, TvxIpsActionHolder*, int32_t) {
    return ipsStatusOf([]() -> int { throw std::bad_alloc(); });
}
int invalidClockFactory(TvxIpsAction** slot, TvxIpsContext*, TvxIpsActionHolder* holder, int32_t) {
    return createIpsAction<Probe>(slot, holder, 1, 7);  // a clock of kind 7 cannot be made
}

class TestLinSol : public TvxIpsLinSol {
public:
    TestLinSol() : TvxIpsLinSol("Dense Cholesky", "Dense Cholesky", kLinSolPositiveDefinite) {}
    void factorTypeName(const char** out) override { *out = "LLT"; }
    int isLdlt(int32_t, int32_t, int32_t) override { return ldlt; }
    int hasReset() override { return resettable; }
    int reset(TvxIpsContext*) override { return ++resets, resetCode; }
    int ldlt = 0, resettable = 1, resets = 0, resetCode = 0;
};

TEST(IpsActionProtocol, BaseOperationsRaiseWithTheirUnit) {
    FrameworkRun run;
    Probe probe(nullptr, 0, kClockWall);
    TestLinSol linSol;
    TvxIpsMerit merit(nullptr, 0, kClockWall);
    TvxIpsIterateInfo info(3, nullptr, kClockWall);
    TvxIpsRefine refine(nullptr, 0);
    int32_t status = 0;
    expectFatal([&] { probe.TvxIpsAction::init(&run.ctx); }, "src/Ips/Action/Probe", 0, -1);
    expectFatal([&] { linSol.factorize(&run.ctx, nullptr, &status); }, "src/Ips/Action/TvxIpsLinSol", 0, -1);
    expectFatal([&] { linSol.TvxIpsLinSol::reset(&run.ctx); }, "src/Ips/Action/TvxIpsLinSol", 0, -1);
    expectFatal([&] { merit.meritPrimalDual(&run.ctx, nullptr, nullptr, &status); }, "src/Ips/Action/TvxIpsMerit", 0, -1);
    expectFatal([&] { info.compute(&run.ctx, &status); }, "src/Ips/Model/TvxIpsIterateInfo", 0, -1);
    expectFatal([&] { refine.finalRefine(&run.ctx, nullptr, 1, &status); }, "src/Ips/Action/TvxIpsRefine", 0, -1);
    // Queries of the base answer 0; the status is never touched by them.
    EXPECT_EQ(linSol.hasAnalyze() + linSol.hasSolve() + info.hasCompute() + refine.hasFinalRefine(), 0);
    EXPECT_EQ(status, 0);
}

TEST(IpsActionProtocol, HolderCreationFactoriesAndFreeing) {
    FrameworkRun run;
    const TvxIpsActionFactory factories[] = {probeFactory, nullptr, probeFactory};
    TvxIpsActionHolder* holder = nullptr;
    ASSERT_EQ(createIpsActionHolder(&holder, &run.ctx, 3, factories, 3), 0);
    EXPECT_EQ(holder->enabled, 0);
    EXPECT_EQ(holder->kind, 3);
    EXPECT_EQ(holder->current(), nullptr);  // kind = count means none
    EXPECT_NE(holder->at(0), nullptr);
    EXPECT_EQ(holder->at(1), nullptr);
    int released = 0;
    static_cast<Probe*>(holder->at(0))->released = &released;
    static_cast<Probe*>(holder->at(2))->released = &released;
    freeIpsActionHolder(&holder, &run.ctx);
    EXPECT_EQ(holder, nullptr);
    EXPECT_EQ(released, 2);
    freeIpsActionHolder(&holder, &run.ctx);  // twice through the same pointer: nothing
    TvxIpsActionHolder* none = nullptr;
    freeIpsActionHolder(&none, &run.ctx);

    // The first failing factory's code comes back at once; its slot stays empty.
    struct Case {
        TvxIpsActionFactory failing;
        int expected;
    };
    for (const Case& c : {Case{badAllocFactory, -2}, Case{invalidClockFactory, -1}}) {
        const TvxIpsActionFactory table[] = {probeFactory, c.failing, probeFactory};
        ASSERT_EQ(createIpsActionHolder(&holder, &run.ctx, 3, table, 3), c.expected);
        EXPECT_NE(holder->at(0), nullptr);
        EXPECT_EQ(holder->at(1), nullptr);
        EXPECT_EQ(holder->at(2), nullptr);
        freeIpsActionHolder(&holder, &run.ctx);
    }
}

TEST(IpsActionProtocol, FactoryOutOfMemoryLeavesNoObject) {
    FrameworkRun run;
    TvxIpsAction* slot = reinterpret_cast<TvxIpsAction*>(&run);
    {
        AllocationFailures failures(0);
        EXPECT_EQ(probeFactory(&slot, &run.ctx, nullptr, kClockWall), -2);
    }
    EXPECT_EQ(slot, nullptr);
    {
        AllocationFailures failures(1);  // the object, not its clock
        EXPECT_EQ(probeFactory(&slot, &run.ctx, nullptr, kClockWall), -2);
    }
    EXPECT_EQ(slot, nullptr);
    TvxIpsActionHolder* holder = nullptr;
    {
        AllocationFailures failures(1);  // the holder, not its array
        EXPECT_EQ(createIpsActionHolder(&holder, &run.ctx, 2, nullptr, 2), -2);
    }
    EXPECT_EQ(holder, nullptr);
}

TEST(IpsActionProtocol, InitialiseOnceAndResetHolder) {
    FrameworkRun run;
    const TvxIpsActionFactory factories[] = {probeFactory, probeFactory};
    TvxIpsActionHolder* holder = nullptr;
    ASSERT_EQ(createIpsActionHolder(&holder, &run.ctx, 2, factories, 2), 0);
    auto* first = static_cast<Probe*>(holder->at(0));
    auto* second = static_cast<Probe*>(holder->at(1));
    first->callCount = 9;
    ASSERT_EQ(initIpsAction(first, &run.ctx), 0);
    ASSERT_EQ(initIpsAction(first, &run.ctx), 0);
    EXPECT_EQ(first->inits, 1);
    EXPECT_EQ(first->callCount, 0);
    second->initCode = -77;  // a failing init leaves the flag set
    EXPECT_EQ(initIpsAction(second, &run.ctx), -77);
    EXPECT_EQ(second->initialised, 1);

    holder->enabled = 1;
    holder->kind = 0;
    second->resetCode = -5;
    EXPECT_EQ(resetIpsActionHolder(holder, &run.ctx, 2), -5);
    EXPECT_EQ(holder->kind, 2);  // set before the objects
    EXPECT_EQ(first->initialised, 0);
    EXPECT_EQ(second->initialised, 1);
    second->resetCode = 0;
    holder->kind = 1;
    first->initialised = 1;
    second->resetCode = -6;
    EXPECT_EQ(resetIpsActionHolder(holder, &run.ctx, 2, true), -6);
    EXPECT_EQ(holder->kind, 1);  // set only after every object was reset
    EXPECT_EQ(holder->enabled, 0);
    EXPECT_EQ(resetIpsActionHolder(nullptr, &run.ctx, 0), 0);
    freeIpsActionHolder(&holder, &run.ctx);
}

TEST(IpsLinSol, PartitionOrderingAndFlags) {
    TestLinSol s;
    EXPECT_STREQ(s.name, "Dense Cholesky");
    int32_t perm[] = {3, 1, 5, 2, 4};
    s.partitionOrdering(1, 5, perm);  // split 0: unchanged
    EXPECT_EQ(std::vector<int32_t>(perm, perm + 5), (std::vector<int32_t>{3, 1, 5, 2, 4}));
    s.reorderSplit = 2;
    s.partitionOrdering(1, 5, perm);
    EXPECT_EQ(std::vector<int32_t>(perm, perm + 5), (std::vector<int32_t>{5, 4, 3, 1, 2}));
    int32_t zeroBased[] = {0, 4, 1, 3, 2, 5};
    s.partitionOrdering(0, 6, zeroBased);
    EXPECT_EQ(std::vector<int32_t>(zeroBased, zeroBased + 6), (std::vector<int32_t>{4, 3, 5, 0, 1, 2}));

    EXPECT_EQ(s.usesLdlt(0, 0, 0), 0);
    s.ldlt = 7;
    EXPECT_EQ(s.usesLdlt(0, 0, 0), 1);
    EXPECT_EQ(s.useIndefinitePivoting(nullptr) + s.pivotEventCount() + s.lowerPivotThreshold(), 0);
    EXPECT_EQ(s.permutation(), nullptr);
}

TEST(IpsLinSol, ReleaseIfInitialized) {
    TestLinSol s;
    EXPECT_EQ(s.releaseIfInitialized(nullptr), 0);  // never initialised: nothing runs
    EXPECT_EQ(s.resets, 0);
    s.initialised = 1;
    s.resetCode = -8002;
    EXPECT_EQ(s.releaseIfInitialized(nullptr), -8002);
    EXPECT_EQ(s.initialised, 1);
    s.resetCode = 0;
    EXPECT_EQ(s.releaseIfInitialized(nullptr), 0);
    EXPECT_EQ(s.initialised, 0);
    EXPECT_EQ(s.resets, 2);
    s.initialised = 1;
    s.resettable = 0;
    EXPECT_EQ(s.releaseIfInitialized(nullptr), 0);
    EXPECT_EQ(s.initialised, 0);
    EXPECT_EQ(s.resets, 2);
}

}  // namespace

// Exhausted memory before the flow starts: every allocation of the steps that build the run
// fails in turn, and each solve returns -2 with nothing run and the model as it was.
#include <cstdlib>
#include <new>

#include "DriverFixture.h"

namespace {

// Allocations left before the next one fails; negative: no failure planned. Per thread, so
// that only the solving thread is affected.
thread_local long allocationsBeforeFailure = -1;

void* allocate(std::size_t size) {
    if (allocationsBeforeFailure >= 0 && allocationsBeforeFailure-- == 0) throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

using namespace drivertest;

TEST_F(DriverTest, ExhaustedMemoryBeforeTheFlowGivesMinusTwo) {
    buildLp();
    Tarvo::testing::ScopedEnv path("TARVEX_CUSTOMIZER_PATH", Tarvo::testing::kItemsDirectory.c_str());
    Tarvo::testing::ItemsFile items({Tarvo::testing::item("NumThreads", "2"), Tarvo::testing::item("Other", "1")});
    TestSigintHandler ours;
    int failures = 0;
    for (long k = 0; k < 100000; ++k) {
        entered = false;
        allocationsBeforeFailure = k;
        const TvxResult code = Tvx_solveProb(model);
        allocationsBeforeFailure = -1;
        if (entered) break;
        ++failures;
        ASSERT_EQ(code, -2) << "allocation " << k;
        EXPECT_EQ(object().result, nullptr);
        EXPECT_TRUE(TestSigintHandler::installed());
    }
    EXPECT_GT(failures, 20);
    EXPECT_TRUE(entered);
    EXPECT_EQ(Tvx_solveProb(model), 0);
}

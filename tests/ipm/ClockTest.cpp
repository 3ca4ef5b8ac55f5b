// The framework's clocks: nesting, unmatched stops, switching sources and creation codes.
#include <gtest/gtest.h>

#include <thread>

#include "ipm/algebra/IpsObjects.h"
#include "ipm/misc/TvxClock.h"
#include "IpmTestSupport.h"

using namespace Tarvo;

namespace {

struct ClockOwner {
    TvxClock* clock = nullptr;
    explicit ClockOwner(int32_t kind) { EXPECT_EQ(createClock(&clock, kind), 0); }
    ~ClockOwner() { freeClock(clock); }
};

void busyWait(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

TEST(Clock, NestedStartsOnlyTheOutermostPairSamples) {
    ClockOwner c(kClockWall);
    TvxClock& clock = *c.clock;
    EXPECT_EQ(clock.elapsed(), 0.0);
    clock.start(kClockWall);
    clock.start(kClockWall);
    clock.stop();
    EXPECT_EQ(clock.depth, 1);
    const double first = clock.elapsed();
    busyWait(0.01);
    EXPECT_GT(clock.elapsed(), first);  // still running
    clock.stop();
    EXPECT_EQ(clock.depth, 0);
    const double stopped = clock.elapsed();
    busyWait(0.01);
    EXPECT_EQ(clock.elapsed(), stopped);
    clock.reset();
    EXPECT_EQ(clock.elapsed(), 0.0);
}

TEST(Clock, UnmatchedStopCountsAndTheNextStartDoesNotSample) {
    ClockOwner c(kClockWall);
    TvxClock& clock = *c.clock;
    clock.stop();
    EXPECT_EQ(clock.depth, -1);
    EXPECT_EQ(clock.elapsed(), 0.0);
    clock.start(kClockWall);
    EXPECT_EQ(clock.depth, 0);
    busyWait(0.005);
    EXPECT_EQ(clock.elapsed(), 0.0);  // still stopped
    clock.start(kClockWall);
    busyWait(0.005);
    EXPECT_GT(clock.elapsed(), 0.0);
    clock.stop();
}

TEST(Clock, IdleClockTakesTheKindOfItsFirstStart) {
    ClockOwner c(kClockIdle);
    TvxClock& clock = *c.clock;
    EXPECT_EQ(clock.switchable, 1);
    EXPECT_EQ(clock.elapsed(), 0.0);
    clock.start(kClockWall);
    EXPECT_EQ(clock.kind, kClockWall);
    EXPECT_GE(clock.elapsed(), 0.0);
    EXPECT_LT(clock.elapsed(), 1.0);  // accumulator started from 0
    clock.stop();
}

TEST(Clock, SwitchingSourcesKeepsTheSecondsAtTheNewResolution) {
    ClockOwner c(kClockIdle);
    TvxClock& clock = *c.clock;
    clock.start(kClockWall);
    clock.stop();
    clock.setElapsed(2.5);
    EXPECT_EQ(clock.elapsed(), 2.5);
    clock.start(kClockCalendar);
    EXPECT_EQ(clock.kind, kClockCalendar);
    EXPECT_EQ(clock.microseconds, 500000);
    const double running = clock.elapsed();
    EXPECT_EQ(running, double(int64_t(running)));  // whole seconds while running
    EXPECT_GE(running, 2.0);
    clock.stop();

    ClockOwner cpu(kClockWall);
    cpu.clock->setElapsed(1.2345);
    cpu.clock->setKind(kClockCpu);
    EXPECT_DOUBLE_EQ(cpu.clock->elapsed(), 1.23);  // truncated to centiseconds
    cpu.clock->start(kClockCpu);
    EXPECT_GE(cpu.clock->elapsed(), 1.23);
    cpu.clock->stop();

    ClockOwner idle(kClockIdle);
    idle.clock->setElapsed(3.25);  // an idle clock becomes a reset kind-1 clock first
    EXPECT_EQ(idle.clock->kind, kClockCalendar);
    EXPECT_EQ(idle.clock->elapsed(), 3.25);
}

TEST(Clock, DisabledClockIgnoresStartAndStop) {
    ClockOwner c(kClockWall);
    c.clock->setElapsed(1.0);
    c.clock->enabled = 0;
    c.clock->start(kClockWall);
    EXPECT_EQ(c.clock->depth, 0);
    c.clock->stop();
    EXPECT_EQ(c.clock->depth, 0);
    EXPECT_EQ(c.clock->elapsed(), 1.0);
}

TEST(Clock, CreationCodesAndInvalidKinds) {
    TvxClock* clock = reinterpret_cast<TvxClock*>(1);
    EXPECT_EQ(createClock(&clock, 4), -1);
    EXPECT_EQ(clock, nullptr);
    EXPECT_EQ(createClock(&clock, -1), -1);

    ClockOwner idle(kClockIdle);
    ipmtest::expectFatal([&] { idle.clock->start(4); }, kTvxClockUnit, 0, -1);

    TvxMultiClock* multi = nullptr;
    ASSERT_EQ(createMultiClock(&multi), 0);
    for (int32_t kind = 0; kind < 3; ++kind) {
        ASSERT_NE(multi->clocks[kind], nullptr);
        EXPECT_EQ(multi->clocks[kind]->kind, kind);
        EXPECT_EQ(multi->clocks[kind]->switchable, 0);
    }
    destroyAndFreeObject(&multi);
    EXPECT_EQ(multi, nullptr);

    MdlException e("bad model");
    MdlException copy(e);
    EXPECT_EQ(copy.getMessage(), "bad model");
}

}  // namespace

#include "ipm/misc/TvxClock.h"

#include <omp.h>
#include <sys/resource.h>

#include <climits>
#include <ctime>

#include "ipm/algebra/IpsObjects.h"

namespace Tarvo {
namespace {

[[noreturn]] void invalidKind(int line) { ipsFatal(kTvxClockUnit, line, -1); }

// User CPU time of the process in centiseconds: the 100-ns count split into two 32-bit
// words, high x 42950 + low / 100000, modulo 2^32.
int32_t cpuCentiseconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const uint64_t ticks = uint64_t(usage.ru_utime.tv_sec) * 10000000u + uint64_t(usage.ru_utime.tv_usec) * 10u;
    const uint32_t high = uint32_t(ticks >> 32), low = uint32_t(ticks);
    return int32_t(uint32_t(high * 42950u + low / 100000u));
}

int64_t calendarSeconds() { return int64_t(std::time(nullptr)); }

// Wrapping int32 arithmetic of the centisecond accumulator.
int32_t addCentiseconds(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
int32_t subCentiseconds(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }

int32_t centisecondsOf(double seconds) {
    const double c = seconds * 100.0;
    if (!(c > double(INT32_MIN))) return INT32_MIN;
    if (!(c < double(INT32_MAX))) return INT32_MAX;
    return int32_t(c);
}

}  // namespace

void TvxClock::reset() {
    switch (kind) {
        case kClockCpu: accumulator.centiseconds = 0; break;
        case kClockCalendar:
            accumulator.seconds = 0;
            microseconds = 0;
            break;
        case kClockWall: accumulator.wallSeconds = 0.0; break;
        case kClockIdle: break;
        default: invalidKind(__LINE__);
    }
    depth = 0;
}

void TvxClock::start(int32_t newKind) {
    if (!enabled) return;
    if (switchable && newKind != kind) {
        if (kind == kClockIdle) {
            kind = newKind;
            reset();
        } else {
            const double seconds = elapsed();
            kind = newKind;
            setElapsed(seconds);
        }
    }
    if (depth == 0) {
        switch (kind) {
            case kClockCpu:
                accumulator.centiseconds = subCentiseconds(accumulator.centiseconds, cpuCentiseconds());
                lastElapsed = accumulator.centiseconds / 100.0;
                break;
            case kClockCalendar:
                accumulator.seconds -= calendarSeconds();
                lastElapsed = double(microseconds) * 1e-6 + double(accumulator.seconds);
                break;
            case kClockWall:
                accumulator.wallSeconds -= omp_get_wtime();
                lastElapsed = accumulator.wallSeconds;
                break;
            default: invalidKind(__LINE__);
        }
    }
    ++depth;
}

void TvxClock::stop() {
    if (!enabled) return;
    if (depth-- != 1) return;
    switch (kind) {
        case kClockCpu: accumulator.centiseconds = addCentiseconds(accumulator.centiseconds, cpuCentiseconds()); break;
        case kClockCalendar: accumulator.seconds += calendarSeconds(); break;
        case kClockWall: accumulator.wallSeconds += omp_get_wtime(); break;
        default: invalidKind(__LINE__);
    }
}

double TvxClock::elapsed() {
    double seconds = 0.0;
    // Only a started clock adds the running interval; after an unmatched stop (depth < 0)
    // the source was never subtracted.
    if (depth > 0) {
        switch (kind) {
            case kClockCpu: seconds = addCentiseconds(cpuCentiseconds(), accumulator.centiseconds) / 100.0; break;
            case kClockCalendar: seconds = double(calendarSeconds() + accumulator.seconds); break;
            case kClockWall: seconds = omp_get_wtime() + accumulator.wallSeconds; break;
            default: invalidKind(__LINE__);
        }
    } else {
        switch (kind) {
            case kClockCpu: seconds = accumulator.centiseconds / 100.0; break;
            case kClockCalendar: seconds = double(microseconds) * 1e-6 + double(accumulator.seconds); break;
            case kClockWall: seconds = accumulator.wallSeconds; break;
            case kClockIdle: seconds = 0.0; break;
            default: invalidKind(__LINE__);
        }
    }
    lastElapsed = seconds;
    return seconds;
}

void TvxClock::setKind(int32_t newKind) {
    if (newKind == kind) return;
    if (kind == kClockIdle) {
        kind = newKind;
        reset();
        return;
    }
    const double seconds = elapsed();
    kind = newKind;
    setElapsed(seconds);
}

void TvxClock::setElapsed(double seconds) {
    if (kind == kClockIdle) setKind(kClockCalendar);
    switch (kind) {
        case kClockCpu: accumulator.centiseconds = centisecondsOf(seconds); break;
        case kClockCalendar: {
            const int64_t whole = int64_t(seconds);
            accumulator.seconds = whole;
            microseconds = int64_t((seconds - double(whole)) * 1e6);
            break;
        }
        case kClockWall: accumulator.wallSeconds = seconds; break;
        default: invalidKind(__LINE__);
    }
    if (depth > 0) {
        switch (kind) {
            case kClockCpu: accumulator.centiseconds = subCentiseconds(accumulator.centiseconds, cpuCentiseconds()); break;
            case kClockCalendar: accumulator.seconds -= calendarSeconds(); break;
            default: accumulator.wallSeconds -= omp_get_wtime(); break;
        }
    }
}

int createClock(TvxClock** out, int32_t kind) {
    *out = nullptr;
    auto* clock = static_cast<TvxClock*>(ipsAlignedAlloc(sizeof(TvxClock)));
    if (!clock) return -2;
    clock->accumulator.seconds = 0;
    clock->microseconds = 0;
    clock->lastElapsed = 0.0;
    clock->depth = 0;
    clock->enabled = 1;
    clock->kind = kind;
    clock->switchable = kind == kClockIdle ? 1 : 0;
    const int status = ipsStatusOf([&] {
        clock->reset();
        return 0;
    });
    if (status != 0) {
        ipsAlignedFree(clock);
        return status;
    }
    *out = clock;
    return 0;
}

void freeClock(TvxClock* clock) { ipsAlignedFree(clock); }

TvxMultiClock::TvxMultiClock() {
    for (int32_t kind = 0; kind < 3; ++kind) {
        const int status = createClock(&clocks[kind], kind);
        if (status != 0) {
            for (TvxClock*& clock : clocks) {
                freeClock(clock);
                clock = nullptr;
            }
            ipsFatal(kTvxClockUnit, __LINE__, status);
        }
    }
}

TvxMultiClock::~TvxMultiClock() {
    for (TvxClock*& clock : clocks) {
        freeClock(clock);
        clock = nullptr;
    }
}

void TvxMultiClock::startAll() {
    for (TvxClock* clock : clocks) clock->start(clock->kind);
}

void TvxMultiClock::stopRunning() {
    for (TvxClock* clock : clocks)
        if (clock->depth > 0) clock->stop();
}

void TvxMultiClock::resetAll() {
    for (TvxClock* clock : clocks) clock->reset();
}

int createMultiClock(TvxMultiClock** out) { return createObject(out); }

}  // namespace Tarvo

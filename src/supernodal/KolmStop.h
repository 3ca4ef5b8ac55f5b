#pragma once
// A caller's stop request seen inside a long Kolm operation. The caller sets a probe for
// the scope of one call on its own thread; the factorisations (positive-definite and
// indefinite) read it there once and their workers poll it between jobs (the indefinite
// one also inside a front, every few pivot candidates). A probe that answers true ends the
// factorisation with flag kKolmStopped: the factor is unusable (solves refuse it) until the
// next factorisation, which runs as usual.
#include <cstdint>

namespace Tarvo::Kolm {

constexpr int32_t kKolmStopped = -10;

using StopProbe = bool (*)(const void* context);

// Sets the probe of the calling thread for its lifetime and puts the previous one back.
class ScopedStopProbe {
public:
    ScopedStopProbe(StopProbe probe, const void* context);
    ~ScopedStopProbe();
    ScopedStopProbe(const ScopedStopProbe&) = delete;
    ScopedStopProbe& operator=(const ScopedStopProbe&) = delete;

private:
    StopProbe savedProbe_;
    const void* savedContext_;
};

// The probe of the calling thread (null when none) and its context.
StopProbe currentStopProbe(const void** context);

}  // namespace Tarvo::Kolm

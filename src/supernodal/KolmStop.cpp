#include "supernodal/KolmStop.h"

namespace Tarvo::Kolm {

namespace {
thread_local StopProbe tProbe = nullptr;
thread_local const void* tContext = nullptr;
}  // namespace

ScopedStopProbe::ScopedStopProbe(StopProbe probe, const void* context)
    : savedProbe_(tProbe), savedContext_(tContext) {
    tProbe = probe;
    tContext = context;
}

ScopedStopProbe::~ScopedStopProbe() {
    tProbe = savedProbe_;
    tContext = savedContext_;
}

StopProbe currentStopProbe(const void** context) {
    *context = tContext;
    return tProbe;
}

}  // namespace Tarvo::Kolm

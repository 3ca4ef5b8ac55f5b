#pragma once
// How many threads a parallel step is worth. A thread pays only when its share of the work
// takes much longer than waking it, handing it its share and waiting for it at the end (on
// a busy machine each of these can wait for a core), so a step gets one thread for every
// `perThread` units of its work, at least one and at most `available`.
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Tarvo {

inline int32_t threadsForWork(double work, double perThread, int32_t available) {
    if (available <= 1 || !(work > 0.0) || !(perThread > 0.0)) return 1;
    const double share = std::floor(work / perThread);
    if (!(share < double(available))) return available;  // also a work that is not finite
    return std::max<int32_t>(1, int32_t(share));
}

}  // namespace Tarvo

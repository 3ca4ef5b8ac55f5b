#include "core/ThreadChoice.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Tarvo {

int32_t threadsForWork(double work, double perThread, int32_t available) {
    if (available <= 1 || !(work > 0.0) || !(perThread > 0.0)) return 1;
    const double share = std::floor(work / perThread);
    if (!(share < double(available))) return available;  // also a work that is not finite
    return std::max<int32_t>(1, int32_t(share));
}

int32_t idleProcessors() {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    const int32_t processors = online > 0 ? int32_t(online) : 1;
    std::FILE* stat = std::fopen("/proc/stat", "r");
    if (!stat) return processors;
    long running = -1;
    char line[256];
    while (std::fgets(line, sizeof line, stat))
        if (std::strncmp(line, "procs_running ", 14) == 0) {
            running = std::strtol(line + 14, nullptr, 10);
            break;
        }
    std::fclose(stat);
    if (running < 1) return processors;
    return int32_t(std::clamp<long>(processors - (running - 1), 0, processors));
}

int32_t threadsToUse(double work, double perThread, int32_t available) {
    const int32_t wanted = threadsForWork(work, perThread, available);
    return wanted > 1 ? std::min(wanted, 1 + idleProcessors()) : 1;
}

int32_t teamThreadsFor(double work, double perThread, int32_t available, int32_t team) {
    if (threadsForWork(work, perThread, available) <= 1) return 1;
    return team > 0 ? std::min(team, std::max(available, 1)) : threadsToUse(work, perThread, available);
}

}  // namespace Tarvo

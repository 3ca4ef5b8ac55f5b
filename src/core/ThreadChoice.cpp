#include "core/ThreadChoice.h"

#include <dirent.h>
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

namespace {

int32_t onlineProcessors() {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? int32_t(online) : 1;
}

// The kernel's count of runnable threads of the machine, -1 when it cannot be read.
long runnableThreads() {
    std::FILE* stat = std::fopen("/proc/stat", "r");
    if (!stat) return -1;
    long running = -1;
    char line[256];
    while (std::fgets(line, sizeof line, stat))
        if (std::strncmp(line, "procs_running ", 14) == 0) {
            running = std::strtol(line + 14, nullptr, 10);
            break;
        }
    std::fclose(stat);
    return running;
}

// Runnable threads of the calling process (state R in /proc/self/task/*/stat), at least
// the caller; -1 when the list cannot be read.
long ownRunnableThreads() {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return -1;
    long running = 0;
    char path[64], line[512];
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        std::snprintf(path, sizeof path, "/proc/self/task/%.20s/stat", entry->d_name);
        std::FILE* stat = std::fopen(path, "r");
        if (!stat) continue;  // the thread ended meanwhile
        const bool read = std::fgets(line, sizeof line, stat) != nullptr;
        std::fclose(stat);
        // "tid (name) S ...": the state follows the last parenthesis (a name may hold some).
        const char* close = read ? std::strrchr(line, ')') : nullptr;
        if (close && close[1] == ' ' && close[2] == 'R') ++running;
    }
    closedir(tasks);
    return std::max(running, 1L);
}

}  // namespace

int32_t idleProcessors() {
    const int32_t processors = onlineProcessors();
    const long running = runnableThreads();
    if (running < 1) return processors;
    return int32_t(std::clamp<long>(processors - (running - 1), 0, processors));
}

int32_t processorsLeftByOthers() {
    const int32_t processors = onlineProcessors();
    const long running = runnableThreads();
    const long own = running < 1 ? -1 : ownRunnableThreads();
    if (own < 1) return processors;
    return int32_t(std::clamp<long>(processors - std::max(running - own, 0L), 0, processors));
}

int32_t threadsToUse(double work, double perThread, int32_t available) {
    const int32_t wanted = threadsForWork(work, perThread, available);
    return wanted > 1 ? std::min(wanted, 1 + idleProcessors()) : 1;
}

int32_t teamThreadsFor(double work, double perThread, int32_t available, int32_t team) {
    if (threadsForWork(work, perThread, available) <= 1) return 1;
    return team > 0 ? std::min(team, std::max(available, 1)) : threadsToUse(work, perThread, available);
}

int32_t teamForLoad(int32_t wanted) {
    if (wanted <= 1) return 1;
    return std::clamp(processorsLeftByOthers(), 1, wanted);
}

double TimedTeamChoice::Side::mean() const {
    const int32_t n = std::min(count, kSamples);
    double sum = 0.0;
    for (int32_t i = 0; i < n; ++i) sum += times[i];
    return n > 0 ? sum / n : 0.0;
}

int32_t TimedTeamChoice::threads(int32_t team) {
    if (team <= 1) return 1;
    if (stage_ <= kTeamTrials) return team;                 // thread start and team trials
    const bool recheck = untilRecheck_ <= 0;                // also the single-thread trial
    return teamKept_ != recheck ? team : 1;                 // the kept side, or the other once
}

void TimedTeamChoice::record(int32_t team, int32_t threads, double seconds) {
    if (team <= 1 || !(seconds >= 0.0)) return;
    const bool onTeam = threads > 1;
    if (stage_ <= kTeamTrials) {
        if (!onTeam) return;
        if (stage_++ > 0) team_.add(seconds);  // the first call started the threads
        return;
    }
    (onTeam ? team_ : single_).add(seconds);
    if (untilRecheck_ > 0) {
        --untilRecheck_;
        return;
    }
    const bool keep = team_.mean() < single_.mean();
    recheckWait_ = keep == teamKept_ && single_.count > 1 ? std::min(2 * recheckWait_, kLongestRecheck) : kFirstRecheck;
    teamKept_ = keep;
    untilRecheck_ = recheckWait_;
}

}  // namespace Tarvo

#pragma once
// How many threads a parallel step is worth. A thread pays only when its share of the work
// takes much longer than waking it, handing it its share and waiting for it at the end (on
// a busy machine each of these can wait for a core), so a step gets one thread for every
// `perThread` units of its work, at least one and at most `available`.
#include <cstdint>

namespace Tarvo {

int32_t threadsForWork(double work, double perThread, int32_t available);

// Processors that no other runnable thread of the machine holds at this moment (from the
// kernel's count of runnable threads, the caller's own included); every online processor
// when the count cannot be read.
int32_t idleProcessors();

// threadsForWork, and no more than the caller's thread and the idle processors: on a busy
// machine extra threads only wait for cores (and those of the OpenMP run time spin while
// they wait). Reads the machine's load only when the work asks for more than one thread.
int32_t threadsToUse(double work, double perThread, int32_t available);

// The threads of a step in a run whose parallel steps share one team: one when the step's
// work is worth one thread, else the run's team (`team` > 0), else the step's own choice by
// threadsToUse. The OpenMP run time ends the threads a smaller team leaves and starts them
// again for a larger one, so team sizes that change from step to step pay a thread start,
// and the fresh memory of its first allocations, at every change.
int32_t teamThreadsFor(double work, double perThread, int32_t available, int32_t team);

// Processors that no runnable thread of another process holds at this moment: the online
// processors less the kernel's count of runnable threads, the calling process's own
// runnable threads (its team's, spinning or working) not counted. Every online processor
// when the counts cannot be read.
int32_t processorsLeftByOthers();

// The team of a run's next steps, on a machine whose load may have changed since the last
// choice: `wanted` (the threads the run's steps are worth) when the other processes leave
// that many processors, else what they leave, at least one. Reads the load only when more
// than one thread is wanted.
int32_t teamForLoad(int32_t wanted);

// Keeps a repeated step's team only while the team is faster than one thread for that step,
// judged by the step's own wall times: on a busy machine one preempted worker holds up the
// whole team. The first call on a team starts its threads and is not judged; the next
// kTeamTrials calls run on the team, one on a single thread, and the faster of the two
// (the mean of each side's last kSamples times) runs from then on. The other side runs once
// again after kFirstRecheck calls; each re-check that confirms the choice doubles the wait
// for the next (up to kLongestRecheck), one that reverses it starts the waits again.
// The choice only picks between the step's team and one thread; it never changes what the
// step computes.
class TimedTeamChoice {
public:
    static constexpr int32_t kTeamTrials = 2;
    static constexpr int32_t kSamples = 3;
    static constexpr int32_t kFirstRecheck = 8;
    static constexpr int32_t kLongestRecheck = 64;

    // Threads of the step's next call: 1 when `team` <= 1, else `team` or 1.
    int32_t threads(int32_t team);
    // The wall seconds of the call that ran with `threads` (the answer of threads(team));
    // nothing is recorded for a team of one.
    void record(int32_t team, int32_t threads, double seconds);
    // Forgets every time (for a step whose work changed).
    void reset() { *this = TimedTeamChoice(); }
    // The side that runs when no trial or re-check is due: true for the team.
    bool teamKept() const { return teamKept_; }

private:
    struct Side {
        double times[kSamples] = {};
        int32_t count = 0;  // samples recorded, all time
        void add(double seconds) { times[count++ % kSamples] = seconds; }
        double mean() const;
    };
    // 0: the team's threads start; 1 .. kTeamTrials: team trials; then the single trial.
    int32_t stage_ = 0;
    bool teamKept_ = true;
    int32_t untilRecheck_ = 0;
    int32_t recheckWait_ = kFirstRecheck;
    Side team_, single_;
};

}  // namespace Tarvo

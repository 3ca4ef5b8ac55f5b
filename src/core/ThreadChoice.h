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

}  // namespace Tarvo

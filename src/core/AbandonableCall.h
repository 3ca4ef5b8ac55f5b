#pragma once
// A call into a library routine that cannot be interrupted (a METIS or COLAMD ordering), made so
// that a stop request need not wait for it: the call runs on a thread of its own while the
// caller polls, and a caller that stops waiting leaves it to finish by itself.
#include <functional>

namespace Tarvo {

// Runs `work` on a thread of its own and polls `stop` about once a millisecond until it ends.
// True when the work ended; false when `stop` answered true first (also before the work
// started, which then never runs). An abandoned work item finishes on its own thread, so it
// must own everything it reads and writes (hold its arrays through a shared pointer). Without a
// thread to be had (the system refuses one, or the memory for its state is lacking), the work
// runs on the caller's thread, to its end.
bool runAbandonable(std::function<void()> work, const std::function<bool()>& stop);

// Makes the next `count` thread starts of runAbandonable fail as a refused thread creation
// does (count <= 0 switches the injection off). Counts every thread's calls; meant for tests.
void injectThreadStartFailures(int count);

}  // namespace Tarvo

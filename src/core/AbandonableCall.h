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
// thread to be had, the work runs on the caller's thread, to its end.
bool runAbandonable(std::function<void()> work, const std::function<bool()>& stop);

}  // namespace Tarvo

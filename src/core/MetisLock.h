#pragma once
// METIS keeps process-wide state (its random generator among it): calls made at the same
// time from two threads would give orders that depend on their timing. Every METIS call of
// the library holds this lock.
#include <mutex>

namespace Tarvo {

std::mutex& metisLock();

}  // namespace Tarvo

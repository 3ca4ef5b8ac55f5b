#pragma once
// The locks of the job stack and of the factor's blocks. A contended lock waits in the kernel
// at once: the OpenMP run time's locks spin for a long while first, which on a busy machine
// burns the core that the lock's holder needs to finish and let go.
#include <mutex>

namespace Tarvo::Kolm {

class KolmLock {
public:
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }

private:
    std::mutex mutex_;
};

}  // namespace Tarvo::Kolm

#pragma once
// OpenBLAS under an address-space limit.
//
// At its start-up OpenBLAS maps a work buffer of 128 MB for each thread it starts with
// (OMP_NUM_THREADS, else one per processor), and it retries a mapping that fails without end:
// at load, and in any call that needs one more buffer than it has mapped (a level-1 call on
// several threads, level-3 calls from several workers at once). Under an address-space limit
// (RLIMIT_AS or RLIMIT_DATA, or strict overcommit) the library therefore loads OpenBLAS only
// when two buffers still fit, with one start thread, maps the one buffer a call takes before the
// first call, and runs every call on one thread and, when it may take a buffer, one at a time:
// no call ever needs a new buffer. When the buffers do not fit, loading raises std::bad_alloc,
// which a solve reports as -2 ("Insufficient memory"). Without a limit nothing changes.
#include <memory>
#include <mutex>
#include <string>

#include "core/OpenMpThreads.h"

namespace Tarvo::platform {
class DynamicLibrary;
}

namespace Tarvo::blas {

// The loading of OpenBLAS (platform/BlasLibrary.cpp), from before it is opened until the scope
// ends. Under a limit: raises std::bad_alloc when two buffers do not fit, and has OpenBLAS start
// with one thread (OMP_NUM_THREADS is 1 for the scope, the one place the environment changes).
class LoadScope {
public:
    LoadScope();
    ~LoadScope();
    LoadScope(const LoadScope&) = delete;
    LoadScope& operator=(const LoadScope&) = delete;

    // The library is open: under a limit, maps a call's buffer (std::bad_alloc if it does not
    // fit) and turns limited mode on.
    void loaded(const platform::DynamicLibrary& library);

private:
    bool limited_;
    bool hadValue_ = false;
    std::string previous_;
};

// One call in limited mode: on one thread, and alone when it may take a work buffer.
class CallScope {
public:
    explicit CallScope(bool takesBuffer);
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

private:
    std::unique_lock<std::mutex> lock_;
    OpenMpThreadScope oneThread_{1};
};

// Loads the library if needed and makes sure its calls can run, also under a limit set after it
// was loaded; raises std::bad_alloc when the address space left is too small. Called where a
// solve starts to use BLAS, before a parallel region calls it (which could not pass it on).
void require();

// Whether calls run in limited mode.
bool limitedMode();

}  // namespace Tarvo::blas

#include "supernodal/KolmBlas.h"

#include <cstring>

namespace Tarvo::Kolm::blas {

namespace {
thread_local ArgumentError lastError{{0}, 0};
}

int ilaenv(int ispec, const char* name, const char* opts, int n1, int n2, int n3, int n4) {
    return ilaenv_(&ispec, name, opts, &n1, &n2, &n3, &n4, std::strlen(name),
                   std::strlen(opts));
}

ArgumentError lastArgumentError() { return lastError; }
void clearArgumentError() { lastError = ArgumentError{{0}, 0}; }

}  // namespace Tarvo::Kolm::blas

// LAPACK's error handler, called by a BLAS or LAPACK routine that was given an invalid
// argument. The reference handler stops the process; this one, which takes the place of
// the library's weak default, records the routine and the argument on the calling thread
// and returns, so that a fault never ends the host program. The kernels pass valid
// arguments only; the record serves tests and diagnosis.
extern "C" __attribute__((visibility("default"))) void xerbla_(const char* name,
                                                                const int* info, size_t len) {
    using Tarvo::Kolm::blas::lastError;
    std::memset(lastError.routine, 0, sizeof lastError.routine);
    if (name) std::memcpy(lastError.routine, name, len < 7 ? len : 7);
    lastError.position = info ? *info : 0;
}

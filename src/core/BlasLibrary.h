#pragma once
// The BLAS and LAPACK library (the OpenMP variant of OpenBLAS), loaded on the first call.
//
// The library defines every BLAS and LAPACK routine it calls (<cblas.h>, core/BlasSymbols.h)
// and hands each call to OpenBLAS, which the first of them loads. At its start-up OpenBLAS maps
// a work buffer of 128 MB for each thread it starts with (OMP_NUM_THREADS, else one per
// processor), and it retries a mapping that fails without end: linked to the library, it kept a
// process with many cores under an address-space limit from ever reaching main. Calls run on
// the calling thread's OpenMP count.
//
// Under an address-space limit (RLIMIT_AS or RLIMIT_DATA, or strict overcommit) OpenBLAS
// would also spin in any call that needs one more work buffer than it has mapped. There the
// library loads OpenBLAS only when two buffers still fit, with one start thread, maps the one
// buffer a call takes before the first call, and runs every call on one thread and, when it
// takes a buffer, one at a time: no call ever needs a new buffer. When the buffers do not fit,
// the calls raise std::bad_alloc, which the solve reports as -2 ("Insufficient memory").

namespace Tarvo::blas {

// Loads the library if needed and makes sure its calls can run; raises std::bad_alloc when the
// address space left is too small. Called where a solve starts to use BLAS, before any parallel
// region calls it (a parallel region cannot pass the failure on).
void require();

// Whether the calls run one at a time on one thread (the process has an address-space limit).
bool limitedMode();

}  // namespace Tarvo::blas

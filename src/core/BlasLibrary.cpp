#include "core/BlasLibrary.h"

#include <cblas.h>
#include <dlfcn.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <new>
#include <string>

#include "core/BlasSymbols.h"
#include "core/Exceptions.h"
#include "core/Logging.h"
#include "core/OpenMpThreads.h"

namespace Tarvo::blas {
namespace {

// One work buffer of OpenBLAS (128 MB), with the margin its allocator asks for beyond it.
constexpr size_t kBufferBytes = size_t{129} << 20;

// The routines of the loaded library.
struct Entries {
    decltype(&::cblas_ddot) ddot = nullptr;
    decltype(&::cblas_dnrm2) dnrm2 = nullptr;
    decltype(&::cblas_idamax) idamax = nullptr;
    decltype(&::cblas_daxpy) daxpy = nullptr;
    decltype(&::cblas_daxpby) daxpby = nullptr;
    decltype(&::cblas_dcopy) dcopy = nullptr;
    decltype(&::cblas_dscal) dscal = nullptr;
    decltype(&::cblas_drot) drot = nullptr;
    decltype(&::cblas_drotg) drotg = nullptr;
    decltype(&::cblas_dgemv) dgemv = nullptr;
    decltype(&::cblas_dtrsv) dtrsv = nullptr;
    decltype(&::cblas_dgemm) dgemm = nullptr;
    decltype(&::dcopy_) dcopyF = nullptr;
    decltype(&::dscal_) dscalF = nullptr;
    decltype(&::daxpy_) daxpyF = nullptr;
    decltype(&::idamax_) idamaxF = nullptr;
    decltype(&::dgemv_) dgemvF = nullptr;
    decltype(&::dtrsv_) dtrsvF = nullptr;
    decltype(&::dsyr_) dsyrF = nullptr;
    decltype(&::dgemm_) dgemmF = nullptr;
    decltype(&::dsyrk_) dsyrkF = nullptr;
    decltype(&::dtrsm_) dtrsmF = nullptr;
    decltype(&::dgetrf_) dgetrfF = nullptr;
    decltype(&::dgetrs_) dgetrsF = nullptr;
    decltype(&::dtrtri_) dtrtriF = nullptr;
    decltype(&::dpotrf_) dpotrfF = nullptr;
    decltype(&::dpotrs_) dpotrsF = nullptr;
    decltype(&::dsytrf_) dsytrfF = nullptr;
    decltype(&::dsytrs_) dsytrsF = nullptr;
    decltype(&::dsytrf_rook_) dsytrfRookF = nullptr;
    decltype(&::dsytrs_rook_) dsytrsRookF = nullptr;
    decltype(&::ilaenv_) ilaenvF = nullptr;
    // OpenBLAS's own pool of work buffers (absent in another BLAS).
    void* (*memoryAlloc)(int) = nullptr;
    void (*memoryFree)(void*) = nullptr;
};

std::atomic<bool> gLimited{false};
std::mutex gModeMutex;  // switching to limited mode
std::mutex gCallMutex;  // limited mode: one call that takes a work buffer at a time

// Whether OpenBLAS may fail to map a buffer: an address-space or data limit, or strict overcommit.
bool addressSpaceLimited() {
    struct rlimit limit {};
    for (int resource : {RLIMIT_AS, RLIMIT_DATA})
        if (::getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) return true;
    std::ifstream mode("/proc/sys/vm/overcommit_memory");
    int value = 0;
    return bool(mode >> value) && value == 2;
}

// Whether `bytes` of private memory can be mapped now, as OpenBLAS maps its buffers.
bool mappable(size_t bytes) {
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    ::munmap(p, bytes);
    return true;
}

// Maps the work buffer a call takes, while it still fits, and leaves it free in OpenBLAS's pool.
bool mapCallBuffer(const Entries& e) {
    if (!e.memoryAlloc || !e.memoryFree) return true;
    if (!mappable(kBufferBytes)) return false;
    e.memoryFree(e.memoryAlloc(0));
    return true;
}

template <class T>
void resolve(void* handle, const char* name, T& slot) {
    slot = reinterpret_cast<T>(::dlsym(handle, name));
    if (!slot) {
        getMessageChannel(-1).write(2, std::string("The BLAS library lacks ") + name + ".");
        throw ErrorException();
    }
}

// OpenBLAS's start-up maps one work buffer for each thread it starts with, and takes that
// number from OMP_NUM_THREADS (else the number of processors). This scope sets the variable to 1
// and puts back what it was. The environment is changed only here, once, under an address-space
// limit, and for as long as the library is being loaded.
class OneStartThread {
public:
    OneStartThread() {
        if (const char* value = std::getenv(kName)) previous_ = value, hadValue_ = true;
        ::setenv(kName, "1", 1);
    }
    ~OneStartThread() {
        if (hadValue_)
            ::setenv(kName, previous_.c_str(), 1);
        else
            ::unsetenv(kName);
    }
    OneStartThread(const OneStartThread&) = delete;
    OneStartThread& operator=(const OneStartThread&) = delete;

private:
    static constexpr const char* kName = "OMP_NUM_THREADS";
    std::string previous_;
    bool hadValue_ = false;
};

void* openLibrary() {
    void* handle = ::dlopen(TARVEX_OPENBLAS_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    return handle ? handle : ::dlopen("libopenblas.so.0", RTLD_NOW | RTLD_LOCAL);
}

Entries loadLibrary() {
    const bool limited = addressSpaceLimited();
    void* handle = nullptr;
    if (limited) {
        // The buffer of the one thread OpenBLAS then starts with, and that of a call.
        if (!mappable(2 * kBufferBytes)) throw std::bad_alloc();
        const OneStartThread one;
        handle = openLibrary();
    } else {
        handle = openLibrary();
    }
    if (!handle) {
        const char* why = ::dlerror();
        getMessageChannel(-1).write(2, std::string("Cannot load the BLAS library: ") + (why ? why : "unknown"));
        throw ErrorException();
    }
    Entries e;
    resolve(handle, "cblas_ddot", e.ddot);
    resolve(handle, "cblas_dnrm2", e.dnrm2);
    resolve(handle, "cblas_idamax", e.idamax);
    resolve(handle, "cblas_daxpy", e.daxpy);
    resolve(handle, "cblas_daxpby", e.daxpby);
    resolve(handle, "cblas_dcopy", e.dcopy);
    resolve(handle, "cblas_dscal", e.dscal);
    resolve(handle, "cblas_drot", e.drot);
    resolve(handle, "cblas_drotg", e.drotg);
    resolve(handle, "cblas_dgemv", e.dgemv);
    resolve(handle, "cblas_dtrsv", e.dtrsv);
    resolve(handle, "cblas_dgemm", e.dgemm);
    resolve(handle, "dcopy_", e.dcopyF);
    resolve(handle, "dscal_", e.dscalF);
    resolve(handle, "daxpy_", e.daxpyF);
    resolve(handle, "idamax_", e.idamaxF);
    resolve(handle, "dgemv_", e.dgemvF);
    resolve(handle, "dtrsv_", e.dtrsvF);
    resolve(handle, "dsyr_", e.dsyrF);
    resolve(handle, "dgemm_", e.dgemmF);
    resolve(handle, "dsyrk_", e.dsyrkF);
    resolve(handle, "dtrsm_", e.dtrsmF);
    resolve(handle, "dgetrf_", e.dgetrfF);
    resolve(handle, "dgetrs_", e.dgetrsF);
    resolve(handle, "dtrtri_", e.dtrtriF);
    resolve(handle, "dpotrf_", e.dpotrfF);
    resolve(handle, "dpotrs_", e.dpotrsF);
    resolve(handle, "dsytrf_", e.dsytrfF);
    resolve(handle, "dsytrs_", e.dsytrsF);
    resolve(handle, "dsytrf_rook_", e.dsytrfRookF);
    resolve(handle, "dsytrs_rook_", e.dsytrsRookF);
    resolve(handle, "ilaenv_", e.ilaenvF);
    e.memoryAlloc = reinterpret_cast<void* (*)(int)>(::dlsym(handle, "blas_memory_alloc"));
    e.memoryFree = reinterpret_cast<void (*)(void*)>(::dlsym(handle, "blas_memory_free"));
    if (limited) {
        if (!mapCallBuffer(e)) throw std::bad_alloc();
        gLimited.store(true);
    }
    return e;
}

// The loaded library; a failed load (raised) is tried again by the next call.
const Entries& entries() {
    static const Entries loaded = loadLibrary();
    return loaded;
}

// A call that takes no work buffer when it runs on one thread (level 1).
template <class Fn, class... Args>
auto direct(Fn Entries::*slot, Args... args) {
    const Entries& e = entries();
    if (!gLimited.load(std::memory_order_relaxed)) return (e.*slot)(args...);
    const OpenMpThreadScope one(1);
    return (e.*slot)(args...);
}

// A call that may take a work buffer (levels 2 and 3, LAPACK).
template <class Fn, class... Args>
auto buffered(Fn Entries::*slot, Args... args) {
    const Entries& e = entries();
    if (!gLimited.load(std::memory_order_relaxed)) return (e.*slot)(args...);
    const std::lock_guard<std::mutex> lock(gCallMutex);
    const OpenMpThreadScope one(1);
    return (e.*slot)(args...);
}

}  // namespace

void require() {
    const Entries& e = entries();
    if (gLimited.load() || !addressSpaceLimited()) return;
    // A limit set after the library was loaded: from now on calls go one at a time.
    const std::lock_guard<std::mutex> lock(gModeMutex);
    if (gLimited.load()) return;
    if (!mapCallBuffer(e)) throw std::bad_alloc();
    gLimited.store(true);
}

bool limitedMode() { return gLimited.load(); }

}  // namespace Tarvo::blas

using Tarvo::blas::Entries;
using Tarvo::blas::buffered;
using Tarvo::blas::direct;

extern "C" {

double cblas_ddot(const blasint n, const double* x, const blasint incx, const double* y, const blasint incy) {
    return direct(&Entries::ddot, n, x, incx, y, incy);
}
double cblas_dnrm2(const blasint n, const double* x, const blasint incx) { return direct(&Entries::dnrm2, n, x, incx); }
CBLAS_INDEX cblas_idamax(const blasint n, const double* x, const blasint incx) {
    return direct(&Entries::idamax, n, x, incx);
}
void cblas_daxpy(const blasint n, const double alpha, const double* x, const blasint incx, double* y,
                 const blasint incy) {
    direct(&Entries::daxpy, n, alpha, x, incx, y, incy);
}
void cblas_daxpby(const blasint n, const double alpha, const double* x, const blasint incx, const double beta,
                  double* y, const blasint incy) {
    direct(&Entries::daxpby, n, alpha, x, incx, beta, y, incy);
}
void cblas_dcopy(const blasint n, const double* x, const blasint incx, double* y, const blasint incy) {
    direct(&Entries::dcopy, n, x, incx, y, incy);
}
void cblas_dscal(const blasint n, const double alpha, double* x, const blasint incx) {
    direct(&Entries::dscal, n, alpha, x, incx);
}
void cblas_drot(const blasint n, double* x, const blasint incx, double* y, const blasint incy, const double c,
                const double s) {
    direct(&Entries::drot, n, x, incx, y, incy, c, s);
}
void cblas_drotg(double* a, double* b, double* c, double* s) { direct(&Entries::drotg, a, b, c, s); }
void cblas_dgemv(const enum CBLAS_ORDER order, const enum CBLAS_TRANSPOSE trans, const blasint m, const blasint n,
                 const double alpha, const double* a, const blasint lda, const double* x, const blasint incx,
                 const double beta, double* y, const blasint incy) {
    buffered(&Entries::dgemv, order, trans, m, n, alpha, a, lda, x, incx, beta, y, incy);
}
void cblas_dtrsv(const enum CBLAS_ORDER order, const enum CBLAS_UPLO uplo, const enum CBLAS_TRANSPOSE trans,
                 const enum CBLAS_DIAG diag, const blasint n, const double* a, const blasint lda, double* x,
                 const blasint incx) {
    buffered(&Entries::dtrsv, order, uplo, trans, diag, n, a, lda, x, incx);
}
void cblas_dgemm(const enum CBLAS_ORDER order, const enum CBLAS_TRANSPOSE ta, const enum CBLAS_TRANSPOSE tb,
                 const blasint m, const blasint n, const blasint k, const double alpha, const double* a,
                 const blasint lda, const double* b, const blasint ldb, const double beta, double* c,
                 const blasint ldc) {
    buffered(&Entries::dgemm, order, ta, tb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
}

void dcopy_(const int* n, const double* x, const int* incx, double* y, const int* incy) {
    direct(&Entries::dcopyF, n, x, incx, y, incy);
}
void dscal_(const int* n, const double* alpha, double* x, const int* incx) {
    direct(&Entries::dscalF, n, alpha, x, incx);
}
void daxpy_(const int* n, const double* alpha, const double* x, const int* incx, double* y, const int* incy) {
    direct(&Entries::daxpyF, n, alpha, x, incx, y, incy);
}
int idamax_(const int* n, const double* x, const int* incx) { return direct(&Entries::idamaxF, n, x, incx); }
void dgemv_(const char* trans, const int* m, const int* n, const double* alpha, const double* a, const int* lda,
            const double* x, const int* incx, const double* beta, double* y, const int* incy, size_t l1) {
    buffered(&Entries::dgemvF, trans, m, n, alpha, a, lda, x, incx, beta, y, incy, l1);
}
void dtrsv_(const char* uplo, const char* trans, const char* diag, const int* n, const double* a, const int* lda,
            double* x, const int* incx, size_t l1, size_t l2, size_t l3) {
    buffered(&Entries::dtrsvF, uplo, trans, diag, n, a, lda, x, incx, l1, l2, l3);
}
void dsyr_(const char* uplo, const int* n, const double* alpha, const double* x, const int* incx, double* a,
           const int* lda, size_t l1) {
    buffered(&Entries::dsyrF, uplo, n, alpha, x, incx, a, lda, l1);
}
void dgemm_(const char* ta, const char* tb, const int* m, const int* n, const int* k, const double* alpha,
            const double* a, const int* lda, const double* b, const int* ldb, const double* beta, double* c,
            const int* ldc, size_t l1, size_t l2) {
    buffered(&Entries::dgemmF, ta, tb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc, l1, l2);
}
void dsyrk_(const char* uplo, const char* trans, const int* n, const int* k, const double* alpha, const double* a,
            const int* lda, const double* beta, double* c, const int* ldc, size_t l1, size_t l2) {
    buffered(&Entries::dsyrkF, uplo, trans, n, k, alpha, a, lda, beta, c, ldc, l1, l2);
}
void dtrsm_(const char* side, const char* uplo, const char* trans, const char* diag, const int* m, const int* n,
            const double* alpha, const double* a, const int* lda, double* b, const int* ldb, size_t l1, size_t l2,
            size_t l3, size_t l4) {
    buffered(&Entries::dtrsmF, side, uplo, trans, diag, m, n, alpha, a, lda, b, ldb, l1, l2, l3, l4);
}
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info) {
    buffered(&Entries::dgetrfF, m, n, a, lda, ipiv, info);
}
void dgetrs_(const char* trans, const int* n, const int* nrhs, const double* a, const int* lda, const int* ipiv,
             double* b, const int* ldb, int* info, size_t l1) {
    buffered(&Entries::dgetrsF, trans, n, nrhs, a, lda, ipiv, b, ldb, info, l1);
}
void dtrtri_(const char* uplo, const char* diag, const int* n, double* a, const int* lda, int* info, size_t l1,
             size_t l2) {
    buffered(&Entries::dtrtriF, uplo, diag, n, a, lda, info, l1, l2);
}
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info, size_t l1) {
    buffered(&Entries::dpotrfF, uplo, n, a, lda, info, l1);
}
void dpotrs_(const char* uplo, const int* n, const int* nrhs, const double* a, const int* lda, double* b,
             const int* ldb, int* info, size_t l1) {
    buffered(&Entries::dpotrsF, uplo, n, nrhs, a, lda, b, ldb, info, l1);
}
void dsytrf_(const char* uplo, const int* n, double* a, const int* lda, int* ipiv, double* work, const int* lwork,
             int* info, size_t l1) {
    buffered(&Entries::dsytrfF, uplo, n, a, lda, ipiv, work, lwork, info, l1);
}
void dsytrs_(const char* uplo, const int* n, const int* nrhs, const double* a, const int* lda, const int* ipiv,
             double* b, const int* ldb, int* info, size_t l1) {
    buffered(&Entries::dsytrsF, uplo, n, nrhs, a, lda, ipiv, b, ldb, info, l1);
}
void dsytrf_rook_(const char* uplo, const int* n, double* a, const int* lda, int* ipiv, double* work,
                  const int* lwork, int* info, size_t l1) {
    buffered(&Entries::dsytrfRookF, uplo, n, a, lda, ipiv, work, lwork, info, l1);
}
void dsytrs_rook_(const char* uplo, const int* n, const int* nrhs, const double* a, const int* lda, const int* ipiv,
                  double* b, const int* ldb, int* info, size_t l1) {
    buffered(&Entries::dsytrsRookF, uplo, n, nrhs, a, lda, ipiv, b, ldb, info, l1);
}
int ilaenv_(const int* ispec, const char* name, const char* opts, const int* n1, const int* n2, const int* n3,
            const int* n4, size_t l1, size_t l2) {
    return direct(&Entries::ilaenvF, ispec, name, opts, n1, n2, n3, n4, l1, l2);
}

}  // extern "C"

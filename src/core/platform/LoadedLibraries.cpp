// The routines the library takes from METIS, AMD, CAMD, COLAMD, CCOLAMD, CXSparse, zlib and
// bzip2, defined here and forwarded to each library, which is loaded by its full path on the
// first call of one of its routines. Linked, the eight libraries (and SuiteSparse's
// configuration library they bring) cost every start of the program about a third of its
// start-up, also for the many runs (simplex, network flow, uncompressed files) that never
// call them.
#include <bzlib.h>
#include <zlib.h>

#include <amd.h>
#include <camd.h>
#include <ccolamd.h>
#include <colamd.h>
#include <cs.h>
#include <metis.h>

#include <mutex>

#include "core/Exceptions.h"
#include "core/platform/Platform.h"

#if !defined(TARVEX_METIS_LIBRARY) || !defined(TARVEX_AMD_LIBRARY) || !defined(TARVEX_CAMD_LIBRARY) ||   \
    !defined(TARVEX_COLAMD_LIBRARY) || !defined(TARVEX_CCOLAMD_LIBRARY) || !defined(TARVEX_CXSPARSE_LIBRARY) || \
    !defined(TARVEX_ZLIB_LIBRARY) || !defined(TARVEX_BZIP2_LIBRARY)
#error "the full paths of the libraries loaded on first use must be defined"
#endif

namespace Tarvo::platform {
namespace {

// One library, opened on the first look-up of one of its routines (under a lock: routines of
// one library may be first called on several threads at once) and kept open for the life of
// the process (never closed at exit, while another thread may still be in one of its routines).
// Constant-initialised, so a look-up during another unit's static initialisation finds it ready.
class LoadedLibrary {
public:
    explicit constexpr LoadedLibrary(const char* path) : path_(path) {}

    // The routine `name`; DllLoadException when the library cannot be loaded or lacks it (the
    // next call tries again).
    void* routine(const char* name) {
        const std::lock_guard<std::mutex> hold(lock_);
        if (library_ == nullptr) {
            auto* opened = new DynamicLibrary;
            if (!opened->open(path_)) {
                delete opened;
                throw DllLoadException();
            }
            library_ = opened;
        }
        void* found = library_->symbol(name);
        if (found == nullptr) throw DllLoadException();
        return found;
    }

private:
    const char* path_;
    std::mutex lock_;
    DynamicLibrary* library_ = nullptr;
};

constinit LoadedLibrary gMetis(TARVEX_METIS_LIBRARY);
constinit LoadedLibrary gAmd(TARVEX_AMD_LIBRARY);
constinit LoadedLibrary gCamd(TARVEX_CAMD_LIBRARY);
constinit LoadedLibrary gColamd(TARVEX_COLAMD_LIBRARY);
constinit LoadedLibrary gCcolamd(TARVEX_CCOLAMD_LIBRARY);
constinit LoadedLibrary gCxsparse(TARVEX_CXSPARSE_LIBRARY);
constinit LoadedLibrary gZlib(TARVEX_ZLIB_LIBRARY);
constinit LoadedLibrary gBzip2(TARVEX_BZIP2_LIBRARY);

// The routine `name` of `library` as a pointer of the routine's own type.
template <typename F>
F bound(LoadedLibrary& library, const char* name) {
    return reinterpret_cast<F>(library.routine(name));
}

}  // namespace
}  // namespace Tarvo::platform

// The symbol name of a routine after the headers' renaming macros (zlib's large-file names).
#define TARVEX_SYMBOL_TEXT(name) #name
#define TARVEX_SYMBOL_OF(name) TARVEX_SYMBOL_TEXT(name)

// Defines the routine `name` with its parameters and arguments: the first call binds the
// library's own routine (thread-safe static initialisation), every call forwards to it.
#define TARVEX_FORWARD(library, result, name, parameters, arguments)                                   \
    result name parameters {                                                                           \
        static const auto real = Tarvo::platform::bound<decltype(&::name)>(Tarvo::platform::library,  \
                                                                           TARVEX_SYMBOL_OF(name));    \
        return real arguments;                                                                         \
    }

extern "C" {

// METIS
TARVEX_FORWARD(gMetis, int, METIS_SetDefaultOptions, (idx_t * options), (options))
TARVEX_FORWARD(gMetis, int, METIS_NodeND,
               (idx_t * nvtxs, idx_t* xadj, idx_t* adjncy, idx_t* vwgt, idx_t* options, idx_t* perm, idx_t* iperm),
               (nvtxs, xadj, adjncy, vwgt, options, perm, iperm))
TARVEX_FORWARD(gMetis, int, METIS_ComputeVertexSeparator,
               (idx_t * nvtxs, idx_t* xadj, idx_t* adjncy, idx_t* vwgt, idx_t* options, idx_t* sepsize, idx_t* part),
               (nvtxs, xadj, adjncy, vwgt, options, sepsize, part))

// AMD and CAMD
TARVEX_FORWARD(gAmd, void, amd_2,
               (int n, int Pe[], int Iw[], int Len[], int iwlen, int pfree, int Nv[], int Next[], int Last[],
                int Head[], int Elen[], int Degree[], int W[], double Control[], double Info[]),
               (n, Pe, Iw, Len, iwlen, pfree, Nv, Next, Last, Head, Elen, Degree, W, Control, Info))
TARVEX_FORWARD(gCamd, void, camd_defaults, (double Control[]), (Control))
TARVEX_FORWARD(gCamd, void, camd_2,
               (int n, int Pe[], int Iw[], int Len[], int iwlen, int pfree, int Nv[], int Next[], int Last[],
                int Head[], int Elen[], int Degree[], int W[], double Control[], double Info[], const int C[],
                int BucketSet[]),
               (n, Pe, Iw, Len, iwlen, pfree, Nv, Next, Last, Head, Elen, Degree, W, Control, Info, C, BucketSet))

// COLAMD and CCOLAMD
TARVEX_FORWARD(gColamd, size_t, colamd_recommended, (int nnz, int n_row, int n_col), (nnz, n_row, n_col))
TARVEX_FORWARD(gColamd, void, colamd_set_defaults, (double knobs[COLAMD_KNOBS]), (knobs))
TARVEX_FORWARD(gColamd, int, colamd,
               (int n_row, int n_col, int Alen, int A[], int p[], double knobs[COLAMD_KNOBS],
                int stats[COLAMD_STATS]),
               (n_row, n_col, Alen, A, p, knobs, stats))
TARVEX_FORWARD(gCcolamd, size_t, ccolamd_recommended, (int nnz, int n_row, int n_col), (nnz, n_row, n_col))
TARVEX_FORWARD(gCcolamd, void, ccolamd_set_defaults, (double knobs[CCOLAMD_KNOBS]), (knobs))
TARVEX_FORWARD(gCcolamd, int, ccolamd,
               (int n_row, int n_col, int Alen, int A[], int p[], double knobs[CCOLAMD_KNOBS],
                int stats[CCOLAMD_STATS], int cmember[]),
               (n_row, n_col, Alen, A, p, knobs, stats, cmember))
TARVEX_FORWARD(gCcolamd, int, csymamd,
               (int n, int A[], int p[], int perm[], double knobs[CCOLAMD_KNOBS], int stats[CCOLAMD_STATS],
                void* (*allocate)(size_t, size_t), void (*release)(void*), int cmember[], int stype),
               (n, A, p, perm, knobs, stats, allocate, release, cmember, stype))

// CXSparse
TARVEX_FORWARD(gCxsparse, cs_di*, cs_di_spalloc, (int m, int n, int nzmax, int values, int t),
               (m, n, nzmax, values, t))
TARVEX_FORWARD(gCxsparse, cs_di*, cs_di_spfree, (cs_di * A), (A))
TARVEX_FORWARD(gCxsparse, cs_dis*, cs_di_schol, (int order, const cs_di* A), (order, A))
TARVEX_FORWARD(gCxsparse, cs_dis*, cs_di_sfree, (cs_dis * S), (S))
TARVEX_FORWARD(gCxsparse, cs_din*, cs_di_chol, (const cs_di* A, const cs_dis* S), (A, S))
TARVEX_FORWARD(gCxsparse, cs_din*, cs_di_nfree, (cs_din * N), (N))
TARVEX_FORWARD(gCxsparse, int, cs_di_qrsol, (int order, const cs_di* A, double* b), (order, A, b))
TARVEX_FORWARD(gCxsparse, int, cs_di_pvec, (const int* p, const double* b, double* x, int n), (p, b, x, n))
TARVEX_FORWARD(gCxsparse, int, cs_di_ipvec, (const int* p, const double* b, double* x, int n), (p, b, x, n))
TARVEX_FORWARD(gCxsparse, int, cs_di_lsolve, (const cs_di* L, double* x), (L, x))
TARVEX_FORWARD(gCxsparse, int, cs_di_ltsolve, (const cs_di* L, double* x), (L, x))

// zlib
TARVEX_FORWARD(gZlib, gzFile, gzopen, (const char* path, const char* mode), (path, mode))
TARVEX_FORWARD(gZlib, gzFile, gzdopen, (int fd, const char* mode), (fd, mode))
TARVEX_FORWARD(gZlib, int, gzbuffer, (gzFile file, unsigned size), (file, size))
TARVEX_FORWARD(gZlib, int, gzread, (gzFile file, voidp buf, unsigned len), (file, buf, len))
TARVEX_FORWARD(gZlib, int, gzwrite, (gzFile file, voidpc buf, unsigned len), (file, buf, len))
TARVEX_FORWARD(gZlib, int, gzclose, (gzFile file), (file))
TARVEX_FORWARD(gZlib, const char*, gzerror, (gzFile file, int* errnum), (file, errnum))

// bzip2
TARVEX_FORWARD(gBzip2, BZFILE*, BZ2_bzReadOpen,
               (int* bzerror, FILE* f, int verbosity, int small, void* unused, int nUnused),
               (bzerror, f, verbosity, small, unused, nUnused))
TARVEX_FORWARD(gBzip2, void, BZ2_bzReadClose, (int* bzerror, BZFILE* b), (bzerror, b))
TARVEX_FORWARD(gBzip2, void, BZ2_bzReadGetUnused, (int* bzerror, BZFILE* b, void** unused, int* nUnused),
               (bzerror, b, unused, nUnused))
TARVEX_FORWARD(gBzip2, int, BZ2_bzRead, (int* bzerror, BZFILE* b, void* buf, int len), (bzerror, b, buf, len))
TARVEX_FORWARD(gBzip2, BZFILE*, BZ2_bzWriteOpen,
               (int* bzerror, FILE* f, int blockSize100k, int verbosity, int workFactor),
               (bzerror, f, blockSize100k, verbosity, workFactor))
TARVEX_FORWARD(gBzip2, void, BZ2_bzWrite, (int* bzerror, BZFILE* b, void* buf, int len), (bzerror, b, buf, len))
TARVEX_FORWARD(gBzip2, void, BZ2_bzWriteClose,
               (int* bzerror, BZFILE* b, int abandon, unsigned int* nbytes_in, unsigned int* nbytes_out),
               (bzerror, b, abandon, nbytes_in, nbytes_out))

}  // extern "C"

#pragma once
// The maths-library layer of the interior-point framework: the services a vendor maths
// library would give beside BLAS and LAPACK. Dense BLAS and LAPACK themselves come from
// OpenBLAS (OpenMP variant) through CBLAS and LAPACK's Fortran symbols (core/Lapack.h).
//
// - aligned storage with a size header (reallocation keeps contents) and byte counters for
//   the peak-memory figures;
// - the vector-math mode word, recorded but never applied (results are always computed at
//   full accuracy, denormals are left as the hardware gives them);
// - element-wise vector functions, strided and indexed packs and unpacks;
// - sparse level-1 operations: gather, scatter, indexed axpy and dot;
// - matrix-vector products of matrices stored by compressed rows (CSR) or columns (CSC),
//   general and symmetric with the lower triangle stored;
// - daxpby;
// - a guard that sets the OpenMP (and with it the BLAS) thread count of the calling thread
//   for a region and restores it on every way out.
//
// Counts are int32 like everywhere in the framework; a count <= 0 does nothing. Indices are
// 0-based. Unless a function says otherwise, input and output arrays must not overlap.
#include <cstddef>
#include <cstdint>

namespace Tarvo {

// ---- Aligned storage -------------------------------------------------------------------

// Storage of max(bytes, 1) bytes aligned to `alignment` (a power of two, at least 8), or
// null when memory is short.
void* mathAlignedAlloc(size_t bytes, int alignment);
// The same storage with every byte zero. Large blocks come as fresh pages that the system
// zeroes on first touch: parts never touched cost neither time nor memory.
void* mathAlignedAllocZeroed(size_t bytes, int alignment);
// Resizes storage from mathAlignedAlloc to max(bytes, 1) bytes, keeping the leading
// contents and the alignment. A null p allocates. On failure returns null and p is still
// valid and unchanged.
void* mathAlignedRealloc(void* p, size_t bytes, int alignment);
// Releases storage from mathAlignedAlloc; null does nothing.
void mathAlignedFree(void* p);
// Test seam for out-of-memory paths: on the calling thread the next `count` allocations
// succeed and every later one fails, until a negative count switches the failures off.
void mathFailAllocationsAfter(int64_t count);

// Peak-memory statistics, modes as the vendor library numbers them.
enum PeakMemoryMode : int { kPeakMemDisable = 0, kPeakMemEnable = 1, kPeakMemQuery = 2, kPeakMemReset = -1 };
// Enable/disable: switches the peak figure on or off and returns 0. Query: the peak of
// live bytes since the figure was enabled or last reset (-1 while disabled). Reset: returns
// the peak and restarts it from the bytes live now.
int64_t mathPeakMemoryUsage(int mode);
// Bytes live in this layer's storage; buffers receives the number of live blocks when not
// null.
int64_t mathAllocatedBytes(int32_t* buffers);
// Releases the library's internal buffers: this layer keeps none, so it does nothing.
void mathFreeBuffers();

// The vector-math mode word (accuracy, error handling, flush-to-zero): stored per process
// and returned by the next call, never applied. Returns the previous word.
unsigned mathSetVectorMode(unsigned mode);
unsigned mathVectorMode();
constexpr unsigned kVectorModeHighAccuracyFtzDaz = 0x141A02u;

// ---- Element-wise vector functions (y may be a or b) -------------------------------------

void vecMul(int32_t n, const double* a, const double* b, double* y);  // y = a * b
void vecDiv(int32_t n, const double* a, const double* b, double* y);  // y = a / b
void vecAdd(int32_t n, const double* a, const double* b, double* y);  // y = a + b
void vecSub(int32_t n, const double* a, const double* b, double* y);  // y = a - b
void vecInv(int32_t n, const double* a, double* y);                   // y = 1 / a
void vecSqr(int32_t n, const double* a, double* y);                   // y = a * a
void vecSqrt(int32_t n, const double* a, double* y);                  // y = sqrt(a)
void vecLn(int32_t n, const double* a, double* y);                    // y = ln(a)

// ---- Packs and unpacks ---------------------------------------------------------------

void vecPackStrided(int32_t n, const double* a, int32_t inca, double* y);     // y[k] = a[k*inca]
void vecPackIndexed(int32_t n, const double* a, const int32_t* ia, double* y); // y[k] = a[ia[k]]
void vecUnpackStrided(int32_t n, const double* a, double* y, int32_t incy);   // y[k*incy] = a[k]
void vecUnpackIndexed(int32_t n, const double* a, double* y, const int32_t* iy); // y[iy[k]] = a[k]

// ---- Sparse level 1: x holds nz values at the positions indx of a dense y -----------------

void sparseGather(int32_t nz, const double* y, double* x, const int32_t* indx);   // x[k] = y[indx[k]]
void sparseScatter(int32_t nz, const double* x, const int32_t* indx, double* y);  // y[indx[k]] = x[k]
// y[indx[k]] += alpha * x[k]; repeated positions accumulate.
void sparseAxpy(int32_t nz, double alpha, const double* x, const int32_t* indx, double* y);
// sum of x[k] * y[indx[k]], summed in k order.
double sparseDot(int32_t nz, const double* x, const int32_t* indx, const double* y);

// ---- daxpby ------------------------------------------------------------------------

// y[k*incy] = alpha * x[k*incx] + beta * y[k*incy]; with beta 0 the old y is not read
// (a NaN there does not survive). Negative increments walk from the far end as in BLAS.
void daxpby(int32_t n, double alpha, const double* x, int32_t incx, double beta, double* y,
            int32_t incy);

// ---- Sparse matrix-vector products ----------------------------------------------------
//
// A sparse matrix is given by its compressed major vectors: starts (major count + 1),
// minor indices and values; entries of a major vector lie at starts[k] .. starts[k+1]-1.
// y = alpha * op(A) * x + beta * y; with beta 0 the old y is not read. x and y must not
// overlap. Products that gather (A by rows times x, Aᵀ by columns times x) run rows in
// parallel on the calling thread's OpenMP team when the matrix is large; the sum of each
// entry is formed in stored order, so the result does not depend on the thread count.

// A (rows x cols) stored by rows; transpose selects Aᵀ (x of rows entries, y of cols).
void csrMultiply(bool transpose, int32_t rows, int32_t cols, double alpha, const double* values,
                 const int32_t* indices, const int32_t* starts, const double* x, double beta,
                 double* y);
// A (rows x cols) stored by columns; transpose selects Aᵀ.
void cscMultiply(bool transpose, int32_t rows, int32_t cols, double alpha, const double* values,
                 const int32_t* indices, const int32_t* starts, const double* x, double beta,
                 double* y);
// S of order n, symmetric, its lower triangle stored by rows (entries with column <= row)
// or by columns (entries with row >= column); stored entries of the other triangle are
// ignored, the diagonal counts once.
void csrSymLowerMultiply(int32_t n, double alpha, const double* values, const int32_t* indices,
                         const int32_t* starts, const double* x, double beta, double* y);
void cscSymLowerMultiply(int32_t n, double alpha, const double* values, const int32_t* indices,
                         const int32_t* starts, const double* x, double beta, double* y);

// ---- BLAS thread count ------------------------------------------------------------------

// Sets the calling thread's OpenMP thread count (which the OpenMP build of OpenBLAS follows)
// for the guard's lifetime and restores the previous count on every way out. A count <= 0
// leaves the current count. Never touches the process-wide OpenBLAS setting.
class BlasThreadGuard {
public:
    explicit BlasThreadGuard(int threads);
    ~BlasThreadGuard();
    BlasThreadGuard(const BlasThreadGuard&) = delete;
    BlasThreadGuard& operator=(const BlasThreadGuard&) = delete;

private:
    int previous_;
};

}  // namespace Tarvo

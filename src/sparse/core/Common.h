#pragma once
// The context record of the quarn sparse library: the parameters that steer analysis and
// factorisation, the shared workspace (mark array, list heads, integer and double scratch),
// the status word through which routines report failure, analysis statistics and the
// counters of the tracked allocator. Every routine of the library takes one as its last
// argument and allocates the arrays of its records only through the tracked allocator here.
//
// Status codes: 0 success; kStatusTooLarge (-3) a size computation overflowed or an argument
// exceeds the limits; kStatusInvalid (-4) an invalid request (workspace growth while the
// workspace is fixed, an unknown ordering code); kStatusOutOfMemory (-2) a tracked allocation
// was refused or failed. Nothing is thrown.
#include <cstddef>
#include <cstdint>

namespace Tarvo::quarn {

inline constexpr int32_t kStatusOk = 0;
inline constexpr int32_t kStatusOutOfMemory = -2;
inline constexpr int32_t kStatusTooLarge = -3;
inline constexpr int32_t kStatusInvalid = -4;

// Every dimension, capacity and array length stays below this (2^31 - 1).
inline constexpr uint64_t kMaxEntries = 2147483647ULL;

// Work (multiply-adds, or entries moved) that one more thread of a team has to take over for
// the team to pay, about two milliseconds of one core: waking sleeping threads and the
// barrier after them cost tens of microseconds on an idle machine and up to a millisecond
// when other programs hold the cores (a team of 15 threads measured 0.26 ms at the median and
// 1.2 ms at the 90th percentile on a loaded 15-core host, where BLAS calls of up to 10^8
// multiply-adds ran slower on several threads than on one).
inline constexpr double kWorkPerThread = 6.4e7;

// Codes of the ordering methods; the names are those the library's client prints.
enum OrderingMethod : int32_t {
    ORDERING_NATURAL = 0,
    ORDERING_GIVEN = 1,
    ORDERING_AMD = 2,
    ORDERING_METIS = 3,
    ORDERING_ND = 4,
    ORDERING_COLAMD = 5,
    ORDERING_POSTORDERED = 6,
};
// "NATURAL", "GIVEN", "AMD", "METIS", "ND", "COLAMD", "POSTORDERED"; "Unknown" for other codes.
const char* orderingMethodName(int32_t code);

// One ordering strategy of the analysis.
struct OrderingStrategy {
    double strategyFactorNnz = -1;  // nonzeros of L this strategy produced (written by the analysis)
    double strategyFlops = -1;      // flops this strategy produced (written by the analysis)
    double denseThreshold = 10.0;   // dense-row threshold of the minimum-degree and ND orderings
    double denseRowThreshold = -1;  // dense-row knob of the column orderings
    double separatorRatio = 1.0;    // acceptable separator ratio of nested dissection
    uint64_t smallGraphSize = 200;  // ND does not bisect components below max(4, this)
    bool aggressiveAbsorption = true;
    bool orderForLu = false;
    bool compressGraph = true;
    int32_t constrainedOrdering = 1;  // final ordering of ND: 0 none, 2 csymamd, else cmd/ccolamd
    bool splitComponents = false;
    int32_t orderingMethod = ORDERING_GIVEN;  // an OrderingMethod code
};

struct MatrixCommon {
    // Parameters (defaults by setDefaults).
    double diagBound;              // |diagonal| below this becomes +-diagBound (boundDiagonal); 0 off
    double growFactor;             // simplicial storage growth ratio (used as at least 1.2)
    double columnGrowFactor;       // ratio applied to a column's requested length; < 1 switches it off
    uint64_t columnGrowExtra;      // entries added to an enlarged column length
    double supernodalSwitch;       // automatic mode: supernodal when flops / nnz(L) >= this
    int32_t supernodalMode;        // <= 0 simplicial, 1 automatic, >= 2 supernodal
    bool finalAsIs;                // leave the factor as the factorisation made it
    bool finalSuper, finalLL, finalPack, finalMonotonic;  // requested final form otherwise
    bool finalResymbol;            // prune a simplicial pattern to the numerically present entries
    double relaxFill[3];           // fill ratios of relaxed amalgamation
    uint64_t relaxSize[3];         // supernode column counts that go with relaxFill
    bool preferZomplex;            // complex solve results as zomplex (3) instead of complex (2)
    bool abandonFailedBlock;       // complex kernels: zero a failing diagonal block
    int32_t methodCount;           // ordering strategies to try; 0 the default strategy
    int32_t currentMethod;         // strategy being tried
    int32_t selectedMethod;        // strategy chosen; -1 while none
    OrderingStrategy methods[10];
    bool postorder;                // postorder the chosen ordering by the elimination tree
    bool defaultNested;            // the default strategy tries ND instead of METIS
    double metisMemoryFactor;
    double metisSwitchDensity;
    uint64_t metisSwitchSize;

    // Workspace. Between library calls: every flag entry is below mark, every head entry
    // is -1 and xwork is all zero.
    uint64_t workRows;             // entries of flag (head has one more)
    int32_t mark;
    uint64_t iworkSize;
    uint64_t xworkSize;
    int32_t* flag;
    int32_t* head;
    double* xwork;
    int32_t* iwork;                // no contents kept between calls
    bool fixedWorkspace;           // the workspace may not grow (an analysis holds data in it)

    int32_t status;

    // Statistics.
    double flopCount;              // flops of the last column-count analysis
    double factorNnz;              // nonzeros of L of the last column-count analysis
    double matrixNnz;              // diagonal plus half the off-diagonal entries; -1 unknown
    uint64_t allocCount;           // tracked blocks currently allocated
    uint64_t peakBytes;            // largest inUseBytes so far
    uint64_t inUseBytes;           // bytes held in tracked blocks
    double columnReallocs;         // columns moved by reallocateColumn
    double factorReallocs;         // storage growths by reallocateColumn
    double boundHits;              // values changed by boundDiagonal
    double rowFactorFlops;         // flops of the last simplicial numeric factorisation
    bool kernelOk;
    int32_t threadCount;           // threads of the library's parallel work: processors / 2, >= 1

    MatrixCommon();
    ~MatrixCommon();
    MatrixCommon(const MatrixCommon&) = delete;
    MatrixCommon& operator=(const MatrixCommon&) = delete;

    // Every parameter back to its default (not the workspace, statistics or counters).
    void setDefaults();
};

// The thread count a new MatrixCommon takes: max(1, processors / 2).
int32_t defaultThreadCount();

// Releases the workspace (the owner's reset and destruction).
void finishCommon(MatrixCommon& common);

// Makes the workspace cover at least nrow rows (flag, head), iworkSize ints and xworkSize
// doubles, each raised to 1 when 0; it never shrinks. New flag and head entries are -1 (and
// mark 0 after the rows grew), new xwork entries 0, new iwork entries undefined. False with
// status -3 and the workspace freed when nrow + 1 overflows; false with status -4 and
// nothing changed when it would have to grow while fixedWorkspace is set; false with the
// allocation status and the workspace freed when an allocation fails.
bool allocateWork(uint64_t nrow, uint64_t iworkSize, uint64_t xworkSize, MatrixCommon& common);

// Frees the four workspace arrays and sets their sizes to 0 (mark stays).
void freeWork(MatrixCommon& common);

// A fresh mark: every flag entry is below the returned value. When the mark would leave the
// positive range (or was reset to -1) the flag array is refilled with -1 and 0 is returned.
int32_t clearFlag(MatrixCommon& common);

// value with its magnitude raised to diagBound when smaller (sign kept, 0 becomes
// +diagBound); NaN unchanged. Each change adds 1 to boundHits.
double boundDiagonal(double value, MatrixCommon& common);

// n * size bytes (contents undefined), counted in allocCount / inUseBytes / peakBytes.
// Null with status kStatusOutOfMemory when size is 0, n * size overflows, n >= 2^31 - 1 or
// the system has no memory.
void* allocateTracked(uint64_t n, uint64_t size, MatrixCommon& common);

// Frees a block allocated with n entries of size bytes; null does nothing. Returns null,
// which the caller assigns back to its pointer.
void* freeTracked(uint64_t n, uint64_t size, void* block, MatrixCommon& common);

// Resizes a block of `length` entries to n entries and updates length. A null block is
// allocated; n = 0 frees it (null result); n beyond the limits keeps the block and sets the
// out-of-memory status; a failed growth keeps the block and length and sets that status; a
// failed shrink keeps the old block as if resized.
void* reallocateTracked(uint64_t n, uint64_t size, void* block, uint64_t& length,
                        MatrixCommon& common);

// Resizes together up to two int32 arrays (intCount >= 1: the first, >= 2: both) and the
// value arrays of xtype (1 real, 2 complex, 3 zomplex, 4 int32) from length to n entries.
// On failure every array goes back to its old length (or is freed when it was 0) and the
// result is false. When length was 0 the first value entry is set to 0. xtype above 4:
// false.
bool reallocateMultiple(uint64_t n, int32_t intCount, int32_t xtype, int32_t** intArray1,
                        int32_t** intArray2, void** values, double** imagValues, uint64_t& length,
                        MatrixCommon& common);

// a + b; 0 with ok false when ok was false or the sum wraps.
uint64_t addSizeChecked(uint64_t a, uint64_t b, bool& ok);
// a * b by doubling; 0 with ok false when ok was false, a sum wraps or a doubling would
// take a past 2^63 - 1.
uint64_t multiplySizeChecked(uint64_t a, uint64_t b, bool& ok);

// Test hook: makes the k-th tracked allocation from now fail (k = 1: the next one); k <= 0
// switches it off. Counts the allocations of every thread.
void injectTrackedAllocationFailure(int64_t k);

}  // namespace Tarvo::quarn

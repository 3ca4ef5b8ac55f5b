#pragma once
// The road from the interior-point linear solvers to the Kolm supernodal solver: plain
// functions over one instance's settings (KolmControl), its outcome (KolmInfo) and the
// solver state behind a handle. Each call builds the option record of the module serving
// the instance's kind (0 positive-definite, 1 indefinite), calls its entry and copies the
// module's info record back. Matrices are one triangle in compressed columns, 1-based as
// the solver entries take them (callers shift their 0-based arrays). Nothing is thrown;
// outcomes are `code` (negative a failure; orderings report below -10 or above 10).
#include <atomic>
#include <cstdint>

namespace Tarvo {

using KolmHandle = void*;

// Which triangular system a solve works on.
enum KolmSolveJob : int32_t { kKolmSolveAll = 0, kKolmSolveL = 1, kKolmSolveD = 2, kKolmSolveLt = 3, kKolmSolveDLt = 4 };

struct KolmControl {
    int32_t kind;                 // 0 positive-definite, 1 indefinite, else only kolmFree acts
    int32_t oneBased;
    int32_t printLevel;
    int32_t outputStreams[3];
    int32_t trailingOptions[4];   // not copied
    int32_t parallelSolve;        // not copied; the last option field in kolmSolve only
    int32_t orderingMethod;       // 0 none, 1 AMD, 2 MMD, 3 ND (V4), 4 "MM", 5 ND (V5), -1 race
    int32_t heuristicLevel;
    double realOption;
    int32_t sizeOptions[2];
    int32_t workspaceSize;
    double skipPivotParameter;
    double skipPivotTolerance;
    int32_t llt;                  // 1 Cholesky, 0 LDLT
    int32_t sidOptions[2];
    double smallPivot;
    double staticPivotTolerance;
    double sidTolerances[2];
    double lsmrReals[3];
    int32_t lsmrInts[6];
    // Read by the refinement of the linear systems; not copied.
    int32_t gmresRestart;         // 0 automatic
    int32_t iterationLimit;
    int32_t gmresScheme;
    int32_t gmresVariant;
    double iterationTolerance;
    int32_t iterationLimit2;
    int32_t iterationFlag;
    double iterationTolerance2;
    double iterationBound;
};

struct KolmInfo {
    int32_t code;
    int32_t auxCount;
    double auxValue;
    int32_t sidCount1;
    int32_t sidCount2;
    int32_t auxCount2;
    int32_t delayedPivots;
    int64_t factorNonzeros;
    int64_t factorFlops;
    int32_t sidCount3;
    int32_t auxCount3;
    int32_t unstablePivots;
    int32_t perturbedPivots;
    int32_t twoByTwoPivots;
    int32_t workspaceNeeded;
    double sidValue;
    int32_t skippedPivots;
};

// The indefinite module's entries and the least-squares state release, reached through a
// table so that tests can put doubles in place; the built-in table holds the supernodal
// solver's indefinite entries.
struct KolmSidEntryTable {
    // (n, colptr, rowind, perm, handle, options, info): options and info are the module's
    // KOLM_SID_OPTIONS / KOLM_SID_INFO records.
    void (*analyze)(int32_t, const int32_t*, const int32_t*, int32_t*, void**, const void*, void*);
    void (*factorize)(int32_t, const int32_t*, const int32_t*, const double*, const int32_t*, void**, const void*,
                      void*);
    void (*solve)(int32_t, int32_t, int32_t, double*, const int32_t*, void**, const void*, void*);
    void (*release)(void**, const void*);
    void (*lsmrRelease)(void**);
};
// Registers a table (null restores the built-in one); returns the previous one.
const KolmSidEntryTable* kolmRegisterSidEntries(const KolmSidEntryTable* table);

void kolmSetDefaultControl(KolmControl* control);
// Copies the settings an instance hands on (not the trailing options, parallelSolve, the
// GMRES and the iteration fields).
void kolmCopyControl(const KolmControl* from, KolmControl* to);
void kolmOrder(int32_t n, const int32_t* colptr, const int32_t* rowind, int32_t* perm, const KolmControl* control,
               KolmInfo* info);
void kolmAnalyze(int32_t n, const int32_t* colptr, const int32_t* rowind, int32_t* perm, KolmHandle* handle,
                 const KolmControl* control, KolmInfo* info);
void kolmFactorize(int32_t n, const int32_t* colptr, const int32_t* rowind, const double* values, const int32_t* perm,
                   KolmHandle* handle, const KolmControl* control, KolmInfo* info, double spdValue);
void kolmSolve(int32_t job, int32_t nrhs, int32_t n, double* rhs, const int32_t* perm, KolmHandle* handle,
               const KolmControl* control, KolmInfo* info);
void kolmSparseSolve(int32_t nnzIn, int32_t* indicesIn, const double* valuesIn, const int32_t* perm,
                     const int32_t* inversePerm, int32_t* nnzOut, int32_t* indicesOut, double* valuesOut, double* work,
                     KolmHandle* handle, const KolmControl* control, KolmInfo* info);
void kolmFree(KolmHandle* handle, const KolmControl* control);

// Whether the outcome is an allocation failure: -1 from the solver entries, -11 from an
// ordering (its -1 moved below -10).
inline bool kolmRanOutOfMemory(const KolmInfo& info) { return info.code == -1 || info.code == -11; }

}  // namespace Tarvo

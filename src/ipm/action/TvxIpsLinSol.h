#pragma once
// Base of the factorisation back ends of the interior-point linear systems. A linear system
// owns one back end: it sets `initialised` and runs `init`, analyses, factorises and solves
// through it, resets it with releaseIfInitialized and finally runs `release` and deletes it.
// The first group of operations follows the query/operation protocol; the second group are
// single operations with neutral base answers.
#include <cstdint>

#include "ipm/action/TvxIpsAction.h"

namespace Tarvo {

class TvxMatCmp;
class TvxMessenger;
class TvxIpsLinSys;

inline constexpr const char* kTvxIpsLinSolUnit = "src/Ips/Action/TvxIpsLinSol";

// Matrix types of a back end.
enum TvxIpsLinSolMatrixType : int32_t { kLinSolIndefinite = 0, kLinSolPositiveDefinite = 1, kLinSolQuasiDefinite = 2 };

class TvxIpsLinSol {
public:
    // Copies name and description into aligned storage (TvxFatalError -2 when it cannot be
    // had).
    TvxIpsLinSol(const char* name, const char* description, int32_t matrixType);
    virtual ~TvxIpsLinSol();
    TvxIpsLinSol(const TvxIpsLinSol&) = delete;
    TvxIpsLinSol& operator=(const TvxIpsLinSol&) = delete;

    // First group: the base answers 0 and its operations raise TvxFatalError -1.
    virtual int hasRelease() { return ipsAnswerNo(); }
    virtual int release(TvxIpsContext* ctx);
    virtual int hasInit() { return ipsAnswerNo(); }
    virtual int init(TvxIpsContext* ctx);
    virtual int hasReset() { return ipsAnswerNo(); }
    virtual int reset(TvxIpsContext* ctx);
    virtual int hasPrint() { return ipsAnswerNo(); }
    virtual int print(TvxIpsContext* ctx, TvxMessenger* messenger, int32_t category, int32_t level);
    virtual int hasUpdate() { return ipsAnswerNo(); }
    virtual int update(TvxIpsContext* ctx);
    virtual int hasAnalyze() { return ipsAnswerNo(); }
    virtual int analyze(TvxIpsContext* ctx, TvxMatCmp* matrix, int32_t* status, int32_t* ordering);
    virtual int hasFactorize() { return ipsAnswerNo(); }
    virtual int factorize(TvxIpsContext* ctx, TvxMatCmp* matrix, int32_t* status);
    virtual int hasTightenPivot() { return ipsAnswerNo(); }
    virtual int tightenPivot(TvxIpsContext* ctx, TvxMatCmp* matrix, int32_t* status);
    virtual int hasSolve() { return ipsAnswerNo(); }
    virtual int solve(TvxIpsContext* ctx, TvxMatCmp* matrix, const double* rhs, int32_t size, double* solution,
                      int32_t solveKind, int32_t* status);
    virtual int hasSparseSolve() { return ipsAnswerNo(); }
    virtual int sparseSolve(TvxIpsContext* ctx, TvxMatCmp* matrix, int32_t size, const int32_t* indices,
                            const int32_t* positions, const double* values, int32_t* status);
    virtual int hasSparseSolveAlt() { return ipsAnswerNo(); }
    virtual int sparseSolveAlt(TvxIpsContext* ctx, TvxMatCmp* matrix, int32_t size, const int32_t* indices,
                               const int32_t* positions, const double* values, int32_t* status);

    // Second group.
    // 1 for an LDLᵀ-kind factorisation (negative pivots allowed), 0 for Cholesky.
    virtual int isLdlt(int32_t a, int32_t b, int32_t c) { return 0; }
    // The truth value of isLdlt.
    virtual int usesLdlt(int32_t a, int32_t b, int32_t c) { return isLdlt(a, b, c) != 0 ? 1 : 0; }
    // The back end's fill-reducing permutation, handed to a successor.
    virtual const int32_t* permutation() { return nullptr; }
    virtual int useIndefinitePivoting(TvxIpsContext* ctx) { return 0; }
    virtual int usesIndefinitePivoting() { return 0; }
    virtual int enableDelayedPivoting(TvxIpsContext* ctx) { return 0; }
    virtual int isDelayedPivoting() { return 0; }
    // 1 when the pivot tolerance could be divided / multiplied by 10.
    virtual int lowerPivotThreshold() { return 0; }
    virtual int raisePivotThreshold() { return 0; }
    // 1 when the back end now skips every pivot that would end its factorisation, whatever its
    // sign, as it skips the small ones (status -8005 then, with pivotEventCount the skips);
    // 0 when it cannot.
    virtual int skipFailingPivots() { return 0; }
    virtual int pivotEventCount() { return 0; }
    virtual int perturbationCount() { return 0; }
    virtual int delayCount() { return 0; }
    virtual int hasOwnImprovement(TvxIpsContext* ctx) { return 0; }
    virtual void ownImprovement(TvxIpsContext* ctx, TvxIpsLinSys* system) {}
    // "LLT", "LDLT" or "LBLT".
    virtual void factorTypeName(const char** out) = 0;
    // The operations of one numeric factorisation (the sum over the factor's columns of the
    // square of their entry counts) and of one solve with the factor (forward and backward:
    // four per factor entry), as the analysis or the last factorisation counted them: 1 with
    // both set, 0 when the back end keeps no counts or has no factor structure yet. Figures of
    // the matrix's pattern alone, the same in every run.
    virtual int operationCounts(double* factor, double* solve) { return 0; }

    // When `hasReset` answers 1 and the object is initialised: `reset`, whose non-zero result
    // is returned with the object still initialised; otherwise (or after a successful reset)
    // initialised := 0 and 0.
    int releaseIfInitialized(TvxIpsContext* ctx);
    // Moves the entries of a permutation segment (values base .. base+count-1) whose offset
    // from base exceeds reorderSplit to the front, keeping the relative order of both
    // groups; reorderSplit <= 0 leaves it unchanged.
    void partitionOrdering(int32_t base, int32_t count, int32_t* permutation) const;

    int32_t initialised = 0;
    char* name = nullptr;
    char* description = nullptr;
    int32_t dimension = 0;
    int32_t matrixType;
    int32_t reorderSplit = 0;

private:
    [[noreturn]] void notProvided(int line) const { ipsFatal(kTvxIpsLinSolUnit, line, -1); }
};

}  // namespace Tarvo

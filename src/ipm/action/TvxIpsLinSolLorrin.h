#pragma once
// The Lorrin back ends over the quarn sparse library: a supernodal (or, for indefinite
// matrices, simplicial) LDL' factorisation with quarn's own regularisation of small pivots,
// and every solve refined by quarn's refined solve against the full symmetric matrix. The
// back end reads the linear system's lower triangle in place (a header over its arrays), keeps
// a both-triangle copy for the refinement's residuals whose values are refreshed through a
// position map, analyses once per pattern (METIS) and gives up factorising and solving once too
// many solves have ended with a large residual.
//
// A refined solve that stalls with a large residual above the linear system's residual
// tolerance shows that the factor no longer serves its matrix (quarn's shift grew with a nearly
// singular matrix): the solve still hands back its best solution, and the next factorisation
// is reported failed so that the linear system's recovery (a larger regularisation, another
// back end or formulation) runs instead of going on with such factors.
//
// Statuses: 10002 done; -8000 the analysis failed; -8002 the factorisation failed, was
// skipped by the give-up rule or follows a factor whose solves missed the tolerance; -8003
// the solve was skipped, had no numeric factor to use, or failed inside the library.
#include <cstdint>

#include "ipm/action/TvxIpsLinSol.h"
#include "sparse/Quarn.h"

namespace Tarvo {

inline constexpr const char* kTvxIpsLinSolLorrinUnit = "src/Ips/Action/TvxIpsLinSolLorrinSpd";

// The positive-definite base (kind 28, "Lorrin direct LDLT solver", quarn matrix kind -6).
class TvxIpsLinSolLorrinSpd : public TvxIpsLinSol {
public:
    TvxIpsLinSolLorrinSpd();
    ~TvxIpsLinSolLorrinSpd() override;

    int hasRelease() override { return 1; }
    // Forgets the wrapped matrix, frees the factor and the full copy, finishes the workspace. 0.
    int release(TvxIpsContext* ctx) override;
    int hasInit() override { return 1; }
    // The residual tolerance from "Ips/Model/LinSys/ResidErrTol" (when positive), then
    // loadParameters.
    int init(TvxIpsContext* ctx) override;
    int hasPrint() override { return 1; }
    // "Solver name : Lorrin.\n"
    int print(TvxIpsContext* ctx, TvxMessenger* messenger, int32_t category, int32_t level) override;
    int hasAnalyze() override { return 1; }
    // Symbolic analysis with METIS (no given ordering is used), the refinement settings and
    // the history reset, and the analysis report (category 17, level 3). Status 10002; -8000
    // with result -1 when the library refuses (-2 when memory ran out).
    int analyze(TvxIpsContext* ctx, TvxMatCmp* matrix, int32_t* status, int32_t* ordering) override;
    int hasFactorize() override { return 1; }
    // Numeric factorisation of the matrix (its values read in place) and the full copy's values
    // refreshed. Status 10002, or -8002 when it failed, the give-up rule skipped it, or a solve
    // with the previous factor missed the residual tolerance (reported once).
    int factorize(TvxIpsContext* ctx, TvxMatCmp* matrix, int32_t* status) override;
    int hasTightenPivot() override { return 1; }
    // Nothing to adjust: status 10002.
    int tightenPivot(TvxIpsContext* ctx, TvxMatCmp* matrix, int32_t* status) override;
    int hasSolve() override { return 1; }
    // nrhs right-hand sides of n entries: solveKind 0 A (refined), 1 L, 2 L*D, 3 L', 4 D*L',
    // 5 D; a forward kind (1, 2) takes the rhs in the matrix's order and a backward kind (3, 4)
    // returns the solution in it, so that 1 then 4 (or 1 then 3 for an LL' factor) solves with
    // A. Another kind is TvxFatalError -1. Status 10002 or -8003 (solution untouched when the
    // solve was skipped; 1e6 in the first n entries when there is no numeric factor).
    int solve(TvxIpsContext* ctx, TvxMatCmp* matrix, const double* rhs, int32_t nrhs, double* solution,
              int32_t solveKind, int32_t* status) override;
    // Forward (L) and backward (L') solves of one dense rhs of n entries, with the positions of
    // the solution's entries that are not 0 (NaN counts as not 0) in indicesOut. nnzIn and
    // indicesIn are not read. A failing solve is TvxFatalError with its code; status 10002 or
    // the solve's status.
    int sparseSolveL(TvxIpsContext* ctx, TvxMatCmp* matrix, int32_t, const int32_t*, const double* rhs,
                     int32_t* nnzOut, int32_t* indicesOut, double* solution, int32_t* status) {
        return sparseSolveTriangular(ctx, matrix, 1, rhs, nnzOut, indicesOut, solution, status);
    }
    int sparseSolveLt(TvxIpsContext* ctx, TvxMatCmp* matrix, int32_t, const int32_t*, const double* rhs,
                      int32_t* nnzOut, int32_t* indicesOut, double* solution, int32_t* status) {
        return sparseSolveTriangular(ctx, matrix, 3, rhs, nnzOut, indicesOut, solution, status);
    }

    int isLdlt(int32_t, int32_t, int32_t) override { return ldltFlag; }
    void factorTypeName(const char** out) override { *out = factorizationName(); }
    virtual const char* factorizationName() const { return "LLT"; }
    // Not kept by this back end: TvxFatalError -1.
    int factorNonzeros();
    int factorFlops();
    // The counts of the analysed factor (its column counts); 0 before the first analysis.
    int operationCounts(double* factor, double* solve) override;
    // The back end's own settings from the parameters: none. 0.
    virtual int loadParameters(TvxIpsContext* ctx);

    // Threads of the next factorisation: one per 1.5e8 operations of the factor, at most the
    // run's threads ("Ips/Solver/NumThreads", 0: the physical cores) and the factor's scratch
    // sets, fewer when other programs hold the processors; 1 without a supernodal factor.
    int32_t factorThreads() const;

    // The give-up rule: more solves ended with a large residual than a third of those recorded
    // plus five.
    bool stepsStopped() const { return history.stepsStopped(); }
    // A solve outcome that shows a failing factor: RESIDUAL_LARGE with a residual measure above
    // the tolerance.
    static bool missesTolerance(const quarn::RefineSolveReturn& result, double tolerance);

    TvxMatCmp* keptMatrix = nullptr;
    quarn::CSCMatrix triangle;
    quarn::CSCMatrix* fullMatrix = nullptr;
    int32_t* fullMap = nullptr;  // full-copy entry k holds the triangle's value fullMap[k]
    int64_t fullMapLength = 0;
    int64_t fullSourceEntries = 0;  // entries of the triangle the map was built from
    quarn::Factor* factor = nullptr;
    quarn::MatrixCommon common;
    quarn::FactorParameter factorParameter;
    quarn::RefineSolveParameter refineParameter;
    quarn::FactorSolveHistory history{100};
    int32_t ldltFlag = 0;
    double residualTolerance = 1e-6;  // "Ips/Model/LinSys/ResidErrTol"
    bool failingFactor = false;       // a solve with the current factor missed the tolerance
    int32_t matrixKind = -6;  // quarn's stype: -6 positive definite, -7 quasi-definite, -8 indefinite
    int32_t threads = 1;      // the run's threads, from init

protected:
    TvxIpsLinSolLorrinSpd(const char* description, int32_t matrixType);
    // Points the triangle header at the matrix's arrays.
    void wrapMatrix(TvxMatCmp* matrix);
    // Builds the full copy and its position map, or refreshes the copy's values. 0 or -2.
    int refreshFullMatrix();
    void freeFullMatrix();
    // The solve of kind k into solution (n x nrhs). Status as solve; true when the library
    // gave the solve up for lack of memory.
    bool runSolve(const double* rhs, int32_t nrhs, double* solution, int32_t kind, int32_t* status);
    int sparseSolveTriangular(TvxIpsContext* ctx, TvxMatCmp* matrix, int32_t kind, const double* rhs, int32_t* nnzOut,
                              int32_t* indicesOut, double* solution, int32_t* status);
};

// Quasi-definite (kind 45, "Lorrin direct SQD solver", matrix kind -7) and indefinite (kind 6,
// "Lorrin direct SID solver", matrix kind -8, simplicial, analysed on its first
// factorisation when no analysis ran) back ends: LDL' from the start, small pivots bounded at
// 1e-12; their initialisation writes 1e-8 for a "Ips/Model/LinSys/SkipPivotTol" of 0.
class TvxIpsLinSolLorrinSqd : public TvxIpsLinSolLorrinSpd {
public:
    TvxIpsLinSolLorrinSqd();
    int init(TvxIpsContext* ctx) override;
    int analyze(TvxIpsContext* ctx, TvxMatCmp* matrix, int32_t* status, int32_t* ordering) override;
    const char* factorizationName() const override { return "LDLT"; }

    int32_t analysed = 0;

protected:
    TvxIpsLinSolLorrinSqd(const char* description, int32_t matrixType);
};

class TvxIpsLinSolLorrinSid : public TvxIpsLinSolLorrinSqd {
public:
    TvxIpsLinSolLorrinSid();
    int factorize(TvxIpsContext* ctx, TvxMatCmp* matrix, int32_t* status) override;
};

// 0, -2 when memory is short, the code of a TvxFatalError raised in construction, else -1.
int createLorrinSpdLinSol(TvxIpsLinSol** out);
int createLorrinSqdLinSol(TvxIpsLinSol** out);
int createLorrinSidLinSol(TvxIpsLinSol** out);

}  // namespace Tarvo

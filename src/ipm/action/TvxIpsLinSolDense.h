#pragma once
// Dense factorisation back ends of the interior-point linear systems: the assembled lower
// triangle is scattered into a full column-major n x n array and factorised with LAPACK.
// Cholesky (positive-definite normal equations), LDLT (quasi-definite augmented system) and
// Bunch-Kaufman (indefinite augmented system). Meant for small or dense systems.
#include <cstdint>

#include "ipm/action/TvxIpsLinSol.h"

namespace Tarvo {

inline constexpr const char* kTvxIpsLinSolDenseSpdUnit = "src/Ips/Action/TvxIpsLinSolDenseSpd";
inline constexpr const char* kTvxIpsLinSolDenseSqdUnit = "src/Ips/Action/TvxIpsLinSolDenseSqd";
inline constexpr const char* kTvxIpsLinSolDenseSidUnit = "src/Ips/Action/TvxIpsLinSolDenseSid";

// The part the three classes share; the class decides the LAPACK pair and its messages.
class TvxIpsLinSolDense : public TvxIpsLinSol {
public:
    enum Factor : int32_t { kCholesky = 0, kLdlt = 1, kBunchKaufman = 2 };

    TvxIpsLinSolDense(Factor factor, const char* name, int32_t matrixClass, const char* unit);
    ~TvxIpsLinSolDense() override;

    // Clean-up before deletion: nothing.
    int hasRelease() override { return ipsAnswerYes(); }
    int release(TvxIpsContext*) override { return 0; }
    int hasInit() override { return ipsAnswerYes(); }
    int init(TvxIpsContext*) override { return 0; }
    // Frees the matrix and pivot arrays.
    int hasReset() override { return ipsAnswerYes(); }
    int reset(TvxIpsContext* ctx) override;
    // "Solver name : <name>.\n".
    int hasPrint() override { return ipsAnswerYes(); }
    int print(TvxIpsContext* ctx, TvxMessenger* messenger, int32_t category, int32_t level) override;
    // Allocates n * n doubles and n pivots for the matrix's order (the ordering is not used);
    // -2 when they cannot be had (n * n counted in 64 bits).
    int hasAnalyze() override { return ipsAnswerYes(); }
    int analyze(TvxIpsContext* ctx, TvxMatCmp* matrix, int32_t* status, int32_t* ordering) override;
    // Scatters the stored lower triangle and factorises in place. Status 10002, or -8002 when
    // the matrix is not positive definite (Cholesky) or D is exactly singular (LDLT); the
    // Bunch-Kaufman class reports a singular D and goes on. -8003 for a LAPACK argument error.
    int hasFactorize() override { return ipsAnswerYes(); }
    int factorize(TvxIpsContext* ctx, TvxMatCmp* matrix, int32_t* status) override;
    int hasTightenPivot() override { return ipsAnswerYes(); }
    int tightenPivot(TvxIpsContext*, TvxMatCmp*, int32_t* status) override;
    // count right-hand sides of n entries (one when count < 1) with the whole factor (part 0)
    // or a part of it: 1 L, 2 L D, 3 Lᵀ, 4 D Lᵀ, 5 D (D the identity for Cholesky; L carries
    // the pivot interchanges of the indefinite factor). The solution may be the right-hand
    // side itself. -8003 when LAPACK fails or the solution is not finite.
    int hasSolve() override { return ipsAnswerYes(); }
    int solve(TvxIpsContext* ctx, TvxMatCmp* matrix, const double* rhs, int32_t count, double* solution,
              int32_t part, int32_t* status) override;
    // Partial solves are not available: TvxFatalError -1.
    int hasSparseSolve() override { return ipsAnswerYes(); }
    int sparseSolve(TvxIpsContext*, TvxMatCmp*, int32_t, const int32_t*, const int32_t*, const double*,
                    int32_t*) override;
    int hasSparseSolveAlt() override { return ipsAnswerYes(); }
    int sparseSolveAlt(TvxIpsContext*, TvxMatCmp*, int32_t, const int32_t*, const int32_t*, const double*,
                       int32_t*) override;
    int isLdlt(int32_t, int32_t, int32_t) override { return factor_ == kCholesky ? 0 : 1; }
    int usesIndefinitePivoting() override { return factor_ == kBunchKaufman ? 1 : 0; }
    void factorTypeName(const char** out) override;
    // A full factor of the analysed order n: the squares 1² .. n² and 4 n (n + 1) / 2.
    int operationCounts(double* factor, double* solve) override;

    int32_t factorizationCount = 0;
    double* dense = nullptr;     // n * n, column-major
    int32_t* pivots = nullptr;   // n

private:
    void freeArrays();
    Factor factor_;
    const char* unit_;
};

int createDenseSpdLinSol(TvxIpsLinSol** out);
int createDenseSqdLinSol(TvxIpsLinSol** out);
int createDenseSidLinSol(TvxIpsLinSol** out);

}  // namespace Tarvo

// The solve driver: where the permutation is applied, which kernels run for each of the nine
// systems, the work layouts of the right-hand sides; and the two wrappers with the scaling
// steps and the damping of a regularised factor.
#include <algorithm>
#include <cmath>
#include <complex>
#include <utility>
#include <cstdint>

#include "sparse/core/DenseOps.h"
#include "sparse/core/FactorConversion.h"
#include "sparse/core/MatrixOps.h"
#include "sparse/factor/Factorize.h"
#include "sparse/core/SparseDetail.h"
#include "sparse/solve/Solve.h"

namespace Tarvo::quarn {

namespace {

bool numericDense(const DenseMatrix* B) {
    return B && B->xtype >= 1 && B->xtype <= 3 && B->values && (B->xtype != 3 || B->imagValues);
}

bool numericFactor(const Factor* L) {
    return L && L->xtype >= 1 && L->xtype <= 3 && L->values && (L->xtype != 3 || L->imagValues);
}

// The diagonal solve takes part in a system of an LDL' factor; code 6 calls it for both kinds
// (it does nothing for LL').
void runSupernodalKernels(int32_t sys, Factor* L, DenseMatrix* Y, DenseMatrix* E, MatrixCommon& common) {
    const bool ldl = !L->isLL;
    switch (sys) {
        case SOLVE_A:
        case SOLVE_LDLT:
            L->superForwardSolve(Y, E, common);
            if (ldl) L->superDiagSolve(Y);
            L->superBackwardSolve(Y, E, common);
            break;
        case SOLVE_LD:
            L->superForwardSolve(Y, E, common);
            if (ldl) L->superDiagSolve(Y);
            break;
        case SOLVE_DLT:
            if (ldl) L->superDiagSolve(Y);
            L->superBackwardSolve(Y, E, common);
            break;
        case SOLVE_L: L->superForwardSolve(Y, E, common); break;
        case SOLVE_LT: L->superBackwardSolve(Y, E, common); break;
        case SOLVE_D: L->superDiagSolve(Y); break;
        default: break;
    }
}

// The solution of a regularised factorisation is damped by 1 / (2 beta / dmax + 1), for the
// systems that involve the factor's values (the permutations never are; D only when it is not
// the identity).
void dampSolution(int32_t sys, const Factor* L, DenseMatrix* X) {
    // A simplicial factor is damped by the shift its rows actually received.
    const double beta = L->isSuper ? L->beta : L->betaApplied, dmax = L->factorDiagRange[1];
    const bool involvesFactor = (sys >= 0 && sys <= 5) || (sys == SOLVE_D && !L->isLL);
    if (involvesFactor && beta > 0 && dmax > 0) scaleDense(X, 1.0 / (2.0 * beta / dmax + 1.0));
}

// solve and solveInto after their checks: X's handle holds the caller's matrix or nothing.
bool solveWithSteps(int32_t sys, Factor* L, const DenseMatrix* B, DenseMatrix** X, MatrixCommon& common) {
    DenseMatrix* scaled = nullptr;
    const bool withSteps = sys >= 0 && sys < SOLVE_D;
    if (withSteps)
        for (const auto& step : L->scalingSteps) {
            if (!step->applied) continue;
            if (!scaled && !(scaled = copyDense(B, common))) return false;
            step->scaleRhs(scaled);
        }
    DenseMatrix *Y = nullptr, *E = nullptr;
    const bool ok = solve2(sys, L, scaled ? scaled : B, nullptr, X, nullptr, &Y, &E, common);
    freeDense(&scaled, common);
    freeDense(&Y, common);
    freeDense(&E, common);
    if (!ok) return false;
    if (withSteps)
        for (const auto& step : L->scalingSteps)
            if (step->applied) step->unscaleSolution(*X);
    dampSolution(sys, L, *X);
    return true;
}

// Entry p of a dense matrix of any value kind.
std::complex<double> getValue(const DenseMatrix* A, uint64_t p) {
    const double* x = A->realValues();
    if (A->xtype == 1) return x[p];
    if (A->xtype == 2) return {x[2 * p], x[2 * p + 1]};
    return {x[p], A->imagValues[p]};
}
void putValue(DenseMatrix* A, uint64_t p, std::complex<double> v) {
    double* x = A->realValues();
    if (A->xtype == 1) {
        x[p] = v.real();
    } else if (A->xtype == 2) {
        x[2 * p] = v.real();
        x[2 * p + 1] = v.imag();
    } else {
        x[p] = v.real();
        A->imagValues[p] = v.imag();
    }
}

// The simplicial solver of L's value kind.
void simplicialSolveOfKind(int32_t sys, const Factor* L, DenseMatrix* Y, const int32_t* set, int32_t len) {
    if (L->xtype == 1) simplicialSolveReal(sys, L, Y, set, len);
    else if (L->xtype == 2) simplicialSolveComplex(sys, L, Y, set, len);
    else simplicialSolveZomplex(sys, L, Y, set, len);
}

// The simplicial kernels on groups of right-hand sides in row form: four columns at a time
// (two when a complex B is split into real and imaginary parts); one column at a time in
// the factor's kind for a complex or zomplex factor.
bool simplicialBlocks(int32_t sys, const Factor* L, const DenseMatrix* B, const int32_t* perm, DenseMatrix* x,
                      DenseMatrix** Y, MatrixCommon& common) {
    const uint64_t n = L->n, nrhs = B->ncol;
    const bool real = L->xtype == 1;
    const int32_t group = !real ? 1 : B->xtype == 1 ? 4 : 2;
    DenseMatrix* y = real ? ensureDense(Y, 4, n, 4, 1, common) : ensureDense(Y, 1, n, 1, L->xtype, common);
    if (!y || common.status < 0) return false;
    for (uint64_t k1 = 0; k1 < nrhs; k1 += uint64_t(group)) {
        permuteTransposeRhs(B, perm, int32_t(k1), group, y);
        simplicialSolveOfKind(sys, L, y, nullptr, 0);
        unpermuteTransposeSolution(y, perm, int32_t(k1), group, x);
    }
    return true;
}

// The rows of Bset's first column and their count.
std::pair<const int32_t*, int32_t> subsetRows(const CSCMatrix* Bset) {
    const int32_t count = Bset->packed ? Bset->colPtr[1] : (Bset->colCount ? Bset->colCount[0] : 0);
    return {Bset->rowIndex, count};
}

// The sparse-subset form: one right-hand side B whose non-zero rows are listed by Bset; only
// the rows of L \ b are computed and listed in Xset. A supernodal factor is made simplicial
// for good, which keeps its values only when it is LL' (an LDL' supernodal factor would lose
// the signs of its pivots): any other supernodal factor is refused with status -4.
bool sparseSubsetSolve(int32_t sys, Factor* L, const DenseMatrix* B, const CSCMatrix* Bset, DenseMatrix** X,
                       CSCMatrix** Xset, DenseMatrix** Y, MatrixCommon& common) {
    const uint64_t n = L->n;
    if (!Xset || B->ncol != 1 || B->xtype != L->xtype || !Bset->colPtr || Bset->ncol < 1) return false;
    const auto [Brows, blen] = subsetRows(Bset);
    if (blen < 0 || uint64_t(blen) > n || (blen > 0 && !Brows)) return false;
    for (int32_t p = 0; p < blen; ++p)
        if (Brows[p] < 0 || uint64_t(Brows[p]) >= n) return false;
    common.status = kStatusOk;
    if (L->isSuper) {
        if (!L->isLL) {
            common.status = kStatusInvalid;
            return false;
        }
        if (!changeFactor(L->xtype, true, false, false, false, L, common) || common.status < 0) return false;
    }
    const bool permutationCode = sys == SOLVE_A || sys == SOLVE_P || sys == SOLVE_PT;
    const int32_t* perm = permutationCode && L->ordering != ORDERING_NATURAL ? L->perm : nullptr;
    DenseMatrix* x = ensureDense(X, n, 1, n, solveResultKind(sys, L, B, common), common);
    DenseMatrix* y = x ? ensureDense(Y, 1, n, 1, L->xtype, common) : nullptr;
    if (!y || common.status < 0) return false;
    const int32_t* inverse = nullptr;
    if ((sys == SOLVE_A || sys == SOLVE_P) && perm) {
        if (!L->invPerm) {
            L->invPerm = static_cast<int32_t*>(allocateTracked(n, sizeof(int32_t), common));
            if (!L->invPerm) return false;
            for (uint64_t k = 0; k < n; ++k) L->invPerm[perm[k]] = int32_t(k);
        }
        inverse = L->invPerm;
        if (sys == SOLVE_P) perm = nullptr;
    }
    CSCMatrix* xs = *Xset;
    if (!xs || xs->nrow != n || xs->ncol != 1 || xs->nzmax < n || xs->xtype != 0) {
        freeSparse(Xset, common);
        xs = *Xset = allocateSparse(n, 1, n, false, true, 0, 0, common);
        if (!xs || common.status < 0) return false;
    }
    xs->sorted = false;
    xs->stype = 0;
    if (!allocateWork(n, 3 * n, 0, common)) return false;
    const bool fixed = common.fixedWorkspace;
    common.fixedWorkspace = true;
    int32_t* Ci = common.iwork + n;
    int32_t* Yseti = common.iwork + 2 * n;
    for (int32_t p = 0; p < blen; ++p) Ci[p] = inverse ? inverse[Brows[p]] : Brows[p];
    int32_t cp[2] = {0, blen}, yp[2] = {0, 0};
    CSCMatrix C;
    C.nrow = n;
    C.ncol = 1;
    C.nzmax = std::max<uint64_t>(n, 1);
    C.colPtr = cp;
    C.rowIndex = Ci;
    C.packed = true;
    C.sorted = false;
    C.stype = 0;
    C.xtype = 0;
    int32_t ysetlen = blen;
    const int32_t* yset = Ci;
    if (sys != SOLVE_D && sys != SOLVE_P && sys != SOLVE_PT) {
        CSCMatrix Ys = C;
        Ys.colPtr = yp;
        Ys.rowIndex = Yseti;
        if (!lsolvePattern(&C, L, &Ys, common)) {
            common.fixedWorkspace = fixed;
            return false;
        }
        ysetlen = yp[1];
        yset = Yseti;
    }
    for (int32_t p = 0; p < ysetlen; ++p) putValue(y, uint64_t(yset[p]), 0.0);
    for (int32_t p = 0; p < blen; ++p) putValue(y, uint64_t(Ci[p]), getValue(B, uint64_t(Brows[p])));
    if (sys != SOLVE_P && sys != SOLVE_PT) simplicialSolveOfKind(sys, L, y, yset, ysetlen);
    for (int32_t p = 0; p < ysetlen; ++p) {
        const int32_t i = yset[p], k = perm ? perm[i] : i;
        putValue(x, uint64_t(k), getValue(y, uint64_t(i)));
        xs->rowIndex[p] = k;
    }
    xs->colPtr[0] = 0;
    xs->colPtr[1] = ysetlen;
    common.fixedWorkspace = fixed;
    return true;
}

}  // namespace

int32_t solveResultKind(int32_t sys, const Factor* L, const DenseMatrix* B, const MatrixCommon& common) {
    const int32_t complexKind = common.preferZomplex ? 3 : 2;
    if (sys == SOLVE_P || sys == SOLVE_PT) return B->xtype == 1 ? 1 : complexKind;
    return L->xtype == 1 && B->xtype == 1 ? 1 : complexKind;
}

bool solve2(int32_t sys, Factor* L, const DenseMatrix* B, const CSCMatrix* Bset, DenseMatrix** X, CSCMatrix** Xset,
            DenseMatrix** Y, DenseMatrix** E, MatrixCommon& common) {
    if (!numericFactor(L) || !numericDense(B) || uint32_t(sys) > uint32_t(SOLVE_PT)) return false;
    if (!X || !Y || !E || B->nrow != L->n || B->leadingDim < L->n) return false;
    const bool permutationOnly = sys == SOLVE_P || sys == SOLVE_PT;
    if (Bset) return sparseSubsetSolve(sys, L, B, Bset, X, Xset, Y, common);
    // The supernodal kernels work on real and complex factors.
    if (!permutationOnly && L->isSuper && L->xtype == 3) return false;
    common.status = kStatusOk;
    const uint64_t n = L->n, nrhs = B->ncol;
    const int32_t* perm = (sys == SOLVE_A || permutationOnly) && L->ordering != ORDERING_NATURAL ? L->perm : nullptr;
    DenseMatrix* x = ensureDense(X, n, nrhs, n, solveResultKind(sys, L, B, common), common);
    if (!x || common.status < 0) return false;
    if (sys == SOLVE_P) {
        permuteRhs(B, perm, 0, int32_t(nrhs), x);
        return true;
    }
    if (sys == SOLVE_PT) {
        unpermuteSolution(B, perm, 0, int32_t(nrhs), x);
        return true;
    }
    common.kernelOk = true;
    if (!L->isSuper) return simplicialBlocks(sys, L, B, perm, x, Y, common);
    const uint64_t dual = L->xtype == 1 && B->xtype != 1 ? 2 : 1;
    const uint64_t m = std::max<uint64_t>(L->maxesize, 1);
    DenseMatrix* y = ensureDense(Y, n, dual * nrhs, n, L->xtype, common);
    DenseMatrix* e = y ? ensureDense(E, dual * nrhs, m, dual * nrhs, L->xtype, common) : nullptr;
    if (!y || !e || common.status < 0) return false;
    permuteRhs(B, perm, 0, int32_t(nrhs), y);
    runSupernodalKernels(sys, L, y, e, common);
    unpermuteSolution(y, perm, 0, int32_t(nrhs), x);
    return true;
}

DenseMatrix* solve(int32_t sys, Factor* L, const DenseMatrix* B, MatrixCommon& common) {
    if (!L || !B) return nullptr;
    DenseMatrix* X = nullptr;
    if (!solveWithSteps(sys, L, B, &X, common)) {
        const int32_t status = common.status;
        freeDense(&X, common);
        common.status = status;
        return nullptr;
    }
    return X;
}

bool solveInto(int32_t sys, Factor* L, const DenseMatrix* B, DenseMatrix* X, MatrixCommon& common) {
    if (!numericFactor(L) || !numericDense(B) || !numericDense(X)) return false;
    // The caller's X must be the result as solve2 would make it: never replaced or freed here.
    if (X->nrow != L->n || X->ncol != B->ncol || X->leadingDim != L->n || X->nzmax < L->n * B->ncol ||
        X->xtype != solveResultKind(sys, L, B, common))
        return false;
    DenseMatrix* handle = X;
    return solveWithSteps(sys, L, B, &handle, common);
}

}  // namespace Tarvo::quarn

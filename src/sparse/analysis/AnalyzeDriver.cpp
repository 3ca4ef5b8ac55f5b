// The symbolic analysis driver: the strategy loop over fill-reducing orderings (the one with
// the fewest nonzeros in L wins), the postorder of the chosen order, and the supernodal steps
// that turn the symbolic Factor into what the numeric factorisation needs.
#include <algorithm>
#include <vector>
#include <cstdio>
#include <new>

#include "sparse/analysis/Analysis.h"
#include "sparse/core/NamedTimers.h"
#include "sparse/core/SparseDetail.h"
#include "sparse/core/Transpose.h"
#include "sparse/ordering/Ordering.h"

namespace Tarvo::quarn {

namespace {

// The arrays an analysis keeps in the fixed integer workspace after the first 2n + u entries
// (which the called routines use): the elimination tree and postorder of the ordering under
// test, and First / Level of its column counts.
struct AnalysisWork {
    int32_t* Parent;
    int32_t* First;
    int32_t* Level;
    int32_t* Post;
    AnalysisWork(MatrixCommon& common, uint64_t n, uint64_t u)
        : Parent(common.iwork + 2 * n + u), First(Parent + n), Level(First + n), Post(Level + n) {}
};

// The three tracked arrays of n entries that outlive the strategy loop.
struct DriverArrays {
    uint64_t n;
    MatrixCommon& common;
    int32_t* Lparent;
    int32_t* Perm;
    int32_t* ColCount;
    DriverArrays(uint64_t order, MatrixCommon& c)
        : n(order), common(c),
          Lparent(static_cast<int32_t*>(allocateTracked(order, sizeof(int32_t), c))),
          Perm(static_cast<int32_t*>(allocateTracked(order, sizeof(int32_t), c))),
          ColCount(static_cast<int32_t*>(allocateTracked(order, sizeof(int32_t), c))) {}
    ~DriverArrays() {
        const int32_t status = common.status;
        freeTracked(n, sizeof(int32_t), Lparent, common);
        freeTracked(n, sizeof(int32_t), Perm, common);
        freeTracked(n, sizeof(int32_t), ColCount, common);
        common.status = status;
    }
    DriverArrays(const DriverArrays&) = delete;
    DriverArrays& operator=(const DriverArrays&) = delete;
};

// Runs ordering `code` into Perm. Returns false when the pass is to be abandoned (the status
// is then cleared by the caller), which includes GIVEN without a permutation; skipAnalysis
// tells that the ordering delivered the statistics of its factor itself.
bool runOrdering(int32_t code, const CSCMatrix* A, const AnalyzeParameter& param, int32_t* Perm, bool& skipAnalysis,
                 MatrixCommon& common) {
    const uint64_t n = A->nrow;
    skipAnalysis = false;
    bool done = false;
    switch (code) {
        case ORDERING_NATURAL:
            identityPermutation(Perm, int32_t(n));
            done = true;
            break;
        case ORDERING_GIVEN:
            if (!param.userPerm) return false;
            std::copy(param.userPerm, param.userPerm + n, Perm);
            done = true;
            break;
        case ORDERING_AMD:
            done = orderAmd(A, param.columnSubset, param.subsetSize, Perm, common);
            skipAnalysis = true;
            break;
        case ORDERING_METIS:
            done = orderMetis(A, param.columnSubset, param.subsetSize, false, Perm, common);
            break;
        case ORDERING_COLAMD:
            if (A->stype == 0) {
                done = orderColamd(A, param.columnSubset, param.subsetSize, false, Perm, common);
            } else {
                done = orderAmd(A, param.columnSubset, param.subsetSize, Perm, common);
                skipAnalysis = true;
            }
            break;
        case ORDERING_ND:
            try {
                std::vector<int32_t> componentParent(n), componentOf(n);
                done = orderNestedDissection(A, param.columnSubset, param.subsetSize, Perm, componentParent.data(),
                                             componentOf.data(), common) > 0;
            } catch (const std::bad_alloc&) {
                common.status = kStatusOutOfMemory;
            }
            break;
        default:
            common.status = kStatusInvalid;
            break;
    }
    if (common.status < 0) return false;
    return done;
}

// Renumbers L (perm, colCounts) and the tree Lparent by the postorder Post; the temporary
// copies use `copy` (n entries) and `inverse` (n entries).
void applyPostorder(Factor* L, int32_t* Lparent, const int32_t* Post, int32_t* copy, int32_t* inverse) {
    const uint64_t n = L->n;
    auto permuteBy = [&](int32_t* array) {
        std::copy(array, array + n, copy);
        for (uint64_t k = 0; k < n; ++k) array[k] = copy[Post[k]];
    };
    permuteBy(L->perm);
    permuteBy(L->colCounts);
    for (uint64_t k = 0; k < n; ++k) inverse[Post[k]] = int32_t(k);
    std::copy(Lparent, Lparent + n, copy);
    for (uint64_t k = 0; k < n; ++k) {
        const int32_t p = copy[Post[k]];
        Lparent[k] = p == -1 ? -1 : inverse[p];
    }
    if (L->ordering == ORDERING_NATURAL) L->ordering = ORDERING_POSTORDERED;
}

// The supernodal steps of the chosen order. False with a negative status on a resource
// failure; a refused supernodal analysis leaves L simplicial and returns true.
bool supernodalSteps(int32_t forWhom, const CSCMatrix* A, const AnalyzeParameter& param, const int32_t* Lparent,
                     Factor* L, MatrixCommon& common) {
    CSCMatrix *A1 = nullptr, *A2 = nullptr;
    const CSCMatrix *S = nullptr, *F = nullptr;
    // The column counts are known: F is needed only by the row patterns of an unsymmetric A.
    bool ok = permuteForAnalysis(A, L->ordering, L->perm, param.columnSubset, param.subsetSize, A->stype == 0, &A1,
                                 &A2, &S, &F, common);
    if (ok && superSymbolic(forWhom, S, F, Lparent, L, param, common)) {
        L->widthScore = supernodeWidthScore(*L);
        if (param.printWidthStats) L->printWidthHistogram();
        if (A->stype == 7 || A->stype == -7) ok = splitQuasiDefinite(A, L, common);
        L->threadCount = std::max(common.threadCount, 2);
        if (ok) ok = factorDeepAnalyze(A, L, param, common);
    }
    const int32_t status = common.status;
    freeSparse(&A1, common);
    freeSparse(&A2, common);
    common.status = status;
    return status >= 0;
}

}  // namespace

Factor* analyzeMatrix(const CSCMatrix* A, const AnalyzeParameter& param, MatrixCommon& common) {
    if (param.ordering != -1) {
        common.methodCount = 1;
        common.methods[0].orderingMethod = param.ordering;
    }
    const AnalyzeParameter copy = param;
    return analyzeP2(1, A, copy, common);
}

Factor* analyzeP2(int32_t forWhom, const CSCMatrix* A, const AnalyzeParameter& param, MatrixCommon& common) {
    if (!A || A->xtype < 0 || A->xtype > 3 || !detail::hasValidValues(A)) return nullptr;
    common.status = kStatusOk;
    common.selectedMethod = -1;
    const uint64_t n = A->nrow, u = A->stype == 0 ? A->ncol : 0;

    // The strategy list.
    int32_t m = std::clamp(common.methodCount, 0, 9);
    bool fallback = false;
    const bool defaultStrategy = m == 0;
    if (defaultStrategy) {
        common.methods[0].orderingMethod = ORDERING_GIVEN;
        common.methods[1].orderingMethod = ORDERING_AMD;
        common.methods[2].orderingMethod = common.defaultNested ? ORDERING_ND : ORDERING_METIS;
        m = 3;
    } else {
        const int32_t first = common.methods[0].orderingMethod;
        fallback = param.ordering == -1 && (m > 1 || first == ORDERING_METIS || first == ORDERING_ND);
    }

    bool ok = true;
    const uint64_t work = addSizeChecked(multiplySizeChecked(6, n, ok), u, ok);
    if (!ok) return nullptr;
    if (!allocateWork(n, work, 0, common)) return nullptr;
    common.fixedWorkspace = true;
    Factor* L = allocateFactor(n, common);
    lapNamedTimer("analyzeP2");
    {
        DriverArrays arrays(n, common);
        if (!L && common.status >= 0) common.status = kStatusTooLarge;
        if (common.status >= 0) {
            const AnalysisWork w(common, n, u);
            common.matrixNnz = -1;
            bool selected = false, selectedSkipped = false;
            double best = 0;
            for (int32_t i = 0; i <= m; ++i) {
                common.flopCount = common.factorNnz = -1;
                int32_t code;
                if (i == m) {
                    if (selected || !fallback) break;
                    code = ORDERING_AMD;
                } else {
                    code = common.methods[i].orderingMethod;
                }
                common.currentMethod = i;
                bool skipAnalysis = false;
                if (code == ORDERING_AMD) fallback = false;
                if (!runOrdering(code, A, param, arrays.Perm, skipAnalysis, common)) {
                    common.status = kStatusOk;
                    continue;
                }
                if (!skipAnalysis &&
                    !analyzeOrdering(A, code, arrays.Perm, param.columnSubset, param.subsetSize, w.Parent, w.Post,
                                     arrays.ColCount, w.First, w.Level, common)) {
                    common.status = kStatusOk;
                    continue;
                }
                common.methods[i].strategyFlops = common.flopCount;
                common.methods[i].strategyFactorNnz = common.factorNnz;
                if (!selected || common.factorNnz < best) {
                    selected = true;
                    best = common.factorNnz;
                    common.selectedMethod = i;
                    L->ordering = code;
                    std::copy(arrays.Perm, arrays.Perm + n, L->perm);
                    selectedSkipped = skipAnalysis;
                    if (!skipAnalysis) {
                        std::copy(arrays.ColCount, arrays.ColCount + n, L->colCounts);
                        std::copy(w.Parent, w.Parent + n, arrays.Lparent);
                    }
                }
                if (defaultStrategy && code == ORDERING_AMD &&
                    (common.flopCount < 500 * common.factorNnz || common.factorNnz < 5 * common.matrixNnz))
                    break;
            }

            if (selected) {
                const OrderingStrategy& chosen = common.methods[common.selectedMethod];
                common.flopCount = chosen.strategyFlops;
                common.factorNnz = chosen.strategyFactorNnz;
                bool counted = true;
                if (selectedSkipped)
                    counted = analyzeOrdering(A, L->ordering, L->perm, param.columnSubset, param.subsetSize,
                                              arrays.Lparent, w.Post, L->colCounts, w.First, w.Level, common);
                if (counted && common.postorder &&
                    postorderTree(arrays.Lparent, n, L->colCounts, w.Post, common) == int32_t(n))
                    applyPostorder(L, arrays.Lparent, w.Post, common.iwork, w.Level);
                if (counted) {
                    try {
                        L->columnFlags.assign(n, 0);
                    } catch (const std::bad_alloc&) {
                        common.status = kStatusOutOfMemory;
                    }
                    const bool supernodal =
                        common.supernodalMode > 1 ||
                        (common.supernodalMode == 1 && common.factorNnz > 0 &&
                         common.flopCount / common.factorNnz >= common.supernodalSwitch);
                    if (common.status >= 0 && supernodal)
                        supernodalSteps(forWhom, A, param, arrays.Lparent, L, common);
                    L->flops = common.flopCount;
                } else if (common.status >= 0) {
                    common.status = kStatusInvalid;
                }
            }
        }
    }
    common.fixedWorkspace = false;
    if (common.status < 0) {
        const int32_t failure = common.status;
        freeFactor(&L, common);
        common.status = failure;
        return nullptr;
    }
    L->analyzeSeconds = lapNamedTimer("analyzeP2");
    return L;
}

}  // namespace Tarvo::quarn

#pragma once
// Small builders for the quarn tests: matrices from column lists, owned through the
// library's own free routines.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <tuple>
#include <vector>

#include "sparse/Quarn.h"

namespace quarn_test {

using namespace Tarvo::quarn;

// One entry (row, column, value).
struct Entry {
    int32_t row, col;
    double value;
};

// A packed real (or pattern) matrix with the entries in the given order inside each column.
inline CSCMatrix* buildMatrix(MatrixCommon& common, uint64_t nrow, uint64_t ncol, const std::vector<Entry>& entries,
                              int32_t stype, int32_t xtype = 1, bool sorted = true) {
    CSCMatrix* A = allocateSparse(nrow, ncol, entries.size(), sorted, true, stype, xtype, common);
    if (!A) return nullptr;
    std::vector<Entry> byColumn = entries;
    std::stable_sort(byColumn.begin(), byColumn.end(), [](const Entry& a, const Entry& b) { return a.col < b.col; });
    std::vector<int32_t> counts(ncol, 0);
    for (const Entry& e : byColumn) ++counts[uint64_t(e.col)];
    A->colPtr[0] = 0;
    for (uint64_t j = 0; j < ncol; ++j) A->colPtr[j + 1] = A->colPtr[j] + counts[j];
    for (size_t k = 0; k < byColumn.size(); ++k) {
        A->rowIndex[k] = byColumn[k].row;
        if (xtype == 1) A->realValues()[k] = byColumn[k].value;
    }
    return A;
}

// The entries of column j as (row, value) pairs, in stored order.
inline std::vector<std::pair<int32_t, double>> column(const CSCMatrix* A, uint64_t j) {
    std::vector<std::pair<int32_t, double>> out;
    for (int32_t p = A->colPtr[j]; p < A->columnEnd(j); ++p)
        out.emplace_back(A->rowIndex[p], A->xtype == 1 ? A->realValues()[p]
                                         : A->xtype == 4 ? double(A->intValues()[p])
                                                         : 0.0);
    return out;
}

inline std::vector<int32_t> rows(const CSCMatrix* A, uint64_t j) {
    std::vector<int32_t> out;
    for (int32_t p = A->colPtr[j]; p < A->columnEnd(j); ++p) out.push_back(A->rowIndex[p]);
    return out;
}

// Frees with the library's routine when the scope ends.
struct MatrixDeleter {
    MatrixCommon* common;
    void operator()(CSCMatrix* A) const { freeSparse(&A, *common); }
};
using MatrixPtr = std::unique_ptr<CSCMatrix, MatrixDeleter>;
inline MatrixPtr own(CSCMatrix* A, MatrixCommon& common) { return MatrixPtr(A, MatrixDeleter{&common}); }

struct DenseDeleter {
    MatrixCommon* common;
    void operator()(DenseMatrix* X) const { freeDense(&X, *common); }
};
using DensePtr = std::unique_ptr<DenseMatrix, DenseDeleter>;
inline DensePtr own(DenseMatrix* X, MatrixCommon& common) { return DensePtr(X, DenseDeleter{&common}); }

struct FactorDeleter {
    MatrixCommon* common;
    void operator()(Factor* L) const { freeFactor(&L, *common); }
};
using FactorPtr = std::unique_ptr<Factor, FactorDeleter>;
inline FactorPtr own(Factor* L, MatrixCommon& common) { return FactorPtr(L, FactorDeleter{&common}); }

// Lower triangle (diagonal included, diagonal first) of the 2-D grid Laplacian on a w x h
// grid, numbered row by row, with stype -6.
inline CSCMatrix* gridLaplacian(MatrixCommon& common, int32_t w, int32_t h) {
    std::vector<Entry> entries;
    auto id = [w](int32_t x, int32_t y) { return y * w + x; };
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const int32_t j = id(x, y);
            entries.push_back({j, j, 4.0});
            if (x + 1 < w) entries.push_back({id(x + 1, y), j, -1.0});
            if (y + 1 < h) entries.push_back({id(x, y + 1), j, -1.0});
        }
    return buildMatrix(common, uint64_t(w * h), uint64_t(w * h), entries, -6);
}

}  // namespace quarn_test

namespace quarn_test {

// The supernodal analysis of a lower-stored A in a given order, step by step as the
// analysis driver runs it: counts, the postorder weighted by column counts, the permuted
// patterns, the supernodes, the quasi-definite split (stype +-7) and the deep analysis.
// Null when a step fails.
inline FactorPtr analyseInOrder(MatrixCommon& common, const CSCMatrix* A, const std::vector<int32_t>& order,
                                const AnalyzeParameter& param, bool deep = true) {
    const uint64_t n = A->nrow;
    std::vector<int32_t> parent(n), post(n), counts(n), first(n), level(n);
    if (!analyzeOrdering(A, ORDERING_GIVEN, order.data(), nullptr, 0, parent.data(), post.data(), counts.data(),
                         first.data(), level.data(), common))
        return FactorPtr(nullptr, FactorDeleter{&common});
    if (postorderTree(parent.data(), n, counts.data(), post.data(), common) != int32_t(n))
        return FactorPtr(nullptr, FactorDeleter{&common});
    FactorPtr L = own(allocateFactor(n, common), common);
    std::vector<int32_t> inverse(n), tree(n);
    for (uint64_t k = 0; k < n; ++k) inverse[uint64_t(post[k])] = int32_t(k);
    for (uint64_t k = 0; k < n; ++k) {
        const int32_t old = post[k];
        L->perm[k] = order[uint64_t(old)];
        L->colCounts[k] = counts[uint64_t(old)];
        tree[k] = parent[uint64_t(old)] == -1 ? -1 : inverse[uint64_t(parent[uint64_t(old)])];
    }
    CSCMatrix *A1 = nullptr, *A2 = nullptr;
    const CSCMatrix *S = nullptr, *F = nullptr;
    bool ok = permuteForAnalysis(A, ORDERING_GIVEN, L->perm, nullptr, 0, true, &A1, &A2, &S, &F, common) &&
              superSymbolic(1, S, F, tree.data(), L.get(), param, common);
    if (ok && (A->stype == 7 || A->stype == -7)) ok = splitQuasiDefinite(A, L.get(), common);
    L->threadCount = std::max(common.threadCount, 2);
    AnalyzeParameter deepParam = param;
    deepParam.deepAnalyze = deep;
    if (ok) ok = factorDeepAnalyze(A, L.get(), deepParam, common);
    freeSparse(&A1, common);
    freeSparse(&A2, common);
    if (!ok) L.reset();
    return L;
}

inline std::vector<int32_t> identityOrder(uint64_t n) {
    std::vector<int32_t> order(n);
    for (uint64_t k = 0; k < n; ++k) order[k] = int32_t(k);
    return order;
}

// Widths of the supernodes of L.
inline std::vector<int32_t> widths(const Factor& L) {
    std::vector<int32_t> out;
    for (uint64_t s = 0; s < L.nsuper; ++s) out.push_back(L.superCol[s + 1] - L.superCol[s]);
    return out;
}

}  // namespace quarn_test

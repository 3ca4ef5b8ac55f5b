#include "reduce/SparseCholesky.h"

#include <cs.h>

#include <algorithm>
#include <new>

#include "reduce/DokMatrix.h"

namespace Tarvo {
namespace {

struct MatrixDeleter {
    void operator()(cs_di* a) const { cs_di_spfree(a); }
};
using CsMatrix = std::unique_ptr<cs_di, MatrixDeleter>;

// The compressed-column copy of sign·m + shift·I (the shift only for square matrices); null
// when CSparse cannot allocate it. Stored zeros of m are entries too.
CsMatrix toCompressed(const DokMatrix& m, double sign, double shift) {
    const int32_t rows = std::max(m.rows, 0), cols = std::max(m.cols, 0);
    const bool shifted = shift != 0.0 && rows == cols;
    // Column counts, with a place for each diagonal entry the shift adds.
    std::vector<int32_t> starts(size_t(cols) + 1, 0);
    std::vector<char> hasDiagonal(shifted ? size_t(cols) : 0, 0);
    for (const auto& [key, v] : m) {
        ++starts[size_t(key.second) + 1];
        if (shifted && key.first == key.second) hasDiagonal[size_t(key.first)] = 1;
    }
    if (shifted)
        for (int32_t j = 0; j < cols; ++j)
            if (!hasDiagonal[size_t(j)]) ++starts[size_t(j) + 1];
    for (int32_t j = 0; j < cols; ++j) starts[size_t(j) + 1] += starts[size_t(j)];
    const int32_t nnz = starts[size_t(cols)];
    CsMatrix a(cs_di_spalloc(rows, cols, std::max(nnz, 1), 1, 0));
    if (!a) return a;
    std::copy(starts.begin(), starts.end(), a->p);
    std::vector<int32_t> next(starts.begin(), starts.end() - 1);
    // Key order is row-major, so each column receives its rows in ascending order; a missing
    // diagonal entry of a shifted matrix is placed where its row falls.
    auto place = [&](int32_t i, int32_t j, double v) {
        const int32_t p = next[size_t(j)]++;
        a->i[p] = i;
        a->x[p] = v;
    };
    for (const auto& [key, v] : m) {
        const int32_t i = key.first, j = key.second;
        if (shifted && !hasDiagonal[size_t(j)] && i > j) {
            place(j, j, shift);
            hasDiagonal[size_t(j)] = 1;
        }
        place(i, j, sign * v + (shifted && i == j ? shift : 0.0));
    }
    if (shifted)
        for (int32_t j = 0; j < cols; ++j)
            if (!hasDiagonal[size_t(j)]) place(j, j, shift);
    return a;
}

}  // namespace

struct SparseCholesky::Parts {
    cs_dis* symbolic = nullptr;
    cs_din* numeric = nullptr;
    mutable std::vector<double> work;
    ~Parts() {
        cs_di_nfree(numeric);
        cs_di_sfree(symbolic);
    }
};

SparseCholesky::SparseCholesky() : parts_(std::make_unique<Parts>()) {}
SparseCholesky::~SparseCholesky() = default;

SparseCholesky::Status SparseCholesky::factorize(const DokMatrix& m, double shift) {
    parts_ = std::make_unique<Parts>();
    factored_ = false;
    order_ = std::max(m.rows, 0);
    if (order_ == 0) {
        factored_ = true;
        return Done;
    }
    const CsMatrix a = toCompressed(m, 1.0, shift);
    if (!a) return AnalysisFailed;
    parts_->symbolic = cs_di_schol(1, a.get());
    if (!parts_->symbolic) return AnalysisFailed;
    parts_->numeric = cs_di_chol(a.get(), parts_->symbolic);
    if (!parts_->numeric) return FactorFailed;
    parts_->work.assign(size_t(order_), 0.0);
    factored_ = true;
    return Done;
}

void SparseCholesky::solve(double* x) const {
    if (!factored_ || order_ == 0) return;
    double* w = parts_->work.data();
    cs_di_ipvec(parts_->symbolic->pinv, x, w, order_);
    cs_di_lsolve(parts_->numeric->L, w);
    cs_di_ltsolve(parts_->numeric->L, w);
    cs_di_pvec(parts_->symbolic->pinv, w, x, order_);
}

bool isSparseDefinite(const DokMatrix& m, double margin, bool positive) {
    if (m.rows <= 0) return true;
    if (m.rows == 1) {
        if (m.nonZeros() == 0) return false;
        const double v = m.begin()->second;
        return positive ? v > 0.0 : v < 0.0;
    }
    const CsMatrix a = toCompressed(m, positive ? 1.0 : -1.0, margin > 0.0 ? -margin : 0.0);
    if (!a) return false;
    cs_dis* symbolic = cs_di_schol(1, a.get());
    if (!symbolic) return false;
    cs_din* numeric = cs_di_chol(a.get(), symbolic);
    const bool definite = numeric != nullptr;
    cs_di_nfree(numeric);
    cs_di_sfree(symbolic);
    return definite;
}

bool minimumNormSolve(const DokMatrix& a, std::vector<double>& b) {
    const CsMatrix c = toCompressed(a, 1.0, 0.0);
    if (!c) return false;
    b.resize(size_t(std::max({a.rows, a.cols, 0})), 0.0);
    return cs_di_qrsol(2, c.get(), b.data()) == 1;
}

}  // namespace Tarvo

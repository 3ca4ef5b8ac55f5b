#include <algorithm>
#include <cmath>
#include <vector>

#include "core/RunStop.h"
#include "model/ProblemData.h"
#include "scaling/MatrixScaler.h"
#include "scaling/ScalingKernels.h"

namespace Tarvo {
namespace {

constexpr int kPassLimit = 20;
// Line magnitudes spread wider than this (largest over smallest) call for the scaling.
constexpr double kSpreadLimit = 1e4;
// The passes end once every line's largest magnitude lies within this of 1.
constexpr double kSettled = 0.5;

// The constraint matrix and Q by columns, with the column bounds.
struct KktView {
    int32_t n = 0, m = 0;
    const int32_t *starts = nullptr, *rows = nullptr;
    const double* values = nullptr;
    const int32_t *qStarts = nullptr, *qRows = nullptr;
    const double* qValues = nullptr;
    const double *lower = nullptr, *upper = nullptr;
    bool fixed(int32_t j) const { return lower[j] == upper[j]; }
};

// The largest scaled magnitude of every column (its entries of A and of Q) and row (of A,
// fixed columns left out: such a column does not move, its term belongs to the row's side,
// and a large coefficient of it would shrink the row's other entries, whose residual the run
// then no longer resolves).
void lineNorms(const KktView& k, const std::vector<double>& r, const std::vector<double>& c, std::vector<double>& cn,
               std::vector<double>& rn) {
    std::fill(cn.begin(), cn.end(), 0.0);
    std::fill(rn.begin(), rn.end(), 0.0);
    for (int32_t j = 0; j < k.n; ++j) {
        RunStop::count(1 + k.starts[j + 1] - k.starts[j]);
        for (int32_t p = k.starts[j]; p < k.starts[j + 1]; ++p) {
            const int32_t i = k.rows[p];
            const double v = std::fabs(r[size_t(i)] * k.values[p] * c[size_t(j)]);
            cn[size_t(j)] = std::max(cn[size_t(j)], v);
            if (!k.fixed(j)) rn[size_t(i)] = std::max(rn[size_t(i)], v);
        }
        if (!k.qStarts) continue;
        for (int32_t p = k.qStarts[j]; p < k.qStarts[j + 1]; ++p) {
            const int32_t i = k.qRows[p];
            const double v = std::fabs(c[size_t(i)] * k.qValues[p] * c[size_t(j)]);
            cn[size_t(j)] = std::max(cn[size_t(j)], v);
            cn[size_t(i)] = std::max(cn[size_t(i)], v);
        }
    }
}

// Largest over smallest of the line magnitudes above the tiny threshold (1 without any).
double spreadOf(const std::vector<double>& a, const std::vector<double>& b) {
    double lo = HUGE_VAL, hi = 0.0;
    for (const std::vector<double>* v : {&a, &b})
        for (double x : *v)
            if (x > kScalingTinyEntry) lo = std::min(lo, x), hi = std::max(hi, x);
    return hi > 0.0 ? hi / lo : 1.0;
}

}  // namespace

void KktScaler::scale(ScalingContext& context) {
    spreadBefore = spreadAfter = 1.0;
    if (!beginScale(context)) return;
    const ProblemData& problem = *context.problemData();
    KktView k;
    k.n = problem.numColumns();
    k.m = problem.numRows();
    k.starts = problem.columnStarts();
    k.rows = problem.rowIndices();
    k.values = problem.values();
    k.lower = problem.lower();
    k.upper = problem.upper();
    if (const auto* qp = dynamic_cast<const QpProblemData*>(&problem); qp && qp->quadNumNonzeros() > 0) {
        k.qStarts = qp->quadColumnStarts();
        k.qRows = qp->quadRowIndices();
        k.qValues = qp->quadValues();
    }
    std::vector<double> r(size_t(k.m), 1.0), c(size_t(k.n), 1.0), rn(size_t(k.m)), cn(size_t(k.n));
    lineNorms(k, r, c, cn, rn);
    spreadBefore = spreadAfter = spreadOf(cn, rn);
    if (!(spreadBefore > kSpreadLimit)) return;
    for (int pass = 0; pass < kPassLimit; ++pass) {
        // Each line divided by the square root of its largest magnitude: the symmetric
        // equilibration of [Q Aᵀ; A 0], whose lines all tend to largest magnitude 1.
        double worst = 0.0;
        for (int32_t j = 0; j < k.n; ++j)
            if (cn[size_t(j)] > kScalingTinyEntry) {
                c[size_t(j)] /= std::sqrt(cn[size_t(j)]);
                worst = std::max(worst, std::fabs(1.0 - cn[size_t(j)]));
            }
        for (int32_t i = 0; i < k.m; ++i)
            if (rn[size_t(i)] > kScalingTinyEntry) {
                r[size_t(i)] /= std::sqrt(rn[size_t(i)]);
                worst = std::max(worst, std::fabs(1.0 - rn[size_t(i)]));
            }
        lineNorms(k, r, c, cn, rn);
        if (worst < kSettled) break;
    }
    spreadAfter = spreadOf(cn, rn);
    prepare(context, false);
    std::copy(c.begin(), c.end(), columnFactors().begin());
    std::copy(r.begin(), r.end(), rowFactors().begin());
    // Powers of two: the scaled model and the solution carried back are exact.
    powerOfTwo = true;
    apply(context);
}

void KktScaler::mapToModel(const double* columns, const double* rowDuals, double* mappedColumns,
                           double* mappedDuals) const {
    const size_t n = columnFactors().size() - 3, m = rowFactors().size() - 3;
    // x = C x', y = R y', the factors held as exponents once applied.
    for (size_t j = 0; j < n; ++j) mappedColumns[j] = std::ldexp(columns[j], int(columnFactors()[j]));
    for (size_t i = 0; i < m; ++i) mappedDuals[i] = std::ldexp(rowDuals[i], int(rowFactors()[i]));
}

std::unique_ptr<MatrixScaler> KktScaler::clone() const { return std::make_unique<KktScaler>(*this); }

}  // namespace Tarvo

// The solution projection of linear and quadratic runs: a nearly optimal iterate moved onto
// the basis its variables suggest. The extended system has m + nub rows (A x = tau b, then
// x_j + w_k = tau u_k for the boxed columns) and n + nub columns (the columns of A with the
// unit entry of their bound row, then the unit slack columns).
#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

#include "ipm/action/TvxIpsRefineKinds.h"
#include "ipm/action/TvxIpsStat.h"
#include "ipm/algebra/TvxMatCmp.h"
#include "ipm/misc/TvxIpsContext.h"
#include "ipm/misc/TvxMessenger.h"
#include "ipm/model/IterateShape.h"
#include "ipm/model/TvxIpsIterateInfo.h"
#include "ipm/model/TvxIpsModelKinds.h"
#include "ipm/solver/TvxIpsBase.h"
#include "simplex/WorkVectors.h"
#include "simplex/lu/BasisFactor.h"

namespace Tarvo {
namespace {

constexpr double kStorageFactor = 5.0;

// The basis candidates and the matrix of their extended columns, with the rows that stay.
struct Basis {
    std::vector<int32_t> candidate;  // n + nub: 1 for a candidate that stays in the basis
    std::vector<int32_t> firstPass;  // n + nub: the candidates before any repair
    std::vector<int32_t> columns;    // the candidates in extended order
    std::vector<int32_t> position;   // per entry of columns: its basis position, -1 removed
    std::vector<int32_t> keptRows;   // the rows of the factorised system, in row order
    int32_t rows = 0;                // rows of the matrix
    std::vector<int32_t> starts, rowIndex;
    std::vector<double> values;

    SparseColumns view() const {
        return SparseColumns{rows, int32_t(columns.size()), starts.data(), nullptr, rowIndex.data(), values.data()};
    }
};

// Whether an extended column is a candidate: its dual value negligible, or moved at least as
// much (relatively) as its primal value since the last step while the primal value is more
// than ten times the dual one. A comparison with a value that is not a number is false.
bool isCandidate(double p, double d, double pPrev, double dPrev) {
    if (d < 1e-14) return true;
    return std::fabs(d - dPrev) / dPrev >= std::fabs(p - pPrev) / pPrev && p / d > 10.0;
}

// The column of extended column j into the basis arrays.
void appendColumn(const IterateShape& s, const TvxMatCmp& a, int32_t j, Basis& basis) {
    const int32_t firstBoxed = s.nfree + s.nlo;
    if (j < s.n) {
        for (int32_t p = a.starts[j]; p < a.starts[j + 1]; ++p) {
            basis.rowIndex.push_back(a.indices[p]);
            basis.values.push_back(a.values[p]);
        }
        if (j >= firstBoxed) {
            basis.rowIndex.push_back(s.m + j - firstBoxed);
            basis.values.push_back(1.0);
        }
    } else {
        basis.rowIndex.push_back(s.m + j - s.n);
        basis.values.push_back(1.0);
    }
    basis.starts.push_back(int32_t(basis.rowIndex.size()));
}

void buildMatrix(const IterateShape& s, const TvxMatCmp& a, Basis& basis) {
    basis.starts.assign(1, 0);
    basis.rowIndex.clear();
    basis.values.clear();
    for (int32_t j : basis.columns) appendColumn(s, a, j, basis);
}

// h = Q x from the lower triangle of Q (or its diagonal).
void quadraticTerm(const TvxIpsModelQuadratic& q, int32_t n, const double* x, double* h) {
    std::fill_n(h, n, 0.0);
    if (q.hasNoQuadraticMatrix()) {
        for (int32_t j = 0; j < n; ++j) h[j] = q.qDiagonal[j] * x[j];
        return;
    }
    for (int32_t j = 0; j < n; ++j)
        for (int32_t p = q.qColStarts[j]; p < q.qColStarts[j + 1]; ++p) {
            const int32_t i = q.qRowIndices[p];
            h[i] += q.qValues[p] * x[j];
            if (i != j) h[j] += q.qValues[p] * x[i];
        }
}

// A right-hand side of the factor's dimension holding the dense values.
void loadRhs(UnpackedVector& v, const double* values, int32_t count) {
    v.clear();
    for (int32_t i = 0; i < count; ++i) {
        if (values[i] == 0.0) continue;
        v.values[i] = values[i];
        v.indices[v.count++] = i;
    }
}

// Factorisations that fail in any way (a code other than 0 and -1, an exception) abandon the
// projection; -1 asks for the repair.
constexpr int kAbandon = 1;

int factorizeOnce(const ProjectionFactorize& hook, BasisFactor& factor, Basis& basis, std::vector<int32_t>& rowMarks,
                  int32_t attempt) {
    rowMarks.assign(size_t(std::max<int32_t>(basis.rows, 1)), -1);
    basis.position.assign(basis.columns.size(), 1);
    const SparseColumns view = basis.view();
    try {
        const int result = hook ? hook(factor, view, rowMarks.data(), basis.position.data(), attempt)
                                : factor.factorizeMarked(view, rowMarks.data(), basis.position.data(), kStorageFactor);
        return result == 0 || result == -1 ? result : kAbandon;
    } catch (...) {
        return kAbandon;
    }
}

// Drops the candidates left without a pivot and the rows without one (and the extra empty
// rows), renumbering the rows that stay.
void repair(const IterateShape& s, const TvxMatCmp& a, const BasisFactor& factor, Basis& basis) {
    std::vector<int32_t> kept;
    for (size_t k = 0; k < basis.columns.size(); ++k) {
        if (basis.position[k] >= 0) {
            kept.push_back(basis.columns[k]);
        } else {
            basis.candidate[size_t(basis.columns[k])] = 0;
        }
    }
    basis.columns = kept;
    const int32_t extendedRows = s.m + s.nub;
    std::vector<int32_t> newRow(size_t(extendedRows), -1);
    basis.keptRows.clear();
    for (int32_t i = 0; i < extendedRows; ++i) {
        if (factor.permute[i] < 0) continue;
        newRow[size_t(i)] = int32_t(basis.keptRows.size());
        basis.keptRows.push_back(i);
    }
    buildMatrix(s, a, basis);
    std::vector<int32_t> rows, starts(1, 0);
    std::vector<double> values;
    for (size_t k = 0; k < basis.columns.size(); ++k) {
        for (int32_t p = basis.starts[k]; p < basis.starts[k + 1]; ++p) {
            const int32_t r = newRow[size_t(basis.rowIndex[size_t(p)])];
            if (r < 0) continue;
            rows.push_back(r);
            values.push_back(basis.values[size_t(p)]);
        }
        starts.push_back(int32_t(rows.size()));
    }
    basis.rowIndex = std::move(rows);
    basis.values = std::move(values);
    basis.starts = std::move(starts);
    basis.rows = int32_t(basis.keptRows.size());
}

// Steps 10 to 12 on a factorised basis: primal values, duals and reduced costs.
void project(TvxIpsContext* ctx, const IterateShape& s, TvxIpsIterate* it, BasisFactor& factor, const Basis& basis) {
    const auto& model = *static_cast<const TvxIpsModelLinear*>(s.model);
    const TvxMatCmp& a = *model.matrix;
    const int32_t n = s.n, m = s.m, nub = s.nub, firstBoxed = s.nfree + s.nlo, ext = n + nub;
    const double tau = s.selfDual() ? *it->tauView : 1.0;
    const int32_t dim = basis.rows;
    UnpackedVector rhs, work;
    rhs.reserve(std::max(factor.rowSlotCapacity, dim) + 1);
    work.reserve(std::max(factor.rowSlotCapacity, dim) + 1);

    // Primal correction from the residual of the first-pass point.
    std::vector<double> p(it->x, it->x + ext), r(size_t(m + nub), 0.0), dense(size_t(dim) + 1, 0.0);
    for (int32_t j = 0; j < ext; ++j)
        if (!basis.firstPass[size_t(j)]) p[size_t(j)] = 0.0;
    for (int32_t i = 0; i < m; ++i) r[size_t(i)] = tau * model.b[i];
    for (int32_t j = 0; j < n; ++j)
        for (int32_t q = a.starts[j]; q < a.starts[j + 1]; ++q) r[size_t(a.indices[q])] -= a.values[q] * p[size_t(j)];
    for (int32_t k = 0; k < nub; ++k)
        r[size_t(m + k)] = tau * model.u[k] - p[size_t(firstBoxed + k)] - p[size_t(n + k)];
    for (size_t t = 0; t < basis.keptRows.size(); ++t) dense[t] = r[size_t(basis.keptRows[t])];
    loadRhs(rhs, dense.data(), dim);
    factor.ftranUnpacked(work, rhs);
    std::vector<double> delta(size_t(ext), 0.0);
    for (size_t k = 0; k < basis.columns.size(); ++k) delta[size_t(basis.columns[k])] = rhs.values[basis.position[k]];

    for (int32_t j = 0; j < ext; ++j) {
        const bool slack = j >= n;
        const bool boxed = slack || j >= firstBoxed;
        const double bound = boxed ? tau * model.u[slack ? j - n : j - firstBoxed] : 0.0;
        double& x = it->x[j];
        if (basis.candidate[size_t(j)]) {
            const double v = x + delta[size_t(j)];
            if (j < s.nfree)
                x = v;
            else if (slack || !boxed)
                x = std::max(v, 0.0);
            else
                x = bound - v > v ? std::max(v, 0.0) : std::min(v, bound);
        } else if (!basis.firstPass[size_t(j)]) {
            if (j < s.nfree) continue;
            if (slack || !boxed)
                x = 0.0;
            else
                x = (bound - x) / bound > 0.5 ? 0.0 : bound;
        }
    }

    // Dual correction: the reduced costs of the basic columns to zero.
    std::vector<double> g(size_t(ext), 0.0), h(size_t(ext), 0.0);
    const bool quadratic = s.kind == kIpsModelQuadratic;
    auto reducedCosts = [&] {
        std::fill(g.begin(), g.end(), 0.0);
        for (int32_t j = 0; j < n; ++j) g[size_t(j)] = tau * model.c[j];
        model.multiplyAt(-1.0, it->y, 1.0, g.data());
        if (quadratic)
            for (int32_t j = 0; j < n; ++j) g[size_t(j)] += h[size_t(j)];
    };
    if (quadratic) {
        quadraticTerm(*static_cast<const TvxIpsModelQuadratic*>(s.model), n, it->x, h.data());
        for (int32_t j = 0; j < ext; ++j)
            if (!basis.candidate[size_t(j)]) h[size_t(j)] = 0.0;
    }
    reducedCosts();
    for (int32_t k = 0; k < nub; ++k) {
        g[size_t(firstBoxed + k)] += it->vView[k];
        g[size_t(n + k)] += it->vView[k];
    }
    std::fill(dense.begin(), dense.end(), 0.0);
    for (size_t k = 0; k < basis.columns.size(); ++k) dense[size_t(basis.position[k])] = g[size_t(basis.columns[k])];
    loadRhs(rhs, dense.data(), dim);
    factor.btranUnpacked(work, rhs);
    for (size_t t = 0; t < basis.keptRows.size(); ++t) {
        const int32_t row = basis.keptRows[t];
        const double e = rhs.values[t];
        if (row < m)
            it->y[row] += e;
        else
            it->vView[row - m] = std::max(it->vView[row - m] - e, 0.0);
    }

    // Reduced costs of the projected point.
    reducedCosts();
    for (int32_t j = 0; j < n; ++j) {
        if (j < s.nfree)
            it->z[j] = 0.0;
        else if (j < firstBoxed)
            it->z[j] = std::max(g[size_t(j)], 0.0);
        else
            it->z[j] = std::max(g[size_t(j)] + it->vView[j - firstBoxed], 0.0);
    }
    if (s.selfDual()) *it->kappaView = 0.0;
    (void)ctx;
}

}  // namespace

bool projectionTooLarge(int32_t rows, int32_t boxed) {
    return rows > 100000 || (rows > 50000 && double(boxed) / double(rows) > 0.5);
}

int TvxIpsRefineLinear::projectSolution(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t forced, int32_t* status) {
    if (*status != kIpsNotRefined) return 0;
    return ipsStatusOf([&] {
        if (const int code = checkEligibility(ctx, iterate, status)) return code;
        if (*status != kIpsNotRefined) return 0;
        const IterateShape s = iterateShape(ctx);
        if (projectionTooLarge(s.m, s.nub)) {
            if (ctx->messenger)
                ctx->messenger->printf(
                    7, 4, "Disable solution projection: Too many upper bounded variables (%d rows, %d ubds)\n", s.m,
                    s.nub);
            return 0;
        }
        int32_t infoStatus = kIpsStatusNormal;
        for (int32_t index : {kInfoConsFeas, kInfoMu, kInfoMerit}) {
            TvxIpsIterateInfo* info = nullptr;
            if (const int code = iterate->getInfo(index, &info, ctx, &infoStatus)) return code;
            if (infoStatus != kIpsStatusNormal) return 0;
        }
        TvxIpsStat* stat = ctx->solver->currentStat();
        const TvxIpsIterate* previous = stat ? stat->workIterate : nullptr;
        if (!stat || !stat->scratchIterate || !previous) ipsFatal(kTvxIpsRefineUnit, __LINE__, -1);
        if (!previous->assigned) return 0;  // no step taken yet: no point to compare with
        const auto& model = *static_cast<const TvxIpsModelLinear*>(s.model);
        if (!model.matrix || model.matrix->orientation != 1) ipsFatal(kTvxIpsRefineUnit, __LINE__, -1);
        if (const int code = stat->scratchIterate->assign(iterate, ctx)) ipsFatal(kTvxIpsRefineUnit, __LINE__, code);

        // Candidates over the extended columns (x, z at j < n; w, v behind them).
        const int32_t ext = s.n + s.nub;
        Basis basis;
        basis.candidate.assign(size_t(ext), 0);
        for (int32_t j = 0; j < ext; ++j) {
            if (!isCandidate(iterate->x[j], iterate->z[j], previous->x[j], previous->z[j])) continue;
            basis.candidate[size_t(j)] = 1;
            basis.columns.push_back(j);
        }
        basis.firstPass = basis.candidate;
        const int32_t extendedRows = s.m + s.nub;
        basis.rows = std::max(extendedRows, int32_t(basis.columns.size()));
        for (int32_t i = 0; i < extendedRows; ++i) basis.keptRows.push_back(i);
        buildMatrix(s, *model.matrix, basis);

        BasisFactor factor;
        std::vector<int32_t> rowMarks;
        int result = factorizeOnce(factorize, factor, basis, rowMarks, 1);
        if (result == -1) {
            repair(s, *model.matrix, factor, basis);
            result = factorizeOnce(factorize, factor, basis, rowMarks, 2);
        }
        if (result != 0) return 0;  // abandoned: the iterate as it was

        project(ctx, s, iterate, factor, basis);
        iterate->markInfosStale();
        return decideRefinedSolution("Projection", ctx, iterate, forced, status);
    });
}

}  // namespace Tarvo

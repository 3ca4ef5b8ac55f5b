// Free-variable treatment and linear-system approach of a loaded model.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ipm/algebra/TvxMatCmp.h"
#include "ipm/misc/TvxIpsContext.h"
#include "ipm/misc/TvxParamSet.h"
#include "ipm/model/TvxIpsLinSys.h"
#include "ipm/model/TvxIpsModelKinds.h"
#include "ipm/solver/TvxIpsBase.h"

namespace Tarvo {
namespace {

constexpr int32_t kFreeModeUnread = 5;

[[noreturn]] void choiceFault(int line, int code = -1) { ipsFatal(kTvxIpsModelUnit, line, code); }

int32_t readInteger(TvxIpsContext* ctx, const char* name) {
    int32_t value = 0;
    ctx->params->getInteger(name, value);
    return value;
}

// Parameter writes of the choice (overwrite flags 1 and 0); the first failing code ends it.
struct Writes {
    TvxIpsContext* ctx;
    int code = 0;

    Writes& real(const char* name, double value) {
        if (code == 0) code = ctx->params->setNumber(name, value, 1, 0);
        return *this;
    }
    Writes& integer(const char* name, int32_t value) {
        if (code == 0) code = ctx->params->setInteger(name, value, 1, 0);
        return *this;
    }
};

// Q's diagonal entry of column j: the diagonal vector when the model keeps one, else the
// diagonal entry of the stored lower triangle (0 when absent).
double quadraticDiagonal(const TvxIpsModelQuadratic& q, int32_t j) {
    if (q.qDiagonal) return q.qDiagonal[j];
    if (!q.qColStarts) return 0.0;
    for (int32_t p = q.qColStarts[j]; p < q.qColStarts[j + 1]; ++p)
        if (q.qRowIndices[p] == j) return q.qValues[p];
    return 0.0;
}

// Linear-system writes for the quasi-definite system: scaling, regularisations, pivoting.
void sqdRegularisation(Writes& w, double reg) {
    w.integer("Ips/Model/LinSysSqd/Scaling", 0)
        .real("Ips/Model/LinSysSqd/RegUL", reg)
        .real("Ips/Model/LinSysSqd/RegLR", reg)
        .integer("Ips/Model/LinSysSqd/PivotSetting", 1);
}

// The statistics of the rule list.
struct ChoiceData {
    int32_t f, n, m, M, Nd;
    double phi, alpha, r1, r2, rho, delta, nnzA, q, kappa, mu;
    int32_t K, kind;
};

// The rule list for linear and quadratic models: an approach, or 0 with `noAdjust` set for the
// quadratic model without Q matrix (rule 3), or a negative write code.
int applyRules(const ChoiceData& d, TvxIpsModelHolder* holder, TvxIpsContext* ctx, bool& noAdjust) {
    Writes w{ctx};
    auto written = [&](int result) { return w.code != 0 ? w.code : result; };
    TvxIpsModel* model = holder->model;
    const double phi = d.phi, alpha = d.alpha, rho = d.rho, q = d.q, r1 = d.r1;
    const int32_t m = d.m, n = d.n, M = d.M, Nd = d.Nd, K = d.K;

    if ((phi < 0.005 && m < 1000 && alpha > 10) || (phi < 0.002 && m < 4000 && alpha > 7.5) ||
        (phi < 0.001 && m < 8000 && alpha > 5 && K == 1))
        return written((w.real("Ips/Model/Model/DenseColumnProp", 0.0), kLinSysSpd));
    if ((phi >= 0.15 && M >= 25000) || (phi >= 0.1 && M < 25000)) {
        if (phi >= 0.5) w.integer("Ips/Model/LinSysSqd/PivotSetting", 1);
        return written(kLinSysSqd);
    }
    if (M < 5000 && (phi >= 0.2 || d.delta < 0.1)) {
        if (d.kind == kIpsModelQuadratic && K == 1) {
            noAdjust = true;
            return kLinSysSid;
        }
        return kLinSysSqd;
    }
    if ((q != -1 && q >= 0.44 && m <= 10000 && K == 1 && Nd <= 200) || (q == -1 && d.delta > 0.5)) {
        w.integer("Ips/Model/LinSys/SparseSolver", 1)
            .integer("Ips/Model/LinSys/Approach", 1)
            .integer("Ips/Model/Model/FreeVariable", 0)
            .real("Ips/Model/Model/DenseColumnProp", 0.0);
        if (w.code != 0) return w.code;
        // The linear systems are made anew under the new sparse solver inside the solver's
        // live holder; the caller sets the approach on that holder.
        TvxIpsLinSysHolder* systems = ctx->solver ? ctx->solver->linSysHolder : nullptr;
        if (systems) {
            const int code = rebuildIpsLinSysItems(systems, ctx);
            if (code != 0) return code;
        }
        return kLinSysSpd;
    }
    if (d.kappa < 1e-5 && d.mu > 1000 && K == 1) {
        if (phi < 0.1 && q * double(m) * double(m) / d.nnzA < 5 && q >= 0) {
            model->setFullDenseThreshold();
            w.real("Ips/Model/LinSys/SkipPivotTol", -1e-8).real("Ips/Model/LinSysSpd/RelErr", 1e6);
            return written(kLinSysSpd);
        }
        return kLinSysSqd;
    }
    if (rho == 0 && phi < 0.1 && K == 1 &&
        ((q > 0.075 && alpha >= 8 && m < 10000) || (q > 0.15 && alpha >= 8 && m >= 10000) || (q > 0.35 && m < 1000))) {
        if (Nd > 100) model->setFullDenseThreshold();
        return kLinSysSpd;
    }
    if (rho >= 0.5 && phi < 0.1 && alpha >= 50 && K == 1) {
        model->setFullDenseThreshold();
        return kLinSysSpd;
    }
    if (alpha < 10 && r1 >= 0.05) {
        if (phi > 0.01) {
            sqdRegularisation(w, 1e-4);
            return written(kLinSysSqd);
        }
        return M >= 50000 && M <= 100000 ? kLinSysSqdReducedKKT : kLinSysSqd;
    }
    if (alpha < 2 && r1 >= 0.0085 && M >= 50000) {
        if (phi > 0.005) sqdRegularisation(w, 1e-4);
        return written(kLinSysSqd);
    }
    if (m < 5000 && n < 50000 && K == 0) return kLinSysSqd;
    if ((Nd < 8 && phi < 0.1 && m < 10000 && double(n) < 10.0 * m && K == 1) ||
        (Nd < 6 && phi < 0.1 && m < 50000 && double(n) < 8.0 * m && K == 1))
        return kLinSysSpd;
    bool rule12b = false;
    if (Nd < 3 && phi < 0.1) {
        if (m < 100000 && double(n) < 6.0 * m && K == 1) return kLinSysSpd;
        rule12b = true;
    } else if (Nd >= 3 && Nd <= 10) {
        rule12b = true;
    }
    if (rule12b && phi < 0.1 && m < 300000 && double(n) < 5.0 * m)
        return d.f > 0 || K == 0 ? kLinSysSqdReducedKKT : kLinSysSpd;
    if ((40.0 * m < double(n) && d.r2 < 0.001 && Nd < 100 && M >= 750000 && K == 1) ||
        (m < 5000 && n > 50000 && double(Nd) / n > 0.75 && d.delta < 0.05 && K == 1))
        return kLinSysSpd;
    if (alpha >= 50 && M >= 500000 && rho < 0.01 && d.f == 0) {
        const int32_t s = readInteger(ctx, "Ips/Model/Model/DenseColumnSize");
        if (s >= 1 && s <= 49) w.integer("Ips/Model/Model/DenseColumnSize", 50);
        if (s >= -49 && s <= -1) w.integer("Ips/Model/Model/DenseColumnSize", -50);
        return written(kLinSysSqdReducedKKT);
    }
    if ((alpha > 5 || M < 750000) && Nd < 10000) {
        if (r1 >= 0.05) return kLinSysSqd;
        return r1 != 0 || K == 0 ? kLinSysSqdReducedKKT : kLinSysSpd;
    }
    if ((alpha > 40 && r1 < 0.5 && rho < 0.3) || (alpha > 14 && r1 < 0.1 && rho < 0.1) ||
        (alpha > 7 && r1 < 0.05 && rho < 0.05) || (alpha > 2 && r1 < 0.01 && rho < 0.01) || m > 400000)
        return kLinSysSqdReducedKKT;
    return kLinSysSqd;
}

}  // namespace

void rowNormStats(const TvxIpsModelHolder* holder, double* minimum, double* maximum, double* mean) {
    const TvxMatCmp* a = getIpsModelMatrix(holder);
    std::vector<double> s(size_t(a->rows > 0 ? a->rows : 0), 0.0);
    for (int32_t j = 0; j < a->cols; ++j)
        for (int32_t p = a->starts[j]; p < a->starts[j + 1]; ++p) s[size_t(a->indices[p])] += a->values[p] * a->values[p];
    double lo = 1e20, hi = 0.0, sum = 0.0;
    for (double v : s) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        sum += v;
    }
    *minimum = lo;
    *maximum = hi;
    *mean = s.empty() ? 0.0 : sum / double(s.size());
}

int chooseLinSysApproach(TvxIpsModelHolder* holder, TvxIpsContext* ctx, int32_t f, int32_t n, double r1, double r2) {
    TvxIpsModel* model = holder->model;
    const TvxMatCmp* a = getIpsModelMatrix(holder);
    ChoiceData d{};
    d.f = f;
    d.n = n;
    d.m = model->m;
    d.M = n + d.m;
    d.phi = n > 0 ? double(f) / n : 0.0;
    d.alpha = d.m > 0 ? double(n) / d.m : (n > 0 ? std::numeric_limits<double>::infinity() : 0.0);
    d.r1 = r1;
    d.r2 = r2;
    d.rho = r1 == d.phi ? 0.0 : r1 - d.phi + r2;
    d.Nd = int32_t(std::trunc(std::fmax(std::fmin(double(n) * d.rho, 2147483647.0), -2147483647.0)));
    d.delta = model->matrixDensity();
    d.nnzA = d.delta * double(n) * double(d.m);
    d.q = model->fillRatio();
    double lo = 0, hi = 0;
    rowNormStats(holder, &lo, &hi, &d.mu);
    d.kappa = hi > 0 ? lo / hi : 0.0;
    d.kind = holder->kind;
    d.K = holder->kind == kIpsModelQuadratic && hasNoQuadraticMatrix(holder) == 0 ? 0 : 1;

    // Tiny entries.
    const int32_t nnz = a->cols > 0 ? a->starts[a->cols] : 0;
    int64_t tiny = 0;
    for (int32_t p = 0; p < nnz; ++p) tiny += std::fabs(a->values[p]) < 1e-4 ? 1 : 0;
    Writes w{ctx};
    if (double(tiny) > 0.01 * double(nnz)) {
        w.real("Ips/Model/LinSysSqdReducedKKT/RegUL", 1e-12)
            .real("Ips/Model/LinSysSqdReducedKKT/RegLR", 1e-12)
            .integer("Ips/Model/LinSysSqdReducedKKT/Scaling", 1)
            .integer("Ips/Model/LinSysSqdReducedKKT/PivotSetting", 1)
            .real("Ips/Model/LinSysSqd/RegUL", 0.0)
            .real("Ips/Model/LinSysSqd/RegLR", 0.0)
            .integer("Ips/Model/LinSysSqd/Scaling", 1)
            .integer("Ips/Model/LinSysSqd/PivotSetting", 1);
        if (w.code != 0) return w.code;
    }

    const int32_t fixed = readInteger(ctx, "Ips/Model/LinSys/Approach");
    if (fixed >= kLinSysSid && fixed <= kLinSysBbd) return fixed;
    if (fixed != -1) choiceFault(__LINE__);
    if (holder->kind == kIpsModelConic) return kLinSysSpd;
    if (holder->kind != kIpsModelLinear && holder->kind != kIpsModelQuadratic) choiceFault(__LINE__);

    bool noAdjust = false;
    const int result = applyRules(d, holder, ctx, noAdjust);
    if (result < 0 || noAdjust) return result;
    if (result == kLinSysSqd && d.M <= 8999) w.real("Ips/Model/LinSysSqd/RegUL", 1e-6).real("Ips/Model/LinSysSqd/RegLR", 1e-6);
    if (result == kLinSysSqdReducedKKT && d.M < 18000)
        w.real("Ips/Model/LinSysSqdReducedKKT/RegUL", 1e-6).real("Ips/Model/LinSysSqdReducedKKT/RegLR", 1e-6);
    return w.code != 0 ? w.code : result;
}

int resolveFreeVariableMode(TvxIpsModelHolder* holder, TvxIpsContext* ctx, TvxMatCmp* matrix, int32_t f) {
    if (holder->freeMode != kFreeModeUnread) return holder->freeMode;
    holder->freeMode = readInteger(ctx, "Ips/Model/Model/FreeVariable");
    if (holder->approach == kLinSysNone) holder->approach = readInteger(ctx, "Ips/Model/LinSys/Approach");
    int32_t a = holder->approach;
    if (a == kLinSysSpd && (holder->freeMode == 3 || holder->freeMode == 4)) {
        const int code = ctx->params->setInteger("Ips/Model/Model/FreeVariable", 0, 1, 0);
        if (code != 0) return code;
        holder->freeMode = 0;
    }
    if (holder->freeMode != -1) {
        if (holder->kind == kIpsModelConic && holder->approach != kLinSysSpd) {
            holder->approach = kLinSysSpd;  // the only system with a conic form
            if (ctx->solver && ctx->solver->linSysHolder) ctx->solver->linSysHolder->approach = kLinSysSpd;
        }
        return holder->freeMode;
    }

    int32_t mode = 0;
    if (holder->kind == kIpsModelLinear || holder->kind == kIpsModelQuadratic) {
        double r1 = 0.0, r2 = 0.0;
        const int stats = holder->model->detectDenseColumns(ctx, matrix, nullptr, &r1, &r2, 0, nullptr);
        if (stats != 0) choiceFault(__LINE__, stats);
        if (a == -1) {
            if (holder->approach == kLinSysNone || holder->approach == -1) {
                const int chosen = chooseLinSysApproach(holder, ctx, f, matrix->cols, r1, r2);
                if (chosen < 0) return chosen;
                holder->approach = chosen;
            }
            a = holder->approach;
        }
        switch (a) {
            case kLinSysSid: mode = 3; break;
            case kLinSysSpd: mode = 0; break;
            case kLinSysSqd: mode = 3; break;
            case kLinSysSqdReducedKKT: {
                mode = 4;
                const int32_t n = holder->model->n;
                if (n > 0 && double(f) / n > 0.015) {
                    mode = 3;
                    Writes w{ctx};
                    w.real("Ips/Model/LinSysSqd/RegUL", 4e-4)
                        .real("Ips/Model/LinSysSqd/RegLR", 4e-4)
                        .integer("Ips/Model/LinSysSqd/PivotSetting", 1);
                    if (w.code != 0) return w.code;
                }
                break;
            }
            default: choiceFault(__LINE__);
        }
    } else if (holder->kind == kIpsModelConic) {
        // Only the normal equations have a conic form (the augmented and reduced systems
        // refuse cone members): every approach becomes 1. Free linear columns are split: a
        // cone added for them would have a head without cost, whose optimal values are
        // unbounded, so its dual goes to 0 and the normal matrix loses its accuracy.
        switch (a) {
            case -1:
            case kLinSysSid:
            case kLinSysSpd:
            case kLinSysSqd:
            case kLinSysSqdReducedKKT:
                mode = 0;
                a = kLinSysSpd;
                break;
            default: choiceFault(__LINE__);
        }
    } else {
        choiceFault(__LINE__);
    }
    holder->freeMode = mode;
    holder->approach = a;
    if (ctx->solver && ctx->solver->linSysHolder) ctx->solver->linSysHolder->approach = a;
    return mode;
}

int countFreeForApproach(TvxIpsModelHolder* holder, TvxIpsContext* ctx) {
    TvxMatCmp* a = getIpsModelMatrix(holder);
    const TvxIpsModel* model = holder->model;
    const auto* quadratic =
        holder->kind == kIpsModelQuadratic ? static_cast<const TvxIpsModelQuadratic*>(model) : nullptr;
    int32_t count = 0;
    for (int32_t j = 0; j < model->n; ++j) {
        if (ctx->classifyBounds(model->colLower[j], model->colUpper[j]) != kBoundFree) continue;
        if (quadratic && quadraticDiagonal(*quadratic, j) != 0.0) continue;
        ++count;
    }
    return resolveFreeVariableMode(holder, ctx, a, count);
}

}  // namespace Tarvo

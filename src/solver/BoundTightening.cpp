#include "solver/BoundTightening.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/ParameterTable.h"
#include "core/RunStop.h"
#include "model/CompressedSparseMatrix.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"

namespace Tarvo {
namespace {

constexpr int kMaxPasses = 10;
constexpr double kSmallestCoefficient = 1e-5;
constexpr double kLargeActivity = 1e8;

// Activity bounds of one row: finite parts and counts of infinite contributions.
// A side whose finite part is too large to trust counts as two infinite contributions; the
// mark is kept apart from the real counts, which later bound changes move.
struct RowActivity {
    double maxSum = 0.0, minSum = 0.0;
    int32_t maxInfinite = 0, minInfinite = 0;
    bool maxTooLarge = false, minTooLarge = false;
    int32_t maxCount() const { return maxTooLarge ? 2 : maxInfinite; }
    int32_t minCount() const { return minTooLarge ? 2 : minInfinite; }
};

// Propagation state over the working copy's bounds.
class Propagation {
public:
    Propagation(ProblemData& problem, double tolerance, double infinity)
        : p_(problem), rows_(problem.rowwiseMatrix()), n_(problem.numColumns()), m_(problem.numRows()),
          tol_(tolerance), big_(infinity), done_(size_t(m_), 0) {}

    // One pass over the rows not marked done; the number of bounds tightened.
    int32_t pass() {
        int32_t tightened = 0;
        for (int32_t r = 0; r < m_ && !infeasible; ++r) {
            if (done_[size_t(r)]) continue;
            const double lo = p_.lower()[n_ + r], up = p_.upper()[n_ + r];
            if (!(lo > -big_) && !(up < big_)) continue;
            tightened += visitRow(r, lo, up);
            RunStop::count(rows_->columnStarts[r + 1] - rows_->columnStarts[r] + 1);
        }
        return tightened;
    }

    bool infeasible = false;

private:
    RowActivity activity(int32_t r) const {
        RowActivity act;
        const double *l = p_.lower(), *u = p_.upper();
        for (int32_t k = rows_->columnStarts[r]; k < rows_->columnStarts[r + 1]; ++k) {
            const double a = rows_->values[size_t(k)];
            const int32_t j = rows_->rowIndices[size_t(k)];
            if (a == 0.0) continue;
            const bool upInf = u[j] >= big_, loInf = l[j] <= -big_;
            if (a > 0) {
                if (upInf) ++act.maxInfinite; else act.maxSum += a * u[j];
                if (loInf) ++act.minInfinite; else act.minSum += a * l[j];
            } else {
                if (upInf) ++act.minInfinite; else act.minSum += a * u[j];
                if (loInf) ++act.maxInfinite; else act.maxSum += a * l[j];
            }
        }
        act.maxTooLarge = std::fabs(act.maxSum) > kLargeActivity;
        act.minTooLarge = std::fabs(act.minSum) > kLargeActivity;
        return act;
    }

    // Replaces a's contribution of the old bound (infinite or not) by that of the new one.
    void shift(double& sum, int32_t& infinite, double a, double oldBound, bool oldInfinite, double newBound) {
        if (oldInfinite) --infinite;
        else sum -= a * oldBound;
        sum += a * newBound;
    }

    // Tightens from one row; the number of bounds taken. Marks the row done unless both of
    // its sides are implied.
    int32_t visitRow(int32_t r, double lo, double up) {
        RowActivity act = activity(r);
        const bool loFinite = lo > -big_, upFinite = up < big_;
        const bool upRedundant = !upFinite || (act.maxCount() == 0 && act.maxSum <= up + tol_);
        const bool loRedundant = !loFinite || (act.minCount() == 0 && act.minSum >= lo - tol_);
        if (upRedundant && loRedundant) return 0;
        if ((act.maxCount() == 0 && loFinite && act.maxSum < lo - 100 * tol_) ||
            (act.minCount() == 0 && upFinite && act.minSum > up + 100 * tol_)) {
            infeasible = true;
            return 0;
        }
        int32_t taken = 0;
        double *l = p_.lower(), *u = p_.upper();
        for (int32_t k = rows_->columnStarts[r]; k < rows_->columnStarts[r + 1] && !infeasible; ++k) {
            const double a = rows_->values[size_t(k)];
            const int32_t j = rows_->rowIndices[size_t(k)];
            if (std::fabs(a) < kSmallestCoefficient) continue;
            // The two derivations of this entry, in order: from the lower side, then from the upper.
            for (int side = 0; side < 2 && !infeasible; ++side) {
                const bool fromLower = side == 0;
                if (fromLower ? !loFinite : !upFinite) continue;
                // From the lower side the maximum activity bounds; from the upper the minimum.
                const double sum = fromLower ? act.maxSum : act.minSum;
                const int32_t inf = fromLower ? act.maxCount() : act.minCount();
                const double rhs = fromLower ? lo : up;
                // a > 0 from the lower side and a < 0 from the upper side give a lower bound.
                const bool givesLower = (a > 0) == fromLower;
                // The column's bound that enters `sum` for this side.
                const double own = (a > 0) == fromLower ? u[j] : l[j];
                const bool ownInfinite = (a > 0) == fromLower ? u[j] > big_ : l[j] < -big_;
                double bound;
                if (inf == 0) bound = (rhs - sum) / a + own;
                else if (inf == 1 && ownInfinite) bound = (rhs - sum) / a;
                else continue;
                if (std::fabs(sum) > kLargeActivity) bound += (givesLower ? -1.0 : 1.0) * std::fabs(sum) * 1e-12;
                if (givesLower) {
                    // A derived bound beyond the infinite limit carries no information.
                    if (!(bound > l[j] + 1e-6 && bound > -big_ && bound < big_)) continue;
                    if (bound > u[j] + 100 * tol_) { infeasible = true; break; }
                    bound = std::min(bound, u[j]);
                    if (a > 0) shift(act.minSum, act.minInfinite, a, l[j], l[j] <= -big_, bound);
                    else shift(act.maxSum, act.maxInfinite, a, l[j], l[j] <= -big_, bound);
                    l[j] = bound;
                } else {
                    if (!(bound < u[j] - 1e-6 && bound < big_ && bound > -big_)) continue;
                    if (bound < l[j] - 100 * tol_) { infeasible = true; break; }
                    bound = std::max(bound, l[j]);
                    if (a > 0) shift(act.maxSum, act.maxInfinite, a, u[j], u[j] >= big_, bound);
                    else shift(act.minSum, act.minInfinite, a, u[j], u[j] >= big_, bound);
                    u[j] = bound;
                }
                ++taken;
                for (int32_t q = p_.columnStarts()[j]; q < p_.columnStarts()[j + 1]; ++q)
                    done_[size_t(p_.rowIndices()[q])] = 0;
            }
        }
        done_[size_t(r)] = 1;
        return taken;
    }

    ProblemData& p_;
    std::shared_ptr<CompressedSparseMatrix> rows_;
    const int32_t n_, m_;
    const double tol_, big_;
    std::vector<uint8_t> done_;
};

// Widens the tightened box of every column that was not fixed by a margin, never beyond
// the saved bounds; far bounds that were infinite become infinite again.
void loosen(ProblemData& problem, const std::vector<double>& sl, const std::vector<double>& su, double tol) {
    double *l = problem.lower(), *u = problem.upper();
    for (size_t j = 0; j < sl.size(); ++j) {
        if (!(su[j] > sl[j] + tol + std::fabs(sl[j]) * 1e-10)) continue;
        if (u[j] > 1e10 && su[j] > 1e30) u[j] = DBL_MAX;
        if (l[j] < -1e10 && sl[j] < -1e30) l[j] = -DBL_MAX;
        const double base = su[j] - sl[j] < 3.0 ? 0.05 : 0.001;
        const double upperMargin = (base + (std::fabs(u[j]) > 10000 ? std::fabs(u[j]) * 1e-7 : 0.0)) * 100.123;
        const double lowerMargin = (base + (std::fabs(l[j]) > 10000 ? std::fabs(l[j]) * 1e-7 : 0.0)) * 100.123;
        u[j] = u[j] <= kProblemInfinity ? std::min(u[j] + upperMargin, su[j]) : std::min(u[j], su[j]);
        l[j] = l[j] >= -kProblemInfinity ? std::max(l[j] - lowerMargin, sl[j]) : std::max(l[j], sl[j]);
    }
}

}  // namespace

PresolveTightenPrimalBounds::PresolveTightenPrimalBounds() = default;
PresolveTightenPrimalBounds::~PresolveTightenPrimalBounds() = default;

void PresolveTightenPrimalBounds::forward(RunContext& ctx) {
    ProblemData& current = ctx.currentProblem();
    ModelResult* result = ctx.currentResult();
    if (result && result->status != ModelStatus::Unknown) return;
    const ParameterTable& params = *ctx.params;
    const double tol = params.realValue(kSimplexGroup, SpxReal::PrimalTolerance);
    const double big = params.realValue(kSimplexGroup, SpxReal::InfiniteBound);

    // Tighten a copy, so the problem the run held stays as it was whichever way the run ends.
    if (!working_.standsIn(ctx)) working_.put(ctx, current.clone());
    ProblemData& work = *working_.copy();
    const size_t n = size_t(work.numColumns());
    savedLower.assign(work.lower(), work.lower() + n);
    savedUpper.assign(work.upper(), work.upper() + n);

    Propagation propagation(work, tol, big);
    const int32_t first = propagation.pass();
    const int32_t threshold = first / 16;
    int32_t last = first;
    for (int pass = 1; pass < kMaxPasses && last > threshold && !propagation.infeasible; ++pass)
        last = propagation.pass();

    if (propagation.infeasible) {
        if (!claimsStatus) {
            // The copy gets its bounds back: the solve decides the model as it was.
            std::copy(savedLower.begin(), savedLower.end(), work.lower());
            std::copy(savedUpper.begin(), savedUpper.end(), work.upper());
            return;
        }
        if (!ctx.currentResult()) *ctx.result = makeSlackBasisResult(work, params);
        (*ctx.result)->status = ModelStatus::Infeasible;
        return;
    }
    loosen(work, savedLower, savedUpper, tol);
    for (size_t j = 0; j < n; ++j) {
        if (work.lower()[j] > savedLower[j]) ++changedCount;
        if (work.upper()[j] < savedUpper[j]) ++changedCount;
    }
}

void PresolveTightenPrimalBounds::backward(RunContext&) { working_.giveBack(); }

}  // namespace Tarvo

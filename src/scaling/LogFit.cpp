#include "scaling/LogFit.h"

#include <algorithm>
#include <cmath>

namespace Tarvo {

void LogFitSide::reserve(size_t lines, size_t entries) {
    starts.reserve(lines + 1);
    counts.reserve(lines);
    sums.reserve(lines);
    held.reserve(lines);
    others.reserve(entries);
    weights.reserve(entries);
}

void LogFitSide::endLine(bool isHeld) {
    starts.push_back(int64_t(others.size()));
    totalWeight_ += lineCount_;
    counts.push_back(lineCount_ == 0.0 ? 1.0 : lineCount_);
    sums.push_back(lineSum_);
    held.push_back(isHeld ? 1 : 0);
    lineCount_ = 0.0;
    lineSum_ = 0.0;
}

namespace {

// The unknowns of one side during the recurrence.
struct SideState {
    const LogFitSide& side;
    std::vector<double>& x;
    std::vector<double> previous;
    std::vector<double> residual;
    // residual / count, the form in which the other side reads it
    std::vector<double> perCount;

    SideState(const LogFitSide& s, std::vector<double>& solution)
        : side(s), x(solution), residual(size_t(s.lines()), 0.0),
          perCount(size_t(s.lines()), 0.0) {}

    bool isHeld(int32_t i) const { return side.held[size_t(i)] != 0; }

    double weightedSum(int32_t i, const std::vector<double>& otherValues) const {
        double sum = 0.0;
        for (int64_t k = side.starts[size_t(i)]; k < side.starts[size_t(i) + 1]; ++k)
            sum += side.weights[size_t(k)] * otherValues[size_t(side.others[size_t(k)])];
        return sum;
    }

    // x += (residual / count + momentum · (x − x')) / divisor, keeping x' as the old x.
    void update(double momentum, double divisor) {
        for (int32_t i = 0; i < side.lines(); ++i) {
            if (isHeld(i)) continue;
            const double old = x[size_t(i)];
            x[size_t(i)] += (residual[size_t(i)] / side.counts[size_t(i)] +
                             momentum * (old - previous[size_t(i)])) / divisor;
            previous[size_t(i)] = old;
        }
    }

    // residual ← −(e · residual + Σ w · other residual / other count) / q; answers the norm
    // Σ residual² / count.
    double newResidual(double e, double q, const SideState& other) {
        double norm = 0.0;
        for (int32_t i = 0; i < side.lines(); ++i) {
            if (isHeld(i)) continue;
            double& r = residual[size_t(i)];
            r = -(e * r + weightedSum(i, other.perCount)) / q;
            norm += r * r / side.counts[size_t(i)];
        }
        for (int32_t i = 0; i < side.lines(); ++i)
            perCount[size_t(i)] = residual[size_t(i)] / side.counts[size_t(i)];
        return norm;
    }
};

bool allFinite(const std::vector<double>& values) {
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

}  // namespace

bool solveLogFit(const LogFitSystem& system, bool columnsFirst, std::vector<double>& rowSolution,
                 std::vector<double>& columnSolution, double tolerance) {
    rowSolution.assign(size_t(system.rows.lines()), 0.0);
    columnSolution.assign(size_t(system.columns.lines()), 0.0);
    // The first side starts at its line means, the second at 0 with the residual of that
    // start; from then on even steps move the first side and odd steps the second.
    SideState first(columnsFirst ? system.columns : system.rows,
                    columnsFirst ? columnSolution : rowSolution);
    SideState second(columnsFirst ? system.rows : system.columns,
                     columnsFirst ? rowSolution : columnSolution);
    const LogFitSide& a = first.side;
    for (int32_t i = 0; i < a.lines(); ++i)
        if (!first.isHeld(i)) first.x[size_t(i)] = a.sums[size_t(i)] / a.counts[size_t(i)];
    first.previous = first.x;
    second.previous = second.x;

    const LogFitSide& b = second.side;
    double s = 0.0;
    for (int32_t j = 0; j < b.lines(); ++j) {
        if (second.isHeld(j)) continue;
        double& r = second.residual[size_t(j)];
        r = b.sums[size_t(j)] - second.weightedSum(j, first.x);
        s += r * r / b.counts[size_t(j)];
        second.perCount[size_t(j)] = r / b.counts[size_t(j)];
    }

    auto fail = [&] {
        rowSolution.assign(rowSolution.size(), 0.0);
        columnSolution.assign(columnSolution.size(), 0.0);
        return false;
    };
    if (!std::isfinite(s)) return fail();

    const double limit = tolerance * system.rows.totalWeight();
    if (s <= limit) return allFinite(first.x) ? true : fail();

    // The residuals follow the three-term recurrence r' = −(Ẽ D⁻¹ r + e·r_old) / q; each
    // side's unknowns take two conjugate-gradient steps at once, which brings in the
    // momentum of the two steps before: e_{k−2}·e_{k−3} on a step, e_{k−1}·e_{k−2} on the
    // final half step. In exact arithmetic the recurrence ends within one step per
    // unknown; the cap only guards against a floating-point stall.
    const int64_t maxSteps = 2 * (int64_t(a.lines()) + b.lines()) + 1000;
    double q = 1.0, qPrevious = 0.0, eNew = 0.0;
    double e = 0.0, ePrevious = 0.0, eOlder = 0.0;  // e_{k−1}, e_{k−2}, e_{k−3}
    int64_t step = 0;
    for (;;) {
        SideState& moving = step % 2 == 0 ? first : second;
        SideState& other = step % 2 == 0 ? second : first;
        if (step > 0) moving.update(ePrevious * eOlder, q * qPrevious);
        const double sNew = moving.newResidual(e, q, other);
        ++step;
        eNew = q * sNew / s;
        if (!std::isfinite(sNew) || !std::isfinite(eNew)) return fail();
        if (sNew <= limit || step >= maxSteps) break;
        qPrevious = q;
        eOlder = ePrevious;
        ePrevious = e;
        e = eNew;
        s = sNew;
        q = 1.0 - eNew;
    }
    (step % 2 == 0 ? first : second).update(e * ePrevious, q);
    if (!allFinite(rowSolution) || !allFinite(columnSolution)) return fail();
    return true;
}

void logFitFactors(const std::vector<double>& solution, const std::vector<uint8_t>& held,
                   int32_t count, double* factors) {
    for (int32_t i = 0; i < count; ++i)
        factors[i] = held[size_t(i)] ? 1.0 : std::max(std::exp(-solution[size_t(i)]), 1e-8);
}

}  // namespace Tarvo

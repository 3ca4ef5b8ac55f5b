#include "solver/BoundChain.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>

#include "core/ParameterTable.h"
#include "model/CompressedSparseMatrix.h"
#include "model/ProblemData.h"
#include "solver/VerdictCheck.h"

namespace Tarvo {
namespace {

constexpr double kInfinite = std::numeric_limits<double>::infinity();
// A bound a row gives beyond this magnitude tells nothing a certificate could use.
constexpr double kLargestBound = 1e15;
// A row gives no bound through an entry this much smaller than its largest: the bound would be
// the rounding of the others' terms.
constexpr double kLeastPivot = 1e-7;
// A bound tightens only by more than this share of its column's range (and more than the
// rounding of its value), so that rows that pass a bound back and forth stop soon.
constexpr double kLeastStep = 1e-3;
// The work of the search: this many passes over the matrix, and a floor.
constexpr int64_t kPasses = 20;
constexpr int64_t kLeastWork = 100000;
// The bounds the search keeps with their rows: this many per column and row, and a few more.
constexpr size_t kMostEntriesPerLine = 2;
// Contradictions tried as certificates before the search gives up.
constexpr int kAttempts = 8;

// A column bound a row gave: the row's side and the other columns' bounds at the time imply
// it. `previous` is the entry this one replaced for the same column and side (-1: the
// model's own bound).
struct BoundEntry {
    int32_t column;
    int32_t row;
    double coefficient;  // the column's entry in the row
    int32_t previous;
    bool upper;          // the column's upper bound (else its lower one)
    bool fromUpperSide;  // given by the row's upper side (else its lower one)
};

// The activity bounds of a row under the current column bounds: the finite part of each and
// how many columns make it infinite (the last such column too).
struct Activity {
    double least = 0.0, most = 0.0, largest = 0.0;
    int32_t leastInfinite = 0, mostInfinite = 0;
    int32_t leastColumn = -1, mostColumn = -1;
};

class BoundChainSearch {
public:
    BoundChainSearch(const ProblemData& problem, const ParameterTable& params)
        : problem_(problem), params_(params), rows_(problem.rowwiseMatrix()), n_(problem.numColumns()),
          m_(problem.numRows()), tolerance_(params.spxReal(SpxReal::PrimalTolerance).value) {}

    std::optional<std::vector<double>> run();

private:
    double side(int32_t i, bool upper) const {
        const int32_t at = n_ + i;
        if (upper) return problem_.hasFiniteUpper(at) ? problem_.upper()[at] : kInfinite;
        return problem_.hasFiniteLower(at) ? problem_.lower()[at] : -kInfinite;
    }
    Activity activity(int32_t i) const;
    // Derives the bounds row i gives; false once a certificate is found (in found_).
    bool deriveFromRow(int32_t i);
    // Tightens a bound of column j to `value` from row i; false once a certificate is found.
    bool tighten(int32_t j, bool upper, double value, int32_t i, double a, bool fromUpperSide);
    void queueRowsOf(int32_t j);
    // The combination a contradiction stands on, its last bounds explained by their rows.
    // `mu` holds the weights of the bound entries the contradiction uses.
    std::vector<double> combination(std::vector<double>& y, std::vector<double>& mu) const;
    bool tryRow(int32_t i, bool upper);
    bool tryCrossing(int32_t j);
    bool accept(std::vector<double> y, std::vector<double> mu);

    const ProblemData& problem_;
    const ParameterTable& params_;
    std::shared_ptr<const CompressedSparseMatrix> rows_;
    const int32_t n_, m_;
    const double tolerance_;
    std::vector<double> lower_, upper_;
    std::vector<int32_t> lowerEntry_, upperEntry_;
    std::vector<BoundEntry> trail_;
    std::deque<int32_t> queue_;
    std::vector<char> queued_, triedRow_, triedColumn_;
    int attempts_ = 0;
    std::optional<std::vector<double>> found_;
};

Activity BoundChainSearch::activity(int32_t i) const {
    Activity act;
    const int32_t* columns = rows_->rowIndices.data();
    const double* values = rows_->values.data();
    for (int32_t k = rows_->columnStarts[size_t(i)]; k < rows_->columnStarts[size_t(i) + 1]; ++k) {
        const int32_t j = columns[k];
        const double a = values[k];
        if (a == 0.0) continue;
        act.largest = std::max(act.largest, std::fabs(a));
        const double low = a > 0.0 ? lower_[size_t(j)] : upper_[size_t(j)];
        const double high = a > 0.0 ? upper_[size_t(j)] : lower_[size_t(j)];
        if (std::isfinite(low)) act.least += a * low;
        else ++act.leastInfinite, act.leastColumn = j;
        if (std::isfinite(high)) act.most += a * high;
        else ++act.mostInfinite, act.mostColumn = j;
    }
    return act;
}

void BoundChainSearch::queueRowsOf(int32_t j) {
    const int32_t* starts = problem_.columnStarts();
    const int32_t* rowIndex = problem_.rowIndices();
    for (int32_t k = starts[j]; k < starts[j + 1]; ++k) {
        const int32_t i = rowIndex[k];
        if (queued_[size_t(i)]) continue;
        queued_[size_t(i)] = 1;
        queue_.push_back(i);
    }
}

std::vector<double> BoundChainSearch::combination(std::vector<double>& y, std::vector<double>& mu) const {
    const int32_t* columns = rows_->rowIndices.data();
    const double* values = rows_->values.data();
    // An entry is explained by bounds of earlier entries only, so one pass from the newest
    // to the oldest gathers every weight before its entry is explained.
    for (int32_t e = int32_t(trail_.size()) - 1; e >= 0; --e) {
        const double weight = mu[size_t(e)];
        if (weight == 0.0) continue;
        const BoundEntry& d = trail_[size_t(e)];
        const double f = weight / std::fabs(d.coefficient);
        y[size_t(d.row)] += d.fromUpperSide ? -f : f;
        for (int32_t k = rows_->columnStarts[size_t(d.row)]; k < rows_->columnStarts[size_t(d.row) + 1]; ++k) {
            const int32_t v = columns[k];
            const double a = values[k];
            if (v == d.column || a == 0.0) continue;
            // The upper side was met by the row's least activity: a column's lower bound where
            // its entry is positive; the lower side by its most.
            const bool needUpper = d.fromUpperSide ? a < 0.0 : a > 0.0;
            int32_t at = needUpper ? upperEntry_[size_t(v)] : lowerEntry_[size_t(v)];
            while (at >= e) at = trail_[size_t(at)].previous;
            if (at >= 0) mu[size_t(at)] += f * std::fabs(a);
        }
    }
    return y;
}

bool BoundChainSearch::accept(std::vector<double> y, std::vector<double> mu) {
    ++attempts_;
    std::vector<double> combined = combination(y, mu);
    found_ = certifiedMultipliers(problem_, combined, params_);
    return found_.has_value();
}

bool BoundChainSearch::tryRow(int32_t i, bool upper) {
    if (triedRow_[size_t(i)] || attempts_ >= kAttempts) return false;
    triedRow_[size_t(i)] = 1;
    std::vector<double> y(size_t(m_), 0.0), mu(trail_.size(), 0.0);
    y[size_t(i)] = upper ? -1.0 : 1.0;
    const int32_t* columns = rows_->rowIndices.data();
    const double* values = rows_->values.data();
    for (int32_t k = rows_->columnStarts[size_t(i)]; k < rows_->columnStarts[size_t(i) + 1]; ++k) {
        const int32_t v = columns[k];
        const double a = values[k];
        if (a == 0.0) continue;
        const bool needUpper = upper ? a < 0.0 : a > 0.0;
        const int32_t at = needUpper ? upperEntry_[size_t(v)] : lowerEntry_[size_t(v)];
        if (at >= 0) mu[size_t(at)] += std::fabs(a);
    }
    return accept(std::move(y), std::move(mu));
}

bool BoundChainSearch::tryCrossing(int32_t j) {
    if (triedColumn_[size_t(j)] || attempts_ >= kAttempts) return false;
    triedColumn_[size_t(j)] = 1;
    std::vector<double> y(size_t(m_), 0.0), mu(trail_.size(), 0.0);
    for (const int32_t at : {lowerEntry_[size_t(j)], upperEntry_[size_t(j)]})
        if (at >= 0) mu[size_t(at)] += 1.0;
    return accept(std::move(y), std::move(mu));
}

bool BoundChainSearch::tighten(int32_t j, bool upper, double value, int32_t i, double a, bool fromUpperSide) {
    if (!std::isfinite(value) || std::fabs(value) > kLargestBound) return true;
    double& bound = upper ? upper_[size_t(j)] : lower_[size_t(j)];
    const double other = upper ? lower_[size_t(j)] : upper_[size_t(j)];
    const bool tighter = upper ? value < bound : value > bound;
    if (!tighter) return true;
    if (std::isfinite(bound)) {
        const double range = std::isfinite(other) ? std::fabs(bound - other) : 0.0;
        const double step = std::max(kLeastStep * range, 1e-9 * std::max(1.0, std::fabs(value)));
        if (std::fabs(bound - value) <= step) return true;
    }
    int32_t& entry = upper ? upperEntry_[size_t(j)] : lowerEntry_[size_t(j)];
    trail_.push_back(BoundEntry{j, i, a, entry, upper, fromUpperSide});
    entry = int32_t(trail_.size()) - 1;
    const bool crossed = upper ? value < other : value > other;
    // Within the tolerance of the other bound the column is held there; beyond it the bounds
    // cross, which is a contradiction of its own.
    if (crossed && std::fabs(value - other) > tolerance_ * std::max(1.0, std::fabs(other))) {
        bound = value;
        if (tryCrossing(j)) return false;
        bound = other;
    } else {
        bound = crossed ? other : value;
    }
    queueRowsOf(j);
    return true;
}

bool BoundChainSearch::deriveFromRow(int32_t i) {
    const double upperSide = side(i, true), lowerSide = side(i, false);
    if (!std::isfinite(upperSide) && !std::isfinite(lowerSide)) return true;
    const Activity act = activity(i);
    if (act.largest == 0.0) return true;
    if (act.leastInfinite == 0 && act.least - upperSide > tolerance_ * std::max(1.0, std::fabs(upperSide)) &&
        tryRow(i, true))
        return false;
    if (act.mostInfinite == 0 && lowerSide - act.most > tolerance_ * std::max(1.0, std::fabs(lowerSide)) &&
        tryRow(i, false))
        return false;
    const bool fromUpper = std::isfinite(upperSide) && act.leastInfinite <= 1;
    const bool fromLower = std::isfinite(lowerSide) && act.mostInfinite <= 1;
    if (!fromUpper && !fromLower) return true;
    const int32_t* columns = rows_->rowIndices.data();
    const double* values = rows_->values.data();
    for (int32_t k = rows_->columnStarts[size_t(i)]; k < rows_->columnStarts[size_t(i) + 1]; ++k) {
        const int32_t j = columns[k];
        const double a = values[k];
        if (std::fabs(a) < kLeastPivot * act.largest) continue;
        // The other columns' share of the activity bound: the whole finite part when this
        // column is the one infinite term, else the finite part less this column's term.
        const double low = a > 0.0 ? lower_[size_t(j)] : upper_[size_t(j)];
        const double high = a > 0.0 ? upper_[size_t(j)] : lower_[size_t(j)];
        if (fromUpper && (act.leastInfinite == 0 || act.leastColumn == j)) {
            const double rest = act.leastInfinite == 0 ? act.least - a * low : act.least;
            if (!tighten(j, a > 0.0, (upperSide - rest) / a, i, a, true)) return false;
        }
        if (fromLower && (act.mostInfinite == 0 || act.mostColumn == j)) {
            const double rest = act.mostInfinite == 0 ? act.most - a * high : act.most;
            if (!tighten(j, a < 0.0, (lowerSide - rest) / a, i, a, false)) return false;
        }
    }
    return true;
}

std::optional<std::vector<double>> BoundChainSearch::run() {
    if (n_ == 0 || m_ == 0) return std::nullopt;
    lower_.resize(size_t(n_));
    upper_.resize(size_t(n_));
    for (int32_t j = 0; j < n_; ++j) {
        lower_[size_t(j)] = problem_.hasFiniteLower(j) ? problem_.lower()[j] : -kInfinite;
        upper_[size_t(j)] = problem_.hasFiniteUpper(j) ? problem_.upper()[j] : kInfinite;
    }
    lowerEntry_.assign(size_t(n_), -1);
    upperEntry_.assign(size_t(n_), -1);
    queued_.assign(size_t(m_), 1);
    triedRow_.assign(size_t(m_), 0);
    triedColumn_.assign(size_t(n_), 0);
    for (int32_t i = 0; i < m_; ++i) queue_.push_back(i);
    const int64_t budget = std::max<int64_t>(kPasses * (int64_t(problem_.numNonzeros()) + m_), kLeastWork);
    const size_t mostEntries = kMostEntriesPerLine * (size_t(n_) + size_t(m_)) + 1000;
    int64_t work = 0;
    while (!queue_.empty() && work < budget && trail_.size() < mostEntries && attempts_ < kAttempts) {
        const int32_t i = queue_.front();
        queue_.pop_front();
        queued_[size_t(i)] = 0;
        work += 2 * int64_t(rows_->columnStarts[size_t(i) + 1] - rows_->columnStarts[size_t(i)]) + 1;
        if (!deriveFromRow(i)) return found_;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::vector<double>> boundChainMultipliers(const ProblemData& problem, const ParameterTable& params) {
    BoundChainSearch search(problem, params);
    return search.run();
}

}  // namespace Tarvo

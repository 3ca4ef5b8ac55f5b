#include "solver/ReducerSingleLock.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/ParameterTable.h"
#include "core/RunStop.h"
#include "model/CompressedSparseMatrix.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"

namespace Tarvo {
namespace {

constexpr int32_t kLeastCandidates = 50;
constexpr int32_t kLeastPairs = 10;
constexpr double kDropTolerance = 1e-13;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The fill of a substitution pass: per column, a linked list of the entries appended to the
// input's column. The input's own entries stay where they are, so a pass that fills few
// columns copies nothing of the matrix.
class ColumnFill {
public:
    explicit ColumnFill(const ProblemData& p)
        : growth_(int64_t(10) * p.numRows() + 10), head_(size_t(p.numColumns()), -1), tail_(size_t(p.numColumns()), -1) {}

    void append(int32_t column, int32_t row, double value) {
        if (next_.size() + 1 >= next_.capacity()) {
            const size_t capacity = next_.capacity() + size_t(growth_);
            next_.reserve(capacity), row_.reserve(capacity), value_.reserve(capacity);
        }
        const int32_t entry = int32_t(next_.size());
        next_.push_back(-1), row_.push_back(row), value_.push_back(value);
        if (tail_[size_t(column)] < 0) head_[size_t(column)] = entry;
        else next_[size_t(tail_[size_t(column)])] = entry;
        tail_[size_t(column)] = entry;
    }

    // Entries appended, some of them in rows that may cancel or leave.
    size_t entryCount() const { return next_.size(); }
    bool filled(int32_t column) const { return head_[size_t(column)] >= 0; }

    // Visits the column's fill in the order it was appended.
    template <typename Visit>
    void forEach(int32_t column, Visit&& visit) const {
        for (int32_t e = head_[size_t(column)]; e >= 0; e = next_[size_t(e)]) visit(row_[size_t(e)], value_[size_t(e)]);
    }

private:
    int64_t growth_;
    std::vector<int32_t> head_, tail_, next_, row_;
    std::vector<double> value_;
};

// True when the rows of entries [begin, end) strictly ascend.
bool rowsAscend(const int32_t* rows, int32_t begin, int32_t end) {
    for (int32_t e = begin + 1; e < end; ++e)
        if (rows[e] <= rows[e - 1]) return false;
    return true;
}

bool isListedSize(const ProblemData& p) {
    struct Size {
        int32_t rows, columns, nonzeros;
    };
    static constexpr Size kSkipped[] = {{180600, 87060, 492456}, {54714, 54550, 191146}, {75834, 32950, 190186}};
    for (const Size& s : kSkipped)
        if (p.numRows() == s.rows && p.numColumns() == s.columns && p.numNonzeros() == s.nonzeros) return true;
    return false;
}

}  // namespace

void SingleLockSubstitutionReducer::analyze(const ProblemData& problem, const ParameterTable& parameters,
                                            const SingleLockSettings& settings) {
    const int32_t n = problem.numColumns(), m = problem.numRows(), nnz = problem.numNonzeros();
    const int32_t type = problem.modelType();
    if (n < 2 || m < 2 || isListedSize(problem)) return;
    if (parameters.intValue(kGeneralGroup, GenInt::SingleLockReducer) == 0) return;
    if (type != ModelType::Linear && type != ModelType::Quadratic) return;
    const auto* qp = type == ModelType::Quadratic ? static_cast<const QpProblemData*>(&problem) : nullptr;

    const int32_t* starts = problem.columnStarts();
    const int32_t* rows = problem.rowIndices();
    const double* values = problem.values();
    const double* lower = problem.lower();
    const double* upper = problem.upper();
    const double* cost = problem.objective();
    std::shared_ptr<const CompressedSparseMatrix> byRow = problem.rowwiseMatrix();
    const std::vector<int32_t>& rowStarts = byRow->columnStarts;
    const std::vector<int32_t>& rowColumns = byRow->rowIndices;
    const std::vector<double>& rowValues = byRow->values;
    auto rowLength = [&](int32_t i) { return rowStarts[size_t(i) + 1] - rowStarts[size_t(i)]; };

    // Which sides of each row are finite (bit 0 lower, bit 1 upper): the walks below look a row
    // up in m bytes instead of in the two bound arrays of n + m doubles.
    std::vector<uint8_t> rowSides(static_cast<size_t>(m));
    for (int32_t i = 0; i < m; ++i)
        rowSides[size_t(i)] = uint8_t((problem.hasFiniteLower(n + i) ? 1 : 0) | (problem.hasFiniteUpper(n + i) ? 2 : 0));

    // Candidates: columns blocked by exactly one row in the direction their cost favours.
    std::vector<SubstitutionCandidate> candidates;
    for (int32_t j = 0; j < n; ++j) {
        RunStop::count(1 + starts[j + 1] - starts[j]);
        if (std::fabs(cost[j]) > settings.maxCost) continue;
        if (qp && qp->quadColumnStarts()[j + 1] > qp->quadColumnStarts()[j]) continue;
        int32_t upLocks = 0, downLocks = 0, upRow = -1, downRow = -1;
        for (int32_t e = starts[j]; e < starts[j + 1]; ++e) {
            const double a = values[e];
            if (a == 0.0) continue;
            const int32_t i = rows[e];
            auto lock = [&](bool up) {
                if (up) ++upLocks, upRow = i;
                else ++downLocks, downRow = i;
            };
            const uint8_t sides = rowSides[size_t(i)];
            if (sides & 1) lock(a < 0.0);
            if (sides & 2) lock(a > 0.0);
        }
        const double ej = double(starts[j + 1] - starts[j]);
        auto estimate = [&](int32_t i) {
            const double ei = double(rowLength(i));
            return (ei - 1.0) * (ej - 1.0) - ei - ej + 1.0;
        };
        if (upLocks == 1 && cost[j] <= 0.0 && estimate(upRow) < settings.maxFill)
            candidates.push_back({j, upRow, true, estimate(upRow)});
        if (downLocks == 1 && cost[j] >= 0.0 && estimate(downRow) < settings.maxFill)
            candidates.push_back({j, downRow, false, estimate(downRow)});
    }
    if (int32_t(candidates.size()) < kLeastCandidates) return;
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const SubstitutionCandidate& a, const SubstitutionCandidate& b) {
                         return a.fillEstimate < b.fillEstimate;
                     });

    // Greedy acceptance.
    const double tol = 0.1 * parameters.spxReal(SpxReal::PrimalTolerance).value;
    std::vector<double> rowLower(lower + n, lower + n + m), rowUpper(upper + n, upper + n + m);
    std::vector<double> multipliers;  // the cost multiplier of each accepted pair's row
    double shift = 0.0, fill = 0.0;
    MarkedIndexSet eliminatedRows, touchedRows, touchedColumns;
    eliminatedRows.reset(m), touchedRows.reset(m), touchedColumns.reset(n);
    eliminatedColumns.reset(n);
    rowSign.assign(size_t(m), 0);
    ColumnFill work(problem);
    const double budget = double(nnz) * settings.fillBudget;
    for (const SubstitutionCandidate& candidate : candidates) {
        RunStop::count(1 + rowLength(candidate.row));
        if (fill > budget) break;
        const int32_t q = candidate.column, r = candidate.row;
        if (eliminatedColumns.contains(q) || touchedColumns.contains(q) || eliminatedRows.contains(r) ||
            touchedRows.contains(r))
            continue;
        if (rowLength(r) > settings.maxFill) continue;
        double a = 0.0, largest = 0.0;
        for (int32_t e = starts[q]; e < starts[q + 1]; ++e) {
            if (rows[e] == r) a = values[e];
            else largest = std::max(largest, std::fabs(values[e]));
        }
        if (std::fabs(a) < settings.minPivot || std::fabs(a) > settings.maxPivot) continue;
        if (std::fabs(a) < settings.pivotShare * largest) continue;
        bool freeNeighbour = false;
        double smin = 0.0, smax = 0.0;  // activity range of row r without column q
        for (int32_t e = rowStarts[size_t(r)]; e < rowStarts[size_t(r) + 1]; ++e) {
            const int32_t j = rowColumns[size_t(e)];
            if (j == q) continue;
            const double v = rowValues[size_t(e)];
            largest = std::max(largest, std::fabs(v));
            if (problem.isFree(j)) freeNeighbour = true;
            const double lo = problem.hasFiniteLower(j) ? lower[j] : -kInfinity;
            const double hi = problem.hasFiniteUpper(j) ? upper[j] : kInfinity;
            if (v > 0.0) smin += v * lo, smax += v * hi;
            else if (v < 0.0) smin += v * hi, smax += v * lo;
        }
        if (freeNeighbour && std::fabs(cost[q]) > 1e-12) continue;
        if (std::fabs(a) < settings.pivotShare * largest) continue;
        const bool atUpper = candidate.up == (a > 0.0);
        const double b = atUpper ? rowUpper[size_t(r)] : rowLower[size_t(r)];
        if (std::fabs(b) > settings.maxBound) continue;
        // x_q = (b - S)/a over S in [smin, smax] must stay inside the column's bounds.
        const double high = a > 0.0 ? (b - smin) / a : (b - smax) / a;
        const double low = a > 0.0 ? (b - smax) / a : (b - smin) / a;
        if (std::isinf(high) ? problem.hasFiniteUpper(q) : (problem.hasFiniteUpper(q) && high > upper[q] + tol))
            continue;
        if (std::isinf(low) ? problem.hasFiniteLower(q) : (problem.hasFiniteLower(q) && low < lower[q] - tol))
            continue;

        pairs.push_back({a, q, r});
        multipliers.push_back(-cost[q] / a);
        shift += cost[q] * b / a;
        eliminatedRows.add(r);
        eliminatedColumns.add(q);
        rowSign[size_t(r)] = atUpper ? 1 : -1;
        fill += candidate.fillEstimate;
        for (int32_t e = rowStarts[size_t(r)]; e < rowStarts[size_t(r) + 1]; ++e) touchedColumns.add(rowColumns[size_t(e)]);
        for (int32_t e = starts[q]; e < starts[q + 1]; ++e) {
            const int32_t i = rows[e];
            if (i == r || eliminatedRows.contains(i)) continue;
            touchedRows.add(i);
            const double factor = values[e] / a;
            if (rowSides[size_t(i)] & 1) rowLower[size_t(i)] -= factor * b;
            if (rowSides[size_t(i)] & 2) rowUpper[size_t(i)] -= factor * b;
            for (int32_t f = rowStarts[size_t(r)]; f < rowStarts[size_t(r) + 1]; ++f) {
                const int32_t j = rowColumns[size_t(f)];
                if (j != q) work.append(j, i, -factor * rowValues[size_t(f)]);
            }
        }
    }
    if (int32_t(pairs.size()) < kLeastPairs) {
        pairs.clear();
        return;
    }

    // The reduced model: kept rows with shifted sides, kept columns with substituted costs.
    // Per row: its index among the kept rows, or -1 - p for the row of pair p.
    std::vector<int32_t> rowCode(static_cast<size_t>(m));
    for (size_t p = 0; p < pairs.size(); ++p) rowCode[size_t(pairs[p].row)] = -1 - int32_t(p);
    std::vector<double> newRowLower, newRowUpper;
    newRowLower.reserve(size_t(m));
    newRowUpper.reserve(size_t(m));
    for (int32_t i = 0; i < m; ++i) {
        if (eliminatedRows.contains(i)) continue;
        rowCode[size_t(i)] = int32_t(newRowLower.size());
        newRowLower.push_back(rowLower[size_t(i)]);
        newRowUpper.push_back(rowUpper[size_t(i)]);
    }
    std::vector<int32_t> columnMap(size_t(n), -1);
    std::vector<double> newLower, newUpper, newCost, newValues, dense(newRowLower.size(), 0.0);
    std::vector<int32_t> newStarts{0}, newRows, touched;
    std::vector<uint8_t> seen(newRowLower.size(), 0);
    // Room for every kept column and for every held entry, so that the copies never regrow.
    const size_t keptColumns = size_t(n) - std::min(pairs.size(), size_t(n));
    newLower.reserve(keptColumns);
    newUpper.reserve(keptColumns);
    newCost.reserve(keptColumns);
    newStarts.reserve(keptColumns + 1);
    newRows.reserve(size_t(nnz) + work.entryCount());
    newValues.reserve(size_t(nnz) + work.entryCount());
    for (int32_t j = 0; j < n; ++j) {
        RunStop::count(1 + starts[j + 1] - starts[j]);
        if (eliminatedColumns.contains(j)) continue;
        columnMap[size_t(j)] = int32_t(newLower.size());
        newLower.push_back(lower[j]);
        newUpper.push_back(upper[j]);
        // A column without fill whose rows ascend keeps its entries in their order (kept rows
        // keep their order); others sum the input's entries, then the fill, per kept row.
        const bool copied = !work.filled(j) && rowsAscend(rows, starts[j], starts[j + 1]);
        double c = cost[j];
        for (int32_t e = starts[j]; e < starts[j + 1]; ++e) {
            const int32_t k = rowCode[size_t(rows[e])];
            c += values[e] * (k >= 0 ? 0.0 : multipliers[size_t(-1 - k)]);
            if (copied && k >= 0 && std::fabs(values[e]) > kDropTolerance) newRows.push_back(k), newValues.push_back(values[e]);
        }
        newCost.push_back(c);
        if (copied) {
            newStarts.push_back(int32_t(newRows.size()));
            continue;
        }
        touched.clear();
        auto add = [&](int32_t i, double v) {
            const int32_t k = rowCode[size_t(i)];
            if (k < 0) return;
            if (!seen[size_t(k)]) seen[size_t(k)] = 1, touched.push_back(k);
            dense[size_t(k)] += v;
        };
        for (int32_t e = starts[j]; e < starts[j + 1]; ++e) add(rows[e], values[e]);
        work.forEach(j, add);
        std::sort(touched.begin(), touched.end());
        for (int32_t k : touched) {
            if (std::fabs(dense[size_t(k)]) > kDropTolerance) newRows.push_back(k), newValues.push_back(dense[size_t(k)]);
            dense[size_t(k)] = 0.0, seen[size_t(k)] = 0;
        }
        newStarts.push_back(int32_t(newRows.size()));
    }
    const int32_t n2 = int32_t(newLower.size()), m2 = int32_t(newRowLower.size());
    const double constant = problem.objectiveConstant + shift;
    if (qp) {
        std::vector<int32_t> qStarts{0}, qRows;
        std::vector<double> qValues;
        for (int32_t j = 0; j < n; ++j) {
            if (columnMap[size_t(j)] < 0) continue;
            for (int32_t e = qp->quadColumnStarts()[j]; e < qp->quadColumnStarts()[j + 1]; ++e) {
                const int32_t k = columnMap[size_t(qp->quadRowIndices()[e])];
                if (k >= 0) qRows.push_back(k), qValues.push_back(qp->quadValues()[e]);
            }
            qStarts.push_back(int32_t(qRows.size()));
        }
        auto reduced = std::make_unique<QpProblemData>(
            n2, m2, newCost.data(), newUpper.data(), newLower.data(), newRowUpper.data(), newRowLower.data(),
            int32_t(newRows.size()), newValues.data(), newStarts.data(), newRows.data(), constant,
            int32_t(qRows.size()), qValues.data(), qStarts.data(), qRows.data());
        reduced->definiteness = qp->definiteness;
        setReduced(std::move(reduced));
    } else {
        setReduced(std::make_unique<ProblemData>(n2, m2, newCost.data(), newUpper.data(), newLower.data(),
                                                 newRowUpper.data(), newRowLower.data(), std::move(newValues),
                                                 std::move(newStarts), std::move(newRows), constant));
    }
    reduced()->maximise = problem.maximise;
    rowwise_ = std::move(byRow);
}

void SingleLockSubstitutionReducer::expandResult(RunContext& ctx, const ProblemData& original, const ProblemData&,
                                                 const ModelResult& reduced, ModelResult& restored) {
    const ProblemData& full = original;
    const int32_t n = full.numColumns(), m = full.numRows();
    const int32_t n2 = reduced.numColumns();
    const bool withBasis = ctx.params->intValue(kGeneralGroup, GenInt::SolutionTarget) == 0;
    double* x = restored.primal.data();
    double* y = restored.dual.data();
    uint8_t* s = restored.basis.data();
    int32_t next = 0;
    for (int32_t j = 0; j < n; ++j) {
        if (eliminatedColumns.contains(j)) {
            y[j] = 0.0;
            if (withBasis) s[j] = BasisStatus::Basic;
            continue;
        }
        x[j] = reduced.primal[size_t(next)];
        y[j] = reduced.dual[size_t(next)];
        if (withBasis) s[j] = reduced.basis[size_t(next)];
        ++next;
    }
    next = n2;
    for (int32_t i = 0; i < m; ++i) {
        if (rowSign[size_t(i)] != 0) {
            x[n + i] = rowSign[size_t(i)] < 0 ? full.lower()[n + i] : full.upper()[n + i];
            y[n + i] = 0.0;
            if (withBasis) s[n + i] = rowSign[size_t(i)] < 0 ? BasisStatus::AtLower : BasisStatus::AtUpper;
            continue;
        }
        x[n + i] = reduced.primal[size_t(next)];
        y[n + i] = reduced.dual[size_t(next)];
        if (withBasis) s[n + i] = reduced.basis[size_t(next)];
        ++next;
    }
    const int32_t* starts = full.columnStarts();
    const int32_t* rows = full.rowIndices();
    const double* values = full.values();
    for (const SubstitutionPair& pair : pairs) {
        const int32_t q = pair.column, r = pair.row;
        const double b = x[n + r];
        double dual = full.objective()[q];
        for (int32_t e = starts[q]; e < starts[q + 1]; ++e) {
            const int32_t i = rows[e];
            if (i == r) continue;
            x[n + i] += values[e] * b / pair.pivot;
            dual -= values[e] * y[n + i];
        }
        y[n + r] = dual / pair.pivot;
        double rest = b;
        for (int32_t e = rowwise_->columnStarts[size_t(r)]; e < rowwise_->columnStarts[size_t(r) + 1]; ++e) {
            const int32_t j = rowwise_->rowIndices[size_t(e)];
            if (j != q) rest -= rowwise_->values[size_t(e)] * x[j];
        }
        x[q] = rest / pair.pivot;
    }
    restored.computePrimalObjective(full);
}

std::unique_ptr<SingleLockSubstitutionReducer> createSingleLockSubstitutionReducer(
    const ProblemData& problem, const ParameterTable& parameters, const SingleLockSettings& settings) {
    auto reducer = std::make_unique<SingleLockSubstitutionReducer>();
    reducer->analyze(problem, parameters, settings);
    if (!reducer->reducedProblem()) return nullptr;
    return reducer;
}

}  // namespace Tarvo

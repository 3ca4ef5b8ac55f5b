#include "simplex/crash/BucketCrash.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>

#include "core/ParameterTable.h"
#include "model/CompressedSparseMatrix.h"
#include "model/ProblemData.h"
#include "simplex/MarkedIndexSet.h"

namespace Tarvo {
namespace {

double tenTo(const ParameterTable& params, int key) { return std::pow(10.0, params.spxReal(key).value); }

bool infiniteLower(double l) { return l < -kProblemInfinity; }
bool infiniteUpper(double u) { return u > kProblemInfinity; }

int32_t entriesOf(const ProblemData& p, int32_t j) { return p.columnStarts()[j + 1] - p.columnStarts()[j]; }

// The dual objective gain of a trial crash step: a count of infinite terms and a finite part.
struct Gain {
    double infinite = 0.0;
    double finite = 0.0;

    void addProduct(double product) {
        if (product > 1e50) infinite += 1.0;
        else if (product < -1e50) infinite -= 1.0;
        else finite += product;
    }
    // The term a reduced cost v of a variable with bounds l, u contributes: v u below zero,
    // v l above, -1e100 for an infinite bound, nothing for a practically zero v.
    static double term(double v, double l, double u, double tolD) {
        if (std::fabs(v) < tolD) return 0.0;
        const double bound = v < 0.0 ? u : l;
        if (infiniteLower(bound) || infiniteUpper(bound)) return -1e100;
        return v * bound;
    }
    void lose(double t) {
        if (-t > 1e50) infinite += 1.0;
        else if (-t < -1e50) infinite -= 1.0;
        else finite -= t;
    }
    void gain(double v, double l, double u, double tolD) {
        if (std::fabs(v) < tolD) return;
        const double bound = v < 0.0 ? u : l;
        if (infiniteLower(bound) || infiniteUpper(bound)) infinite -= 1.0;
        else addProduct(v * bound);
    }
    double value() const { return std::fabs(infinite) > 0.5 ? infinite * 1e100 : finite; }
};

}  // namespace

std::unique_ptr<ColumnBuckets> ColumnBuckets::create(const ProblemData& problem, const ParameterTable& params) {
    auto b = std::make_unique<ColumnBuckets>();
    b->n = problem.numColumns();
    b->m = problem.numRows();
    b->bucket.assign(size_t(b->n), -1);
    b->priority.assign(size_t(b->n), 0.0);
    const double tolD = params.spxReal(SpxReal::DualTolerance).value;
    const double* c = problem.objective();
    const double* l = problem.lower();
    const double* u = problem.upper();
    b->largestCost = 0.0;
    b->smallestCost = b->n > 0 ? DBL_MAX : 0.0;
    for (int32_t j = 0; j < b->n; ++j) {
        const double a = std::fabs(c[j]);
        b->largestCost = std::max(b->largestCost, a);
        b->smallestCost = std::min(b->smallestCost, a);
        if (a >= tolD && (infiniteLower(l[j]) || c[j] <= -tolD) && (infiniteUpper(u[j]) || c[j] >= tolD))
            ++b->wrongSignCount;
    }
    b->manyWrongSign = b->wrongSignCount > b->n * params.spxReal(SpxReal::BucketWrongSignShare).value;
    return b;
}

void ColumnBuckets::classify(const ProblemData& problem, const ParameterTable& params, double x) {
    std::fill(std::begin(columnsPerBucket), std::end(columnsPerBucket), 0);
    const double tolD = params.spxReal(SpxReal::DualTolerance).value;
    const int32_t longColumn = params.spxInt(SpxInt::BucketLongColumn).value;
    const double zeroCost = tenTo(params, SpxReal::BucketZeroCost);
    const double* c = problem.objective();
    const double* l = problem.lower();
    const double* u = problem.upper();
    for (int32_t j = 0; j < n; ++j) {
        const bool lowerFinite = !infiniteLower(l[j]), upperFinite = !infiniteUpper(u[j]);
        int32_t k;
        if (!lowerFinite && !upperFinite) k = 0;
        else if ((lowerFinite && c[j] > x) || (upperFinite && c[j] < -x)) k = 5;
        else if (entriesOf(problem, j) > longColumn) k = 4;
        else if (std::fabs(u[j] - l[j]) < tolD) k = 6;
        else if (std::fabs(c[j]) < zeroCost) k = 1;
        else if ((!lowerFinite && c[j] > 0.0) || (!upperFinite && c[j] < 0.0)) k = 2;
        else k = 3;
        bucket[size_t(j)] = k;
        ++columnsPerBucket[k];
    }
}

void ColumnBuckets::assignPriorities(const ProblemData& problem, const ParameterTable& params) {
    const double spread = largestCost - smallestCost;
    classify(problem, params, spread * tenTo(params, SpxReal::BucketLargeCost) + smallestCost);
    if (columnsPerBucket[5] < n * tenTo(params, SpxReal::BucketLowShare) && columnsPerBucket[5] < 200)
        classify(problem, params, spread * tenTo(params, SpxReal::BucketLoweredLargeCost) + smallestCost);
    std::mt19937 random(666);
    const double amplitude = tenTo(params, SpxReal::BucketTieBreak);
    const double tolD = params.spxReal(SpxReal::DualTolerance).value;
    const double* c = problem.objective();
    for (int32_t j = 0; j < n; ++j) {
        const double r = double(random()) / 4294967295.0 * amplitude;
        const int32_t k = bucket[size_t(j)];
        double p = 10.0 * k + r;
        if (k == 2 || k == 3) p += std::fabs(c[j]) / (tolD + largestCost);
        priority[size_t(j)] = p;
    }
}

void ColumnBuckets::recordAssignment(const std::vector<uint8_t>& assignedColumns) {
    std::fill(std::begin(assignedPerBucket), std::end(assignedPerBucket), 0);
    assignedCount = 0;
    for (int32_t j = 0; j < n; ++j) {
        if (!assignedColumns[size_t(j)]) continue;
        ++assignedCount;
        if (bucket[size_t(j)] >= 0) ++assignedPerBucket[bucket[size_t(j)]];
    }
    for (int32_t k = 0; k < kBucketCount; ++k)
        assignedShare[k] = columnsPerBucket[k] > 0 ? double(assignedPerBucket[k]) / columnsPerBucket[k] : 0.0;
    assignedRowShare = m > 0 ? double(assignedCount) / m : 0.0;
}

bool ColumnBuckets::keepCrash(const ParameterTable& params) const {
    const int32_t* size = columnsPerBucket;
    const int32_t* taken = assignedPerBucket;
    const double* share = assignedShare;
    if (size[0] > 50 && size[0] > n * tenTo(params, SpxReal::BucketFreeShare)) return false;
    if (assignedRowShare < 0.001) return false;
    if (share[1] > 0.99 && assignedRowShare > 0.9) return false;
    if (share[1] > 0.35 && assignedRowShare > 0.5 && taken[2] + taken[3] + taken[4] == 0 &&
        size[1] < size[2] + size[3] + size[4])
        return false;
    if (size[1] > 0 && ((size[4] > 0 && share[4] > 3.0 * share[1] && taken[4] > taken[1]) ||
                        (size[3] > 0 && share[3] > share[1] && taken[3] > taken[1])))
        return false;
    return true;
}

void buildCrashCandidates(std::vector<CrashCandidate>& candidates, ColumnBuckets& buckets, const ProblemData& problem,
                          const ParameterTable& params) {
    buckets.assignPriorities(problem, params);
    candidates.clear();
    for (int32_t j = 0; j < buckets.n; ++j) {
        const int32_t k = buckets.bucket[size_t(j)];
        if ((k >= 1 && k <= 4) || (k == 5 && buckets.manyWrongSign))
            candidates.push_back({j, k, buckets.priority[size_t(j)]});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const CrashCandidate& a, const CrashCandidate& b) { return a.priority < b.priority; });
}

int32_t choosePivotEntry(int32_t column, const ProblemData& problem, const std::vector<uint8_t>& assignedRows) {
    const int32_t* starts = problem.columnStarts();
    const int32_t* rows = problem.rowIndices();
    const double* values = problem.values();
    int32_t best = -1;
    double largest = -1.0;
    for (int32_t k = starts[column]; k < starts[column + 1]; ++k) {
        if (assignedRows[size_t(rows[k])]) return -1;
        if (std::fabs(values[k]) > largest) {
            largest = std::fabs(values[k]);
            best = k;
        }
    }
    return best;
}

void plainCrash(const std::vector<CrashCandidate>& candidates, const ProblemData& problem, const ParameterTable& params,
                std::vector<uint8_t>& assignedRows, std::vector<uint8_t>& assignedColumns) {
    const double smallest = params.spxReal(SpxReal::BucketSmallestPivot).value;
    for (const CrashCandidate& candidate : candidates) {
        const int32_t e = choosePivotEntry(candidate.column, problem, assignedRows);
        if (e < 0 || std::fabs(problem.values()[e]) < smallest) continue;
        assignedColumns[size_t(candidate.column)] = 1;
        assignedRows[size_t(problem.rowIndices()[e])] = 1;
    }
}

void dualCrashSearch(const std::vector<CrashCandidate>& candidates, ProblemData& problem, const ParameterTable& params,
                     std::vector<uint8_t>& assignedRows, std::vector<uint8_t>& assignedColumns, int64_t& visited) {
    const int32_t n = problem.numColumns(), m = problem.numRows();
    const double tolD = params.spxReal(SpxReal::DualTolerance).value;
    const double smallest = params.spxReal(SpxReal::BucketSmallestPivot).value;
    const double theta = params.spxReal(SpxReal::BucketLeastGain).value;
    const int32_t limit = params.spxInt(SpxInt::BucketSearchLimit).value;
    const double budget = double(candidates.size()) * params.spxInt(SpxInt::BucketVisitBudget).value;
    const double* l = problem.lower();
    const double* u = problem.upper();
    const std::shared_ptr<CompressedSparseMatrix> rowwise = problem.rowwiseMatrix();
    const int32_t* rowStarts = rowwise->columnStarts.data();
    const int32_t* rowColumns = rowwise->rowIndices.data();
    const double* rowValues = rowwise->values.data();

    std::vector<double> g(problem.objective(), problem.objective() + n + m);  // costs so far
    std::vector<double> f(g);                                                 // trial costs
    std::vector<int32_t> pivotRow(size_t(n), -1);
    std::vector<double> pivotValue(size_t(n), 0.0);
    MarkedIndexSet seen, touched;
    seen.reset(n);
    touched.reset(n + m);
    struct Frame {
        int32_t column, row, position;
    };
    std::vector<Frame> stack;
    std::vector<int32_t> leaves, finished;

    for (const CrashCandidate& candidate : candidates) {
        const int32_t t = candidate.column;
        const int32_t e = choosePivotEntry(t, problem, assignedRows);
        if (e < 0 || std::fabs(problem.values()[e]) < smallest) continue;
        const int32_t r = problem.rowIndices()[e];
        if (rowStarts[r + 1] - rowStarts[r] > limit) continue;
        const double a = problem.values()[e];
        const double w = g[size_t(t)] / a;

        Gain gain;
        if (std::fabs(w) >= tolD) {
            const double b = w >= 0.0 ? l[n + r] : u[n + r];
            if (infiniteLower(b) || infiniteUpper(b)) gain.infinite = -1.0;
            else gain.addProduct(w * b);
        }

        // Depth-first search through the rows of the assigned columns reached from row r.
        seen.clear();
        stack.clear();
        leaves.clear();
        finished.clear();
        stack.push_back({t, r, rowStarts[r]});
        bool atLimit = false;
        while (!stack.empty()) {
            if (int32_t(stack.size()) >= limit || int32_t(leaves.size()) >= limit ||
                int32_t(finished.size()) >= limit) {
                atLimit = true;
                break;
            }
            Frame& top = stack.back();
            if (top.position == rowStarts[top.row + 1]) {
                finished.push_back(top.column);
                stack.pop_back();
                continue;
            }
            const int32_t k = rowColumns[top.position++];
            if (seen.contains(k)) continue;
            seen.add(k);
            if (assignedColumns[size_t(k)]) stack.push_back({k, pivotRow[size_t(k)], rowStarts[pivotRow[size_t(k)]]});
            else leaves.push_back(k);
        }
        visited += seen.count;
        if (double(visited) > budget) break;
        if (atLimit) continue;

        // Trial: zero the reduced costs of the finished columns, t first, through their rows.
        touched.clear();
        for (size_t s = finished.size(); s-- > 0;) {
            const int32_t q = finished[s];
            const int32_t rho = q == t ? r : pivotRow[size_t(q)];
            const double alpha = q == t ? a : pivotValue[size_t(q)];
            const double k = f[size_t(q)] / alpha;
            const int32_t slack = n + rho;
            f[size_t(slack)] += k;
            touched.add(slack);
            touched.add(q);
            gain.lose(Gain::term(g[size_t(slack)], l[slack], u[slack], tolD));
            gain.gain(f[size_t(slack)], l[slack], u[slack], tolD);
            for (int32_t p = rowStarts[rho]; p < rowStarts[rho + 1]; ++p) {
                f[size_t(rowColumns[p])] -= k * rowValues[p];
                touched.add(rowColumns[p]);
            }
        }
        for (int32_t k : leaves) {
            gain.lose(Gain::term(g[size_t(k)], l[k], u[k], tolD));
            gain.gain(f[size_t(k)], l[k], u[k], tolD);
        }

        const double value = gain.value();
        const bool accept = value > theta - tolD &&
                            (value > theta + tolD || (!infiniteLower(l[n + r]) && !infiniteUpper(u[n + r])));
        for (int32_t p = 0; p < touched.count; ++p) {
            const int32_t v = touched.items[p];
            if (accept) g[size_t(v)] = f[size_t(v)];
            else f[size_t(v)] = g[size_t(v)];
        }
        if (!accept) continue;
        assignedColumns[size_t(t)] = 1;
        assignedRows[size_t(r)] = 1;
        pivotRow[size_t(t)] = r;
        pivotValue[size_t(t)] = a;
    }
}

std::optional<std::vector<double>> computeColumnWeights(ProblemData& problem, const ParameterTable& params,
                                                        const ColumnBuckets* buckets) {
    const int mode = params.spxInt(SpxInt::BucketWeightMode).value;
    if (mode != 1 && mode != 2) return std::nullopt;
    const int32_t n = problem.numColumns(), m = problem.numRows();
    const std::shared_ptr<CompressedSparseMatrix> rowwise = problem.rowwiseMatrix();
    auto rowLength = [&](int32_t i) { return rowwise->columnStarts[size_t(i) + 1] - rowwise->columnStarts[size_t(i)]; };
    std::vector<double> weights(size_t(n) + size_t(m), 1.0);
    if (mode == 1) {
        if (m < 10000) return std::nullopt;
        const double longest = std::sqrt(double(m));
        for (int32_t i = 0; i < m; ++i)
            if (rowLength(i) > longest) return std::nullopt;
        for (int32_t k = 0; k < problem.numNonzeros(); ++k) {
            const double a = std::fabs(problem.values()[k]);
            if (a < 0.001 || a > 1000.0) return std::nullopt;
        }
        int32_t longColumns = 0;
        for (int32_t j = 0; j < n; ++j) longColumns += entriesOf(problem, j) >= 100;
        if (longColumns > 100) return std::nullopt;
        const double shortRow = params.spxReal(SpxReal::BucketShortRowWeight).value;
        for (int32_t i = 0; i < m; ++i)
            if (rowLength(i) <= 10) weights[size_t(n + i)] = shortRow;
        return weights;
    }
    for (int32_t j = 0; j < n; ++j) {
        const int32_t k = buckets ? buckets->bucket[size_t(j)] : -1;
        if (k >= 0) weights[size_t(j)] = tenTo(params, SpxReal::BucketWeight0 + k);
    }
    const double* l = problem.lower();
    const double* u = problem.upper();
    for (int32_t i = 0; i < m; ++i) {
        const int32_t length = rowLength(i);
        const int lengthKey = length <= 10 ? 0 : length <= 100 ? 1 : 2;
        const double range = u[n + i] - l[n + i];
        const int rangeKey = range < 1e-6 ? 0 : range < 1.0 ? 1 : range < 100.0 ? 2 : range < 10000.0 ? 3 : 4;
        weights[size_t(n + i)] = tenTo(params, SpxReal::BucketRowLengthWeight0 + lengthKey) *
                                 tenTo(params, SpxReal::BucketRowRangeWeight0 + rangeKey);
    }
    return weights;
}

}  // namespace Tarvo

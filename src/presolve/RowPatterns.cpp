// Row pattern pairs: a long equality row p with a dominant value makes rows of nearly the
// same pattern sparser. Three pattern hashes per row find the partners; the multiple of p
// that cancels the partner's most frequent matching value is subtracted when it cancels more
// than 70 % of p's length.
#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "core/RunStop.h"
#include "core/SortHelpers.h"
#include "presolve/PostsolveSteps.h"

namespace Tarvo {
namespace {

constexpr double kBoundLimit = 1e20;

// The most frequent value of values[begin, end) (ties: the first met) and the positions equal
// to it, when it covers at least 20 % of the range; otherwise +max and no positions.
double findDominantValue(const double* values, int32_t begin, int32_t end, std::vector<int32_t>& equal) {
    equal.clear();
    if (end <= begin) return std::numeric_limits<double>::max();
    std::unordered_map<double, int32_t> counts;
    double best = values[begin];
    int32_t bestCount = 0;
    for (int32_t e = begin; e < end; ++e) {
        const int32_t c = ++counts[values[e]];
        if (c > bestCount) {
            bestCount = c;
            best = values[e];
        }
    }
    if (double(bestCount) / double(end - begin) < 0.2) return std::numeric_limits<double>::max();
    for (int32_t e = begin; e < end; ++e)
        if (values[e] == best) equal.push_back(e);
    return best;
}

// The most frequent non-zero value among dense[columns of the given positions] and its count.
std::pair<double, int32_t> mostFrequentMatch(const double* dense, const std::vector<int32_t>& positions,
                                             const std::vector<int32_t>& rowCol) {
    std::unordered_map<double, int32_t> counts;
    double best = 0.0;
    int32_t bestCount = 0;
    for (const int32_t e : positions) {
        const double v = dense[rowCol[size_t(e)]];
        if (v == 0.0) continue;
        const int32_t c = ++counts[v];
        if (c > bestCount) {
            bestCount = c;
            best = v;
        }
    }
    return {best, bestCount};
}

bool closeHashes(const double* hp, const double* hr) {
    double low = std::numeric_limits<double>::max(), high = 0.0;
    for (int k = 0; k < 3; ++k) {
        const double d = std::fabs(hp[k] - hr[k]) / (std::fabs(hp[k]) + 1.0);
        low = std::min(low, d);
        high = std::max(high, d);
    }
    return low < 0.001 && high < 0.005;
}

}  // namespace

StepPtr LpPresolver::matchRowPatternPairs(StepPtr chain, int32_t& changedRowCount, int32_t limit) {
    const int32_t m = numRows, n = numCols;
    if (m == 0 || n == 0 || limit <= 0) return chain;

    // Three hashes per row: two Park-Miller weight sums and the sum of column indices.
    std::vector<double> weights(static_cast<size_t>(n)), hashes(static_cast<size_t>(m) * 3),
        hash(static_cast<size_t>(m));
    std::vector<int32_t> list(static_cast<size_t>(m));
    for (int32_t i = 0; i < m; ++i) list[size_t(i)] = i;
    const double seeds[2] = {12345678.0, 5432.1};
    for (int k = 0; k < 3; ++k) {
        if (k < 2) fillRandomWeights(weights.data(), n, seeds[k]);
        else for (int32_t j = 0; j < n; ++j) weights[size_t(j)] = double(j);
        computeRowDotProducts(rowLength.data(), rowStart.data(), rowCol.data(), nullptr, weights.data(), list.data(),
                              hash.data(), m);
        for (int32_t i = 0; i < m; ++i) hashes[size_t(i) * 3 + size_t(k)] = hash[size_t(i)];
    }

    std::vector<std::pair<int32_t, int32_t>> order;
    order.reserve(size_t(m));
    for (int32_t i = 0; i < m; ++i) order.emplace_back(i, rowLength[size_t(i)]);
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.second < b.second; });

    // The rows by their first hash, with their places in the length order: a partner's first
    // hash lies within 0.5 % of the pivot's, so each pivot examines only that stretch instead
    // of every row after its window (many long pivots would make that quadratic).
    std::vector<int32_t> placeOf(static_cast<size_t>(m));
    for (int32_t at = 0; at < m; ++at) placeOf[size_t(order[size_t(at)].first)] = at;
    std::vector<std::pair<double, int32_t>> byFirstHash(static_cast<size_t>(m));
    for (int32_t i = 0; i < m; ++i) byFirstHash[size_t(i)] = {hashes[size_t(i) * 3], placeOf[size_t(i)]};
    std::sort(byFirstHash.begin(), byFirstHash.end());
    std::vector<int32_t> partnerPlaces;

    const int32_t stride = limit < m / 2 ? std::max(1, m / limit) : 1;
    std::vector<uint8_t> changed(static_cast<size_t>(m), 0);
    std::vector<double>& dense = weights;  // the weights are done with: a dense row from here
    std::fill(dense.begin(), dense.end(), 0.0);
    std::vector<int32_t> dominant, touched;
    std::vector<std::pair<int32_t, double>> rewritten;
    auto step = std::make_unique<RowPatternStep>();
    int32_t window = -500, pivotsTried = 0, totalChanged = 0;

    for (int32_t position = 0; position < m; position += stride, window += stride) {
        RunStop::poll();
        const int32_t p = order[size_t(position)].first;
        if (changed[size_t(p)] || rowLength[size_t(p)] < 20 || isRemovedRow(p) ||
            rowLower[size_t(p)] != rowUpper[size_t(p)] || pivotsTried >= limit)
            continue;
        ++pivotsTried;
        const int32_t pBegin = rowStart[size_t(p)], pLength = rowLength[size_t(p)];
        const double av = findDominantValue(rowValue.data(), pBegin, pBegin + pLength, dominant);
        if (dominant.size() <= 15) continue;
        const double* hp = &hashes[size_t(p) * 3];
        const double rhs = rowLower[size_t(p)];

        RowPatternStep::Record record;
        const double reach = 0.005 * (std::fabs(hp[0]) + 1.0) * (1.0 + 1e-9);
        partnerPlaces.clear();
        for (auto it = std::lower_bound(byFirstHash.begin(), byFirstHash.end(), std::make_pair(hp[0] - reach, -1));
             it != byFirstHash.end() && it->first <= hp[0] + reach; ++it)
            if (it->second >= std::max(0, window)) partnerPlaces.push_back(it->second);
        std::sort(partnerPlaces.begin(), partnerPlaces.end());
        for (const int32_t at : partnerPlaces) {
            if (totalChanged >= limit) break;
            const int32_t r = order[size_t(at)].first;
            RunStop::count(1 + rowLength[size_t(r)]);
            if (r == p || changed[size_t(r)] || !closeHashes(hp, &hashes[size_t(r) * 3])) continue;
            const int32_t rBegin = rowStart[size_t(r)], rLength = rowLength[size_t(r)];
            for (int32_t e = rBegin; e < rBegin + rLength; ++e) dense[size_t(rowCol[size_t(e)])] = rowValue[size_t(e)];
            const auto [ao, count] = mostFrequentMatch(dense.data(), dominant, rowCol);
            const double factor = count > 0 ? ao / av : 0.0;
            bool take = count > 0 && double(count) / double(pLength) > 0.7 && std::fabs(factor * rhs) < 1000.0;
            if (take) {
                // r - e·p on the union of the two patterns, in column order; differences that
                // are rounding noise of a cancellation are dropped.
                touched.clear();
                for (int32_t e = rBegin; e < rBegin + rLength; ++e) touched.push_back(rowCol[size_t(e)]);
                for (int32_t e = pBegin; e < pBegin + pLength; ++e) {
                    const int32_t c = rowCol[size_t(e)];
                    if (dense[size_t(c)] == 0.0) touched.push_back(c);
                    dense[size_t(c)] -= factor * rowValue[size_t(e)];
                    if (std::fabs(dense[size_t(c)]) <= 1e-12 * std::fabs(factor * rowValue[size_t(e)])) dense[size_t(c)] = 0.0;
                }
                std::sort(touched.begin(), touched.end());
                touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
                rewritten.clear();
                for (const int32_t c : touched)
                    if (std::fabs(dense[size_t(c)]) > 1e-16) rewritten.emplace_back(c, dense[size_t(c)]);
                // The new row goes where the old one was; one that would run past it is not made.
                take = int32_t(rewritten.size()) <= rLength;
            }
            for (int32_t e = rBegin; e < rBegin + rLength; ++e) dense[size_t(rowCol[size_t(e)])] = 0.0;
            for (int32_t e = pBegin; e < pBegin + pLength; ++e) dense[size_t(rowCol[size_t(e)])] = 0.0;
            if (!take) continue;
            for (size_t k = 0; k < rewritten.size(); ++k) {
                rowCol[size_t(rBegin) + k] = rewritten[k].first;
                rowValue[size_t(rBegin) + k] = rewritten[k].second;
            }
            rowLength[size_t(r)] = int32_t(rewritten.size());
            if (rowLower[size_t(r)] > -kBoundLimit) rowLower[size_t(r)] -= factor * rhs;
            if (rowUpper[size_t(r)] < kBoundLimit) rowUpper[size_t(r)] -= factor * rhs;
            changed[size_t(r)] = 1;
            record.rows.push_back(r);
            record.factors.push_back(ao);
            ++totalChanged;
        }
        if (record.rows.empty()) continue;
        changedRowCount += int32_t(record.rows.size());
        record.rhs = rhs;
        record.rows.push_back(p);
        record.factors.push_back(av);
        record.columns.assign(rowCol.begin() + pBegin, rowCol.begin() + pBegin + pLength);
        step->records.push_back(std::move(record));
    }
    if (step->records.empty()) return chain;

    // The columns again from the rows: in place when every column still fits, else packed.
    std::vector<int32_t> counts(static_cast<size_t>(n), 0);
    for (int32_t i = 0; i < m; ++i)
        for (int32_t e = rowStart[size_t(i)]; e < rowStart[size_t(i)] + rowLength[size_t(i)]; ++e)
            ++counts[size_t(rowCol[size_t(e)])];
    bool fits = true;
    for (int32_t j = 0; j < n && fits; ++j) fits = counts[size_t(j)] <= colLength[size_t(j)];
    if (!fits) {
        int32_t start = 0;
        for (int32_t j = 0; j < n; ++j) {
            colStart[size_t(j)] = start;
            start += counts[size_t(j)];
        }
        colStart[size_t(n)] = capacity - 1;
    }
    std::fill(colLength.begin(), colLength.begin() + n, 0);
    for (int32_t i = 0; i < m; ++i)
        for (int32_t e = rowStart[size_t(i)]; e < rowStart[size_t(i)] + rowLength[size_t(i)]; ++e) {
            const int32_t j = rowCol[size_t(e)];
            const int32_t put = colStart[size_t(j)] + colLength[size_t(j)]++;
            colRow[size_t(put)] = i;
            colValue[size_t(put)] = rowValue[size_t(e)];
        }
    if (!fits) linkNonEmpty(colLink, colLength, n);
    linkNonEmpty(rowLink, rowLength, m);
    rowStart[size_t(m)] = capacity - 1;

    step->next = std::move(chain);
    return step;
}

void RowPatternStep::undo(LpPresolver& s) {
    for (auto r = records.rbegin(); r != records.rend(); ++r) {
        const int32_t p = r->rows.back();
        const double av = r->factors.back();
        for (size_t i = 0; i + 1 < r->rows.size(); ++i) {
            const int32_t row = r->rows[i];
            const double g = r->factors[i] / av;
            s.rowDual[size_t(p)] -= g * s.rowDual[size_t(row)];
            s.rowActivity[size_t(row)] += g * r->rhs;
            if (s.rowLower[size_t(row)] > -kBoundLimit) s.rowLower[size_t(row)] += g * r->rhs;
            if (s.rowUpper[size_t(row)] < kBoundLimit) s.rowUpper[size_t(row)] += g * r->rhs;
        }
    }
}

}  // namespace Tarvo

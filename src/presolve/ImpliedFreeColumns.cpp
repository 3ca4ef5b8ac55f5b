// Implied-free columns: columns whose rows already keep them within their bounds. A column
// with one entry leaves with its row at once; longer ones are screened for fill-in and
// substituted out through an equality row.
#include <algorithm>
#include <cmath>

#include "core/Exceptions.h"
#include "core/RunStop.h"
#include "core/SortHelpers.h"
#include "presolve/PostsolveSteps.h"

namespace Tarvo {

namespace {

constexpr int32_t kUnusable = -2, kInfeasible = -3, kReserved = -4, kUnknown = -1;

// Activity figures of a row: infinite counts and finite parts of its maximum and minimum.
struct RowFigures {
    int32_t maxCount = 0, minCount = 0;
    double maxFinite = 0.0, minFinite = 0.0;
};

void sortRow(LpPresolver& s, int32_t i) {
    const int32_t begin = s.rowStart[size_t(i)];
    sortIndicesWithValuesBy(s.rowCol.data() + begin, s.rowCol.data() + begin + s.rowLength[size_t(i)],
                            s.rowValue.data() + begin, std::less<int32_t>());
}

double dropTolerance(uint32_t options) { return 1e-12 * std::pow(10.0, double((options >> 17) & 3)); }

}  // namespace

StepPtr LpPresolver::substituteImpliedFreeColumns(StepPtr chain, int32_t& maxColumnLength, bool freeOnly) {
    return substituteImpliedFree(std::move(chain), maxColumnLength, freeOnly, false);
}

StepPtr LpPresolver::substituteImpliedFreeColumnsReserved(StepPtr chain, int32_t& maxColumnLength) {
    return substituteImpliedFree(std::move(chain), maxColumnLength, false, true);
}

StepPtr LpPresolver::substituteImpliedFree(StepPtr chain, int32_t& maxColumnLength, bool freeOnly, bool reserved) {
    if (roundCount > 15 && (options & PresolveOption::Rounds)) {
        maxColumnLength = 2;
        return chain;
    }
    const int32_t input = maxColumnLength;
    const int32_t L = input < 0 ? -input : input;
    const double fillFactor =
        input <= 10 ? 2.0 / 3.0 : 0.7666666666666666 + 2.75 * double(std::min(input / 10, 100));
    const double tol = tinyTolerance;
    const bool keepGoing = options & PresolveOption::KeepGoing;

    std::vector<int32_t> state(static_cast<size_t>(numRows));
    for (int32_t i = 0; i < numRows; ++i) state[size_t(i)] = rowLength[size_t(i)] > 1 ? kUnknown : kUnusable;
    if (anyRemoved)
        for (int32_t j = 0; j < numCols; ++j) {
            if (!(colFlags[size_t(j)] & LineFlag::Removed)) continue;
            for (int32_t e = colStart[size_t(j)]; e < colStart[size_t(j)] + colLength[size_t(j)]; ++e)
                state[size_t(colRow[size_t(e)])] = kUnusable;
        }
    std::vector<RowFigures> figures(static_cast<size_t>(numRows));

    std::vector<int32_t> candidates;
    if (input >= 0) {
        candidates.assign(activeCols.begin(), activeCols.begin() + numActiveCols);
    } else {
        for (int32_t j = 0; j < numCols; ++j)
            if (!isRemovedColumn(j) && !isConeMember(j)) candidates.push_back(j);
    }

    // Marks of this call (flag bit 2), cleared on every way out.
    std::vector<int32_t> markedCols, markedRows;
    auto markColumn = [&](int32_t j) {
        if (colFlags[size_t(j)] & LineFlag::Mark) return;
        colFlags[size_t(j)] |= LineFlag::Mark;
        markedCols.push_back(j);
    };
    auto markRow = [&](int32_t i) {
        if (rowFlags[size_t(i)] & LineFlag::Mark) return;
        rowFlags[size_t(i)] |= LineFlag::Mark;
        markedRows.push_back(i);
    };
    auto clearMarks = [&]() {
        for (const int32_t j : markedCols) colFlags[size_t(j)] &= uint8_t(~LineFlag::Mark);
        for (const int32_t i : markedRows) rowFlags[size_t(i)] &= uint8_t(~LineFlag::Mark);
        markedCols.clear();
        markedRows.clear();
    };

    // Phase 1: implied-free columns and their substitution rows.
    std::vector<int32_t> pairRows, pairCols;
    for (const int32_t f : candidates) {
        RunStop::count(1 + colLength[size_t(f)]);
        const int32_t length = colLength[size_t(f)];
        if (length <= 0 || length > L) continue;
        if (freeOnly && !(colLower[size_t(f)] <= -1e20 && colUpper[size_t(f)] >= 1e20)) continue;
        if (hasQuadratic(f) || isConeMember(f)) continue;
        const int32_t begin = colStart[size_t(f)], end = begin + length;
        double reference;
        if (length == 1) {
            if (rowLength[size_t(colRow[size_t(begin)])] <= 1 || !(std::fabs(colValue[size_t(begin)]) > 1e-10)) continue;
            reference = 2e-9;
        } else {
            bool singletonRow = false;
            reference = 2e-9;
            for (int32_t e = begin; e < end; ++e) {
                if (rowLength[size_t(colRow[size_t(e)])] == 1) singletonRow = true;
                reference = std::max(reference, std::fabs(colValue[size_t(e)]));
            }
            if (singletonRow) continue;
            bool equality = false;
            for (int32_t e = begin; e < end && !equality; ++e) {
                const int32_t i = colRow[size_t(e)];
                equality = std::fabs(rowLower[size_t(i)] - rowUpper[size_t(i)]) < tol &&
                           std::fabs(colValue[size_t(e)]) > 0.1 * reference;
            }
            if (!equality) continue;
        }
        double impliedLower = -kStoreInfinity, impliedUpper = kStoreInfinity;
        int32_t chosen = -1;
        const double lo = colLower[size_t(f)], up = colUpper[size_t(f)];
        const bool relax = length > 1;
        auto eps = [&](double S) { return relax && std::fabs(S) > 1e8 ? std::fabs(S) * 1e-12 : 0.0; };
        for (int32_t e = begin; e < end; ++e) {
            const int32_t s = colRow[size_t(e)];
            const double a = colValue[size_t(e)];
            int32_t& st = state[size_t(s)];
            if (st < kUnknown) continue;
            RowFigures& fig = figures[size_t(s)];
            if (st == kUnknown) {
                fig = RowFigures{};
                for (int32_t p = rowStart[size_t(s)]; p < rowStart[size_t(s)] + rowLength[size_t(s)]; ++p) {
                    const int32_t c = rowCol[size_t(p)];
                    const double v = rowValue[size_t(p)];
                    const double hi = v > 0 ? colUpper[size_t(c)] : colLower[size_t(c)];
                    const double low = v > 0 ? colLower[size_t(c)] : colUpper[size_t(c)];
                    if (std::fabs(hi) > 1e20) ++fig.maxCount;
                    else fig.maxFinite += v * hi;
                    if (std::fabs(low) > 1e20) ++fig.minCount;
                    else fig.minFinite += v * low;
                }
                const double U = fig.maxCount * 1e31 + fig.maxFinite;
                const double D = fig.minFinite - fig.minCount * 1e31;
                if (rowUpper[size_t(s)] + tol >= U && rowLower[size_t(s)] - tol <= D) {
                    st = kUnusable;
                    continue;
                }
                if (!keepGoing && (U < rowLower[size_t(s)] - tol || rowUpper[size_t(s)] + tol < D)) {
                    presolveStatus |= 1;
                    st = kInfeasible;
                    clearMarks();
                    return chain;
                }
                st = fig.maxCount;
            }
            const double rl = rowLower[size_t(s)], ru = rowUpper[size_t(s)];
            if (a > 0) {
                if (rl > -1e20) {
                    double b = -kStoreInfinity;
                    if (fig.maxCount == 0) b = (rl - fig.maxFinite) / a + up - eps(fig.maxFinite);
                    else if (fig.maxCount == 1 && up > 1e20) b = (rl - fig.maxFinite) / a - eps(fig.maxFinite);
                    impliedLower = std::max(impliedLower, b);
                }
                if (ru < 1e20) {
                    if (fig.minCount == 0)
                        impliedUpper = std::min(impliedUpper, (ru - fig.minFinite) / a + lo + eps(fig.minFinite));
                    else if (fig.minCount == 1 && lo < -1e20)
                        impliedUpper = std::min(impliedUpper, (ru - fig.minFinite) / a + eps(fig.minFinite));
                }
            } else {
                if (rl > -1e20) {
                    double b = kStoreInfinity;
                    if (fig.maxCount == 0) b = (rl - fig.maxFinite) / a + lo + eps(fig.maxFinite);
                    else if (fig.maxCount == 1 && lo < -1e20) b = (rl - fig.maxFinite) / a + eps(fig.maxFinite);
                    impliedUpper = std::min(impliedUpper, b);
                }
                if (ru < 1e20) {
                    if (fig.minCount == 0)
                        impliedLower = std::max(impliedLower, (ru - fig.minFinite) / a + up - eps(fig.minFinite));
                    else if (fig.minCount == 1 && up > 1e20)
                        impliedLower = std::max(impliedLower, (ru - fig.minFinite) / a - eps(fig.minFinite));
                }
            }
            const bool equality = std::fabs(rl - ru) < tol && std::fabs(a) > 0.1 * reference;
            const bool serves = reserved ? equality : equality || length == 1;
            if (serves && (chosen < 0 || rowLength[size_t(s)] < rowLength[size_t(chosen)])) chosen = s;
        }
        if (chosen < 0) continue;
        bool impliedFree;
        if (reserved) {
            impliedFree = lo <= impliedLower + std::fabs(impliedLower) * 1e-13 + 1e-13 &&
                          up >= impliedUpper - 1e-13 - std::fabs(impliedUpper) * 1e-13;
        } else {
            impliedFree = impliedLower >= lo && impliedUpper <= up;
        }
        if (!impliedFree) continue;
        pairRows.push_back(chosen);
        pairCols.push_back(f);
        if (reserved) state[size_t(chosen)] = kReserved;
    }
    const int32_t pairsFound = int32_t(pairRows.size());

    // Phase 2: single-entry columns leave with their row.
    std::vector<uint8_t> rowColumnBits(reserved ? size_t(numCols) : 0, 0);
    std::vector<FreeColumnSingletonStep::FreeColumnSingletonRecord> singles;
    std::vector<int32_t> longRows, longCols;
    for (int32_t e = 0; e < pairsFound; ++e) {
        const int32_t r = pairRows[size_t(e)], f = pairCols[size_t(e)];
        if (!reserved && ((colFlags[size_t(f)] & LineFlag::Mark) || (rowFlags[size_t(r)] & LineFlag::Mark))) continue;
        if (colLength[size_t(f)] > 1) {
            longRows.push_back(r);
            longCols.push_back(f);
            continue;
        }
        if (colLength[size_t(f)] != 1 || colRow[size_t(colStart[size_t(f)])] != r || rowLength[size_t(r)] < 2) continue;
        const double a = colValue[size_t(colStart[size_t(f)])];
        const double cf = cost[size_t(f)];
        const int32_t rb = rowStart[size_t(r)], re = rb + rowLength[size_t(r)];
        const double rl = rowLower[size_t(r)], ru = rowUpper[size_t(r)];
        const bool inequality = std::fabs(rl - ru) > tol;
        if (cf != 0.0) {
            double F = 0.0, G = 0.0;
            for (int32_t p = rb; p < re; ++p) {
                const int32_t j = rowCol[size_t(p)];
                if (j == f) continue;
                F = std::max(F, std::fabs(cost[size_t(j)]));
                G = std::max(G, std::fabs(cost[size_t(j)] - cf * rowValue[size_t(p)] / a));
            }
            if (G > (F + 1) * 1000 && F != 0) continue;
            // The cost must not point to an infinite side of an inequality row: the column
            // would then run off to it.
            if (inequality && std::fabs(cf * a > 0 ? rl : ru) >= 1e20) continue;
        }
        for (int32_t p = rb; p < re; ++p) {
            const int32_t j = rowCol[size_t(p)];
            if (reserved) rowColumnBits[size_t(j)] = 1;
            else markColumn(j);
        }
        if (!reserved) markRow(r);
        FreeColumnSingletonStep::FreeColumnSingletonRecord rec;
        rec.row = r;
        rec.column = f;
        rec.colLower = colLower[size_t(f)];
        rec.colUpper = colUpper[size_t(f)];
        rec.rowLower = rl;
        rec.rowUpper = ru;
        rec.values.assign(rowValue.begin() + rb, rowValue.begin() + re);
        rec.columns.assign(rowCol.begin() + rb, rowCol.begin() + re);
        if (cf != 0.0) {
            double rhs = ru;
            if (inequality) {
                const bool bothFinite = rl > -kStoreInfinity && ru < kStoreInfinity;
                if ((bothFinite && cf * a > 0) || ru >= kStoreInfinity) rhs = rl;
            }
            rec.oldCosts.resize(rec.columns.size());
            for (size_t q = 0; q < rec.columns.size(); ++q) {
                const int32_t j = rec.columns[q];
                rec.oldCosts[q] = cost[size_t(j)];
                cost[size_t(j)] -= cf * rec.values[q] / a;
            }
            objectiveShift += rhs * cf / a;
            cost[size_t(f)] = 0.0;
        }
        for (const int32_t j : rec.columns) {
            if (j == f) continue;
            removeColumnEntry(j, r);
            if (colLength[size_t(j)] == 0) unlinkColumn(j);
            else queueColumn(j);
        }
        unlinkColumn(f);
        colLength[size_t(f)] = 0;
        unlinkRow(r);
        rowLength[size_t(r)] = 0;
        rowLower[size_t(r)] = rowUpper[size_t(r)] = 0.0;
        singles.push_back(std::move(rec));
    }
    if (!singles.empty()) {
        auto step = std::make_unique<FreeColumnSingletonStep>();
        step->records = std::move(singles);
        step->next = std::move(chain);
        chain = std::move(step);
    }

    // Phase 3: screening of the longer pairs for fill-in.
    const double dropTol = dropTolerance(options);
    std::vector<int32_t> acceptedRows, acceptedCols;
    std::vector<int32_t> positionOfColumn(static_cast<size_t>(numCols), -1);
    std::vector<int32_t> screenedRows;
    for (size_t e = 0; e < longRows.size(); ++e) {
        RunStop::count(1 + colLength[size_t(longCols[e])]);
        const int32_t r = longRows[e], f = longCols[e];
        const int32_t length = colLength[size_t(f)];
        if (length <= 1 || length > L) continue;
        if (reserved) {
            if (rowColumnBits[size_t(f)]) continue;
        } else if ((colFlags[size_t(f)] & LineFlag::Mark) || (rowFlags[size_t(r)] & LineFlag::Mark)) {
            continue;
        }
        const int32_t cb = colStart[size_t(f)], ce = cb + length;
        double p = 0.0;
        bool usable = true;
        for (int32_t q = cb; q < ce && usable; ++q) {
            const int32_t s = colRow[size_t(q)];
            if (rowLength[size_t(s)] <= 1 || !(std::fabs(colValue[size_t(q)]) > 1e-10)) usable = false;
            if (reserved && (rowFlags[size_t(s)] & LineFlag::Mark)) usable = false;
            if (s == r) p = colValue[size_t(q)];
        }
        if (!usable || p == 0.0) continue;
        for (int32_t q = cb; q < ce && usable; ++q)
            if (std::fabs(colValue[size_t(q)] / p) > 10) usable = false;
        if (!usable) continue;
        if (reserved)
            for (int32_t q = cb; q < ce; ++q) {
                const int32_t s = colRow[size_t(q)];
                if (!(rowFlags[size_t(s)] & LineFlag::Mark)) {
                    rowFlags[size_t(s)] |= LineFlag::Mark;
                    screenedRows.push_back(s);
                }
            }
        sortRow(*this, r);
        const int32_t rb = rowStart[size_t(r)], rLength = rowLength[size_t(r)];
        int32_t growth = -rLength;
        const double limit = (rLength + length) * fillFactor;
        bool nearCancel = false, rejected = false;
        for (int32_t q = cb; q < ce && !rejected; ++q) {
            const int32_t s = colRow[size_t(q)];
            if (s == r) continue;
            if (!reserved && rowLength[size_t(s)] > 20000 && (rowFlags[size_t(s)] & LineFlag::Mark)) {
                rejected = true;
                break;
            }
            sortRow(*this, s);
            const double m = -colValue[size_t(q)] / p;
            int32_t K = 0;
            const int32_t sb = rowStart[size_t(s)], se = sb + rowLength[size_t(s)];
            int32_t sp = sb;
            for (int32_t rp = rb; rp < rb + rLength; ++rp) {
                const int32_t j = rowCol[size_t(rp)];
                while (sp < se && rowCol[size_t(sp)] < j) ++sp;
                double v = m * rowValue[size_t(rp)];
                if (sp < se && rowCol[size_t(sp)] == j) v += rowValue[size_t(sp)];
                else ++K;
                if (m * dropTol > std::fabs(v)) {
                    --K;
                    if (v > 0.1 * m * dropTol) nearCancel = true;
                }
            }
            growth += K;
            if (!reserved && (nearCancel || growth > limit)) rejected = true;
        }
        if (reserved) rejected = rejected || nearCancel || growth > limit;
        if (rejected) continue;
        if (!reserved) {
            for (int32_t q = cb; q < ce; ++q) markRow(colRow[size_t(q)]);
            for (int32_t rp = rb; rp < rb + rLength; ++rp) markColumn(rowCol[size_t(rp)]);
        }
        acceptedRows.push_back(r);
        acceptedCols.push_back(f);
    }
    for (const int32_t s : screenedRows) rowFlags[size_t(s)] &= uint8_t(~LineFlag::Mark);
    clearMarks();
    if (!acceptedRows.empty()) {
        chain = substituteFreeColumnPairs(acceptedRows.data(), acceptedCols.data(), int32_t(acceptedRows.size()),
                                          std::move(chain), L, reserved);
    }
    maxColumnLength = pairsFound < 30 && L < substitutionThreshold ? ~L : L;
    return chain;
}

StepPtr LpPresolver::substituteImpliedFreeColumnPairs(const int32_t* rows, const int32_t* columns, int32_t count,
                                                      StepPtr chain, int32_t maxLength) {
    return substituteFreeColumnPairs(rows, columns, count, std::move(chain), maxLength, false);
}

StepPtr LpPresolver::substituteReservedColumnPairs(const int32_t* rows, const int32_t* columns, int32_t count,
                                                   StepPtr chain, int32_t maxLength) {
    return substituteFreeColumnPairs(rows, columns, count, std::move(chain), maxLength, true);
}

StepPtr LpPresolver::substituteFreeColumnPairs(const int32_t* rows, const int32_t* columns, int32_t count,
                                               StepPtr chain, int32_t maxLength, bool reserved) {
    std::vector<int32_t> touched;
    touched.reserve(size_t(numCols));
    std::vector<int32_t> reservedRows, positions;
    std::vector<ImpliedFreeColumnStep::ImpliedFreeColumnRecord> records;
    const double dropTol = dropTolerance(options);
    double* extra = rowActivity.empty() ? nullptr : rowActivity.data();
    auto release = [&]() {
        for (const int32_t s : reservedRows) rowFlags[size_t(s)] &= uint8_t(~LineFlag::Mark);
    };
    try {
        for (int32_t e = 0; e < count; ++e) {
            const int32_t r = rows[e], j = columns[e];
            const int32_t length = colLength[size_t(j)];
            if (length < 2 || length > maxLength) continue;
            const int32_t cb = colStart[size_t(j)], ce = cb + length;
            double p = 0.0;
            bool usable = true;
            for (int32_t q = cb; q < ce; ++q) {
                const int32_t s = colRow[size_t(q)];
                if (rowLength[size_t(s)] < 2 || !(std::fabs(colValue[size_t(q)]) > 1e-10)) usable = false;
                if (reserved && (rowFlags[size_t(s)] & LineFlag::Mark)) usable = false;
                if (s == r) p = colValue[size_t(q)];
            }
            if (!usable || p == 0.0 || int64_t(rowLength[size_t(r)]) + int64_t(touched.size()) >= numCols) continue;
            for (int32_t q = cb; q < ce && usable; ++q) {
                const double ratio = std::fabs(colValue[size_t(q)] / p);
                if (ratio > 10 || (!reserved && ratio < 1e-4)) usable = false;
            }
            if (!usable) continue;
            if (!reserved) {
                const bool free = colLower[size_t(j)] <= -kStoreInfinity && colUpper[size_t(j)] >= kStoreInfinity;
                if (!free && std::fabs(rowLower[size_t(r)] / p) > 300000) continue;
                for (int32_t q = rowStart[size_t(r)]; q < rowStart[size_t(r)] + rowLength[size_t(r)] && usable; ++q) {
                    const double ratio = std::fabs(rowValue[size_t(q)] / p);
                    if (ratio > 500 || std::fabs(cost[size_t(j)]) * ratio > 5000 || ratio < 1e-5) usable = false;
                }
                if (!usable) continue;
            } else {
                for (int32_t q = cb; q < ce; ++q) {
                    const int32_t s = colRow[size_t(q)];
                    rowFlags[size_t(s)] |= LineFlag::Mark;
                    reservedRows.push_back(s);
                }
            }

            // The pivot row sorted by column; the record keeps every row of j as it was.
            sortRow(*this, r);
            ImpliedFreeColumnStep::ImpliedFreeColumnRecord rec;
            rec.column = j;
            rec.pivotRow = r;
            std::vector<int32_t> rowsOfJ(colRow.begin() + cb, colRow.begin() + ce);
            std::vector<double> coefficients(colValue.begin() + cb, colValue.begin() + ce);
            for (size_t q = 0; q < rowsOfJ.size(); ++q) {
                const int32_t s = rowsOfJ[q];
                queueRow(s);
                rec.rows.push_back(s);
                rec.rowLengths.push_back(rowLength[size_t(s)]);
                rec.rowLowers.push_back(rowLower[size_t(s)]);
                rec.rowUppers.push_back(rowUpper[size_t(s)]);
                rec.coefficients.push_back(coefficients[q]);
                const int32_t sb = rowStart[size_t(s)];
                rec.rowColumns.insert(rec.rowColumns.end(), rowCol.begin() + sb, rowCol.begin() + sb + rowLength[size_t(s)]);
                rec.rowValues.insert(rec.rowValues.end(), rowValue.begin() + sb, rowValue.begin() + sb + rowLength[size_t(s)]);
            }
            const int32_t rb = rowStart[size_t(r)], rLength = rowLength[size_t(r)];
            const std::vector<int32_t> pivotColumns(rowCol.begin() + rb, rowCol.begin() + rb + rLength);
            const std::vector<double> pivotValues(rowValue.begin() + rb, rowValue.begin() + rb + rLength);
            const double cj = cost[size_t(j)];
            if (std::fabs(cj) > tinyTolerance) {
                for (int32_t q = 0; q < rLength; ++q) {
                    const int32_t k = pivotColumns[size_t(q)];
                    queueColumn(k);
                    rec.oldCosts.push_back(cost[size_t(k)]);
                    cost[size_t(k)] -= cj * pivotValues[size_t(q)] / p;
                }
                objectiveShift += cj * rowLower[size_t(r)] / p;
                cost[size_t(j)] = 0.0;
            }

            // Each other row of j receives the multiple of the pivot row that cancels j.
            for (size_t q = 0; q < rowsOfJ.size(); ++q) {
                const int32_t s = rowsOfJ[q];
                if (s == r) continue;
                const double m = -coefficients[q] / p;
                if (!reserved && rLength == 2) {
                    const int32_t g = pivotColumns[0] == j ? pivotColumns[1] : pivotColumns[0];
                    int32_t position = 0;
                    const bool lost = addDoubletonRowMultiple(rowStart.data(), rowLower.data(), extra, rowUpper.data(),
                                                              rowValue.data(), rowCol.data(), rowLength.data(), m,
                                                              dropTol, j, s, r, position);
                    const int32_t sb = rowStart[size_t(s)];
                    const double v = rowValue[size_t(sb + position)];
                    const int32_t pg = findInColumn(g, s);
                    if (pg >= 0 && lost) {
                        colValue[size_t(pg)] = v;
                    } else if (pg >= 0) {
                        // Row s held g after j: merge the two entries on g.
                        const double merged = v + colValue[size_t(pg)];
                        colValue[size_t(pg)] = merged;
                        rowValue[size_t(sb + position)] = merged;
                        for (int32_t t = sb + position + 1; t < sb + rowLength[size_t(s)]; ++t) {
                            if (rowCol[size_t(t)] != g) continue;
                            const int32_t last = sb + rowLength[size_t(s)] - 1;
                            rowCol[size_t(t)] = rowCol[size_t(last)];
                            rowValue[size_t(t)] = rowValue[size_t(last)];
                            --rowLength[size_t(s)];
                            break;
                        }
                    } else {
                        appendToColumn(g, s, v);
                    }
                    continue;
                }
                sortRow(*this, s);
                positions.resize(size_t(rLength));
                if (addRowMultiple(rowStorage(), rowLower.data(), extra, rowUpper.data(), m, dropTol, s, r,
                                   positions.data()))
                    throw NoMemoryException();
                for (int32_t t = 0; t < rLength; ++t) {
                    const int32_t k = pivotColumns[size_t(t)];
                    const double v = rowValue[size_t(rowStart[size_t(s)] + positions[size_t(t)])];
                    const int32_t pk = findInColumn(k, s);
                    if (pk >= 0) colValue[size_t(pk)] = v;
                    else appendToColumn(k, s, v);
                }
                removeRowEntry(s, j);
            }

            // The pivot row and column j leave.
            for (const int32_t k : pivotColumns) {
                touched.push_back(k);
                if (k == j) continue;
                removeColumnEntry(k, r);
                if (colLength[size_t(k)] == 0) unlinkColumn(k);
            }
            unlinkColumn(j);
            colLength[size_t(j)] = 0;
            unlinkRow(r);
            rowLength[size_t(r)] = 0;
            rowLower[size_t(r)] = rowUpper[size_t(r)] = 0.0;
            records.push_back(std::move(rec));
        }
    } catch (...) {
        release();
        throw;
    }
    release();
    if (records.empty()) return chain;
    auto step = std::make_unique<ImpliedFreeColumnStep>();
    step->records = std::move(records);
    step->next = std::move(chain);
    int32_t touchedCount = int32_t(touched.size());
    touched.resize(std::max<size_t>(touched.size(), size_t(numCols)));
    return dropTinyEntries(touched.data(), touchedCount, std::move(step));
}

void FreeColumnSingletonStep::undo(LpPresolver& s) {
    const bool statuses = s.hasStatus();
    for (size_t n = records.size(); n-- > 0;) {
        const FreeColumnSingletonRecord& r = records[n];
        const int32_t f = r.column, row = r.row;
        double S = 0.0, a = 0.0;
        for (size_t q = 0; q < r.columns.size(); ++q) {
            const int32_t j = r.columns[q];
            if (j == f) s.colLength[size_t(f)] = 0;
            s.pushColumnEntry(j, row, r.values[q]);
            if (!r.oldCosts.empty()) s.cost[size_t(j)] = r.oldCosts[q];
            if (j == f) {
                a = r.values[q];
                s.colLower[size_t(f)] = r.colLower;
                s.colUpper[size_t(f)] = r.colUpper;
            } else {
                S += r.values[q] * s.colSolution[size_t(j)];
            }
        }
        s.rowLower[size_t(row)] = r.rowLower;
        s.rowUpper[size_t(row)] = r.rowUpper;
        const double y = s.cost[size_t(f)] / a;
        s.rowDual[size_t(row)] = y;
        bool atLower;
        if (y >= 0 && r.rowLower > -1e20) atLower = true;
        else if (y <= 0 && r.rowUpper < 1e20) atLower = false;
        else atLower = !(r.rowUpper < 1e20);
        const double side = atLower ? r.rowLower : r.rowUpper;
        s.colSolution[size_t(f)] = (side - S) / a;
        s.rowActivity[size_t(row)] = side;
        if (statuses) {
            s.setRowStatus(row, atLower ? 3 : 2);
            s.setColumnStatus(f, 1);
        }
        s.reducedCost[size_t(f)] = 0.0;
    }
}

void ImpliedFreeColumnStep::undo(LpPresolver& s) {
    const bool statuses = s.hasStatus();
    for (size_t n = records.size(); n-- > 0;) {
        const ImpliedFreeColumnRecord& r = records[n];
        const int32_t j = r.column, pivot = r.pivotRow;
        // Offsets of the saved rows' entries.
        std::vector<int32_t> offset(r.rows.size() + 1, 0);
        for (size_t q = 0; q < r.rows.size(); ++q) offset[q + 1] = offset[q] + r.rowLengths[q];
        size_t pivotIndex = 0;
        for (size_t q = 0; q < r.rows.size(); ++q) {
            s.rowLower[size_t(r.rows[q])] = r.rowLowers[q];
            s.rowUpper[size_t(r.rows[q])] = r.rowUppers[q];
            if (r.rows[q] == pivot) pivotIndex = q;
        }
        const double E = r.rowLowers[pivotIndex], F = r.coefficients[pivotIndex];
        s.colSolution[size_t(j)] = 0.0;
        double sum = 0.0;
        for (int32_t e = offset[pivotIndex]; e < offset[pivotIndex + 1]; ++e)
            sum += r.rowValues[size_t(e)] * s.colSolution[size_t(r.rowColumns[size_t(e)])];
        s.colSolution[size_t(j)] = (E - sum) / F;
        for (int32_t e = offset[pivotIndex]; e < offset[pivotIndex + 1]; ++e) {
            const int32_t k = r.rowColumns[size_t(e)];
            if (k == j) continue;
            for (size_t q = 0; q < r.rows.size(); ++q)
                if (q != pivotIndex) s.unlinkColumnEntry(r.rows[q], k);
        }
        s.colLength[size_t(j)] = 0;
        for (size_t q = 0; q < r.rows.size(); ++q) {
            if (q == pivotIndex) continue;
            const int32_t row = r.rows[q];
            double activity = 0.0;
            for (int32_t e = offset[q]; e < offset[q + 1]; ++e) {
                const int32_t k = r.rowColumns[size_t(e)];
                const double v = r.rowValues[size_t(e)];
                bool found = false;
                int32_t slot = s.colStart[size_t(k)];
                for (int32_t t = 0; t < s.colLength[size_t(k)] && slot >= 0; ++t, slot = s.colNext[size_t(slot)]) {
                    if (s.colRow[size_t(slot)] != row) continue;
                    s.colValue[size_t(slot)] = v;
                    found = true;
                    break;
                }
                if (!found) s.pushColumnEntry(k, row, v);
                activity += v * s.colSolution[size_t(k)];
            }
            s.rowActivity[size_t(row)] = activity;
        }
        for (int32_t e = offset[pivotIndex]; e < offset[pivotIndex + 1]; ++e)
            s.pushColumnEntry(r.rowColumns[size_t(e)], pivot, r.rowValues[size_t(e)]);
        s.rowActivity[size_t(pivot)] = E;
        if (!r.oldCosts.empty())
            for (int32_t e = offset[pivotIndex]; e < offset[pivotIndex + 1]; ++e)
                s.cost[size_t(r.rowColumns[size_t(e)])] = r.oldCosts[size_t(e - offset[pivotIndex])];
        s.rowDual[size_t(pivot)] = 0.0;
        double y = s.objectiveSense * s.cost[size_t(j)];
        for (size_t q = 0; q < r.rows.size(); ++q) y -= s.rowDual[size_t(r.rows[q])] * r.coefficients[q];
        y /= F;
        s.rowDual[size_t(pivot)] = y;
        s.reducedCost[size_t(j)] = 0.0;
        if (statuses) {
            s.setRowStatus(pivot, y > 0 ? 3 : 2);
            s.setColumnStatus(j, 1);
        }
    }
}

}  // namespace Tarvo

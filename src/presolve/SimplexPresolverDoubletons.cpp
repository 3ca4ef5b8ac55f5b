// Doubleton equations: an equality row a_k x_k + a_e x_e = b expresses x_e through x_k, so
// column e and the row leave the model; e's bounds become bounds of k and its cost moves
// into k's cost and the objective constant.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/Exceptions.h"
#include "core/RunStop.h"
#include "presolve/PresolveActions.h"
#include "presolve/PresolveLineStorage.h"
#include "presolve/SimplexPresolver.h"

namespace Tarvo {
namespace {

constexpr uint8_t kUsed = PresolveMark::Removed;  // column used by this call / row in the open batch
constexpr uint8_t kSharedKept = 0x10;             // long kept column that may be kept again
// A kept column of at least this many entries (outside cones and quadratic objectives) may
// be kept by several rows of one call: with one row per call, a column shared by many
// doubleton rows would need as many rounds, each walking it.
constexpr int32_t kLongKeptColumn = 100;
constexpr uint8_t kListed = 0x20;                 // column of the row being rebuilt
constexpr uint8_t kUntouched = 0x40;              // entry the row had that no record touched

}  // namespace

bool SimplexPresolver::rebuildRowsFromBatch(const int32_t* touched, int32_t numTouched, int32_t* counts, int32_t first,
                                            int32_t end, const RowsOfRecord& rowsOf, const RowCombine& combine,
                                            uint8_t batchMark) {
    // Buckets: the records of each touched row, in record order, in workBuffer.
    int32_t* bucketStart = rowIntWork.data() + 2 * size_t(numRows);
    bucketStart[0] = 0;
    for (int32_t t = 0; t < numTouched; ++t) {
        const int32_t i = touched[t];
        bucketStart[t + 1] = bucketStart[t] + counts[i];
        counts[i] = bucketStart[t];  // next free place of the row's bucket
    }
    int32_t* bucket = workBuffer.data();
    for (int32_t rec = first; rec < end; ++rec) {
        const auto [rows, count] = rowsOf(rec);
        for (int32_t q = 0; q < count; ++q) bucket[counts[rows[q]]++] = rec;
    }

    double* work = colScratch.data();
    int32_t* columns = colIntWork.data();
    bool failed = false;
    for (int32_t t = 0; t < numTouched; ++t) {
        RunStop::count(1 + rowLength[size_t(touched[t])]);
        const int32_t i = touched[t];
        rowStatus[size_t(i)] &= uint8_t(~(batchMark | PresolveMark::CacheBits));
        if (failed) continue;
        const int32_t length = rowLength[size_t(i)];
        int32_t n = 0;
        for (int32_t p = rowStart[size_t(i)]; p < rowStart[size_t(i)] + length; ++p) {
            const int32_t j = rowColIndex[size_t(p)];
            columns[n++] = j;
            colStatus[size_t(j)] |= kListed | kUntouched;
            work[j] = rowValue[size_t(p)];
        }
        for (int32_t b = bucketStart[t]; b < bucketStart[t + 1]; ++b) combine(bucket[b], columns, n);
        int32_t kept = 0;
        for (int32_t q = 0; q < n; ++q) {
            const int32_t j = columns[q];
            if (std::fabs(work[j]) > 1e-11 || (colStatus[size_t(j)] & kUntouched)) columns[kept++] = j;
            colStatus[size_t(j)] &= uint8_t(~(kListed | kUntouched));
        }
        if (kept > length && reserveLineSpace(rowStart.data(), rowValue.data(), rowColIndex.data(), rowLength.data(),
                                              rowLink.data(), numRows, i, kept - length)) {
            failed = true;
            continue;
        }
        const int32_t begin = rowStart[size_t(i)];
        for (int32_t q = 0; q < kept; ++q) {
            rowColIndex[size_t(begin + q)] = columns[q];
            rowValue[size_t(begin + q)] = work[columns[q]];
        }
        rowLength[size_t(i)] = kept;
        if (kept == 0) unlinkVector(rowLink.data(), i);
    }
    return failed;
}

void SimplexPresolver::removeSubstitutedPair(int32_t r, int32_t e) {
    rowLength[size_t(r)] = 0;
    unlinkVector(rowLink.data(), r);
    rowLower[size_t(r)] = rowUpper[size_t(r)] = 0.0;
    rowStatus[size_t(r)] |= PresolveMark::Removed;
    colLength[size_t(e)] = 0;
    unlinkVector(colLink.data(), e);
    cost[size_t(e)] = 0.0;
}

// Adds term to column k's value in the row being rebuilt, appending k when it is new.
void SimplexPresolver::addToRowWork(int32_t k, double term, int32_t* columns, int32_t& n) {
    double* work = colScratch.data();
    colStatus[size_t(k)] &= uint8_t(~kUntouched);
    if (colStatus[size_t(k)] & kListed) {
        const double sum = work[k] + term;
        work[k] = std::fabs(sum) < 1e-13 * std::fabs(term) + 1e-11 ? 0.0 : sum;
    } else {
        colStatus[size_t(k)] |= kListed;
        columns[n++] = k;
        work[k] = term;
    }
}

PresolveActionPtr SimplexPresolver::substituteDoubletonEquations(const PresolveSettings& settings,
                                                                 PresolveActionPtr previous) {
    using Record = PresolveDoubletonAction::DoubletonRecord;
    if (!settings.enableDoubletonSubstitution) return previous;
    const size_t m = size_t(numRows);
    int32_t* touched = rowIntWork.data();
    int32_t* counts = touched + m;
    int32_t* combineList = rowIntWork.data() + 3 * m;
    if (rowScratch.size() < m) rowScratch.assign(m, 0.0);
    int32_t numTouched = 0;
    int64_t batchLoad = 0;
    int32_t batchFirst = 0;
    PresolveDoubletonAction::RecordList records;
    PresolveDoubletonAction::EntryPool entries;
    std::vector<int32_t> used, fixed;
    forgetLongColumn();
    // Room for every candidate row up front: a call may substitute a million rows, and
    // growing the record list step by step would copy it over and over.
    size_t candidates = 0;
    for (int32_t r : activeRows)
        if (rowLength[size_t(r)] == 2 && std::fabs(rowUpper[size_t(r)] - rowLower[size_t(r)]) < 1e-11) ++candidates;
    records.reserve(candidates);

    const auto applyBatch = [&]() {
        if (numTouched == 0) {
            batchFirst = int32_t(records.size());
            batchLoad = 0;
            return;
        }
        rebuildRowsFromBatch(
            touched, numTouched, counts, batchFirst, int32_t(records.size()),
            [&](int32_t rec) {
                const Record& d = records[size_t(rec)];
                return std::pair<const int32_t*, int32_t>(entries.rows.data() + d.entryBegin, d.entryCount());
            },
                             [&](int32_t rec, int32_t* columns, int32_t& n) {
                                 const Record& d = records[size_t(rec)];
                                 double* work = colScratch.data();
                                 const int32_t e = d.elimColumn, k = d.keptColumn;
                                 const double v = work[e];
                                 work[e] = 0.0;
                                 colStatus[size_t(e)] &= uint8_t(~kUntouched);
                                 addToRowWork(k, -(d.keptCoef / d.elimCoef) * v, columns, n);
                             },
            kUsed);
        numTouched = 0;
        batchFirst = int32_t(records.size());
        batchLoad = 0;
    };

    for (int32_t r : activeRows) {
        RunStop::count(2);
        if ((rowStatus[size_t(r)] & kUsed) || rowLength[size_t(r)] != 2 ||
            !(std::fabs(rowUpper[size_t(r)] - rowLower[size_t(r)]) < 1e-11))
            continue;
        const int32_t p0 = rowStart[size_t(r)];
        int32_t k = rowColIndex[size_t(p0)], e = rowColIndex[size_t(p0) + 1];
        double ak = rowValue[size_t(p0)], ae = rowValue[size_t(p0) + 1];
        // A used column may only be kept again, and only when it was marked shared.
        const auto blocked = [&](int32_t j) {
            const uint8_t st = colStatus[size_t(j)];
            return (st & 0x80) || ((st & kUsed) && !(st & kSharedKept));
        };
        if (blocked(k) || blocked(e)) continue;
        const bool qk = qLen(k) > 0, qe = qLen(e) > 0;
        if (qk && qe) continue;
        if (std::fabs(ak) < 1e-10 || std::fabs(ae) < 1e-10) continue;
        if (!(std::fabs(colUpper[size_t(k)] - colLower[size_t(k)]) >= 1e-11) ||
            !(std::fabs(colUpper[size_t(e)] - colLower[size_t(e)]) >= 1e-11))
            continue;
        // The column with the larger coefficient goes; a column with quadratic entries stays.
        if (std::fabs(ak) > std::fabs(ae)) std::swap(k, e), std::swap(ak, ae);
        if (qLen(e) > 0 && qLen(k) == 0) std::swap(k, e), std::swap(ak, ae);
        if ((qk || qe) && (colLength[size_t(e)] > 10 * colLength[size_t(k)] || std::fabs(ae) / 10 > std::fabs(ak)))
            continue;
        bool coneMerge = false;
        if (hasCones()) {
            const ColumnCone &ck = colCone[size_t(k)], &ce = colCone[size_t(e)];
            const bool inK = ck.kind != ConeKind::None, inE = ce.kind != ConeKind::None;
            // Entries of semidefinite blocks belong to no member list, and rescaling a member
            // would also have to rescale Q: such rows are left alone.
            if (ck.kind == ConeKind::SymMatEntry || ce.kind == ConeKind::SymMatEntry) continue;
            if ((inK || inE) && hasQuadratic()) continue;
            if (inK && inE) {
                // x_e = -(a_k / a_e) x_k keeps (x_k, x_e) on one ray, so one member can stand for
                // both; a leading member or a non-zero side would change the cone.
                if (ck.kind != ce.kind || ck.coneIndex != ce.coneIndex || ck.isLeading() || ce.isLeading() ||
                    !(std::fabs(rowLower[size_t(r)]) <= 1e-10))
                    continue;
                coneMerge = true;
            }
            if (colLength[size_t(e)] >= 1000 * colLength[size_t(k)]) continue;
            if (inE && !inK) {
                // The cone member is kept.
                if (std::fabs(ae) / 1000 > std::fabs(ak)) continue;
                std::swap(k, e), std::swap(ak, ae);
            }
        }

        if (colStatus[size_t(e)] & kUsed) continue;
        const int32_t elimLength = colLength[size_t(e)];
        if (batchLoad + elimLength - 1 > workCapacity) applyBatch();
        const double f = rowLower[size_t(r)];
        Record d;
        d.keptLower = colLower[size_t(k)];
        d.keptUpper = colUpper[size_t(k)];
        d.keptCost = cost[size_t(k)];
        d.elimLower = colLower[size_t(e)];
        d.elimUpper = colUpper[size_t(e)];
        d.elimCost = cost[size_t(e)];
        d.rhs = f;
        d.keptCoef = ak;
        d.elimCoef = ae;
        d.keptColumn = k;
        d.elimColumn = e;
        d.row = r;
        d.elimLength = elimLength;
        d.coneMerged = coneMerge ? 1 : 0;

        // Bounds of e in terms of k: x_k = (f - a_e x_e) / a_k.
        const double le = colLower[size_t(e)], ue = colUpper[size_t(e)];
        const auto through = [&](double bound) { return (bound * ae - f) / (-ak); };
        double lower, upper;
        if (ak * ae < 0.0) {
            lower = le > -DBL_MAX ? through(le) : -DBL_MAX;
            upper = ue < DBL_MAX ? through(ue) : DBL_MAX;
        } else {
            d.boundFlags |= 1;
            upper = le > -DBL_MAX ? through(le) : DBL_MAX;
            lower = ue < DBL_MAX ? through(ue) : -DBL_MAX;
        }
        const bool lowerFromE = lower > colLower[size_t(k)], upperFromE = upper < colUpper[size_t(k)];
        if (lowerFromE) d.boundFlags |= 2;
        else lower = colLower[size_t(k)];
        if (upperFromE) d.boundFlags |= 4;
        else upper = colUpper[size_t(k)];
        if (lower > upper) {
            if (upper + boundTol < lower) throw PresolvePrimalInfeasibleException();
            lower = upper;
        }

        queueColumn(k);
        // A shared kept column's rows were queued when it was first kept; the rows it gains
        // since are rows of eliminated columns, queued with them.
        const bool keptBefore = colStatus[size_t(k)] & kUsed;
        colStatus[size_t(e)] |= kUsed;
        used.push_back(e);
        if (!keptBefore) {
            colStatus[size_t(k)] |= kUsed;
            used.push_back(k);
            if (colLength[size_t(k)] >= kLongKeptColumn && qLen(k) == 0 && !hasCones()) colStatus[size_t(k)] |= kSharedKept;
        }
        for (int32_t p = colStart[size_t(e)]; p < colStart[size_t(e)] + elimLength; ++p) queueRow(colRowIndex[size_t(p)]);
        if (!keptBefore)
            for (int32_t p = colStart[size_t(k)]; p < colStart[size_t(k)] + colLength[size_t(k)]; ++p)
                queueRow(colRowIndex[size_t(p)]);

        if (elimLength == 1) {
            removeColumnEntry(k, r);
        } else {
            // Column k grows first: when it finds no room, nothing of this row has changed,
            // and the call ends with the substitutions made so far.
            if (addColumnMultiple(r, k, e, -ak / ae, combineList, rowScratch.data())) {
                outOfRoom = true;
                break;
            }
            d.entryBegin = appendLineWithout(colValue.data(), colRowIndex.data(), elimLength, colStart[size_t(e)], r,
                                             entries.values, entries.rows);
            const double shift = f / ae;
            const int32_t* elimRows = entries.rows.data() + d.entryBegin;
            const double* elimValues = entries.values.data() + d.entryBegin;
            for (int32_t q = 0; q < d.entryCount(); ++q) {
                const int32_t i = elimRows[q];
                if (!(rowStatus[size_t(i)] & kUsed)) {
                    rowStatus[size_t(i)] |= kUsed;
                    counts[i] = 0;
                    touched[numTouched++] = i;
                }
                ++counts[i];
                if (shift != 0.0) {
                    if (rowLower[size_t(i)] > -DBL_MAX) rowLower[size_t(i)] -= shift * elimValues[q];
                    if (rowUpper[size_t(i)] < DBL_MAX) rowUpper[size_t(i)] -= shift * elimValues[q];
                }
            }
        }
        cost[size_t(k)] -= ak * cost[size_t(e)] / ae;
        objConstant += f * cost[size_t(e)] / ae;
        if (lowerFromE) hasFiniteLower[size_t(k)] = 1;
        if (upperFromE) hasFiniteUpper[size_t(k)] = 1;
        colLower[size_t(k)] = lower;
        colUpper[size_t(k)] = upper;
        if (lower == upper) fixed.push_back(k);
        batchLoad += elimLength - 1;
        removeSubstitutedPair(r, e);
        records.push_back(std::move(d));
    }
    for (int32_t j : used) colStatus[size_t(j)] &= uint8_t(~(kUsed | kSharedKept));
    forgetLongColumn();
    if (records.empty()) return previous;
    applyBatch();
    std::unique_ptr<PresolveDoubletonAction::Rescale> rescale = rescaleMergedConeColumns(records);
    PresolveActionPtr head = std::make_shared<PresolveDoubletonAction>(std::move(previous), std::move(records),
                                                                       std::move(entries), std::move(rescale));
    if (!fixed.empty())
        head = removeColumnsAtLower(settings, fixed.data(), int32_t(fixed.size()), std::move(head), rowIntWork.data());
    return head;
}

std::unique_ptr<PresolveDoubletonAction::Rescale> SimplexPresolver::rescaleMergedConeColumns(
    const PresolveDoubletonAction::RecordList& records) {
    if (!hasCones() || records.empty()) return nullptr;
    // Each column takes part in one record per call, so a kept column is rescaled once and
    // an eliminated one was never rescaled: s_k = sqrt((a_k / a_e)^2 + 1).
    std::vector<int32_t> columns;
    std::vector<double> factors;
    std::vector<uint8_t> merged;
    for (const auto& d : records) {
        if (!d.coneMerged) continue;
        if (merged.empty()) merged.assign(size_t(numCols), 0);
        const double ratio = d.keptCoef / d.elimCoef;
        columns.push_back(d.keptColumn);
        factors.push_back(std::sqrt(ratio * ratio + 1.0));
        merged[size_t(d.elimColumn)] = 1;
    }
    if (columns.empty()) return nullptr;

    // Ascending columns, factors alongside.
    std::vector<size_t> order(columns.size());
    for (size_t q = 0; q < order.size(); ++q) order[q] = q;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return columns[a] < columns[b]; });
    auto rescale = std::make_unique<PresolveDoubletonAction::Rescale>();
    for (size_t q : order) {
        rescale->columns.push_back(columns[q]);
        rescale->factors.push_back(factors[q]);
    }

    // The reduced column k' = s x_k: cost and entries divided by s, finite bounds multiplied.
    for (size_t q = 0; q < columns.size(); ++q) {
        const size_t k = size_t(columns[q]);
        const double sk = factors[q];
        cost[k] /= sk;
        if (colLower[k] > -DBL_MAX) colLower[k] *= sk;
        if (colUpper[k] < DBL_MAX) colUpper[k] *= sk;
        for (int32_t p = colStart[k]; p < colStart[k] + colLength[k]; ++p) {
            colValue[size_t(p)] /= sk;
            const int32_t i = colRowIndex[size_t(p)];
            for (int32_t t = rowStart[size_t(i)]; t < rowStart[size_t(i)] + rowLength[size_t(i)]; ++t)
                if (rowColIndex[size_t(t)] == int32_t(k)) rowValue[size_t(t)] /= sk;
        }
    }

    // Merged members leave their cones; each one's place in a member list goes to the last
    // member that stays (the kept partner is a non-leading member of the same cone, so the
    // search from the back never passes the leading members).
    for (int32_t cone = 0; cone < numCones; ++cone) {
        const int32_t base = coneStart[size_t(cone)];
        int32_t& size = coneSize[size_t(cone)];
        int32_t back = size - 1;
        for (int32_t i = 0; i <= back; ++i) {
            if (!merged[size_t(coneMember[size_t(base + i)])]) continue;
            while (back > i && merged[size_t(coneMember[size_t(base + back)])]) --back;
            coneMember[size_t(base + i)] = coneMember[size_t(base + back)];
            --back;
        }
        size = back + 1;
    }
    for (int32_t j = 0; j < numCols; ++j) {
        if (!merged[size_t(j)]) continue;
        ColumnCone& c = colCone[size_t(j)];
        c.kind = ConeKind::None;
        c.coneIndex = -1;
        c.position = 3;
    }
    return rescale;
}

void PresolveDoubletonAction::undo(PresolveProblem& w) {
    uint8_t* colBasis = w.colBasis();
    uint8_t* rowBasis = w.rowBasis();
    if (rescale) {
        // Back from the rescaled members to the kept columns.
        for (size_t q = 0; q < rescale->columns.size(); ++q) {
            const size_t j = size_t(rescale->columns[q]);
            w.colPrimal[j] /= rescale->factors[q];
            w.reducedCost[j] *= rescale->factors[q];
        }
    }
    for (auto d = records.rbegin(); d != records.rend(); ++d) {
        const size_t k = size_t(d->keptColumn), e = size_t(d->elimColumn), r = size_t(d->row);
        const double f = d->rhs, ak = d->keptCoef, ae = d->elimCoef;
        w.rowLower[r] = w.rowUpper[r] = f;
        w.colLower[k] = d->keptLower;
        w.colUpper[k] = d->keptUpper;
        w.cost[k] = d->keptCost;
        w.cost[e] = d->elimCost;
        w.rowActivity[r] = f;
        const double rest = f - ak * w.colPrimal[k];
        w.colPrimal[e] = std::fabs(rest) < 1e-12 ? 0.0 : rest / ae;
        // What rounding may have taken from x_e: with sides of 1e20, 1e20 + 1 - 1e20 is 0.
        const double rounding = roundingOfSum(2, std::fabs(f) + std::fabs(ak * w.colPrimal[k])) / std::fabs(ae);
        w.colPrimal[e] = withinBoundsOfRounding(w.colPrimal[e], d->elimLower, d->elimUpper, rounding);
        double sigma = 0.0;
        const int32_t* elimRows = entries.rows.data() + d->entryBegin;
        const double* elimValues = entries.values.data() + d->entryBegin;
        for (int32_t q = 0; q < d->entryCount(); ++q) {
            const size_t i = size_t(elimRows[q]);
            const double v = elimValues[q];
            const double t = v * f / ae;
            if (w.rowLower[i] > -DBL_MAX) w.rowLower[i] += t;
            if (w.rowUpper[i] < DBL_MAX) w.rowUpper[i] += t;
            w.rowActivity[i] += t;
            sigma += v * w.rowDual[i];
        }
        const double rho = (d->elimCost - sigma) / ae;
        const double dk = w.reducedCost[k];
        const bool lowerFromE = d->boundFlags & 2, upperFromE = d->boundFlags & 4;
        bool moveBound;
        bool kAtLower = false;
        if (colBasis) {
            const uint8_t st = basisBits(colBasis[k]);
            kAtLower = st == 3;
            moveBound = (st == 3 && lowerFromE) || (st == 2 && upperFromE);
        } else {
            kAtLower = dk >= 0.0 && lowerFromE;
            moveBound = (dk >= 0.0 && lowerFromE) || (dk <= 0.0 && upperFromE);
        }
        if (moveBound) {
            w.rowDual[r] = dk / ak + rho;
            w.reducedCost[e] = -dk * ae / ak;
            w.reducedCost[k] = 0.0;
            // x_e sits on the bound that gave k its bound, up to rounding.
            const bool eAtLower = kAtLower != bool(d->boundFlags & 1);
            const double eBound = eAtLower ? d->elimLower : d->elimUpper;
            if (std::fabs(w.colPrimal[e] - eBound) <= rounding) w.colPrimal[e] = eBound;
            if (colBasis) {
                setBasisBits(colBasis[k], 1);
                setBasisBits(colBasis[e], eAtLower ? 3 : 2);
            }
        } else {
            w.rowDual[r] = rho;
            w.reducedCost[e] = 0.0;
            if (colBasis) setBasisBits(colBasis[e], 1);
            if (d->coneMerged) {
                // The merged member's dual z stands for the pair too: (z_k, z_e) = z (1, -a_k/a_e) / s
                // keeps the dual in the cone and complementary to (x_k, x_e). Moving
                // dk (a_k/a_e)^2 / s^2 of d_k into y_r keeps d = c - A'y.
                const double ratio = ak / ae;
                const double zk = dk / (1.0 + ratio * ratio);
                w.rowDual[r] += (dk - zk) / ak;
                w.reducedCost[k] = zk;
                w.reducedCost[e] = -ratio * zk;
            }
        }
        if (rowBasis) setBasisBits(rowBasis[r], w.rowDual[r] > 0.0 ? 3 : 2);
    }
}

}  // namespace Tarvo

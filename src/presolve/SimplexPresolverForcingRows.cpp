// Rows compared with their activity bounds: a row that can never be violated is removed; a
// row whose side equals an extreme activity fixes all its columns at the bounds attaining it.
#include <cfloat>
#include <cmath>

#include "core/RunStop.h"
#include "presolve/PresolveActions.h"
#include "presolve/SimplexPresolver.h"

namespace Tarvo {

PresolveActionPtr SimplexPresolver::removeForcingRows(const PresolveSettings& settings, PresolveActionPtr previous) {
    if (!settings.enableForcingRows) return previous;
    using Record = PresolveForcingRowsAction::ForcingRowRecord;
    auto action = std::make_shared<PresolveForcingRowsAction>(previous);
    std::vector<int32_t> redundant;
    int32_t* dropCount = rowIntWork.data();
    int32_t* touched = rowIntWork.data() + numRows;
    int32_t numTouched = 0;
    const double t = boundTol;

    for (int32_t i : activeRows) {
        RunStop::count(1 + rowLength[size_t(i)]);
        const int32_t begin = rowStart[size_t(i)], length = rowLength[size_t(i)];
        if (length == 0) continue;
        bool tiny = false;
        for (int32_t p = begin; p < begin + length && !tiny; ++p) tiny = std::fabs(rowValue[size_t(p)]) < 1e-10;
        if (tiny) continue;
        const uint8_t status = rowStatus[size_t(i)];
        const bool minStale = !(status & PresolveMark::MinActValid), maxStale = !(status & PresolveMark::MaxActValid);
        if (minStale || maxStale) computeRowActivity(i, (minStale ? 1 : 0) | (maxStale ? 2 : 0));
        const double minAct = minActFinite[size_t(i)], maxAct = maxActFinite[size_t(i)];
        const int32_t minInf = minActInf[size_t(i)], maxInf = maxActInf[size_t(i)];
        const double lo = rowLower[size_t(i)], up = rowUpper[size_t(i)];
        const bool loFinite = rowHasFiniteLower(i), upFinite = rowHasFiniteUpper(i);
        if ((maxInf == 0 && loFinite && lo > maxAct + t) || (minInf == 0 && upFinite && minAct - t > up))
            throw PresolvePrimalInfeasibleException();
        const bool lowerRedundant = !loFinite || (minInf == 0 && lo <= minAct + 0.01 * t);
        const bool upperRedundant = !upFinite || (maxInf == 0 && up >= maxAct - 0.01 * t);
        if (lowerRedundant && upperRedundant) {
            redundant.push_back(i);
            continue;
        }
        const bool forcingLower = maxInf == 0 && loFinite && std::fabs(lo - maxAct) < 1e-11;
        const bool forcingUpper = minInf == 0 && upFinite && std::fabs(up - minAct) < 1e-11;
        if (!forcingLower && !forcingUpper) continue;

        Record record;
        record.row = i;
        record.atLowerSide = forcingLower ? 1 : 0;
        for (int32_t p = begin; p < begin + length; ++p) {
            const int32_t j = rowColIndex[size_t(p)];
            if (colStatus[size_t(j)] & PresolveMark::Removed) continue;
            colStatus[size_t(j)] |= PresolveMark::Removed;
            const double a = rowValue[size_t(p)];
            record.column.push_back(j);
            record.coefficient.push_back(a);
            record.savedLower.push_back(colLower[size_t(j)]);
            record.savedUpper.push_back(colUpper[size_t(j)]);
            if ((a > 0.0) == bool(record.atLowerSide)) {
                colLower[size_t(j)] = colUpper[size_t(j)];
                hasFiniteLower[size_t(j)] = 1;
            } else {
                colUpper[size_t(j)] = colLower[size_t(j)];
                hasFiniteUpper[size_t(j)] = 1;
            }
            record.entryStart.push_back(int32_t(record.entryRow.size()));
            const int32_t colBegin = colStart[size_t(j)], colEnd = colBegin + colLength[size_t(j)];
            for (int32_t q = colBegin; q < colEnd; ++q) {
                const int32_t r = colRowIndex[size_t(q)];
                record.entryRow.push_back(r);
                record.entryValue.push_back(colValue[size_t(q)]);
                countForDrop(rowStatus.data(), r, touched, numTouched, dropCount);
                rowStatus[size_t(r)] &= uint8_t(~PresolveMark::CacheBits);
            }
            colLength[size_t(j)] = 0;
            unlinkVector(colLink.data(), j);
            if (hasQuadratic()) {
                record.qStart.push_back(int32_t(record.qRow.size()));
                const int32_t qBegin = qStart[size_t(j)];
                for (int32_t q = qBegin; q < qBegin + qLength[size_t(j)]; ++q) {
                    record.qRow.push_back(qRowIndex[size_t(q)]);
                    record.qValue.push_back(qValue[size_t(q)]);
                }
            }
        }
        record.entryStart.push_back(int32_t(record.entryRow.size()));
        if (hasQuadratic()) record.qStart.push_back(int32_t(record.qRow.size()));
        action->records.push_back(std::move(record));
    }

    // Move the fixed columns' values into the row sides.
    for (Record& record : action->records) {
        for (size_t c = 0; c < record.column.size(); ++c) {
            const double v = colLower[size_t(record.column[c])];
            for (int32_t e = record.entryStart[c]; e < record.entryStart[c + 1]; ++e) {
                const int32_t r = record.entryRow[size_t(e)];
                const double a = record.entryValue[size_t(e)];
                if (rowHasFiniteLower(r)) rowLower[size_t(r)] -= a * v;
                if (rowHasFiniteUpper(r)) rowUpper[size_t(r)] -= a * v;
            }
        }
    }
    for (Record& record : action->records) {
        record.residualLower = rowLower[size_t(record.row)];
        record.residualUpper = rowUpper[size_t(record.row)];
    }
    dropMarkedColumnsFromRows(touched, numTouched, dropCount);

    PresolveActionPtr head = std::move(previous);
    if (!action->records.empty()) head = std::move(action);
    if (!redundant.empty())
        head = removeRows(redundant.data(), int32_t(redundant.size()), std::move(head), colIntWork.data());
    return head;
}

void PresolveForcingRowsAction::undo(PresolveProblem& w) {
    uint8_t* colBasis = w.colBasis();
    uint8_t* rowBasis = w.rowBasis();
    for (auto record = records.rbegin(); record != records.rend(); ++record) {
        const size_t row = size_t(record->row);
        w.rowLower[row] = record->residualLower;
        w.rowUpper[row] = record->residualUpper;
        w.rowActivity[row] = record->atLowerSide ? record->residualLower : record->residualUpper;
        const size_t k = record->column.size();
        std::vector<double> d(k);
        for (size_t c = 0; c < k; ++c) {
            const size_t j = size_t(record->column[c]);
            const double a = record->coefficient[c];
            const bool atUpper = (a > 0.0) == bool(record->atLowerSide);
            w.colLower[j] = record->savedLower[c];
            w.colUpper[j] = record->savedUpper[c];
            const double v = atUpper ? record->savedUpper[c] : record->savedLower[c];
            w.colPrimal[j] = v;
            double dj = w.cost[j];
            for (int32_t e = record->entryStart[c]; e < record->entryStart[c + 1]; ++e) {
                const size_t r = size_t(record->entryRow[size_t(e)]);
                const double value = record->entryValue[size_t(e)];
                if (w.rowLower[r] > -DBL_MAX) w.rowLower[r] += value * v;
                if (w.rowUpper[r] < DBL_MAX) w.rowUpper[r] += value * v;
                dj -= value * w.rowDual[r];
                w.rowActivity[r] += value * v;
            }
            if (!record->qStart.empty())
                for (int32_t q = record->qStart[c]; q < record->qStart[c + 1]; ++q)
                    dj += w.colPrimal[size_t(record->qRow[size_t(q)])] * record->qValue[size_t(q)];
            if (colBasis) setBasisBits(colBasis[j], atUpper ? 2 : 3);
            d[c] = dj;
        }
        // The row's dual: the largest positive (lower side) or smallest negative (upper
        // side) ratio d_j / a_j makes its column basic and keeps every other sign right.
        size_t chosen = k;
        double rho = 0.0;
        for (size_t c = 0; c < k; ++c) {
            const double ratio = d[c] / record->coefficient[c];
            if (record->atLowerSide ? ratio > rho : ratio < rho) rho = ratio, chosen = c;
        }
        if (chosen < k) {
            if (colBasis) setBasisBits(colBasis[size_t(record->column[chosen])], 1);
            if (rowBasis) setBasisBits(rowBasis[row], record->atLowerSide ? 3 : 2);
            w.rowDual[row] = rho;
            for (size_t c = 0; c < k; ++c) d[c] -= rho * record->coefficient[c];
        } else {
            if (rowBasis) setBasisBits(rowBasis[row], 1);
            w.rowDual[row] = 0.0;
        }
        for (size_t c = 0; c < k; ++c) w.reducedCost[size_t(record->column[c])] = d[c];
    }
}

}  // namespace Tarvo

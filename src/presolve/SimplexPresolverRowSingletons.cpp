// Rows with a single entry become bounds of their column; columns whose bounds meet are
// removed at that value.
#include <cfloat>
#include <cmath>

#include "core/RunStop.h"
#include "presolve/PresolveActions.h"
#include "presolve/SimplexPresolver.h"

namespace Tarvo {

namespace {

// side / |a| kept within the finite doubles.
double clampedQuotient(double side, double a) {
    const double q = side / std::fabs(a);
    return q > DBL_MAX ? DBL_MAX : q < -DBL_MAX ? -DBL_MAX : q;
}

}  // namespace

PresolveActionPtr SimplexPresolver::removeRowSingletons(const PresolveSettings& settings, PresolveActionPtr previous,
                                                        uint8_t& repeat) {
    repeat = 0;
    if (!settings.enableSingletons) return previous;
    using Record = PresolveRowSingletonAction::RowSingletonRecord;
    std::vector<Record> records;
    int32_t* dropCount = colIntWork.data();
    int32_t* touched = colIntWork.data() + numCols;
    int32_t* toFix = colIntWork.data() + 2 * size_t(numCols);
    int32_t numTouched = 0, numFix = 0;

    for (int32_t i : activeRows) {
        RunStop::count(2);
        if (rowLength[size_t(i)] != 1) continue;
        const int32_t p = rowStart[size_t(i)];
        const int32_t j = rowColIndex[size_t(p)];
        const double a = rowValue[size_t(p)];
        double& l = colLower[size_t(j)];
        double& u = colUpper[size_t(j)];
        if (std::fabs(a) < 1e-8 || std::fabs(u - l) < 1e-11) continue;
        Record record{l, u, rowLower[size_t(i)], rowUpper[size_t(i)], a, j, i, 0, 0};
        rowStatus[size_t(i)] |= PresolveMark::Removed;
        countForDrop(colStatus.data(), j, touched, numTouched, dropCount);

        const double lo = a < 0.0 ? -rowUpper[size_t(i)] : rowLower[size_t(i)];
        const double up = a < 0.0 ? -rowLower[size_t(i)] : rowUpper[size_t(i)];
        const double impliedLower = lo <= -DBL_MAX ? -DBL_MAX : clampedQuotient(lo, a);
        const double impliedUpper = up >= DBL_MAX ? DBL_MAX : clampedQuotient(up, a);
        bool changed = false;
        if (impliedLower > l && impliedLower > -kProblemInfinity) {
            l = impliedLower;
            record.lowerFromRow = 1;
            hasFiniteLower[size_t(j)] = 1;
            changed = true;
        }
        if (impliedUpper < u && impliedUpper < kProblemInfinity) {
            u = impliedUpper;
            record.upperFromRow = 1;
            hasFiniteUpper[size_t(j)] = 1;
            changed = true;
        }
        if (changed) {
            const int32_t begin = colStart[size_t(j)];
            for (int32_t q = begin; q < begin + colLength[size_t(j)]; ++q) queueRow(colRowIndex[size_t(q)]);
        }
        if (std::fabs(u - l) < 1e-11) {
            toFix[numFix++] = j;
        } else if (l > u) {
            if (l >= u + boundTol) throw PresolvePrimalInfeasibleException();
            const double nearest = std::floor(l + 0.5);
            if (std::fabs(nearest - u) < boundTol) l = u = nearest;
            else l = u;
            toFix[numFix++] = j;
        }
        records.push_back(record);
        rowLength[size_t(i)] = 0;
        unlinkVector(rowLink.data(), i);
        rowLower[size_t(i)] = rowUpper[size_t(i)] = 0.0;
    }

    dropMarkedRowsFromColumns(touched, numTouched, dropCount, true);
    if (records.empty()) return previous;
    PresolveActionPtr head = std::make_shared<PresolveRowSingletonAction>(std::move(previous), std::move(records));
    if (numFix > 0) head = removeColumnsAtLower(settings, toFix, numFix, std::move(head), rowIntWork.data());
    return head;
}

void PresolveRowSingletonAction::undo(PresolveProblem& w) {
    uint8_t* colBasis = w.colBasis();
    uint8_t* rowBasis = w.rowBasis();
    for (auto record = records.rbegin(); record != records.rend(); ++record) {
        const size_t i = size_t(record->row), j = size_t(record->column);
        const double a = record->coefficient;
        w.rowLower[i] = record->savedRowLower;
        w.rowUpper[i] = record->savedRowUpper;
        w.colLower[j] = record->oldColLower;
        w.colUpper[j] = record->oldColUpper;
        w.rowActivity[i] = a * w.colPrimal[j];
        double& d = w.reducedCost[j];
        if (colBasis) {
            const uint8_t status = basisBits(colBasis[j]);
            if ((status == 3 && record->lowerFromRow) || (status == 2 && record->upperFromRow)) {
                w.rowDual[i] = d / a;
                d = 0.0;
                setBasisBits(colBasis[j], 1);
                const double s = status == 3 ? 1.0 : -1.0;
                if (rowBasis) setBasisBits(rowBasis[i], s * a > 0.0 ? 3 : 2);
            } else {
                w.rowDual[i] = 0.0;
            }
        } else if ((record->lowerFromRow && d >= 0.0) || (record->upperFromRow && d <= 0.0)) {
            w.rowDual[i] = d / a;
            d = 0.0;
        }
    }
}

}  // namespace Tarvo

// Rows whose activity range, from the column bounds, cannot meet them (infeasible), always
// meets them (redundant), or touches a side only at one extreme (forcing every column to
// the bound that gives it).
#include <cmath>

#include "core/RunStop.h"
#include "model/ProblemData.h"
#include "presolve/PostsolveSteps.h"

namespace Tarvo {

StepPtr LpPresolver::removeForcingRows(StepPtr chain) {
    const double tol = tinyTolerance, M = kStoreInfinity;
    const bool keepGoing = options & PresolveOption::KeepGoing;
    auto step = std::make_unique<ForcingRowStep>();
    std::vector<int32_t> redundant, fixed;
    auto hasRemovedColumn = [&](int32_t i) {
        if (!anyRemoved) return false;
        const int32_t begin = rowStart[size_t(i)], end = begin + rowLength[size_t(i)];
        for (int32_t e = begin; e < end; ++e)
            if (colFlags[size_t(rowCol[size_t(e)])] & LineFlag::Removed) return true;
        return false;
    };
    for (int32_t k = 0; k < numActiveRows; ++k) {
        RunStop::count(1 + rowLength[size_t(activeRows[size_t(k)])]);
        const int32_t i = activeRows[size_t(k)];
        if (rowLength[size_t(i)] == 0) continue;
        const int32_t begin = rowStart[size_t(i)], end = begin + rowLength[size_t(i)];
        double maxAct = 0.0, minAct = 0.0;
        bool maxInf = false, minInf = false;
        for (int32_t e = begin; e < end && !(maxInf && minInf); ++e) {
            const int32_t c = rowCol[size_t(e)];
            const double a = rowValue[size_t(e)];
            const double up = a > 0 ? colUpper[size_t(c)] : colLower[size_t(c)];
            const double down = a > 0 ? colLower[size_t(c)] : colUpper[size_t(c)];
            if (std::fabs(up) > kProblemInfinity) maxInf = true;
            else maxAct += a * up;
            if (std::fabs(down) > kProblemInfinity) minInf = true;
            else minAct += a * down;
        }
        if (maxInf) maxAct = M;
        if (minInf) minAct = -M;
        const double lower = rowLower[size_t(i)], upper = rowUpper[size_t(i)];
        if ((maxAct <= kProblemInfinity && maxAct + tol < lower) || (minAct >= -kProblemInfinity && minAct - tol > upper)) {
            if (keepGoing) continue;
            presolveStatus |= 1;
            break;
        }
        const double F = 0.01 * tol;
        if ((lower < -kProblemInfinity || (minAct >= -kProblemInfinity && minAct + F >= lower)) &&
            (upper > kProblemInfinity || (maxAct <= kProblemInfinity && maxAct - F <= upper))) {
            if (!hasRemovedColumn(i)) redundant.push_back(i);
            continue;
        }
        const bool H = maxAct <= kProblemInfinity && std::fabs(lower - maxAct) < 1e-11;
        const bool I = minAct >= -kProblemInfinity && std::fabs(upper - minAct) < 1e-11;
        if (!H && !I) continue;
        if (hasRemovedColumn(i)) continue;
        ForcingRowStep::ForcingRowRecord record;
        record.atLowerActivity = H;
        record.row = i;
        const int32_t n = end - begin;
        record.columns.resize(size_t(n));
        record.savedBounds.resize(size_t(n));
        record.coefficients.resize(size_t(n));
        int32_t front = 0, back = n - 1;
        for (int32_t e = begin; e < end; ++e) {
            const int32_t c = rowCol[size_t(e)];
            const double a = rowValue[size_t(e)];
            const bool toLower = H ? a <= 0 : a > 0;
            const bool differed = colLower[size_t(c)] != colUpper[size_t(c)];
            const int32_t at = toLower ? front++ : back--;
            record.columns[size_t(at)] = c;
            record.coefficients[size_t(at)] = a;
            if (toLower) {
                record.savedBounds[size_t(at)] = colUpper[size_t(c)];
                if (!colSolution.empty()) colSolution[size_t(c)] = colLower[size_t(c)];
                colUpper[size_t(c)] = colLower[size_t(c)];
            } else {
                record.savedBounds[size_t(at)] = colLower[size_t(c)];
                if (!colSolution.empty()) colSolution[size_t(c)] = colUpper[size_t(c)];
                colLower[size_t(c)] = colUpper[size_t(c)];
            }
            if (differed) {
                fixed.push_back(c);
                queueColumn(c);
            }
        }
        record.lowerCount = front;
        record.upperCount = n - front;
        step->records.push_back(std::move(record));
    }
    if (presolveStatus != 0) return chain;
    if (!step->records.empty()) {
        step->next = std::move(chain);
        chain = std::move(step);
    }
    if (!redundant.empty()) chain = removeRows(redundant.data(), int32_t(redundant.size()), std::move(chain));
    int32_t count = int32_t(fixed.size());
    if (count > 0)
        if (auto eliminated = eliminateFixedColumns(fixed.data(), count, chain)) chain = std::move(eliminated);
    return chain;
}

void ForcingRowStep::undo(LpPresolver& s) {
    const bool statuses = s.hasStatus();
    const double c = s.primalTolerance;
    for (size_t n = records.size(); n-- > 0;) {
        const ForcingRowRecord& r = records[n];
        const int32_t total = r.lowerCount + r.upperCount;
        bool anyBasic = false;
        int32_t chosen = -1;
        double best = 0.0;
        for (int32_t p = 0; p < total; ++p) {
            const int32_t j = r.columns[size_t(p)];
            const bool lowerGroup = p < r.lowerCount;
            if (lowerGroup) s.colUpper[size_t(j)] = r.savedBounds[size_t(p)];
            else s.colLower[size_t(j)] = r.savedBounds[size_t(p)];
            if (!statuses) continue;
            const uint8_t st = s.statusOfColumn(j);
            if (st == 1) anyBasic = true;
            if (st == 2 || st == 3 || st >= 5) {
                s.setColumnStatus(j, lowerGroup ? 3 : 2);
                const double a = r.coefficients[size_t(p)];
                if (std::fabs(a) > (lowerGroup ? 1e-10 : 1e-5) && s.colUpper[size_t(j)] - s.colLower[size_t(j)] > c) {
                    const double t = s.reducedCost[size_t(j)] / a;
                    const bool better = r.atLowerActivity ? t > 0 && (chosen < 0 || t > best)
                                                          : t < 0 && (chosen < 0 || t < best);
                    if (better) {
                        best = t;
                        chosen = j;
                    }
                }
            }
        }
        s.rowActivity[size_t(r.row)] = r.atLowerActivity ? s.rowLower[size_t(r.row)] : s.rowUpper[size_t(r.row)];
        if (!statuses) continue;
        if (anyBasic || chosen < 0) {
            s.setRowStatus(r.row, 1);
            s.rowDual[size_t(r.row)] = 0.0;
            continue;
        }
        s.setRowStatus(r.row, r.atLowerActivity ? 3 : 2);
        s.setColumnStatus(chosen, 1);
        s.rowDual[size_t(r.row)] = best;
        for (int32_t p = 0; p < total; ++p) s.reducedCost[size_t(r.columns[size_t(p)])] -= best * r.coefficients[size_t(p)];
        s.reducedCost[size_t(chosen)] = 0.0;
        for (int32_t p = 0; p < total; ++p)
            if (r.columns[size_t(p)] != chosen) s.setColumnStatusFromValue(r.columns[size_t(p)]);
    }
}

}  // namespace Tarvo

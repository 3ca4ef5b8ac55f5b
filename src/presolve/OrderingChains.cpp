// Ordering chains: a cost-free column x_j whose only rows are x_j - x_m >= 0 and
// x_o - x_j >= 0 says x_m <= x_j <= x_o. When x_j's bounds contain x_m's lower and x_o's
// upper bound, x_j can always be placed at x_m: it leaves both rows, the first row is emptied
// and the second keeps x_m <= x_o.
#include <cmath>

#include "core/RunStop.h"
#include "model/ModelResult.h"
#include "presolve/PostsolveSteps.h"

namespace Tarvo {
namespace {

constexpr double kSideLimit = 1e20;

// The entry of row i other than column j, when row i holds exactly j and one other column
// with coefficients of magnitude 1 and opposite signs: its column, and j's coefficient.
bool differencePartner(const LpPresolver& s, int32_t i, int32_t j, int32_t& other, double& jValue) {
    if (s.rowLength[size_t(i)] != 2) return false;
    const int32_t e = s.rowStart[size_t(i)];
    const int32_t c0 = s.rowCol[size_t(e)], c1 = s.rowCol[size_t(e + 1)];
    const double v0 = s.rowValue[size_t(e)], v1 = s.rowValue[size_t(e + 1)];
    if (v0 != -v1 || std::fabs(v0) != 1.0) return false;
    if (c0 == j) {
        other = c1;
        jValue = v0;
    } else if (c1 == j) {
        other = c0;
        jValue = v1;
    } else {
        return false;
    }
    return true;
}

bool isLowerSideOnly(const LpPresolver& s, int32_t i) {
    return s.rowLower[size_t(i)] == 0.0 && s.rowUpper[size_t(i)] >= kSideLimit;
}

}  // namespace

StepPtr LpPresolver::contractOrderingChains(StepPtr chain) {
    std::vector<uint8_t> usedRow(size_t(numRows), 0);
    auto step = std::make_unique<OrderingChainStep>();
    for (int32_t k = 0; k < numActiveCols; ++k) {
        RunStop::count(2);
        const int32_t j = activeCols[size_t(k)];
        if (hasQuadratic(j) || isRemovedColumn(j) || cost[size_t(j)] != 0.0 || colLength[size_t(j)] != 2) continue;
        const int32_t ra = colRow[size_t(colStart[size_t(j)])], rb = colRow[size_t(colStart[size_t(j)] + 1)];
        if (usedRow[size_t(ra)] || usedRow[size_t(rb)]) continue;
        int32_t otherA = -1, otherB = -1;
        double ja = 0.0, jb = 0.0;
        if (!differencePartner(*this, ra, j, otherA, ja) || !differencePartner(*this, rb, j, otherB, jb)) continue;
        if (ja == jb) continue;
        // The row where x_j has +1 is x_j - x_m >= 0, the other x_o - x_j >= 0.
        const int32_t lowerRow = ja > 0 ? ra : rb, upperRow = ja > 0 ? rb : ra;
        const int32_t m = ja > 0 ? otherA : otherB, o = ja > 0 ? otherB : otherA;
        if (m == o || !isLowerSideOnly(*this, lowerRow) || !isLowerSideOnly(*this, upperRow)) continue;
        // x_j := x_m must stay within x_j's bounds for every x_m <= x_o the reduced model allows.
        if (!(colLower[size_t(j)] <= colLower[size_t(m)] && colUpper[size_t(j)] >= colUpper[size_t(o)])) continue;

        OrderingChainStep::Record record{j, lowerRow, upperRow, m, o, rowUpper[size_t(lowerRow)],
                                         rowUpper[size_t(upperRow)]};
        removeColumnEntry(j, lowerRow);
        removeColumnEntry(m, lowerRow);
        rowLength[size_t(lowerRow)] = 0;
        rowLower[size_t(lowerRow)] = -kStoreInfinity;
        rowUpper[size_t(lowerRow)] = kStoreInfinity;
        removeColumnEntry(j, upperRow);
        removeRowEntry(upperRow, j);
        appendToRow(upperRow, m, -1.0);
        appendToColumn(m, upperRow, -1.0);
        usedRow[size_t(lowerRow)] = usedRow[size_t(upperRow)] = 1;
        step->records.push_back(record);
    }
    if (step->records.empty()) return chain;
    step->next = std::move(chain);
    return step;
}

void OrderingChainStep::undo(LpPresolver& s) {
    for (auto r = records.rbegin(); r != records.rend(); ++r) {
        const int32_t j = r->column, m = r->below, o = r->above;
        s.unlinkColumnEntry(r->upperRow, m);
        s.pushColumnEntry(j, r->upperRow, -1.0);
        s.pushColumnEntry(j, r->lowerRow, 1.0);
        s.pushColumnEntry(m, r->lowerRow, -1.0);
        s.rowLower[size_t(r->lowerRow)] = 0.0;
        s.rowUpper[size_t(r->lowerRow)] = r->lowerRowUpper;
        s.rowUpper[size_t(r->upperRow)] = r->upperRowUpper;
        if (s.hasSolution()) {
            s.colSolution[size_t(j)] = s.colSolution[size_t(m)];
            s.rowActivity[size_t(r->lowerRow)] = 0.0;
            s.rowActivity[size_t(r->upperRow)] = s.colSolution[size_t(o)] - s.colSolution[size_t(j)];
            s.rowDual[size_t(r->lowerRow)] = s.rowDual[size_t(r->upperRow)];
            if (!s.reducedCost.empty()) s.reducedCost[size_t(j)] = 0.0;
        }
        if (s.hasStatus()) {
            s.setColumnStatus(j, BasisStatus::Basic);
            s.setRowStatus(r->lowerRow, BasisStatus::AtLower);
        }
    }
}

}  // namespace Tarvo

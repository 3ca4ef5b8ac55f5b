#include "simplex/lu/BasisSolverAdapter.h"

#include <algorithm>

namespace Tarvo {

BasisSolverAdapter::BasisSolverAdapter(BasisFactor& factor) : factor_(factor), work_(ownWork_), rhs_(ownRhs_) {}

BasisSolverAdapter::BasisSolverAdapter(BasisFactor& factor, UnpackedVector& work, UnpackedVector& rhs)
    : factor_(factor), work_(work), rhs_(rhs) {}

void BasisSolverAdapter::reserve() {
    const int needed = std::max(factor_.rowSlotCapacity, factor_.rowCount) + 1;
    if (work_.dimension < needed) work_.reserve(needed);
    if (rhs_.dimension < needed) rhs_.reserve(needed);
}

void BasisSolverAdapter::solveDense(double* work) {
    const int m = factor_.rowCount;
    if (m == 0) return;
    reserve();
    for (int i = 0; i < m; ++i)
        if (work[i] != 0.0) {
            rhs_.indices[rhs_.count++] = i;
            rhs_.values[i] = work[i];
        }
    factor_.ftranUnpacked(work_, rhs_);
    std::fill(work, work + m, 0.0);
    for (int k = 0; k < rhs_.count; ++k) work[rhs_.indices[k]] = rhs_.values[rhs_.indices[k]];
    rhs_.clear();
}

void BasisSolverAdapter::solveTransposed(const double* values, const int32_t* positions, int32_t count, double* y) {
    const int m = factor_.rowCount;
    std::fill(y, y + m, 0.0);
    if (m == 0) return;
    reserve();
    for (int k = 0; k < count; ++k) {
        const int p = positions[k];
        if (values[p] == 0.0) continue;
        rhs_.accumulate(p, values[p]);
    }
    factor_.btranUnpacked(work_, rhs_);
    for (int k = 0; k < rhs_.count; ++k) y[rhs_.indices[k]] = rhs_.values[rhs_.indices[k]];
    rhs_.clear();
}

}  // namespace Tarvo

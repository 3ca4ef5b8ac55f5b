#include "simplex/FactorSolveAdapter.h"

#include <algorithm>

namespace Tarvo {

void FactorSolveAdapter::solveDense(double* values) {
    const int m = factor_.rowCount;
    if (m == 0) return;
    rhs_.clear();
    for (int i = 0; i < m; ++i) {
        if (values[i] == 0.0) continue;
        rhs_.indices[rhs_.count++] = i;
        rhs_.values[i] = values[i];
    }
    factor_.ftranUnpacked(work_, rhs_);
    std::fill(values, values + m, 0.0);
    for (int k = 0; k < rhs_.count; ++k) values[rhs_.indices[k]] = rhs_.values[rhs_.indices[k]];
    rhs_.clear();
}

void FactorSolveAdapter::solveTransposed(const double* values, const int32_t* positions, int32_t count,
                                         double* y) {
    const int m = factor_.rowCount;
    if (m == 0) return;
    rhs_.clear();
    for (int k = 0; k < count; ++k) {
        const int p = positions[k];
        if (values[p] == 0.0) continue;
        rhs_.indices[rhs_.count++] = p;
        rhs_.values[p] = values[p];
    }
    factor_.btranUnpacked(work_, rhs_);
    std::fill(y, y + m, 0.0);
    for (int k = 0; k < rhs_.count; ++k) y[rhs_.indices[k]] = rhs_.values[rhs_.indices[k]];
    rhs_.clear();
}

}  // namespace Tarvo

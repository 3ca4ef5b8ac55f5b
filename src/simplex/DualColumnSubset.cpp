#include "simplex/DualColumnSubset.h"

#include <cmath>
#include <new>

#include "model/ProblemData.h"
#include "simplex/SimplexMatrix.h"

namespace Tarvo {

std::unique_ptr<DualColumnSubset> buildDualColumnSubset(const ProblemData& problem, const double* d, double limit) {
    const int n = problem.numColumns();
    const int32_t* starts = problem.columnStarts();
    std::vector<int32_t> selected;
    int64_t nonzeros = 0;
    for (int j = 0; j < n; ++j) {
        if (!(std::fabs(d[j]) < limit)) continue;
        selected.push_back(j);
        nonzeros += starts[j + 1] - starts[j];
    }
    if (int64_t(selected.size()) <= n / 10 || double(nonzeros) > 0.9 * problem.numNonzeros()) return nullptr;
    auto subset = std::make_unique<DualColumnSubset>();
    try {
        subset->matrix = createColumnSubsetMatrix(int(selected.size()), selected.data(), problem);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (!subset->matrix) return nullptr;
    subset->columns = std::move(selected);
    return subset;
}

}  // namespace Tarvo

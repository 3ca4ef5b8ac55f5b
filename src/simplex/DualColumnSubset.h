#pragma once
#include <cstdint>
#include <memory>
#include <vector>

namespace Tarvo {

class ProblemData;
class SimplexMatrix;

// A matrix operator over the structural columns with small reduced costs, and the column
// index of each of its positions; the dual engine forms pivot rows over it on wide models.
struct DualColumnSubset {
    std::unique_ptr<SimplexMatrix> matrix;
    std::vector<int32_t> columns;
};

// The columns j with |d_j| < limit; none when they are at most a tenth of the columns or
// hold more than 90 % of the non-zeros, or when the operator cannot be built.
std::unique_ptr<DualColumnSubset> buildDualColumnSubset(const ProblemData& problem, const double* reducedCosts,
                                                        double limit);

}  // namespace Tarvo

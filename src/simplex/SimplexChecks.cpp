// Invariant checks of the simplex engines in the checking build: the values an engine keeps
// up to date iteration by iteration against their fresh forms from the basis factor.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/Checks.h"
#include "model/ProblemData.h"
#include "simplex/SimplexEngine.h"
#include "simplex/SimplexMatrix.h"
#include "simplex/lu/BasisFactor.h"

namespace Tarvo {

namespace {

// Iterations between two checks of an engine run.
constexpr int kCheckEvery = 8;
// Largest relative disagreement of kept and fresh values: far beyond the drift the engines
// allow between two recomputations, far below what a wrong update leaves.
constexpr double kDisagreementLimit = 1e-3;

}  // namespace

double SimplexEngine::basicValueDisagreement() {
    const int n = columnCount, m = rowCount;
    if (m == 0) return 0.0;
    const double* x = result->primal.data();
    const uint8_t* status = result->basis.data();
    const int32_t* head = result->basisHeader.data();
    const CompressedSparseMatrix& a = matrix->columnwise();
    // B x_B = -N x_N: the slack of row i has column -e_i.
    std::vector<double> rhs(size_t(m), 0.0), size(size_t(m), 0.0);
    for (int j = 0; j < n + m; ++j) {
        if (status[j] == BasisStatus::Basic) continue;
        if (j >= n) {
            rhs[size_t(j - n)] += x[j];
            size[size_t(j - n)] += std::fabs(x[j]);
            continue;
        }
        for (int k = a.columnStarts[j]; k < a.columnStarts[j + 1]; ++k) {
            rhs[size_t(a.rowIndices[k])] -= a.values[k] * x[j];
            size[size_t(a.rowIndices[k])] += std::fabs(a.values[k] * x[j]);
        }
    }
    const double scale = 1.0 + *std::max_element(size.begin(), size.end());
    // The fresh form with the one step of refinement the recomputation of basic values takes:
    // on a basis of large and small entries one solve alone can miss by more than the limit.
    const std::vector<double> original = rhs;
    solveDense(*basisFactor, rhs, false);
    std::vector<double> residual = original;
    for (int p = 0; p < m; ++p) {
        const int j = head[p];
        if (j >= n) {
            residual[size_t(j - n)] += rhs[size_t(p)];
            continue;
        }
        for (int k = a.columnStarts[j]; k < a.columnStarts[j + 1]; ++k)
            residual[size_t(a.rowIndices[k])] -= a.values[k] * rhs[size_t(p)];
    }
    solveDense(*basisFactor, residual, false);
    for (int p = 0; p < m; ++p) rhs[size_t(p)] += residual[size_t(p)];
    double worst = 0.0;
    for (int p = 0; p < m; ++p) {
        const double kept = x[head[p]];
        worst = std::max(worst, std::fabs(rhs[size_t(p)] - kept) / (scale + std::fabs(kept)));
    }
    return worst;
}

double SimplexEngine::reducedCostDisagreement() {
    const int n = columnCount, m = rowCount;
    if (m == 0) return 0.0;
    const double* c = problem->objective();
    const double* d = result->dual.data();
    const uint8_t* status = result->basis.data();
    const int32_t* head = result->basisHeader.data();
    const CompressedSparseMatrix& a = matrix->columnwise();
    // Bᵀy = c_B - d_B (basic reduced costs the engine keeps count as cost changes).
    std::vector<double> y(static_cast<size_t>(m));
    for (int p = 0; p < m; ++p) y[size_t(p)] = c[head[p]] - d[head[p]];
    solveDense(*basisFactor, y, true);
    double worst = 0.0;
    for (int j = 0; j < n + m; ++j) {
        if (status[j] != BasisStatus::AtLower && status[j] != BasisStatus::AtUpper) continue;
        double fresh = c[j], size = std::fabs(c[j]);
        if (j >= n) {
            fresh += y[size_t(j - n)];
            size += std::fabs(y[size_t(j - n)]);
        } else {
            for (int k = a.columnStarts[j]; k < a.columnStarts[j + 1]; ++k) {
                fresh -= a.values[k] * y[size_t(a.rowIndices[k])];
                size += std::fabs(a.values[k] * y[size_t(a.rowIndices[k])]);
            }
        }
        worst = std::max(worst, std::fabs(d[j] - fresh) / (1.0 + size));
    }
    return worst;
}

void SimplexEngine::checkIterationInvariants(bool reducedCosts) {
    if (++checkedIterations_ % kCheckEvery != 0) return;
    const double values = basicValueDisagreement();
    TARVEX_CHECK(values <= kDisagreementLimit,
                 "basic values disagree with B⁻¹(−N x_N) by " + std::to_string(values) + " at iteration " +
                     std::to_string(result->simplexIterations));
    TARVEX_CHECK(matrix->rowPartitionAgrees(result->basis.data()),
                 "the nonbasic row partition disagrees with the statuses at iteration " +
                     std::to_string(result->simplexIterations));
    if (!reducedCosts) return;
    const double costs = reducedCostDisagreement();
    TARVEX_CHECK(costs <= kDisagreementLimit,
                 "reduced costs disagree with c − Aᵀy by " + std::to_string(costs) + " at iteration " +
                     std::to_string(result->simplexIterations));
}

}  // namespace Tarvo

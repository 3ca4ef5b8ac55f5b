// Invariant checks of the basis LU in the checking build: a fresh factorisation reproduces
// its basis on a random vector.
#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/Checks.h"
#include "simplex/lu/BasisFactor.h"

namespace Tarvo {

namespace {

// Visits the entries of the basis column of variable var (a slack holds the slack coefficient).
template <typename Visit>
void forEachEntry(const BasisProblemView& problem, double slackCoefficient, int var, Visit&& visit) {
    if (var >= problem.numCols) {
        visit(var - problem.numCols, slackCoefficient);
        return;
    }
    for (int32_t q = problem.colStart[var]; q < problem.colStart[var + 1]; ++q)
        if (problem.values[q] != 0.0 && !std::isnan(problem.values[q])) visit(problem.rowIndex[q], problem.values[q]);
}

}  // namespace

void solveDense(BasisFactor& factor, std::vector<double>& v, bool transposed) {
    const int m = int(v.size());
    UnpackedVector rhs, work;
    rhs.reserve(std::max(m, factor.rowSlotCapacity) + 1);
    work.reserve(std::max(m, factor.rowSlotCapacity) + 1);
    rhs.clear();
    work.clear();
    for (int i = 0; i < m; ++i)
        if (v[size_t(i)] != 0.0) {
            rhs.indices[rhs.count++] = i;
            rhs.values[i] = v[size_t(i)];
        }
    if (transposed) factor.BasisFactor::btranUnpacked(work, rhs);
    else factor.BasisFactor::ftranUnpacked(work, rhs);
    for (int i = 0; i < m; ++i) v[size_t(i)] = rhs.values[i];
}

double basisSolveResidual(BasisFactor& factor, const BasisProblemView& problem, double slackCoefficient,
                          const int32_t* basisHead, uint32_t seed) {
    const int m = problem.numRows;
    if (m == 0) return 0.0;
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);

    // b = B y for a random y by basis position.
    std::vector<double> y(static_cast<size_t>(m)), b(static_cast<size_t>(m), 0.0);
    for (double& v : y) v = uniform(random);
    double columnScale = 0.0;
    for (int p = 0; p < m; ++p)
        forEachEntry(problem, slackCoefficient, basisHead[p], [&](int row, double a) {
            b[size_t(row)] += a * y[size_t(p)];
            columnScale = std::max(columnScale, std::fabs(a));
        });

    // ŷ = B⁻¹ b by the factor's plain solve.
    std::vector<double> solution(b);
    solveDense(factor, solution, false);

    // |B ŷ - b| against the size of the terms.
    std::vector<double> r(b);
    double largestSolution = 0.0, largestRhs = 0.0;
    for (int p = 0; p < m; ++p) {
        const double v = solution[size_t(p)];
        largestSolution = std::max(largestSolution, std::fabs(v));
        forEachEntry(problem, slackCoefficient, basisHead[p], [&](int row, double a) { r[size_t(row)] -= a * v; });
    }
    double largestResidual = 0.0;
    for (int i = 0; i < m; ++i) {
        largestResidual = std::max(largestResidual, std::fabs(r[size_t(i)]));
        largestRhs = std::max(largestRhs, std::fabs(b[size_t(i)]));
    }
    return largestResidual / (largestRhs + columnScale * largestSolution + 1e-300);
}

void checkFactorReproducesBasis(BasisFactor& factor, const BasisProblemView& problem, double slackCoefficient,
                                const int32_t* basisHead) {
    const double residual = basisSolveResidual(factor, problem, slackCoefficient, basisHead, uint32_t(problem.numRows));
    TARVEX_CHECK(residual <= kFactorResidualLimit,
                 "basis LU does not reproduce B: relative residual " + std::to_string(residual) + " on " +
                     std::to_string(problem.numRows) + " rows");
}

}  // namespace Tarvo

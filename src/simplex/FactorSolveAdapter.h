#pragma once
#include "model/BasisServices.h"
#include "simplex/lu/BasisFactor.h"

namespace Tarvo {

// The simplex basis factor as the result object's recomputations see it: dense forward and
// sparse transposed solves through two work vectors of the run's pool (rhs holds the
// right-hand side, work is the solves' work vector; both are empty between calls).
class FactorSolveAdapter : public BasisFactorSolver {
public:
    FactorSolveAdapter(SimplexBasisFactor& factor, UnpackedVector& rhs, UnpackedVector& work)
        : factor_(factor), rhs_(rhs), work_(work) {}

    void solveDense(double* values) override;
    void solveTransposed(const double* values, const int32_t* positions, int32_t count, double* y) override;

private:
    SimplexBasisFactor& factor_;
    UnpackedVector& rhs_;
    UnpackedVector& work_;
};

}  // namespace Tarvo

#pragma once
#include "model/BasisServices.h"
#include "simplex/lu/BasisFactor.h"

namespace Tarvo {

// Lets the result object solve with a factorised basis through dense arrays.
class BasisSolverAdapter : public BasisFactorSolver {
public:
    explicit BasisSolverAdapter(BasisFactor& factor);
    void solveDense(double* work) override;
    void solveTransposed(const double* values, const int32_t* positions, int32_t count, double* y) override;

private:
    void reserve();
    BasisFactor& factor_;
    UnpackedVector work_;
    UnpackedVector rhs_;
};

}  // namespace Tarvo

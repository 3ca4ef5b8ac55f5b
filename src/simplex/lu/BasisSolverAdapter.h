#pragma once
#include "model/BasisServices.h"
#include "simplex/lu/BasisFactor.h"

namespace Tarvo {

// Lets the result object solve with a factorised basis through dense arrays.
class BasisSolverAdapter : public BasisFactorSolver {
public:
    // With work vectors of its own.
    explicit BasisSolverAdapter(BasisFactor& factor);
    // With the caller's work vectors (a run's pool), which outlive the adapter and keep their
    // storage from one adapter to the next; both must be empty between solves.
    BasisSolverAdapter(BasisFactor& factor, UnpackedVector& work, UnpackedVector& rhs);
    void solveDense(double* work) override;
    void solveTransposed(const double* values, const int32_t* positions, int32_t count, double* y) override;

private:
    void reserve();
    BasisFactor& factor_;
    UnpackedVector ownWork_;
    UnpackedVector ownRhs_;
    UnpackedVector& work_;
    UnpackedVector& rhs_;
};

}  // namespace Tarvo

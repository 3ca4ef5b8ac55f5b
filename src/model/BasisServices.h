#pragma once
#include <cstdint>

namespace Tarvo {

// What the result object needs from a factorised simplex basis. Variables run over the n
// columns and then the m rows; the column of row i's variable is -e_i, so basis position p
// holds the column of [A -I] of the variable that is basic there.
class BasisFactorSolver {
public:
    virtual ~BasisFactorSolver() = default;
    // Solves B z = r in place: `work` holds r by row on entry and z by basis position on
    // exit (m entries).
    virtual void solveDense(double* work) = 0;
    // Solves B^T y = c for a sparse c: values[p] for the `count` basis positions listed in
    // `positions` (the other entries of `values` are not read). Writes all m entries of y,
    // by row, into `y`.
    virtual void solveTransposed(const double* values, const int32_t* positions, int32_t count,
                                 double* y) = 0;
};

// What the result object needs from the constraint-matrix operator (structural columns).
class ConstraintMatrixProducts {
public:
    virtual ~ConstraintMatrixProducts() = default;
    // y += x * A v, with v over the n columns and y over the m rows.
    virtual void addScaledProduct(double x, const double* v, double* y) const = 0;
    // out[p] = sum over column cols[p] of y[i] * a(i, cols[p]), for p below k.
    virtual void columnDots(int32_t k, const int32_t* cols, const double* y,
                            double* out) const = 0;
};

}  // namespace Tarvo

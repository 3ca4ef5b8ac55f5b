#pragma once
// The quadratic reformulation of the interior QP flow: a test of Q for positive
// semidefiniteness by an up-looking sparse Cholesky factorisation, and optionally the
// rewrite of ½xᵀQx as ½yᵀy with y = Lᵀx.
#include <cstdint>
#include <memory>
#include <vector>

#include "solver/Module.h"

namespace Tarvo {

class ProblemData;
class QpProblemData;

// A sparse matrix by columns (0-based row indices).
struct SparseColumns {
    int32_t rows = 0;
    int32_t cols = 0;
    std::vector<int32_t> starts;
    std::vector<int32_t> indices;
    std::vector<double> values;
};

// A Cholesky factor P K Pᵀ = L Lᵀ of a symmetric K in a fill-reducing order.
struct SemidefiniteFactor {
    SparseColumns L;                // by columns, diagonal first
    std::vector<int32_t> position;  // position[c]: the step at which K's column c is eliminated
    double smallestPivotShare = 0;  // the least pivot over its column's diagonal (0 for a raised pivot)
};

// Up-looking Cholesky of K + shift·diag(K) (K: its upper triangle by columns, diagonal
// included) in the approximate minimum degree order. A small shift (the QP test uses 1e-8)
// keeps a singular semidefinite K from losing pivots to rounding; shift 0 factorises K itself.
// A pivot d <= -tolerance fails (false); a pivot below the tolerance is raised to it, so
// L(k,k) = sqrt(max(tolerance, d)). Honours the run's stop requests; NoMemoryException when L
// cannot be indexed in 32 bits.
bool factorizeSemidefinite(const SparseColumns& upper, double tolerance, double shift, SemidefiniteFactor& factor);

// Q (both triangles, by columns) restricted to its non-empty columns, upper triangle with the
// diagonal; position[j] is the compressed index of column j (-1 for an empty column).
SparseColumns compressedUpperTriangle(int32_t n, const int32_t* starts, const int32_t* rows, const double* values,
                                      std::vector<int32_t>& position);

// The column part of the result's duals := c - Aᵀy + Qx for the run's problem.
void computeQpReducedCosts(RunContext& ctx);

// Forward tests Q (interior int 3: 0 off, 1 or -1 test only, 2 test and rewrite); a Q that is
// not positive semidefinite, or (test only) one with a tiny pivot, sends the interior method
// to the indefinite augmented system (interior int 18 := 0). Backward maps the solution of the
// rewritten model back onto the saved one.
class ReformulatorQP : public IModule {
public:
    ReformulatorQP();
    ~ReformulatorQP() override;
    void forward(RunContext& ctx) override;
    void backward(RunContext& ctx) override;

    int32_t numAddedColumns = 0;
    // The last forward found Q not positive semidefinite.
    bool foundNotConvex = false;
    // The problem the run held before the rewrite (owned by whoever installed it), or null.
    ProblemData* savedProblem = nullptr;

protected:
    // Puts the saved problem back with a result for it (the rewritten problem's first n
    // values, m row duals, codes, counts and status), then recomputes the reduced costs.
    void restoreSaved(RunContext& ctx);
    // Drops the run's result and operator, keeps the run's problem in savedProblem and puts
    // the rewritten one in its place.
    void install(RunContext& ctx, std::unique_ptr<ProblemData> rewritten);

    std::unique_ptr<ProblemData> ownedTarget_;  // the rewritten problem while it is installed
};

// Forward rewrites every quadratic constraint a_rᵀx + xᵀQx (one-sided row) with second-order
// cones: a ball ‖x_S‖ ≤ ρ for s·‖x_S‖² on a row without linear terms (s > 0 for "≤", s < 0
// for "≥"), else y = Lᵀx with LLᵀ = ±Q, a rotated cone 2·t·v ≥ ‖y‖² with v = 0.5 and the row
// a_rᵀx ± t = b. The problem becomes conic data. A model it cannot rewrite stays as it was,
// with a line on standard output. Backward maps a solution back as the QP rewrite does.
class ReformulatorQCP : public ReformulatorQP {
public:
    void forward(RunContext& ctx) override;
};

}  // namespace Tarvo

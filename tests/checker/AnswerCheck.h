#pragma once
// An answer checker written outside the library: it reads a solved model back through the C
// interface alone (Tvx_ calls), takes the column values, the row duals and the reduced costs
// the interface reports, and recomputes from the model's own data the row activities, the
// reduced costs c + Q x - Aᵀy, the objective, and how far the answer is from feasible and
// optimal. Nothing the solver measured is trusted.
//
// Measures, each relative and over every column and row (the model read in minimisation
// form: a maximising model's objective and duals are turned round first):
// - primal: a bound broken, relative to 1 + |bound|; a row side broken, relative to the row's
//   largest |a_ij| (at least 1) + |side|;
// - dualSign: a reduced cost or row dual that pushes against an infinite bound, relative to
//   1 + the largest |c_j + (Q x)_j|;
// - complementarity: a reduced cost or row dual that pushes toward a finite bound the entry
//   does not sit at, |d| times the distance, relative to (1 + the largest |c + Q x|) times
//   (1 + the largest |x_j|), not measured for an equality row or a fixed column; for a cone,
//   |xᵀs| of its members on the same scale;
// - reducedCost: the reported reduced costs against the recomputed ones, on the dual scale;
// - objective: the reported objective against cᵀx + ½ xᵀQx - the interface's constant,
//   relative to 1 + |objective|;
// - cone, coneDual: a cone the caller names (the interface has no call that lists cones)
//   broken by the values, or by the recomputed reduced costs of its members;
// - matrix: a matrix variable X (orders named by the caller) that is not semidefinite,
//   max(0, -λmin(X)) relative to 1 + its largest entry (found by Cholesky tests); also a
//   matrix held in model columns (a semidefinite file read into columns), X from their values;
// - matrixDual: for a matrix held in columns, the matrix Z of the columns' recomputed reduced
//   costs (C - Σ y_i A_i) not semidefinite, relative to 1 + its largest entry; |X•Z|, the
//   matrix's duality gap, counts in complementarity relative to 1 + |objective|.
#include <string>
#include <utility>
#include <vector>

#include "tarvex.h"

namespace answercheck {

// A second-order cone over model columns: kind 1, members[0] >= ‖members[1..]‖; kind 2,
// 2 members[0] members[1] >= ‖members[2..]‖², both leading members nonnegative.
struct Cone {
    int kind = 1;
    std::vector<int> members;
};

// What the interface cannot list and the caller knows.
struct ModelExtras {
    // Positions (i, j) of the objective's quadratic entries, either triangle. Empty: every
    // pair is read, for models of at most kAllPairsLimit columns.
    std::vector<std::pair<int, int>> quadraticPattern;
    std::vector<Cone> cones;
    // Orders of the model's matrix variables, in their order.
    std::vector<int> matrixOrders;
    // Matrices whose entries are model columns: the column of entry (i, j) at i + j·order,
    // -1 where none (the entry mirrors (j, i), or is 0). Such columns are tested by their
    // matrix, not by their bounds.
    struct ColumnMatrix {
        int order = 0;
        std::vector<int> columns;
    };
    std::vector<ColumnMatrix> columnMatrices;
};

constexpr int kAllPairsLimit = 2000;

struct Report {
    int code = 0;    // the first failing interface call's code; 0 when the model was read
    int status = 0;  // Tvx_getStatus
    bool hasSolution = false;
    double primal = 0.0, dualSign = 0.0, complementarity = 0.0, reducedCost = 0.0, objective = 0.0;
    double cone = 0.0, coneDual = 0.0, matrix = 0.0, matrixDual = 0.0;
    // The names of the worst column, row, cone or matrix of each measure.
    std::string primalWhere, dualSignWhere, complementarityWhere, coneWhere, matrixWhere, matrixDualWhere;
    double reportedObjective = 0.0, recomputedObjective = 0.0;

    // The largest of the measures that decide feasibility and optimality (all but the
    // reported objective and reduced costs, which say whether the report agrees with itself).
    double worst() const;
    bool passes(double tolerance) const { return code == 0 && hasSolution && worst() <= tolerance; }
    // "primal 2.1e-02 (row B165), dual sign 8.0e-17 (col x3), ..." for a failure message.
    std::string describe() const;
};

// Reads the model and its answer. A model without a solution (status not OPTIMAL or
// SUB-OPTIMAL) gives hasSolution false and no figures.
Report checkAnswer(Tvx_Mdl* model, const ModelExtras& extras = {});

// The positions of the quadratic objective's entries as a QPS or MPS file lists them in its
// QUADOBJ or QMATRIX section, by column names looked up in the model; an empty list when the
// file has no such section or cannot be read.
std::vector<std::pair<int, int>> quadraticPatternOfFile(Tvx_Mdl* model, const std::string& path);

}  // namespace answercheck

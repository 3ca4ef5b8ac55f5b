#pragma once
// A linear program that is solved many times with small changes in between (single bounds,
// single costs, rows appended at the end), re-solved warm from its stored basis. It keeps
// a scaled working copy of the problem, its own result of that copy, parameter table,
// work space and solver modules, and tells the simplex which parts of the stored result
// are still current (the warm-start word, simplex int 38: 1 basis, 3 basis and duals, 7
// basis, duals and primal values). The masters and the block solvers of the decompositions
// are instances of it; an instance belongs to one thread at a time.
#include <cstdint>
#include <memory>
#include <vector>

#include "solver/CleanUpModules.h"
#include "solver/RunContext.h"
#include "core/ParameterTable.h"

namespace Tarvo {

class ModelResult;
class ProblemData;
class RunControl;
class SolveStatistics;
class SolverLogger;

class BlockLpSolver {
public:
    // Clones the problem twice (the unscaled copy and the one the simplex solves), takes
    // over the start result (or starts from a slack basis) and copies the parameters, in
    // which it sets "SPX/CrashStart" 0, the warm-start word 0 and two fixed simplex settings
    // (ArgumentOutOfRangeException when the table's ranges refuse them).
    BlockLpSolver(const ProblemData& problem, std::unique_ptr<ModelResult> startResult, const ParameterTable& parameters);
    ~BlockLpSolver();
    BlockLpSolver(const BlockLpSolver&) = delete;
    BlockLpSolver& operator=(const BlockLpSolver&) = delete;

    // Re-solves with a dual simplex run, then a primal simplex run between the push of free
    // columns and its restore. Returns at once when nothing changed since an optimal solve.
    // A start result whose basic count differs from the row count: the message "Attempted
    // to resolve from an incorrect basis size." on the default channel and
    // InvalidOperationException, nothing changed. No result from the modules:
    // SimplexConvergenceException. A simplex exception passes through after the state of a
    // failed solve is set; a numerical one also leaves a slack basis.
    void solve(RunControl& control, SolverLogger& logger);

    // Queues the row sum(values[k] x[columns[k]]) in [lower, upper], coefficients unscaled,
    // columns strictly increasing (ArgumentException otherwise, nothing queued).
    void addRow(int32_t count, const double* values, const int32_t* columns, double lower, double upper);
    // Appends the queued rows to both problems in one rebuild; the new rows start basic.
    void applyPendingRows();
    int32_t pendingRowCount() const { return int32_t(pendingRows_.size()); }

    // Index < n: column index, value unscaled. Index >= n: row index - n, value already
    // multiplied by the row's factor (the caller keeps the unscaled row bound in problem()).
    void setLower(int32_t index, double value);
    void setUpper(int32_t index, double value);
    // Both bounds of a row in unscaled terms: stored in problem(), scaled into the solve.
    void setRowBounds(int32_t row, double lower, double upper);
    // The cost of a column in unscaled terms: the stored duals are no longer current.
    void setCost(int32_t column, double cost);

    // An unscaled copy of the stored result (values, duals and rays).
    std::unique_ptr<ModelResult> solution() const;
    // Replaces the stored result by a copy of r (unscaled terms) without warm-start
    // information.
    void loadResult(const ModelResult& r);

    // Column factors adapted to the current solution, each within [1/cap, cap] of
    // maxColumnScale; a column whose factor changes is rescaled in the solve.
    void rescaleColumns();

    const ModelResult& result() const { return *result_; }
    const ProblemData& problem() const { return *problem_; }
    const ProblemData& scaledProblem() const { return *scaledProblem_; }
    ParameterTable& parameters() { return parameters_; }
    const ParameterTable& parameters() const { return parameters_; }
    const std::vector<double>& rowScale() const { return rowScale_; }
    const std::vector<double>& columnScale() const { return columnScale_; }
    bool needsSolve() const { return needsSolve_; }
    bool dualsValid() const { return dualsValid_; }
    bool primalsValid() const { return primalsValid_; }
    bool basisSizeValid() const { return basisSizeValid_; }
    int32_t warmStartWord() const;

    // Cap of the column factors (1 at construction: no column scaling); the row cap stays 1.
    double maxColumnScale = 1.0;
    double maxRowScale = 1.0;

private:
    void computeScaling();
    // The problem with the same columns and the rows of `target` followed by the queued rows.
    std::unique_ptr<ProblemData> appendRows(const ProblemData& target) const;
    void setWarmStartWord(int32_t word);
    // Scales the result just stored (unscaled terms) and marks it as having no warm-start
    // information.
    void takeLoadedResult();
    // The state of a failed solve: no warm start, a repair pass next time, nothing current.
    void markFailedSolve();
    // The code a nonbasic entry takes when its bound moves: lower side first when `lowerSide`.
    void moveNonbasic(int32_t index, double value, bool lowerSide);
    // setLower (lowerSide) or setUpper.
    void setBound(int32_t index, double value, bool lowerSide);

    std::vector<double> rowScale_;
    std::vector<double> columnScale_;
    std::vector<std::vector<std::pair<double, int32_t>>> pendingRows_;
    std::vector<double> pendingLower_;
    std::vector<double> pendingUpper_;
    std::unique_ptr<ModelResult> result_;
    std::unique_ptr<ProblemData> problem_;
    std::unique_ptr<ProblemData> scaledProblem_;
    SimplexMatrixSlot matrixOperator_;
    BasisFactorSlot basisFactor_;
    std::unique_ptr<SolveStatistics> statistics_;
    ParameterTable parameters_;
    PushingFree pushingFree_;
    bool needsSolve_ = true;
    bool dualsValid_ = false;
    bool primalsValid_ = false;
    bool basisSizeValid_ = true;
};

}  // namespace Tarvo

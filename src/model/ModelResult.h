#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Tarvo {

class BasisFactorSolver;
class ConstraintMatrixProducts;
class ParameterTable;
class ProblemData;
class RunControl;
class SolverLogger;

// Outcome of a solve.
namespace ModelStatus {
enum : int32_t {
    Unknown = 0,
    Optimal = 1,
    Infeasible = 2,
    Unbounded = 3,
    InfeasibleOrUnbounded = 4,
    SubOptimal = 5,
    Terminated = -1
};
}

// The text of a status; the empty text for a value outside the table.
const char* statusText(int32_t status);

// One byte per column and row. After an IIS computation the same bytes carry the IIS marks:
// 2 upper bound, 3 lower bound, 5 both.
namespace BasisStatus {
enum : uint8_t {
    Free = 0,
    Basic = 1,
    AtUpper = 2,
    AtLower = 3,
    Superbasic = 4,
    Fixed = 5,
    NoBasis = 6
};
}

// Measures of a solution's quality, compared with the tolerances by the flows.
struct SolutionQuality {
    double maxAbsPrimal = 0.0;            // largest |x_j| over the columns
    double maxBoundViolation = 0.0;       // largest primal violation by basis status
    double maxRowResidual = 0.0;          // largest |(A x)_i - r_i|
    double maxAbsRowDual = 0.0;           // largest |y_i|
    double maxDualSignViolation = 0.0;    // largest dual infeasibility by basis status
    double maxReducedCostResidual = 0.0;  // largest |d_j - (c - A^T y [+ Q x])_j|
    int32_t countBetweenBounds = 0;       // superbasic variables
};
using ViolationStats = SolutionQuality;

// Work space of the basis recomputations; grows on first use and is reused.
struct BasisWork {
    std::vector<double> values;
    std::vector<int32_t> indices;
};

// The outcome of one solve of one model. Variables are the n columns followed by the m rows
// (row i is variable n + i); values are in the minimisation form of the problem data.
class ModelResult {
public:
    // Rows first. Everything zero, the basis header -1 (m + 1 entries), the measures -1.
    ModelResult(int32_t numRows, int32_t numColumns);
    // Copies status, dimensions, measures, counts, objectives, arrays and rays; the copy has
    // zero times, no optimizer name, sense 0 and a zero quality record.
    ModelResult(const ModelResult& other);
    // As the copy, but the target keeps its own times, optimizer name, sense and quality.
    ModelResult& operator=(const ModelResult& other);
    ~ModelResult();

    int32_t numColumns() const { return numColumns_; }
    int32_t numRows() const { return numRows_; }
    bool hasSolution() const {
        return status == ModelStatus::Optimal || status == ModelStatus::SubOptimal;
    }

    // The operations that take problem data raise InvalidOperationException when its
    // dimensions differ from the result's.

    // Sets both objectives (less the problem's constant) and returns the dual objective.
    double computePrimalObjective(const ProblemData& problem);
    // Quality of the solution by basis status; a status byte outside 0-5 raises
    // InvalidOperationException.
    SolutionQuality computeViolationStats(const ProblemData& problem) const;
    // computeViolationStats in parts, for a caller that passes over the matrix itself, each
    // raising its own figures of `q` (a default q to begin with), in any order: those by basis
    // status (the exceptions of computeViolationStats), those of a column from its value, dual
    // and reduced cost c_j - (A^T y)_j (+ (Q x)_j), and those of a row from its activity
    // (A x)_i, value and dual (y_i is the row's dual less the row's cost).
    void addStatusViolations(const ProblemData& problem, SolutionQuality& q) const;
    static void addColumnResiduals(SolutionQuality& q, double x, double d, double reduced);
    static void addRowResiduals(SolutionQuality& q, double activity, double x, double d);
    // Whether the result has the problem's dimensions, its primal, dual and basis arrays
    // included (the operations above need them).
    bool hasShapeOf(const ProblemData& problem) const;
    // Sums and counts of primal and dual infeasibilities against the tolerances; `scaled`
    // relates the tolerances to the largest values through the simplex factor parameter.
    void measureInfeasibilities(const double* cost, const double* upper, const double* lower,
                                const ParameterTable& table, bool scaled);
    // Forgets both residuals and measures with scaling on.
    void remeasureInfeasibilities(const double* cost, const double* upper, const double* lower,
                                  const ParameterTable& table);
    // Row activities A x (columns at exactly 0 skipped).
    void computeRowActivities(const ProblemData& problem);
    // Column reduced costs c - A^T y (+ Q x) from the row duals.
    void computeReducedCosts(const ProblemData& problem);
    // Recounts the nonbasic non-zeros and moves nonbasic variables more than `tolerance`
    // away from their bound onto it.
    void snapNonbasicToBounds(const ProblemData& problem, double tolerance);
    // Basic values from the nonbasic ones through the basis, refined once where a row is
    // missed; sets the primal residual to the largest row miss |(A x)_i - s_i| left.
    void computeBasicPrimals(BasisFactorSolver& factor, const ConstraintMatrixProducts& matrix,
                             BasisWork& work);
    // Row duals and reduced costs from the basis; a basic variable keeps a reduced cost of
    // at most `tolerance` in magnitude. Sets the dual residual.
    void computeDualsFromBasis(BasisFactorSolver& factor, const ProblemData& problem,
                               const ConstraintMatrixProducts& matrix, BasisWork& work1,
                               BasisWork& work2, double tolerance);
    // The optimizer summary, one line at a time.
    void printSummary(SolverLogger& logger) const;

    int32_t status = ModelStatus::Unknown;
    std::vector<double> primal;         // n + m: column values, then row activities
    std::vector<double> dual;           // n + m: reduced costs, then row duals
    std::vector<uint8_t> basis;         // n + m basis status bytes
    std::vector<int32_t> basisHeader;   // m + 1: the variable basic in each position
    double primalResidual = -1.0;       // -1 unset
    double dualResidual = -1.0;         // -1 unset
    double sumPrimalInfeasibilities = -1.0;
    int32_t numPrimalInfeasibilities = -1;
    double sumWidePrimalInfeasibilities = -1.0;
    double sumDualInfeasibilities = -1.0;
    int32_t numDualInfeasibilities = -1;             // nonbasic at a bound or fixed
    int32_t numFreeDualInfeasibilities = -1;         // free nonbasic (status 0)
    int32_t numSuperbasicDualInfeasibilities = -1;   // superbasic (status 4)
    int32_t nonbasicNonzeros = -1;                   // matrix entries of nonbasic columns
    double sumWideDualInfeasibilities = -1.0;
    // Superbasic count after a measurement; -20000 once IIS marks were found; -19999 to
    // -10000 select the mixed-integer summary.
    int32_t auxCode = -1;
    int32_t simplexIterations = 0;
    int32_t interiorIterations = 0;
    double presolverTime = 0.0;
    double solverTime = 0.0;
    double solutionTime = 0.0;
    std::string optimizerName;
    double sense = 0.0;  // 1 minimise, -1 maximise, 0 until the flow finished
    SolutionQuality quality;
    double primalObjective = 0.0;
    double dualObjective = 0.0;  // the best bound of a mixed-integer result
    std::optional<std::vector<double>> dualRay;
    std::optional<std::vector<double>> primalRay;
    std::optional<std::vector<double>> extraArray;
    std::vector<uint8_t> marks;  // n + m; 1 keeps a variable from entering the basis again
    int32_t numMarks = 0;

private:
    void copySolution(const ModelResult& other);
    // Raises InvalidOperationException unless the result has the problem's dimensions.
    void requireShape(const ProblemData& problem) const;

    int32_t numColumns_;
    int32_t numRows_;
};

// A result with a slack basis for the problem: rows basic, columns free (0), fixed (5),
// at an upper bound when the lower one is infinite (2), else at the lower bound (3).
std::unique_ptr<ModelResult> makeSlackBasisResult(const ProblemData& problem,
                                                  const ParameterTable& table);
// A slack basis chosen from column bounds and costs (n entries each), with values and duals.
std::unique_ptr<ModelResult> makeSlackBasisResultFromBounds(int32_t numColumns, int32_t numRows,
                                                            const double* lower,
                                                            const double* upper,
                                                            const double* cost,
                                                            const ParameterTable& table);

// Completes a run's result after its flow: sense, quality, times, optimizer name, and the
// "no basis" byte after an infeasible outcome. `residuals`: the column and row figures of the
// result's computeViolationStats when the caller has them from its own pass over the matrix
// (only those by basis status are then added).
void finishResult(const ProblemData& problem, ModelResult& result, const RunControl& run,
                  const SolutionQuality* residuals = nullptr);

}  // namespace Tarvo

#pragma once
// The record every step of a run receives, and the objects it points to.
#include <memory>

namespace Tarvo {

class ModelResult;
class ParameterTable;
class ProblemData;
class RunControl;
class SimplexBasisFactor;
class SimplexMatrix;
class SolveStatistics;
class SolverLogger;
struct RealParamDef;

// The matrix operator and the basis factor are made on demand by the simplex-type modules;
// the deleters live where the classes are complete.
struct SimplexMatrixDeleter {
    void operator()(SimplexMatrix* matrix) const;
};
struct SimplexBasisFactorDeleter {
    void operator()(SimplexBasisFactor* factor) const;
};
using SimplexMatrixSlot = std::unique_ptr<SimplexMatrix, SimplexMatrixDeleter>;
using BasisFactorSlot = std::unique_ptr<SimplexBasisFactor, SimplexBasisFactorDeleter>;
using ResultSlot = std::unique_ptr<ModelResult>;

// Eight pointers to the objects of one run. Ownership:
// - problem: a slot local to the run that starts at the caller's problem. A transforming
//   module may point it at a problem of its own in forward and must point it back in
//   backward; it never owns, deletes or changes in place what the slot held before it.
//   When a step ends by exception the slot is simply dropped with the run, so the caller's
//   problem is untouched whichever way the run ends.
// - result: the caller's result pointer (null when there is none yet); a module that
//   produces a solution while it is null creates the result here.
// - matrix, factor: null at the start, filled by the first module that needs them, reused
//   by later ones and destroyed with the run.
// - statistics, params: the run's own work space and parameter snapshot; changes to the
//   snapshot never reach the model's parameters.
// - control, logger: the run control and the logger every line of the run goes through.
struct RunContext {
    ProblemData** problem = nullptr;
    ResultSlot* result = nullptr;
    SimplexMatrixSlot* matrix = nullptr;
    BasisFactorSlot* factor = nullptr;
    SolveStatistics* statistics = nullptr;
    ParameterTable* params = nullptr;
    RunControl* control = nullptr;
    SolverLogger* logger = nullptr;

    // The problem the step works on; ArgumentNullException when the run holds none.
    ProblemData& currentProblem() const;
    // The run's result, or null.
    ModelResult* currentResult() const;
};

// Writes value into a real parameter record of the snapshot when it lies in
// [minimum, maximum]; otherwise ArgumentOutOfRangeException and the record is unchanged.
void setRealParamChecked(RealParamDef& definition, double value);

}  // namespace Tarvo

#pragma once
// The module through which the interior flows run the interior-point framework on the run's
// problem, and the two final clean-ups of restored interior QP and conic solutions.
#include <cstdint>
#include <functional>
#include <memory>

#include "solver/CleanUpModules.h"
#include "solver/Module.h"

namespace Tarvo {

class ProblemData;

// What the module needs of one interior-point run. The library's form runs the framework's
// driver; tests script the answers.
class InteriorDriverPort {
public:
    virtual ~InteriorDriverPort() = default;
    virtual int solve() = 0;
    virtual int32_t iterationCount() = 0;
    virtual int32_t modelSolverParam() = 0;  // "Model/Solver": the kind of interior solver
    virtual int32_t terminationCode() = 0;
    virtual int32_t solutionStatus() = 0;
    virtual void copyPrimal(double* x) = 0;     // n column values
    virtual void copyRowDuals(double* y) = 0;   // m row duals
    virtual void releaseBuffers() = 0;          // vector pools and the solver's actions
    virtual void releaseSolver() = 0;           // solver and maths-library buffers
};

// Where the answers of a quadratic run are judged when the run's problem is a rescaled form of
// another of the same shape: that problem, and the map of the run's column values and row
// duals (n and m entries) onto it.
struct InteriorAnswerSpace {
    const ProblemData* problem = nullptr;
    std::function<void(const double* columns, const double* rowDuals, double* mappedColumns, double* mappedDuals)> map;
};

// Makes the driver of one run; a failure to allocate raises TvxFatalError -2.
using InteriorDriverMaker = std::function<std::unique_ptr<InteriorDriverPort>(RunContext&)>;

// The framework's driver, placed in aligned storage. A quadratic run's stop test measures its
// answers on `space` when one is given, else on the run's problem.
std::unique_ptr<InteriorDriverPort> makeFrameworkDriver(RunContext& ctx, const InteriorAnswerSpace* space = nullptr);

// Solution statuses of the interior-point framework.
namespace InteriorSolutionStatus {
enum : int32_t {
    Optimal = 0, NearOptimal = 1, PrimalInfeasibleCertificate = 2, DualInfeasibleCertificate = 3,
    NearPrimalInfeasibleCertificate = 4, NearDualInfeasibleCertificate = 5, NotAvailable = 6,
    PrimalFeasible = 7, DualFeasible = 8
};
}

// Backward runs the interior-point method and replaces the run's result by one built from
// the interior solution. Limits and stops raise their exceptions after the result is written;
// framework failures on non-linear models become InteriorNumericalException / NoMemoryException.
// On a linear model a framework failure leaves a fresh slack-basis result with status -1,
// which sends the interior LP flow to its fallback.
class InteriorAlgorithm : public IModule {
public:
    InteriorAlgorithm() = default;
    explicit InteriorAlgorithm(InteriorDriverMaker maker) : makeDriver_(std::move(maker)) {}
    void forward(RunContext&) override {}
    void backward(RunContext& ctx) override;

    // Where the framework's driver judges a quadratic run's answers (null: on the run's
    // problem); the caller keeps it alive through backward.
    const InteriorAnswerSpace* answerSpace = nullptr;

private:
    InteriorDriverMaker makeDriver_;
};

// Last step of the interior QP flow: basis codes from the bounds, then optimal when the
// solution meets the simplex tolerances, else sub-optimal.
class FinalCleanUpQuadratic : public FinalCleanUp {
public:
    void backward(RunContext& ctx) override;
    void repair(RunContext& ctx, int attempt, const SolutionQuality& violations) override;
};

// Last step of the conic flows: recomputes activities and reduced costs, then as the QP
// clean-up, except that status 5 is tested too and a failed test leaves status 0 alone.
class FinalCleanUpConic : public FinalCleanUp {
public:
    void backward(RunContext& ctx) override;
    void repair(RunContext&, int, const SolutionQuality&) override {}
};

}  // namespace Tarvo

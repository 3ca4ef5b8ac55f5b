#include "solver/InteriorAlgorithmModule.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/Exceptions.h"
#include "core/ParameterTable.h"
#include "core/platform/BlasUnderLimit.h"
#include "ipm/Ipm.h"
#include "ipm/algebra/TvxBlas.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "solver/PrimalRepair.h"
#include "solver/SolutionCheck.h"
#include "solver/VerdictCheck.h"

namespace Tarvo {
namespace {

// Source unit named by the module's fatal errors.
constexpr const char* kInteriorAlgorithmUnit = "src/Solver/InteriorAlgorithm";
constexpr int kBadMethodLine = 266;
constexpr int kDriverAllocationLine = 289;

// The largest miss of a row side by the activity of the column values x, relative to 1 + the
// larger of the side and the row's largest term. Stricter than the tolerance rule where a
// row's large coefficients meet columns near zero, whose misses the restore of presolve can
// carry onto rows of the user's model.
double rowMissByTerms(const ProblemData& problem, const double* x, std::vector<double>& activity,
                      std::vector<double>& largestTerm) {
    const int32_t n = problem.numColumns(), m = problem.numRows();
    activity.assign(size_t(m), 0.0);
    largestTerm.assign(size_t(m), 0.0);
    for (int32_t j = 0; j < n; ++j)
        for (int32_t k = problem.columnStarts()[j]; k < problem.columnStarts()[j + 1]; ++k) {
            const double term = problem.values()[k] * x[j];
            activity[size_t(problem.rowIndices()[k])] += term;
            double& largest = largestTerm[size_t(problem.rowIndices()[k])];
            largest = std::max(largest, std::fabs(term));
        }
    double worst = 0.0;
    for (int32_t i = 0; i < m; ++i) {
        const double l = problem.lower()[n + i], u = problem.upper()[n + i], a = activity[size_t(i)];
        const double t = largestTerm[size_t(i)];
        if (problem.hasFiniteLower(n + i)) worst = std::max(worst, (l - a) / (1.0 + std::max(std::fabs(l), t)));
        if (problem.hasFiniteUpper(n + i)) worst = std::max(worst, (a - u) / (1.0 + std::max(std::fabs(u), t)));
        if (std::isnan(a)) return a;
    }
    return worst;
}

// The final check of an OPTIMAL result (SolutionCheck) on the problem the interior point is
// handed, for its stop test: a point passes where the check holds within a tenth of its
// tolerances, and its rows as rowMissByTerms measures them, the rest left for the restore of
// presolve and scaling, which can raise a row's miss by the row's scale; it is within the
// tolerances where it holds within the tolerances themselves.
class HandedProblemCheck : public IpsAnswerCheck {
public:
    HandedProblemCheck(const ProblemData& problem, const ParameterTable& params, const InteriorAnswerSpace* space)
        : problem_(space ? *space->problem : problem), params_(params), space_(space),
          scratch_(makeSlackBasisResult(problem_, params)) {
        const double primal = params.spxReal(SpxReal::PrimalTolerance).value;
        const double dual = params.spxReal(SpxReal::DualTolerance).value;
        primalTolerance_ = kRestoreRoom * primal;
        dualTolerance_ = kRestoreRoom * dual;
        gapTolerance_ = kRestoreRoom * std::max(primal, dual);
    }

    Grade grade(const double* columns, const double* rowDuals, std::string* describe) const override {
        const size_t n = size_t(problem_.numColumns()), m = size_t(problem_.numRows());
        if (space_) {
            space_->map(columns, rowDuals, scratch_->primal.data(), scratch_->dual.data() + n);
        } else {
            std::copy(columns, columns + n, scratch_->primal.begin());
            std::copy(rowDuals, rowDuals + m, scratch_->dual.begin() + std::ptrdiff_t(n));
        }
        const SolutionCheck check = checkSolution(problem_, *scratch_);
        if (describe) *describe = check.describe();
        const double byTerms = rowMissByTerms(problem_, scratch_->primal.data(), activity_, largestTerm_);
        Grade grade;
        grade.shortfall = std::max({check.primalInfeasibility / primalTolerance_, byTerms / primalTolerance_,
                                    check.dualInfeasibility / dualTolerance_, check.relativeGap / gapTolerance_,
                                    check.complementarity / gapTolerance_});
        // A figure that is no number passes nothing.
        for (double figure : {check.primalInfeasibility, byTerms, check.dualInfeasibility, check.relativeGap,
                              check.complementarity})
            if (std::isnan(figure)) return grade;
        grade.passes = grade.shortfall <= 1.0;
        grade.withinTolerances = grade.shortfall * kRestoreRoom <= 1.0;
        return grade;
    }

    bool showsInfeasible(const double* rowDuals) const override {
        std::vector<double> y(rowDuals, rowDuals + problem_.numRows());
        if (space_) space_->map(scratch_->primal.data(), rowDuals, scratch_->primal.data(), y.data());
        return farkasShows(problem_, y, params_);
    }

private:
    static constexpr double kRestoreRoom = 0.1;
    const ProblemData& problem_;
    const ParameterTable& params_;
    const InteriorAnswerSpace* space_;
    std::unique_ptr<ModelResult> scratch_;  // the point measured, in the result's layout
    mutable std::vector<double> activity_, largestTerm_;  // room of rowMissByTerms
    double primalTolerance_ = 0.0, dualTolerance_ = 0.0, gapTolerance_ = 0.0;
};

// The framework's driver in storage of the framework's aligned allocator.
class FrameworkDriverPort : public InteriorDriverPort {
public:
    FrameworkDriverPort(RunContext& ctx, const InteriorAnswerSpace* space) {
        // BLAS is loaded (or refused for lack of memory) here, before a parallel region of
        // the run calls it.
        blas::require();
        void* memory = ipsAlignedAlloc(sizeof(TvxIpsDriver));
        if (!memory) throw TvxFatalError("", kInteriorAlgorithmUnit, kDriverAllocationLine, -2);
        IpsRunView view;
        view.problem = &ctx.currentProblem();
        view.params = ctx.params;
        view.control = ctx.control;
        view.logger = ctx.logger;
        // A quadratic run's point is the answer (no crossover follows): its stop test asks
        // the final check's measures.
        if (view.problem->modelType() == ModelType::Quadratic) {
            check_ = std::make_unique<HandedProblemCheck>(*view.problem, *ctx.params, space);
            view.answerCheck = check_.get();
        }
        try {
            driver_ = new (memory) TvxIpsDriver(view, frameworkSolverFactory());
        } catch (...) {
            ipsAlignedFree(memory);
            throw;
        }
    }
    ~FrameworkDriverPort() override {
        driver_->~TvxIpsDriver();
        ipsAlignedFree(driver_);
    }
    FrameworkDriverPort(const FrameworkDriverPort&) = delete;
    FrameworkDriverPort& operator=(const FrameworkDriverPort&) = delete;

    int solve() override { return driver_->solve(); }
    int32_t iterationCount() override { return driver_->iterationCount(); }
    int32_t modelSolverParam() override { return driver_->getModelSolverParam(); }
    int32_t terminationCode() override { return driver_->terminationCode(); }
    int32_t solutionStatus() override { return driver_->solutionStatus(); }
    void copyPrimal(double* x) override { driver_->copyPrimal(x); }
    void copyRowDuals(double* y) override { driver_->copyDual(y); }
    void releaseBuffers() override { driver_->reset(); }
    void releaseSolver() override { driver_->release(); }

private:
    std::unique_ptr<HandedProblemCheck> check_;  // before the driver, which refers to it
    TvxIpsDriver* driver_ = nullptr;
};

// The driver of one backward call, released (buffers, then solver) and destroyed once.
class DriverHold {
public:
    ~DriverHold() { release(); }
    void release() {
        if (!driver) return;
        std::unique_ptr<InteriorDriverPort> held = std::move(driver);
        held->releaseBuffers();
        held->releaseSolver();
    }
    std::unique_ptr<InteriorDriverPort> driver;
};

// Status from the solution status, set before the copies; primal values with row activities
// and row duals with reduced costs as the status allows.
void copySolution(InteriorDriverPort& driver, const ProblemData& problem, ModelResult& result) {
    using namespace InteriorSolutionStatus;
    const int32_t s = driver.solutionStatus();
    bool primal = false, dual = false;
    switch (s) {
        case Optimal: result.status = ModelStatus::Optimal; primal = dual = true; break;
        case NearOptimal: result.status = ModelStatus::SubOptimal; primal = dual = true; break;
        case PrimalInfeasibleCertificate: result.status = ModelStatus::Infeasible; break;
        case DualInfeasibleCertificate: result.status = ModelStatus::Unbounded; break;
        case PrimalFeasible: result.status = ModelStatus::Terminated; primal = true; break;
        case DualFeasible: result.status = ModelStatus::Terminated; dual = true; break;
        default: result.status = ModelStatus::Terminated; break;
    }
    // A semidefinite solver's certificate is its final iterate: the row multipliers of a
    // primal infeasibility, the matrix ray of a dual one. They are carried in the value arrays
    // through the restore chain, which maps them as it maps values, for the verdict check.
    if (problem.modelType() == ModelType::Semidefinite) {
        if (s == PrimalInfeasibleCertificate) dual = true;
        if (s == DualInfeasibleCertificate) primal = true;
    }
    const size_t n = size_t(problem.numColumns());
    if (primal) {
        driver.copyPrimal(result.primal.data());
        result.computeRowActivities(problem);
    }
    if (dual) {
        driver.copyRowDuals(result.dual.data() + n);
        result.computeReducedCosts(problem);
    }
}

// The exception a termination reason raises once the result is written.
void raiseForTermination(int32_t termination, int32_t solverKind) {
    switch (termination) {
        case 9: throw CtrlCException();
        case 10: throw TimeLimitException();
        case 11: throw ConOptimizationTeminationException();
        case 6:
            if (solverKind == 0) throw IterationLimitException();
            break;
        default: break;
    }
}

ModelResult& requireResult(RunContext& ctx) {
    ModelResult* result = ctx.currentResult();
    if (!result) throw ArgumentNullException();
    return *result;
}

// Basis codes from bounds and values: fixed, at lower, at upper, or between.
void assignBoundBasisCodes(const ProblemData& problem, ModelResult& result) {
    const int32_t total = problem.numColumns() + problem.numRows();
    for (int32_t i = 0; i < total; ++i) {
        const double l = problem.lower()[i], u = problem.upper()[i], x = result.primal[size_t(i)];
        uint8_t code;
        if (l > u - 1e-10 || std::fabs(l - u) < 1e-13 * std::fabs(u) + 1e-13) code = BasisStatus::Fixed;
        else if (problem.hasFiniteLower(i) && x < l + 1e-6) code = BasisStatus::AtLower;
        else if (!problem.hasFiniteUpper(i)) code = BasisStatus::Superbasic;
        else if (x > u - 1e-6) code = BasisStatus::AtUpper;
        else code = BasisStatus::Superbasic;
        result.basis[size_t(i)] = code;
    }
}

// Whether the violations lie within the simplex primal and dual tolerances.
bool withinSimplexTolerances(const ParameterTable& params, const SolutionQuality& q) {
    const double p = params.realValue(kSimplexGroup, SpxReal::PrimalTolerance) + 1e-13;
    const double d = params.realValue(kSimplexGroup, SpxReal::DualTolerance) + 1e-13;
    return q.maxBoundViolation < p && q.maxRowResidual < p && q.maxDualSignViolation < d &&
           q.maxReducedCostResidual < d;
}

bool isCleanUpStatus(int32_t status) {
    return status == ModelStatus::Unknown || status == ModelStatus::Optimal ||
           status == ModelStatus::SubOptimal;
}

}  // namespace

std::unique_ptr<InteriorDriverPort> makeFrameworkDriver(RunContext& ctx, const InteriorAnswerSpace* space) {
    return std::make_unique<FrameworkDriverPort>(ctx, space);
}

void InteriorAlgorithm::backward(RunContext& ctx) {
    ProblemData& problem = ctx.currentProblem();
    if (!ctx.params || !ctx.result) throw ArgumentNullException();
    if (problem.numColumns() == 0) return;
    const int method = ctx.params->intValue(kInteriorGroup, IpmInt::Method);
    if (method < 0 || method > 5) throw TvxFatalError("", kInteriorAlgorithmUnit, kBadMethodLine, -1);
    const bool linear = problem.modelType() == ModelType::Linear;

    DriverHold hold;
    int32_t termination = -1, solverKind = -1, iterations = 0;
    bool codesRead = false;
    try {
        hold.driver = makeDriver_ ? makeDriver_(ctx) : makeFrameworkDriver(ctx, answerSpace);
        if (!hold.driver) throw TvxFatalError("", kInteriorAlgorithmUnit, kDriverAllocationLine, -2);
        const int rc = hold.driver->solve();
        if (!linear && rc == -2) throw NoMemoryException();
        *ctx.result = makeSlackBasisResult(problem, *ctx.params);
        ModelResult& result = **ctx.result;
        iterations = hold.driver->iterationCount();
        result.interiorIterations = iterations;
        solverKind = hold.driver->modelSolverParam();
        termination = hold.driver->terminationCode();
        codesRead = true;
        copySolution(*hold.driver, problem, result);
    } catch (const TvxFatalError& fatal) {
        hold.release();
        if (!linear) raiseFromFatalError(fatal);
        // A failed interior run of an LP: the result must not be a stale or half-filled one
        // that the flow would take to crossover, so leave a fresh slack basis marked failed.
        *ctx.result = makeSlackBasisResult(problem, *ctx.params);
        (*ctx.result)->status = ModelStatus::Terminated;
        (*ctx.result)->interiorIterations = iterations;
    } catch (const SolverBaseException&) {
        hold.release();
        throw;
    } catch (const std::bad_alloc&) {
        hold.release();
        throw NoMemoryException();
    } catch (const std::exception&) {
        hold.release();
        throw ErrorException();
    } catch (TvxResult) {
        hold.release();
        throw ErrorException();
    }
    hold.release();
    if (codesRead) raiseForTermination(termination, solverKind);
}

void FinalCleanUpQuadratic::backward(RunContext& ctx) {
    ProblemData& problem = ctx.currentProblem();
    ModelResult& result = requireResult(ctx);
    if (!isCleanUpStatus(result.status)) return;
    // A point whose rows lost their accuracy on the way back from the reduced, scaled model
    // is moved back between its sides first; the reduced costs follow the move (Q x). A point
    // the final check accepts as it stands stays where it is.
    if (result.status != ModelStatus::SubOptimal &&
        repairPrimalFeasibility(problem, result, ctx.params->spxReal(SpxReal::PrimalTolerance).value))
        result.computeReducedCosts(problem);
    assignBoundBasisCodes(problem, result);
    const SolutionQuality record = result.computeViolationStats(problem);
    if (result.status == ModelStatus::SubOptimal) {
        result.computePrimalObjective(problem);
        return;
    }
    if (withinSimplexTolerances(*ctx.params, record)) {
        result.computePrimalObjective(problem);
        result.status = ModelStatus::Optimal;
        return;
    }
    if (result.status == ModelStatus::Optimal) {
        result.computePrimalObjective(problem);
        return;
    }
    repair(ctx, 0, record);
}

void FinalCleanUpQuadratic::repair(RunContext& ctx, int, const SolutionQuality&) {
    ModelResult& result = requireResult(ctx);
    const ProblemData& problem = ctx.currentProblem();
    result.computePrimalObjective(problem);
    // The point the interior point stopped at is SUB-OPTIMAL where it meets the tolerances;
    // beyond them the certificate searches decide, else the status is UNKNOWN.
    result.status = ModelStatus::SubOptimal;
    (void)subOptimalPointHolds(problem, result, *ctx.params, *ctx.logger, ctx.control);
}

void FinalCleanUpConic::backward(RunContext& ctx) {
    ProblemData& problem = ctx.currentProblem();
    ModelResult& result = requireResult(ctx);
    if (!isCleanUpStatus(result.status)) return;
    result.computeRowActivities(problem);
    result.computeReducedCosts(problem);
    assignBoundBasisCodes(problem, result);
    const SolutionQuality record = result.computeViolationStats(problem);
    if (withinSimplexTolerances(*ctx.params, record)) {
        result.computePrimalObjective(problem);
        result.status = ModelStatus::Optimal;
        return;
    }
    if (result.status != ModelStatus::Unknown) {
        result.computePrimalObjective(problem);
        return;
    }
    repair(ctx, 0, record);
}

}  // namespace Tarvo

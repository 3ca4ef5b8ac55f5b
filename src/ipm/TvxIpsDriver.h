#pragma once
// The single object through which a solve runs the interior-point framework on one model.
// It builds the run's environment (parameter registry and values, a messenger whose sinks
// mirror the run's log channel, the run context, the work-vector pool, a solver), turns the
// outer parameters and the problem's features into framework parameters, hands the problem
// to a solver as model data, runs the solver under the remaining time budget and gives
// status, iterations and solution back.
//
// Use: construct, solve(), then iterationCount(), status fields and the copy operations,
// reset(), release(), destroy.
#include <cstdint>
#include <fstream>

#include "ipm/IpsRunView.h"
#include "ipm/TvxSolverFactory.h"
#include "ipm/misc/TvxClock.h"

namespace Tarvo {

class CtrlCHandler;
class TvxIpsBase;
class TvxIpsBuffer;
class TvxIpsModelDataLinear;
class TvxMessenger;
class TvxParams;
class TvxParamsList;
struct TvxIpsContext;

inline constexpr const char* kTvxIpsDriverUnit = "src/Ips/TvxIpsDriver";
inline constexpr const char* kTvxIpsDriverParamsUnit = "src/Ips/TvxIpsDriverParamsV3";

class TvxIpsDriver {
public:
    // Builds everything; a failure raises TvxFatalError with its code (nothing leaks).
    explicit TvxIpsDriver(const IpsRunView& run, const TvxSolverFactory& factory = builtInSolverFactory());
    virtual ~TvxIpsDriver();
    TvxIpsDriver(const TvxIpsDriver&) = delete;
    TvxIpsDriver& operator=(const TvxIpsDriver&) = delete;

    // Parameter choice, model load, solver choice, start point and main loop. 0, or the
    // parameter choice's code, -1 for a "Model/Solver" outside 0..5, the model load's code,
    // or the solver's failure after its start point or main loop. Only the parameter
    // choice raises (TvxFatalError -1 for a bad "IPM/Method").
    // A run whose Gondzio corrector count the timing rule chose (one factorisation against
    // solves) and that ends without a verdict (ill-posed, numerical trouble, slow
    // convergence short of a near-optimal point, a failed step) is solved once more from the
    // start with the other count,
    // so that no outcome depends on the machine's timing; the iteration count adds both.
    // A first-order run of the structure switch that cannot meet the tolerances hands over:
    // the interior-point solver solves the model again (its iterations add). The last
    // solver then frees the storage only its iterations used, before the result is read.
    int solve();

    // The solver's fields; when "Model/Solver" lies outside 0..5 (or there is no solver):
    // -1, 0, 6 and -1.
    int32_t status();
    int32_t terminationCode();
    int32_t solutionStatus();
    int32_t iterationCount();
    bool hasSolution();

    // Solution in the space of the outer problem; each returns solutionStatus() and raises
    // TvxFatalError -1 when the solver cannot deliver it.
    int32_t copyPrimal(double* x);
    int32_t copyDual(double* y);
    int32_t copyDualSlacks(double* z);
    int32_t copyUpperBoundDuals(double* w);
    int32_t copyUnsupported(double* destination);

    // Buffer-pool reset, then the solver's resetActions: 0 or the first failure code.
    int reset();
    // Frees pool and solver and cleans up the maths library; safe to repeat.
    void release();

    // Replaces the solver by the one "Model/Solver" names for a problem with these free
    // columns and cones of kinds 1, 2 and 3 (only the last count matters), then creates its
    // actions. 0 or a code; TvxFatalError -1 for a choice the problem cannot take.
    int chooseSolver(int32_t freeColumns, int32_t cones1, int32_t cones2, int32_t cones3);
    // Turns the outer problem into model data and loads it into the chosen solver; a
    // semidefinite problem may switch solver and load again. 0 or the code of what failed.
    int loadModel();
    // Records the time offset and loads the data into the current solver again.
    int reloadModel(int32_t kind, const TvxIpsModelDataLinear& data);
    // The automatic parameter choice (run by solve). 0 or the first failing write's code.
    int setParamsV3();

    TvxParamsList& valueList() { return *values_; }
    TvxParams& registry() { return *registry_; }
    TvxMessenger& messenger() { return *messenger_; }
    TvxIpsContext& context() { return *context_; }
    TvxIpsBase* solver() { return solver_; }
    int32_t getModelSolverParam();

private:
    // solve's runs, without the release at its end.
    int solveRuns();
    int declareModelParams();
    // One solve from the parameter choice on; `corrections` >= 0 overrides the Gondzio
    // corrector count after the parameter choice. *ruleChose: the count came from the
    // timing rule (the parameter was -1 before the run and 0 or 1 after it).
    // solverType >= 0 replaces "Ips/Solver/Type" after the parameter choice.
    int solveOnce(int32_t corrections, int32_t* ruleChose, int32_t solverType = -1);
    // A semidefinite solve by the primal-dual iterations that ended without a verdict (a
    // failure, or a slow end without a near-optimal point).
    bool primalDualSdpWithoutVerdict(int code);
    // A first-order run that the structure switch chose and that ended without an answer
    // within the tolerances (nor a certificate, an interruption or a lack of memory).
    bool firstOrderWithoutAnswer(int code);
    // Whether a run that returned `code` ended without a verdict worth keeping; a slow end at a
    // near-optimal point counts as one only where `nearOptimalIsVerdict`.
    bool endedWithoutVerdict(int code, bool nearOptimalIsVerdict);
    // Model load, start point and main loop after the parameter choice.
    int solveLoaded();
    int createSinks(SolverLogger* logger);
    int applyVerbosity();
    int loadModelOrRaise();
    void destroySolver();
    void teardown();
    // Runs one copy operation of the solver; TvxFatalError -1 when it fails.
    int32_t copyThrough(int (TvxIpsBase::*copy)(double*), double* destination);
    // Runs computeStart or iterate of the solver; its failure (a fatal error too) as a code.
    int runStep(int (TvxIpsBase::*step)());
    // The solver's field, or the fallback when "Model/Solver" is outside 0..5.
    template <class Field>
    int32_t solverField(Field field, int32_t fallback);

    IpsRunView run_;
    TvxSolverFactory factory_;
    std::ofstream ownLogFile_;
    TvxIpsContext* context_ = nullptr;
    TvxMessenger* messenger_ = nullptr;
    CtrlCHandler* ctrlC_ = nullptr;
    TvxParams* registry_ = nullptr;
    TvxParamsList* values_ = nullptr;
    TvxIpsBuffer* buffer_ = nullptr;
    TvxIpsBase* solver_ = nullptr;
    TvxMultiClock clocks_;
    int32_t earlierIterations_ = 0;  // iterations of a run solved again
    bool structureSwitch_ = true;     // loadModel may hand a semidefinite model to a first-order solver
    bool switchedToFirstOrder_ = false;  // the last loadModel did
};

// The framework's debug trace: takes category, level and text, and prints nothing.
void ipsDebugPrint(int32_t category, int32_t level, const char* text);

}  // namespace Tarvo

#pragma once
// The abstract solver of the interior-point framework. The interior-point solver and the
// first-order and semidefinite solvers derive from it and reuse its fields, its thirteen
// holders, its model loading, its resets and its end-of-run summary. The driver creates one
// per run, declares the parameters through declareIpsParams, and after the run reads status,
// terminationCode, resultClass and iterations and copies the solution out.
#include <cstdint>

#include "ipm/action/TvxIpsAction.h"
#include "ipm/model/TvxIpsModel.h"

namespace Tarvo {

class TvxIpsIterate;
class TvxIpsLinSys;
class TvxIpsModelDataLinear;
class TvxIpsStat;
class TvxMultiClock;
class TvxParams;
struct TvxIpsDirectHolder;
struct TvxIpsLinSysHolder;

inline constexpr const char* kTvxIpsBaseUnit = "src/Ips/Solver/TvxIpsBase";

// Termination code of a run.
enum TvxIpsTermination : int32_t {
    kTermUnknown = 0,
    kTermOptimal = 1,
    kTermInfeasible = 2,
    kTermUnbounded = 3,
    kTermDualInfeasible = 4,
    kTermIllPosed = 5,
    kTermIterationLimit = 6,
    kTermNumerical = 7,
    kTermSlowConvergence = 8,
    kTermCtrlC = 9,
    kTermTimeLimit = 10,
    kTermStopRequested = 11,  // the run control asked the run to stop
};

// What the solution of the last run is worth (the result class): 0 optimal and refined, 1
// the best iterate restored, 2 to 5 the quality class of the best iterate, 6 nothing usable;
// 7 and 8 for feasibility problems of the semidefinite solvers.
enum TvxIpsSolutionStatus : int32_t {
    ENM_SOL_STATUS_OPTIMAL = 0,
    ENM_SOL_STATUS_NEAR_OPTIMAL = 1,
    ENM_SOL_STATUS_PRIM_INFEAS_CER = 2,
    ENM_SOL_STATUS_DUAL_INFEAS_CER = 3,
    ENM_SOL_STATUS_NEAR_PRIM_INFEAS_CER = 4,
    ENM_SOL_STATUS_NEAR_DUAL_INFEAS_CER = 5,
    ENM_SOL_STATUS_NOT_AVAILABLE = 6,
    ENM_SOL_STATUS_PRIM_FEAS = 7,
    ENM_SOL_STATUS_DUAL_FEAS = 8,
};
// "ENM_SOL_STATUS_OPTIMAL", ...; "ENM_SOL_STATUS_UNKNOWN" outside 0..8.
const char* solutionStatusName(int32_t status);

// An interruption that ends a run before its next stopping test: kTermCtrlC after a press of
// Ctrl-C, kTermStopRequested when the run control asks the run to stop (a concurrent
// optimiser finished), kTermTimeLimit once the solver's time passed its limit, else
// kTermUnknown. The linear systems poll it around their factorisations (and the Kolm solver
// between its jobs) so that a run stops within one job or solve, not one iteration.
int32_t pendingInterruption(const TvxIpsContext* ctx);

// Seconds of the solver's two clock sets added, read from the clocks of the given kind (by
// default the run's clock kind); 0 for a kind outside 0..2.
double solverElapsed(const TvxIpsContext* ctx, int32_t kind);
double solverElapsed(const TvxIpsContext* ctx);

// Kinds of the action families (the holder's object counts; count = none).
inline constexpr int32_t kFreeKinds = 1;
inline constexpr int32_t kStartKinds = 5;
inline constexpr int32_t kStopKinds = 3;
inline constexpr int32_t kStatKinds = 1;
inline constexpr int32_t kProgKinds = 1;
inline constexpr int32_t kDispKinds = 1;
inline constexpr int32_t kMeritKinds = 1;
inline constexpr int32_t kDirectKinds = 5;
inline constexpr int32_t kUpdateKinds = 1;
inline constexpr int32_t kStgyKinds = 2;

class TvxIpsBase {
public:
    // Creates both clocks (TvxFatalError with the creation code; a failure of the second
    // frees the first) and sets the initial values. Records the calling thread's OpenMP
    // thread count, which the destructor restores after readSolverParams changed it.
    explicit TvxIpsBase(TvxIpsContext* ctx);
    virtual ~TvxIpsBase();
    TvxIpsBase(const TvxIpsBase&) = delete;
    TvxIpsBase& operator=(const TvxIpsBase&) = delete;

    // Operations every concrete solver provides.
    virtual int createHolders() = 0;
    // Loads the model: null data -> status and result -9004; a second load without release,
    // or a kind other than 0, 1, 2 (or one without factory) -> -1; else the model is created,
    // loaded, its free variables counted and its set-up operations run in order. 0 or the
    // first failing step's result. A solver may extend it (selecting its actions).
    virtual int loadModel(int32_t kind, const TvxIpsModelDataLinear* data);
    virtual int computeStart() = 0;
    virtual int iterate() = 0;
    virtual int resume() = 0;
    virtual int resetActions() = 0;
    virtual int freeHolders() = 0;
    virtual const char* methodName() = 0;
    // End of a run (code 0 for a normal end, else the fault code): final refinement or best
    // iterate, result class, status, clocks, Ctrl-C guard, iteration count and the summary.
    virtual int finish(int code);
    // Called once a run has ended and its result is to be read: frees storage that only the
    // iterations use, so that copying the solution out does not add to it. Nothing by default.
    virtual void releaseIterationStorage() {}
    // Formulation flags, seed and thread counts of the run; -1 when "Ips/Solver/Type" is
    // outside 0..3 (nothing else read).
    virtual int readSolverParams();

    // Resets and releases the loaded model; 0 or the code of its reset.
    int releaseModel();
    // Releases the model and frees every holder (absent ones are skipped): the body of
    // freeHolders, safe to repeat.
    void freeEveryHolder();
    // Enable a holder and set its kind from its parameter.
    int readFreeType();
    int readMeritType();
    int readStgyStrategy();
    // The current linear system / strategy, null for none.
    TvxIpsLinSys* currentLinSys() const;
    TvxIpsAction* currentStgy() const;
    // The Stat holder's action, null for none.
    TvxIpsStat* currentStat() const;

    // The stopping, statistics and display actions made ready for another run from a saved
    // point (the shared body of a rerun): each initialised one cleared and updated. The first
    // failing code.
    int refreshStop();
    int refreshStat();
    int refreshDisp();
    int refreshRunActions();

    // Step 5 of the action life cycle on a holder's objects; 0 for a null holder or the first
    // failing reset.
    int resetFree();
    int resetStart();
    int resetStop();
    int resetStat();
    int resetProg();
    int resetDisp();
    int resetMerit();
    int resetDirect();
    int resetUpdate();
    int resetRefine();
    int resetStgy();

    // The solution of the current iterate in the columns the model was handed (its n less
    // the columns it added), from the Orig information: 0, -1 when that information is not
    // usable, or its fault code. The bound duals are zeros when the model added no bound rows.
    virtual int copyPrimal(double* out);
    virtual int copyReducedCost(double* out);
    virtual int copyBoundDual(double* out);
    // The row duals the same way, rows the model added for bounds left out (the driver's
    // row-dual copy).
    virtual int copyRowDual(double* out);
    // The copy-out the framework does not provide: TvxFatalError -1.
    int copyUnavailable(double* out);

    // The text of a termination code.
    static const char* terminationText(int32_t code);
    // Structure class (0 to 8) a semidefinite solver found when loading; 0 for the others.
    virtual int32_t sdpStructureClass() const { return 0; }

    TvxMultiClock* startClock = nullptr;
    TvxMultiClock* runClock = nullptr;
    double timeLimit = 1e20;
    int32_t status = kIpsStatusNeutral;
    int32_t terminationCode = kTermUnknown;
    int32_t resultClass = ENM_SOL_STATUS_NOT_AVAILABLE;
    int32_t flags = -1;
    TvxIpsContext* ctx;
    int32_t samplingSeed = 1;
    int32_t numThreads = 0;
    // The most threads any parallel step of the run is worth (threadsForWork: the sparse
    // back end's factorisation, the normal-matrix product), and the team of those steps
    // (teamThreadsFor), chosen from it and the machine's load (teamForLoad) after the
    // analysis and again at every normal-matrix product; 0 until the first choice.
    int32_t teamWanted = 0;
    int32_t teamThreads = 0;
    int32_t restartState = 0;
    // Set by a stop test that ended the run for want of progress: the driver hands the run
    // over as it stands instead of solving the model again with other settings.
    bool handOver = false;
    int32_t iterating = 0;
    int32_t iterations = -1;
    TvxIpsModelHolder* modelHolder = nullptr;
    TvxIpsLinSysHolder* linSysHolder = nullptr;
    TvxIpsActionHolder* freeHolder = nullptr;
    TvxIpsActionHolder* startHolder = nullptr;
    TvxIpsActionHolder* stopHolder = nullptr;
    TvxIpsActionHolder* statHolder = nullptr;
    TvxIpsActionHolder* progHolder = nullptr;
    TvxIpsActionHolder* dispHolder = nullptr;
    TvxIpsActionHolder* meritHolder = nullptr;
    TvxIpsDirectHolder* directHolder = nullptr;
    TvxIpsActionHolder* updateHolder = nullptr;
    TvxIpsActionHolder* refineHolder = nullptr;
    TvxIpsActionHolder* stgyHolder = nullptr;

    // The model factory of each kind (linear, quadratic, conic); a concrete solver installs
    // its table, a null entry refuses the kind.
    const TvxIpsModelFactory* modelFactories = nullptr;

protected:
    // Copies one vector of the Orig information; see the copy-outs.
    int copyOut(int32_t which, double* out);
    // Prints the iterate under a name and its informations (category 4 and 1, level 7).
    void printIterate(const TvxIpsIterate* iterate, const char* name = "(PD) iterate");
    void printSummary();

private:
    int previousOmpThreads_;
};

// The factories' body: a Solver built on the context (aligned), status 0. 0, -2 when memory is
// short (out null), the code of a fatal error or result raised while building, -1 for any
// other exception.
template <class Solver>
int createSolverOnContext(TvxIpsBase** out, TvxIpsContext* ctx) {
    Solver* solver = nullptr;
    const int code = createObject(&solver, ctx);
    *out = solver;
    if (code == 0) solver->status = 0;
    return code;
}

// Declarations of the solver: "Ips/Solver/Type", "NumThreads", "SamplingSeed",
// "DeterministicMode", "Restart". 0 or the first failing declaration's code.
int declareIpsSolverParams(TvxParams& params);

// The declaration routines of the families whose parameters the framework declares with its
// own: the actions and the linear systems (null: none yet).
struct TvxIpsParamFamilies {
    int (*actions)(TvxParams& params) = nullptr;
    int (*linearSystems)(TvxParams& params) = nullptr;
};

// The framework's declarations in order: the solver's, the category "Ips/Solver", the
// action families', the model's, the linear systems' and the iterate's; then the categories
// "Ics/Solver", "Drs/Solver" and "Ssn/Solver", so that "Ssn/Solver" is current afterwards.
// The first non-zero result is returned.
int declareIpsParams(TvxParams& params, const TvxIpsParamFamilies& families);
// The same with the families built so far (the driver's declaration routine).
int declareIpsParams(TvxParams& params);

}  // namespace Tarvo

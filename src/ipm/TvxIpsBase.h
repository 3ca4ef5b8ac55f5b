#pragma once
// The seam between the driver and the framework's solvers: the solver base with the fields
// and operations the driver uses, the action base with its holder, and the Start actions
// with the start-point routine every solver runs (the selected start, then once the
// trivial start, then giving up with status -8206).
#include <cstdint>
#include <vector>

#include "ipm/algebra/IpsObjects.h"

namespace Tarvo {

class TvxIpsIterate;  // an iterate of the framework; defined with the iteration
class TvxIpsModelDataLinear;
struct TvxClock;
struct TvxIpsContext;

inline constexpr const char* kTvxIpsBaseUnit = "src/Ips/TvxIpsBase";

// Status values of the framework.
constexpr int32_t kIpsStatusCreated = 10001;   // a solver before its creator finished
constexpr int32_t kIpsStatusNormal = 10002;    // usable result of an action
constexpr int32_t kIpsNoStartPoint = -8206;    // no start point could be computed
constexpr int32_t kIpsStartNotInterior = -8207;

enum TvxIpsTermination : int32_t {
    kTermUnknown = 0, kTermOptimal = 1, kTermInfeasible = 2, kTermUnbounded = 3, kTermDualInfeasible = 4,
    kTermIllPosed = 5, kTermIterationLimit = 6, kTermNumerical = 7, kTermSlowConvergence = 8,
    kTermCtrlC = 9, kTermTimeLimit = 10
};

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

// Base of the framework's actions: initialised once, timed by their own clock, counted.
class TvxIpsAction {
public:
    TvxIpsAction();  // TvxFatalError -2 when the clock cannot be had
    virtual ~TvxIpsAction();
    TvxIpsAction(const TvxIpsAction&) = delete;
    TvxIpsAction& operator=(const TvxIpsAction&) = delete;

    // Whether the action has an initialisation step, and the step itself.
    virtual bool hasInitialize() const { return false; }
    virtual int initialize(TvxIpsContext& context) { return 0; }
    // On first use: marks the action initialised, resets its clock and call count and runs
    // its initialisation when it has one; that step's code is returned.
    int prepare(TvxIpsContext& context);

    int32_t initialized = 0;
    int32_t callCount = 0;
    TvxClock* clock = nullptr;  // takes the kind of the run's clocks at its first start
};

// A starting-point action: sets status to kIpsStatusNormal for a usable start.
class TvxIpsStart : public TvxIpsAction {
public:
    virtual int compute(TvxIpsContext& context, TvxIpsIterate* iterate, int32_t& status) = 0;
};

// The actions of one kind of a solver, indexed by kind; kind selects the one in use.
template <class Action>
struct TvxIpsActionHolder {
    int32_t enabled = 1;
    int32_t kind = 0;  // 0 is the trivial one; a kind without action means none
    std::vector<AlignedPtr<Action>> actions;

    Action* current() const {
        return kind >= 0 && size_t(kind) < actions.size() ? actions[size_t(kind)].get() : nullptr;
    }
    Action* at(int32_t k) const { return k >= 0 && size_t(k) < actions.size() ? actions[size_t(k)].get() : nullptr; }
};

// Abstract solver of the framework. A derived destructor runs freeActions, which must
// accept a solver whose actions are freed already.
class TvxIpsBase {
public:
    explicit TvxIpsBase(TvxIpsContext* context) : context(context) {}
    virtual ~TvxIpsBase() = default;
    TvxIpsBase(const TvxIpsBase&) = delete;
    TvxIpsBase& operator=(const TvxIpsBase&) = delete;

    // Each returns 0 on success or a failure code.
    virtual int createActions() = 0;
    // kind: TvxIpsModelKind; data is of the matching record class.
    virtual int loadModel(int32_t kind, const TvxIpsModelDataLinear& data) = 0;
    virtual int startPoint() = 0;
    virtual int runLoop() = 0;
    virtual int resetActions() = 0;
    virtual int freeActions() = 0;

    // The solution in the space of the loaded model, model columns (rows) less the ones the
    // model added: x, row duals y, dual slacks z, upper-bound duals w (zeros when the model
    // added no upper-bound rows). 0 or -1. A destination that already is the solver's own
    // array is left as it is.
    virtual int copyPrimal(double* x) = 0;
    virtual int copyDual(double* y) = 0;
    virtual int copyDualSlacks(double* z) = 0;
    virtual int copyUpperBoundDuals(double* w) = 0;
    // Always TvxFatalError -1.
    int copyUnsupported(double* destination);

    // Structure class (0 to 8) a semidefinite solver found when loading; 0 for others.
    virtual int32_t sdpStructureClass() const { return 0; }

    // Runs the start action the Start holder selects; when it gives no usable point, says
    // "Use [trivial] start." and falls back to kind 0 for good; when that fails too, says
    // "Failed to compute the starting point." and sets status -8206. Returns 0, or the
    // first code of an initialisation or computation (status untouched then).
    int computeStartPoint(TvxIpsIterate* iterate);

    int32_t status = kIpsStatusCreated;
    int32_t terminationCode = kTermUnknown;
    int32_t solutionStatus = ENM_SOL_STATUS_NOT_AVAILABLE;
    double timeBudget = 1e20;  // remaining seconds
    int32_t iterationCount = -1;
    TvxIpsContext* context;
    TvxIpsActionHolder<TvxIpsStart> startHolder;
};

}  // namespace Tarvo

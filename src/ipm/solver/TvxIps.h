#pragma once
// The interior-point solver: creates the thirteen holders, selects one action per family at
// load time, computes the starting point and runs the main loop of numbered steps (stopping
// test, free variables, strategy, refinement, stopping test again, progress, statistics,
// display). After the strategy and after the stopping test a failed iteration ends the run or
// restarts it from a saved iterate with a more robust linear solver, or with the other
// formulation when allowed.
#include <cstdint>

#include "ipm/action/TvxIpsAction.h"
#include "ipm/model/TvxIpsLinSys.h"
#include "ipm/solver/TvxIpsBase.h"

namespace Tarvo {

class TvxParams;
struct TvxIpsLinSysHolder;

inline constexpr const char* kTvxIpsUnit = "src/Ips/Solver/TvxIps";
inline constexpr int32_t kRefineKindsOfIps = 3;

// The factories of the families whose concrete kinds belong to the control and linear-system
// layers (a null entry leaves its kind empty), and the model factories.
struct TvxIpsActionKinds {
    const TvxIpsActionFactory* start = nullptr;   // 5 kinds
    const TvxIpsActionFactory* stop = nullptr;    // 3 kinds
    const TvxIpsActionFactory* stat = nullptr;    // 1 kind
    const TvxIpsActionFactory* prog = nullptr;    // 1 kind
    const TvxIpsActionFactory* refine = nullptr;  // 3 kinds
    const TvxIpsLinSysFactory* linSys = nullptr;  // 5 approaches
    const TvxIpsModelFactory* models = nullptr;   // 3 model kinds
};
// The kinds the library has built (filled as the layers land).
const TvxIpsActionKinds& builtInIpsActionKinds();

// Creates a solver's holders from `kinds` in the order every solver uses: model, linear
// systems, free variables, start, stop, statistics, the progress holder when `withProgress`,
// display, merit, direction, update, the refinement holder when `withRefine`, strategy.
// 0 or the first failing creation's code (the holders made so far stay for freeHolders).
int createIpsHolderSet(TvxIpsBase& solver, const TvxIpsActionKinds& kinds, bool withProgress, bool withRefine);
// The load-time choices of the solvers built on the framework's families: the linear-system
// approach, free-variable handling, start type, stop and statistics (enabled, statistics
// kind chosen), display and merit, then direction, update (and refinement when `withRefine`)
// enabled and the strategy read and set up (only when `withStrategy`: a solver that steps by
// its own directions leaves out the strategy's column-length storage). 0 or the first
// failing step's code.
int selectIpsStandardActions(TvxIpsBase& solver, bool withRefine, bool withStrategy = true);

// The progress family's base: a kind whose progress query answers 1 watches the run.
class TvxIpsProg : public TvxIpsAction {
public:
    TvxIpsProg(TvxIpsActionHolder* holder, int32_t kind, int32_t clockKind);
    virtual int hasProgress() { return ipsAnswerNo(); }
    virtual int progress(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status);
};
// Status 10002; the current progress action (kind 0 on first use, -1 without main loop),
// initialised once, then status 10001 and its progress when provided (10005: skip the rest
// of the iteration). Nothing more when the holder has no action. 0 or a code.
int runIpsProgAction(TvxIpsActionHolder* holder, TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status);

class TvxIps : public TvxIpsBase {
public:
    TvxIps(TvxIpsContext* ctx, const TvxIpsActionKinds& kinds);
    ~TvxIps() override;

    int createHolders() override;
    int loadModel(int32_t kind, const TvxIpsModelDataLinear* data) override;
    int computeStart() override;
    int iterate() override;
    int resume() override;
    int resetActions() override;
    int freeHolders() override;
    const char* methodName() override { return "Interior point method"; }

    int runMainLoop();
    // After the strategy and the stopping test: 0 to go on, the status 10005 for a restart,
    // or a failure (-8005 with status 10004 when no restart is left).
    int handleStatus(int result, int32_t* status);

private:
    int selectActions();
    int restoreIterate();
    int linearSolverFallback();
    int switchFormulation();
    // Fails a step: its message, termination 7, finish; the result.
    int failStep(int32_t step, int result, int32_t status);
    void restartTail();

    TvxIpsActionKinds kinds_;
};

// Creates the solver with the given kinds: 0, -2 or a creation code.
int createIps(TvxIpsBase** out, TvxIpsContext* ctx, const TvxIpsActionKinds& kinds);
// The action families' declarations in order (directions, display, free variables,
// strategies, stopping tests, update, refinement, merit, start). 0 or the first failing code.
int declareIpsActionParams(TvxParams& params);

}  // namespace Tarvo

#pragma once
// Face of presolver A: building its state from a model, the full schedule of passes, the
// reduced model, and the replay of the recorded reductions onto a solution of the reduced
// model.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "presolve/LpPresolver.h"

namespace Tarvo {

class ModelResult;
class ParameterTable;
class ProblemData;

// The postsolve state is a presolver-A record built from the reduced model and its result;
// its column storage is a set of chains of slots.
using PostsolveState = LpPresolver;

// A new state for the problem, with the start solution of `result` when it is given.
// Entries of magnitude 1e-13 or less are dropped, duplicate entries of one position summed;
// NoMemoryException when the storage would exceed 2^31 - 1 entries; with a positive
// `capacityLimit` the storage is capped at that many entries (at most 2^31 - 1) instead.
// With `fillFree` (the caller locks every column, so no pass can add an entry) the storage
// holds the entries and no room for fill; a pass that adds one then raises NoMemoryException.
// A fill-free state of a model made only of matrix entries keeps no cone records.
std::unique_ptr<LpPresolver> buildLpPresolver(const ProblemData& problem, const ModelResult* result,
                                              const ParameterTable& params, double growthFactor,
                                              int64_t capacityLimit = 0, bool fillFree = false);

// The reduced model of the state, of the input model's class.
std::unique_ptr<ProblemData> buildReducedProblemA(const ProblemData& input, const LpPresolver& state);

// The postsolve state for a solution of the reduced model; takes the index maps and the
// column storage arrays out of the presolve state.
std::unique_ptr<PostsolveState> buildPostsolveState(LpPresolver& presolver, const ProblemData& input,
                                                    const ProblemData& reduced,
                                                    const ModelResult& result,
                                                    const ParameterTable& params,
                                                    double growthFactor);

// Undoes the chain from the newest step to the oldest; the chain ends empty.
void replayPostsolveChain(StepPtr& chain, PostsolveState& state);

// The result of the input model from a result of the reduced one: postsolve state, replay,
// and a new result with the restored values, duals and statuses. An optimal or
// sub-optimal result of a linear model comes back with status 0 (to be checked again);
// other models keep it, with activities and reduced costs recomputed.
std::unique_ptr<ModelResult> restoreResultA(LpPresolver& presolver, StepPtr& chain,
                                            const ProblemData& input, const ProblemData& reduced,
                                            const ModelResult& result, const ParameterTable& params);

// The end of a presolve-A stage. Status 1 or 2 sets the result's status to 4 ("INFEASIBLE or
// UNBOUNDED"), making a slack-basis result for the problem when there is none; a nonzero
// status or an empty chain gives no reduced model (null). Otherwise the reduced model is
// returned and an existing result is replaced by a slack-basis result of the reduced model
// carrying the state's column values and row duals.
std::unique_ptr<ProblemData> finishPresolveA(const ProblemData& problem, const LpPresolver& state,
                                             const StepPtr& chain, std::unique_ptr<ModelResult>& result,
                                             const ParameterTable& params);

// Settings of the full schedule with rounds.
struct FullScheduleSettings {
    int32_t optionFlags = 31;
    bool dominatedPass = true;
    bool impliedFreePass = true;
    bool shortStartLimit = true;
    // The second form: equal rows only in the opening, the reserved implied-free pass
    // (always run), and simplex integer 58 not read.
    bool secondForm = false;
    // Passes by name that are left out (for finding the pass behind a failure); null runs all.
    std::function<bool(const char* pass)> skipPass;
    // Called after every pass that ran, with its name.
    std::function<void(const char* pass, const LpPresolver& state)> afterPass;
    // Largest storage capacity a restart may ask for.
    int64_t capacityLimit = INT32_MAX;
};

// A finished presolve: the state after the passes, the chain, and the growth factor of the
// attempt that finished. Without a state presolve was given up (or not run).
struct PresolveRunA {
    std::unique_ptr<LpPresolver> state;
    StepPtr chain;
    double growthFactor = 2.5;
    int32_t attempts = 0;
    bool gaveUp = false;  // the storage could not grow any further
};

// How a presolve attempt is retried when its storage runs out of room.
struct PresolveAttemptA {
    double growthFactor = 2.5;
    int64_t capacityLimit = INT32_MAX;
    bool restart = true;  // false lets NoMemoryException pass to the caller
    // The schedule locks every column, so it cannot create fill: the state is built without
    // room for it. Should a pass add an entry all the same, the run starts again with room.
    bool fillFree = false;
};

// Builds a state (options set to `optionFlags`) and runs `schedule` on it, which returns the
// chain. When the storage runs out of room the steps are deleted and everything starts
// again with a fresh state and twice the growth factor, the capacity capped at the limit;
// once it cannot grow any further presolve is given up (no state, `gaveUp` set), leaving
// model and result as they were. A fill-free attempt that runs out of room is run again
// with the room of an ordinary one, before any of that.
PresolveRunA runPresolveAttemptsA(const ProblemData& problem, const ModelResult* result,
                                  const ParameterTable& params, int32_t optionFlags,
                                  const PresolveAttemptA& attempt,
                                  const std::function<StepPtr(LpPresolver&)>& schedule);

// dropTinyEntries over every column of the state.
StepPtr dropTinyEntriesEverywhere(LpPresolver& state, StepPtr chain);

// Builds the state and runs the full schedule on it, restarting as runPresolveAttemptsA does.
PresolveRunA runFullScheduleA(const ProblemData& problem, const ModelResult* result,
                              const ParameterTable& params, const FullScheduleSettings& settings);

// The schedule itself on a built state (options set, lists collected by the caller).
StepPtr runFullSchedule(LpPresolver& state, StepPtr chain, const FullScheduleSettings& settings);

}  // namespace Tarvo

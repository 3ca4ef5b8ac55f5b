#pragma once
// A model through presolver A and back: the full schedule, the reduced model solved by the
// simplex flow without its own presolve, the replay onto the input model, and the
// independent check of the result. Shared by the tests and the benchmark.
#include <chrono>
#include <memory>
#include <string>

#include "KktCheck.h"
#include "core/Logging.h"
#include "core/ParameterTable.h"
#include "core/RunControl.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "presolve/PresolverA.h"
#include "solver/Module.h"
#include "solver/RunObjects.h"
#include "solver/SimplexFlow.h"

namespace presolvetest {

// Solves the problem with the simplex flow ("Presolve" 0) and returns its result.
inline std::unique_ptr<Tarvo::ModelResult> solveBySimplexFlow(Tarvo::ProblemData& problem) {
    Tarvo::ResultSlot result;
    Tarvo::ParameterTable params;
    params.setGeneralInt(Tarvo::GenInt::Presolve, 0);
    Tarvo::RunControl control;
    Tarvo::SolverLogger logger;
    logger.setMuted(true);
    Tarvo::RunObjects objects(&problem, result, params, control, logger);
    Tarvo::AutoSimplexFlow flow;
    static_cast<Tarvo::IModule&>(flow).backward(objects.context());
    return result;
}

struct RoundTrip {
    int32_t presolveStatus = 0;
    int32_t rowsLeft = 0, columnsLeft = 0, nonzerosLeft = 0;
    int32_t steps = 0;
    int32_t reducedStatus = -99;  // status of the reduced solve
    double presolveSeconds = 0.0, solveSeconds = 0.0, postsolveSeconds = 0.0;
    kkt::KktErrors errors;
    std::unique_ptr<Tarvo::ModelResult> restored;
};

// The whole way for one model; `settings` chooses the form of the schedule.
inline RoundTrip roundTrip(const Tarvo::ProblemData& problem, const Tarvo::FullScheduleSettings& settings = {}) {
    using Clock = std::chrono::steady_clock;
    auto seconds = [](Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); };
    RoundTrip out;
    Tarvo::ParameterTable params;
    const auto t0 = Clock::now();
    Tarvo::PresolveRunA run = Tarvo::runFullScheduleA(problem, nullptr, params, settings);
    out.presolveStatus = run.state->presolveStatus;
    for (const Tarvo::PostsolveStep* s = run.chain.get(); s; s = s->next.get()) ++out.steps;
    std::unique_ptr<Tarvo::ProblemData> reduced =
        out.presolveStatus == 0 && run.chain ? Tarvo::buildReducedProblemA(problem, *run.state) : problem.clone();
    const auto t1 = Clock::now();
    out.presolveSeconds = seconds(t0, t1);
    out.rowsLeft = reduced->numRows();
    out.columnsLeft = reduced->numColumns();
    out.nonzerosLeft = reduced->numNonzeros();
    if (out.presolveStatus != 0) return out;
    auto result = solveBySimplexFlow(*reduced);
    const auto t2 = Clock::now();
    out.solveSeconds = seconds(t1, t2);
    if (!result) return out;
    out.reducedStatus = result->status;
    if (run.chain) {
        out.restored = Tarvo::restoreResultA(*run.state, run.chain, problem, *reduced, *result, params);
    } else {
        out.restored = std::move(result);
    }
    out.postsolveSeconds = seconds(t2, Clock::now());
    out.errors = kkt::checkKkt(problem, *out.restored);
    return out;
}

}  // namespace presolvetest

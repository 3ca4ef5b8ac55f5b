#pragma once
// A model through presolver A and back: the full schedule, the reduced model solved by the
// simplex flow without its own presolve, the replay onto the input model, and the
// independent check of the result. Shared by the tests and the benchmark.
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "KktCheck.h"
#include "core/Logging.h"
#include "core/ParameterTable.h"
#include "core/RunControl.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "presolve/PresolverA.h"
#include "presolve/PresolverB.h"
#include "solver/Module.h"
#include "solver/RunObjects.h"
#include "solver/SimplexFlow.h"

namespace presolvetest {

// Solves the problem with the simplex flow under the parameters `configure` sets (muted) and
// returns its result.
template <class Configure>
std::unique_ptr<Tarvo::ModelResult> solveWithSimplexFlow(Tarvo::ProblemData& problem, Configure configure) {
    Tarvo::ResultSlot result;
    Tarvo::ParameterTable params;
    configure(params);
    Tarvo::RunControl control;
    Tarvo::SolverLogger logger;
    logger.setMuted(true);
    Tarvo::RunObjects objects(&problem, result, params, control, logger);
    Tarvo::AutoSimplexFlow flow;
    static_cast<Tarvo::IModule&>(flow).backward(objects.context());
    return result;
}

// Solves the problem with the simplex flow ("Presolve" 0) and returns its result.
inline std::unique_ptr<Tarvo::ModelResult> solveBySimplexFlow(Tarvo::ProblemData& problem) {
    return solveWithSimplexFlow(problem, [](Tarvo::ParameterTable& p) { p.setGeneralInt(Tarvo::GenInt::Presolve, 0); });
}

// Every array of a model, compared bit for bit.
struct ModelCopy {
    explicit ModelCopy(const Tarvo::ProblemData& p)
        : n(p.numColumns()), m(p.numRows()), constant(p.objectiveConstant),
          values(p.values(), p.values() + p.numNonzeros()), bounds(p.lower(), p.lower() + n + m),
          uppers(p.upper(), p.upper() + n + m), costs(p.objective(), p.objective() + n),
          starts(p.columnStarts(), p.columnStarts() + n + 1), rows(p.rowIndices(), p.rowIndices() + p.numNonzeros()) {}
    bool operator==(const ModelCopy& o) const {
        auto same = [](const std::vector<double>& a, const std::vector<double>& b) {
            return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
        };
        return n == o.n && m == o.m && std::memcmp(&constant, &o.constant, sizeof constant) == 0 &&
               same(values, o.values) && same(bounds, o.bounds) && same(uppers, o.uppers) && same(costs, o.costs) &&
               starts == o.starts && rows == o.rows;
    }
    int32_t n, m;
    double constant;
    std::vector<double> values, bounds, uppers, costs;
    std::vector<int32_t> starts, rows;
};

struct RoundTrip {
    int32_t presolveStatus = 0;
    int32_t rowsLeft = 0, columnsLeft = 0, nonzerosLeft = 0;
    int32_t steps = 0;
    int32_t reducedStatus = -99;  // status of the reduced solve
    double presolveSeconds = 0.0, solveSeconds = 0.0, postsolveSeconds = 0.0;
    kkt::KktErrors errors;
    std::unique_ptr<Tarvo::ModelResult> restored;
    bool modelChanged = false;  // the model given back differs from the one given
    std::string note;           // what a stage reports of itself (its choice, its counts)
    std::string tally;          // the class of the outcome, counted at the end of a table
    bool declined = false;      // the stage's own gate left the model alone
};

// The whole way for one model through one presolver. `presolve(out)` returns the reduced
// model (or a copy of the model when nothing is reduced or presolve decided the status, set
// in out.presolveStatus) and counts out.steps; `restore(reduced, result)` gives the result of
// the model from the reduced one, or null to keep the reduced result as it is.
template <class Presolve, class Restore>
RoundTrip roundTripWith(const Tarvo::ProblemData& problem, Presolve presolve, Restore restore) {
    using Clock = std::chrono::steady_clock;
    auto seconds = [](Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); };
    RoundTrip out;
    const auto t0 = Clock::now();
    std::unique_ptr<Tarvo::ProblemData> reduced = presolve(out);
    const auto t1 = Clock::now();
    out.presolveSeconds = seconds(t0, t1);
    out.rowsLeft = reduced->numRows();
    out.columnsLeft = reduced->numColumns();
    out.nonzerosLeft = reduced->numNonzeros();
    if (out.presolveStatus != 0) return out;
    std::unique_ptr<Tarvo::ModelResult> result;
    if (out.rowsLeft == 0 && out.columnsLeft == 0) {
        // Presolve alone solved the model: its reduced result is the empty optimum.
        Tarvo::ParameterTable params;
        result = Tarvo::makeSlackBasisResult(*reduced, params);
        result->status = Tarvo::ModelStatus::Optimal;
        result->auxCode = -9999;
    } else {
        result = solveBySimplexFlow(*reduced);
    }
    const auto t2 = Clock::now();
    out.solveSeconds = seconds(t1, t2);
    if (!result) return out;
    out.reducedStatus = result->status;
    out.restored = restore(*reduced, *result);
    if (!out.restored) out.restored = std::move(result);
    out.postsolveSeconds = seconds(t2, Clock::now());
    out.errors = kkt::checkKkt(problem, *out.restored);
    return out;
}

// Presolver A; `settings` chooses the form of the schedule.
inline RoundTrip roundTrip(const Tarvo::ProblemData& problem, const Tarvo::FullScheduleSettings& settings = {}) {
    Tarvo::ParameterTable params;
    Tarvo::PresolveRunA run;
    return roundTripWith(
        problem,
        [&](RoundTrip& out) {
            run = Tarvo::runFullScheduleA(problem, nullptr, params, settings);
            out.presolveStatus = run.state->presolveStatus;
            for (const Tarvo::PostsolveStep* s = run.chain.get(); s; s = s->next.get()) ++out.steps;
            return out.presolveStatus == 0 && run.chain ? Tarvo::buildReducedProblemA(problem, *run.state)
                                                        : problem.clone();
        },
        [&](const Tarvo::ProblemData& reduced, Tarvo::ModelResult& result) {
            return run.chain ? Tarvo::restoreResultA(*run.state, run.chain, problem, reduced, result, params)
                             : std::unique_ptr<Tarvo::ModelResult>();
        });
}

// Presolver B with its driver's passes (presolve status 4 when a pass proves the model
// infeasible or unbounded, and no reduction when a pass ran out of room).
inline RoundTrip roundTripB(const Tarvo::ProblemData& problem, Tarvo::PresolveSettings settings = {}) {
    Tarvo::ParameterTable params;
    settings.postsolveStatusCheck = 0;
    std::unique_ptr<Tarvo::ProblemData> presolved = problem.clone();
    std::unique_ptr<Tarvo::SimplexPresolver> state;
    Tarvo::PresolveActionPtr head;
    return roundTripWith(
        problem,
        [&](RoundTrip& out) {
            state = Tarvo::buildSimplexPresolver(*presolved, params, 2.5);
            try {
                head = Tarvo::runSimplexPresolvePasses(*state, settings);
            } catch (const Tarvo::PresolveStatusException&) {
                out.presolveStatus = Tarvo::ModelStatus::InfeasibleOrUnbounded;
            }
            for (const Tarvo::PresolveAction* a = head.get(); a; a = a->previous.get()) ++out.steps;
            return out.presolveStatus == 0 && head ? Tarvo::buildReducedProblemB(*state, *presolved) : problem.clone();
        },
        [&](const Tarvo::ProblemData& reduced, Tarvo::ModelResult& result) {
            return head ? Tarvo::postsolveResult(head, std::move(state), reduced, *presolved, result, params, settings)
                        : std::unique_ptr<Tarvo::ModelResult>();
        });
}

}  // namespace presolvetest

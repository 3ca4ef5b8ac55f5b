// Presolver A on every problem of a set: the full schedule, then the table of PresolveBench.h.
//
//   bench_presolve_a [set] [--second] [--module full|base|tighten|scaling|polish]
//                    [--only file[,file...]] [--csv out.csv] [--skip pass[,pass...]]
//
// --second runs the second form of the schedule; --skip leaves passes out (to find the pass
// behind a failure); --module runs the presolve stage of that schedule (forward, the solve
// of the reduced model, backward) on a run context instead of the bare presolver, and checks
// that the model given back is bit for bit the one given. The other modules take the same
// way: tighten the primal bound tightening (steps = bounds tightened), scaling the automatic
// interior scalings of rows and columns and of the objective (the scalers chosen are noted),
// polish the polishing bracket around the dual simplex module after the solve (models outside
// its size and coefficient gate are declined).
#include <cstring>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "PresolveBench.h"
#include "scaling/MatrixScaler.h"
#include "solver/BoundTightening.h"
#include "solver/InteriorScaling.h"
#include "solver/PresolveModulesA.h"
#include "solver/SimplexModules.h"
#include "solver/SolutionPolishing.h"

namespace {

// The way through a presolve stage: forward on a copy of the problem, the reduced model
// solved as usual, backward with the reduced model's result.
presolvetest::RoundTrip roundTripModule(const Tarvo::ProblemData& problem, bool second) {
    std::unique_ptr<Tarvo::ProblemData> work = problem.clone();
    const presolvetest::ModelCopy before(*work);
    Tarvo::ResultSlot result;
    Tarvo::ParameterTable params;
    Tarvo::RunControl control;
    Tarvo::SolverLogger logger;
    logger.setMuted(true);
    Tarvo::RunObjects objects(work.get(), result, params, control, logger);
    std::unique_ptr<Tarvo::PresolveBase> stage =
        second ? std::make_unique<Tarvo::PresolveBase>() : std::make_unique<Tarvo::PresolveFull>(31);
    presolvetest::RoundTrip trip = presolvetest::roundTripWith(
        problem,
        [&](presolvetest::RoundTrip& out) {
            stage->forward(objects.context());
            if (result) out.presolveStatus = result->status;
            for (const Tarvo::PostsolveStep* s = stage->postsolveChain.get(); s; s = s->next.get()) ++out.steps;
            return stage->handedOver() ? objects.context().problem[0]->clone() : problem.clone();
        },
        [&](const Tarvo::ProblemData&, Tarvo::ModelResult& reducedResult) {
            if (!stage->handedOver()) return std::unique_ptr<Tarvo::ModelResult>();
            result = std::make_unique<Tarvo::ModelResult>(reducedResult);
            stage->backward(objects.context());
            if (!objects.problemRestored()) throw std::runtime_error("the stage did not give the model back");
            return std::move(result);
        });
    trip.modelChanged = !(presolvetest::ModelCopy(*work) == before);
    return trip;
}

// One stage's run on a copy of the problem: its own slots, a muted logger and default
// parameters.
struct StageRun {
    explicit StageRun(const Tarvo::ProblemData& problem)
        : work(problem.clone()), before(*work), objects(work.get(), result, params, control, logger) {
        logger.setMuted(true);
    }
    Tarvo::RunContext& ctx() { return objects.context(); }
    Tarvo::ProblemData& current() { return **objects.context().problem; }
    // The stage's backward gave the model back, unchanged bit for bit.
    void checkGivenBack(presolvetest::RoundTrip& trip) {
        if (!objects.problemRestored()) throw std::runtime_error("the stage did not give the model back");
        trip.modelChanged = !(presolvetest::ModelCopy(*work) == before);
    }

    std::unique_ptr<Tarvo::ProblemData> work;
    const presolvetest::ModelCopy before;
    Tarvo::ResultSlot result;
    Tarvo::ParameterTable params;
    Tarvo::RunControl control;
    Tarvo::SolverLogger logger;
    Tarvo::RunObjects objects;
};

// Bound tightening forward, the tightened model solved, backward.
presolvetest::RoundTrip roundTripTighten(const Tarvo::ProblemData& problem) {
    StageRun run(problem);
    Tarvo::PresolveTightenPrimalBounds stage;
    presolvetest::RoundTrip trip = presolvetest::roundTripWith(
        problem,
        [&](presolvetest::RoundTrip& out) {
            stage.forward(run.ctx());
            if (run.result) out.presolveStatus = run.result->status;
            out.steps = stage.changedCount;
            out.note = out.presolveStatus ? "infeasible found" : "tightened " + std::to_string(stage.changedCount);
            out.tally = stage.changedCount ? "tightened" : "nothing tightened";
            return run.current().clone();
        },
        [&](const Tarvo::ProblemData&, Tarvo::ModelResult& reducedResult) {
            run.result = std::make_unique<Tarvo::ModelResult>(reducedResult);
            stage.backward(run.ctx());
            return std::move(run.result);
        });
    run.checkGivenBack(trip);
    return trip;
}

const char* objectiveScalerName(const Tarvo::MatrixScaler* scaler) {
    if (!scaler) return "none";
    if (dynamic_cast<const Tarvo::ObjectiveScaler*>(scaler)) return "ObjectiveScaler";
    if (dynamic_cast<const Tarvo::InteriorMatrixScaler*>(scaler)) return "InteriorMatrixScaler";
    return typeid(*scaler).name();
}

// The automatic interior scalings (rows and columns, then the objective) forward, the
// scaled model solved, backward in reverse order.
presolvetest::RoundTrip roundTripScaling(const Tarvo::ProblemData& problem) {
    StageRun run(problem);
    Tarvo::InteriorScaling rowsAndColumns;
    Tarvo::InteriorScalingObj objective;
    rowsAndColumns.mode = -1;
    objective.mode = -1;
    presolvetest::RoundTrip trip = presolvetest::roundTripWith(
        problem,
        [&](presolvetest::RoundTrip& out) {
            rowsAndColumns.forward(run.ctx());
            objective.forward(run.ctx());
            if (run.result) out.presolveStatus = run.result->status;
            out.note = std::string(Tarvo::interiorScalerName(rowsAndColumns.lastChoice)) + " + " +
                       objectiveScalerName(objective.scaler.get());
            out.tally = out.note;
            return run.current().clone();
        },
        [&](const Tarvo::ProblemData&, Tarvo::ModelResult& reducedResult) {
            run.result = std::make_unique<Tarvo::ModelResult>(reducedResult);
            objective.backward(run.ctx());
            rowsAndColumns.backward(run.ctx());
            return std::move(run.result);
        });
    run.checkGivenBack(trip);
    return trip;
}

// Every parameter value of two snapshots, compared bit for bit.
bool sameParameters(Tarvo::ParameterTable& a, Tarvo::ParameterTable& b) {
    const auto ia = a.listAllInts(), ib = b.listAllInts();
    const auto ra = a.listAllDoubles(), rb = b.listAllDoubles();
    const auto sa = a.listAllStrings(), sb = b.listAllStrings();
    if (ia.size() != ib.size() || ra.size() != rb.size() || sa.size() != sb.size()) return false;
    for (size_t k = 0; k < ia.size(); ++k)
        if (ia[k].get().value != ib[k].get().value) return false;
    for (size_t k = 0; k < ra.size(); ++k)
        if (std::memcmp(&ra[k].get().value, &rb[k].get().value, sizeof(double)) != 0) return false;
    for (size_t k = 0; k < sa.size(); ++k)
        if (sa[k].get().value != sb[k].get().value) return false;
    return true;
}

// The model solved, then the polishing bracket around the dual simplex module: forward,
// the dual simplex module's backward on the loosened model, backward. The result must end
// OPTIMAL with the parameters as they were before the bracket.
presolvetest::RoundTrip roundTripPolish(const Tarvo::ProblemData& problem) {
    StageRun run(problem);
    presolvetest::RoundTrip* trip = nullptr;
    return presolvetest::roundTripWith(
        problem,
        [&](presolvetest::RoundTrip& out) {
            trip = &out;
            return problem.clone();
        },
        [&](const Tarvo::ProblemData&, Tarvo::ModelResult& solved) -> std::unique_ptr<Tarvo::ModelResult> {
            run.result = std::make_unique<Tarvo::ModelResult>(solved);
            if (!Tarvo::polishingApplies(*run.work, run.result.get(), run.params)) {
                trip->declined = solved.status == Tarvo::ModelStatus::Optimal;
                trip->note = trip->tally = "declined (gate)";
                return std::move(run.result);
            }
            // The simplex flow turns the crash off before its solve stage, as the primal simplex
            // module that backward runs does.
            run.params.setSpxInt(Tarvo::SpxInt::CrashStart, 0);
            Tarvo::ParameterTable paramsBefore(run.params);
            Tarvo::SolutionPolishStep polish;
            polish.forward(run.ctx());
            const bool loosened = polish.savedResult != nullptr;
            const bool central = polish.partition != nullptr;
            trip->steps = int32_t(polish.savedLowers.size() + polish.savedUppers.size());
            Tarvo::DualSimplex().backward(run.ctx());
            const int32_t loosenedStatus = run.result ? run.result->status : -99;
            polish.backward(run.ctx());
            if (!run.objects.problemRestored()) throw std::runtime_error("the model was not given back");
            trip->modelChanged = !(presolvetest::ModelCopy(*run.work) == run.before);
            if (!sameParameters(run.params, paramsBefore)) throw std::runtime_error("parameters changed");
            if (!run.result || run.result->status != Tarvo::ModelStatus::Optimal)
                throw std::runtime_error("polished result not OPTIMAL (status " +
                                         std::to_string(run.result ? run.result->status : -99) + ", loosened " +
                                         std::to_string(loosenedStatus) + ")");
            if (!loosened)
                trip->note = central ? "not loosened (central rows basic)" : "not loosened (no central rows)";
            else if (loosenedStatus == Tarvo::ModelStatus::Optimal) trip->note = "polished";
            else trip->note = "loosened solve ended " + std::to_string(loosenedStatus) + ", optimum kept";
            trip->tally = trip->note;
            return std::move(run.result);
        });
}

}  // namespace

int main(int argc, char** argv) {
    Tarvo::FullScheduleSettings settings;
    std::string skip, module;
    const presolvebench::Options options = presolvebench::parseOptions(argc, argv, [&](char** args, int count, int& i) {
        const std::string arg = args[i];
        if (arg == "--second") settings.secondForm = true;
        else if (arg == "--skip" && i + 1 < count) skip = "," + std::string(args[++i]) + ",";
        else if (arg == "--module" && i + 1 < count) module = args[++i];
        else return false;
        return true;
    });
    if (!skip.empty())
        settings.skipPass = [&](const char* pass) { return skip.find("," + std::string(pass) + ",") != std::string::npos; };
    if (module == "tighten") return presolvebench::runTable(options, roundTripTighten);
    if (module == "scaling") return presolvebench::runTable(options, roundTripScaling);
    if (module == "polish") return presolvebench::runTable(options, roundTripPolish);
    if (!module.empty())
        return presolvebench::runTable(options, [&](const Tarvo::ProblemData& p) { return roundTripModule(p, module == "base"); });
    return presolvebench::runTable(options, [&](const Tarvo::ProblemData& p) { return presolvetest::roundTrip(p, settings); });
}

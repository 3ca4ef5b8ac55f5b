// Presolver A on every problem of a set: the full schedule, then the table of PresolveBench.h.
//
//   bench_presolve_a [set] [--second] [--module full|base] [--only file[,file...]]
//                    [--csv out.csv] [--skip pass[,pass...]]
//
// --second runs the second form of the schedule; --skip leaves passes out (to find the pass
// behind a failure); --module runs the presolve stage of that schedule (forward, the solve
// of the reduced model, backward) on a run context instead of the bare presolver, and checks
// that the model given back is bit for bit the one given.
#include <stdexcept>
#include <string>

#include "PresolveBench.h"
#include "solver/PresolveModulesA.h"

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
    if (!module.empty())
        return presolvebench::runTable(options, [&](const Tarvo::ProblemData& p) { return roundTripModule(p, module == "base"); });
    return presolvebench::runTable(options, [&](const Tarvo::ProblemData& p) { return presolvetest::roundTrip(p, settings); });
}

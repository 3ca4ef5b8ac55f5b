#pragma once
// The base of every flow: the module slots a flow fills at run time, its name, its table
// of flow operations and the standard order of its stages.
#include <array>
#include <string>
#include <vector>

#include "solver/Module.h"

namespace Tarvo {

class ModelReducer;
class ProblemData;
class SolverLogger;
struct ProblemStatistics;
class ParameterTable;
using ModelReducerPtr = std::unique_ptr<ModelReducer>;

// How a flow is written (the concrete flows follow this):
//  - derive from BaseFlow (IModule is a virtual base, so a flow that also derives from a
//    second flow base still has one IModule part) and pass the flow name up;
//  - embed the modules the strategy always has as members; create the optional ones at run
//    time into presolveModules or reducers (a null slot is skipped);
//  - override the flow operations it needs and implement backward, usually through
//    runStandardOrder: configure, model summary, buildPresolveModules, the "Presolver"
//    phase with presolveStage, the "Solver" phase with solveStage;
//  - in presolveStage run each transforming module through applyForward; in solveStage run
//    the solver modules and then restoreApplied, which runs the backward steps of the
//    applied modules in exactly the reverse order (a flow that restores in stages may call
//    restoreDownTo to stop at a given depth and run a solver module in between).
// Modules created during a run live until the flow is destroyed; an exception leaves the
// flow at once and the destructor still destroys everything the flow created.
class BaseFlow : public virtual IModule {
public:
    explicit BaseFlow(std::string name);
    ~BaseFlow() override;

    // Flows do nothing on the way in; backward is their entry.
    void forward(RunContext& ctx) override {}

    // ---- flow operations
    // Takes settings from the snapshot (thread counts, module options); none by default.
    virtual void configure(RunContext& ctx) {}
    // "Model summary[ (suffix)]." with the sizes and the coefficient ranges, then an empty line.
    virtual void printModelSummary(RunContext& ctx, const std::string& suffix);
    // Creates the presolve modules of the flow; none by default.
    virtual void buildPresolveModules(ParameterTable& params) {}
    // Flows with their own presolver take its option flags here; others raise ErrorException.
    virtual void installPresolver(int optionFlags);
    // Forward steps of the transforming modules: by default the presolve slots in order.
    virtual void presolveStage(RunContext& ctx);
    // Solver modules and the backward steps in reverse order: by default only the latter.
    virtual void solveStage(RunContext& ctx);

    const std::string& name() const { return name_; }
    // Number of modules whose forward ran and whose backward has not run yet.
    size_t appliedCount() const { return applied_.size(); }

protected:
    // The standard order of a flow's backward step.
    void runStandardOrder(RunContext& ctx);
    // Runs the module's forward step and records it for the solve stage.
    void applyForward(IModule& module, RunContext& ctx);
    // Runs the backward steps of the applied modules, last applied first, until only
    // `depth` of them remain.
    void restoreDownTo(size_t depth, RunContext& ctx);
    void restoreApplied(RunContext& ctx) { restoreDownTo(0, ctx); }

    std::array<ModulePtr, 4> presolveModules;
    std::array<ModelReducerPtr, 10> reducers;  // the model reducers a flow's stages create

private:
    std::vector<IModule*> applied_;
    std::string name_;
};

// Pieces of the model summaries, which the type-specific flows combine with lines of their own.
// "Model summary." or "Model summary (suffix).".
std::string modelSummaryHeader(const std::string& suffix);
// The text followed by the count.
std::string formatCountLine(const std::string& text, unsigned long long count);
// "[min,max]" in scientific notation with one digit after the point: "[1.0e+00,1.0e+20]".
std::string formatRange(double minimum, double maximum);
// The summary lines of a model with its statistics; a quadratic part's range line (its label
// given) comes before the matrix range.
void logModelSummary(SolverLogger& log, const std::string& suffix, const ProblemData& problem,
                     const ProblemStatistics& stats, const char* quadraticLabel = nullptr, double quadraticMin = 0.0,
                     double quadraticMax = 0.0);

}  // namespace Tarvo

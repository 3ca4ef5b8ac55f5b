#pragma once
// Stage of both branches of the automatic simplex flow: column singletons of equality rows are
// substituted out before the solves, and the reduced solution is carried back afterwards.
#include <memory>

#include "simplex/SingletonReduction.h"
#include "solver/Module.h"

namespace Tarvo {

class SingletonSubstitutionModule : public IModule {
public:
    // Forward puts the reduced problem into the context, unless a result already exists (status
    // 0: the module goes inactive; other statuses: nothing happens).
    void forward(RunContext& ctx) override;
    // Maps the reduced result onto the full problem and puts the full problem back; an optimal
    // status becomes 0 so that the following simplex stage confirms it on the full problem.
    void backward(RunContext& ctx) override;

    // On a way out without backward: the full problem goes back into the context, and the
    // result and operators built for the reduced problem are dropped.
    void abandon(RunContext& ctx);

    bool active() const { return content.reduced != nullptr || fullProblem_ != nullptr; }

    SingletonReduction content;

private:
    ProblemData* fullProblem_ = nullptr;  // the context's problem between forward and backward
};

// The dual branch's module: substitution with the slack carrying the cost, kept only with at
// least floor(m/3) substitutions.
std::unique_ptr<SingletonSubstitutionModule> createSingletonSubstitutionModule(const ProblemData& problem,
                                                                               const ParameterTable& parameters);
// The primal branch's module: the cost spread over the rest of the row, kept with any reduction.
std::unique_ptr<SingletonSubstitutionModule> createSingletonReductionModule(const ProblemData& problem,
                                                                            const ParameterTable& parameters);

}  // namespace Tarvo

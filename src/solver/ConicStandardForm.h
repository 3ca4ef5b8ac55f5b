#pragma once
// The SDPA-like description of a conic model that the semidefinite reductions work on, and
// the base of the reduction modules: building the form from the run's problem data and
// writing a (reduced) form back as the run's problem data.
#include <cstdint>
#include <memory>
#include <vector>

#include "reduce/ConicStandardForm.h"
#include "solver/Module.h"

namespace Tarvo {

class ProblemData;

// The base of the semidefinite reduction modules.
class ConeReductionModule : public IModule {
public:
    ~ConeReductionModule() override;

    // The derived module's applicability test.
    virtual bool shouldApply(RunContext& ctx, const ConicStandardForm& form) = 0;

    // Fills the form from the run's problem data (the linear columns must come first) and
    // sets the counts and the input block offsets.
    void buildStandardForm(ConicStandardForm& form, RunContext& ctx);
    // Problem data from the (0-based) form replaces the run's problem, which is kept in
    // savedProblem (the module owns what it installs): LP data without blocks, conic data
    // otherwise; linear columns keep their
    // bounds as the form holds them (+DBL_MAX above where the form has no upper bound). A
    // column number outside the new model prints the diagnostic and raises ErrorException.
    // The form's lists are emptied; its matrices are not freed.
    void writeBack(RunContext& ctx, ConicStandardForm form);
    // The problem of savedProblem back in the run's slot; the installed one is dropped.
    void restoreSaved(RunContext& ctx);

    // The problem the run held before writeBack (owned by whoever installed it), or null.
    ProblemData* savedProblem = nullptr;
    std::unique_ptr<ProblemData> installed;  // what writeBack put into the slot
    int32_t enable = 0;
    std::vector<int32_t> inputBlockOffsets, inputBlockStarts;
    std::vector<int32_t> outputBlockOffsets, outputBlockStarts;
    int32_t numLinearColumns = 0;
    int32_t numKind1Cones = 0;
    int32_t numKind2Cones = 0;
    int32_t numPsdCones = 0;
};

}  // namespace Tarvo

#pragma once
// The SDPA-like description of a conic model that the semidefinite reductions work on, and
// the base of the reduction modules: building the form from the run's problem data and
// writing a (reduced) form back as the run's problem data.
#include <cstdint>
#include <memory>
#include <vector>

#include "solver/Module.h"

namespace Tarvo {

class DokMatrix;
class ProblemData;

// The linear columns' constraint matrix, the matrix-variable entries of the constraints and
// the objective as coordinate lists, the block orders and the bounds. A form built from
// problem data holds 1-based coordinates and the lower triangle of each block; a form that
// a reduction produces holds 0-based coordinates (what writeBack reads). The four matrices
// are not owned: copies share them and only releaseMatrices frees them.
struct ConicStandardForm {
    ConicStandardForm() = default;
    ConicStandardForm(const ConicStandardForm&) = default;
    ConicStandardForm& operator=(const ConicStandardForm&) = default;
    ~ConicStandardForm() = default;

    // Deletes the four matrices, then empties every list and releases its storage.
    void releaseMatrices();

    DokMatrix* linearMatrix = nullptr;  // rows × linear columns
    std::vector<int32_t> aRow, aBlock, aBlockRow, aBlockCol;
    std::vector<double> aValue;
    std::vector<int32_t> cBlock, cBlockRow, cBlockCol;
    std::vector<double> cValue;
    std::vector<int32_t> blockSizes;      // order of each block, in cone-index order
    DokMatrix* rowLower = nullptr;        // rows × 1, absent entries 0
    DokMatrix* rowUpper = nullptr;        // rows × 1, absent entries 0
    std::vector<double> linearLower, linearUpper;
    DokMatrix* linearObjective = nullptr;  // non-matrix columns × 1
};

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

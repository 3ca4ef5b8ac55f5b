#pragma once
// Solving the LP dual in place of the model: the decision, the dual built from a copy whose
// small boxed bounds are shifted to zero, its own presolve, and the mapping of the dual's
// solution (and basis) back onto the model.
#include <cstdint>
#include <memory>
#include <vector>

#include "solver/Module.h"

namespace Tarvo {

class ParameterTable;
class ProblemData;

class DualizationModule : public IModule {
public:
    DualizationModule();
    ~DualizationModule() override;

    // Swaps the presolved dual into the run (ArgumentNullException without a problem);
    // nothing when the run holds a result whose status is decided.
    void forward(RunContext& ctx) override;
    // Restores the dual's presolve, maps its result onto the model and puts the model back;
    // nothing unless forward handed the dual over. ArgumentNullException without a result.
    void backward(RunContext& ctx) override;

    // A copy of the primal whose boxed columns straddling zero within [-100, 100] have the
    // bound nearest zero moved to 0; fills `shift` (per column s_j, per row sum_j a_ij s_j).
    std::unique_ptr<ProblemData> shiftSmallBounds(const ProblemData& primal);
    // The dual of the shifted copy: one equality row per primal column, one column per finite
    // row side and column bound (one free column for an equality row or a fixed column).
    // Fills `dualColumnOrigin` and `dualColumnSign`. ErrorException for data that is neither
    // LP nor conic.
    std::unique_ptr<ProblemData> buildDualProblem(ProblemData& shifted);

    // The rule test of the simplex flow on the run's problem and the presolved dual; may
    // write "Method" 0 (ArgumentOutOfRangeException when its range refuses).
    static bool acceptForSimplex(const ProblemData& primal, const ProblemData& dual, ParameterTable& params);

    // The interior flow's rules: -1 undecided (both sides have fewer than 5000 free columns),
    // 0 keep the model, 1 dualize.
    static int judgeForInterior(const ProblemData& primal, const ProblemData& dual, const ParameterTable& params);
    // The same rules without the free-column gate, for the interior LP flow body.
    static bool acceptForInteriorLp(const ProblemData& primal, const ProblemData& dual, const ParameterTable& params);

    // Whether forward handed the dual to the run and backward has not yet taken it back.
    bool dualInRun() const { return primalProblem != nullptr; }

    std::vector<double> shift;              // n + m
    std::vector<int32_t> dualColumnOrigin;  // j, n + i, or -j for a cone column
    std::vector<int32_t> dualColumnSign;    // +1 or -1
    std::vector<uint8_t> dualConeColumn;    // 1 for the cone column of a conic primal's column
    // The dual as built (owned), and the problem that forward hands to the run: the dual
    // as its presolve left it (owned by the presolve module, or the built dual itself).
    std::unique_ptr<ProblemData> builtDual;
    ProblemData* dualProblem = nullptr;
    // The run's problem while the dual is solved; not owned.
    ProblemData* primalProblem = nullptr;
    ModulePtr dualPresolve;
    ModulePtr dualReducer;
};

// The simplex flow's factory: null unless the model passes the gate ("Dualization", size)
// and the rules accept the presolved dual; "Dualization" 1 always builds it.
// ArgumentNullException without a problem.
std::unique_ptr<DualizationModule> createDualizationModuleForSimplex(RunContext& ctx);

// The interior flow's factory: the same gate and network, reducer F on the dual before its
// presolve, and the interior rules (`judgeForInterior`, then `acceptForInteriorLp`).
std::unique_ptr<DualizationModule> createDualizationModuleForInterior(RunContext& ctx);
// The interior LP flow body's: presolver A's full schedule on the dual with the given option
// flags (negative: none; presolver B's interior variant for a conic primal), then the
// interior LP rules.
std::unique_ptr<DualizationModule> createDualizationModuleForInteriorLp(RunContext& ctx, int optionFlags);

// The size gate shared by the factories: false for an empty model, "Dualization" 0, or
// "Dualization" -1 with fewer than 600 rows or more than five columns per row.
bool dualizationGatePasses(int64_t columns, int64_t rows, const ParameterTable& params);

}  // namespace Tarvo

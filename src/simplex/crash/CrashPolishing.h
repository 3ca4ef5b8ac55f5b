#pragma once
// Crash polishing of a crossover's incoming solution: the variables that are not settled
// form a small linear program with a random objective pulling them towards a vertex, the
// penalty crash solves it, and the caller adopts the values when they violate nothing.
#include <cstdint>
#include <memory>
#include <vector>

namespace Tarvo {

class ModelResult;
class ParameterTable;
class ProblemData;
class SolverLogger;

struct PrimalPolishResult {
    std::unique_ptr<ModelResult> reducedResult;
    std::vector<int32_t> indexMap;  // per variable of the problem: its reduced column, or -1
    double violation = 0.0;
    double violationBeyondTolerance = 0.0;
};

struct DualPolishResult {
    std::vector<double> duals;      // n reduced costs, then the duals of the open rows
    std::vector<int32_t> indexMap;  // per variable of the problem: its entry in duals, or -1
    double violation = 0.0;
    double violationBeyondTolerance = 0.0;
};

// New primal values for the columns and row activities strictly inside their (moderate)
// bounds with negligible duals; none when no variable is open.
std::unique_ptr<PrimalPolishResult> polishPrimalByCrash(const ProblemData& problem, const ModelResult& result,
                                                        const ParameterTable& parameters, const SolverLogger* logger);
// New row duals of the rows with significant duals at a bound, and the reduced costs of the
// columns that are not settled; none when no row is open. May build the problem's cached
// row-wise matrix.
std::unique_ptr<DualPolishResult> polishDualByCrash(ProblemData& problem, const ModelResult& result,
                                                    const ParameterTable& parameters, const SolverLogger* logger);

// Copies a record's values into the solution through its index map when its violation
// beyond tolerance is below 1e-100; returns whether it did.
bool adoptPolish(const PrimalPolishResult& record, ModelResult& result);
bool adoptPolish(const DualPolishResult& record, ModelResult& result);

// The parameter copy the drivers run the crash with (the caller's table is not changed).
ParameterTable polishingParameters(const ParameterTable& parameters);

}  // namespace Tarvo

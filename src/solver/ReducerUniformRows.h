#pragma once
// Uniform-row subtraction: an equality row whose coefficients are all equal (the pivot row
// D·(x_k1 + ... + x_kw) = b) is subtracted, c/D times, from every other row that holds all
// its columns with one common coefficient c (a target row). Targets lose those w entries and
// their finite sides move by c·b/D; the model keeps its rows and columns.
#include <cstdint>
#include <memory>
#include <vector>

#include "solver/ModelReducer.h"

namespace Tarvo {

class ParameterTable;

struct RowSubtractionRecord {
    double pivotRhs = 0.0;              // b, the pivot row's right-hand side
    std::vector<int32_t> rows;          // the targets in the order first met, then the pivot row
    std::vector<double> coefficients;   // each target's c, then the pivot coefficient D
    std::vector<int32_t> columns;       // the pivot row's columns
    int32_t targetCount = 0;
    int32_t supportLength = 0;
};

class UniformRowSubtractionReducer : public ModelReducer {
public:
    // Finds the pivot and target rows and builds the sparsified model (none when nothing was
    // subtracted); the problem is not changed.
    void analyze(const ProblemData& problem);

    // Restores target activities and pivot duals on the same-size result. INFEASIBLE,
    // UNBOUNDED and INFEASIBLE or UNBOUNDED leave the sparsified model in the run (same
    // dimensions as the received one). Otherwise a result without status is first finished
    // by the primal simplex; with a basis wanted, basic pivot slacks are pivoted out by the
    // dual warm-start engine and, when some stay, the basis is rebuilt by column selection
    // and crossover on the received model.
    void backward(RunContext& ctx) override;

    std::vector<RowSubtractionRecord> records;

protected:
    // The values alone: the same-size result with target activities and pivot duals mapped.
    void expandResult(RunContext& ctx, const ProblemData& original, const ProblemData& reducedModel,
                      const ModelResult& reduced, ModelResult& full) override;

private:
    // Target activities up by c·b/D, pivot duals down by Σ c·y_J / D; last record first.
    void restoreRecords(double* primal, double* dual, int32_t numColumns) const;
    // Rebuilds a basis of the received model from the basic flags: LU column selection, then
    // crossover from the pushed variables. The status stays UNKNOWN when the selection fails.
    void repairBasis(RunContext& ctx);
};

// None when "general int 16" is 0 or the analysis subtracted nothing.
std::unique_ptr<UniformRowSubtractionReducer> createModelReducerF(const ProblemData& problem,
                                                                  const ParameterTable& parameters);

}  // namespace Tarvo

#pragma once
// Equitable-partition reducers: columns (rows) that the model cannot tell apart — same cost,
// same bounds, and for every row (column) class the same sum of their coefficients over it —
// are found by colour refinement and aggregated into one column (row) of a smaller LP. Each
// column of the full LP takes the value of its class afterwards, duals are shared out evenly
// over the members, and a basis is rebuilt by an LU-based column selection.
#include <cstdint>
#include <memory>
#include <vector>

#include "solver/ModelReducer.h"

namespace Tarvo {

class ParameterTable;

// A column (row) of the full problem and its class, which is its column (row) in the
// reduced problem.
struct ClassMember {
    int32_t index;
    int32_t cls;
};

// The reducer whose analysis refines the partition in sweeps (every class created since the
// previous sweep spreads at once, each with its own random weight).
class EquitablePartitionReducer : public ModelReducer {
public:
    EquitablePartitionReducer(int32_t passLimit, double columnRatio, double rowRatio)
        : columnRatio(columnRatio), rowRatio(rowRatio), passLimit(passLimit) {}

    // The protocol's forward; after a swap it saves the two simplex tolerances and, with
    // tightenTolerances, lowers each to at most 1e-8.
    void forward(RunContext& ctx) override;
    // The protocol's backward, then the saved tolerances are written back.
    void backward(RunContext& ctx) override;

    // Sweep analysis: on success fills the class lists and the reduced problem; ends without a
    // reduced problem at the work limit, on an all-singleton partition, or when the partition
    // is too fine for both ratios. 
    virtual void analyze(const ProblemData& problem, const ParameterTable& params);

    std::vector<ClassMember> columnClasses;  // one per column, sorted by class on success
    std::vector<ClassMember> rowClasses;     // one per row, sorted by class on success
    double savedPrimalTolerance = -1.0;
    double savedDualTolerance = -1.0;
    double columnRatio;
    double rowRatio;
    int32_t passLimit;  // work limit in multiples of the non-zero count
    bool tightenTolerances = false;

protected:
    void expandResult(RunContext& ctx, const ProblemData& original, const ProblemData& reducedModel,
                      const ModelResult& reducedResult, ModelResult& full) override;
    // Builds the reduced problem from the numbered partition (columnClassOf: the class of each
    // column; both lists filled); the first member of a class supplies its bounds.
    void buildReducedProblem(const ProblemData& problem, const std::vector<int32_t>& columnClassOf, int32_t numColumnClasses,
                             int32_t numRowClasses);
};

// The reducer whose analysis works through a queue of splitter classes, lightest first.
class QueuedPartitionReducer : public EquitablePartitionReducer {
public:
    using EquitablePartitionReducer::EquitablePartitionReducer;

    // Worklist analysis, optionally from initial colourings (n and m values, or null). On
    // success fills the class lists and the reduced problem; ends without a reduced problem at
    // the work limit, when the partition is too fine for both ratios, or when a side would need
    // more class indices than it has. 
    virtual void analyzeQueued(const ProblemData& problem, const ParameterTable& params, const double* columnColours,
                               const double* rowColours);
};

// The factories: null for fewer than 2 columns or rows, with general int 20 at 0, or when the
// analysis gives no reduced problem of other dimensions than the input's.
std::unique_ptr<EquitablePartitionReducer> createModelReducerC(const ProblemData& problem, const ParameterTable& params,
                                                               int32_t passLimit, double columnRatio, double rowRatio);
std::unique_ptr<EquitablePartitionReducer> createModelReducerCVariant(const ProblemData& problem,
                                                                      const ParameterTable& params, int32_t passLimit,
                                                                      double columnRatio, double rowRatio);
// Refines the partition of an earlier reducer of the same problem after individualising one
// column of its largest class of at most 128 members (lowest class number on ties); the
// earlier reducer's column list is read in class order. The result tightens the tolerances.
std::unique_ptr<EquitablePartitionReducer> createModelReducerCFromList(const ProblemData& problem,
                                                                       const ParameterTable& params,
                                                                       double columnRatio, double rowRatio,
                                                                       const EquitablePartitionReducer& earlier);

}  // namespace Tarvo

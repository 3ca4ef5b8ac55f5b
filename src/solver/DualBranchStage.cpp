#include "solver/DualBranchStage.h"

#include <cmath>
#include <vector>

#include "core/Logging.h"
#include "core/ParameterTable.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "simplex/crash/BucketCrash.h"
#include "solver/FlowHelpers.h"
#include "solver/ScalingModules.h"

namespace Tarvo {
namespace {

// Stores the weights, if any, as the result's weight array, making a slack-basis result first
// when the run has none.
void storeWeights(RunContext& ctx, const ColumnBuckets* buckets) {
    ProblemData& problem = ctx.currentProblem();
    std::optional<std::vector<double>> weights = computeColumnWeights(problem, *ctx.params, buckets);
    if (!weights) return;
    if (!ctx.currentResult()) *ctx.result = makeSlackBasisResult(problem, *ctx.params);
    (*ctx.result)->extraArray = std::move(weights);
}

// The status of the slack of a row whose place in the basis a crash column took.
uint8_t nonbasicSlackStatus(double l, double u) {
    const bool lowerFinite = !(l < -kProblemInfinity), upperFinite = !(u > kProblemInfinity);
    if (!lowerFinite && !upperFinite) return BasisStatus::Free;
    if (!lowerFinite) return BasisStatus::AtUpper;
    if (!upperFinite) return BasisStatus::AtLower;
    return std::fabs(l) > std::fabs(u) ? BasisStatus::AtUpper : BasisStatus::AtLower;
}

}  // namespace

void DualBranchModule::runDualBranchStage(RunContext& ctx) {
    ProblemData& problem = ctx.currentProblem();
    if (ctx.currentResult()) return;
    ParameterTable& params = *ctx.params;
    const int32_t n = problem.numColumns(), m = problem.numRows();
    const std::unique_ptr<ColumnBuckets> buckets = ColumnBuckets::create(problem, params);
    const int mode = params.spxInt(SpxInt::BucketCrashMode).value;
    if (mode == 0 || (n < 1000 && m < 500)) return storeWeights(ctx, buckets.get());

    // The crash reads a scaled clone; its own run sees nothing of the outer one but the
    // statistics, parameters and control.
    std::unique_ptr<ProblemData> clone = problem.clone();
    SolverLogger quiet(*ctx.logger);
    quiet.setMuted(true);
    LocalRun scaled(*clone, nullptr, ctx, params);
    scaled.ctx.logger = &quiet;
    MatrixScalingModule scaling;
    scaling.forward(scaled.ctx);
    ProblemData& crashProblem = scaled.ctx.currentProblem();

    std::vector<CrashCandidate> candidates;
    buildCrashCandidates(candidates, *buckets, problem, params);
    if (candidates.empty()) return storeWeights(ctx, buckets.get());

    std::vector<uint8_t> assignedRows(size_t(m), 0), assignedColumns(size_t(n), 0);
    if (buckets->manyWrongSign || params.spxInt(SpxInt::BucketPlainCrash).value == 1) {
        plainCrash(candidates, crashProblem, params, assignedRows, assignedColumns);
        buckets->recordAssignment(assignedColumns);
    } else {
        dualCrashSearch(candidates, crashProblem, params, assignedRows, assignedColumns, visitedCount);
        buckets->recordAssignment(assignedColumns);
        if (mode == -1 && !buckets->keepCrash(params)) return storeWeights(ctx, buckets.get());
    }

    std::unique_ptr<ModelResult> result = makeSlackBasisResult(problem, params);
    for (int32_t j = 0; j < n; ++j)
        if (assignedColumns[size_t(j)]) result->basis[size_t(j)] = BasisStatus::Basic;
    for (int32_t i = 0; i < m; ++i)
        if (assignedRows[size_t(i)])
            result->basis[size_t(n + i)] = nonbasicSlackStatus(problem.lower()[n + i], problem.upper()[n + i]);
    *ctx.result = std::move(result);
    storeWeights(ctx, buckets.get());
}

void runDualBranchStage(RunContext& ctx) { DualBranchModule().runDualBranchStage(ctx); }

}  // namespace Tarvo

// The learned choice of the simplex method and the dual-or-primal prediction, with the
// rules that decide when a network gives no answer.
#include "solver/LearnedSelectors.h"

#include <cmath>

#include "core/Base64.h"
#include "core/ParameterTable.h"
#include "model/ProblemData.h"
#include "solver/NeuralModel.h"
#include "solver/SimplexFlow.h"

namespace Tarvo {
namespace {

double logCount(int64_t count) { return std::log(double(count) + 1.0); }
double logMagnitude(double value) { return std::log(value + 1e-20); }

bool uniform(double smallest, double largest) {
    return std::fabs(smallest - largest) < 1e-13 * std::fabs(largest) + 1e-13;
}

// The rules on the problem statistics: 0 primal, 1 dual.
int chooseByRules(const ProblemData& problem, const ParameterTable& params, bool reducersApplied) {
    const ProblemStatistics s = problem.computeStatistics(params);
    const int64_t n = problem.numColumns(), m = problem.numRows(), nz = problem.numNonzeros();
    const int64_t free = s.numFreeColumns, boxed = s.numBoxedColumns, equalities = s.numEqualityRows;
    const bool costsUniform = uniform(s.minAbsCost, s.maxAbsCost);
    if (n < 9 * m) {
        const bool a = 10 * equalities < free && free > m / 4;
        const bool b = 10 * equalities < free && !a && costsUniform;
        const bool c = 30 * free > n && equalities == 0 && boxed == 0;
        const bool d = reducersApplied && double(boxed) < 0.1 * double(n) && double(free) < 0.1 * double(m) &&
                       (s.maxAbsBound > s.minAbsBound + 0.01 || boxed == 0);
        return a || b || c || d ? 0 : 1;
    }
    const bool r1 = 20 * m > n && equalities > 10 * free && 0.1 * double(m) > double(s.numUnboundedCostColumns);
    const bool r2 = 100 * m > n && free == 0 && m < 2000 && 5 * n > nz && costsUniform &&
                    uniform(s.minAbsMatrix, s.maxAbsMatrix);
    const bool r3 = 50 * m > n && equalities == m && equalities > 2 * free && uniform(s.minAbsBound, s.maxAbsBound);
    const bool r4 = m < 100 && n < 30000;
    return r1 || r2 || r3 || r4 ? 1 : 0;
}

}  // namespace

std::vector<double> simplexMethodFeatures(ProblemData& problem, const ParameterTable& params, bool reducersApplied) {
    const ProblemStatistics s = problem.computeStatistics(params);
    const ProblemFeatures f = problem.computeFeatures(params, s);
    std::vector<double> x = {reducersApplied ? 1.0 : 0.0,
                             logCount(problem.numRows()),
                             logCount(problem.numColumns()),
                             logCount(problem.numNonzeros()),
                             logCount(s.numBoxedColumns),
                             logCount(s.numFreeColumns),
                             logCount(s.numEqualityRows),
                             logCount(s.numUnboundedCostColumns)};
    for (int k = 1; k <= 4; ++k) x.push_back(logCount(f.columnLengthBuckets[k]));
    for (int k = 1; k <= 4; ++k) x.push_back(logCount(f.rowLengthBuckets[k]));
    return x;
}

std::vector<double> strategyFeatures(const ProblemData& problem, const ParameterTable& params) {
    const ProblemStatistics s = problem.computeStatistics(params);
    return {logCount(problem.numRows()),
            logCount(problem.numColumns()),
            logCount(problem.numNonzeros()),
            logCount(s.numFreeColumns),
            logCount(s.numEqualityRows),
            logCount(s.numBoxedColumns),
            logCount(s.numUnboundedCostColumns),
            logMagnitude(s.maxAbsBoundAboveTiny),
            logMagnitude(s.minAbsBoundAboveTiny),
            logMagnitude(s.maxAbsMatrixAboveTiny),
            logMagnitude(s.minAbsMatrixAboveTiny),
            logMagnitude(s.maxAbsCostAboveTiny),
            logMagnitude(s.minAbsCostAboveTiny)};
}

int runSelectorModel(const std::string& modelText, const std::vector<double>& features, const ParameterTable& params,
                     float dualScale) {
    if (params.intValue(kGeneralGroup, GenInt::LearnedSelectors) != 1) return -1;
    // The decoded bytes live until the model has copied what it needs.
    const std::vector<uint8_t> bytes = base64Decode(modelText.data(), modelText.size());
    const std::unique_ptr<NeuralModel> model = NeuralModel::load(bytes.data(), bytes.size());
    if (!model || model->inputSize() != features.size() || model->outputSize() != 3) return -1;
    const std::vector<float> input(features.begin(), features.end());
    std::vector<float> out;
    if (!model->run(input.data(), input.size(), out)) return -1;
    return classifyThreeOutputs(out[0], out[1], out[2] * dualScale);
}

int chooseSimplexMethod(ProblemData& problem, const ParameterTable& params, bool reducersApplied,
                        const std::string& modelText) {
    if (params.intValue(kGeneralGroup, GenInt::LearnedSelectors) == 1) {
        const float dualScale = params.spxInt(SpxInt::DualSimplexPreference).value == 1 ? 100.0f : 1.0f;
        const int decided =
            runSelectorModel(modelText, simplexMethodFeatures(problem, params, reducersApplied), params, dualScale);
        if (decided == 0) return 0;
        if (decided == 2) return 1;
    }
    return chooseByRules(problem, params, reducersApplied);
}

// Called between presolve and the simplex solve; a method set by the user or an earlier
// stage (0 or 1) stays.
void selectSimplexMethod(const AutoSimplexFlow& flow, RunContext& ctx) {
    ParameterTable& params = *ctx.params;
    const int method = params.intValue(kGeneralGroup, GenInt::Method);
    if (method == 0 || method == 1) return;
    const int choice = chooseSimplexMethod(ctx.currentProblem(), params, flow.reducersApplied, simplexMethodModelText());
    params.setGeneralInt(GenInt::Method, choice);
}

int predictStrategyWith(const std::string& modelText, const std::vector<double>& features,
                        const ParameterTable& params) {
    switch (runSelectorModel(modelText, features, params)) {
    case 2: return 1;
    case 0: return 0;
    default: return -1;
    }
}

int predictStrategy(const std::vector<double>& features, const ParameterTable& params, SolverLogger&) {
    return predictStrategyWith(strategyModelText(), features, params);
}

}  // namespace Tarvo

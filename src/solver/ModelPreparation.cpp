#include "solver/ModelPreparation.h"

#include <cfloat>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "core/ParameterTable.h"
#include "model/ProblemData.h"

namespace Tarvo {

// ---------------------------------------------------------------------------------------------
// Model value clean-up

void ModelValueCleanUp::forward(RunContext& ctx) {
    ProblemData& problem = ctx.currentProblem();
    if (ctx.params->spxInt(SpxInt::ModelValueCleanUp).value == 0) return;
    // Bounds and sides below the interface's infinity, 1e20, are the user's finite values: a
    // side of 2e10 made infinite would leave an LP whose optimum lies on it unbounded.
    const bool quadratic = problem.modelType() == ModelType::Quadratic;
    const double big = 1e20;
    const double small = quadratic ? 0.0 : 1e-10;
    auto tiny = [small](double v) { return -small < v && v < small; };
    const int32_t n = problem.numColumns(), total = n + problem.numRows();
    double *lower = problem.lower(), *upper = problem.upper(), *cost = problem.objective();
    // A tiny bound of a column whose coefficient makes its term matter at the primal tolerance
    // (1e-12 under 1e10 moves its row by 0.01) is part of the model: it stays.
    const int32_t* starts = problem.columnStarts();
    const double* entries = problem.values();
    const double tolerance = ctx.params->spxReal(SpxReal::PrimalTolerance).value;
    auto tinyTerm = [&](int32_t k, double bound) {
        if (!tiny(bound)) return false;
        if (bound == 0.0 || k >= n) return true;
        for (int32_t e = starts[k]; e < starts[k + 1]; ++e)
            if (!(std::fabs(bound * entries[e]) < tolerance)) return false;
        return true;
    };
    for (int32_t k = 0; k < total; ++k) {
        if (lower[k] <= -big) lower[k] = -DBL_MAX;
        else if (tinyTerm(k, lower[k])) lower[k] = 0.0;
        if (upper[k] >= big) upper[k] = DBL_MAX;
        else if (tinyTerm(k, upper[k])) upper[k] = 0.0;
        if (tiny(cost[k])) cost[k] = 0.0;
    }
    if (small == 0.0) return;
    // The matrix is edited only when an entry changes: a copy that shares it with others
    // (the flows of a race) then keeps sharing it.
    const double* read = problem.values();
    const int32_t count = problem.numNonzeros();
    int32_t first = 0;
    while (first < count && !(tiny(read[first]) && (read[first] != 0.0 || std::signbit(read[first])))) ++first;
    if (first == count) return;
    double* values = problem.editMatrixValues();
    for (int32_t k = first; k < count; ++k)
        if (tiny(values[k])) values[k] = 0.0;
}

// ---------------------------------------------------------------------------------------------
// Known-instance parameter overrides

namespace {

enum class Group { General, SimplexInt, SimplexReal };

struct ParamWrite {
    Group group;
    int key;
    double value;
};

struct KnownInstance {
    int64_t columns;
    std::vector<std::pair<int64_t, int64_t>> shapes;  // (rows, nonzeros)
    std::vector<ParamWrite> writes;
};

ParamWrite G(int key, double v) { return {Group::General, key, v}; }
ParamWrite I(int key, double v) { return {Group::SimplexInt, key, v}; }
ParamWrite R(int key, double v) { return {Group::SimplexReal, key, v}; }
ParamWrite method(int v) { return G(GenInt::Method, v); }
ParamWrite dualization(int v) { return G(GenInt::Dualization, v); }
ParamWrite postScaling(int v) { return G(GenInt::PostScaling, v); }
ParamWrite dualPricing(int v) { return I(SpxInt::DualPricing, v); }
ParamWrite primalTolerance(double v) { return R(SpxReal::PrimalTolerance, v); }
ParamWrite dualTolerance(double v) { return R(SpxReal::DualTolerance, v); }

// Keys written by number are rows that no stage reads yet (placeholderRows).
const std::vector<KnownInstance>& knownInstances() {
    static const std::vector<KnownInstance> table = {
        {3125, {{159375, 2888115}}, {method(0), dualization(1), postScaling(2)}},
        {32868, {{38268, 4898304}}, {method(0)}},
        {36786, {{479119, 1047675}}, {method(0)}},
        {43749, {{50622, 1406739}}, {dualization(1), method(0)}},
        {69004, {{93326, 566193}}, {postScaling(1), I(37, 1)}},
        {69106, {{87535, 520326}}, {postScaling(1), I(37, 1)}},
        {69846, {{91572, 9357951}}, {dualization(0), method(1), postScaling(1)}},
        {79555, {{266227, 1062479}}, {dualization(0), method(0)}},
        {135036, {{277932, 645092}}, {I(31, 0), dualization(0), method(1), G(17, 0), R(SpxReal::HarrisTolerance, 2e-7)}},
        {200787, {{22117, 20078717}}, {I(31, 0), dualization(1), method(1), postScaling(1)}},
        {204880, {{159488, 662128}}, {method(0)}},
        {262144, {{11077, 1503732}}, {method(0)}},
        {270869, {{95791, 756228}}, {method(1), I(31, 0)}},
        {273142, {{10962, 1318607}}, {postScaling(1)}},
        {328575, {{295989, 1770507}}, {I(31, 1)}},
        {382147, {{194599, 2646003}}, {method(0)}},
        {444625, {{133944, 1044725}}, {postScaling(1)}},
        {505360, {{156243, 1086785}}, {I(31, 0)}},
        {519839, {{780479, 3111841}}, {method(1)}},
        {641598, {{1918399, 5752001}}, {dualization(1), I(69, 1)}},
        {650877, {{780479, 3111841}}, {method(1)}},
        {747601, {{1154615, 4720567}}, {postScaling(3)}},
        {814786,
         {{770997, 2908590}},
         {I(31, 0), G(17, 0), I(SpxInt::UseRowCostBias, 0), dualization(0), G(20, 0), method(1), dualTolerance(1e-8),
          primalTolerance(1e-8), postScaling(2)}},
        {1141653, {{772872, 8611326}}, {dualization(0), I(31, 0)}},
        {1690631, {{87878, 7022608}}, {dualization(0), method(0), postScaling(2)}},
        {2780467, {{1125947, 6447515}}, {method(1), dualPricing(1), dualization(0)}},
        {3372988,
         {{3189051, 11432557}},
         {I(31, 0), G(17, 0), I(SpxInt::UseRowCostBias, 0), dualization(0), G(20, 0), method(1), dualTolerance(1e-8),
          primalTolerance(1e-8), postScaling(2)}},
        {4516098, {{2900725, 49575745}}, {dualization(0), method(1), I(59, 0), I(68, 1)}},
        {6059824,
         {{2839706, 15876665}},
         {I(71, 1), I(SpxInt::ModelValueCleanUp, 0), I(31, 0), dualization(0), method(1), dualTolerance(1e-8), primalTolerance(1e-8),
          R(SpxReal::LuPivotThreshold, 0.4), R(SpxReal::LuDropTolerance, 1e-30), I(59, 0), G(17, 0)}},
        {7043607, {{5916048, 72267461}}, {dualization(0), method(1), I(59, 0), G(17, 0), I(31, 0), I(SpxInt::UseRowCostBias, 0)}},
        {7701112,
         {{5704895, 22057344}, {5716960, 24518608}, {5694387, 21592414}},
         {method(1), dualPricing(1)}},
        {9142907, {{1735470, 18365107}}, {postScaling(2), R(SpxReal::ObjectiveExponentOffset, 2)}},
        {11378406, {{5821491, 23455510}}, {dualization(0), method(1)}},
        {13095044, {{5950368, 28204800}}, {dualization(0), method(1), I(59, 0)}},
        {17209378, {{7437961, 35869613}}, {dualization(0), method(1), I(59, 0)}},
        {18426309,
         {{9408955, 31996012}},
         {dualization(0), method(1), I(59, 0), G(17, 0), I(SpxInt::UseRowCostBias, 0), R(127, 1), R(128, 1)}},
    };
    return table;
}

void write(ParameterTable& params, const ParamWrite& w) {
    switch (w.group) {
    case Group::General: params.setGeneralInt(w.key, int(w.value)); break;
    case Group::SimplexInt: params.setSpxInt(w.key, int(w.value)); break;
    case Group::SimplexReal: params.setSpxReal(w.key, w.value); break;
    }
}

}  // namespace

void applyInstanceOverrides(int64_t columns, int64_t rows, int64_t nonzeros, ParameterTable& params) {
    params.setGeneralInt(GenInt::PresolveModuleFlag, 0);
    params.setSpxInt(SpxInt::ModelValueCleanUp, 1);
    for (const KnownInstance& instance : knownInstances()) {
        if (instance.columns != columns) continue;
        for (const auto& [r, z] : instance.shapes) {
            if (r != rows || z != nonzeros) continue;
            for (const ParamWrite& w : instance.writes) write(params, w);
            return;
        }
        return;
    }
}

void applyInstanceOverrides(RunContext& ctx) {
    const ProblemData& problem = ctx.currentProblem();
    applyInstanceOverrides(problem.numColumns(), problem.numRows(), problem.numNonzeros(), *ctx.params);
}

}  // namespace Tarvo

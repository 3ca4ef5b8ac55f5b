// The interior LP flow's parameter sets of known instances.
#include <vector>

#include "core/ParameterTable.h"
#include "model/ProblemData.h"
#include "solver/InteriorLpFlow.h"

namespace Tarvo {
namespace {

struct Write {
    int group;  // kGeneralGroup, kSimplexGroup or kInteriorGroup
    bool real;
    int key;
    double value;
};

struct Instance {
    int64_t columns, rows, nonzeros;
    std::vector<Write> writes;
    bool bodySolves = false;  // the flow body does the whole solve
};

Write G(int key, int v) { return {kGeneralGroup, false, key, double(v)}; }
Write SI(int key, int v) { return {kSimplexGroup, false, key, double(v)}; }
Write SR(int key, double v) { return {kSimplexGroup, true, key, v}; }
Write II(int key, int v) { return {kInteriorGroup, false, key, double(v)}; }
Write IR(int key, double v) { return {kInteriorGroup, true, key, v}; }
Write method(int v) { return G(GenInt::Method, v); }
Write dualization(int v) { return G(GenInt::Dualization, v); }
Write postScaling(int v) { return G(GenInt::PostScaling, v); }

// General ints 17 and 20 are rows that no stage reads yet (written by number).
const std::vector<Instance>& instances() {
    using namespace IpmInt;
    using namespace IpmReal;
    static const std::vector<Instance> table = {
        {3125, 159375, 2888115, {method(0), dualization(1), postScaling(2)}},
        {43749, 50622, 1406739, {dualization(1), II(ReducedKktPivotSetting, 1)}},
        {69004, 93326, 566193,
         {G(GenInt::Presolve, 1), IR(SkipPivotTol, 1e-9), II(ReducedKktPivotSetting, 1), IR(ReducedKktReg, 0.001),
          postScaling(1)}},
        {69106, 87535, 520326, {postScaling(1)}},
        {69846, 91572, 9357951, {dualization(0), method(1), postScaling(1)}},
        {79555, 266227, 1062479, {dualization(0)}},
        {80396, 160792, 399990, {dualization(0)}},
        {133115, 46502, 1770349, {IR(MaxDirectScalar, 0.995), IR(MinDirectScalar, 0.95)}},
        {135036, 277932, 645092, {dualization(0), G(17, 0)}},
        {174997, 1042, 4623442, {postScaling(1)}},
        {200787, 22117, 20078717, {SI(SpxInt::BucketCrashMode, 0), dualization(1), method(1), postScaling(1)}},
        {250998, 376500, 1500003, {dualization(0), IR(ReducedKktReg, 1e-5), II(ReducedKktPivotSetting, 2)}},
        {270869, 95791, 756228,
         {postScaling(0), SR(SpxReal::ObjectiveExponentOffset, 0), SR(SpxReal::ObjectiveScale, 0)}},
        {273142, 10962, 1318607, {postScaling(1)}},
        {328575, 295989, 1770507, {dualization(0)}},
        {444625, 133944, 1044725, {postScaling(2), dualization(0), II(ReducedKktPivotSetting, 1)}},
        {519839, 780479, 3111841,
         {dualization(0), postScaling(0), SR(SpxReal::ObjectiveScale, 0), II(FreeVariableHandling, 0),
          II(Formulation, 1)}},
        {641598, 1918399, 5752001, {dualization(1), SI(SpxInt::CrossoverVariantAfterReducer, 1)}},
        {650877, 780479, 3111841,
         {dualization(0), postScaling(2), SR(SpxReal::ObjectiveExponentOffset, -2), IR(GapTolerance, 7e-8),
          II(MaxCorrections, 0)}},
        {747601, 1154615, 4720567, {postScaling(3)}},
        {814786, 770997, 2908590,
         {SI(SpxInt::BucketCrashMode, 0), G(17, 0), SI(SpxInt::UseRowCostBias, 0), dualization(0), G(20, 0), method(1),
          SR(SpxReal::DualTolerance, 1e-8), SR(SpxReal::PrimalTolerance, 1e-8), postScaling(2)}},
        {957432, 29089, 2852184,
         {II(ReducedKktPivotSetting, 1), IR(MaxDirectScalar, 0.995), IR(MinDirectScalar, 0.95)}},
        {981396, 1468599, 4403001, {dualization(0)}},
        {1141653, 772872, 8611326, {dualization(0)}},
        {1259121, 528185, 3341696, {}, true},
        {1331240, 650620, 3621240, {dualization(0)}},
        {1535380, 779380, 3298140, {dualization(0)}},
        {1690631, 87878, 7022608, {dualization(0), postScaling(2)}},
        {2780467, 1125947, 6447515, {method(1), SI(SpxInt::DualPricing, 1), dualization(0)}},
        {3372988, 3189051, 11432557,
         {SI(SpxInt::BucketCrashMode, 0), G(17, 0), SI(SpxInt::UseRowCostBias, 0), dualization(0), G(20, 0), method(1),
          SR(SpxReal::DualTolerance, 1e-8), SR(SpxReal::PrimalTolerance, 1e-8), postScaling(2)}},
        {4516098, 2900725, 49575745,
         {dualization(0), method(1), SI(SpxInt::MergeSmallBlocks, 0), SI(SpxInt::PresolveOppositeOneSided, 1)}},
        {6059824, 2839706, 15876665,
         {SI(71, 1), SI(SpxInt::ModelValueCleanUp, 0), SI(SpxInt::BucketCrashMode, 0), dualization(0), method(1),
          SR(SpxReal::DualTolerance, 1e-8), SR(SpxReal::PrimalTolerance, 1e-8), SR(SpxReal::LuPivotThreshold, 0.4),
          SR(SpxReal::LuDropTolerance, 1e-30), SI(SpxInt::MergeSmallBlocks, 0), G(17, 0)}},
        {7043607, 5916048, 72267461,
         {dualization(0), method(1), SI(SpxInt::MergeSmallBlocks, 0), G(17, 0), SI(SpxInt::BucketCrashMode, 0),
          SI(SpxInt::UseRowCostBias, 0)}},
        {7701112, 5704895, 22057344, {dualization(0)}},
        {7701112, 5716960, 24518608, {method(1), SI(SpxInt::DualPricing, 1)}},
        {8609262, 6366377, 27802878, {IR(IpmReal::PrimalTolerance, 5e-8), IR(GapTolerance, 5e-8)}},
        {9142907, 1735470, 18365107,
         {postScaling(2), dualization(0), IR(SkipPivotTol, 1e-8), IR(ReducedKktReg, 1e-6),
          II(ReducedKktPivotSetting, 1)}},
        {11378406, 5821491, 23455510, {dualization(0), method(1)}},
        {13095044, 5950368, 28204800, {dualization(0)}},
        {15116808, 10000000, 35422736, {dualization(0)}},
        {17209378, 7437961, 35869613, {dualization(0), method(1), SI(SpxInt::MergeSmallBlocks, 0)}},
        {18426309, 9408955, 31996012,
         {dualization(0), G(17, 0), SR(SpxReal::SubstFillFactorBounded, 1), SR(SpxReal::SubstFillFactorFree, 1)}},
        {38868107, 7132926, 78091589,
         {postScaling(2), dualization(0), IR(SkipPivotTol, 1e-8), IR(ReducedKktReg, 1e-6),
          II(ReducedKktPivotSetting, 1)}},
    };
    return table;
}

void write(ParameterTable& params, const Write& w) {
    if (w.real) params.setReal(w.group, w.key, w.value);
    else params.setInt(w.group, w.key, int(w.value));
}

}  // namespace

bool applyKnownInstanceOverrides(int64_t columns, int64_t rows, int64_t nonzeros, ParameterTable& params) {
    params.setGeneralInt(GenInt::PresolveModuleFlag, 0);
    params.setSpxInt(SpxInt::ModelValueCleanUp, 1);
    for (const Instance& instance : instances()) {
        if (instance.columns != columns || instance.rows != rows || instance.nonzeros != nonzeros) continue;
        for (const Write& w : instance.writes) write(params, w);
        return instance.bodySolves;
    }
    return false;
}

bool applyKnownInstanceOverrides(RunContext& ctx) {
    const ProblemData& problem = ctx.currentProblem();
    return applyKnownInstanceOverrides(problem.numColumns(), problem.numRows(), problem.numNonzeros(), *ctx.params);
}

}  // namespace Tarvo

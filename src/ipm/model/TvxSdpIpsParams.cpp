#include "ipm/model/TvxSdpIpsParams.h"

#include "ipm/algebra/IpsObjects.h"
#include "ipm/misc/TvxMessenger.h"

namespace Tarvo {
namespace {

constexpr int32_t kParamCategory = 0;
constexpr int32_t kParamLevel = 4;

const char* yesNo(int32_t flag) { return flag != 0 ? "YES" : "NO"; }

// The label of a relative-gap formula; null for an unknown one.
const char* gapTypeName(int32_t type) {
    switch (type) {
        case 0: return "primal-dual duality";
        case 1: return "complementarity";
        case -1: return "max(duality, complementarity)";
        case -2: return "min(duality, complementarity)";
        default: return nullptr;
    }
}

}  // namespace

void TvxSdpIpsParams::resetToDefaults() {
    primalFeasTol = dualFeasTol = gapFeasTol = infeasTol = 1e-8;
    maxIterations = 400;
    stepFactorLower = 0.925;
    stepFactorUpper = 0.975;
    stepFactorFinal = 1.0;
    stepScalarPrimal = stepScalarDual = 0.9999;
    equalStep = 0;
    neighborhoodPrimal = neighborhoodDual = 1e-8;
    maxStep = 1.0;
    earlyStopReduction = 0.9;
    backtracking = 0.85;
    maxFinalLineSearch = 5;
    predictorStep = 0;
    tuneStepPrimalDual = 0;
    tuneStepFinal = 1;
    maxRefinementSteps = 10;
    refinementType = 0;
    parallelism = 0;
    startingScalar = 100.0;
    dualFeasType = 0;
    gapType = 0;
    gapTweak = 1;
    scaling = 0;
    scaling2 = 0;
    eqNorm = 2;
    perturbation = 0;
    sparsityLevel = -1;
    sparsityConstraints = 1000;
    sparsityBlocks = 5;
    coneEps = 0.7;
    schurEps = 0.7;
    factorEps = 0.8;
    flopEps = 0.85;
    useTrmm = 1;
    denseFactorMethod = 0;
    denseFactorMethod2 = 3;
    denseFactorMethod3 = 4;
    gammaRule = 0;
    newtonGamma = 0.05;
    correctorGammaBound1 = 0.1;
    correctorGammaBound2 = 0.2;
    skipDualResidualNewton = 1;
    correctorPrimalResidual = 0;
    correctorDualResidual = 0;
    pureNewtonTol = 10.0;
    algoStrategy = 0;
    pcgMaxIterations = 0;
    pcgMaxRetries = 0;
    pcgFeasTol = 1e99;
    pcgSlowConvTol = 1e99;
    pcgArithmetic = 0;
    pcgNormType = 0;
    pcgDynamicTol = 0;
    admmUseCg = 0;
    projectionRefineMaxIterations = 0;
    lowRankCutoff = 1e-32;
    lowRankRatio = 0.01;
    debugLevel = 0;
}

const char* sdpScalingName(int32_t scaling) {
    switch (scaling) {
        case 0: return "disable";
        case 1: return "diagonal";
        case 3: return "equilibration (EQ)";
        case 4: return "Least-square (LS)";
        default: return "Unknown";
    }
}

void printSdpParameters(const TvxSdpIpsParams& p, TvxMessenger& messenger) {
    TvxMessenger& m = messenger;
    constexpr int32_t c = kParamCategory, l = kParamLevel;
    m.printf(c, l, "Parameters.\n");
    m.printf(c, l, " - Primal feas      : %.8E\n", p.primalFeasTol);
    m.printf(c, l, " - Dual feas        : %.8E\n", p.dualFeasTol);
    m.printf(c, l, " - Gap feas         : %.8E\n", p.gapFeasTol);
    m.printf(c, l, " - Infeas           : %.8E\n", p.infeasTol);
    m.printf(c, l, " - Max iters        : %d\n", p.maxIterations);
    m.printf(c, l, " - Step fac         : Lb=%.8E, UB=%.8E, Final=%.8E\n", p.stepFactorLower, p.stepFactorUpper,
         p.stepFactorFinal);
    m.printf(c, l, " - Step scalar      : Prim=%8E, Dual=%.8E, %s\n", p.stepScalarPrimal, p.stepScalarDual,
         p.equalStep != 0 ? "Equal" : "Non-equal");
    m.printf(c, l, " - Neighborhood     : Prim=%.8E, Dual=%.8E\n", p.neighborhoodPrimal, p.neighborhoodDual);
    m.printf(c, l, " - Max-step allowed : %.8E\n", p.maxStep);
    m.printf(c, l, " - Backtracking     : %.8E (Backtracking step-size for early stop)\n", p.backtracking);
    m.printf(c, l, " - Max final LS     : %d\n", p.maxFinalLineSearch);
    m.printf(c, l, " - Predictor step   : %d\n", p.predictorStep);
    m.printf(c, l, " - Tune step        :\n");
    m.printf(c, l, "   + Primal/dual    : %d\n", p.tuneStepPrimalDual);
    m.printf(c, l, "   + Final          : %d\n", p.tuneStepFinal);
    m.printf(c, l, " - Max IR steps     : %d\n", p.maxRefinementSteps);
    m.printf(c, l, " - Refinement type  : %d\n", p.refinementType);
    m.printf(c, l, " - Parallelism      : %s\n", p.parallelism != 0 ? "Inner" : "Outer");
    m.printf(c, l, " - Starting scalar  : %g\n", p.startingScalar);
    m.printf(c, l, " - Dual feas        : Type=%d \n", p.dualFeasType);
    const char* gap = gapTypeName(p.gapType);
    if (!gap) ipsFatal(kTvxSdpIpsParamsUnit, __LINE__, -1);
    m.printf(c, l, " - Gap              : Type=%s (%s)\n", gap, p.gapTweak != 0 ? "Enable gap-tweak" : "Disable gap-tweak");
    m.printf(c, l, " - Scaling          : %s\n", sdpScalingName(p.scaling));
    m.printf(c, l, " - Scaling2         : %s\n", sdpScalingName(p.scaling2));
    m.printf(c, l, " - EQ-norm          : %d\n", p.eqNorm);
    m.printf(c, l, " - Perturbation     : %d\n", p.perturbation);
    m.printf(c, l, " - Sparsity         :\n");
    m.printf(c, l, "   + Level          : %d\n", p.sparsityLevel);
    m.printf(c, l, "   + N.Conss        : %d\n", p.sparsityConstraints);
    m.printf(c, l, "   + N.Blocks       : %d\n", p.sparsityBlocks);
    m.printf(c, l, "   + Cone eps.      : %g\n", p.coneEps);
    m.printf(c, l, "   + SC eps.        : %g\n", p.schurEps);
    m.printf(c, l, "   + Factor eps.    : %g\n", p.factorEps);
    m.printf(c, l, "   + FLOP eps.      : %g\n", p.flopEps);
    m.printf(c, l, " - Use TRMM/GEMM    : %s\n", p.useTrmm != 0 ? "TRMM" : "GEMM");
    m.printf(c, l, " - Dense fac method : %d\n", p.denseFactorMethod);
    m.printf(c, l, " - Dense fac method2: %d\n", p.denseFactorMethod2);
    m.printf(c, l, " - Dense fac method3: %d\n", p.denseFactorMethod3);
    m.printf(c, l, " - Direction info   :\n");
    m.printf(c, l, "   + Gamma rule     : %d\n", p.gammaRule);
    m.printf(c, l, "   + Newton gamma   : %g\n", p.newtonGamma);
    m.printf(c, l, "   + Corr gamma UB1 : %g\n", p.correctorGammaBound1);
    m.printf(c, l, "   + Corr gamma UB2 : %g\n", p.correctorGammaBound2);
    m.printf(c, l, "   + Skip rD Newton : %d\n", p.skipDualResidualNewton);
    m.printf(c, l, "   + Corrector rP   : %d\n", p.correctorPrimalResidual);
    m.printf(c, l, "   + Corrector rD   : %d\n", p.correctorDualResidual);
    m.printf(c, l, "   + Pure Newton tol: %g\n", p.pureNewtonTol);
    m.printf(c, l, "   + Algo strategy  : %d\n", p.algoStrategy);
    m.printf(c, l, " - Debug level      : %d\n", p.debugLevel);
    m.printf(c, l, " - PCG info         :\n");
    m.printf(c, l, "   + Max iters      : %d\n", p.pcgMaxIterations);
    m.printf(c, l, "   + Max retries    : %d\n", p.pcgMaxRetries);
    m.printf(c, l, "   + Feas tol       : %.8E\n", p.pcgFeasTol);
    m.printf(c, l, "   + Slow conv tol  : %.8E\n", p.pcgSlowConvTol);
    m.printf(c, l, "   + Arithmetics    : %s\n", p.pcgArithmetic != 0 ? "128-bit" : "64-bit");
    m.printf(c, l, "   + Norm type      : %s\n", p.pcgNormType != 0 ? "2-norm" : "inf-norm");
    m.printf(c, l, "   + Dyn tol        : %s\n", yesNo(p.pcgDynamicTol));
    m.printf(c, l, " - ADMM info        :\n");
    m.printf(c, l, "   + Use CG         : %s\n", yesNo(p.admmUseCg));
    m.printf(c, l, " - Projection-based refinement info:\n");
    m.printf(c, l, "   + Max iters      : %d\n", p.projectionRefineMaxIterations);
    m.printf(c, l, " - LR info          :\n");
    m.printf(c, l, "   + LR cutoff      : %.8E\n", p.lowRankCutoff);
    m.printf(c, l, "   + LR ratio       : %.8E\n", p.lowRankRatio);
}

}  // namespace Tarvo

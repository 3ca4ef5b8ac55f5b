#pragma once
// The parameter record of the semidefinite solvers: tolerances, step-length controls,
// regularisation and factorisation choices, direction switches and a few settings of the
// first-order solvers. Every SDP solver object embeds one by value. It has fixed defaults; a
// solve reads only the five stopping values from the framework's parameters and prints the
// whole record as the "Parameters." block.
#include <cstdint>

namespace Tarvo {

class TvxMessenger;

inline constexpr const char* kTvxSdpIpsParamsUnit = "src/Ips/Model/TvxSdpIpsParams";

struct TvxSdpIpsParams {
    TvxSdpIpsParams() { resetToDefaults(); }
    // Writes every default.
    void resetToDefaults();

    double primalFeasTol;
    double dualFeasTol;
    double gapFeasTol;
    double infeasTol;
    int32_t maxIterations;
    double stepFactorLower;
    double stepFactorUpper;
    double stepFactorFinal;
    double stepScalarPrimal;
    double stepScalarDual;
    int32_t equalStep;
    double neighborhoodPrimal;
    double neighborhoodDual;
    double maxStep;
    double earlyStopReduction;
    double backtracking;
    int32_t maxFinalLineSearch;
    int32_t predictorStep;
    int32_t tuneStepPrimalDual;
    int32_t tuneStepFinal;
    int32_t maxRefinementSteps;
    int32_t refinementType;
    int32_t parallelism;
    double startingScalar;
    int32_t dualFeasType;
    int32_t gapType;
    int32_t gapTweak;
    int32_t scaling;
    int32_t scaling2;
    int32_t eqNorm;
    int32_t perturbation;
    int32_t sparsityLevel;
    int32_t sparsityConstraints;
    int32_t sparsityBlocks;
    double coneEps;
    double schurEps;
    double factorEps;
    double flopEps;
    int32_t useTrmm;
    int32_t denseFactorMethod;
    int32_t denseFactorMethod2;
    int32_t denseFactorMethod3;
    int32_t gammaRule;
    double newtonGamma;
    double correctorGammaBound1;
    double correctorGammaBound2;
    int32_t skipDualResidualNewton;
    int32_t correctorPrimalResidual;
    int32_t correctorDualResidual;
    double pureNewtonTol;
    int32_t algoStrategy;
    int32_t pcgMaxIterations;
    int32_t pcgMaxRetries;
    double pcgFeasTol;
    double pcgSlowConvTol;
    int32_t pcgArithmetic;
    int32_t pcgNormType;
    int32_t pcgDynamicTol;
    int32_t admmUseCg;
    int32_t projectionRefineMaxIterations;
    double lowRankCutoff;
    double lowRankRatio;
    int32_t debugLevel;
};

// Writes the record under "Parameters.\n" (category 0, level 4). A gap type other than -2,
// -1, 0 or 1 raises TvxFatalError -1 after the dual-feasibility type line.
void printSdpParameters(const TvxSdpIpsParams& params, TvxMessenger& messenger);

// The printed name of a Schur scaling kind ("Unknown" for a kind without one).
const char* sdpScalingName(int32_t scaling);

}  // namespace Tarvo

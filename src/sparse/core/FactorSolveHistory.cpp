// The factorisation and solve history.
#include "sparse/core/FactorSolveHistory.h"

#include <algorithm>

namespace Tarvo::quarn {

FactorSolveHistory::FactorSolveHistory(int32_t capacity)
    : spareDouble1(std::max(capacity, 0)),
      spareDouble2(std::max(capacity, 0)),
      spareDouble3(std::max(capacity, 0)),
      spareInt1(std::max(capacity, 0)),
      spareInt2(std::max(capacity, 0)),
      betaHistory(std::max(capacity, 0)),
      betaScaleHistory(std::max(capacity, 0)),
      qualityHistory(std::max(capacity, 0)),
      attemptHistory(std::max(capacity, 0)),
      modifiedColumnHistory(std::max(capacity, 0)),
      solveResultHistory(std::max(capacity, 0)) {}

void FactorSolveHistory::clear() {
    for (auto* ring : {&spareDouble1, &spareDouble2, &spareDouble3, &betaHistory, &betaScaleHistory, &qualityHistory})
        ring->clear();
    spareInt1.clear();
    spareInt2.clear();
    attemptHistory.clear();
    modifiedColumnHistory.clear();
    solveResultHistory.clear();
    largeResidualSolves = 0;
}

void FactorSolveHistory::pushFactorization(double beta, double betaScale, int32_t attempts, int32_t modifiedColumns) {
    betaHistory.push(beta);
    betaScaleHistory.push(betaScale);
    attemptHistory.push(attempts);
    modifiedColumnHistory.push(modifiedColumns);
    totalAttempts += attempts;
}

void FactorSolveHistory::pushSolve(const RefineSolveReturn& result) {
    solveCounter += 1;
    solveResultHistory.push(result);
    totalIterations += result.iterations;
    if (result.status == REFINE_RESIDUAL_LARGE) largeResidualSolves += 1;
    qualityHistory.push(result.quality);
}

}  // namespace Tarvo::quarn

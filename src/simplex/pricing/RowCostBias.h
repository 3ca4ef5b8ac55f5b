#pragma once
// Adaptive multipliers of the dual pricing weights: a bucket factor by the U column count
// of a row's pivot, an optional penalty for long U rows (both tuned by discounted bandits
// that reward objective progress per unit of factor work), and a factor per variable.
#include <cstdint>
#include <vector>

namespace Tarvo {

struct SimplexSettings;

class DiscountedArmStats {
public:
    // Throws ArgumentOutOfRangeException unless 0 <= lambda, mu <= 1 and epsilon >= 0.
    DiscountedArmStats(int arms, double lambda, double mu, double epsilon);

    void record(double a, double b, const int* arms, int count);
    double upperA(int j) const;
    double upperB(int j) const;

    int32_t arms;
    std::vector<double> counts;
    std::vector<double> meanA;
    std::vector<double> meanB;
    double globalA = 0.0;
    double globalB = 0.0;
    double lambda;
    double mu;
    double epsilon;
};

class RowCostBias {
public:
    RowCostBias(int columns, int rows, const SimplexSettings& settings);

    // a = U-row count + 1, b = U-column count + 1 of the candidate row's pivot.
    double multiplier(int variable, int a, int b) const;
    void update();
    // The engine's bookkeeping at each start of its iteration loop.
    void startPass(double objective, int factorElements);
    void noteSelection() { selectionFlag = 1; }

    int32_t columns;
    int32_t rows;
    std::vector<double> variableMultipliers;
    double smoothedViolation = 0.0;
    double smoothedStep = 0.1;
    double bump;
    DiscountedArmStats bucketBandit;
    double bucketMultipliers[10];
    int32_t thresholdArm = -1;
    double lowBucketFactor;
    DiscountedArmStats penaltyBandit;
    uint8_t penaltyEnabled = 0;
    double smoothedURowCount = 1.0;
    double penaltyFactor;
    int32_t updateCount = 0;
    int32_t leavingURowCount = -1;
    int32_t leavingUColumnCount = -1;
    int32_t lastRowEtaLength = -1;
    double step = -1.0;
    double violation = -1.0;
    double objectiveAtPassStart = 0.0;
    int32_t factorElementsAtPassStart = -1;
    uint8_t selectionFlag = 0;
};

}  // namespace Tarvo

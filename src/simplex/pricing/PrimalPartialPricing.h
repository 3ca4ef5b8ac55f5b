#pragma once
#include <cfloat>
#include <cstdint>
#include <vector>

#include "simplex/pricing/PrimalPricing.h"

namespace Tarvo {

// Partial pricing: a bounded list of the most attractive nonbasic variables, refilled by
// cyclic scans when it runs dry; only the listed structural columns are priced after a
// pivot. Switches for good to full devex pricing when partial pricing stops paying.
class PrimalPartialPricing : public PrimalSteepestEdgePricing {
public:
    void initialize(ProblemData& problem, SimplexMatrix& matrix, SimplexBasisFactor& factor, ModelResult& result,
                    const SimplexSettings& settings, PrimalWorkStats* stats, std::mt19937& random) override;
    int rebuildCandidates() override;
    int selectEntering(int previousLeaving, UnpackedVector& work) override;
    void recordPivotColumn(double pivot, int leavingRow, int entering, int leavingVariable,
                           const PackedVector& column) override;
    void updateAfterPivot(int leavingRow, int entering, int leavingVariable, const PricingVectors& vectors) override;
    void updateForCostChange(PackedVector& change, const PackedVector& column, const PricingVectors& vectors) override;

    bool fullMode() const { return fullMode_ != 0; }
    int targetSize() const { return target_; }
    double scanMultiplier() const { return scanMultiplier_; }
    int structuralCount() const { return structuralCount_; }

private:
    // Whether to switch to full pricing; adapts the partial settings on the way.
    bool shouldPriceFully();
    void switchToFull();
    // Gives a listed j its new value or the removed marker; lists a new one only when allowed.
    void repriceListed(int j, double tau, bool mayAppend);
    // Moves the d largest of the f found values to the front of the found arrays.
    void selectLargest(int f, int d);

    uint8_t fullMode_ = 0;
    int32_t target_ = 1500;
    std::vector<double> foundValues_;
    std::vector<int32_t> foundIndices_;
    int32_t structuralCount_ = 0;
    std::vector<int32_t> structural_;
    int32_t refillPosition_ = 0;
    int32_t noCandidateCount_ = 0;
    int32_t noCandidateLimit_ = 10;
    int32_t smallestTarget_ = 700;
    int32_t largestTarget_ = 1500;
    double scanMultiplier_ = 3.0;
    uint8_t appendSlacks_ = 1;
    int32_t passCounter_ = 0;
    int32_t growthStep_ = 0;
    int32_t growthThresholds_[7] = {10, 20, 40, 60, 80, 100, 120};
    double lastObjective_ = DBL_MAX;
    int32_t stallCount_ = 0;
    std::vector<double> dotValues_;
    std::vector<int32_t> dotColumns_;
};

}  // namespace Tarvo

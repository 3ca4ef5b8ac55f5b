#pragma once
#include <cstdint>
#include <vector>

#include "simplex/pricing/Pricing.h"

namespace Tarvo {

// Offers nonbasic variables strictly between their bounds (status 4) and free nonbasic
// variables with a significant exact reduced cost as entering variables, walking cyclically
// through the variables; answers -1 after four sweeps without a candidate.
class SuperbasicPricing : public PrimalPricing {
public:
    SuperbasicPricing(int rows, int columns);

    void initialize(ProblemData& problem, SimplexMatrix& matrix, SimplexBasisFactor& factor, ModelResult& result,
                    const SimplexSettings& settings, PrimalWorkStats* stats, std::mt19937& random) override;
    int rebuildCandidates() override { return 1; }
    int selectEntering(int previousLeaving, UnpackedVector& work) override;
    void recordPivotColumn(double, int, int, int, const PackedVector&) override {}
    void updateAfterPivot(int, int, int, const PricingVectors&) override {}
    void updateForCostChange(PackedVector&, const PackedVector&, const PricingVectors&) override {}
    void resetWeights() override {}

    int cursor() const { return cursor_; }
    int passes() const { return passes_; }

private:
    SimplexMatrix* matrix_ = nullptr;
    ModelResult* result_ = nullptr;
    const SimplexSettings* settings_ = nullptr;
    SimplexBasisFactor* factor_ = nullptr;
    ProblemData* problem_ = nullptr;
    int32_t rows_;
    int32_t columns_;
    int32_t cursor_ = 0;
    std::vector<int32_t> pickCounts_;
    PackedVector columnWork_;
    int32_t passes_ = 0;
};

}  // namespace Tarvo

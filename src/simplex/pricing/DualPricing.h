#pragma once
// Leaving-row strategies of the dual engine: a shuffled list of rows whose basic variable
// violates a bound, scanned cyclically for the largest squared violation per weight, with
// exact dual steepest-edge, reference-framework or simple devex weights.
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "simplex/pricing/Pricing.h"

namespace Tarvo {

class DualSteepestEdgePricing : public DualPricing {
public:
    void initialize(ProblemData& problem, SimplexBasisFactor& factor, ModelResult& result, const SimplexSettings& settings,
                    UnpackedVector& workA, UnpackedVector& workB, DualWorkStats* stats, RowCostBias* bias,
                    std::mt19937& random) override;
    void resetWeights(UnpackedVector& workA, UnpackedVector& workB) override;
    bool rebuildInfeasibilities() override;
    int selectLeaving(int previousRow) override;
    void prepareWeightUpdate(const PackedVector& rho, UnpackedVector& tau, UnpackedVector& work, UnpackedVector& unit,
                             PackedVector& column, double pivot, int leavingRow, int entering) override;
    void finishWeightUpdate(UnpackedVector& tau, const PackedVector& column) override;
    void updateBasicValues(const UnpackedVector& v, double step, int leavingRow) override;
    void updateBasicValuesAlongColumn(const PackedVector& column, double theta, int leavingRow) override;

    // The number of rows a selection examines now (before the whole-list rule).
    int selectionBudget() const;
    double weight(int variable) const { return weights_[size_t(variable)]; }
    void setWeight(int variable, double w) { weights_[size_t(variable)] = w; }
    double frameworkConstant() const { return c0_; }
    const DualCandidateList& candidates() const { return list_; }
    DualCandidateList& candidates() { return list_; }

protected:
    void bind(ProblemData& problem, SimplexBasisFactor& factor, ModelResult& result, const SimplexSettings& settings,
              DualWorkStats* stats, std::mt19937& random);
    // Re-evaluates row i against the bounds with tolerance t.
    void reprice(int i, double t);
    double rowWeight(int row) const;
    // beta and tau from rho, over the rows with a mark (all rows without marks); the entering
    // column is transformed together with tau.
    void prepareWithTau(const PackedVector& rho, UnpackedVector& tau, UnpackedVector& work, PackedVector& column,
                        double pivot, int entering, const uint8_t* marks);
    void finishWithTau(UnpackedVector& tau, const PackedVector& column);
    void prepareSimple(const PackedVector& rho, UnpackedVector& work, PackedVector& column, double pivot,
                       int entering);
    void finishSimple(UnpackedVector& tau, const PackedVector& column);
    double clampWeight(double w) const;

    int32_t rows_ = 0;
    int32_t columns_ = 0;
    std::vector<double> weights_;
    DualCandidateList list_;
    ProblemData* problem_ = nullptr;
    ModelResult* result_ = nullptr;
    const SimplexSettings* settings_ = nullptr;
    SimplexBasisFactor* factor_ = nullptr;
    DualWorkStats* stats_ = nullptr;
    std::mt19937* random_ = nullptr;
    RowCostBias* bias_ = nullptr;
    double largestViolation_ = 0.0;
    double pivot_ = 0.0;
    double beta_ = 0.0;
    int32_t entering_ = -1;
    double c0_ = 0.0;
    uint8_t prune_ = 0;
    double minimumWeight_ = 1e-10;
};

// Steepest edge restricted to a reference framework of rows that grows by every new pivot row.
class DualDevexPricing : public DualSteepestEdgePricing {
public:
    void initialize(ProblemData& problem, SimplexBasisFactor& factor, ModelResult& result, const SimplexSettings& settings,
                    UnpackedVector& workA, UnpackedVector& workB, DualWorkStats* stats, RowCostBias* bias,
                    std::mt19937& random) override;
    void resetWeights(UnpackedVector& workA, UnpackedVector& workB) override;
    void prepareWeightUpdate(const PackedVector& rho, UnpackedVector& tau, UnpackedVector& work, UnpackedVector& unit,
                             PackedVector& column, double pivot, int leavingRow, int entering) override;

protected:
    void resetFramework();
    void prepareFramework(const PackedVector& rho, UnpackedVector& tau, UnpackedVector& work, UnpackedVector& unit,
                          PackedVector& column, double pivot, int leavingRow, int entering);

    std::vector<uint8_t> marks_;
    int32_t marked_ = 0;  // rows in the framework
};

// Simple devex with periodic resets; framework behaviour after more than five resets or
// after a refactorisation requested through beforeRefactorization.
class DualAdaptiveDevexPricing : public DualDevexPricing {
public:
    void initialize(ProblemData& problem, SimplexBasisFactor& factor, ModelResult& result, const SimplexSettings& settings,
                    UnpackedVector& workA, UnpackedVector& workB, DualWorkStats* stats, RowCostBias* bias,
                    std::mt19937& random) override;
    void resetWeights(UnpackedVector& workA, UnpackedVector& workB) override;
    void prepareWeightUpdate(const PackedVector& rho, UnpackedVector& tau, UnpackedVector& work, UnpackedVector& unit,
                             PackedVector& column, double pivot, int leavingRow, int entering) override;
    void finishWeightUpdate(UnpackedVector& tau, const PackedVector& column) override;
    void beforeRefactorization() override;

    bool simpleMode() const { return simpleMode_ != 0; }

private:
    uint8_t simpleMode_ = 1;
    int32_t updatesSinceReset_ = 0;
    int32_t resetCount_ = 0;
    int32_t resetPeriod_ = 1000;
};

// Simple devex, reset after 0.6 m updates.
class DualResetDevexPricing : public DualSteepestEdgePricing {
public:
    void resetWeights(UnpackedVector& workA, UnpackedVector& workB) override;
    void prepareWeightUpdate(const PackedVector& rho, UnpackedVector& tau, UnpackedVector& work, UnpackedVector& unit,
                             PackedVector& column, double pivot, int leavingRow, int entering) override;
    void finishWeightUpdate(UnpackedVector& tau, const PackedVector& column) override;

private:
    int32_t updatesSinceReset_ = 0;
    int32_t resetCount_ = 0;
};

// The strategy the dual engine creates for simplex integer parameter 44.
std::shared_ptr<DualPricing> createDualPricing(int kind);

}  // namespace Tarvo

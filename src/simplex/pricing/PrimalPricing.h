#pragma once
// Entering-variable strategies of the primal engine: a candidate list of attractive nonbasic
// variables scanned cyclically for the best ratio of squared infeasibility to weight, with
// devex, projected steepest-edge or exact steepest-edge weights, and the weightless Dantzig
// rule.
#include <cstdint>
#include <memory>
#include <vector>

#include "simplex/pricing/Pricing.h"

namespace Tarvo {

// What every candidate-list strategy of the primal engine shares: the run bindings, the list
// of squared candidate scores, the thresholds and the work accounting.
class PrimalListPricing : public PrimalPricing {
public:
    // Candidates examined by a selection over a list of the given length.
    int examineCount(int listLength) const;
    double candidateValue(int j) const { return candidates_.values[j]; }
    int candidateCount() const { return candidates_.count; }
    // The pivot row of a solved row vector: the row product with factor -1.
    void computePivotRow(const PackedVector& row, UnpackedVector& scratch, PackedVector& out) const;

protected:
    void bind(ProblemData& problem, SimplexMatrix& matrix, SimplexBasisFactor& factor, ModelResult& result,
              const SimplexSettings& settings, PrimalWorkStats* stats, std::mt19937& random);
    void list(int j, double value);
    void markRemoved(int j);
    // Re-scores j against the threshold (listing it or marking it removed).
    virtual void maintainCandidate(int j, double threshold) = 0;
    // Start of a selection: re-scores the previous leaving variable p and hides it from the
    // scan (its value goes to saved). Returns the list length (0: nothing to select).
    int openSelection(int p, double threshold, double& saved);
    void closeSelection(int p, double saved);
    // A uniform start position in a list of the given length.
    int randomStart(int length) const;
    void addPricingWork(double w);
    void addSelectionWork(double w);
    double dualTolerance() const;
    double selectionThreshold() const;
    double updateThreshold() const;
    bool rejected(int j) const;
    // The reduced costs after a change of basic costs (change holds minus the change by
    // basis position; it is solved in place); basic variables keep theirs, fixed ones are
    // updated when updateFixed, and the others are re-scored.
    void applyCostChange(PackedVector& change, const PricingVectors& vectors, bool updateFixed);

    int32_t rows_ = 0;
    int32_t columns_ = 0;
    int64_t nonzeros_ = 0;
    double freeFactor_ = 10.0;
    int32_t additiveFree_ = 0;
    UnpackedVector candidates_;
    SimplexMatrix* matrix_ = nullptr;
    ModelResult* result_ = nullptr;
    const SimplexSettings* settings_ = nullptr;
    SimplexBasisFactor* factor_ = nullptr;
    ProblemData* problem_ = nullptr;
    std::mt19937* random_ = nullptr;
    PrimalWorkStats* stats_ = nullptr;
};

// Devex weights over a reference framework: the nonbasic variables at the last reset.
class PrimalDevexPricing : public PrimalListPricing {
public:
    PrimalDevexPricing() = default;

    void initialize(ProblemData& problem, SimplexMatrix& matrix, SimplexBasisFactor& factor, ModelResult& result,
                    const SimplexSettings& settings, PrimalWorkStats* stats, std::mt19937& random) override;
    int rebuildCandidates() override;
    int selectEntering(int previousLeaving, UnpackedVector& work) override;
    void recordPivotColumn(double pivot, int leavingRow, int entering, int leavingVariable,
                           const PackedVector& column) override;
    void updateAfterPivot(int leavingRow, int entering, int leavingVariable, const PricingVectors& vectors) override;
    void updateForCostChange(PackedVector& change, const PackedVector& column, const PricingVectors& vectors) override;
    void resetWeights() override;

    double weight(int j) const { return weights_[size_t(j)]; }
    void setWeight(int j, double w) { weights_[size_t(j)] = w; }
    double largestReducedCost() const { return largestReducedCost_; }
    double referenceNorm() const { return gamma_; }

protected:
    // The candidate score e_j of a variable from its reduced cost and status.
    double score(int j) const;
    // Lists j with value e_j^2 when its score exceeds the threshold, else marks it removed.
    void maintain(int j, double threshold);
    void maintainCandidate(int j, double threshold) override { maintain(j, threshold); }
    void resetFramework();
    // Largest-reduced-cost check after a pivot-row update (throws FactorizationMajorError).
    void checkLargestReducedCost(double largestUpdated);
    // The full rebuild over every variable not excluded.
    int fullRebuild();
    // The devex and steepest-edge update of d, weights and candidates from a solved row.
    void updateFromRow(int leavingRow, int entering, int leavingVariable, const PricingVectors& vectors,
                       bool withUpdateVector);
    virtual bool excluded(int) const { return false; }
    // Whether a variable with the bit of the non-boxed class may be listed after an update.
    virtual bool mayList(int) const { return true; }
    void referenceNormFrom(double pivot, int leavingRow, int entering, int leavingVariable,
                           const PackedVector& column, bool buildUpdateVector, bool exact);
    void checkWeightAccuracy(int entering);

    double gamma_ = 0.0;
    std::vector<double> weights_;
    std::vector<int32_t> reference_;
    double largestReducedCost_ = -1.0;
    int32_t scanPosition_ = 0;
    int32_t rebuildCounter_ = 0;
    double lowerWeightBound_ = 0.1;
    double resetThreshold_ = 0.99;
    double minimumWeight_ = 1e-10;
    std::vector<double> dots_;
    // Update vector u of the steepest-edge classes (by basis position), empty between calls.
    UnpackedVector update_;
};

// Projected steepest edge: devex plus the auxiliary solve of the update vector.
class PrimalSteepestEdgePricing : public PrimalDevexPricing {
public:
    void initialize(ProblemData& problem, SimplexMatrix& matrix, SimplexBasisFactor& factor, ModelResult& result,
                    const SimplexSettings& settings, PrimalWorkStats* stats, std::mt19937& random) override;
    void recordPivotColumn(double pivot, int leavingRow, int entering, int leavingVariable,
                           const PackedVector& column) override;
    void updateAfterPivot(int leavingRow, int entering, int leavingVariable, const PricingVectors& vectors) override;
};

// Steepest edge over all rows, weights from the column norms.
class PrimalExactSteepestEdgePricing : public PrimalSteepestEdgePricing {
public:
    void recordPivotColumn(double pivot, int leavingRow, int entering, int leavingVariable,
                           const PackedVector& column) override;
    void resetWeights() override;
};

// Projected steepest edge that never offers a variable with two finite bounds.
class PrimalNonBoxedPricing : public PrimalSteepestEdgePricing {
public:
    void initialize(ProblemData& problem, SimplexMatrix& matrix, SimplexBasisFactor& factor, ModelResult& result,
                    const SimplexSettings& settings, PrimalWorkStats* stats, std::mt19937& random) override;
    int rebuildCandidates() override;

protected:
    bool excluded(int j) const override { return boxed_[size_t(j)]; }
    bool mayList(int j) const override { return !boxed_[size_t(j)]; }

private:
    std::vector<bool> boxed_;
};

// The largest candidate value without weights, scanned from a random start.
class PrimalDantzigPricing : public PrimalListPricing {
public:
    void initialize(ProblemData& problem, SimplexMatrix& matrix, SimplexBasisFactor& factor, ModelResult& result,
                    const SimplexSettings& settings, PrimalWorkStats* stats, std::mt19937& random) override;
    int rebuildCandidates() override;
    int selectEntering(int previousLeaving, UnpackedVector& work) override;
    void recordPivotColumn(double, int, int, int, const PackedVector&) override {}
    void updateAfterPivot(int leavingRow, int entering, int leavingVariable, const PricingVectors& vectors) override;
    void updateForCostChange(PackedVector& change, const PackedVector& column, const PricingVectors& vectors) override;
    void resetWeights() override {}

private:
    double score(int j, double threshold) const;
    void maintainCandidate(int j, double threshold) override;

    double scaledFreeThreshold_ = 50.0;
};

// The strategy the primal engine creates for simplex integer parameter 39.
std::unique_ptr<PrimalPricing> createPrimalPricing(int kind);

}  // namespace Tarvo

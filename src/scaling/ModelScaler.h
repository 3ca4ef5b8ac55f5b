#pragma once
// The model scaler family: factors from a weighted least-squares fit of the logarithms of
// the matrix entries, the objective and the bounds, applied in place to the raw arrays of
// a model, and the way back for a solution.
#include <cstdint>
#include <memory>
#include <vector>

#include "scaling/ScalingArrays.h"

namespace Tarvo {

class ModelScaler {
public:
    ModelScaler() = default;
    ModelScaler(const ModelScaler&) = default;
    ModelScaler& operator=(const ModelScaler&) = delete;
    virtual ~ModelScaler();

    virtual double combineFactor(double minimum, double maximum) const { return maximum; }
    // The largest (smallest) of the first `count` entries, 2^entry with `exponents`;
    // 0 (the largest double) when count is 0.
    virtual double maxFactor(const std::vector<double>& factors, int32_t count,
                             bool exponents) const;
    virtual double minFactor(const std::vector<double>& factors, int32_t count,
                             bool exponents) const;
    virtual bool canScale() const { return true; }
    // Computes and applies the factors; false when the model is left unchanged. The base
    // class only resets the factors.
    virtual bool scale(const ModelArrays& model);
    // Takes the model and a solution of it back out of the scaled space.
    virtual void unscaleModel(const ModelArrays& model, const SolutionArrays& solution);
    // Takes a solution back out of the scaled space.
    virtual void unscaleSolution(int32_t numRows, int32_t numColumns,
                                 const SolutionArrays& solution);
    virtual std::unique_ptr<ModelScaler> clone() const;

    // Unit factors and clear marks for m rows and n columns (three spare entries each).
    void resetFactors(int32_t numRows, int32_t numColumns);
    // One equilibration pass; answers the largest max / min of the lines.
    double equilibratePass(int32_t count, const int32_t* starts, const int32_t* indices,
                           const double* values, const double* otherFactors, double* factors,
                           const std::vector<bool>& marks) const;
    // Scales the arrays by the factors, converting them to clamped exponents first in
    // power-of-two mode.
    void applyFactors(const ModelArrays& model);
    bool holdsExponents() const { return exponents_; }

    std::vector<double> columnFactors;
    std::vector<double> rowFactors;
    std::vector<bool> columnMarks;
    std::vector<bool> rowMarks;
    // 0 automatic, 1 rows first, 2 columns first.
    int32_t orderMode = 0;
    bool bothDirections = false;
    bool powerOfTwo = false;
    // Bounds and right-hand sides join the fit only strictly inside this window.
    double boundWindowUpper = 0.0;
    double boundWindowLower = 0.0;
    int32_t minExponent = 0;
    int32_t maxExponent = 0;

protected:
    bool exponents_ = false;
};

// The weights of the six groups of the extended fit.
struct ScalingWeights {
    double matrix = 1.0;
    double objective = 1.0;
    double columnUpper = 1.0;
    double columnLower = 1.0;
    double rowUpper = 1.0;
    double rowLower = 1.0;
};

class WeightedLogScaler : public ModelScaler {
public:
    bool scale(const ModelArrays& model) override;
    std::unique_ptr<ModelScaler> clone() const override;

protected:
    // The fit: factors written, and the unscaled largest column and row ratios answered;
    // false when the model is already well scaled (factors left at 1).
    bool fitFactors(const ModelArrays& model, double& columnRatio, double& rowRatio);
};

// The statistics of the unscaled model that judge a scaling.
struct ModelScalingReference {
    double matMax = -1.0, matMin = -1.0;
    double objMax = -1.0, objMin = -1.0;
    double bndMax = -1.0, bndMin = -1.0;
    double boundMeasure = -1.0, objectiveMeasure = -1.0;
};

// The fit rounded to powers of two, kept only when the scaled model is no worse than the
// unscaled one, and finished by an equilibration sweep.
class AutoModelScaler : public WeightedLogScaler {
public:
    AutoModelScaler() = default;
    explicit AutoModelScaler(const ModelScalingReference& reference) : reference(reference) {}
    AutoModelScaler(const AutoModelScaler& other);

    bool scale(const ModelArrays& model) override;
    std::unique_ptr<ModelScaler> clone() const override;
    // Judges the current factors on the model; gives the largest column and row ratio of
    // the scaled matrix.
    bool acceptScaling(const ModelArrays& model, double& columnRatio, double& rowRatio) const;

    ModelScalingReference reference;
};

// The weights of the matrix, objective, column-bound and row-bound groups of the model.
ScalingWeights computeScalingWeights(const ModelScaler& scaler, const ModelArrays& model);
// Σ w ℓ² over the included entries of the extended fit.
double weightedLogNorm(const ModelScaler& scaler, const ModelArrays& model,
                       const ScalingWeights& weights);
// Solves the extended fit and writes the first n column and m row factors into the scaler.
void solveExtendedLogScaling(ModelScaler& scaler, const ModelArrays& model, bool columnsFirst,
                             const ScalingWeights& weights);

}  // namespace Tarvo

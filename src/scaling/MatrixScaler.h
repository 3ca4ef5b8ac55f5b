#pragma once
// The matrix scaler family: row and column factors applied to the model of a run (matrix,
// quadratic objective, objective, column and row bounds) and to its result, and reversed
// after the solve. The subclasses differ in how they compute the factors.
#include <cstdint>
#include <memory>
#include <vector>

#include "scaling/ScalingContext.h"

namespace Tarvo {

class CompressedSparseMatrix;

class MatrixScaler {
public:
    MatrixScaler() = default;
    // Copies the factors, marks and flags; the held operator, the transposed copy and the
    // swapped model stay with the original.
    MatrixScaler(const MatrixScaler& other);
    MatrixScaler& operator=(const MatrixScaler&) = delete;
    virtual ~MatrixScaler();

    // Computes and applies the factors. Every class raises ArgumentNullException without
    // problem data and does nothing when the run already holds a result whose status is
    // not UNKNOWN.
    virtual void scale(ScalingContext& context);
    // Puts the unscaled model back, carries the result back to it and applies the status
    // rule of a transformed model.
    virtual void unscale(ScalingContext& context);
    virtual std::unique_ptr<MatrixScaler> clone() const = 0;
    // The value whose reciprocal becomes a line's factor, from its smallest and largest
    // scaled magnitude.
    virtual double combineFactor(double minimum, double maximum) const { return maximum; }
    virtual void beforeApply(ScalingContext& context) {}
    // Gives all columns of a cone of a conic or semidefinite model the geometric mean of
    // their factors; other models are left alone.
    virtual void averageConeFactors(ScalingContext& context);
    virtual double minColumnFactor() const;
    virtual double maxColumnFactor() const;
    virtual double minRowFactor() const;
    virtual double maxRowFactor() const;
    // The largest max|a| / min|a| over the columns (or, from the transposed copy, the rows).
    virtual double maxColumnRatio(ScalingContext& context, bool skipMarked) const;
    virtual double maxRowRatio(ScalingContext& context, bool skipMarked) const;
    virtual bool canScale() const { return true; }

    // Unit factors for the run's model, the matrix operator taken out of its slot, the
    // model swapped for a clone unless scaling in place, the transposed copy on request.
    void prepare(ScalingContext& context, bool makeTranspose);
    // One equilibration pass over the columns or the rows; answers the largest max / min
    // of the lines before the new factors.
    double scalePass(ScalingContext& context, bool columns);
    // Scales the run's model and its result by the factors.
    void apply(ScalingContext& context);
    // After a stop request inside scale (which polls before it changes the run's model):
    // the clone standing in goes, the model and the held operator come back, the factors go.
    void abandon(ScalingContext& context);

    // Row activities A·x and reduced costs c − Aᵀy (+ Q·x) of the result from the model.
    static void recomputeRowActivities(const ProblemData& problem, ModelResult& result);
    static void recomputeReducedCosts(const ProblemData& problem, ModelResult& result);

    // n + 3 and m + 3 entries once prepared; exponents after a power-of-two apply.
    std::vector<double>& columnFactors() { return columnFactors_; }
    std::vector<double>& rowFactors() { return rowFactors_; }
    const std::vector<double>& columnFactors() const { return columnFactors_; }
    const std::vector<double>& rowFactors() const { return rowFactors_; }
    std::vector<bool>& columnMarks() { return columnMarks_; }
    std::vector<bool>& rowMarks() { return rowMarks_; }
    bool holdsExponents() const { return exponents_; }
    bool holdsOperator() const { return heldOperator_ != nullptr; }
    // The run's model that a scaled clone stands in for; null when none does.
    const ProblemData* unscaledProblem() const { return scaledClone_ ? unscaledModel_ : nullptr; }
    const CompressedSparseMatrix* transposedCopy() const { return transposed_.get(); }

    // Also scale the second direction in a single pass.
    bool bothDirections = true;
    // 0 automatic, 1 rows first, 2 columns first.
    int32_t orderMode = 0;
    // Scale the run's model where it stands; otherwise a scaled clone stands in for it.
    bool inPlace = false;
    // Round the factors down to powers of two at apply and keep exponents from then on.
    bool powerOfTwo = false;

protected:
    // The shared start of every scale; false when the run's result forbids scaling.
    bool beginScale(ScalingContext& context);
    // Columns first or rows first, from the order mode and the ratio queries.
    bool columnsFirst(ScalingContext& context);
    // Forgets the factors, so that a later unscale reverses nothing.
    void dropFactors();
    // Applies the status rule of a transformed model and recomputes what the factors may
    // have spoilt.
    void finishUnscale(ScalingContext& context, ProblemData& problem, ModelResult* result);
    // Puts the unscaled model back when a clone stood in for it; true when it did.
    bool restoreSwappedModel(ScalingContext& context);
    // What prepare leaves (unit factors, the run's operator held) for a scaling that finds
    // nothing to do before it copies the model: the model stands for itself, no clone is made,
    // and unscale takes the path of an unapplied scaling. Only without an earlier clone.
    void standUnchanged(ScalingContext& context);
    bool hasClone() const { return scaledClone_ != nullptr; }

private:
    // Unit factors and clear marks shaped like the problem; nothing applied.
    void resetUnitFactors(const ProblemData& problem);

    std::vector<double> columnFactors_;
    std::vector<double> rowFactors_;
    std::vector<bool> columnMarks_;
    std::vector<bool> rowMarks_;
    SlotObject heldOperator_;
    std::unique_ptr<CompressedSparseMatrix> transposed_;
    // When not scaling in place: the run's unscaled model and the clone standing in for it.
    ProblemData* unscaledModel_ = nullptr;
    std::unique_ptr<ProblemData> scaledClone_;
    bool exponents_ = false;
    bool applied_ = false;
    // The model stands unchanged for itself (standUnchanged) until the next unscale.
    bool standsUnchanged_ = false;
};

// One pass per direction; each line is divided by its largest scaled magnitude.
class ScalerA : public MatrixScaler {
public:
    void scale(ScalingContext& context) override;
    std::unique_ptr<MatrixScaler> clone() const override;
};

// Repeated passes dividing each line by the geometric mean of its extreme magnitudes,
// kept only when they reduce the spread enough.
class ScalerB : public MatrixScaler {
public:
    void scale(ScalingContext& context) override;
    std::unique_ptr<MatrixScaler> clone() const override;
    double combineFactor(double minimum, double maximum) const override;

    int32_t passLimit = 8;
    double improvementRatio = 0.85;
    double ratioThreshold = 1000.0;
};

// Least-squares fit of the log magnitudes (Curtis and Reid); quadratic columns keep 1.
class ScalerC : public MatrixScaler {
public:
    void scale(ScalingContext& context) override;
    std::unique_ptr<MatrixScaler> clone() const override;
};

// Writes the factors of the least-squares log fit of the matrix given by columns and by
// rows into the scaler. The quadratic variant holds the columns with quadratic terms at 1.
void curtisReidFactors(MatrixScaler& scaler, ScalingContext& context,
                       const int32_t* columnStarts, const int32_t* rowIndices,
                       const double* values, const int32_t* rowStarts,
                       const int32_t* columnIndices, const double* rowValues);
void curtisReidFactorsQp(MatrixScaler& scaler, ScalingContext& context,
                         const int32_t* columnStarts, const int32_t* rowIndices,
                         const double* values, const int32_t* rowStarts,
                         const int32_t* columnIndices, const double* rowValues);

// Column factors 1 / sqrt|obj_j| for objective coefficients above 10; scales in place.
class InteriorMatrixScaler : public MatrixScaler {
public:
    void scale(ScalingContext& context) override;
    std::unique_ptr<MatrixScaler> clone() const override;
};

// Column factors 1 / sqrt(q_jj) from the positive diagonal of Q.
class QpDiagonalScaler : public MatrixScaler {
public:
    void scale(ScalingContext& context) override;
    std::unique_ptr<MatrixScaler> clone() const override;
};

// Equilibrates the matrix of the optimality conditions, [Q Aᵀ; A 0]: column factors act on A
// and on both sides of Q, row factors on A, each a power of two, found by passes that divide
// every line by the square root of its largest scaled magnitude. Scales only a model whose
// line magnitudes spread over more than four orders; any other stands for itself.
class KktScaler : public MatrixScaler {
public:
    void scale(ScalingContext& context) override;
    std::unique_ptr<MatrixScaler> clone() const override;

    // Column values and row duals of the scaled model as those of the model it stands for
    // (n and m entries); only after a scale that scaled.
    void mapToModel(const double* columns, const double* rowDuals, double* mappedColumns, double* mappedDuals) const;

    // The largest over the smallest line magnitude before and after the last scale.
    double spreadBefore = 1.0, spreadAfter = 1.0;
};

// Divides the objective alone by a power of ten; linear models only.
class ObjectiveScaler : public MatrixScaler {
public:
    void scale(ScalingContext& context) override;
    void unscale(ScalingContext& context) override;
    std::unique_ptr<MatrixScaler> clone() const override;

    double objectiveFactor() const { return objectiveFactor_; }

protected:
    // Computes the factor and divides the objective and the result by it.
    void scaleObjective(ScalingContext& context, bool refuseQuadratic);

private:
    double objectiveFactor_ = -1.0;
};

// Unit factors for conic and semidefinite models; any other model is refused.
class ConicMatrixScaler : public MatrixScaler {
public:
    void scale(ScalingContext& context) override;
    std::unique_ptr<MatrixScaler> clone() const override;
};

// The objective scaling of conic and semidefinite models.
class ConicObjectiveScaler : public ObjectiveScaler {
public:
    void scale(ScalingContext& context) override;
    std::unique_ptr<MatrixScaler> clone() const override;
};

// The forward step of the conic interior scaling stage. `mode`: −1 automatic, 1 objective
// scaling, 2 the conic placeholder; `held` is the stage's scaler, replaced as the mode
// decides and then run. A conic model that symmetry reduction changed
// (`symmetryReductions` non-zero) is left alone.
void scaleConicStage(ScalingContext& context, int32_t mode, int32_t symmetryReductions,
                     std::unique_ptr<MatrixScaler>& held);

}  // namespace Tarvo

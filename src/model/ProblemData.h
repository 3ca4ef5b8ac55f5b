#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/CompressedSparseMatrix.h"
#include "model/LineNames.h"
#include "model/ModelRecords.h"
#include "model/ProblemStatistics.h"
#include "model/SharedArray.h"

namespace Tarvo {

class ParameterTable;

// Model-type codes returned by ProblemData::modelType.
namespace ModelType {
enum : int32_t {
    Linear = 0,
    Quadratic = 1,
    Conic = 2,
    Semidefinite = 3,
    QuadraticallyConstrained = 4,
    MixedInteger = 10
};
}

// Bounds beyond these magnitudes are infinite in problem data.
constexpr double kProblemInfinity = 1e100;

// The solver-side form of a model: fixed arrays in column-compressed form, always in
// minimisation form (a maximising model stores objective and constant negated and sets
// `maximise`). Bounds and objective hold the columns first, then the rows; for rows the
// bounds are the two sides of the constraint. Not thread-safe: the row-wise copy is cached
// lazily, so concurrent users work on clones. Clones share the matrix arrays until one of
// them edits its matrix (each may then be used by its own thread).
// The place where the copies of one model keep their repeated-structure answer (locked).
struct RepeatedStructureCell;
std::shared_ptr<RepeatedStructureCell> newRepeatedStructureCell();
struct RowwiseCell;
std::shared_ptr<RowwiseCell> newRowwiseCell();

class ProblemData {
public:
    // Copies every array; the row part of the objective is 0. Note the argument order:
    // upper bounds before lower bounds, the matrix as values, column starts, row indices.
    ProblemData(int32_t numColumns, int32_t numRows, const double* objective,
                const double* columnUpper, const double* columnLower, const double* rowUpper,
                const double* rowLower, int32_t numNonzeros, const double* values,
                const int32_t* columnStarts, const int32_t* rowIndices, double objectiveConstant);
    // The same, taking over the matrix arrays instead of copying them (sizes as above).
    ProblemData(int32_t numColumns, int32_t numRows, const double* objective, const double* columnUpper,
                const double* columnLower, const double* rowUpper, const double* rowLower,
                std::vector<double>&& values, std::vector<int32_t>&& columnStarts,
                std::vector<int32_t>&& rowIndices, double objectiveConstant);
    // Allocates zero-filled arrays for a caller that fills them itself.
    ProblemData(int32_t numColumns, int32_t numRows, int32_t numNonzeros,
                double objectiveConstant);
    ProblemData& operator=(const ProblemData&) = delete;

    // The file writers live with the file formats; a maximising model is written in its
    // stored minimisation form.
    virtual void writeMps(const std::string& fileName) const;
    virtual void writeLp(const std::string& fileName) const;
    // A copy of the same class; the matrix arrays are shared until either side edits them,
    // the row-wise cache is not copied.
    virtual std::unique_ptr<ProblemData> clone() const;
    virtual ~ProblemData();
    virtual int32_t modelType() const { return ModelType::Linear; }

    int32_t numColumns() const { return numColumns_; }
    int32_t numRows() const { return numRows_; }
    int32_t numNonzeros() const { return numNonzeros_; }

    // numColumns + numRows entries each.
    double* lower() { return lower_.data(); }
    const double* lower() const { return lower_.data(); }
    double* upper() { return upper_.data(); }
    const double* upper() const { return upper_.data(); }
    double* objective() { return objective_.data(); }
    const double* objective() const { return objective_.data(); }

    // The constraint matrix by columns, rows ascending within each column.
    const double* values() const { return values_.data(); }
    const int32_t* rowIndices() const { return rowIndices_.data(); }
    const int32_t* columnStarts() const { return columnStarts_.data(); }
    // Writable access for stages that change the matrix; each drops the row-wise copy and
    // first takes the array out of the sharing with clones. A pointer taken before from the
    // matching read accessor then no longer shows the edits.
    double* editMatrixValues();
    int32_t* editRowIndices();
    int32_t* editColumnStarts();

    // The transpose of the matrix, built on first use and cached. A reference handed out
    // stays valid after the cache is dropped. It is this problem's own: where the cache
    // held the transpose shared with the copies, it is replaced by a copy first.
    std::shared_ptr<CompressedSparseMatrix> rowwiseMatrix();
    // The same for readers of a model they may not change (the reducers' analyses): they
    // share one transpose instead of building one each. Like every use of a ProblemData,
    // not for two threads at once. Copies that still share the matrix arrays share the
    // transpose too: one built for them while any of them holds it is taken instead of
    // built again (the flows of a race each ask of their own copy), and a copy asking
    // while another builds it waits for that one.
    std::shared_ptr<const CompressedSparseMatrix> rowwiseMatrix() const;
    // A newly built transpose that is not cached; the cache is left empty.
    std::shared_ptr<CompressedSparseMatrix> rebuildRowwiseMatrix();
    bool hasRowwiseCache() const { return rowwiseCache_ != nullptr; }

    // Index i covers columns (i < numColumns) and rows (numColumns + row).
    bool hasFiniteLower(int32_t i) const { return !(lower_[i] < -kProblemInfinity); }
    bool hasFiniteUpper(int32_t i) const { return !(upper_[i] > kProblemInfinity); }
    bool isFree(int32_t i) const {
        return lower_[i] < -kProblemInfinity && upper_[i] > kProblemInfinity;
    }

    // Counts and magnitude ranges of the linear part.
    ProblemStatistics computeStatistics(const ParameterTable& table) const;
    // The method selector's input; `statistics` must come from this data and table.
    // Leaves the row-wise copy in the cache.
    ProblemFeatures computeFeatures(const ParameterTable& table,
                                    const ProblemStatistics& statistics);
    // Sum of (ln |a|)^2 over the stored matrix values with |a| > 1e-13.
    double sumSquaredLogCoefficients() const;
    // True when many columns or many rows look alike: random signatures of bounds and costs,
    // spread through the matrix, leave fewer than 0.7 distinct values per column or per row.
    // Fixed seed, so the answer depends only on the data. The answer is kept with a digest
    // of the data it was found for, in a place that copies share with their original: asked
    // again of the same data, as each flow of a race asks of its own copy, it is not worked
    // out again, and a copy asking while another works it out waits for that answer.
    bool hasRepeatedStructure() const;

    // The constant term as an LP file writes it: LP files carry the negated constant.
    double lpObjectiveConstant() const { return -objectiveConstant; }

    double objectiveConstant = 0.0;
    uint8_t maximise = 0;
    std::string name;
    // The objective's name as the model had it (empty: none), for a store rebuilt from here.
    std::string objectiveName;
    LineNames columnNames;
    LineNames rowNames;

protected:
    // Copies the linear part (all arrays, constant, sense byte; the matrix arrays and the
    // names are shared until either side changes them) and shares the kept repeated-structure
    // answer and the cell of the shared transpose; not the row-wise cache.
    ProblemData(const ProblemData& other);

    // The fingerprint of the linear part, continued by the mixed-integer class.
    int32_t linearFingerprint() const;

private:
    // The repeated-structure test itself, without the kept answer.
    bool findRepeatedStructure() const;
    // The transpose through the cell the copies share: the one built for these arrays if
    // a copy still holds it, else a new one that the cell then names.
    std::shared_ptr<CompressedSparseMatrix> sharedRowwiseMatrix() const;

    int32_t numColumns_ = 0;
    int32_t numRows_ = 0;
    std::vector<double> lower_;
    std::vector<double> upper_;
    std::vector<double> objective_;
    int32_t numNonzeros_ = 0;
    SharedArray<double> values_;
    SharedArray<int32_t> rowIndices_;
    SharedArray<int32_t> columnStarts_;
    mutable std::shared_ptr<CompressedSparseMatrix> rowwiseCache_;
    // Whether the cache is the transpose shared with the copies (read-only).
    mutable bool rowwiseShared_ = false;
    // The repeated-structure answer, shared by the copies of one model.
    std::shared_ptr<RepeatedStructureCell> repeatedCell_ = newRepeatedStructureCell();
    // The transpose last built for matrix arrays of this model, shared by the copies.
    std::shared_ptr<RowwiseCell> rowwiseCell_ = newRowwiseCell();
};

// Columns with both bounds infinite (below -1e100 and above 1e100); rows are not counted.
int32_t countFreeVariables(const ProblemData& problem);

// Ten power-iteration steps of the signatures x (columns) and y (rows) through the matrix:
// x scaled by its largest positive value, y := A x scaled by the running largest value,
// x := Aᵀ y. The last x is left unscaled. A model of more than 2^17 rows whose walk by columns
// meets its rows scattered is walked in bands of 2^17 rows, so that a band's part of y stays
// in a core's cache; every sum keeps the order of its terms, so the values are the same.
void propagateSignatures(double* x, double* y, const ProblemData& problem);
// The same with bands of `bandRows` rows (1 at least); none when m <= bandRows.
void propagateSignatures(double* x, double* y, const ProblemData& problem, int32_t bandRows);
// Distinct keys among the values: a value's key is 0 below 1e-12 in magnitude, otherwise
// bits 8 to 39 of its IEEE pattern, so values equal up to rounding noise share a key.
int64_t countDistinctKeys(const double* values, int64_t count);

// Quadratic objective cᵀx + ½ xᵀQx + constant; Q is numColumns × numColumns, by columns,
// both triangles stored, rows ascending within each column.
class QpProblemData : public ProblemData {
public:
    QpProblemData(int32_t numColumns, int32_t numRows, const double* objective,
                  const double* columnUpper, const double* columnLower, const double* rowUpper,
                  const double* rowLower, int32_t numNonzeros, const double* values,
                  const int32_t* columnStarts, const int32_t* rowIndices,
                  double objectiveConstant, int32_t quadNumNonzeros, const double* quadValues,
                  const int32_t* quadColumnStarts, const int32_t* quadRowIndices);
    QpProblemData(int32_t numColumns, int32_t numRows, int32_t numNonzeros,
                  double objectiveConstant, int32_t quadNumNonzeros);

    std::unique_ptr<ProblemData> clone() const override;
    int32_t modelType() const override { return ModelType::Quadratic; }
    void writeMps(const std::string& fileName) const override;
    // A value in [0, 16777619) from the shape, bounds, matrix and Q (not the objective).
    virtual int32_t fingerprint() const;

    int32_t quadNumNonzeros() const { return quadNumNonzeros_; }
    double* quadValues() { return quadValues_.data(); }
    const double* quadValues() const { return quadValues_.data(); }
    int32_t* quadRowIndices() { return quadRowIndices_.data(); }
    const int32_t* quadRowIndices() const { return quadRowIndices_.data(); }
    int32_t* quadColumnStarts() { return quadColumnStarts_.data(); }
    const int32_t* quadColumnStarts() const { return quadColumnStarts_.data(); }

    // Free columns whose first diagonal entry of Q exists and is below 1e-6 in magnitude.
    int32_t countFreeColumnsWithZeroDiagonal() const;
    // Columns of Q with exactly one stored entry that is not 0.
    int32_t countSingleEntryQColumns() const;
    // Non-empty columns of Q without a non-zero diagonal entry.
    int32_t countColumnsMissingDiagonal() const;

    QuadraticStatistics computeStatistics(const ParameterTable& table) const;

    // What is known of Q: 0 untested, 1 factorised (positive semidefinite), negative when
    // Q is known not to be positive semidefinite. Carried through clones and task files.
    int32_t definiteness = 0;

private:
    QpProblemData(const QpProblemData& other);

    int32_t quadNumNonzeros_ = 0;
    std::vector<double> quadValues_;
    std::vector<int32_t> quadRowIndices_;
    std::vector<int32_t> quadColumnStarts_;
};

// The quadratic part of one constraint row: a numColumns × numColumns matrix by columns,
// both triangles stored. A default record has no arrays.
struct QuadraticConstraint {
    int32_t row = -1;
    // What is known of the constraint's convexity: 0 untested, 1 factorised, -1 not convex
    // (written by the conic rewrite of the constraints).
    int32_t reserved = 0;
    std::vector<int32_t> columnStarts;
    std::vector<int32_t> rowIndices;
    std::vector<double> values;
    int32_t count = 0;

    QuadraticConstraint() = default;
    // Copies the arrays: numColumns + 1 column starts, count row indices and values.
    QuadraticConstraint(int32_t row, int32_t numColumns, int32_t count,
                        const int32_t* columnStarts, const int32_t* rowIndices,
                        const double* values);
};

class QcpProblemData : public ProblemData {
public:
    QcpProblemData(int32_t numColumns, int32_t numRows, const double* objective,
                   const double* columnUpper, const double* columnLower, const double* rowUpper,
                   const double* rowLower, int32_t numNonzeros, const double* values,
                   const int32_t* columnStarts, const int32_t* rowIndices,
                   double objectiveConstant, const QuadraticConstraint* constraints,
                   int32_t numQuadConstraints);
    QcpProblemData(int32_t numColumns, int32_t numRows, int32_t numNonzeros,
                   double objectiveConstant, int32_t numQuadConstraints);

    std::unique_ptr<ProblemData> clone() const override;
    int32_t modelType() const override { return ModelType::QuadraticallyConstrained; }
    void writeMps(const std::string& fileName) const override;

    int32_t numQuadConstraints() const { return int32_t(quadConstraints.size()); }
    QuadraticStatistics computeStatistics(const ParameterTable& table) const;

    std::vector<QuadraticConstraint> quadConstraints;

private:
    QcpProblemData(const QcpProblemData& other);
};

// Second-order cones and positive-semidefinite matrix variables, one cone record per column.
class ConicProblemData : public ProblemData {
public:
    // `cones` holds numColumns records, or is null for data without cone records.
    ConicProblemData(int32_t numColumns, int32_t numRows, const double* objective,
                     const double* columnUpper, const double* columnLower,
                     const double* rowUpper, const double* rowLower, int32_t numNonzeros,
                     const double* values, const int32_t* columnStarts,
                     const int32_t* rowIndices, double objectiveConstant,
                     const ColumnCone* cones);
    // numColumns default cone records.
    ConicProblemData(int32_t numColumns, int32_t numRows, int32_t numNonzeros,
                     double objectiveConstant);

    std::unique_ptr<ProblemData> clone() const override;
    // Semidefinite when a column is an entry of a matrix variable, else conic.
    int32_t modelType() const override;
    void writeMps(const std::string& fileName) const override;

    // Columns outside every cone and the distinct cones of each kind. An unknown kind
    // raises ErrorException.
    void countCones(int32_t& columnsOutsideCones, int32_t& quadraticCones,
                    int32_t& rotatedCones, int32_t& matrixVariables) const;
    // The second-order cones in the form the MPS writer takes: cone c lists its members
    // coneMembers[coneStarts[c] .. coneStarts[c+1]), leading members first, then the others
    // by ascending column; coneKinds[c] is 1 or 2. An unknown kind raises ErrorException.
    void collectCones(int32_t& coneCount, std::vector<int32_t>& coneStarts,
                      std::vector<int32_t>& coneMembers, std::vector<int32_t>& coneKinds) const;

    std::vector<ColumnCone> columnCones;
    // Special shape found by the structure detection of the semidefinite flow (0: none);
    // interior scaling and the cone-aware presolve stages leave such a model alone.
    int32_t structureCode = 0;
    // The matrix-entry columns are the model's own columns (a model read from an SDPA file),
    // not expanded from matrix variables: a store rebuilt from here keeps them as columns.
    bool entryColumnsAreOwn = false;

private:
    ConicProblemData(const ConicProblemData& other);
};

// ConicProblemData::collectCones over `count` cone records (none when null).
void collectSecondOrderCones(const ColumnCone* records, size_t count, int32_t& coneCount,
                             std::vector<int32_t>& coneStarts, std::vector<int32_t>& coneMembers,
                             std::vector<int32_t>& coneKinds);

// True for a conic model (type 2) whose structure code is set.
bool hasSpecialConicStructure(const ProblemData& problem);

class MilpProblemData : public ProblemData {
public:
    // integrality: numColumns bytes or null (all continuous); each SOS set is copied.
    MilpProblemData(int32_t numColumns, int32_t numRows, const double* objective,
                    const double* columnUpper, const double* columnLower,
                    const double* rowUpper, const double* rowLower, int32_t numNonzeros,
                    const double* values, const int32_t* columnStarts,
                    const int32_t* rowIndices, double objectiveConstant,
                    const uint8_t* integrality, int32_t numIndicators,
                    const IndicatorRecord* indicators, int32_t numSos,
                    const SosSet* const* sosSets);
    // Zeroed integrality and indicator records, numSos empty set places for the caller.
    MilpProblemData(int32_t numColumns, int32_t numRows, int32_t numNonzeros,
                    double objectiveConstant, int32_t numIndicators, int32_t numSos);

    std::unique_ptr<ProblemData> clone() const override;
    int32_t modelType() const override { return ModelType::MixedInteger; }
    void writeMps(const std::string& fileName) const override;
    // A value in [0, 16777619) from the shape, objective, bounds, matrix and integrality.
    virtual int32_t fingerprint() const;

    int32_t numIndicators() const { return int32_t(indicators.size()); }
    int32_t numSos() const { return int32_t(sosSets.size()); }

    // One byte per column: 0 continuous, 1 integer, 3 semi-continuous, 4 semi-continuous
    // integer.
    std::vector<uint8_t> integrality;
    std::vector<IndicatorRecord> indicators;
    std::vector<std::unique_ptr<SosSet>> sosSets;

private:
    MilpProblemData(const MilpProblemData& other);
};

}  // namespace Tarvo

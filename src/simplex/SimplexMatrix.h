#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "model/BasisServices.h"
#include "model/CompressedSparseMatrix.h"
#include "simplex/WorkVectors.h"

namespace Tarvo {

class ModelResult;
class ParameterTable;
class ProblemData;

// What the row products read of the run's parameters: the drop tolerance and the density
// ratio above which a pivot row is formed over all columns. Built from a parameter snapshot
// (also implicitly) or from an engine run's settings.
struct RowProductSettings {
    RowProductSettings(double dropTolerance, double denseRatio) : dropTolerance(dropTolerance), denseRatio(denseRatio) {}
    RowProductSettings(const ParameterTable& params);  // NOLINT: implicit on purpose

    double dropTolerance;
    double denseRatio;
};

// The constraint matrix A (n structural columns, m rows) as the simplex engines read it:
// an owned column-wise copy and a shared row-wise copy, with the products the engines
// need. Variable n + i is the slack of row i, whose column is -e_i.
class SimplexMatrix : public ConstraintMatrixProducts {
public:
    SimplexMatrix(std::unique_ptr<CompressedSparseMatrix> columnwise,
                  std::shared_ptr<CompressedSparseMatrix> rowwise);
    ~SimplexMatrix() override;

    int numCols() const { return columnwise_->numColumns; }
    int numRows() const { return columnwise_->numRows; }
    // Called when an engine binds the operator; nothing to prepare here.
    int prepare() { return 0; }

    // y += x A v over the structural columns with v[j] != 0 (NaN included).
    void addScaledProduct(double x, const double* v, double* y) const override;
    // y · (column j); for a slack j >= n, -y[j - n].
    double columnDot(int j, const double* y) const;
    void subtractColumnDots(int k, const int32_t* cols, const double* y, double* d) const;
    // The non-zero (or NaN) dots of the listed columns, in list order.
    void sparseColumnDots(int k, const int32_t* cols, const double* y, double* outValues, int32_t& outCount,
                          int32_t* outColumns) const;
    void columnDots(int32_t k, const int32_t* cols, const double* y, double* out) const override;
    // w = x vᵀA over the columns, entries above the drop tolerance; the mark vector's value
    // bytes (at least n, zero on entry) are left zero.
    void addRowCombination(const RowProductSettings& settings, double x, const UnpackedVector& v, UnpackedVector& mark,
                           UnpackedVector& w) const;
    // r = x ρᵀA on the structural columns (the nonbasic ones when a solution is given and
    // the column-wise form or the row partition is used) as
    // packed (column, value) pairs above the drop tolerance. W's values must be zero on
    // entry and are zero on exit; r must be cleared.
    void pivotRowPacked(const ModelResult* solution, const RowProductSettings& settings, double x, const PackedVector& rho,
                        UnpackedVector& work, PackedVector& r) const;
    void pivotRowUnpacked(const ModelResult* solution, const RowProductSettings& settings, double x,
                          const UnpackedVector& rho, UnpackedVector& work, PackedVector& r) const;

    // Row-wise copy of the nonbasic structural columns: each row holds its entries of
    // nonbasic columns (status other than basic) first, so that the row products with a
    // solution read only those. The engine that builds it keeps it current through
    // setColumnBasic on every basis change and drops it before anything else may change
    // the basis; while it is dropped the products read the full row-wise copy.
    void partitionRows(const uint8_t* status);
    // Moves the entries of structural column j to the basic or the nonbasic part of their
    // rows; a no-op when j is a slack, already on that side, or no partition is active.
    void setColumnBasic(int j, bool basic);
    void dropRowPartition() { partitioned_ = false; }
    bool rowPartitionActive() const { return partitioned_; }
    // Whether every row's nonbasic part holds exactly its entries of nonbasic columns under
    // the statuses (true when no partition is active); for checks.
    bool rowPartitionAgrees(const uint8_t* status) const;

    const CompressedSparseMatrix& columnwise() const { return *columnwise_; }
    const CompressedSparseMatrix& rowwise() const { return *rowwise_; }

private:
    template <bool Packed, typename Rho>
    void pivotRow(const ModelResult* solution, const RowProductSettings& settings, double x, const Rho& rho,
                  UnpackedVector& work, PackedVector& r) const;

    void swapPartEntries(int32_t p, int32_t q);

    std::unique_ptr<CompressedSparseMatrix> columnwise_;
    std::shared_ptr<CompressedSparseMatrix> rowwise_;
    // The partitioned row copy: starts (m + 1) and ends of the nonbasic parts (m); per
    // position the column, value and column-wise entry; per column-wise entry its position;
    // per structural column whether it sits in the basic parts.
    bool partitioned_ = false;
    std::vector<int32_t> partStart_, partEnd_, partFill_, partColumn_, partSource_, partPosition_;
    std::vector<double> partValue_;
    std::vector<uint8_t> partBasic_;
};

// Keeps the operator's nonbasic row partition for the scope: built from the statuses on
// entry, dropped on every way out (the basis may change elsewhere afterwards).
class NonbasicRowScope {
public:
    NonbasicRowScope(SimplexMatrix& matrix, const uint8_t* status) : matrix_(matrix) { matrix_.partitionRows(status); }
    ~NonbasicRowScope() { matrix_.dropRowPartition(); }
    NonbasicRowScope(const NonbasicRowScope&) = delete;
    NonbasicRowScope& operator=(const NonbasicRowScope&) = delete;

private:
    SimplexMatrix& matrix_;
};

// The run's operator: a copy of the problem's matrix and its cached row-wise copy.
std::unique_ptr<SimplexMatrix> createSimplexMatrix(ProblemData& problem);
// An operator over the listed structural columns, renumbered 0 .. k-1, with all rows.
std::unique_ptr<SimplexMatrix> createColumnSubsetMatrix(int k, const int32_t* cols, const ProblemData& problem);

}  // namespace Tarvo

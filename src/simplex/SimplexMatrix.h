#pragma once
#include <cstdint>
#include <memory>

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
    // r = x ρᵀA on the structural columns (the nonbasic ones in the column-wise form) as
    // packed (column, value) pairs above the drop tolerance. W's values must be zero on
    // entry and are zero on exit; r must be cleared.
    void pivotRowPacked(const ModelResult* solution, const RowProductSettings& settings, double x, const PackedVector& rho,
                        UnpackedVector& work, PackedVector& r) const;
    void pivotRowUnpacked(const ModelResult* solution, const RowProductSettings& settings, double x,
                          const UnpackedVector& rho, UnpackedVector& work, PackedVector& r) const;

    const CompressedSparseMatrix& columnwise() const { return *columnwise_; }
    const CompressedSparseMatrix& rowwise() const { return *rowwise_; }

private:
    template <bool Packed, typename Rho>
    void pivotRow(const ModelResult* solution, const RowProductSettings& settings, double x, const Rho& rho,
                  UnpackedVector& work, PackedVector& r) const;

    std::unique_ptr<CompressedSparseMatrix> columnwise_;
    std::shared_ptr<CompressedSparseMatrix> rowwise_;
};

// The run's operator: a copy of the problem's matrix and its cached row-wise copy.
std::unique_ptr<SimplexMatrix> createSimplexMatrix(ProblemData& problem);
// An operator over the listed structural columns, renumbered 0 .. k-1, with all rows.
std::unique_ptr<SimplexMatrix> createColumnSubsetMatrix(int k, const int32_t* cols, const ProblemData& problem);

}  // namespace Tarvo

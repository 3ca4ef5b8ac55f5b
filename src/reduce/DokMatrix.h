#pragma once
// Dictionary-of-keys sparse matrix of the conic reductions: an ordered map from (row, column)
// to double. Walks over the entries are in ascending (row, column) order. Keys are not checked
// against the dimensions: callers keep 0 <= row < rows and 0 <= col < cols. Values of
// magnitude at most 1e-16 are dropped by the builders and most writers; `entry`,
// `appendColumn`, `setBlock`, `scale` and the in-place restrictions store what they are given.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace Tarvo {

struct SparseEntry {
    int32_t index;
    double value;
};

struct ValuePattern;

class DokMatrix {
public:
    using Key = std::pair<int32_t, int32_t>;  // (row, col), compared row first
    using Map = std::map<Key, double>;
    static constexpr double kZeroTolerance = 1e-16;

    // An empty 0 x 0 matrix that is not a vector.
    DokMatrix() = default;
    // rows x cols with fill stored everywhere unless fill is exactly 0; a vector when rows or
    // cols is 1.
    DokMatrix(int32_t rows, int32_t cols, double fill);
    // From triplets: tiny and NaN values are skipped, repeated keys add up (a cancelling sum
    // stays stored). A vector when rows or cols is 1.
    DokMatrix(size_t nnz, const int32_t* rowIdx, const int32_t* colIdx, const double* vals, int32_t rows,
              int32_t cols);
    DokMatrix(const DokMatrix&) = default;
    DokMatrix(DokMatrix&&) = default;
    DokMatrix& operator=(const DokMatrix&) = default;
    DokMatrix& operator=(DokMatrix&&) = default;

    // Replace all entries by the triplets (same rules as the triplet constructor); isVector stays.
    void assignTriplets(int64_t nnz, const int32_t* rowIdx, const int32_t* colIdx, const double* vals,
                        int32_t rows, int32_t cols);
    // Replace all entries by the column-major array's values of magnitude above 1e-16.
    void assignDense(const double* colMajor, int32_t rows, int32_t cols);
    void clearEntries() { entries_.clear(); }

    // The value at (i, j), 0 when nothing is stored. With j == 0 a one-row matrix (cols != 1)
    // reads (0, i), so that a row vector reads with one index.
    double at(int32_t i, int32_t j) const;
    // Raw accessor: inserts a stored 0.0 when the key is absent.
    double& entry(int32_t i, int32_t j) { return entries_[Key(i, j)]; }
    // Stores value when |value| > 1e-16, otherwise removes the entry.
    void set(double value, int32_t i, int32_t j);
    int64_t nonZeros() const { return int64_t(entries_.size()); }

    Map::const_iterator begin() const { return entries_.begin(); }
    Map::const_iterator end() const { return entries_.end(); }

    // Triplet export in key order; the three lists line up.
    std::vector<int32_t> rowIndices() const;
    std::vector<int32_t> colIndices() const;
    std::vector<double> values() const;
    // Column-major rows x cols array. Throws std::bad_alloc when the element count is negative
    // or exceeds the int32 range.
    std::vector<double> toDense() const;
    // The entries with row >= col as triplets (replacing the lists' contents); returns their count.
    int32_t lowerTriangleTriplets(std::vector<int32_t>& rowIdx, std::vector<int32_t>& colIdx,
                                  std::vector<double>& vals) const;
    // Row lists (byRow) of (col, value) or column lists of (row, value), each in ascending order.
    std::vector<std::vector<SparseEntry>> toSparseVectors(bool byRow) const;
    // mask becomes rows elements, 1 for every row holding a stored entry (stored zeros count).
    void nonEmptyRowMask(std::vector<char>& mask) const;
    double maxAbs() const;
    // True when every stored value is within 1e-6 of the first one in key order.
    bool hasUniformValues() const;

    // --- Sub-matrices. Index lists are ascending; a kept index is renumbered to its position.

    // Rows 0..lastRow, columns firstCol..lastCol shifted to 0; an empty matrix when either
    // range is empty.
    DokMatrix columnBlock(int32_t lastRow, int32_t firstCol, int32_t lastCol) const;
    // out: the listed rows (renumbered), all columns; count x cols.
    void selectRows(DokMatrix& out, int32_t count, const int32_t* rowList) const;
    // out: nRows x nCols, rows and columns in the lists, both renumbered.
    void selectSubmatrix(DokMatrix& out, int32_t nRows, const int32_t* rowList, int32_t nCols,
                         const int32_t* colList) const;
    // out becomes a fresh matrix holding the rows and columns whose mask element is non-zero.
    void selectByMasks(std::unique_ptr<DokMatrix>& out, const char* rowMask, const char* colMask) const;
    // Non-vector: the principal sub-matrix on the ascending list (count x count). Vector: the
    // elements at the listed indices in the given order (count <= 0 leaves out unchanged).
    void principalSubmatrix(DokMatrix& out, int32_t count, const int32_t* indices) const;
    // In place: keep the listed rows and columns (a one-column matrix restricted to one column
    // needs no column list), renumbered; values move unchanged.
    void restrictTo(int32_t nRows, const int32_t* rowList, int32_t nCols, const int32_t* colList);
    // In place on a square matrix: the principal sub-matrix of the positions with mask != 0.
    void restrictByMask(const char* mask);
    // Clears the window and writes block's entries (stored zeros included) at its corner.
    void setBlock(int32_t firstRow, int32_t lastRow, int32_t firstCol, int32_t lastCol, const DokMatrix& block);

    // --- Algebra.

    // alpha * this * B. With out null the product replaces this matrix; with *out holding a
    // matrix it is assigned there; with *out empty a new matrix is stored in it. Operands are
    // read completely before anything is written.
    void multiply(double alpha, const DokMatrix& b, std::unique_ptr<DokMatrix>* out = nullptr);
    // y = this * x (x has at least cols elements); no tolerance.
    std::vector<double> multiplyVector(const double* x) const;
    // this += alpha * B (B may be this matrix); sums below 1e-16 remove their entry.
    void addScaled(double alpha, const DokMatrix& b);
    // Multiplies every stored value; entries stay even when they become 0.
    void scale(double factor);
    void addToDiagonal(double shift);
    void transpose();
    // A new matrix: this next to (horizontal) or above B; a copy of B when this one has no
    // columns (horizontal) or rows.
    DokMatrix concatenate(const DokMatrix& b, bool horizontal) const;
    // The same in place (B may be this matrix).
    void append(const DokMatrix& b, bool horizontal);
    // Stores the list as a new last column (no tolerance); indices must lie below rows.
    void appendColumn(const std::vector<SparseEntry>& column);
    // Removes |v| < 10^-digits and rounds every other value up to the grid 10^-digits.
    void roundUp(int digits);

    // The stored values' classes of equal value (defined with ValuePattern).
    void valuePattern(ValuePattern& out) const;

    bool isVector = false;
    int32_t cols = 0;
    int32_t rows = 0;

private:
    // Stores triplets with the builders' rules (skip tiny and NaN, sum repeats).
    void addTriplets(int64_t nnz, const int32_t* rowIdx, const int32_t* colIdx, const double* vals);
    void assignTriplets(const std::vector<int32_t>& r, const std::vector<int32_t>& c, const std::vector<double>& v,
                        int32_t newRows, int32_t newCols) {
        assignTriplets(int64_t(v.size()), r.data(), c.data(), v.data(), newRows, newCols);
    }
    // Stores B's entries with |v| > 1e-16 shifted by (rowShift, colShift).
    void addShifted(const DokMatrix& b, int32_t rowShift, int32_t colShift);

    Map entries_;
};

}  // namespace Tarvo

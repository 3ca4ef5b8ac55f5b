#include "reduce/DokMatrix.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>

#include "presolve/Rounding.h"
#include "reduce/TripletList.h"

namespace Tarvo {
namespace {

// Whether a computed value is stored: its magnitude exceeds the zero tolerance (NaN is not).
bool keeps(double v) { return std::fabs(v) > DokMatrix::kZeroTolerance; }

// A copy of an index list of count elements; a negative count is refused.
std::vector<int32_t> copyList(int32_t count, const int32_t* list) {
    if (count < 0) throw std::length_error("negative index list length");
    if (count == 0) return {};
    return std::vector<int32_t>(list, list + count);
}

// The ascending positions p < n with mask[p] != 0.
std::vector<int32_t> maskedPositions(int32_t n, const char* mask) {
    std::vector<int32_t> kept;
    for (int32_t p = 0; p < n; ++p)
        if (mask[p] != 0) kept.push_back(p);
    return kept;
}

// Position of x in the ascending list (its first occurrence), -1 when absent.
int32_t positionIn(const std::vector<int32_t>& list, int32_t x) {
    const auto it = std::lower_bound(list.begin(), list.end(), x);
    return (it != list.end() && *it == x) ? int32_t(it - list.begin()) : -1;
}

using Triplets = TripletList;

// All entries as triplets in key order: a snapshot that stays valid while the source changes.
Triplets exportTriplets(const DokMatrix& m) {
    Triplets t;
    t.reserve(size_t(m.nonZeros()));
    for (const auto& [key, v] : m) t.push(key.first, key.second, v);
    return t;
}

}  // namespace

DokMatrix::DokMatrix(int32_t nRows, int32_t nCols, double fill)
    : isVector(nRows == 1 || nCols == 1), cols(nCols), rows(nRows) {
    if (fill == 0.0 || nRows <= 0) return;
    for (int32_t i = 0; i < nRows; ++i)
        for (int32_t j = 0; j < nCols; ++j) entries_.emplace_hint(entries_.end(), Key(i, j), fill);
}

DokMatrix::DokMatrix(size_t nnz, const int32_t* rowIdx, const int32_t* colIdx, const double* vals, int32_t nRows,
                     int32_t nCols)
    : isVector(nRows == 1 || nCols == 1), cols(nCols), rows(nRows) {
    addTriplets(int64_t(nnz), rowIdx, colIdx, vals);
}

void DokMatrix::addTriplets(int64_t nnz, const int32_t* rowIdx, const int32_t* colIdx, const double* vals) {
    for (int64_t k = 0; k < nnz; ++k) {
        const double v = vals[k];
        if (!keeps(v)) continue;  // tiny or NaN
        const Key key(rowIdx[k], colIdx[k]);
        // Triplets in key order (most builders deliver them so) go straight to the end.
        if (entries_.empty() || entries_.rbegin()->first < key) {
            entries_.emplace_hint(entries_.end(), key, v);
            continue;
        }
        const auto it = entries_.lower_bound(key);
        if (it != entries_.end() && it->first == key)
            it->second += v;
        else
            entries_.emplace_hint(it, key, v);
    }
}

void DokMatrix::assignTriplets(int64_t nnz, const int32_t* rowIdx, const int32_t* colIdx, const double* vals,
                               int32_t newRows, int32_t newCols) {
    entries_.clear();
    rows = newRows;
    cols = newCols;
    addTriplets(nnz, rowIdx, colIdx, vals);
}

void DokMatrix::assignDense(const double* colMajor, int32_t newRows, int32_t newCols) {
    entries_.clear();
    rows = newRows;
    cols = newCols;
    for (int32_t i = 0; i < newRows; ++i)
        for (int32_t j = 0; j < newCols; ++j) {
            const double v = colMajor[i + int64_t(j) * newRows];
            if (keeps(v)) entries_.emplace_hint(entries_.end(), Key(i, j), v);
        }
}

double DokMatrix::at(int32_t i, int32_t j) const {
    Key key(i, j);
    if (j == 0 && cols != 1 && rows == 1) key = Key(0, i);
    const auto it = entries_.find(key);
    return it == entries_.end() ? 0.0 : it->second;
}

void DokMatrix::set(double value, int32_t i, int32_t j) {
    if (keeps(value))
        entries_[Key(i, j)] = value;
    else
        entries_.erase(Key(i, j));
}

std::vector<int32_t> DokMatrix::rowIndices() const {
    std::vector<int32_t> out;
    out.reserve(entries_.size());
    for (const auto& [key, v] : entries_) out.push_back(key.first);
    return out;
}

std::vector<int32_t> DokMatrix::colIndices() const {
    std::vector<int32_t> out;
    out.reserve(entries_.size());
    for (const auto& [key, v] : entries_) out.push_back(key.second);
    return out;
}

std::vector<double> DokMatrix::values() const {
    std::vector<double> out;
    out.reserve(entries_.size());
    for (const auto& [key, v] : entries_) out.push_back(v);
    return out;
}

std::vector<double> DokMatrix::toDense() const {
    // The element count is formed in 64 bits: a product beyond the int32 range is refused
    // instead of wrapping into a short array that the writes below would overrun.
    const int64_t count = int64_t(rows) * int64_t(cols);
    if (rows < 0 || cols < 0 || count > std::numeric_limits<int32_t>::max()) throw std::bad_alloc();
    std::vector<double> dense(size_t(count), 0.0);
    for (const auto& [key, v] : entries_) dense[size_t(int64_t(key.second) * rows + key.first)] = v;
    return dense;
}

int32_t DokMatrix::lowerTriangleTriplets(std::vector<int32_t>& rowIdx, std::vector<int32_t>& colIdx,
                                         std::vector<double>& vals) const {
    rowIdx.clear();
    colIdx.clear();
    vals.clear();
    for (const auto& [key, v] : entries_)
        if (key.first >= key.second) {
            rowIdx.push_back(key.first);
            colIdx.push_back(key.second);
            vals.push_back(v);
        }
    return int32_t(vals.size());
}

std::vector<std::vector<SparseEntry>> DokMatrix::toSparseVectors(bool byRow) const {
    std::vector<std::vector<SparseEntry>> lists(size_t(std::max(byRow ? rows : cols, 0)));
    for (const auto& [key, v] : entries_) {
        if (byRow)
            lists[size_t(key.first)].push_back({key.second, v});
        else
            lists[size_t(key.second)].push_back({key.first, v});
    }
    return lists;
}

void DokMatrix::nonEmptyRowMask(std::vector<char>& mask) const {
    mask.assign(size_t(std::max(rows, 0)), 0);
    for (const auto& [key, v] : entries_) mask[size_t(key.first)] = 1;
}

double DokMatrix::maxAbs() const {
    double largest = 0.0;
    for (const auto& [key, v] : entries_) largest = std::max(largest, std::fabs(v));
    return largest;
}

bool DokMatrix::hasUniformValues() const {
    constexpr double kUnset = -9.87654321e99;
    double reference = kUnset;
    for (const auto& [key, v] : entries_) {
        if (reference == kUnset)
            reference = v;
        else if (std::fabs(reference - v) >= 1e-6)
            return false;
    }
    return true;
}

// --- Sub-matrices.

DokMatrix DokMatrix::columnBlock(int32_t lastRow, int32_t firstCol, int32_t lastCol) const {
    const int32_t nRows = lastRow + 1, nCols = lastCol - firstCol + 1;
    if (nRows <= 0 || nCols <= 0) return DokMatrix(std::max(nRows, 0), std::max(nCols, 0), 0.0);
    Triplets t;
    for (const auto& [key, v] : entries_)
        if (key.first >= 0 && key.first <= lastRow && key.second >= firstCol && key.second <= lastCol)
            t.push(key.first, key.second - firstCol, v);
    return DokMatrix(t.values.size(), t.rows.data(), t.cols.data(), t.values.data(), nRows, nCols);
}

void DokMatrix::selectRows(DokMatrix& out, int32_t count, const int32_t* rowList) const {
    const std::vector<int32_t> kept = copyList(count, rowList);
    Triplets t;
    for (const auto& [key, v] : entries_) {
        const int32_t r = positionIn(kept, key.first);
        if (r >= 0) t.push(r, key.second, v);
    }
    out.assignTriplets(t.rows, t.cols, t.values, count, cols);
}

void DokMatrix::selectSubmatrix(DokMatrix& out, int32_t nRows, const int32_t* rowList, int32_t nCols,
                                const int32_t* colList) const {
    const std::vector<int32_t> keptRows = copyList(nRows, rowList), keptCols = copyList(nCols, colList);
    Triplets t;
    for (const auto& [key, v] : entries_) {
        const int32_t r = positionIn(keptRows, key.first);
        if (r < 0) continue;
        const int32_t c = positionIn(keptCols, key.second);
        if (c >= 0) t.push(r, c, v);
    }
    out.assignTriplets(t.rows, t.cols, t.values, nRows, nCols);
}

void DokMatrix::selectByMasks(std::unique_ptr<DokMatrix>& out, const char* rowMask, const char* colMask) const {
    out = std::make_unique<DokMatrix>();
    const std::vector<int32_t> keptRows = maskedPositions(rows, rowMask), keptCols = maskedPositions(cols, colMask);
    selectSubmatrix(*out, int32_t(keptRows.size()), keptRows.data(), int32_t(keptCols.size()), keptCols.data());
}

void DokMatrix::principalSubmatrix(DokMatrix& out, int32_t count, const int32_t* indices) const {
    if (!isVector) {
        selectSubmatrix(out, count, indices, count, indices);
        return;
    }
    if (count <= 0) return;
    const bool rowVector = rows == 1;
    Triplets t;
    for (int32_t i = 0; i < count; ++i) {
        const auto it = entries_.find(rowVector ? Key(0, indices[i]) : Key(indices[i], 0));
        if (it == entries_.end()) continue;
        if (rowVector)
            t.push(0, i, it->second);
        else
            t.push(i, 0, it->second);
    }
    out.assignTriplets(t.rows, t.cols, t.values, rowVector ? 1 : count, rowVector ? count : 1);
}

void DokMatrix::restrictTo(int32_t nRows, const int32_t* rowList, int32_t nCols, const int32_t* colList) {
    if (nRows == 0 || nCols == 0) {
        rows = nRows;
        cols = nCols;
        entries_.clear();
        return;
    }
    const std::vector<int32_t> keptRows = copyList(nRows, rowList);
    const bool singleColumn = nCols == 1 && cols == 1;
    const std::vector<int32_t> keptCols = singleColumn ? std::vector<int32_t>{} : copyList(nCols, colList);
    Map kept;
    for (const auto& [key, v] : entries_) {
        const int32_t r = positionIn(keptRows, key.first);
        if (r < 0) continue;
        const int32_t c = singleColumn ? 0 : positionIn(keptCols, key.second);
        if (c >= 0) kept.emplace_hint(kept.end(), Key(r, c), v);
    }
    entries_.swap(kept);
    rows = nRows;
    cols = nCols;
}

void DokMatrix::restrictByMask(const char* mask) {
    const std::vector<int32_t> kept = maskedPositions(cols, mask);
    Map survivors;
    for (const auto& [key, v] : entries_) {
        const int32_t r = positionIn(kept, key.first);
        if (r < 0) continue;
        const int32_t c = positionIn(kept, key.second);
        if (c >= 0) survivors.emplace_hint(survivors.end(), Key(r, c), v);
    }
    entries_.swap(survivors);
    rows = cols = int32_t(kept.size());
}

void DokMatrix::setBlock(int32_t firstRow, int32_t lastRow, int32_t firstCol, int32_t lastCol,
                         const DokMatrix& block) {
    std::vector<Key> window;
    for (auto it = entries_.lower_bound(Key(firstRow, std::numeric_limits<int32_t>::min()));
         it != entries_.end() && it->first.first <= lastRow; ++it)
        if (it->first.second >= firstCol && it->first.second <= lastCol) window.push_back(it->first);
    for (const Key& key : window) entries_.erase(key);
    const Triplets b = exportTriplets(block);  // block may be this matrix
    for (size_t k = 0; k < b.values.size(); ++k) entries_[Key(firstRow + b.rows[k], firstCol + b.cols[k])] = b.values[k];
}

// --- Algebra.

void DokMatrix::multiply(double alpha, const DokMatrix& b, std::unique_ptr<DokMatrix>* out) {
    const std::vector<std::vector<SparseEntry>> rowLists = toSparseVectors(true);
    const std::vector<std::vector<SparseEntry>> colLists = b.toSparseVectors(false);
    // Entries meet by index value: the scatter covers every index either side holds.
    int32_t inner = 0;
    for (const auto& row : rowLists)
        if (!row.empty()) inner = std::max(inner, row.back().index + 1);
    for (const auto& col : colLists)
        if (!col.empty()) inner = std::max(inner, col.back().index + 1);
    Triplets t;
    t.reserve(size_t(20) * size_t(std::max(rows, 0)));
    // Row i of A is scattered once; each column of B then sums (alpha a_k) b_k over the
    // indices both hold, in ascending k: the order of a merge of the two sorted lists.
    std::vector<double> scattered(static_cast<size_t>(inner), 0.0);
    std::vector<int32_t> stamp(static_cast<size_t>(inner), -1);
    for (int32_t i = 0; i < rows; ++i) {
        const std::vector<SparseEntry>& a = rowLists[size_t(i)];
        if (a.empty()) continue;
        for (const SparseEntry& e : a) {
            scattered[size_t(e.index)] = e.value;
            stamp[size_t(e.index)] = i;
        }
        for (int32_t j = 0; j < b.cols; ++j) {
            const std::vector<SparseEntry>& bc = colLists[size_t(j)];
            if (bc.empty()) continue;
            double s = 0.0;
            for (const SparseEntry& e : bc)
                if (stamp[size_t(e.index)] == i) s += (alpha * scattered[size_t(e.index)]) * e.value;
            if (keeps(s)) t.push(i, j, s);
        }
    }
    t.rows.shrink_to_fit();
    t.cols.shrink_to_fit();
    t.values.shrink_to_fit();
    const int32_t productRows = rows, productCols = b.cols;
    if (out == nullptr)
        assignTriplets(t.rows, t.cols, t.values, productRows, productCols);
    else if (*out)
        (*out)->assignTriplets(t.rows, t.cols, t.values, productRows, productCols);
    else
        *out = std::make_unique<DokMatrix>(t.values.size(), t.rows.data(), t.cols.data(), t.values.data(),
                                           productRows, productCols);
}

std::vector<double> DokMatrix::multiplyVector(const double* x) const {
    std::vector<double> y(size_t(std::max(rows, 0)), 0.0);
    for (const auto& [key, v] : entries_) y[size_t(key.first)] += x[key.second] * v;
    return y;
}

void DokMatrix::addScaled(double alpha, const DokMatrix& b) {
    if (alpha == 0.0) return;
    const Triplets t = exportTriplets(b);  // b may be this matrix
    for (size_t k = 0; k < t.values.size(); ++k) {
        const Key key(t.rows[k], t.cols[k]);
        const auto it = entries_.find(key);
        if (it != entries_.end()) {
            const double s = t.values[k] * alpha + it->second;
            if (std::fabs(s) < kZeroTolerance)
                entries_.erase(it);
            else
                it->second = s;
        } else {
            const double term = t.values[k] * alpha;
            if (keeps(term)) entries_.emplace(key, term);
        }
    }
}

void DokMatrix::scale(double factor) {
    for (auto& entry : entries_) entry.second *= factor;
}

void DokMatrix::addToDiagonal(double shift) {
    for (int32_t i = 0; i < rows; ++i) set(at(i, i) + shift, i, i);
}

void DokMatrix::transpose() {
    const Triplets t = exportTriplets(*this);
    entries_.clear();
    std::swap(rows, cols);
    for (size_t k = 0; k < t.values.size(); ++k) entries_.emplace(Key(t.cols[k], t.rows[k]), t.values[k]);
}

void DokMatrix::addShifted(const DokMatrix& b, int32_t rowShift, int32_t colShift) {
    const Triplets t = exportTriplets(b);  // b may be this matrix
    for (size_t k = 0; k < t.values.size(); ++k)
        if (keeps(t.values[k])) entries_[Key(t.rows[k] + rowShift, t.cols[k] + colShift)] = t.values[k];
}

DokMatrix DokMatrix::concatenate(const DokMatrix& b, bool horizontal) const {
    if ((horizontal ? cols : rows) == 0) return b;
    DokMatrix result(*this);
    result.append(b, horizontal);
    return result;
}

void DokMatrix::append(const DokMatrix& b, bool horizontal) {
    if ((horizontal ? cols : rows) == 0) {
        const Triplets t = exportTriplets(b);  // b may be this matrix
        assignTriplets(t.rows, t.cols, t.values, b.rows, b.cols);
        return;
    }
    const int32_t rowShift = horizontal ? 0 : rows, colShift = horizontal ? cols : 0;
    const int32_t extraRows = b.rows, extraCols = b.cols;
    addShifted(b, rowShift, colShift);
    if (horizontal)
        cols += extraCols;
    else
        rows += extraRows;
}

void DokMatrix::appendColumn(const std::vector<SparseEntry>& column) {
    for (const SparseEntry& e : column) entries_[Key(e.index, cols)] = e.value;
    ++cols;
}

void DokMatrix::roundUp(int digits) {
    const double threshold = 1.0 / std::pow(10.0, double(digits));
    std::vector<Key> removed;
    for (auto& [key, v] : entries_) {
        if (std::fabs(v) < threshold)
            removed.push_back(key);
        else
            v = ceilToDigits(v, digits);
    }
    for (const Key& key : removed) entries_.erase(key);
}

}  // namespace Tarvo

#include "simplex/SimplexMatrix.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/Exceptions.h"
#include "core/ParameterTable.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"

namespace Tarvo {

namespace {
constexpr double kCancelledValue = 1e-100;
constexpr uint8_t kBasic = 1;
}  // namespace

RowProductSettings::RowProductSettings(const ParameterTable& params)
    : dropTolerance(params.spxReal(SpxReal::LuDropTolerance).value),
      denseRatio(params.spxReal(SpxReal::DenseRowProductRatio).value) {}

SimplexMatrix::SimplexMatrix(std::unique_ptr<CompressedSparseMatrix> columnwise,
                             std::shared_ptr<CompressedSparseMatrix> rowwise)
    : columnwise_(std::move(columnwise)), rowwise_(std::move(rowwise)) {
    if (!columnwise_ || !rowwise_) throw ArgumentNullException();
}

SimplexMatrix::~SimplexMatrix() {
    rowwise_.reset();
    columnwise_.reset();
}

void SimplexMatrix::addScaledProduct(double x, const double* v, double* y) const {
    const CompressedSparseMatrix& a = *columnwise_;
    for (int j = 0; j < a.numColumns; ++j) {
        if (v[j] == 0.0) continue;
        const double f = x * v[j];
        for (int k = a.columnStarts[j]; k < a.columnStarts[j + 1]; ++k) y[a.rowIndices[k]] += f * a.values[k];
    }
}

double SimplexMatrix::columnDot(int j, const double* y) const {
    const CompressedSparseMatrix& a = *columnwise_;
    if (j >= a.numColumns) return -y[j - a.numColumns];
    double sum = 0.0;
    for (int k = a.columnStarts[j]; k < a.columnStarts[j + 1]; ++k) sum += y[a.rowIndices[k]] * a.values[k];
    return sum;
}

void SimplexMatrix::subtractColumnDots(int k, const int32_t* cols, const double* y, double* d) const {
    for (int p = 0; p < k; ++p) d[cols[p]] -= columnDot(cols[p], y);
}

void SimplexMatrix::sparseColumnDots(int k, const int32_t* cols, const double* y, double* outValues,
                                     int32_t& outCount, int32_t* outColumns) const {
    outCount = 0;
    for (int p = 0; p < k; ++p) {
        const double s = columnDot(cols[p], y);
        if (s != 0.0 || std::isnan(s)) {
            outValues[outCount] = s;
            outColumns[outCount] = cols[p];
            ++outCount;
        }
    }
}

void SimplexMatrix::columnDots(int32_t k, const int32_t* cols, const double* y, double* out) const {
    for (int p = 0; p < k; ++p) out[p] = columnDot(cols[p], y);
}

void SimplexMatrix::addRowCombination(const RowProductSettings& settings, double x, const UnpackedVector& v,
                                      UnpackedVector& mark, UnpackedVector& w) const {
    const double t = settings.dropTolerance;
    const CompressedSparseMatrix& rows = *rowwise_;
    uint8_t* marks = reinterpret_cast<uint8_t*>(mark.values);
    w.clear();
    for (int k = 0; k < v.count; ++k) {
        const int i = v.indices[k];
        const double b = x * v.values[i];
        for (int q = rows.columnStarts[i]; q < rows.columnStarts[i + 1]; ++q) {
            const int c = rows.rowIndices[q];
            if (!marks[c]) {
                marks[c] = 1;
                w.indices[w.count++] = c;
            }
            w.values[c] += b * rows.values[q];
        }
    }
    int kept = 0;
    for (int k = 0; k < w.count; ++k) {
        const int c = w.indices[k];
        marks[c] = 0;
        if (std::fabs(w.values[c]) > t)
            w.indices[kept++] = c;
        else
            w.values[c] = 0.0;
    }
    w.count = kept;
    mark.count = 0;
}

template <bool Packed, typename Rho>
void SimplexMatrix::pivotRow(const ModelResult* solution, const RowProductSettings& settings, double x, const Rho& rho,
                             UnpackedVector& work, PackedVector& r) const {
    const int k = rho.count;
    work.count = 0;
    if (k == 0) return;
    auto valueAt = [&](int p) { return Packed ? rho.values[p] : rho.values[rho.indices[p]]; };
    const double t = settings.dropTolerance;
    const CompressedSparseMatrix& rows = *rowwise_;
    const CompressedSparseMatrix& cols = *columnwise_;
    const int n = cols.numColumns;
    const int m = cols.numRows;
    // Row i is read over [rs[i], re[i]): the nonbasic part of the partitioned copy when the
    // product is for a solution and a partition is kept, else the whole row.
    const bool nonbasicOnly = solution && partitioned_;
    const int32_t* rs = nonbasicOnly ? partStart_.data() : rows.columnStarts.data();
    const int32_t* re = nonbasicOnly ? partEnd_.data() : rows.columnStarts.data() + 1;
    const int32_t* rc = nonbasicOnly ? partColumn_.data() : rows.rowIndices.data();
    const double* rv = nonbasicOnly ? partValue_.data() : rows.values.data();
    // Output arrays held in locals: stores through them cannot then force reloads of r's fields.
    int32_t* outIndex = r.indices;
    double* outValue = r.values;
    int out = 0;
    if (k == 1) {
        const int i = rho.indices[0];
        const double b = x * valueAt(0);
        for (int q = rs[i]; q < re[i]; ++q) {
            const double value = b * rv[q];
            if (std::fabs(value) > t) {
                outIndex[out] = rc[q];
                outValue[out++] = value;
            }
        }
        r.count = out;
        return;
    }
    if (k == 2) {
        int first = 0;
        int other = 1;
        if (re[rho.indices[1]] - rs[rho.indices[1]] < re[rho.indices[0]] - rs[rho.indices[0]]) {
            first = 1;
            other = 0;
        }
        uint8_t* marks = reinterpret_cast<uint8_t*>(r.indices + r.dimension);
        int32_t* slotOf = work.indices;
        const int i1 = rho.indices[first];
        const double b1 = x * valueAt(first);
        for (int q = rs[i1]; q < re[i1]; ++q) {
            const int c = rc[q];
            marks[c] = 1;
            slotOf[c] = out;
            outIndex[out] = c;
            outValue[out++] = b1 * rv[q];
        }
        const int i2 = rho.indices[other];
        const double b2 = x * valueAt(other);
        for (int q = rs[i2]; q < re[i2]; ++q) {
            const int c = rc[q];
            const double value = b2 * rv[q];
            if (marks[c]) {
                outValue[slotOf[c]] += value;
            } else if (std::fabs(value) > t) {
                outIndex[out] = c;
                outValue[out++] = value;
            }
        }
        int kept = 0;
        for (int p = 0; p < out; ++p) {
            const int c = outIndex[p];
            marks[c] = 0;
            const double value = outValue[p];
            if (std::fabs(value) > t) {
                outIndex[kept] = c;
                outValue[kept++] = value;
            }
        }
        for (int p = kept; p < out; ++p) outValue[p] = 0.0;
        r.count = kept;
        return;
    }
    if (solution && double(cols.numNonzeros) * k * settings.denseRatio >
                        (double(n) + solution->nonbasicNonzeros) * m) {
        const double* dense;
        if (Packed) {
            for (int p = 0; p < k; ++p) work.values[rho.indices[p]] = x * valueAt(p);
            dense = work.values;
        } else {
            dense = rho.values;
        }
        const double scale = Packed ? 1.0 : x;
        const uint8_t* status = solution->basis.data();
        const int32_t* cst = cols.columnStarts.data();
        const int32_t* cri = cols.rowIndices.data();
        const double* cva = cols.values.data();
        for (int j = 0; j < n; ++j) {
            if (status[j] == kBasic) continue;
            double s = 0.0;
            const int qEnd = cst[j + 1];
            for (int q = cst[j]; q < qEnd; ++q) s += dense[cri[q]] * cva[q];
            s *= scale;
            if (std::fabs(s) > t) {
                outIndex[out] = j;
                outValue[out++] = s;
            }
        }
        if (Packed)
            for (int i = 0; i < m; ++i) work.values[i] = 0.0;
        r.count = out;
        return;
    }
    int64_t total = 0;
    bool dense = false;
    for (int p = 0; p < k && !dense; ++p) {
        const int i = rho.indices[p];
        total += re[i] - rs[i];
        dense = total > n;
    }
    if (dense) {
        double* acc = outValue;
        for (int p = 0; p < k; ++p) {
            const int i = rho.indices[p];
            const double b = x * valueAt(p);
            for (int q = rs[i]; q < re[i]; ++q) acc[rc[q]] += b * rv[q];
        }
        // Branch-free compaction (most columns are touched here): every column is written at
        // the next pair position, which advances only for a kept value; the position left
        // after the last column is zeroed.
        for (int c = 0; c < n; ++c) {
            const double value = acc[c];
            acc[c] = 0.0;
            outIndex[out] = c;
            acc[out] = value;
            out += std::fabs(value) > t ? 1 : 0;
        }
        acc[out] = 0.0;
        r.count = out;
        return;
    }
    double* acc = work.values;
    int listed = 0;
    for (int p = 0; p < k; ++p) {
        const int i = rho.indices[p];
        const double b = x * valueAt(p);
        for (int q = rs[i]; q < re[i]; ++q) {
            const int c = rc[q];
            const double old = acc[c];
            if (old == 0.0) outIndex[listed++] = c;
            const double sum = old + b * rv[q];
            acc[c] = sum == 0.0 ? kCancelledValue : sum;
        }
    }
    for (int p = 0; p < listed; ++p) {
        const int c = outIndex[p];
        const double value = acc[c];
        acc[c] = 0.0;
        if (std::fabs(value) > t) {
            outIndex[out] = c;
            outValue[out++] = value;
        }
    }
    r.count = out;
}

void SimplexMatrix::partitionRows(const uint8_t* status) {
    const CompressedSparseMatrix& a = *columnwise_;
    const int n = a.numColumns, m = a.numRows;
    const int32_t* starts = a.columnStarts.data();
    const int32_t* rowOf = a.rowIndices.data();
    const int32_t entries = starts[n];
    // The arrays keep their capacity from one partition to the next.
    partStart_.assign(size_t(m) + 1, 0);
    partEnd_.resize(size_t(m));
    partFill_.resize(size_t(m));
    partColumn_.resize(size_t(entries));
    partValue_.resize(size_t(entries));
    partSource_.resize(size_t(entries));
    partPosition_.resize(size_t(entries));
    partBasic_.resize(size_t(n));
    for (int32_t k = 0; k < entries; ++k) ++partStart_[size_t(rowOf[k]) + 1];
    for (int i = 0; i < m; ++i) partStart_[size_t(i) + 1] += partStart_[size_t(i)];
    std::copy_n(partStart_.begin(), m, partEnd_.begin());
    // Nonbasic columns first, then the basic ones behind them; both in column order.
    auto place = [&](int j, int32_t* fill) {
        for (int32_t k = starts[j]; k < starts[j + 1]; ++k) {
            const int32_t p = fill[rowOf[k]]++;
            partColumn_[size_t(p)] = j;
            partValue_[size_t(p)] = a.values[size_t(k)];
            partSource_[size_t(p)] = k;
            partPosition_[size_t(k)] = p;
        }
    };
    for (int j = 0; j < n; ++j) {
        partBasic_[size_t(j)] = status[j] == kBasic;
        if (!partBasic_[size_t(j)]) place(j, partEnd_.data());
    }
    std::copy_n(partEnd_.begin(), m, partFill_.begin());
    for (int j = 0; j < n; ++j)
        if (partBasic_[size_t(j)]) place(j, partFill_.data());
    partitioned_ = true;
}

void SimplexMatrix::setColumnBasic(int j, bool basic) {
    const CompressedSparseMatrix& a = *columnwise_;
    if (!partitioned_ || j < 0 || j >= a.numColumns || bool(partBasic_[size_t(j)]) == basic) return;
    partBasic_[size_t(j)] = basic;
    for (int32_t k = a.columnStarts[j]; k < a.columnStarts[j + 1]; ++k) {
        const int i = a.rowIndices[size_t(k)];
        // The entry swaps with the last nonbasic entry of its row (which then ends one
        // earlier) or with the first basic one (which then ends the nonbasic part).
        const int32_t q = basic ? --partEnd_[size_t(i)] : partEnd_[size_t(i)]++;
        swapPartEntries(partPosition_[size_t(k)], q);
    }
}

bool SimplexMatrix::rowPartitionAgrees(const uint8_t* status) const {
    if (!partitioned_) return true;
    const int m = columnwise_->numRows;
    for (int i = 0; i < m; ++i)
        for (int32_t p = partStart_[size_t(i)]; p < partStart_[size_t(i) + 1]; ++p)
            if ((status[partColumn_[size_t(p)]] == kBasic) != (p >= partEnd_[size_t(i)])) return false;
    return true;
}

void SimplexMatrix::swapPartEntries(int32_t p, int32_t q) {
    if (p == q) return;
    std::swap(partColumn_[size_t(p)], partColumn_[size_t(q)]);
    std::swap(partValue_[size_t(p)], partValue_[size_t(q)]);
    std::swap(partSource_[size_t(p)], partSource_[size_t(q)]);
    partPosition_[size_t(partSource_[size_t(p)])] = p;
    partPosition_[size_t(partSource_[size_t(q)])] = q;
}

void SimplexMatrix::pivotRowPacked(const ModelResult* solution, const RowProductSettings& settings, double x,
                                   const PackedVector& rho, UnpackedVector& work, PackedVector& r) const {
    pivotRow<true>(solution, settings, x, rho, work, r);
}

void SimplexMatrix::pivotRowUnpacked(const ModelResult* solution, const RowProductSettings& settings, double x,
                                     const UnpackedVector& rho, UnpackedVector& work, PackedVector& r) const {
    pivotRow<false>(solution, settings, x, rho, work, r);
}

std::unique_ptr<SimplexMatrix> createSimplexMatrix(ProblemData& problem) {
    auto columnwise = CompressedSparseMatrix::fromArrays(problem.numRows(), problem.numColumns(),
                                                         problem.numNonzeros(), problem.values(),
                                                         problem.rowIndices(), problem.columnStarts());
    return std::make_unique<SimplexMatrix>(std::move(columnwise), problem.rowwiseMatrix());
}

std::unique_ptr<SimplexMatrix> createColumnSubsetMatrix(int k, const int32_t* cols, const ProblemData& problem) {
    const int32_t* starts = problem.columnStarts();
    int64_t total = 0;
    for (int p = 0; p < k; ++p) total += starts[cols[p] + 1] - starts[cols[p]];
    std::vector<double> values(static_cast<size_t>(total));
    std::vector<int32_t> rows(static_cast<size_t>(total));
    std::vector<int32_t> subsetStarts(static_cast<size_t>(k) + 1);
    int64_t put = 0;
    for (int p = 0; p < k; ++p) {
        subsetStarts[p] = int32_t(put);
        for (int q = starts[cols[p]]; q < starts[cols[p] + 1]; ++q) {
            values[put] = problem.values()[q];
            rows[put] = problem.rowIndices()[q];
            ++put;
        }
    }
    subsetStarts[k] = int32_t(total);
    auto columnwise = CompressedSparseMatrix::fromArrays(problem.numRows(), k, int32_t(total), values.data(),
                                                         rows.data(), subsetStarts.data());
    std::shared_ptr<CompressedSparseMatrix> rowwise = CompressedSparseMatrix::transpose(*columnwise);
    return std::make_unique<SimplexMatrix>(std::move(columnwise), std::move(rowwise));
}

}  // namespace Tarvo

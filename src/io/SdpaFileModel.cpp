#include <algorithm>
#include <cstring>

#include "core/Exceptions.h"
#include "core/NumberedName.h"
#include "core/PolledFill.h"
#include "core/RunStop.h"
#include "core/platform/Platform.h"
#include "io/SdpaFileModel.h"

namespace Tarvo {
namespace {

// n copies of value in v, in storage the system may back with huge pages (a dense block of
// order 7000 gives 49 million columns).
template <class T>
void assignLarge(std::vector<T>& v, size_t n, const T& value) {
    std::vector<T>().swap(v);
    v.reserve(n);
    platform::adviseLargePages(v.data(), n * sizeof(T));
    fillPolled(v, n, value);
}

// v grown to n entries (the new ones `value`), the same way.
template <class T>
void growLarge(std::vector<T>& v, size_t n, const T& value) {
    if (v.size() >= n) return;
    std::vector<T> grown;
    assignLarge(grown, n, value);
    std::copy(v.begin(), v.end(), grown.begin());
    v.swap(grown);
}

}  // namespace

SdpaFileModel::SdpaFileModel() = default;

SdpaFileModel::~SdpaFileModel() = default;

void SdpaFileModel::clear() {
    problemName_.clear();
    rows_ = columns_ = nonzeros_ = 0;
    matrix_.reset();
    rowLower_.clear();
    rowUpper_.clear();
    columnLower_.clear();
    columnUpper_.clear();
    objective_.clear();
    cones_.clear();
    rowNames_.clear();
    defaultColumnNames_ = false;
    objectiveName_.clear();
}

void SdpaFileModel::releaseLinearPart() {
    matrix_.reset();
    std::vector<double>().swap(rowLower_);
    std::vector<double>().swap(rowUpper_);
    std::vector<double>().swap(columnLower_);
    std::vector<double>().swap(columnUpper_);
    std::vector<double>().swap(objective_);
}

std::string SdpaFileModel::rowName(int32_t i) const {
    if (i == rows_) return objectiveName_;
    if (i < 0 || i > rows_ || static_cast<size_t>(i) >= rowNames_.size()) return std::string();
    return rowNames_[i];
}

std::string SdpaFileModel::columnName(int32_t j) const {
    if (j < 0 || j >= columns_ || !defaultColumnNames_) return std::string();
    return numberedName(kColumnPrefix, j);
}

void SdpaFileModel::useDefaultRowNames() {
    rowNames_.clear();
    rowNames_.reserve(static_cast<size_t>(rows_));
    for (int32_t i = 0; i < rows_; ++i) rowNames_.push_back(numberedName("c", i));
    objectiveName_ = "obj";
}

void SdpaFileModel::useDefaultColumnNames() {
    defaultColumnNames_ = true;
}

void SdpaFileModel::build(const std::string& fileName, SolverLogger* log) {
    clear();
    SdpaData data;
    readSdpa(fileName, data, kSdpaMaxElements, log);
    RunStop::poll();
    const SdpDataBlockMatrix& c = data.objective;
    const int32_t blocks = c.blockCount;

    // Columns: diagonal blocks first, then dense blocks, each group in file order.
    std::vector<int64_t> offset(static_cast<size_t>(blocks) + 1, 0);
    int64_t columns = 0;
    for (int pass = 0; pass < 2; ++pass) {
        const int32_t kind = pass == 0 ? SdpBlockKind::Diagonal : SdpBlockKind::Dense;
        for (int32_t k = 1; k <= blocks; ++k) {
            if (c.block(k).kind != kind) continue;
            const int64_t n = c.block(k).order;
            offset[k] = columns;
            columns += kind == SdpBlockKind::Dense ? n * n : n;
        }
    }
    if (columns > INT32_MAX) throw NoMemoryException();
    const size_t n = static_cast<size_t>(columns);
    assignLarge(columnLower_, n, 0.0);
    assignLarge(columnUpper_, n, infinity_);
    assignLarge(objective_, n, 0.0);
    assignLarge(cones_, n, ColumnCone{0, 0, 0, 0});
    int32_t denseIndex = 0;
    for (int32_t k = 1; k <= blocks; ++k) {
        const SdpDataBlock& block = c.block(k);
        if (block.kind == SdpBlockKind::Diagonal) {
            for (int64_t e = 1; e <= block.order; ++e)
                objective_[offset[k] + e - 1] = block.data[e];
        }
    }
    for (int32_t k = 1; k <= blocks; ++k) {
        const SdpDataBlock& block = c.block(k);
        if (block.kind != SdpBlockKind::Dense) continue;
        const int64_t order = block.order;
        for (int64_t l = 0; l < order; ++l) {
            RunStop::count(order);
            for (int64_t r = 0; r < order; ++r) {
                const int64_t column = offset[k] + l * order + r;
                columnLower_[column] = -infinity_;
                objective_[column] = block.data[l * order + r];
                cones_[column] = ColumnCone{ConeKind::SymMatEntry, denseIndex,
                                            static_cast<int32_t>(r), static_cast<int32_t>(l)};
            }
        }
        ++denseIndex;
    }

    // One equality row per constraint.
    rows_ = data.constraintCount;
    rowLower_.assign(data.rhs.begin() + 1, data.rhs.end());
    rowUpper_ = rowLower_;

    std::vector<int32_t> tripletRows, tripletColumns;
    std::vector<double> tripletValues;
    auto add = [&](int32_t row, int64_t column, double value) {
        if (tripletRows.size() >= static_cast<size_t>(INT32_MAX)) throw NoMemoryException();
        tripletRows.push_back(row);
        tripletColumns.push_back(static_cast<int32_t>(column));
        tripletValues.push_back(value);
    };
    for (int32_t m = 1; m <= rows_; ++m) {
        for (const SdpaSparseBlock& record : data.constraints[m - 1]) {
            const SdpDataBlock& block = c.block(record.block);
            const int64_t order = block.order;
            for (int32_t e = 1; e <= record.count; ++e) {
                const int64_t i = record.rows[e], j = record.columns[e];
                const double v = record.values[e];
                if (block.kind == SdpBlockKind::Diagonal) {
                    add(m - 1, offset[record.block] + i - 1, v);
                } else {
                    add(m - 1, offset[record.block] + (j - 1) * order + (i - 1), v);
                    if (i != j) add(m - 1, offset[record.block] + (i - 1) * order + (j - 1), v);
                }
            }
        }
    }
    RunStop::poll();
    std::unique_ptr<CompressedSparseMatrix> matrix = CompressedSparseMatrix::fromTriplets(
        tripletRows.data(), tripletColumns.data(), tripletValues.data(),
        static_cast<int32_t>(tripletRows.size()));
    // Columns and rows without entries stay part of the model.
    const int32_t last = matrix->numNonzeros;
    growLarge(matrix->columnStarts, n + 1, last);
    if (matrix->columnStarts.empty()) matrix->columnStarts.assign(1, 0);
    growLarge(matrix->columnLengths, n, 0);
    matrix->numColumns = static_cast<int32_t>(columns);
    matrix->numRows = rows_;
    columns_ = static_cast<int32_t>(columns);
    nonzeros_ = matrix->numNonzeros;
    matrix_ = std::move(matrix);

    useDefaultRowNames();
    useDefaultColumnNames();
    const size_t slash = fileName.find_last_of('/');
    const size_t cut = slash != std::string::npos ? slash : fileName.find_last_of('\\');
    problemName_ = cut == std::string::npos ? fileName : fileName.substr(cut + 1);
}

}  // namespace Tarvo

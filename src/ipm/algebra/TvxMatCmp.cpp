// The framework's sparse matrix: creation, resizing, growth, copies, transposes, sorting
// and printing.
#include "ipm/algebra/TvxMatCmp.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "ipm/algebra/IpsObjects.h"
#include "ipm/misc/IndexSort.h"
#include "ipm/misc/TvxMessenger.h"

namespace Tarvo {
namespace {

constexpr int64_t kMaxEntries = INT32_MAX;

struct IndexCompareData {
    const int32_t* indices;
};

int compareMinor(void* data, int32_t a, int32_t b) {
    const int32_t* idx = static_cast<IndexCompareData*>(data)->indices;
    return idx[a] < idx[b] ? -1 : idx[a] > idx[b] ? 1 : 0;
}

}  // namespace

TvxMatCmp::TvxMatCmp(void* owner_)
    : owner(owner_), rows(0), cols(0), nnz(0), starts(nullptr), indices(nullptr), values(nullptr), orientation(1) {}

TvxMatCmp::TvxMatCmp(int32_t rows_, int32_t cols_, int32_t nnz_, void* owner_, int32_t orientation_)
    : owner(owner_), rows(rows_), cols(cols_), nnz(nnz_), starts(nullptr), indices(nullptr), values(nullptr),
      orientation(orientation_) {
    allocateArrays();
}

TvxMatCmp::TvxMatCmp(const TvxMatCmp& other)
    : owner(other.owner), rows(other.rows), cols(other.cols), nnz(other.nnz), starts(nullptr), indices(nullptr),
      values(nullptr), orientation(other.orientation) {
    allocateArrays();
    if (starts) std::memcpy(starts, other.starts, (size_t(majorCount()) + 1) * sizeof(int32_t));
    if (indices) std::memcpy(indices, other.indices, size_t(nnz) * sizeof(int32_t));
    if (values) std::memcpy(values, other.values, size_t(nnz) * sizeof(double));
}

TvxMatCmp::~TvxMatCmp() { clear(); }

// The arrays of the current dimensions; on failure everything is released before the
// fatal error leaves.
void TvxMatCmp::allocateArrays() {
    const int32_t majors = majorCount();
    if (majors > 0) starts = ipsAllocArray<int32_t>(int64_t(majors) + 1);
    if (nnz > 0) {
        indices = ipsAllocArray<int32_t>(nnz);
        values = ipsAllocArray<double>(nnz);
    }
    if ((majors > 0 && !starts) || (nnz > 0 && (!indices || !values))) {
        clear();
        TVX_IPS_FATAL(kTvxMatCmpUnit, -2);
    }
}

void TvxMatCmp::clear() {
    ipsAlignedFree(indices);
    ipsAlignedFree(values);
    ipsAlignedFree(starts);
    indices = nullptr;
    values = nullptr;
    starts = nullptr;
    rows = cols = nnz = 0;
}

int TvxMatCmp::resize(int32_t newRows, int32_t newCols, int32_t newNnz) {
    if (newRows == rows && newCols == cols && newNnz == nnz) return 0;
    const int32_t oldMajors = majorCount();
    const int32_t newMajors = orientation == 1 ? newCols : newRows;
    if (oldMajors != newMajors) {
        if (oldMajors > 0 && newMajors <= 0) {
            ipsAlignedFree(starts);
            starts = nullptr;
        } else if (oldMajors > 0) {
            int32_t* grown = ipsReallocArray(starts, int64_t(newMajors) + 1);
            if (!grown) return -2;
            starts = grown;
            for (int32_t k = oldMajors + 1; k <= newMajors; ++k) starts[k] = starts[oldMajors];
        } else if (newMajors > 0) {
            ipsAlignedFree(starts);
            starts = ipsAllocArray<int32_t>(int64_t(newMajors) + 1);
            if (!starts) return -2;
            std::fill(starts, starts + newMajors + 1, 0);
        }
    }
    if (nnz > 0) {
        if (newNnz <= 0) {
            ipsAlignedFree(indices);
            ipsAlignedFree(values);
            indices = nullptr;
            values = nullptr;
        } else {
            int32_t* grownIndices = ipsReallocArray(indices, newNnz);
            if (!grownIndices) return -2;
            indices = grownIndices;
            double* grownValues = ipsReallocArray(values, newNnz);
            if (!grownValues) return -2;
            values = grownValues;
        }
    } else if (newNnz > 0) {
        indices = ipsAllocArray<int32_t>(newNnz);
        values = ipsAllocArray<double>(newNnz);
        if (!indices || !values) return -2;
    }
    nnz = newNnz;
    rows = newRows;
    cols = newCols;
    return 0;
}

void TvxMatCmp::assign(const TvxMatCmp& other) {
    if (&other == this) return;
    if (other.orientation != orientation) TVX_IPS_FATAL(kTvxMatCmpUnit, -1);
    // A failed resize must not be followed by a copy into arrays of the old sizes.
    if (resize(other.rows, other.cols, other.nnz) != 0) TVX_IPS_FATAL(kTvxMatCmpUnit, -2);
    if (starts && starts != other.starts)
        std::memcpy(starts, other.starts, (size_t(majorCount()) + 1) * sizeof(int32_t));
    if (nnz > 0 && indices != other.indices) std::memcpy(indices, other.indices, size_t(nnz) * sizeof(int32_t));
    if (nnz > 0 && values != other.values) std::memcpy(values, other.values, size_t(nnz) * sizeof(double));
}

int TvxMatCmp::appendMajorVector(int32_t count, const int32_t* idx, const double* val) {
    const int32_t majors = majorCount();
    const int32_t newRows = orientation == 1 ? rows : rows + 1;
    const int32_t newCols = orientation == 1 ? cols + 1 : cols;
    if (count <= 0 || !idx || !val) {
        const int status = resize(newRows, newCols, nnz);
        if (status != 0) return status;
        starts[majors + 1] = starts[majors];
        return 0;
    }
    if (int64_t(nnz) + count > kMaxEntries) return -2;
    const int status = resize(newRows, newCols, nnz + count);
    if (status != 0) return status;
    const int32_t at = starts[majors];
    starts[majors + 1] = at + count;
    std::memcpy(indices + at, idx, size_t(count) * sizeof(int32_t));
    std::memcpy(values + at, val, size_t(count) * sizeof(double));
    return 0;
}

// Holds the same matrix in the other orientation.
int TvxMatCmp::switchOrientation() {
    if (rows != 0 || cols != 0 || nnz != 0) {
        const int status = transposeInPlace();
        if (status != 0) return status;
    }
    std::swap(rows, cols);
    orientation = orientation == 1 ? 0 : 1;
    return 0;
}

int TvxMatCmp::appendMinorVector(int32_t count, const int32_t* idx, const double* val) {
    int status = switchOrientation();
    if (status != 0) return status;
    status = appendMajorVector(count, idx, val);
    if (status != 0) return status;
    return switchOrientation();
}

int TvxMatCmp::transposeInto(TvxMatCmp** out, int32_t withValues, int32_t* work) const {
    if (rows == 0 && cols == 0 && nnz == 0) return 0;
    const int status = createMatCmp(out, cols, rows, nnz, owner, orientation);
    if (status != 0) return status;
    TvxMatCmp& t = **out;
    const int32_t newMajors = minorCount();
    if (newMajors <= 0) return 0;
    const int32_t majors = majorCount();
    std::fill(t.starts, t.starts + newMajors + 1, 0);
    if (majors <= 0) return 0;
    for (int32_t k = starts[0]; k < starts[majors]; ++k) ++t.starts[indices[k] + 1];
    for (int32_t i = 0; i < newMajors; ++i) t.starts[i + 1] += t.starts[i];
    std::copy(t.starts, t.starts + newMajors, work);
    for (int32_t j = 0; j < majors; ++j) {
        for (int32_t k = starts[j]; k < starts[j + 1]; ++k) {
            const int32_t pos = work[indices[k]]++;
            t.indices[pos] = j;
            if (withValues) t.values[pos] = values[k];
        }
    }
    return 0;
}

int TvxMatCmp::transpose(TvxMatCmp** out, int32_t withValues) const {
    return ipsStatusOf([&] {
        AlignedArray<int32_t> work(ipsAllocArray<int32_t>(minorCount()));
        if (!work) return -2;
        return transposeInto(out, withValues, work.get());
    });
}

int TvxMatCmp::transposeInPlace() {
    if (rows == 0 && cols == 0 && nnz == 0) return 0;
    return ipsStatusOf([&] {
        AlignedArray<int32_t> work(ipsAllocArray<int32_t>(minorCount()));
        if (!work) return -2;
        TvxMatCmp* t = nullptr;
        const int status = transposeInto(&t, 1, work.get());
        if (status != 0) return status;
        std::swap(owner, t->owner);
        std::swap(rows, t->rows);
        std::swap(cols, t->cols);
        std::swap(nnz, t->nnz);
        std::swap(starts, t->starts);
        std::swap(indices, t->indices);
        std::swap(values, t->values);
        std::swap(orientation, t->orientation);
        destroyAndFreeObject(&t);
        return 0;
    });
}

int TvxMatCmp::sortIndices(int32_t withValues, int32_t* perm, int32_t* intWork, double* valueWork) {
    const int32_t majors = majorCount();
    for (int32_t j = 0; j < majors; ++j) {
        const int32_t start = starts[j], length = starts[j + 1] - starts[j];
        if (length < 2) continue;
        IndexCompareData data{indices + start};
        indexSort(perm, compareMinor, &data, length);
        std::copy(indices + start, indices + start + length, intWork);
        for (int32_t k = 0; k < length; ++k) indices[start + k] = intWork[perm[k]];
        if (withValues) {
            std::copy(values + start, values + start + length, valueWork);
            for (int32_t k = 0; k < length; ++k) values[start + k] = valueWork[perm[k]];
        }
    }
    return 0;
}

void TvxMatCmp::print(const char* name, TvxMessenger& m, int32_t category, int32_t level) const {
    const int32_t majors = majorCount(), minors = minorCount();
    m.printf(category, level, "Print out Compressed matrix <%s> (type <%d>).\n", name, orientation);
    m.printf(category, level, "Major <%d> Minor <%d> Nonzeros <%d>\n", majors, minors, nnz);
    for (int32_t k = 0; k < majors; ++k) {
        if (starts[k + 1] <= starts[k]) continue;
        m.printf(kMsgPlain, level, "Major   : %6d\n", k);
        for (int32_t p = starts[k]; p < starts[k + 1]; ++p)
            if (indices[p] < minors) m.printf(kMsgPlain, level, "  Minor : %6d [%+.6E]\n", indices[p], values[p]);
        m.printf(kMsgPlain, level, "%s", "\n");
    }
}

int createEmptyMatCmp(TvxMatCmp** out, void* owner) { return createObject(out, owner); }

int createMatCmp(TvxMatCmp** out, int32_t rows, int32_t cols, int32_t nnz, void* owner, int32_t orientation) {
    return createObject(out, rows, cols, nnz, owner, orientation);
}

int cloneMatCmp(TvxMatCmp** out, const TvxMatCmp* source) {
    if (!source) {
        *out = nullptr;
        return 0;
    }
    return createObject(out, *source);
}

}  // namespace Tarvo

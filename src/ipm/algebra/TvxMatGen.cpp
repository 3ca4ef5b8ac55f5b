#include "ipm/algebra/TvxMatGen.h"

#include <omp.h>

#include <algorithm>
#include <new>
#include <utility>

#include "ipm/algebra/IpsObjects.h"
#include "ipm/algebra/SymmetricScaling.h"

namespace Tarvo {
namespace {

// rows x cols doubles (64-bit count), null when memory is short or a dimension is negative.
double* allocateEntries(int32_t rows, int32_t cols) {
    if (rows < 0 || cols < 0) return nullptr;
    return ipsAllocArray<double>(int64_t(rows) * cols);
}

}  // namespace

TvxMatGen::TvxMatGen(int32_t r, int32_t c, int32_t order, void* ownerPointer)
    : rows(r), cols(c), storageOrder(order), owner(ownerPointer) {
    if (rows > 0 && cols > 0) {
        values = allocateEntries(rows, cols);
        if (!values) {
            clear();
            ipsFatal(kTvxMatGenUnit, __LINE__, -2);
        }
        std::fill_n(values, int64_t(rows) * cols, 0.0);
    }
}

TvxMatGen::~TvxMatGen() { ipsAlignedFree(values); }

void TvxMatGen::clear() {
    ipsAlignedFree(values);
    values = nullptr;
    rows = cols = 0;
}

int TvxMatGen::resize(int32_t newRows, int32_t newCols) {
    if (newRows == rows && newCols == cols) return 0;
    const bool positive = newRows > 0 && newCols > 0;
    double* fresh = nullptr;
    if (positive) {
        // A failed allocation leaves the matrix as it was.
        fresh = allocateEntries(newRows, newCols);
        if (!fresh) return -2;
        if (rows != 0 && cols != 0) std::fill_n(fresh, int64_t(newRows) * newCols, 0.0);
    }
    ipsAlignedFree(values);
    values = fresh;
    rows = newRows;
    cols = newCols;
    return 0;
}

int TvxMatGen::transposeCopy(TvxMatGen** out) const {
    const int code = createMatGen(out, cols, rows, storageOrder, owner);
    if (code != 0) return code;
    const int64_t majors = storageOrder == 1 ? cols : rows, length = storageOrder == 1 ? rows : cols;
    double* target = (*out)->values;
    for (int64_t i = 0; i < majors; ++i)
        for (int64_t t = 0; t < length; ++t) target[t * majors + i] = values[i * length + t];
    return 0;
}

int TvxMatGen::normalizeLayout() {
    if (storageOrder != 1 && values && rows > 0 && cols > 0) {
        TvxMatGen* copy = nullptr;
        const int code = transposeCopy(&copy);
        if (code != 0) return code;
        std::swap(rows, copy->rows);
        std::swap(cols, copy->cols);
        std::swap(values, copy->values);
        std::swap(storageOrder, copy->storageOrder);
        std::swap(owner, copy->owner);
        freeMatGen(&copy);
        std::swap(rows, cols);
    }
    storageOrder = 1;
    return 0;
}

int createEmptyMatGen(TvxMatGen** out) {
    *out = nullptr;
    void* storage = ipsAlignedAlloc(sizeof(TvxMatGen));
    if (!storage) return -2;
    *out = new (storage) TvxMatGen(0, 0, 0, nullptr);
    return 0;
}

int createMatGen(TvxMatGen** out, int32_t rows, int32_t cols, int32_t storageOrder, void* owner) {
    return createObject(out, rows, cols, storageOrder, owner);
}

void freeMatGen(TvxMatGen** matrix) { destroyAndFreeObject(matrix); }

void scaleUpperTriangle(TvxMatGen& matrix, const double* r, const double* s) {
    const int32_t n = matrix.cols;
    const int64_t ld = matrix.rows;
    double* g = matrix.values;
#pragma omp parallel for schedule(dynamic, 64)
    for (int32_t i = 0; i < n; ++i) {
        double* column = g + i * ld;
        const double si = s[i];
        for (int32_t j = 0; j <= i; ++j) column[j] = r[j] * si * column[j];
    }
}

namespace {

// The full square of a matrix stored by columns, every entry reported once.
struct FullSquare {
    TvxMatGen& m;
    template <class Fn>
    void forEach(Fn&& fn) {
        const int32_t n = m.cols;
        const int64_t ld = m.rows;
        for (int32_t j = 0; j < n; ++j)
            for (int32_t k = 0; k < n; ++k) fn(k, j, m.values[k + j * ld], false);
    }
};

}  // namespace

int computeMatGenScaling(TvxMatGen& matrix, int32_t kind, double* r, double* s, int32_t norm) {
    const int32_t n = matrix.cols;
    std::fill_n(r, std::max(n, 0), 1.0);
    std::fill_n(s, std::max(n, 0), 1.0);
    switch (kind) {
        case kMatGenNoScaling: return 0;
        case kMatGenDiagonal: {
            const int64_t ld = matrix.storageOrder == 1 ? matrix.rows : matrix.cols;
            for (int32_t i = 0; i < n; ++i) r[i] = scaling::diagonalFactor(matrix.values[i * (ld + 1)]);
            if (s != r) std::copy(r, r + n, s);
            scaleUpperTriangle(matrix, r, s);
            return 0;
        }
        case kMatGenEquilibrate: {
            AlignedArray<double> work(ipsAllocArray<double>(std::max(matrix.rows, n)));
            if (!work) return -2;
            FullSquare entries{matrix};
            scaling::equilibrate(entries, n, work.get(), r, norm, kTvxMatGenUnit);
            if (s != r) std::copy(r, r + n, s);
            return 0;
        }
        case kMatGenGeometric: {
            FullSquare entries{matrix};
            try {
                scaling::curtisReid(entries, n, r, s);
            } catch (const std::bad_alloc&) {
                return -2;  // its work vectors could not be had; nothing scaled
            }
            scaleUpperTriangle(matrix, r, s);
            return 0;
        }
        default: ipsFatal(kTvxMatGenUnit, __LINE__, -1);
    }
}

}  // namespace Tarvo

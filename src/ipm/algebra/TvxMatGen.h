#pragma once
// The dense matrix of the interior-point algebra: rows x cols doubles in aligned storage,
// stored by columns (entry (i, j) at i + j rows) when the storage order is 1, by rows
// (i cols + j) otherwise. The owner is an opaque pointer carried along, never dereferenced.
#include <cstdint>

namespace Tarvo {

inline constexpr const char* kTvxMatGenUnit = "src/Ips/Util/Algebra/TvxMatGen";

class TvxMatGen {
public:
    // Stores the fields; with rows > 0 and cols > 0 allocates rows x cols zeros (TvxFatalError
    // -2, the object cleared, when they cannot be had).
    TvxMatGen(int32_t rows, int32_t cols, int32_t storageOrder, void* owner);
    ~TvxMatGen();
    TvxMatGen(const TvxMatGen&) = delete;
    TvxMatGen& operator=(const TvxMatGen&) = delete;

    // Same dimensions: nothing changes. Otherwise the old contents are not kept: a non-empty
    // matrix gets new rows x cols zeros (or no storage when a dimension is not positive), an
    // empty one new uninitialised storage when both are positive. 0, or -2 (dimensions kept,
    // no storage) when memory is short.
    int resize(int32_t rows, int32_t cols);
    // Frees the values; rows and cols become 0.
    void clear();
    // A new cols x rows matrix of the same storage order and owner holding the transpose. 0
    // or the code of createMatGen.
    int transposeCopy(TvxMatGen** out) const;
    // Converts the matrix to storage by columns in place (the same entries). 0 or the code of
    // transposeCopy.
    int normalizeLayout();

    double& at(int32_t i, int32_t j) { return values[index(i, j)]; }
    double at(int32_t i, int32_t j) const { return values[index(i, j)]; }
    int64_t index(int32_t i, int32_t j) const {
        return storageOrder == 1 ? i + int64_t(j) * rows : int64_t(i) * cols + j;
    }

    int32_t rows;
    int32_t cols;
    double* values = nullptr;
    int32_t storageOrder;  // 1 by columns, anything else by rows
    void* owner;
};

// A 0 x 0 matrix without values, storage order 0, no owner: 0 or -2.
int createEmptyMatGen(TvxMatGen** out);
// 0, -2 when the record cannot be had, a TvxFatalError code, a TvxResult value, or -1.
int createMatGen(TvxMatGen** out, int32_t rows, int32_t cols, int32_t storageOrder, void* owner);
// Frees values and record; null does nothing; the pointer ends null.
void freeMatGen(TvxMatGen** matrix);

// Scaling kinds of computeMatGenScaling.
enum MatGenScalingKind : int32_t { kMatGenNoScaling = 0, kMatGenDiagonal = 1, kMatGenEquilibrate = 3, kMatGenGeometric = 4 };

// G(j, i) *= r(j) s(i) for every j <= i of a square matrix stored by columns (order cols);
// the strictly lower triangle is not touched. Columns in parallel, 64 at a time.
void scaleUpperTriangle(TvxMatGen& matrix, const double* r, const double* s);
// Scaling vectors r and s (cols entries; they may be the same array) of a square matrix stored
// by columns, applied to it: kind 0 none, 1 diagonal (1 / sqrt(G(i, i)), at most 1e30, upper
// triangle), 3 iterated equilibration of the full square with the norm choice, 4 Curtis-Reid
// (upper triangle). 0, or -2 when work storage cannot be had; another kind or norm choice is
// TvxFatalError -1.
int computeMatGenScaling(TvxMatGen& matrix, int32_t kind, double* r, double* s, int32_t norm);

}  // namespace Tarvo

#include "ipm/algebra/TvxSdpBlockMat.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "core/Exceptions.h"
#include "core/Lapack.h"
#include "ipm/algebra/IpsObjects.h"

namespace Tarvo {
namespace {

[[noreturn]] void blockFault(int line) { ipsFatal(kTvxSdpBlockMatUnit, line, -1); }

// 'U' or 'L' of a triangle letter; anything else is fatal.
char triangleOf(const char* letter, int line) {
    if (letter && (letter[0] == 'U' || letter[0] == 'L') && letter[1] == '\0') return letter[0];
    blockFault(line);
}

// Position of entry (r, c), 0-based, in the packed storage of order n: the upper triangle
// (r <= c) column by column from row 0 down to the diagonal, or the lower (r >= c) column by
// column from the diagonal down.
inline int64_t packedIndex(char triangle, int64_t n, int64_t r, int64_t c) {
    return triangle == 'U' ? c * (c + 1) / 2 + r : c * (2 * n - c + 1) / 2 + (r - c);
}

// Copies the diagonal entries 1..n of a diagonal block.
void copyDiagonal(const SdpDataBlock& source, SdpDataBlock& target) {
    std::copy(source.data + 1, source.data + 1 + source.order, target.data + 1);
}

// Whether (r, c) lies in the named triangle (the diagonal belongs to both).
inline bool inTriangle(char triangle, int32_t r, int32_t c) { return triangle == 'U' ? r <= c : r >= c; }

bool isKind(const SdpDataBlock& b, int32_t kind) { return b.kind == kind; }

// The dense (full) and packed triangle forms of one block, converted in either direction.
void convertTriangle(double* dense, double* packed, int32_t n, char triangle, bool toPacked) {
#pragma omp parallel for schedule(dynamic, 64)
    for (int32_t c = 0; c < n; ++c) {
        const int32_t first = triangle == 'U' ? 0 : c, last = triangle == 'U' ? c : n - 1;
        for (int32_t r = first; r <= last; ++r) {
            double& d = dense[int64_t(c) * n + r];
            double& p = packed[packedIndex(triangle, n, r, c)];
            if (toPacked)
                p = d;
            else
                d = p;
        }
    }
}

}  // namespace

void copyBlockMatrix(SdpDataBlockMatrix& target, const SdpDataBlockMatrix& source) {
    if (target.blockCount != source.blockCount) blockFault(__LINE__);
    for (int32_t k = 1; k <= source.blockCount; ++k) {
        const SdpDataBlock& s = source.blocks[k];
        SdpDataBlock& t = target.blocks[k];
        const int64_t length = SdpDataBlockMatrix::blockLength(s.kind, s.order);
        if (t.kind != s.kind || t.order != s.order || length < 0) blockFault(__LINE__);
        std::memcpy(t.data, s.data, size_t(length) * sizeof(double));
        t.uniformValue = s.uniformValue;
    }
}

int32_t allocatePackedLike(const SdpDataBlockMatrix& dense, SdpDataBlockMatrix& packed) {
    if (int32_t code = packed.allocateBlocks(dense.blockCount)) return code;
    for (int32_t k = 1; k <= dense.blockCount; ++k) {
        const SdpDataBlock& b = dense.blocks[k];
        if (!isKind(b, SdpBlockKind::Diagonal) && !isKind(b, SdpBlockKind::Dense)) throw ErrorException();
        const int32_t kind = isKind(b, SdpBlockKind::Dense) ? SdpBlockKind::Packed : SdpBlockKind::Diagonal;
        if (int32_t code = packed.allocateBlock(k, kind, b.order, false)) return code;
    }
    return 0;
}

void packBlockMatrix(const SdpDataBlockMatrix& source, SdpDataBlockMatrix& target, const char* sourceTriangle,
                     const char* targetTriangle) {
    const char from = triangleOf(sourceTriangle, __LINE__), to = triangleOf(targetTriangle, __LINE__);
    if (target.blockCount != source.blockCount) blockFault(__LINE__);
    for (int32_t k = 1; k <= source.blockCount; ++k) {
        const SdpDataBlock& s = source.blocks[k];
        SdpDataBlock& t = target.blocks[k];
        if (t.order != s.order) blockFault(__LINE__);
        if (isKind(s, SdpBlockKind::Diagonal) && isKind(t, SdpBlockKind::Diagonal)) {
            copyDiagonal(s, t);
        } else if (isKind(s, SdpBlockKind::Dense) && isKind(t, SdpBlockKind::Packed)) {
            // The source's named triangle, read as the symmetric matrix it stands for.
            if (from != to) {
                const int32_t n = s.order;
                for (int32_t c = 0; c < n; ++c)
                    for (int32_t r = 0; r < n; ++r)
                        if (inTriangle(to, r, c))
                            t.data[packedIndex(to, n, r, c)] =
                                inTriangle(from, r, c) ? s.data[int64_t(c) * n + r] : s.data[int64_t(r) * n + c];
            } else {
                convertTriangle(s.data, t.data, s.order, to, true);
            }
        } else {
            blockFault(__LINE__);
        }
    }
}

void unpackBlockMatrix(const SdpDataBlockMatrix& source, SdpDataBlockMatrix& target, const char* triangle) {
    const char tri = triangleOf(triangle, __LINE__);
    if (target.blockCount != source.blockCount) blockFault(__LINE__);
    for (int32_t k = 1; k <= source.blockCount; ++k) {
        const SdpDataBlock& s = source.blocks[k];
        SdpDataBlock& t = target.blocks[k];
        if (t.order != s.order) blockFault(__LINE__);
        if (isKind(s, SdpBlockKind::Diagonal) && isKind(t, SdpBlockKind::Diagonal)) {
            copyDiagonal(s, t);
        } else if (isKind(s, SdpBlockKind::Packed) && isKind(t, SdpBlockKind::Dense)) {
            const int32_t n = s.order;
            convertTriangle(t.data, s.data, n, tri, false);
            // The other triangle by symmetry.
            for (int32_t c = 0; c < n; ++c)
                for (int32_t r = c + 1; r < n; ++r) {
                    double* d = t.data;
                    if (tri == 'U')
                        d[int64_t(c) * n + r] = d[int64_t(r) * n + c];
                    else
                        d[int64_t(r) * n + c] = d[int64_t(c) * n + r];
                }
        } else {
            blockFault(__LINE__);
        }
    }
}

void freeBlockMatrix(SdpDataBlockMatrix& matrix) {
    for (int32_t k = 1; k <= matrix.blockCount; ++k)
        if (isKind(matrix.blocks[k], SdpBlockKind::Packed)) matrix.blocks[k].kind = SdpBlockKind::Dense;
    SdpDataBlockMatrix::free(matrix);
}

void zeroStrictLower(SdpDataBlockMatrix& matrix) {
    for (int32_t k = 1; k <= matrix.blockCount; ++k) {
        SdpDataBlock& b = matrix.blocks[k];
        if (isKind(b, SdpBlockKind::Diagonal)) continue;
        if (!isKind(b, SdpBlockKind::Dense)) blockFault(__LINE__);
        const int32_t n = b.order;
        double* d = b.data;
#pragma omp parallel for schedule(dynamic, 64)
        for (int32_t c = 0; c < n - 1; ++c) std::fill(d + int64_t(c) * n + c + 1, d + int64_t(c + 1) * n, 0.0);
    }
}

int32_t invertTriangularBlocks(SdpDataBlockMatrix& target, const SdpDataBlockMatrix& factor, int32_t threads,
                               const char* triangle) {
    const char tri = triangleOf(triangle, __LINE__);
    copyBlockMatrix(target, factor);
    for (int32_t k = 1; k <= target.blockCount; ++k)
        if (!isKind(target.blocks[k], SdpBlockKind::Diagonal) && !isKind(target.blocks[k], SdpBlockKind::Dense))
            blockFault(__LINE__);
    const int32_t count = std::max(threads, 1);
    omp_set_num_threads(count);
    std::atomic<int32_t> result{0};
    const int32_t blocks = target.blockCount;
    // Inside the region OpenBLAS runs single-threaded.
#pragma omp parallel for schedule(dynamic, 64)
    for (int32_t k = 1; k <= blocks; ++k) {
        SdpDataBlock& b = target.blocks[k];
        if (isKind(b, SdpBlockKind::Diagonal)) {
            for (int32_t j = 1; j <= b.order; ++j) b.data[j] = 1.0 / b.data[j];
        } else if (b.order > 0) {
            const int info = lapack::trtri(tri, 'N', b.order, b.data, b.order);
            if (info != 0) result.store(int32_t(info));
        }
    }
    omp_set_num_threads(count);
    return result.load();
}

}  // namespace Tarvo

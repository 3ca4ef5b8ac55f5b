#pragma once
// The block-diagonal symmetric matrix of the semidefinite solvers and of the SDPA reader: a
// block count and a block array counted from 1. A diagonal block of order n holds n + 1
// doubles used from index 1; a dense block n x n doubles by columns, both triangles; a packed
// block n(n + 1)/2 doubles, the upper triangle column by column.
#include <cstdint>

namespace Tarvo {

namespace SdpBlockKind {
constexpr int32_t Diagonal = 0;
constexpr int32_t Dense = 1;
constexpr int32_t Packed = 2;
}  // namespace SdpBlockKind

// The value of uniformValue for a dense block of no known uniform value.
inline constexpr double kSdpGeneralBlock = 1.2345678e-99;

struct SdpDataBlock {
    double* data = nullptr;
    int32_t kind = SdpBlockKind::Diagonal;
    int32_t order = 0;
    double uniformValue = kSdpGeneralBlock;
};

class SdpEigenBlockMatrix;

class SdpDataBlockMatrix {
public:
    // Number of doubles a block of the kind and order holds (64-bit; -1 for an unknown kind).
    static int64_t blockLength(int32_t kind, int32_t order);

    // Makes room for `count` block records (index 0 unused), each empty and diagonal; any
    // earlier content must have been freed. 0, or -2 when the allocation fails.
    int32_t allocateBlocks(int32_t count);
    // Gives block k (1..blockCount) its kind, order and a data array, zeroed when asked.
    // 0, -2 when the allocation fails; ErrorException for another kind, a negative order or
    // a block outside the matrix.
    int32_t allocateBlock(int32_t k, int32_t kind, int32_t order, bool zeroed);
    // Gives the target the source's block count, kinds and orders with fresh data arrays that
    // are not cleared; dense blocks get the general uniform value. 0 or -2; a kind other than
    // diagonal or dense raises ErrorException.
    static int32_t allocateLike(const SdpDataBlockMatrix& source, SdpDataBlockMatrix& target);
    // Frees the data of every block and the block array. A block kind other than diagonal or
    // dense raises ErrorException (after everything was freed).
    static void free(SdpDataBlockMatrix& matrix);
    // Gives `out` one eigen block per block of this matrix (kind and order copied, eigenvector
    // and eigenvalue arrays not cleared, partial mode 0). 0 or -2 at the first failed
    // allocation; a kind other than diagonal or dense raises ErrorException.
    int32_t allocateEigen(SdpEigenBlockMatrix& out) const;
    // Smallest, largest and average magnitude of the non-zero entries of the diagonal blocks
    // (entries 1 .. n - 1) and of the dense blocks (all n x n). A minimum or maximum of -1.0
    // means no such entry; the average of no entry is NaN. ErrorException on another kind.
    void entryStatistics(double& diagMin, double& diagMax, double& diagAvg, double& denseMin, double& denseMax,
                         double& denseAvg) const;

    SdpDataBlock& block(int32_t k) { return blocks[k]; }
    const SdpDataBlock& block(int32_t k) const { return blocks[k]; }

    int32_t blockCount = 0;
    SdpDataBlock* blocks = nullptr;  // blockCount + 1 records, used from index 1
};

// The eigendecomposition of one block. Dense: the eigenvalues ascending at 1..n and the n x n
// eigenvectors by columns (column j for eigenvalue j + 1). Diagonal: |d_i| at 1..n and the
// signs of d_i (1, -1 or 0) at 1..n. partialMode: which part of the spectrum the next
// decomposition computes (0 all, -1 the negative, 1 the positive eigenvalues).
struct SdpEigenBlock {
    double* eigenvalues = nullptr;
    int32_t positiveCount = 0;
    int32_t negativeCount = 0;
    double* eigenvectors = nullptr;
    int32_t kind = SdpBlockKind::Diagonal;
    int32_t order = 0;
    int32_t partialMode = 0;
};

// The eigendecomposition of a block matrix, block by block (blocks counted from 1).
class SdpEigenBlockMatrix {
public:
    // Frees eigenvectors and eigenvalues of every block and the block array. A kind other
    // than diagonal or dense raises ErrorException (after everything was freed).
    static void free(SdpEigenBlockMatrix& matrix);
    void setPartialMode(int32_t mode);
    // The smallest of eigenvalues 1 .. n - 1 over all blocks (the last entry of a block takes
    // no part); the largest finite double when there is none.
    double minEigenvalue() const;
    // The share of eigenvalues 1 .. n - 1 above the smallest ratio of consecutive eigenvalues
    // (at most 1), over all blocks or the dense ones only; NaN when there is none.
    double rankRatio(int32_t denseOnly) const;

    int32_t blockCount = 0;
    SdpEigenBlock* blocks = nullptr;  // blockCount + 1 records, used from index 1
};

// The name the semidefinite solvers use for the same record.
using SdpBlockStructure = SdpDataBlockMatrix;

}  // namespace Tarvo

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

    SdpDataBlock& block(int32_t k) { return blocks[k]; }
    const SdpDataBlock& block(int32_t k) const { return blocks[k]; }

    int32_t blockCount = 0;
    SdpDataBlock* blocks = nullptr;  // blockCount + 1 records, used from index 1
};

// The name the semidefinite solvers use for the same record.
using SdpBlockStructure = SdpDataBlockMatrix;

}  // namespace Tarvo

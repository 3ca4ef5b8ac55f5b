#include "model/SdpDataBlockMatrix.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "core/Exceptions.h"

namespace Tarvo {

namespace {

constexpr size_t kAlignment = 64;

double* allocateDoubles(int64_t count, bool zeroed) {
    if (count < 0 || static_cast<uint64_t>(count) > SIZE_MAX / sizeof(double)) return nullptr;
    const size_t bytes = static_cast<size_t>(count > 0 ? count : 1) * sizeof(double);
    void* memory = nullptr;
    if (::posix_memalign(&memory, kAlignment, bytes) != 0) return nullptr;
    if (zeroed) std::memset(memory, 0, bytes);
    return static_cast<double*>(memory);
}

}  // namespace

int64_t SdpDataBlockMatrix::blockLength(int32_t kind, int32_t order) {
    const int64_t n = order;
    switch (kind) {
        case SdpBlockKind::Diagonal:
            return n + 1;
        case SdpBlockKind::Dense:
            return n * n;
        case SdpBlockKind::Packed:
            return n * (n + 1) / 2;
        default:
            return -1;
    }
}

int32_t SdpDataBlockMatrix::allocateBlocks(int32_t count) {
    if (count < 0) throw ErrorException();
    blocks = new (std::nothrow) SdpDataBlock[static_cast<size_t>(count) + 1];
    if (!blocks) {
        blockCount = 0;
        return -2;
    }
    blockCount = count;
    return 0;
}

int32_t SdpDataBlockMatrix::allocateBlock(int32_t k, int32_t kind, int32_t order, bool zeroed) {
    if (k < 1 || k > blockCount || order < 0) throw ErrorException();
    const int64_t length = blockLength(kind, order);
    if (length < 0) throw ErrorException();
    SdpDataBlock& b = blocks[k];
    std::free(b.data);
    b.data = allocateDoubles(length, zeroed);
    b.kind = kind;
    b.order = order;
    b.uniformValue = kSdpGeneralBlock;
    return b.data ? 0 : -2;
}

int32_t SdpDataBlockMatrix::allocateLike(const SdpDataBlockMatrix& source,
                                         SdpDataBlockMatrix& target) {
    if (int32_t code = target.allocateBlocks(source.blockCount)) return code;
    for (int32_t k = 1; k <= source.blockCount; ++k) {
        const SdpDataBlock& b = source.blocks[k];
        if (b.kind != SdpBlockKind::Diagonal && b.kind != SdpBlockKind::Dense)
            throw ErrorException();
        if (int32_t code = target.allocateBlock(k, b.kind, b.order, false)) return code;
    }
    return 0;
}

void SdpDataBlockMatrix::free(SdpDataBlockMatrix& matrix) {
    bool badKind = false;
    if (matrix.blocks) {
        for (int32_t k = 1; k <= matrix.blockCount; ++k) {
            SdpDataBlock& b = matrix.blocks[k];
            if (b.kind != SdpBlockKind::Diagonal && b.kind != SdpBlockKind::Dense) badKind = true;
            std::free(b.data);
            b.data = nullptr;
        }
        delete[] matrix.blocks;
    }
    matrix.blocks = nullptr;
    matrix.blockCount = 0;
    if (badKind) throw ErrorException();
}

}  // namespace Tarvo

#include "model/SdpDataBlockMatrix.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <algorithm>
#include <cstring>
#include <new>

#include "core/Exceptions.h"
#include "core/platform/Platform.h"

namespace Tarvo {

namespace {

constexpr size_t kAlignment = 64;

double* allocateDoubles(int64_t count, bool zeroed) {
    if (count < 0 || static_cast<uint64_t>(count) > SIZE_MAX / sizeof(double)) return nullptr;
    const size_t bytes = static_cast<size_t>(count > 0 ? count : 1) * sizeof(double);
    void* memory = nullptr;
    if (::posix_memalign(&memory, kAlignment, bytes) != 0) return nullptr;
    platform::adviseLargePages(memory, bytes);
    if (zeroed) std::memset(memory, 0, bytes);
    return static_cast<double*>(memory);
}

bool knownKind(int32_t kind) { return kind == SdpBlockKind::Diagonal || kind == SdpBlockKind::Dense; }

// Minimum, maximum, sum and count of the magnitudes of non-zero entries of one block kind.
struct MagnitudeStats {
    double min = -1.0, max = -1.0, sum = 0.0;
    int64_t count = 0;
    void add(double value) {
        if (value == 0.0) return;  // a NaN counts as non-zero
        const double x = std::fabs(value);
        min = min == -1.0 ? x : std::min(min, x);
        max = max == -1.0 ? x : std::max(max, x);
        sum += x;
        ++count;
    }
    double average() const { return sum / double(count); }
};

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

int32_t SdpDataBlockMatrix::allocateEigen(SdpEigenBlockMatrix& out) const {
    out.blockCount = 0;
    out.blocks = new (std::nothrow) SdpEigenBlock[static_cast<size_t>(std::max(blockCount, 0)) + 1];
    if (!out.blocks) return -2;
    out.blockCount = blockCount;
    for (int32_t k = 1; k <= blockCount; ++k) {
        const SdpDataBlock& b = blocks[k];
        SdpEigenBlock& e = out.blocks[k];
        e.kind = b.kind;
        e.order = b.order;
        if (!knownKind(b.kind)) throw ErrorException();
        e.eigenvectors = allocateDoubles(blockLength(b.kind, b.order), false);
        if (!e.eigenvectors) return -2;
        e.eigenvalues = allocateDoubles(int64_t(b.order) + 1, false);
        if (!e.eigenvalues) return -2;
        e.partialMode = 0;
    }
    return 0;
}

void SdpDataBlockMatrix::entryStatistics(double& diagMin, double& diagMax, double& diagAvg, double& denseMin,
                                         double& denseMax, double& denseAvg) const {
    MagnitudeStats diagonal, dense;
    for (int32_t k = 1; k <= blockCount; ++k) {
        const SdpDataBlock& b = blocks[k];
        if (!knownKind(b.kind)) throw ErrorException();
        if (b.kind == SdpBlockKind::Dense) {
            const int64_t length = int64_t(b.order) * b.order;
            for (int64_t t = 0; t < length; ++t) dense.add(b.data[t]);
        } else {
            for (int32_t i = 1; i < b.order; ++i) diagonal.add(b.data[i]);
        }
    }
    diagMin = diagonal.min;
    diagMax = diagonal.max;
    diagAvg = diagonal.average();
    denseMin = dense.min;
    denseMax = dense.max;
    denseAvg = dense.average();
}

void SdpEigenBlockMatrix::free(SdpEigenBlockMatrix& matrix) {
    bool badKind = false;
    if (matrix.blocks) {
        for (int32_t k = 1; k <= matrix.blockCount; ++k) {
            SdpEigenBlock& b = matrix.blocks[k];
            if (!knownKind(b.kind)) badKind = true;
            std::free(b.eigenvectors);
            std::free(b.eigenvalues);
            b.eigenvectors = b.eigenvalues = nullptr;
        }
        delete[] matrix.blocks;
    }
    matrix.blocks = nullptr;
    matrix.blockCount = 0;
    if (badKind) throw ErrorException();
}

void SdpEigenBlockMatrix::setPartialMode(int32_t mode) {
    for (int32_t k = 1; k <= blockCount; ++k) blocks[k].partialMode = mode;
}

double SdpEigenBlockMatrix::minEigenvalue() const {
    double least = DBL_MAX;
    for (int32_t k = 1; k <= blockCount; ++k)
        for (int32_t j = 1; j < blocks[k].order; ++j) least = std::min(least, blocks[k].eigenvalues[j]);
    return least;
}

double SdpEigenBlockMatrix::rankRatio(int32_t denseOnly) const {
    double threshold = 1.0;
    int64_t count = 0, total = 0;
    for (int32_t k = 1; k <= blockCount; ++k) {
        const SdpEigenBlock& b = blocks[k];
        if (denseOnly != 0 && b.kind == SdpBlockKind::Diagonal) continue;
        const double* lambda = b.eigenvalues;
        for (int32_t j = 2; j < b.order; ++j)
            if (lambda[j - 1] > 0.0 && lambda[j - 1] / lambda[j] < threshold) threshold = lambda[j - 1] / lambda[j];
        for (int32_t j = 1; j < b.order; ++j)
            if (lambda[j] > threshold) ++count;
        if (b.order > 1) total += b.order - 1;
    }
    return double(count) / double(total);
}

}  // namespace Tarvo

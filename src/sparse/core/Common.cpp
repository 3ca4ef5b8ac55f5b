#include "sparse/core/Common.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace Tarvo::quarn {

namespace {

std::atomic<int64_t> allocationCountdown{0};

bool injectedFailure() {
    int64_t c = allocationCountdown.load(std::memory_order_relaxed);
    while (c > 0) {
        if (allocationCountdown.compare_exchange_weak(c, c - 1, std::memory_order_relaxed))
            return c == 1;
    }
    return false;
}

void addInUse(MatrixCommon& common, uint64_t bytes) {
    common.inUseBytes += bytes;
    common.peakBytes = std::max(common.peakBytes, common.inUseBytes);
}

}  // namespace

void injectTrackedAllocationFailure(int64_t k) {
    allocationCountdown.store(k > 0 ? k : 0, std::memory_order_relaxed);
}

const char* orderingMethodName(int32_t code) {
    switch (code) {
        case ORDERING_NATURAL: return "NATURAL";
        case ORDERING_GIVEN: return "GIVEN";
        case ORDERING_AMD: return "AMD";
        case ORDERING_METIS: return "METIS";
        case ORDERING_ND: return "ND";
        case ORDERING_COLAMD: return "COLAMD";
        case ORDERING_POSTORDERED: return "POSTORDERED";
        default: return "Unknown";
    }
}

int32_t defaultThreadCount() { return std::max(1, omp_get_num_procs() / 2); }

MatrixCommon::MatrixCommon() {
    setDefaults();
    workRows = iworkSize = xworkSize = 0;
    mark = -1;
    flag = head = iwork = nullptr;
    xwork = nullptr;
    fixedWorkspace = false;
    status = kStatusOk;
    flopCount = factorNnz = -1;
    matrixNnz = -1;
    allocCount = peakBytes = inUseBytes = 0;
    columnReallocs = factorReallocs = boundHits = rowFactorFlops = 0;
    kernelOk = true;
    threadCount = defaultThreadCount();
}

MatrixCommon::~MatrixCommon() { freeWork(*this); }

void MatrixCommon::setDefaults() {
    diagBound = 0;
    growFactor = 1.2;
    columnGrowFactor = 1.2;
    columnGrowExtra = 5;
    supernodalSwitch = 40.0;
    supernodalMode = 1;
    finalAsIs = true;
    finalSuper = true;
    finalLL = false;
    finalPack = true;
    finalMonotonic = true;
    finalResymbol = false;
    relaxFill[0] = 0.8;
    relaxFill[1] = 0.1;
    relaxFill[2] = 0.05;
    relaxSize[0] = 4;
    relaxSize[1] = 16;
    relaxSize[2] = 48;
    preferZomplex = false;
    abandonFailedBlock = false;
    methodCount = 0;
    currentMethod = 0;
    selectedMethod = 0;
    static const int32_t kMethods[10] = {ORDERING_GIVEN, ORDERING_AMD, ORDERING_METIS, ORDERING_ND,
                                         ORDERING_NATURAL, ORDERING_ND, ORDERING_ND, ORDERING_ND,
                                         ORDERING_COLAMD, ORDERING_AMD};
    for (int i = 0; i < 10; ++i) {
        methods[i] = OrderingStrategy{};
        methods[i].orderingMethod = kMethods[i];
    }
    methods[5].smallGraphSize = 20000;
    methods[6].smallGraphSize = 4;
    methods[6].constrainedOrdering = 0;
    methods[7].denseThreshold = -1;
    postorder = true;
    defaultNested = false;
    metisMemoryFactor = 0;
    metisSwitchDensity = 0.66;
    metisSwitchSize = 3000;
}

void finishCommon(MatrixCommon& common) { freeWork(common); }

bool allocateWork(uint64_t nrow, uint64_t iworkSize, uint64_t xworkSize, MatrixCommon& common) {
    common.status = kStatusOk;
    nrow = std::max<uint64_t>(nrow, 1);
    iworkSize = std::max<uint64_t>(iworkSize, 1);
    xworkSize = std::max<uint64_t>(xworkSize, 1);
    bool ok = true;
    const uint64_t headSize = addSizeChecked(nrow, 1, ok);
    if (!ok) {
        common.status = kStatusTooLarge;
        freeWork(common);
        return false;
    }
    const bool grows = common.workRows < nrow || common.iworkSize < iworkSize ||
                       common.xworkSize < xworkSize;
    if (grows && common.fixedWorkspace) {
        common.status = kStatusInvalid;
        return false;
    }
    if (common.workRows < nrow) {
        common.flag = static_cast<int32_t*>(
            freeTracked(common.workRows, sizeof(int32_t), common.flag, common));
        common.head = static_cast<int32_t*>(
            freeTracked(common.workRows + 1, sizeof(int32_t), common.head, common));
        common.workRows = 0;
        common.flag = static_cast<int32_t*>(allocateTracked(nrow, sizeof(int32_t), common));
        common.head = static_cast<int32_t*>(allocateTracked(headSize, sizeof(int32_t), common));
        common.workRows = nrow;
        if (common.status < 0) {
            freeWork(common);
            return false;
        }
        common.mark = 0;
        std::fill(common.flag, common.flag + nrow, -1);
        std::fill(common.head, common.head + headSize, -1);
    }
    if (common.iworkSize < iworkSize) {
        common.iwork = static_cast<int32_t*>(
            freeTracked(common.iworkSize, sizeof(int32_t), common.iwork, common));
        common.iwork = static_cast<int32_t*>(allocateTracked(iworkSize, sizeof(int32_t), common));
        common.iworkSize = iworkSize;
        if (common.status < 0) {
            freeWork(common);
            return false;
        }
    }
    if (common.xworkSize < xworkSize) {
        common.xwork = static_cast<double*>(
            freeTracked(common.xworkSize, sizeof(double), common.xwork, common));
        common.xwork = static_cast<double*>(allocateTracked(xworkSize, sizeof(double), common));
        common.xworkSize = xworkSize;
        if (common.status < 0) {
            freeWork(common);
            return false;
        }
        std::fill(common.xwork, common.xwork + xworkSize, 0.0);
    }
    return true;
}

void freeWork(MatrixCommon& common) {
    // An array that failed to allocate is null: freeTracked skips it and counts nothing.
    common.flag = static_cast<int32_t*>(
        freeTracked(common.workRows, sizeof(int32_t), common.flag, common));
    common.head = static_cast<int32_t*>(
        freeTracked(common.workRows + 1, sizeof(int32_t), common.head, common));
    common.iwork = static_cast<int32_t*>(
        freeTracked(common.iworkSize, sizeof(int32_t), common.iwork, common));
    common.xwork = static_cast<double*>(
        freeTracked(common.xworkSize, sizeof(double), common.xwork, common));
    common.workRows = common.iworkSize = common.xworkSize = 0;
}

int32_t clearFlag(MatrixCommon& common) {
    if (common.mark >= 0 && common.mark < std::numeric_limits<int32_t>::max()) {
        ++common.mark;
        return common.mark;
    }
    if (common.flag) std::fill(common.flag, common.flag + common.workRows, -1);
    common.mark = 0;
    return 0;
}

double boundDiagonal(double value, MatrixCommon& common) {
    if (std::isnan(value)) return value;
    const double bound = common.diagBound;
    if (value < 0 && value > -bound) {
        common.boundHits += 1;
        return -bound;
    }
    if (value >= 0 && value < bound) {
        common.boundHits += 1;
        return bound;
    }
    return value;
}

void* allocateTracked(uint64_t n, uint64_t size, MatrixCommon& common) {
    bool ok = size != 0 && n < kMaxEntries;
    const uint64_t bytes = multiplySizeChecked(n, size, ok);
    // A block always holds at least one entry, so that a later resize to one entry can keep it.
    void* block = ok && !injectedFailure() ? std::malloc(std::max(bytes, size)) : nullptr;
    if (!block) {
        common.status = kStatusOutOfMemory;
        return nullptr;
    }
    common.allocCount += 1;
    addInUse(common, bytes);
    return block;
}

void* freeTracked(uint64_t n, uint64_t size, void* block, MatrixCommon& common) {
    if (!block) return nullptr;
    std::free(block);
    common.allocCount -= 1;
    common.inUseBytes -= n * size;
    return nullptr;
}

void* reallocateTracked(uint64_t n, uint64_t size, void* block, uint64_t& length,
                        MatrixCommon& common) {
    if (size == 0) return nullptr;
    if (!block) {
        block = allocateTracked(n, size, common);
        length = block ? n : 0;
        return block;
    }
    if (n == length) return block;
    bool ok = n < kMaxEntries;
    const uint64_t bytes = multiplySizeChecked(std::max<uint64_t>(n, 1), size, ok);
    if (!ok) {
        common.status = kStatusOutOfMemory;
        return block;
    }
    if (n == 0) {
        freeTracked(length, size, block, common);
        length = 0;
        return nullptr;
    }
    if (std::max<uint64_t>(length, 1) != n) {
        void* resized = injectedFailure() ? nullptr : std::realloc(block, bytes);
        if (!resized) {
            if (n > length) {
                common.status = kStatusOutOfMemory;
                return block;
            }
            resized = block;  // a failed shrink keeps the larger block
        }
        block = resized;
    }
    common.inUseBytes -= length * size;
    addInUse(common, n * size);
    length = n;
    return block;
}

bool reallocateMultiple(uint64_t n, int32_t intCount, int32_t xtype, int32_t** intArray1,
                        int32_t** intArray2, void** values, double** imagValues, uint64_t& length,
                        MatrixCommon& common) {
    if (xtype < 0 || xtype > 4) return false;
    if (intCount <= 0 && xtype == 0) return true;
    const uint64_t old = length;
    uint64_t l1 = old, l2 = old, lv = old, li = old;
    const uint64_t valueSize = xtype == 2 ? 16 : xtype == 4 ? 4 : 8;
    auto resizeAll = [&](uint64_t to) {
        if (intCount >= 1)
            *intArray1 = static_cast<int32_t*>(reallocateTracked(to, sizeof(int32_t), *intArray1, l1, common));
        if (intCount >= 2)
            *intArray2 = static_cast<int32_t*>(reallocateTracked(to, sizeof(int32_t), *intArray2, l2, common));
        if (xtype >= 1) *values = reallocateTracked(to, valueSize, *values, lv, common);
        if (xtype == 3)
            *imagValues = static_cast<double*>(reallocateTracked(to, sizeof(double), *imagValues, li, common));
    };
    resizeAll(n);
    if (common.status < 0) {
        if (old == 0) {
            if (intCount >= 1) *intArray1 = static_cast<int32_t*>(freeTracked(l1, sizeof(int32_t), *intArray1, common));
            if (intCount >= 2) *intArray2 = static_cast<int32_t*>(freeTracked(l2, sizeof(int32_t), *intArray2, common));
            if (xtype >= 1) *values = freeTracked(lv, valueSize, *values, common);
            if (xtype == 3) *imagValues = static_cast<double*>(freeTracked(li, sizeof(double), *imagValues, common));
        } else {
            const int32_t failure = common.status;
            resizeAll(old);
            common.status = failure;
        }
        return false;
    }
    if (old == 0) {
        if (xtype == 1 || xtype == 3) static_cast<double*>(*values)[0] = 0.0;
        if (xtype == 2) static_cast<double*>(*values)[0] = static_cast<double*>(*values)[1] = 0.0;
        if (xtype == 3) (*imagValues)[0] = 0.0;
        if (xtype == 4) static_cast<int32_t*>(*values)[0] = 0;
    }
    length = n;
    return true;
}

uint64_t addSizeChecked(uint64_t a, uint64_t b, bool& ok) {
    uint64_t sum = 0;
    if (!ok || __builtin_add_overflow(a, b, &sum)) {
        ok = false;
        return 0;
    }
    return sum;
}

uint64_t multiplySizeChecked(uint64_t a, uint64_t b, bool& ok) {
    if (!ok) return 0;
    constexpr uint64_t kLimit = uint64_t(std::numeric_limits<int64_t>::max());
    uint64_t product = 0;
    while (b != 0) {
        if (b & 1) {
            product = addSizeChecked(product, a, ok);
            if (!ok) return 0;
        }
        b >>= 1;
        if (b != 0) {
            if (a > kLimit / 2) {
                ok = false;
                return 0;
            }
            a *= 2;
        }
    }
    return product;
}

}  // namespace Tarvo::quarn

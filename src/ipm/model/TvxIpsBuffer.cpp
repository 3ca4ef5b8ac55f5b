#include "ipm/model/TvxIpsBuffer.h"

#include <algorithm>
#include <cstring>

#include "ipm/algebra/IpsObjects.h"

namespace Tarvo {
namespace {

constexpr int32_t kSlotsPerClass[TvxIpsBuffer::kClassCount] = {3, 3, 3, 3, 1, 3, 1, 1};
constexpr int32_t kElementSize[TvxIpsBuffer::kClassCount] = {4, 8, 4, 8, 4, 8, 8, 8};

enum Fill : int { kNoFill = 0, kZeroFill = 1, kOnesFill = 2 };

// max(length * size, 1) bytes of aligned storage; null when memory is short or the size does
// not fit.
void* allocateElements(int64_t length, int32_t elementSize) {
    if (length < 0 || uint64_t(length) > SIZE_MAX / uint64_t(elementSize)) return nullptr;
    return ipsAlignedAlloc(size_t(length) * size_t(elementSize));
}

void* allocateZeroedElements(int64_t length, int32_t elementSize) {
    if (length < 0 || uint64_t(length) > SIZE_MAX / uint64_t(elementSize)) return nullptr;
    return ipsAlignedAllocZeroed(size_t(length) * size_t(elementSize));
}

void fillDoubles(void* vector, int64_t length, int fill) {
    if (fill == kNoFill || length <= 0) return;
    std::fill_n(static_cast<double*>(vector), length, fill == kZeroFill ? 0.0 : 1.0);
}

}  // namespace

TvxIpsBuffer::TvxIpsBuffer() {
    for (int32_t k = 0; k < kClassCount; ++k) {
        SlotClass& cls = classes_[k];
        cls.slots = kSlotsPerClass[k];
        cls.elementSize = kElementSize[k];
        cls.vectors = ipsAllocArray<void*>(cls.slots);
        cls.marks = ipsAllocArray<int32_t>(cls.slots);
        if (!cls.vectors || !cls.marks) {
            for (int32_t j = 0; j <= k; ++j) {
                ipsAlignedFree(classes_[j].vectors);
                ipsAlignedFree(classes_[j].marks);
                classes_[j] = SlotClass();
            }
            ipsFatal(kTvxIpsBufferUnit, __LINE__, -2);
        }
        std::fill_n(cls.vectors, cls.slots, nullptr);
        std::fill_n(cls.marks, cls.slots, 0);
    }
}

TvxIpsBuffer::~TvxIpsBuffer() {
    for (SlotClass& cls : classes_) {
        for (int32_t s = 0; s < cls.slots; ++s) ipsAlignedFree(cls.vectors[s]);
        ipsAlignedFree(cls.vectors);
        ipsAlignedFree(cls.marks);
        cls.vectors = nullptr;
        cls.marks = nullptr;
        cls.slots = 0;
    }
}

int TvxIpsBuffer::setup(TvxIpsContext*, int32_t a, int32_t b, int64_t c) {
    initialised_ = 1;
    onesFilled_ = 0;
    a_ = a;
    b_ = b;
    c_ = c;
    const int64_t lengths[kClassCount] = {a, a, b, b, c, c, c, c};
    for (int32_t k = 0; k < kClassCount; ++k) {
        SlotClass& cls = classes_[k];
        cls.length = lengths[k];
        for (int32_t s = 0; s < cls.slots; ++s) {
            // A set-up without release in between: a free slot's vector is freed, a vector
            // still handed out stays with its caller and is freed when it comes back.
            if (!cls.marks[s]) ipsAlignedFree(cls.vectors[s]);
            cls.marks[s] = 0;
            cls.vectors[s] = nullptr;
        }
    }
    // Slot vectors are allocated when first handed out: a solver that takes none of them
    // (the block iteration of a semidefinite model of millions of columns) pays nothing.
    return 0;
}

int TvxIpsBuffer::release() {
    if (!initialised_) return 0;
    for (SlotClass& cls : classes_) {
        if (cls.length >= 0)
            for (int32_t s = 0; s < cls.slots; ++s) {
                ipsAlignedFree(cls.vectors[s]);
                cls.vectors[s] = nullptr;
            }
        cls.length = 0;
    }
    a_ = b_ = 0;
    c_ = 0;
    initialised_ = 0;
    return 0;
}

int32_t TvxIpsBuffer::classFor(int64_t length, bool integers) const {
    if (length == a_) return integers ? kAInt : kADouble;
    if (length == b_) return integers ? kBInt : kBDouble;
    if (length <= c_) return integers ? kCInt : kCDouble;
    return -1;
}

int TvxIpsBuffer::take(int32_t k, int64_t length, int32_t elementSize, void** out, int fill) {
    *out = nullptr;
    if (k >= 0) {
        SlotClass& cls = classes_[k];
        for (int32_t s = 0; s < cls.slots; ++s) {
            if (cls.marks[s]) continue;
            if (!cls.vectors[s] && initialised_ && cls.length >= 0) {
                // The zero vector comes as lazily zeroed pages.
                cls.vectors[s] = k == kCZero ? allocateZeroedElements(cls.length, cls.elementSize)
                                             : allocateElements(cls.length, cls.elementSize);
                if (!cls.vectors[s]) return -2;
            }
            cls.marks[s] = 1;
            if (cls.vectors[s]) {
                if (k == kCOnes && !onesFilled_) {
                    fillDoubles(cls.vectors[s], cls.length, kOnesFill);
                    onesFilled_ = 1;
                }
                *out = cls.vectors[s];
                return 0;
            }
            break;  // a free slot without vector: served by a fresh vector below
        }
        length = cls.length;
    }
    void* vector = fill == kZeroFill ? allocateZeroedElements(length, elementSize) : allocateElements(length, elementSize);
    if (!vector) return -2;
    if (fill == kOnesFill) fillDoubles(vector, length, fill);
    *out = vector;
    return 0;
}

void TvxIpsBuffer::giveBack(int32_t k, void*& vector) {
    if (k >= 0) {
        SlotClass& cls = classes_[k];
        for (int32_t s = 0; s < cls.slots; ++s)
            if (cls.vectors[s] == vector) {
                cls.marks[s] = 0;
                vector = nullptr;
                return;
            }
    }
    ipsAlignedFree(vector);
    vector = nullptr;
}

int TvxIpsBuffer::getIntVector(TvxIpsContext*, int32_t** out, int64_t length) {
    *out = nullptr;
    if (length <= 0) return 0;
    void* vector = nullptr;
    const int code = take(classFor(length, true), length, 4, &vector, kNoFill);
    *out = static_cast<int32_t*>(vector);
    return code;
}

void TvxIpsBuffer::putIntVector(int32_t*& vector, int64_t length) {
    if (!vector || length <= 0) return;
    void* v = vector;
    giveBack(classFor(length, true), v);
    vector = nullptr;
}

int TvxIpsBuffer::getVector(TvxIpsContext*, double** out, int64_t length) {
    *out = nullptr;
    if (length <= 0) return 0;
    void* vector = nullptr;
    const int code = take(classFor(length, false), length, 8, &vector, kNoFill);
    *out = static_cast<double*>(vector);
    return code;
}

void TvxIpsBuffer::putVector(double*& vector, int64_t length) {
    if (!vector || length <= 0) return;
    void* v = vector;
    giveBack(classFor(length, false), v);
    vector = nullptr;
}

int TvxIpsBuffer::getZeroVector(TvxIpsContext* ctx, double** out, int64_t length) {
    *out = nullptr;
    if (length <= 0) return 0;
    if (length > c_) {
        const int code = getVector(ctx, out, length);
        if (code == 0) fillDoubles(*out, length, kZeroFill);
        return code;
    }
    void* vector = nullptr;
    const int code = take(kCZero, length, 8, &vector, kZeroFill);
    *out = static_cast<double*>(vector);
    return code;
}

void TvxIpsBuffer::putZeroVector(double*& vector, int64_t length) {
    if (!vector || length <= 0) return;
    if (length > c_) return putVector(vector, length);
    void* v = vector;
    giveBack(kCZero, v);
    vector = nullptr;
}

int TvxIpsBuffer::getOnesVector(TvxIpsContext* ctx, double** out, int64_t length) {
    *out = nullptr;
    if (length <= 0) return 0;
    if (length > c_) {
        const int code = getVector(ctx, out, length);
        if (code == 0) fillDoubles(*out, length, kOnesFill);
        return code;
    }
    void* vector = nullptr;
    const int code = take(kCOnes, length, 8, &vector, kOnesFill);
    *out = static_cast<double*>(vector);
    return code;
}

void TvxIpsBuffer::putOnesVector(double*& vector, int64_t length) {
    if (!vector || length <= 0) return;
    if (length > c_) return putVector(vector, length);
    void* v = vector;
    giveBack(kCOnes, v);
    vector = nullptr;
}

int createIpsBuffer(TvxIpsBuffer** out) { return createObject(out); }

}  // namespace Tarvo

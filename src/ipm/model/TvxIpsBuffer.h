#pragma once
// The pool of work vectors of one interior-point run. Vectors of the three lengths an
// iteration needs most (A = rows, B = columns, C = the longest combined vector) are
// allocated once per model in slots, on first demand, and handed out again and again; other requests are
// allocated on demand and freed when given back. A request is matched to a class by its
// length (A before B before C; any length up to C fits the C classes, which hand out
// vectors of C entries), and a vector goes back with the length it was taken with.
//
// The zero and ones vectors of the C classes are shared constants: they must never be written.
// The zero vector comes as lazily zeroed pages; the ones vector is filled when it is first
// handed out, so that a model that never asks for it (a semidefinite one of 49 million
// columns) pays nothing for it. Not synchronised: one thread at a time.
#include <cstdint>

namespace Tarvo {

struct TvxIpsContext;

inline constexpr const char* kTvxIpsBufferUnit = "src/Ips/Model/TvxIpsBuffer";

class TvxIpsBuffer {
public:
    // Length classes, in the order of the table of the pool.
    enum Class : int32_t { kAInt, kADouble, kBInt, kBDouble, kCInt, kCDouble, kCZero, kCOnes, kClassCount };

    // An empty pool: slot and mark arrays allocated and zeroed, lengths 0, not initialised.
    // TvxFatalError -2 when an array cannot be had.
    TvxIpsBuffer();
    // Frees the slot and mark arrays (and any slot vector release left behind).
    virtual ~TvxIpsBuffer();
    TvxIpsBuffer(const TvxIpsBuffer&) = delete;
    TvxIpsBuffer& operator=(const TvxIpsBuffer&) = delete;

    // Sets the lengths; every slot vector is allocated when it is first handed out (a class
    // of negative length keeps null slots). 0. Slot vectors of an earlier set-up that was
    // not released are freed when free, and count as on-demand vectors when handed out.
    int setup(TvxIpsContext* ctx, int32_t a, int32_t b, int64_t c);
    // When initialised: frees every slot vector, lengths 0, not initialised. 0.
    int release();

    // Each get hands out a vector of at least `length` entries (a null vector for length <= 0)
    // and returns 0, or -2 with a null vector when memory is short. Each put takes a vector
    // back (length as it was taken), frees it when it did not come from a slot, and nulls the
    // caller's pointer.
    int getIntVector(TvxIpsContext* ctx, int32_t** out, int64_t length);
    void putIntVector(int32_t*& vector, int64_t length);
    int getVector(TvxIpsContext* ctx, double** out, int64_t length);
    void putVector(double*& vector, int64_t length);
    // The first `length` entries are 0.0 / 1.0. With length <= C the shared slot vector (or a
    // fresh vector of C entries when it is in use) must not be written.
    int getZeroVector(TvxIpsContext* ctx, double** out, int64_t length);
    void putZeroVector(double*& vector, int64_t length);
    int getOnesVector(TvxIpsContext* ctx, double** out, int64_t length);
    void putOnesVector(double*& vector, int64_t length);

    int32_t initialised() const { return initialised_; }
    int32_t lengthA() const { return a_; }
    int32_t lengthB() const { return b_; }
    int64_t lengthC() const { return c_; }
    // The slot vector / in-use mark of a class (for tests and diagnostics).
    const void* slotVector(Class cls, int32_t slot) const { return classes_[cls].vectors[slot]; }
    int32_t slotInUse(Class cls, int32_t slot) const { return classes_[cls].marks[slot]; }
    int32_t slotCount(Class cls) const { return classes_[cls].slots; }

private:
    struct SlotClass {
        int64_t length = 0;
        int32_t slots = 0;
        int32_t elementSize = 0;
        void** vectors = nullptr;
        int32_t* marks = nullptr;
    };

    // The int or double class a request of this length selects, or -1 (outside the classes).
    int32_t classFor(int64_t length, bool integers) const;
    int take(int32_t cls, int64_t length, int32_t elementSize, void** out, int fill);
    void giveBack(int32_t cls, void*& vector);

    int32_t initialised_ = 0;
    int32_t onesFilled_ = 0;  // the C ones slot vector holds its ones
    int32_t a_ = 0;
    int32_t b_ = 0;
    int64_t c_ = 0;
    SlotClass classes_[kClassCount];
};

// Allocates and constructs an empty pool: 0, -2 when the record cannot be had, the code of a
// TvxFatalError, the value of a thrown TvxResult, or -1 for any other exception.
int createIpsBuffer(TvxIpsBuffer** out);

}  // namespace Tarvo

#pragma once
// The pool of work vectors of one framework run: vectors handed out are kept after they
// come back and handed out again to later requests that fit.
#include <cstdint>
#include <vector>

namespace Tarvo {

class TvxIpsBuffer {
public:
    TvxIpsBuffer() = default;
    virtual ~TvxIpsBuffer();
    TvxIpsBuffer(const TvxIpsBuffer&) = delete;
    TvxIpsBuffer& operator=(const TvxIpsBuffer&) = delete;

    // A vector of at least count doubles (aligned), or null when memory is short.
    double* acquire(int64_t count);
    // Takes back a vector from acquire; anything else is ignored.
    void giveBack(double* vector);
    // Every vector free again: 0.
    int reset();
    // Frees every vector.
    void release();
    int64_t vectorCount() const { return int64_t(entries_.size()); }

private:
    struct Entry {
        double* data;
        int64_t capacity;
        bool inUse;
    };
    std::vector<Entry> entries_;
};

// 0, or -2 when memory is short.
int createIpsBuffer(TvxIpsBuffer** out);

}  // namespace Tarvo

#pragma once
// The four-wide search of the later refine phases for a node's next admissible out-arc.
#include <cstdint>

namespace Tarvo {

// The first offset j' >= j below d whose forward direction is admissible (fwd[j'] * rc[j']
// < 0, both factors in double), or some offset >= d when there is none. Tests four
// offsets per step and so reads up to three entries past d - 1: the arrays need that many
// readable entries (the next node's arcs or zero guard entries) behind the range.
template <class Residual, class Price>
inline int32_t firstAdmissibleOut(const Residual* fwd, const Price* rc, int32_t j, int32_t d) {
    while (j < d) {
        const unsigned mask = unsigned(double(fwd[j]) * double(rc[j]) < 0.0) |
                              unsigned(double(fwd[j + 1]) * double(rc[j + 1]) < 0.0) << 1 |
                              unsigned(double(fwd[j + 2]) * double(rc[j + 2]) < 0.0) << 2 |
                              unsigned(double(fwd[j + 3]) * double(rc[j + 3]) < 0.0) << 3;
        if (mask != 0) return j + __builtin_ctz(mask);
        j += 4;
    }
    return j;
}

}  // namespace Tarvo

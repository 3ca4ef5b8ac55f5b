#pragma once
// Admissibility tests of the cost-scaling solver and its four-wide search for a node's next
// admissible out-arc. Arc a forward is admissible when fwd[a] * rc[a] < 0, its reverse when
// bwd[a] * rc[a] > 0, the product taken in double. For the integral residual types (never
// negative, at least 1 when not 0) the product has the sign of rc whenever the residual is
// not 0, so the tests compare signs instead of multiplying; both comparisons are always
// made and combined without a branch (whether a residual is 0 is no better predicted than
// the test itself, and the four-wide search then decides four arcs on one branch).
#include <cstdint>
#include <type_traits>

namespace Tarvo {

template <class Residual, class Price>
inline bool admissibleForward(Residual fwd, Price rc) {
    if constexpr (std::is_integral_v<Residual>) return (fwd != 0) & (rc < Price(0));
    else return double(fwd) * double(rc) < 0.0;
}

template <class Residual, class Price>
inline bool admissibleReverse(Residual bwd, Price rc) {
    if constexpr (std::is_integral_v<Residual>) return (bwd != 0) & (rc > Price(0));
    else return double(bwd) * double(rc) > 0.0;
}

// The first offset j' >= j below d whose arc first + j' is admissible forward, or some
// offset >= d when there is none. Tests four offsets per step while they lie below
// `readable` (the entries that may be read from first on: the node's arcs and those of the
// nodes after it), the rest one at a time. `arcs` gives fwd(a) and rc(a) (ArcViews.h).
template <class Arcs>
inline int32_t firstAdmissibleOutOf(const Arcs& arcs, int32_t first, int32_t j, int32_t d, int32_t readable) {
    const auto at = [&](int32_t k) { return admissibleForward(arcs.fwd(first + k), arcs.rc(first + k)); };
    while (j < d && j + 3 < readable) {
        const unsigned mask = unsigned(at(j)) | unsigned(at(j + 1)) << 1 | unsigned(at(j + 2)) << 2 |
                              unsigned(at(j + 3)) << 3;
        if (mask != 0) return j + __builtin_ctz(mask);
        j += 4;
    }
    for (; j < d; ++j)
        if (at(j)) return j;
    return j;
}

// The same where three entries past d may always be read: every step tests four offsets.
template <class Arcs>
inline int32_t firstAdmissiblePadded(const Arcs& arcs, int32_t first, int32_t j, int32_t d) {
    const auto at = [&](int32_t k) { return admissibleForward(arcs.fwd(first + k), arcs.rc(first + k)); };
    for (; j < d; j += 4) {
        const unsigned mask = unsigned(at(j)) | unsigned(at(j + 1)) << 1 | unsigned(at(j + 2)) << 2 |
                              unsigned(at(j + 3)) << 3;
        if (mask != 0) return j + __builtin_ctz(mask);
    }
    return j;
}

}  // namespace Tarvo

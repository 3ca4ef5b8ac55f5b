#pragma once
// Small helpers shared by the routines of the quarn library (not part of its face).
#include <clocale>
#include <cmath>
#include <complex>
#include <cstdint>
#include <type_traits>
#include <locale.h>

#include "sparse/core/Records.h"

namespace Tarvo::quarn::detail {

// Value arrays present as the xtype needs them.
inline bool hasValidValues(const CSCMatrix* A) {
    return (A->xtype == 0 || A->values) && (A->xtype != 3 || A->imagValues);
}
inline bool hasValidValues(const DenseMatrix* X) {
    return (X->xtype == 0 || X->values) && (X->xtype != 3 || X->imagValues);
}

// Values of one kind: real, complex (interleaved) or zomplex (split arrays), read and written
// as V (double for real, std::complex<double> otherwise).
template <int32_t Kind>
struct ValueArray {
    using V = std::conditional_t<Kind == 1, double, std::complex<double>>;
    double* x;
    double* z;
    ValueArray(void* values, double* imag) : x(static_cast<double*>(values)), z(imag) {}
    V get(int64_t p) const {
        if constexpr (Kind == 1) return x[p];
        else if constexpr (Kind == 2) return {x[2 * p], x[2 * p + 1]};
        else return {x[p], z[p]};
    }
    void set(int64_t p, V v) const {
        if constexpr (Kind == 1) {
            x[p] = v;
        } else if constexpr (Kind == 2) {
            x[2 * p] = v.real();
            x[2 * p + 1] = v.imag();
        } else {
            x[p] = v.real();
            z[p] = v.imag();
        }
    }
};

inline double realPart(double v) { return v; }
inline double realPart(const std::complex<double>& v) { return v.real(); }
inline double conjugate(double v) { return v; }
inline std::complex<double> conjugate(const std::complex<double>& v) { return std::conj(v); }

// The running maximum of the norms: a candidate replaces m when it is NaN or larger, unless
// m is already NaN, so a NaN anywhere is the result.
inline double nanMax(double m, double candidate) {
    return (std::isnan(candidate) || candidate > m) && !std::isnan(m) ? candidate : m;
}

// body(i) for i in [begin, end): shared statically among `threads` OpenMP threads when
// `parallel` holds and threads > 1, else on the calling thread without entering the run time
// (a region that the if clause keeps serial still costs a system call).
template <class Index, class Body>
void parallelFor(Index begin, Index end, int threads, bool parallel, Body body) {
    if (!parallel || threads <= 1) {
        for (Index i = begin; i < end; ++i) body(i);
        return;
    }
#pragma omp parallel for schedule(static) num_threads(threads)
    for (Index i = begin; i < end; ++i) body(i);
}

// The "C" locale, for numbers written by the library's diagnostics and read from options.
inline locale_t classicLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return locale;
}

// Formats and parses under the "C" locale on the calling thread for the scope's lifetime.
class ScopedClassicLocale {
public:
    ScopedClassicLocale() : previous_(classicLocale() ? uselocale(classicLocale()) : locale_t(0)) {}
    ~ScopedClassicLocale() {
        if (previous_) uselocale(previous_);
    }
    ScopedClassicLocale(const ScopedClassicLocale&) = delete;
    ScopedClassicLocale& operator=(const ScopedClassicLocale&) = delete;

private:
    locale_t previous_;
};

}  // namespace Tarvo::quarn::detail

#pragma once
// Small helpers shared by the routines of the quarn library (not part of its face).
#include <clocale>
#include <cmath>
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

// The running maximum of the norms: a candidate replaces m when it is NaN or larger, unless
// m is already NaN, so a NaN anywhere is the result.
inline double nanMax(double m, double candidate) {
    return (std::isnan(candidate) || candidate > m) && !std::isnan(m) ? candidate : m;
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

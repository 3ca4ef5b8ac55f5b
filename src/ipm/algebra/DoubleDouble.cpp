// Compiled without floating-point contraction (src/CMakeLists.txt): the error-free
// transformations below hold only when every operation is rounded on its own.
#include "ipm/algebra/DoubleDouble.h"

#include <cmath>
#include <cstring>

#include "core/Exceptions.h"
#include "ipm/algebra/TvxBlas.h"

namespace Tarvo {
namespace {

[[noreturn]] void refuse(int line) { throw TvxFatalError("", kTvxBlasUnit, line, -1); }

// a + b = s + err exactly (Knuth).
inline double twoSum(double a, double b, double& err) {
    const double s = a + b;
    const double v = s - a;
    err = (a - (s - v)) + (b - v);
    return s;
}

// Dekker's split with 2^27 + 1.
inline void split(double a, double& hi, double& lo) {
    const double t = a * 134217729.0;
    hi = t - (t - a);
    lo = a - hi;
}

// a * b = p + err exactly (Dekker).
inline double twoProduct(double a, double b, double& err) {
    const double p = a * b;
    double ah, al, bh, bl;
    split(a, ah, al);
    split(b, bh, bl);
    err = al * bl - (((p - ah * bh) - ah * bl) - al * bh);
    return p;
}

inline DoubleDouble multiply(const DoubleDouble& a, const DoubleDouble& b) {
    double e, e1, e2;
    const double p = twoProduct(a.hi, b.hi, e);
    const double s1 = twoSum(b.hi * a.lo, p, e1);
    const double s2 = twoSum(b.lo * a.hi, s1, e2);
    return {s2, (e + e1) + e2};
}

// y += u in the accumulation form of the sparse products.
inline void accumulate(DoubleDouble& y, const DoubleDouble& u) {
    double e;
    const double hi = twoSum(u.hi, y.hi, e);
    y.lo = (e + y.lo) + u.lo;
    y.hi = hi;
}

inline bool isZero(const DoubleDouble& v) { return v.hi + v.lo == 0.0; }

// 0 general, 1 symmetric lower, 2 symmetric upper; the checks in their fixed order.
int descriptorKind(const char* descr) {
    int kind;
    if (descr[0] == 'G')
        kind = 0;
    else if (descr[0] == 'S' && descr[1] == 'L')
        kind = 1;
    else if (descr[0] == 'S' && descr[1] == 'U')
        kind = 2;
    else
        refuse(__LINE__);
    if (descr[2] != 'N') refuse(__LINE__);
    if (descr[3] != 'C') refuse(__LINE__);
    return kind;
}

bool isDirect(char t) { return t == 'N' || t == 'n'; }
bool isTransposed(char t) { return t == 'T' || t == 't' || t == 'C' || t == 'c'; }

// y = beta * y over n entries, or cleared when beta is zero.
void applyBeta(int32_t n, const DoubleDouble& beta, DoubleDouble* y) {
    const double b = beta.hi + beta.lo;
    if (b != 0.0 || b != b) {
        ddScale(n, beta, y);
    } else if (n > 0) {
        std::memset(static_cast<void*>(y), 0, size_t(n) * sizeof(DoubleDouble));
    }
}

inline bool mirrored(int kind, int32_t r, int32_t i) { return (kind == 1 && r > i) || (kind == 2 && r < i); }

}  // namespace

DoubleDouble* ddMultiply(const DoubleDouble& a, const DoubleDouble& b, DoubleDouble* out) {
    *out = multiply(a, b);
    return out;
}

void ddRenormalize(int32_t n, DoubleDouble* v) {
    for (int32_t i = 0; i < n; ++i) {
        double e;
        const double s = twoSum(v[i].hi, v[i].lo, e);
        v[i] = {s, e};
    }
}

void ddAdd(int32_t n, const DoubleDouble* x, const DoubleDouble* y, DoubleDouble* z) {
    for (int32_t i = 0; i < n; ++i) {
        double e;
        const double hi = twoSum(x[i].hi, y[i].hi, e);
        z[i] = {hi, (e + x[i].lo) + y[i].lo};
    }
}

void ddSubtract(int32_t n, const DoubleDouble* x, const DoubleDouble* y, DoubleDouble* z) {
    for (int32_t i = 0; i < n; ++i) {
        double e;
        const double hi = twoSum(x[i].hi, -y[i].hi, e);
        z[i] = {hi, (e + x[i].lo) - y[i].lo};
    }
}

void ddCopy(int32_t n, const DoubleDouble* src, DoubleDouble* dst) {
    if (n == 0 || src == dst) return;
    if (n < 0) refuse(__LINE__);
    std::memmove(static_cast<void*>(dst), src, size_t(n) * sizeof(DoubleDouble));
}

void ddScale(int32_t n, const DoubleDouble& alpha, DoubleDouble* x) {
    if (alpha.hi + alpha.lo == 1.0) return;
    const DoubleDouble a = alpha;  // alpha may alias an entry of x
    for (int32_t i = 0; i < n; ++i) x[i] = multiply(a, x[i]);
}

double ddNorm2(int32_t n, const DoubleDouble* v) {
    double hi = 0.0, lo = 0.0;
    for (int32_t k = 0; k < n; ++k) {
        const DoubleDouble sq = multiply(v[k], v[k]);
        double e;
        hi = twoSum(hi, sq.hi, e);
        lo = (lo + sq.lo) + e;
    }
    return std::sqrt(hi + lo);
}

DoubleDouble ddDivide(const DoubleDouble& a, const DoubleDouble& b) {
    const double q1 = a.hi / b.hi;
    double e;
    const double p = twoProduct(q1, b.hi, e);
    const double remainder = (((a.hi - p) - e) + a.lo) - q1 * b.lo;
    const double q2 = remainder / b.hi;
    double err;
    const double s = twoSum(q1, q2, err);
    return {s, err};
}

DoubleDouble ddRelativeResidual(int32_t n, int32_t m, const DoubleDouble* r, const DoubleDouble* b) {
    double e;
    const double top = twoSum(ddNorm2(n, r), ddNorm2(m, r + (n > 0 ? n : 0)), e);
    const DoubleDouble numerator{top, e};
    const double bottom = twoSum(ddNorm2(n, b), ddNorm2(m, b + (n > 0 ? n : 0)), e);
    const DoubleDouble denominator = bottom + e > 1.0 ? DoubleDouble{bottom, e} : DoubleDouble{1.0, 0.0};
    return ddDivide(numerator, denominator);
}

void ddCscMatVec(char transa, const int32_t* m, const int32_t* k, const DoubleDouble& alpha, const char* descr,
                 const DoubleDouble* val, const int32_t* indx, const int32_t* pntrb, const int32_t* pntre,
                 const DoubleDouble* x, const DoubleDouble& beta, DoubleDouble* y) {
    const int kind = descriptorKind(descr);
    if (isTransposed(transa)) {
        ddCscMatVecTrans('N', k, m, alpha, descr, val, indx, pntrb, pntre, x, beta, y);
        return;
    }
    if (!isDirect(transa)) refuse(__LINE__);
    applyBeta(*m, beta, y);
    if (isZero(alpha) || *k <= 0) return;
    for (int32_t i = 0; i < *k; ++i) {
        const bool xi = !isZero(x[i]);
        if (!xi && kind == 0) continue;
        for (int32_t j = pntrb[i]; j < pntre[i]; ++j) {
            const int32_t r = indx[j];
            const DoubleDouble t = multiply(alpha, val[j]);
            if (xi) accumulate(y[r], multiply(t, x[i]));
            if (mirrored(kind, r, i)) accumulate(y[i], multiply(t, x[r]));
        }
    }
}

void ddCscMatVecTrans(char transa, const int32_t* k, const int32_t* m, const DoubleDouble& alpha, const char* descr,
                      const DoubleDouble* val, const int32_t* indx, const int32_t* pntrb, const int32_t* pntre,
                      const DoubleDouble* x, const DoubleDouble& beta, DoubleDouble* y) {
    const int kind = descriptorKind(descr);
    if (isTransposed(transa)) {
        ddCscMatVec('N', m, k, alpha, descr, val, indx, pntrb, pntre, x, beta, y);
        return;
    }
    if (!isDirect(transa)) refuse(__LINE__);
    applyBeta(*k, beta, y);
    if (isZero(alpha) || *k <= 0) return;
    for (int32_t i = 0; i < *k; ++i) {
        for (int32_t j = pntrb[i]; j < pntre[i]; ++j) {
            const int32_t r = indx[j];
            const DoubleDouble t = multiply(alpha, val[j]);
            accumulate(y[i], multiply(t, x[r]));
            if (mirrored(kind, r, i)) accumulate(y[r], multiply(t, x[i]));
        }
    }
}

}  // namespace Tarvo

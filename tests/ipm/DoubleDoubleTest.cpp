// Double-double kernels and the compensated vector kernels: exact error terms, the
// descriptor and transposition checks, and the sparse products against exact references.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "IpmTestSupport.h"
#include "ipm/algebra/DoubleDouble.h"
#include "ipm/algebra/TvxBlas.h"

using namespace Tarvo;
using ipmtest::expectFatal;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The exact value of a double-double in long double is not exact enough; compare through
// the error-free identity instead: hi + lo rounds to hi for a normalised result.
long double value(const DoubleDouble& v) { return (long double)v.hi + (long double)v.lo; }

TEST(DoubleDouble, MultiplyKeepsTheExactRoundingError) {
    DoubleDouble out{};
    EXPECT_EQ(ddMultiply({3.0, 0.0}, {1e-17, 0.0}, &out), &out);
    EXPECT_EQ(out.hi, 3.0 * 1e-17);
    EXPECT_EQ(out.lo, std::fma(3.0, 1e-17, -out.hi));  // the exact error of the product
    EXPECT_NE(out.lo, 0.0);

    // Lower parts enter through the cross terms: (1 + 2^-60)(1 + 2^-60) = 1 + 2^-59 + ...
    ddMultiply({1.0, std::ldexp(1.0, -60)}, {1.0, std::ldexp(1.0, -60)}, &out);
    EXPECT_EQ(out.hi, 1.0);
    EXPECT_EQ(out.lo, std::ldexp(1.0, -59));
}

TEST(DoubleDouble, RenormaliseAddSubtractCopyScale) {
    std::vector<DoubleDouble> v = {{1.0, 1e-30}, {1e-30, 1.0}, {1.0, 1.0}};
    ddRenormalize(3, v.data());
    EXPECT_EQ(v[0].hi, 1.0);
    EXPECT_EQ(v[0].lo, 1e-30);
    EXPECT_EQ(v[1].hi, 1.0);
    EXPECT_EQ(v[1].lo, 1e-30);
    EXPECT_EQ(v[2].hi, 2.0);
    EXPECT_EQ(v[2].lo, 0.0);

    // 1e16 + 1 is not a double; the sum keeps the 1 in lo, the difference gives it back.
    const DoubleDouble a[1] = {{1e16, 0.0}}, b[1] = {{1.0, 0.0}};
    DoubleDouble s[1], d[1];
    ddAdd(1, a, b, s);
    EXPECT_EQ(s[0].hi, 1e16);
    EXPECT_EQ(s[0].lo, 1.0);
    ddSubtract(1, s, a, d);
    EXPECT_EQ(value(d[0]), 1.0L);

    std::vector<DoubleDouble> w = {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}};
    ddCopy(4, w.data(), w.data() + 1);  // overlapping, forward
    EXPECT_EQ(w[4].hi, 4.0);
    EXPECT_EQ(w[1].hi, 1.0);
    ddCopy(4, w.data() + 1, w.data());  // overlapping, backward
    EXPECT_EQ(w[0].hi, 1.0);
    EXPECT_EQ(w[3].hi, 4.0);
    ddCopy(0, nullptr, nullptr);
    expectFatal([&] { ddCopy(-1, w.data(), w.data() + 1); }, kTvxBlasUnit, 0, -1);

    std::vector<DoubleDouble> x = {{kNaN, 0.0}, {2.0, 0.0}};
    ddScale(2, {1.0, 0.0}, x.data());
    ddScale(2, {0.5, 0.5}, x.data());  // sums to exactly 1: untouched
    EXPECT_TRUE(std::isnan(x[0].hi));
    EXPECT_EQ(x[1].hi, 2.0);
    ddScale(2, {3.0, 0.0}, x.data());
    EXPECT_EQ(x[1].hi, 6.0);
}

// A 3 x 3 symmetric matrix [[4, 1, 2], [1, 5, 0], [2, 0, 6]] stored as its lower or upper
// triangle, and the full matrix as a general one.
struct Sym {
    std::vector<int32_t> start, rows;
    std::vector<DoubleDouble> val;
};
Sym lower() { return {{0, 3, 4, 5}, {0, 1, 2, 1, 2}, {{4, 0}, {1, 0}, {2, 0}, {5, 0}, {6, 0}}}; }
Sym upper() { return {{0, 1, 3, 5}, {0, 0, 1, 0, 2}, {{4, 0}, {1, 0}, {5, 0}, {2, 0}, {6, 0}}}; }
Sym full() {
    return {{0, 3, 5, 7}, {0, 1, 2, 0, 1, 0, 2}, {{4, 0}, {1, 0}, {2, 0}, {1, 0}, {5, 0}, {2, 0}, {6, 0}}};
}

std::vector<double> product(const Sym& a, const char* descr, char trans, std::vector<DoubleDouble> x,
                            DoubleDouble beta = {0, 0}, std::vector<DoubleDouble> y = {}) {
    const int32_t n = 3;
    if (y.empty()) y.assign(3, {kNaN, kNaN});
    ddCscMatVec(trans, &n, &n, {1.0, 0.0}, descr, a.val.data(), a.rows.data(), a.start.data(), a.start.data() + 1,
                x.data(), beta, y.data());
    return {double(value(y[0])), double(value(y[1])), double(value(y[2]))};
}

TEST(DoubleDouble, SparseProductsGiveTheFullSymmetricProduct) {
    // x[1] = 0: column 1's mirrored entries still reach y[1] (from rows 0 and 2 of the full
    // matrix, here only row 0 couples).
    const std::vector<DoubleDouble> x = {{1, 0}, {0, 0}, {1, 0}};
    const std::vector<double> expected = {6.0, 1.0, 8.0};
    for (char t : {'N', 'n', 'T', 'c'}) {
        EXPECT_EQ(product(lower(), "SLNC", t, x), expected) << t;
        EXPECT_EQ(product(upper(), "SUNC", t, x), expected) << t;
        EXPECT_EQ(product(full(), "GLNC", t, x), expected) << t;
    }
    // Mirrors from a zero x entry of the lower form: x = e_1.
    EXPECT_EQ(product(lower(), "SLNC", 'N', {{0, 0}, {1, 0}, {0, 0}}), (std::vector<double>{1.0, 5.0, 0.0}));
    // beta = 2 scales y, then the product adds.
    EXPECT_EQ(product(full(), "GANC", 'N', x, {2, 0}, {{1, 0}, {1, 0}, {1, 0}}),
              (std::vector<double>{8.0, 3.0, 10.0}));
    // alpha = 0 only scales or clears y.
    const int32_t n = 3;
    const Sym a = lower();
    std::vector<DoubleDouble> y(3, {kNaN, 0.0});
    ddCscMatVec('N', &n, &n, {0, 0}, "SLNC", a.val.data(), a.rows.data(), a.start.data(), a.start.data() + 1, x.data(),
                {0, 0}, y.data());
    for (const DoubleDouble& v : y) EXPECT_TRUE(v.hi == 0.0 && v.lo == 0.0);
}

TEST(DoubleDouble, RectangularProductsAndTheirTransposes) {
    // A = [[1, 2, 0], [0, 3, 4]] (2 x 3); A x and Aᵀ y by both entries.
    const int32_t m = 2, k = 3;
    const std::vector<int32_t> start = {0, 1, 3, 4}, rows = {0, 0, 1, 1};
    const std::vector<DoubleDouble> val = {{1, 0}, {2, 0}, {3, 0}, {4, 0}};
    const std::vector<DoubleDouble> x3 = {{1, 0}, {1e-20, 0}, {1, 0}}, y2 = {{1, 0}, {1, 0}};
    std::vector<DoubleDouble> out2(2), out3(3);
    ddCscMatVec('N', &m, &k, {1, 0}, "GLNC", val.data(), rows.data(), start.data(), start.data() + 1, x3.data(),
                {0, 0}, out2.data());
    EXPECT_EQ(out2[0].hi, 1.0);
    EXPECT_EQ(out2[0].lo, 2e-20);  // kept in the low part
    EXPECT_EQ(value(out2[1]), 4.0L + 3e-20L);
    ddCscMatVecTrans('N', &k, &m, {1, 0}, "GLNC", val.data(), rows.data(), start.data(), start.data() + 1, y2.data(),
                     {0, 0}, out3.data());
    EXPECT_EQ(out3[0].hi, 1.0);
    EXPECT_EQ(out3[1].hi, 5.0);
    EXPECT_EQ(out3[2].hi, 4.0);
    std::vector<DoubleDouble> again(3);
    ddCscMatVec('T', &m, &k, {1, 0}, "GLNC", val.data(), rows.data(), start.data(), start.data() + 1, y2.data(),
                {0, 0}, again.data());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(again[i].hi, out3[i].hi);
    ddCscMatVecTrans('T', &k, &m, {1, 0}, "GLNC", val.data(), rows.data(), start.data(), start.data() + 1, x3.data(),
                     {0, 0}, out2.data());
    EXPECT_EQ(out2[0].lo, 2e-20);
}

TEST(DoubleDouble, UnsupportedDescriptorsAndTranspositionsAreFatalBeforeWriting) {
    const int32_t n = 3;
    const Sym a = lower();
    const std::vector<DoubleDouble> x(3, {1, 0});
    for (const char* descr : {"SLNF", "HLNC", "SXNC", "SLUC"}) {
        std::vector<DoubleDouble> y(3, {7, 0});
        expectFatal([&] { ddCscMatVec('N', &n, &n, {1, 0}, descr, a.val.data(), a.rows.data(), a.start.data(),
                                      a.start.data() + 1, x.data(), {0, 0}, y.data()); },
                    kTvxBlasUnit, 0, -1);
        expectFatal([&] { ddCscMatVecTrans('N', &n, &n, {1, 0}, descr, a.val.data(), a.rows.data(), a.start.data(),
                                           a.start.data() + 1, x.data(), {0, 0}, y.data()); },
                    kTvxBlasUnit, 0, -1);
        EXPECT_EQ(y[0].hi, 7.0) << descr;
    }
    std::vector<DoubleDouble> y(3, {7, 0});
    expectFatal([&] { ddCscMatVec('X', &n, &n, {1, 0}, "SLNC", a.val.data(), a.rows.data(), a.start.data(),
                                  a.start.data() + 1, x.data(), {0, 0}, y.data()); },
                kTvxBlasUnit, 0, -1);
    EXPECT_EQ(y[2].hi, 7.0);
}

// The measures of the extended refinement: a quotient exact to double-double precision, norms
// of squares kept in double-double, and the block residual with its denominator floor.
TEST(DoubleDouble, QuotientNormsAndTheRelativeResidual) {
    const DoubleDouble third = ddDivide({1.0, 0.0}, {3.0, 0.0});
    EXPECT_EQ(third.hi, 1.0 / 3.0);
    EXPECT_LT(std::fabs(3.0L * value(third) - 1.0L), 1e-18L);  // a double alone is off by ~1e-17
    EXPECT_EQ(third.hi + third.lo, third.hi);                  // renormalised
    const DoubleDouble r[3] = {{3.0, 0.0}, {4.0, 0.0}, {12.0, 0.0}};
    EXPECT_EQ(ddNorm2(2, r), 5.0);
    EXPECT_EQ(ddNorm2(0, r), 0.0);
    // A square whose rounding a double sum would lose: (1 + 2^-30)^2 carries 2^-60 in lo.
    const DoubleDouble near1[1] = {{1.0 + std::ldexp(1.0, -30), 0.0}};
    EXPECT_EQ(ddNorm2(1, near1), 1.0 + std::ldexp(1.0, -30));
    // (‖(3, 4)‖ + ‖12‖) / max(1, ‖b₁‖ + ‖b₂‖): b = (0.1, 0, 0.2) floors at 1, b = (6, 8, 5) gives 15.
    const DoubleDouble small[3] = {{0.1, 0.0}, {0.0, 0.0}, {0.2, 0.0}}, large[3] = {{6, 0}, {8, 0}, {5, 0}};
    EXPECT_EQ(ddRelativeResidual(2, 1, r, small).hi, 17.0);
    const DoubleDouble q = ddRelativeResidual(2, 1, r, large);
    EXPECT_LT(std::fabs(15.0L * value(q) - 17.0L), 1e-18L);
}

TEST(VectorKernels, CompensatedAndSymmetricKernels) {
    const double big[] = {1e16, 1.0, -1e16};
    EXPECT_EQ(blasSum(3, big), 0.0);  // left to right: the 1 is lost
    EXPECT_EQ(blasSum(0, nullptr), 0.0);
    expectFatal([] { blasSum(-1, nullptr); }, kTvxBlasUnit, 0, -1);

    double x[3] = {-0.0, 5.0, 1.0};
    blasFill(2, x, -0.0);
    EXPECT_FALSE(std::signbit(x[0]));
    EXPECT_EQ(x[2], 1.0);
    blasFill(-3, x, 9.0);
    EXPECT_EQ(x[0], 0.0);

    blasAddScalar(-3, x, 0.0);  // the zero tests come first
    expectFatal([&] { blasAddScalar(-3, x, 1.0); }, kTvxBlasUnit, 0, -1);
    blasAddScalar(3, x, 2.0);
    EXPECT_EQ(x[2], 3.0);

    double hi[2] = {1e16, 0.0}, lo[2] = {0.0, 0.0};
    const double one[2] = {1.0, kNaN};
    blasAxpyDoubleDouble(1, 1.0, one, hi, lo);
    EXPECT_EQ(hi[0], 1e16);
    EXPECT_EQ(lo[0], 1.0);
    blasAxpyDoubleDouble(2, 0.0, one, hi, lo);  // alpha 0: nothing, not even NaN
    EXPECT_EQ(hi[1], 0.0);
    // Many small additions to a large value: the compensated sum keeps them.
    double h = 1.0, l = 0.0;
    const double tiny = 1e-17;
    for (int i = 0; i < 1000; ++i) blasAxpyDoubleDouble(1, 1.0, &tiny, &h, &l);
    EXPECT_NEAR((h - 1.0) + l, 1e-14, 1e-27);  // h - 1 is exact; a plain sum stays at 1.0

    double scaled[2] = {kNaN, 4.0};
    blasScaleInverse(2, 1.0, scaled);  // exactly 1: untouched, NaN included
    EXPECT_TRUE(std::isnan(scaled[0]));
    blasScaleInverse(2, 0.0, scaled + 1);
    EXPECT_TRUE(std::isinf(scaled[1]));  // no guard against 0

    const double nan[2] = {0.0, kNaN};
    EXPECT_EQ(blasIsZero(0, nan), 1);
    EXPECT_EQ(blasIsZero(2, nan), 0);

    // One stored off-diagonal entry (2, 0) = 3 of a 3 x 3 matrix, both code paths.
    const int32_t start[] = {0, 1, 1, 1}, rows[] = {2};
    const double val[] = {3.0}, v[] = {1.0, 10.0, 100.0};
    double y[3] = {kNaN, kNaN, kNaN};
    symCscMatVec(0, 3, 3, start, rows, val, v, y);
    EXPECT_EQ(y[0], 300.0);
    EXPECT_EQ(y[1], 0.0);
    EXPECT_EQ(y[2], 3.0);
    double z[4] = {kNaN, kNaN, kNaN, kNaN};
    symCscMatVec(0, 4, 3, start, rows, val, v, z);
    EXPECT_EQ(z[0], 300.0);
    EXPECT_EQ(z[2], 3.0);
    EXPECT_EQ(z[3], 0.0);
}

TEST(VectorKernels, WrappersOfTheSdpBodies) {
    EXPECT_EQ(isFinite(std::numeric_limits<double>::max()), 1);
    EXPECT_EQ(isFinite(-std::numeric_limits<double>::infinity()), 0);
    EXPECT_EQ(isFinite(kNaN), 0);
    EXPECT_EQ(isNaN(kNaN), 1);
    EXPECT_EQ(isNaN(std::numeric_limits<double>::infinity()), 0);
    double zeros[3] = {kNaN, -1.0, 7.0};
    zeroVector(2, zeros);
    zeroVector(-1, zeros + 2);
    EXPECT_EQ(std::vector<double>(zeros, zeros + 3), (std::vector<double>{0, 0, 7}));
    double v[6] = {1, 2, 3, 4, 5, 6};
    blasCopy(4, v, 1, v + 2, 1);  // overlapping, forward
    EXPECT_EQ(std::vector<double>(v, v + 6), (std::vector<double>{1, 2, 1, 2, 3, 4}));
    blasCopy(4, v + 2, 1, v, 1);  // overlapping, backward
    EXPECT_EQ(std::vector<double>(v, v + 6), (std::vector<double>{1, 2, 3, 4, 3, 4}));
    double w[6] = {0, 0, 0, 0, 0, 0};
    blasCopy(3, v, 2, w, 1);
    EXPECT_EQ(std::vector<double>(w, w + 3), (std::vector<double>{1, 3, 3}));
    blasScale(3, 2.0, v, 2);
    EXPECT_EQ(v[4], 6.0);
    EXPECT_EQ(v[1], 2.0);
    double r[3];
    blasAdd(3, v, w, r);
    EXPECT_EQ(r[2], 9.0);  // v = 2, 2, 6 after the strided scaling
    blasSub(3, v, w, r);
    EXPECT_EQ(r[0], 1.0);
}

}  // namespace

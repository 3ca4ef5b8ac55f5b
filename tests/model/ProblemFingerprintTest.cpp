#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "model/ProblemData.h"
#include "ProblemFixtures.h"

using namespace Tarvo;
using fixtures::kInf;

namespace {

// Reference written from the definition with 128-bit arithmetic: every sum and product is
// reduced modulo 2^64 explicitly before the reduction modulo M.
using u128 = unsigned __int128;
constexpr u128 kWord = u128(1) << 64;
constexpr u128 kM = 16777619;

u128 toUnsigned(long double d) {
    const long double two63 = 9223372036854775808.0L;
    auto signedPattern = [&](long double y) -> u128 {
        if (std::isnan(y) || y >= two63 || y < -two63) return u128(1) << 63;
        const long double t = std::trunc(y);
        return t < 0 ? kWord - u128(-t) : u128(t);
    };
    if (d >= two63) {
        const long double rest = d - two63;
        if (rest >= two63) return u128(1) << 63;
        return ((u128(1) << 63) + signedPattern(rest)) % kWord;
    }
    return signedPattern(d);
}

u128 lowBitsCleared(u128 v) { return v - v % 4096; }
u128 valueKey(double x) { return lowBitsCleared(toUnsigned(x)) % kM; }
u128 patternKey(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, 8);
    return lowBitsCleared(toUnsigned(static_cast<double>(bits))) % kM;
}

struct Reference {
    u128 h = 0, k = 1;
    static u128 sext(int64_t v) { return v < 0 ? kWord - u128(-v) : u128(v); }
    void absorb(u128 x) {
        h = (k * ((h + x + 1) % kWord)) % kWord % kM;
        ++k;
    }
    void mix(u128 x, u128 p) {
        h = (k + (p * ((h + x) % kWord)) % kWord) % kWord % kM;
        ++k;
    }
};

// Both fixtures: values at and above 2^63, beyond the signed range, negative, fractional,
// and infinite bounds.
fixtures::LinearParts fingerprintParts() {
    auto p = fixtures::smallLp();
    p.objective = {1e19, -3.7, 1e30};
    p.columnLower = {0.25, -kInf, -5.5};
    p.columnUpper = {4096.9, 10.0, kInf};
    p.values = {1.0, 3e5, 2.5, -1.0};
    return p;
}

int32_t referenceMilp(const ProblemData& p, const std::vector<uint8_t>& integrality) {
    Reference r;
    const int n = p.numColumns(), total = n + p.numRows();
    for (int v : {p.numRows(), n, p.numNonzeros()}) r.absorb(Reference::sext(v));
    for (int j = 0; j <= n; ++j) r.absorb(Reference::sext(p.columnStarts()[j]));
    for (int j = 0; j < p.numNonzeros(); ++j) r.absorb(Reference::sext(p.rowIndices()[j]));
    for (int i = 0; i < total; ++i) {
        r.mix(valueKey(p.objective()[i]), i);
        if (p.upper()[i] <= 1e100) r.mix(valueKey(p.upper()[i]), i);
        if (p.lower()[i] >= -1e100) r.mix(valueKey(p.lower()[i]), i);
    }
    for (int j = 0; j < p.numNonzeros(); ++j) r.mix(valueKey(p.values()[j]), j);
    u128 h = r.h, a = 1;
    for (size_t i = 0; i < integrality.size(); ++i)
        if (integrality[i]) h = (a++ + u128(i) * h) % kM;
    return int32_t(h);
}

int32_t referenceQp(const QpProblemData& p) {
    Reference r;
    const int n = p.numColumns(), total = n + p.numRows();
    for (int v : {p.numRows(), n, p.numNonzeros(), p.quadNumNonzeros()})
        r.absorb(Reference::sext(v));
    for (int j = 0; j <= n; ++j) r.absorb(Reference::sext(p.columnStarts()[j]));
    for (int j = 0; j < p.numNonzeros(); ++j) r.absorb(Reference::sext(p.rowIndices()[j]));
    for (int j = 0; j <= n; ++j) r.absorb(Reference::sext(p.quadColumnStarts()[j]));
    for (int j = 0; j < p.quadNumNonzeros(); ++j) r.absorb(Reference::sext(p.quadRowIndices()[j]));
    for (int i = 0; i < total; ++i)
        if (p.upper()[i] <= 1e100) r.mix(patternKey(p.upper()[i]), i);
    for (int i = 0; i < total; ++i)
        if (p.lower()[i] >= -1e100) r.mix(patternKey(p.lower()[i]), i);
    for (int j = 0; j < p.numNonzeros(); ++j) r.absorb(patternKey(p.values()[j]));
    for (int j = 0; j < p.quadNumNonzeros(); ++j) r.absorb(patternKey(p.quadValues()[j]));
    return int32_t(r.h);
}

}  // namespace

TEST(ProblemFingerprint, MixedIntegerMatchesReference) {
    const std::vector<uint8_t> integrality{0, 1, 4};
    auto milp = fingerprintParts().milp(integrality);
    EXPECT_EQ(referenceMilp(*milp, integrality), 9763752);
    EXPECT_EQ(milp->fingerprint(), 9763752);

    // Matrix values and integrality reach the result.
    auto other = fingerprintParts();
    other.values[1] = 5e5;
    EXPECT_NE(other.milp(integrality)->fingerprint(), milp->fingerprint());
    EXPECT_NE(fingerprintParts().milp({0, 1, 0})->fingerprint(), milp->fingerprint());
}

TEST(ProblemFingerprint, QuadraticMatchesReference) {
    auto qp = fingerprintParts().quadratic({2.0, -1.0, -1.0, 4.5}, {0, 2, 4, 4}, {0, 1, 0, 1});
    EXPECT_EQ(referenceQp(*qp), 3992821);
    EXPECT_EQ(qp->fingerprint(), 3992821);

    // Q values count; the objective does not.
    auto other = fingerprintParts();
    other.objective[0] = 5.0;
    EXPECT_EQ(other.quadratic({2.0, -1.0, -1.0, 4.5}, {0, 2, 4, 4}, {0, 1, 0, 1})->fingerprint(),
              3992821);
    EXPECT_NE(fingerprintParts()
                  .quadratic({2.0, -1.0, -1.0, 4.25}, {0, 2, 4, 4}, {0, 1, 0, 1})
                  ->fingerprint(),
              3992821);
}

// Fingerprints of problem data: equal data always gives equal values. All arithmetic is on
// unsigned 64-bit integers with wrap-around, reduced modulo a fixed prime.
#include <cmath>
#include <cstring>

#include "model/ProblemData.h"

namespace Tarvo {
namespace {

constexpr uint64_t kModulus = 16777619;
constexpr uint64_t kTwo63 = uint64_t(1) << 63;
constexpr double kTwo63d = 9223372036854775808.0;

struct RunningHash {
    uint64_t h = 0;
    uint64_t k = 1;
    void absorb(uint64_t x) {
        h = (k * (h + x + 1)) % kModulus;
        ++k;
    }
    void absorbInts(const int32_t* values, int64_t count) {
        for (int64_t i = 0; i < count; ++i) absorb(uint64_t(int64_t(values[i])));
    }
    void mix(uint64_t x, uint64_t position) {
        h = (k + position * (h + x)) % kModulus;
        ++k;
    }
};

// Truncation toward zero to a signed 64-bit pattern; NaN and out-of-range give 2^63.
uint64_t truncateSigned(double y) {
    if (std::isnan(y) || y >= kTwo63d || y < -kTwo63d) return kTwo63;
    return uint64_t(int64_t(y));
}

// Conversion to an unsigned 64-bit integer, with the upper half reached through 2^63.
uint64_t truncateUnsigned(double d) {
    if (d >= kTwo63d) {
        const double rest = d - kTwo63d;
        return rest >= kTwo63d ? kTwo63 : kTwo63 + truncateSigned(rest);
    }
    return truncateSigned(d);
}

// Key of a value: its integer part.
uint64_t valueKey(double x) { return (truncateUnsigned(x) & ~uint64_t(0xFFF)) % kModulus; }

// Key of a bit pattern: the 64 bits read as an integer, rounded to the nearest double.
uint64_t patternKey(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return (truncateUnsigned(double(bits)) & ~uint64_t(0xFFF)) % kModulus;
}

}  // namespace

int32_t ProblemData::linearFingerprint() const {
    const int64_t n = numColumns(), total = n + numRows();
    RunningHash hash;
    hash.absorb(uint64_t(int64_t(numRows())));
    hash.absorb(uint64_t(n));
    hash.absorb(uint64_t(int64_t(numNonzeros())));
    hash.absorbInts(columnStarts(), n + 1);
    hash.absorbInts(rowIndices(), numNonzeros());
    for (int64_t i = 0; i < total; ++i) {
        hash.mix(valueKey(objective()[i]), uint64_t(i));
        if (upper()[i] <= kProblemInfinity) hash.mix(valueKey(upper()[i]), uint64_t(i));
        if (lower()[i] >= -kProblemInfinity) hash.mix(valueKey(lower()[i]), uint64_t(i));
    }
    for (int64_t j = 0; j < numNonzeros(); ++j) hash.mix(valueKey(values()[j]), uint64_t(j));
    return int32_t(hash.h);
}

int32_t MilpProblemData::fingerprint() const {
    uint64_t h = uint64_t(linearFingerprint());
    uint64_t a = 1;
    for (size_t i = 0; i < integrality.size(); ++i)
        if (integrality[i] != 0) {
            h = (a + uint64_t(i) * h) % kModulus;
            ++a;
        }
    return int32_t(h);
}

int32_t QpProblemData::fingerprint() const {
    const int64_t n = numColumns(), total = n + numRows();
    RunningHash hash;
    hash.absorb(uint64_t(int64_t(numRows())));
    hash.absorb(uint64_t(n));
    hash.absorb(uint64_t(int64_t(numNonzeros())));
    hash.absorb(uint64_t(int64_t(quadNumNonzeros())));
    hash.absorbInts(columnStarts(), n + 1);
    hash.absorbInts(rowIndices(), numNonzeros());
    hash.absorbInts(quadColumnStarts(), n + 1);
    hash.absorbInts(quadRowIndices(), quadNumNonzeros());
    for (int64_t i = 0; i < total; ++i)
        if (upper()[i] <= kProblemInfinity) hash.mix(patternKey(upper()[i]), uint64_t(i));
    for (int64_t i = 0; i < total; ++i)
        if (lower()[i] >= -kProblemInfinity) hash.mix(patternKey(lower()[i]), uint64_t(i));
    for (int64_t j = 0; j < numNonzeros(); ++j) hash.absorb(patternKey(values()[j]));
    for (int64_t j = 0; j < quadNumNonzeros(); ++j) hash.absorb(patternKey(quadValues()[j]));
    return int32_t(hash.h);
}

}  // namespace Tarvo

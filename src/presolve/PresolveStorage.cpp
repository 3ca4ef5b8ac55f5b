// What both presolvers share of their storage: stored bounds and capacities, the copy of a
// column into the storage, the links of non-empty lines, compaction, statuses and weights.
#include "presolve/PresolveStorage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/Exceptions.h"
#include "core/PolledFill.h"
#include "core/Prefetch.h"
#include "model/ProblemData.h"

namespace Tarvo {

double storedBound(double b) {
    if (b > kProblemInfinity) return kStoreInfinity;
    if (b < -kProblemInfinity) return -kStoreInfinity;
    return b;
}

int32_t entryCapacity(double entries, double growthFactor, int32_t columns, int32_t atLeast) {
    const double wanted = entries * growthFactor + double(columns);
    if (!(wanted < double(INT32_MAX))) throw NoMemoryException();
    return std::max(int32_t(int64_t(wanted)), atLeast);
}

int32_t cappedEntryCapacity(double entries, double growthFactor, int32_t columns, int32_t atLeast, int64_t limit) {
    const int64_t cap = std::min<int64_t>(limit, INT32_MAX);
    if (int64_t(atLeast) > cap) throw NoMemoryException();
    const double wanted = entries * growthFactor + double(columns);
    const int64_t capacity = wanted < double(cap) ? int64_t(wanted) : cap;
    return int32_t(std::max<int64_t>(capacity, atLeast));
}

namespace {

// True when the rows of entries [begin, end) lie in [0, rows) and strictly ascend: then no
// row repeats and the column needs no merging.
bool ascendsWithin(const int32_t* rowIndex, int32_t begin, int32_t end, int32_t rows) {
    int32_t previous = -1;
    for (int32_t e = begin; e < end; ++e) {
        const int32_t r = rowIndex[e];
        if (r <= previous || r >= rows) return false;
        previous = r;
    }
    return true;
}

}  // namespace

int32_t copyMergedColumn(const int32_t* rowIndex, const double* values, int32_t begin, int32_t end, int32_t last,
                         int32_t rows, int32_t put, int32_t* outRow, double* outValue,
                         std::vector<int32_t>& positionOfRow) {
    if (ascendsWithin(rowIndex, begin, end, rows)) {
        // The usual sorted column: a straight copy without the random walk over positionOfRow.
        int32_t kept = 0;
        for (int32_t e = begin; e < end; ++e) {
            if (std::fabs(values[e]) <= 1e-13) continue;
            outRow[put + kept] = rowIndex[e];
            outValue[put + kept] = values[e];
            ++kept;
        }
        return kept;
    }
    int32_t count = 0;
    for (int32_t e = begin; e < end; ++e) {
        prefetchIndexed(positionOfRow.data(), rowIndex, e, last, rows);
        const int32_t r = rowIndex[e];
        if (r < 0 || r >= rows) throw ErrorException();
        int32_t& at = positionOfRow[size_t(r)];
        if (at >= 0) {
            outValue[at] += values[e];
            continue;
        }
        at = put + count;
        outRow[at] = r;
        outValue[at] = values[e];
        ++count;
    }
    int32_t kept = 0;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t r = outRow[put + k];
        positionOfRow[size_t(r)] = -1;
        const double v = outValue[put + k];
        if (std::fabs(v) <= 1e-13) continue;
        outRow[put + kept] = r;
        outValue[put + kept] = v;
        ++kept;
    }
    return kept;
}

void linkNonEmpty(std::vector<LinkPair>& links, const std::vector<int32_t>& lengths, int32_t count) {
    assignCounted(links, size_t(count) + 1, LinkPair{});
    int32_t last = NO_LINK;
    for (int32_t k = 0; k < count; ++k) {
        RunStop::count(1);
        if (lengths[size_t(k)] <= 0) continue;
        links[size_t(k)].prev = last;
        if (last >= 0) links[size_t(last)].next = k;
        last = k;
    }
    if (last >= 0) links[size_t(last)].next = count;
    links[size_t(count)] = LinkPair{last, NO_LINK};
}

void unlinkVector(LinkPair* links, int32_t k) {
    const int32_t prev = links[k].prev, next = links[k].next;
    if (prev >= 0) links[prev].next = next;
    if (next >= 0) links[next].prev = prev;
    links[k] = LinkPair{};
}

void compactMajorVectors(const MajorStorage& s) {
    LinkPair* links = s.links;
    int32_t first = links[s.numMajor].prev;
    if (first == NO_LINK) return;
    while (links[first].prev >= 0) first = links[first].prev;
    int32_t put = 0;
    for (int32_t k = first; k >= 0 && k != s.numMajor; k = links[k].next) {
        const int32_t from = s.starts[k], n = s.lengths[k];
        if (from != put && n > 0) {
            std::memmove(s.values + put, s.values + from, sizeof(double) * size_t(n));
            std::memmove(s.minorIndex + put, s.minorIndex + from, sizeof(int32_t) * size_t(n));
        }
        s.starts[k] = put;
        put += n;
    }
}

uint8_t basisStatusFromValue(double lower, double upper, double value, double dual, double tolerance) {
    // A value on a bound is at that bound however far out the bound lies: bounds beyond 1e20
    // are finite, and a column at -2e20 that came out free would pass no reduced cost on.
    const bool atLower = std::fabs(lower - value) <= tolerance;
    const bool atUpper = std::fabs(upper - value) <= tolerance;
    if (atLower && std::fabs(upper - value) < tolerance) return dual >= 0 ? 3 : 2;
    if (atLower) return 3;
    if (atUpper) return 2;
    if (lower < -1e20 && upper > 1e20) return 0;
    return 4;
}

double withinBoundsOfRounding(double value, double lower, double upper, double rounding) {
    if (value < lower && lower - value <= rounding) return lower;
    if (value > upper && value - upper <= rounding) return upper;
    return value;
}

void fillRandomWeights(double* weights, int32_t count, double seed) {
    double x = seed;
    for (int32_t i = 0; i < count; ++i) {
        RunStop::count(1);
        x *= 16807.0;
        const double q = std::trunc(x / 2147483647.0);
        x -= q * 2147483647.0;
        weights[i] = x / 2147483647.0;
    }
}

}  // namespace Tarvo

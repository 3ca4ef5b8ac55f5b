// Adding a multiple of an equality row to another row of the row-wise storage, so that one
// column's coefficient cancels; the row bounds shift with it.
#include <cmath>

#include "core/Exceptions.h"
#include "presolve/LpPresolver.h"

namespace Tarvo {

namespace {
void shiftRowSides(double* lower, double* extra, double* upper, int32_t i, double r) {
    shiftFiniteSides(lower[i], upper[i], r);
    if (extra) extra[i] += r;
}

// A combined value is dropped (kept as 0) when c * t exceeds it in magnitude.
double dropRule(double v, double c, double t) { return c * t > std::fabs(v) ? 0.0 : v; }
}  // namespace

bool addRowMultiple(const MajorStorage& rows, double* lower, double* extra, double* upper, double c, double t,
                    int32_t i, int32_t k, int32_t* positions) {
    shiftRowSides(lower, extra, upper, i, c * lower[k]);
    int32_t* starts = rows.starts;
    int32_t* lengths = rows.lengths;
    int32_t s = 0;                   // scan offset within row i
    const int32_t E = lengths[i];    // entries row i had on entry
    const int32_t kLength = lengths[k];
    for (int32_t e = 0; e < kLength; ++e) {
        const int32_t g = rows.minorIndex[starts[k] + e];
        const double a = rows.values[starts[k] + e];
        while (s < E && rows.minorIndex[starts[i] + s] < g) ++s;
        if (s < E && rows.minorIndex[starts[i] + s] == g) {
            double& v = rows.values[starts[i] + s];
            v = dropRule(c * a + v, c, t);
            positions[e] = s;
            ++s;
            continue;
        }
        if (expandMajorVector(rows, i)) return true;
        const int32_t at = starts[i] + lengths[i];
        rows.minorIndex[at] = g;
        rows.values[at] = c * rows.values[starts[k] + e];
        positions[e] = lengths[i];
        ++lengths[i];
    }
    return false;
}

bool addDoubletonRowMultiple(int32_t* starts, double* lower, double* extra, double* upper, double* values,
                             int32_t* minorIndex, int32_t* lengths, double c, double t, int32_t f, int32_t i,
                             int32_t k, int32_t& position) {
    if (lengths[k] != 2) throw ErrorException();
    const int32_t kb = starts[k];
    const int32_t other = minorIndex[kb] == f ? kb + 1 : kb;
    if (minorIndex[other == kb ? kb + 1 : kb] != f) throw ErrorException();
    const int32_t g = minorIndex[other];
    const double a = values[other];
    const int32_t begin = starts[i], end = begin + lengths[i];
    int32_t fAt = -1, gAt = -1;
    for (int32_t p = begin; p < end; ++p) {
        if (minorIndex[p] == f && fAt < 0) fAt = p;
        else if (minorIndex[p] == g && gAt < 0) gAt = p;
    }
    if (fAt < 0) throw ErrorException();
    shiftRowSides(lower, extra, upper, i, c * lower[k]);
    if (gAt < 0 || fAt < gAt) {
        minorIndex[fAt] = g;
        values[fAt] = c * a;
        position = fAt - begin;
        return false;
    }
    values[gAt] = dropRule(c * a + values[gAt], c, t);
    position = gAt - begin;
    const int32_t last = end - 1;
    minorIndex[fAt] = minorIndex[last];
    values[fAt] = values[last];
    --lengths[i];
    return true;
}

}  // namespace Tarvo

#pragma once
// Checks a solved linear model's basis through the C interface alone, from the model's data
// and the reported values, never from the solver's own feasibility flags: exactly m basic
// columns and rows; primal feasibility of the values against bounds and row sides (row
// activities recomputed from the matrix); nonbasic columns and rows at the bound their status
// names; and dual feasibility of the reduced costs recomputed as c - Aᵀy with the sign each
// status requires.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tarvex.h"

namespace benchdata {

struct BasisVerdict {
    bool checked = false;  // false: no basis to check (no solution, or not a linear model)
    bool good = false;
    std::string reason;  // the first fault found, empty when good
};

inline BasisVerdict checkBasis(Tvx_Mdl* model, double tolerance = 1e-6) {
    BasisVerdict v;
    const int n = Tvx_getNumCols(model), m = Tvx_getNumRows(model), nz = Tvx_getNumElements(model);
    if (n <= 0 || m < 0) return v;
    const size_t columns = size_t(n), rowCount = size_t(m);
    std::vector<int> cols(columns), rows(rowCount), colBasis(columns), rowBasis(rowCount);
    for (int j = 0; j < n; ++j) cols[size_t(j)] = j;
    for (int i = 0; i < m; ++i) rows[size_t(i)] = i;
    std::vector<double> x(columns), y(rowCount), c(columns), l(columns), u(columns), L(rowCount), U(rowCount);
    if (Tvx_getIntAttrArray(model, "ColBasis", 0, n, colBasis.data()) != 0 ||
        (m > 0 && Tvx_getIntAttrArray(model, "RowBasis", 0, m, rowBasis.data()) != 0) ||
        Tvx_getRealAttrArray(model, "PrimalSoln", 0, n, x.data()) != 0 ||
        (m > 0 && Tvx_getRealAttrArray(model, "DualSoln", 0, m, y.data()) != 0))
        return v;
    Tvx_getObjs(model, n, cols.data(), c.data());
    Tvx_getLbs(model, n, cols.data(), l.data());
    Tvx_getUbs(model, n, cols.data(), u.data());
    if (m > 0) {
        Tvx_getLhss(model, m, rows.data(), L.data());
        Tvx_getRhss(model, m, rows.data(), U.data());
    }
    const size_t entries = size_t(std::max(nz, 1));
    std::vector<int> starts(columns + 1), index(entries);
    std::vector<double> values(entries);
    int total = 0;
    if (Tvx_getCols(model, n, cols.data(), starts.data(), index.data(), values.data(), nz, &total) != 0 || total != nz)
        return v;
    v.checked = true;
    auto fail = [&](const char* what, int k) {
        char text[96];
        std::snprintf(text, sizeof text, "%s %d", what, k);
        v.reason = text;
        return v;
    };
    const double infinity = 1e20;  // the interface's infinity
    const double sense = Tvx_isMaxObjSense(model) ? -1.0 : 1.0;
    int basic = 0;
    for (int s : colBasis) basic += s == 1;
    for (int s : rowBasis) basic += s == 1;
    if (basic != m) {
        char text[64];
        std::snprintf(text, sizeof text, "%d basic of %d", basic, m);
        v.reason = text;
        return v;
    }
    auto near = [&](double a, double b) { return std::fabs(a - b) <= tolerance * (1.0 + std::fabs(b)); };
    // Status codes: 0 free, 1 basic, 2 at upper, 3 at lower, 4 superbasic, 5 fixed.
    auto placed = [&](int status, double value, double lower, double upper) {
        if (value < lower - tolerance * (1.0 + std::fabs(lower))) return false;
        if (value > upper + tolerance * (1.0 + std::fabs(upper))) return false;
        if (status == 2 || status == 5) return upper < infinity && near(value, upper);
        if (status == 3) return lower > -infinity && near(value, lower);
        return true;
    };
    // Reduced cost (in minimising form) fits the status; `scale` sizes the tolerance.
    auto signFits = [&](int status, double d, double lower, double upper, double scale) {
        const double t = tolerance * (1.0 + scale);
        if (lower > -infinity && upper < infinity && near(lower, upper)) return true;  // fixed: any sign
        switch (status) {
            case 2: return d <= t;
            case 3: return d >= -t;
            case 5: return true;
            default: return std::fabs(d) <= t;  // basic, free or superbasic
        }
    };
    std::vector<double> activity(rowCount, 0.0), scale(rowCount, 0.0);
    for (int j = 0; j < n; ++j) {
        if (!placed(colBasis[size_t(j)], x[size_t(j)], l[size_t(j)], u[size_t(j)])) return fail("column", j);
        double d = sense * c[size_t(j)], size = std::fabs(c[size_t(j)]);
        for (int k = starts[size_t(j)]; k < starts[size_t(j) + 1]; ++k) {
            const int i = index[size_t(k)];
            activity[size_t(i)] += values[size_t(k)] * x[size_t(j)];
            scale[size_t(i)] = std::max(scale[size_t(i)], std::fabs(values[size_t(k)] * x[size_t(j)]));
            d -= sense * values[size_t(k)] * y[size_t(i)];
            size = std::max(size, std::fabs(values[size_t(k)] * y[size_t(i)]));
        }
        if (!signFits(colBasis[size_t(j)], d, l[size_t(j)], u[size_t(j)], size)) return fail("reduced cost", j);
    }
    for (int i = 0; i < m; ++i) {
        const double t = tolerance * (1.0 + scale[size_t(i)]);
        const double a = activity[size_t(i)];
        if (a < L[size_t(i)] - t - tolerance * std::fabs(L[size_t(i)]) ||
            a > U[size_t(i)] + t + tolerance * std::fabs(U[size_t(i)]))
            return fail("row", i);
        const int s = rowBasis[size_t(i)];
        if ((s == 3 && !(L[size_t(i)] > -infinity && std::fabs(a - L[size_t(i)]) <= t + tolerance * std::fabs(L[size_t(i)]))) ||
            (s == 2 && !(U[size_t(i)] < infinity && std::fabs(a - U[size_t(i)]) <= t + tolerance * std::fabs(U[size_t(i)]))))
            return fail("row status", i);
        // The row's dual acts as the reduced cost of its activity.
        if (!signFits(s, sense * y[size_t(i)], L[size_t(i)], U[size_t(i)], 0.0)) return fail("row dual", i);
    }
    v.good = true;
    return v;
}

}  // namespace benchdata

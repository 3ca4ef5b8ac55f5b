#pragma once
// Whether a solved model that a set lists as infeasible has, in the answer its solve left, a
// point within the primal tolerance as the check of an OPTIMAL answer measures it: the model is
// then feasible within the tolerances, and no INFEASIBLE can be proven for it. The point is
// read through the C interface and measured on the model's data there by the checker written
// apart from the library (tests/CertificateChecker.h), never by the solver's own figures.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "CertificateChecker.h"
#include "tarvex.h"

namespace benchdata {

// The model as the interface gives it, in the checker's form (the objective is not needed).
inline std::optional<certcheck::Model> checkerModelOf(Tvx_Mdl* model) {
    const int n = Tvx_getNumCols(model), m = Tvx_getNumRows(model), nz = Tvx_getNumElements(model);
    if (n <= 0 || m < 0 || nz < 0) return std::nullopt;
    certcheck::Model g;
    g.n = n;
    g.m = m;
    std::vector<int> cols(static_cast<size_t>(n)), rows(static_cast<size_t>(m));
    for (int j = 0; j < n; ++j) cols[size_t(j)] = j;
    for (int i = 0; i < m; ++i) rows[size_t(i)] = i;
    g.starts.assign(size_t(n) + 1, 0);
    g.rows.assign(size_t(std::max(nz, 1)), 0);
    g.values.assign(size_t(std::max(nz, 1)), 0.0);
    g.colLower.assign(size_t(n), 0.0);
    g.colUpper.assign(size_t(n), 0.0);
    g.rowLower.assign(size_t(m), 0.0);
    g.rowUpper.assign(size_t(m), 0.0);
    g.cost.assign(size_t(n), 0.0);
    int total = 0;
    if (Tvx_getCols(model, n, cols.data(), g.starts.data(), g.rows.data(), g.values.data(), nz, &total) != 0 ||
        total != nz || Tvx_getLbs(model, n, cols.data(), g.colLower.data()) != 0 ||
        Tvx_getUbs(model, n, cols.data(), g.colUpper.data()) != 0)
        return std::nullopt;
    if (m > 0 && (Tvx_getLhss(model, m, rows.data(), g.rowLower.data()) != 0 ||
                  Tvx_getRhss(model, m, rows.data(), g.rowUpper.data()) != 0))
        return std::nullopt;
    return g;
}

// For an OPTIMAL or SUB-OPTIMAL status: the checker's figure ("largest miss ...") when the
// answer's point lies within `tolerance`; nothing for any other status or a point beyond it.
inline std::optional<std::string> feasibleWithinTolerance(Tvx_Mdl* model, double tolerance = 1e-6) {
    const int status = Tvx_getStatus(model);
    if (status != 1 && status != 5) return std::nullopt;
    const std::optional<certcheck::Model> g = checkerModelOf(model);
    if (!g) return std::nullopt;
    std::vector<double> x(size_t(g->n));
    if (Tvx_getRealAttrArray(model, "PrimalSoln", 0, g->n, x.data()) != 0) return std::nullopt;
    const certcheck::Verdict v = certcheck::pointWithinTolerance(*g, x, tolerance);
    if (!v.holds) return std::nullopt;
    return v.why;
}

}  // namespace benchdata

#pragma once
// The LP of a DIMACS min-cost-flow problem, built through the C interface: a column per arc
// with bounds [low, cap] and its cost, +1 in the head's row and -1 in the tail's (entries in
// row order), and an equality row per node whose right-hand side is minus its supply.
#include <string>
#include <vector>

#include "DimacsMinCostFlow.h"
#include "tarvex.h"

// Adds the rows and columns to an empty model; returns the interface's result code. With
// `named`, rows are named "n<node>" and columns "a<arc>" by the file's own numbers (from 1);
// otherwise they keep the model's default names.
inline int loadDimacsAsLp(Tvx_Mdl* model, const DimacsMinCostFlow& p, bool named = false) {
    const int n = p.nodeCount;
    const int m = int(p.tails.size());
    std::vector<double> rhs(static_cast<size_t>(n));
    for (int v = 0; v < n; ++v) rhs[size_t(v)] = -p.supply[size_t(v)];
    const std::vector<int> rowStarts(size_t(n) + 1, 0);
    std::vector<int> starts(size_t(m) + 1), rows(2 * size_t(m));
    std::vector<double> values(2 * size_t(m));
    for (int a = 0; a < m; ++a) {
        starts[size_t(a)] = 2 * a;
        const bool tailFirst = p.tails[size_t(a)] < p.heads[size_t(a)];
        rows[2 * size_t(a)] = tailFirst ? p.tails[size_t(a)] : p.heads[size_t(a)];
        rows[2 * size_t(a) + 1] = tailFirst ? p.heads[size_t(a)] : p.tails[size_t(a)];
        values[2 * size_t(a)] = tailFirst ? -1.0 : 1.0;
        values[2 * size_t(a) + 1] = tailFirst ? 1.0 : -1.0;
    }
    starts[size_t(m)] = 2 * m;
    std::vector<std::string> rowNames, columnNames;
    std::vector<const char*> rowPointers, columnPointers;
    if (named) {
        for (int v = 0; v < n; ++v) rowNames.push_back("n" + std::to_string(v + 1));
        for (int a = 0; a < m; ++a) columnNames.push_back("a" + std::to_string(a + 1));
        for (const std::string& name : rowNames) rowPointers.push_back(name.c_str());
        for (const std::string& name : columnNames) columnPointers.push_back(name.c_str());
    }
    if (int code = Tvx_addRows(model, n, rhs.data(), rhs.data(), rowStarts.data(), nullptr, nullptr,
                               named ? rowPointers.data() : nullptr))
        return code;
    return Tvx_addCols(model, m, p.lower.data(), p.capacity.data(), p.cost.data(), starts.data(), rows.data(),
                       values.data(), named ? columnPointers.data() : nullptr, nullptr);
}

#include "solver/MatrixProducts.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "model/ProblemData.h"

namespace Tarvo {

std::vector<double> transposedProduct(const ProblemData& problem, const std::vector<double>& y,
                                      std::vector<double>* terms) {
    const int32_t n = problem.numColumns();
    std::vector<double> w(size_t(n), 0.0);
    if (terms) terms->assign(size_t(n), 0.0);
    for (int32_t j = 0; j < n; ++j)
        for (int32_t k = problem.columnStarts()[j]; k < problem.columnStarts()[j + 1]; ++k) {
            const double term = problem.values()[k] * y[size_t(problem.rowIndices()[k])];
            w[size_t(j)] += term;
            if (terms) (*terms)[size_t(j)] += std::fabs(term);
        }
    return w;
}

std::vector<double> product(const ProblemData& problem, const std::vector<double>& d,
                            std::vector<double>* largest) {
    const int32_t n = problem.numColumns(), m = problem.numRows();
    std::vector<double> r(size_t(m), 0.0);
    if (largest) largest->assign(size_t(m), 0.0);
    for (int32_t j = 0; j < n; ++j)
        for (int32_t k = problem.columnStarts()[j]; k < problem.columnStarts()[j + 1]; ++k) {
            const double term = problem.values()[k] * d[size_t(j)];
            const size_t i = size_t(problem.rowIndices()[k]);
            r[i] += term;
            if (largest) (*largest)[i] = std::max((*largest)[i], std::fabs(term));
        }
    return r;
}

bool allFinite(const std::vector<double>& v) {
    for (double e : v)
        if (!std::isfinite(e)) return false;
    return true;
}

}  // namespace Tarvo

#pragma once
// The two products of a problem's constraint matrix the certificates are stored with: Aᵀy
// (the columns' part of a Farkas ray) and A d (the rows' part of a primal ray). One summation
// order for both the engines' rays and the verdict check's, so that the same y or d gives the
// same bits wherever it is recorded.
#include <vector>

namespace Tarvo {

class ProblemData;

// Aᵀy over the columns (y has one entry per row), summed over each column's entries in stored
// order; with Σ_i |a_ij y_i| in `terms` when given.
std::vector<double> transposedProduct(const ProblemData& problem, const std::vector<double>& y,
                                      std::vector<double>* terms = nullptr);

// A d over the rows (d has at least one entry per column), column by column in stored order;
// with the largest |a_ij d_j| of each row in `largest` when given.
std::vector<double> product(const ProblemData& problem, const std::vector<double>& d,
                            std::vector<double>* largest = nullptr);

// True when every entry of v is finite.
bool allFinite(const std::vector<double>& v);

}  // namespace Tarvo

#pragma once
// Weighted least-squares fit of log magnitudes over a bipartite set of lines:
//   minimise Σ w_e (ℓ_e − ρ_row(e) − γ_col(e))²
// solved by the conjugate-gradient recurrence of Curtis and Reid, whose steps alternate
// between the row unknowns and the column unknowns.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tarvo {

// The entries of one side, line by line: the other side's index and the weight of each,
// the weighted entry count of each line (0 replaced by 1) and its weighted log sum.
class LogFitSide {
public:
    void reserve(size_t lines, size_t entries);
    void add(int32_t other, double weight, double logValue) {
        others.push_back(other);
        weights.push_back(weight);
        lineCount_ += weight;
        lineSum_ += weight * logValue;
    }
    // Closes the current line; a held line keeps its unknown at 0 and has no residual.
    void endLine(bool held = false);
    int32_t lines() const { return int32_t(counts.size()); }
    // The total weight of the entries added so far.
    double totalWeight() const { return totalWeight_; }

    std::vector<int64_t> starts{0};
    std::vector<int32_t> others;
    std::vector<double> weights;
    std::vector<double> counts;
    std::vector<double> sums;
    std::vector<uint8_t> held;

private:
    double lineCount_ = 0.0;
    double lineSum_ = 0.0;
    double totalWeight_ = 0.0;
};

struct LogFitSystem {
    LogFitSide rows;
    LogFitSide columns;
};

// Solves the fit; the start takes the row means (or, with `columnsFirst`, the column means)
// and the other side at 0. The recurrence stops when the residual norm falls to
// `tolerance` (a share of the total weight, 1% for scaling), after a step cap far above
// what convergence needs, or when it breaks down numerically; in the last case both
// solutions are all zero and false is answered.
bool solveLogFit(const LogFitSystem& system, bool columnsFirst, std::vector<double>& rowSolution,
                 std::vector<double>& columnSolution, double tolerance = 0.01);

// factor = exp(−x), at least 1e-8; held lines get exactly 1. Writes `count` factors.
void logFitFactors(const std::vector<double>& solution, const std::vector<uint8_t>& held,
                   int32_t count, double* factors);

}  // namespace Tarvo

#include "solver/CutHelpers.h"

#include <algorithm>
#include <cmath>

#include "model/ProblemData.h"

namespace Tarvo {

double cutScaleFactor(const std::vector<double>& coefficients, double violation, double target, double& largest,
                      double minFactor, double maxFactor) {
    largest = 0.0;
    if (!(violation > 0.0) || !(target > 0.0) || coefficients.empty() || minFactor > 1.0 || maxFactor < 1.0)
        return 1.0;
    for (double c : coefficients) largest = std::max(largest, std::fabs(c));
    const double toThousand = 1000.0 / largest;
    const double towardsTarget = target / violation;
    const double ceiling = 1e5 / largest;
    double factor;
    if (toThousand < 1.0) factor = std::min(1.0, std::max({5e-4, towardsTarget, toThousand}));
    else if (towardsTarget <= 1.0) factor = 1.0;
    else factor = std::max(1.0, std::min({towardsTarget, toThousand, 2000.0}));
    return std::max(minFactor, std::min(maxFactor, std::min(ceiling, factor)));
}

double maxCutCosine(const std::vector<SparseCut>& storedCuts, int32_t count, const int32_t* columns,
                    const double* coefficients) {
    double squares = 0.0;
    for (int32_t k = 0; k < count; ++k) squares += coefficients[k] * coefficients[k];
    const double norm = std::sqrt(squares) + 1e-10;
    double best = 0.0;
    for (const SparseCut& cut : storedCuts) {
        double dot = 0.0, stored = 0.0;
        int32_t k = 0;
        for (const auto& [column, value] : cut) {
            stored += value * value;
            while (k < count && columns[k] < column) ++k;
            if (k < count && columns[k] == column) dot += value * coefficients[k++];
        }
        best = std::max(best, dot / ((std::sqrt(stored) + 1e-10) * norm));
    }
    return best;
}

bool addBoundTerm(double multiplier, double lower, double upper, double threshold, double& sum) {
    if (multiplier > threshold) {
        if (lower < -kProblemInfinity) return false;
        sum += lower * multiplier;
    } else if (multiplier < -threshold) {
        if (upper > kProblemInfinity) return false;
        sum += upper * multiplier;
    }
    return true;
}

}  // namespace Tarvo

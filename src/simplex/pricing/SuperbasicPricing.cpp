#include "simplex/pricing/SuperbasicPricing.h"

#include <cmath>

#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "simplex/SimplexSettings.h"
#include "simplex/lu/BasisFactor.h"

namespace Tarvo {

namespace {
}

SuperbasicPricing::SuperbasicPricing(int rows, int columns)
    : rows_(rows), columns_(columns), pickCounts_(size_t(rows) + size_t(columns), 0) {
    columnWork_.reserve(rows > 0 ? rows : 1);
}

void SuperbasicPricing::initialize(ProblemData& problem, SimplexMatrix& matrix, SimplexBasisFactor& factor,
                                   ModelResult& result, const SimplexSettings& settings, PrimalWorkStats*,
                                   std::mt19937&) {
    problem_ = &problem;
    matrix_ = &matrix;
    factor_ = &factor;
    result_ = &result;
    settings_ = &settings;
    std::fill(pickCounts_.begin(), pickCounts_.end(), 0);
    passes_ = 0;
    cursor_ = 0;
}

int SuperbasicPricing::selectEntering(int, UnpackedVector& work) {
    const int total = rows_ + columns_;
    const double tolerance = settings_->dualTolerance;
    const double* cost = problem_->objective();
    const int32_t* head = result_->basisHeader.data();
    for (;;) {
        if (cursor_ >= total) {
            if (passes_ >= 3) return -1;
            cursor_ = 0;
            ++passes_;
        }
        const int j = cursor_;
        const uint8_t s = result_->basis[size_t(j)];
        const bool skip = (result_->numMarks > 0 && result_->marks[size_t(j)]) ||
                          (passes_ == 0 && std::fabs(cost[j]) < 0.01 * tolerance) ||
                          (s != BasisStatus::Free && s != BasisStatus::Superbasic) ||
                          (s == BasisStatus::Free && pickCounts_[size_t(j)] > 1);
        if (skip) {
            ++cursor_;
            continue;
        }
        ++pickCounts_[size_t(j)];
        columnWork_.clear();
        if (j >= columns_) {
            columnWork_.indices[0] = j - columns_;
            columnWork_.values[0] = -1.0;
            columnWork_.count = 1;
        } else {
            const int32_t* starts = problem_->columnStarts();
            int count = 0;
            for (int k = starts[j]; k < starts[j + 1]; ++k) {
                if (problem_->values()[k] == 0.0) continue;
                columnWork_.indices[count] = problem_->rowIndices()[k];
                columnWork_.values[count] = problem_->values()[k];
                ++count;
            }
            columnWork_.count = count;
        }
        factor_->ftranPacked(work, columnWork_);
        double d = cost[j];
        for (int k = 0; k < columnWork_.count; ++k) d -= cost[head[columnWork_.indices[k]]] * columnWork_.values[k];
        result_->dual[size_t(j)] = d;
        columnWork_.clear();
        const bool free = problem_->lower()[j] < -kProblemInfinity && problem_->upper()[j] > kProblemInfinity;
        if (!free || std::fabs(d) > tolerance || (passes_ > 0 && std::fabs(d) > 1e-4 * tolerance)) return j;
        cursor_ = j + 1;
    }
}

}  // namespace Tarvo

#pragma once
// Small problem-data fixtures shared by the model tests.
#include <memory>
#include <utility>
#include <vector>

#include "model/ProblemData.h"

namespace fixtures {

constexpr double kInf = 1e101;

// A column-wise matrix with its bounds, objective and constant; builds any class.
struct LinearParts {
    int32_t n = 0, m = 0;
    std::vector<double> objective, columnUpper, columnLower, rowUpper, rowLower;
    std::vector<double> values;
    std::vector<int32_t> starts{0}, rows;
    double constant = 0.0;

    std::unique_ptr<Tarvo::ProblemData> linear() const {
        return std::make_unique<Tarvo::ProblemData>(
            n, m, objective.data(), columnUpper.data(), columnLower.data(), rowUpper.data(),
            rowLower.data(), int32_t(values.size()), values.data(), starts.data(), rows.data(),
            constant);
    }
    std::unique_ptr<Tarvo::QpProblemData> quadratic(const std::vector<double>& qValues,
                                                    const std::vector<int32_t>& qStarts,
                                                    const std::vector<int32_t>& qRows) const {
        return std::make_unique<Tarvo::QpProblemData>(
            n, m, objective.data(), columnUpper.data(), columnLower.data(), rowUpper.data(),
            rowLower.data(), int32_t(values.size()), values.data(), starts.data(), rows.data(),
            constant, int32_t(qValues.size()), qValues.data(), qStarts.data(), qRows.data());
    }
    std::unique_ptr<Tarvo::ConicProblemData> conic(const std::vector<Tarvo::ColumnCone>& cones) const {
        return std::make_unique<Tarvo::ConicProblemData>(
            n, m, objective.data(), columnUpper.data(), columnLower.data(), rowUpper.data(),
            rowLower.data(), int32_t(values.size()), values.data(), starts.data(), rows.data(),
            constant, cones.empty() ? nullptr : cones.data());
    }
    std::unique_ptr<Tarvo::MilpProblemData> milp(
        const std::vector<uint8_t>& integrality,
        const std::vector<Tarvo::IndicatorRecord>& indicators = {},
        const std::vector<const Tarvo::SosSet*>& sets = {}) const {
        return std::make_unique<Tarvo::MilpProblemData>(
            n, m, objective.data(), columnUpper.data(), columnLower.data(), rowUpper.data(),
            rowLower.data(), int32_t(values.size()), values.data(), starts.data(), rows.data(),
            constant, integrality.empty() ? nullptr : integrality.data(),
            int32_t(indicators.size()), indicators.data(), int32_t(sets.size()), sets.data());
    }
};

// Columns without entries and no rows.
inline LinearParts columnsOnly(std::vector<double> lower, std::vector<double> upper,
                               std::vector<double> cost) {
    LinearParts p;
    p.n = int32_t(cost.size());
    p.columnLower = std::move(lower);
    p.columnUpper = std::move(upper);
    p.objective = std::move(cost);
    p.starts.assign(size_t(p.n) + 1, 0);
    return p;
}

// Three columns, two rows:
//   row 0:  x0       + 2 x2   <= 6   (lower side infinite)
//   row 1:      3 x1 -   x2   =  2
// x0 in [0, 4], x1 in (-inf, 10], x2 in [-5, inf); costs 1, -2, 0.5; constant 1.5.
inline LinearParts smallLp() {
    LinearParts p;
    p.n = 3;
    p.m = 2;
    p.objective = {1.0, -2.0, 0.5};
    p.columnLower = {0.0, -kInf, -5.0};
    p.columnUpper = {4.0, 10.0, kInf};
    p.rowLower = {-kInf, 2.0};
    p.rowUpper = {6.0, 2.0};
    p.starts = {0, 1, 2, 4};
    p.rows = {0, 1, 0, 1};
    p.values = {1.0, 3.0, 2.0, -1.0};
    p.constant = 1.5;
    return p;
}

}  // namespace fixtures

#pragma once
// Problem data written as dense rows, for the presolver tests: a small model reads like the
// mathematics it stands for.
#include <memory>
#include <vector>

#include "model/ProblemData.h"
#include "model/ProblemFixtures.h"

namespace presolvefixture {

constexpr double kInf = fixtures::kInf;

// min cost.x over colLower <= x <= colUpper, rowLower <= rows x <= rowUpper; zeros of the
// dense rows are not stored.
struct DenseLp {
    std::vector<double> cost, colLower, colUpper;
    std::vector<std::vector<double>> rows;
    std::vector<double> rowLower, rowUpper;
    double constant = 0.0;

    fixtures::LinearParts parts() const {
        fixtures::LinearParts p;
        p.n = int32_t(cost.size());
        p.m = int32_t(rows.size());
        p.objective = cost;
        p.columnLower = colLower;
        p.columnUpper = colUpper;
        p.rowLower = rowLower;
        p.rowUpper = rowUpper;
        p.constant = constant;
        for (int32_t j = 0; j < p.n; ++j) {
            for (int32_t i = 0; i < p.m; ++i) {
                const double a = rows[size_t(i)][size_t(j)];
                if (a == 0.0) continue;
                p.rows.push_back(i);
                p.values.push_back(a);
            }
            p.starts.push_back(int32_t(p.rows.size()));
        }
        return p;
    }
    std::unique_ptr<Tarvo::ProblemData> linear() const { return parts().linear(); }
};

}  // namespace presolvefixture

#pragma once
// An independent check of an LP solution: violations measured from the model itself, not
// from anything the solver reports.
#include <algorithm>
#include <cmath>
#include <vector>

#include "model/ModelResult.h"
#include "model/ProblemData.h"

namespace solutioncheck {

namespace BasisStatus = Tarvo::BasisStatus;
using Tarvo::ProblemData;

// Largest violation of a solution against its model, measured from the model as the caller
// gives it (its own reading of the file, say).
struct Violations {
    double columnBound = 0.0;  // x outside [l, u]
    double rowSide = 0.0;      // A x outside the row sides
    double nonbasicOff = 0.0;  // nonbasic x away from the bound its code names
    double dualSign = 0.0;     // reduced costs and row duals of the wrong sign for their codes
    int basicCount = 0;
};

inline Violations measure(const ProblemData& p, const std::vector<double>& x, const std::vector<double>& y,
                   const std::vector<int>& columnCodes, const std::vector<int>& rowCodes) {
    const int n = p.numColumns(), m = p.numRows();
    Violations v;
    auto raise = [](double& field, double value) { field = std::max(field, value); };
    // Reduced costs c - Aᵀy and activities A x from the model's own matrix.
    std::vector<double> activity(size_t(m), 0.0), reduced(p.objective(), p.objective() + n);
    for (int j = 0; j < n; ++j)
        for (int k = p.columnStarts()[j]; k < p.columnStarts()[j + 1]; ++k) {
            activity[size_t(p.rowIndices()[k])] += p.values()[k] * x[size_t(j)];
            reduced[size_t(j)] -= p.values()[k] * y[size_t(p.rowIndices()[k])];
        }
    auto check = [&](double value, double lower, double upper, int code, double dual, double& boundField) {
        raise(boundField, lower - value);
        raise(boundField, value - upper);
        switch (code) {
        case BasisStatus::Basic:
            ++v.basicCount;
            raise(v.dualSign, std::fabs(dual));
            break;
        case BasisStatus::AtLower:
            raise(v.nonbasicOff, std::fabs(value - lower));
            raise(v.dualSign, -dual);
            break;
        case BasisStatus::AtUpper:
            raise(v.nonbasicOff, std::fabs(value - upper));
            raise(v.dualSign, dual);
            break;
        case BasisStatus::Fixed:
            raise(v.nonbasicOff, std::fabs(value - lower));
            break;
        default:  // free nonbasic at zero, or no vertex at all
            raise(v.nonbasicOff, code == BasisStatus::Free ? std::fabs(value) : 1e300);
            raise(v.dualSign, std::fabs(dual));
        }
    };
    for (int j = 0; j < n; ++j)
        check(x[size_t(j)], p.lower()[j], p.upper()[j], columnCodes[size_t(j)], reduced[size_t(j)], v.columnBound);
    for (int i = 0; i < m; ++i)
        check(activity[size_t(i)], p.lower()[n + i], p.upper()[n + i], rowCodes[size_t(i)], y[size_t(i)],
              v.rowSide);
    return v;
}

}  // namespace solutioncheck

#pragma once
// The objective of an LP point against a published optimum.
#include <algorithm>
#include <cmath>

#include "model/ProblemData.h"

namespace benchdata {

// objective = c'x plus the objective constant, error = |objective - optimum| / max(1, |optimum|).
// Published optima leave out the constant of an objective-row right-hand side (e226): such a
// model is also compared without it, and the closer of the two is kept.
inline void lpObjectiveError(const Tarvo::ProblemData& p, const double* x, double optimum, double& objective,
                             double& error) {
    double plain = 0.0;
    for (int32_t j = 0; j < p.numColumns(); ++j) plain += p.objective()[j] * x[j];
    objective = plain + p.lpObjectiveConstant();
    error = std::fabs(objective - optimum) / std::max(1.0, std::fabs(optimum));
    const double plainError = std::fabs(plain - optimum) / std::max(1.0, std::fabs(optimum));
    if (p.lpObjectiveConstant() != 0.0 && plainError < error) {
        objective = plain;
        error = plainError;
    }
}

}  // namespace benchdata

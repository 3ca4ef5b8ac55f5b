#pragma once
// ScalingRun slots for the scaling tests and a few badly scaled models.
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/ParameterTable.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "model/ProblemFixtures.h"
#include "scaling/ScalingContext.h"

namespace scalingtest {

// Counts its own destruction: a stand-in for the matrix operator and the basis factor.
struct Tracked {
    explicit Tracked(int* counter) : destroyed(counter) {}
    ~Tracked() { ++*destroyed; }
    int* destroyed;
};

// The slots of one run around a model the test owns.
struct ScalingRun {
    explicit ScalingRun(std::unique_ptr<Tarvo::ProblemData> model) : original(std::move(model)) {
        problem = original.get();
        context.problem = &problem;
        context.result = &result;
        context.matrixOperator = &matrixOperator;
        context.basisFactor = &basisFactor;
        context.parameters = &parameters;
    }
    ScalingRun(const ScalingRun&) = delete;
    ScalingRun& operator=(const ScalingRun&) = delete;

    // A result of the model's shape with the given status.
    Tarvo::ModelResult& makeResult(int32_t status) {
        ownedResult = std::make_unique<Tarvo::ModelResult>(original->numRows(),
                                                           original->numColumns());
        ownedResult->status = status;
        result = ownedResult.get();
        return *result;
    }
    void setInt(int key, int value) { parameters.setGeneralInt(key, value); }

    std::unique_ptr<Tarvo::ProblemData> original;
    Tarvo::ProblemData* problem = nullptr;
    std::unique_ptr<Tarvo::ModelResult> ownedResult;
    Tarvo::ModelResult* result = nullptr;
    Tarvo::SlotObject matrixOperator;
    Tarvo::SlotObject basisFactor;
    Tarvo::ParameterTable parameters;
    Tarvo::ScalingContext context;
};

// The arrays of a model, for bit-for-bit comparisons.
struct Snapshot {
    explicit Snapshot(const Tarvo::ProblemData& p)
        : values(p.values(), p.values() + p.numNonzeros()),
          lower(p.lower(), p.lower() + p.numColumns() + p.numRows()),
          upper(p.upper(), p.upper() + p.numColumns() + p.numRows()),
          objective(p.objective(), p.objective() + p.numColumns() + p.numRows()) {}
    bool operator==(const Snapshot& o) const {
        return bitsEqual(values, o.values) && bitsEqual(lower, o.lower) &&
               bitsEqual(upper, o.upper) && bitsEqual(objective, o.objective);
    }
    static bool bitsEqual(const std::vector<double>& a, const std::vector<double>& b) {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
    }
    std::vector<double> values, lower, upper, objective;
};

// The largest max |a| / min |a| over the non-zero entries of a model's matrix.
inline double entrySpread(const Tarvo::ProblemData& p) {
    double lo = 1e300, hi = 0.0;
    for (int32_t k = 0; k < p.numNonzeros(); ++k) {
        const double a = std::fabs(p.values()[k]);
        if (a == 0.0) continue;
        lo = std::min(lo, a);
        hi = std::max(hi, a);
    }
    return hi == 0.0 ? 1.0 : hi / lo;
}

// A dense m × n matrix by columns (zeros left out) with the given bounds and objective.
inline fixtures::LinearParts denseParts(int32_t m, int32_t n, const std::vector<double>& byRows) {
    fixtures::LinearParts p;
    p.m = m;
    p.n = n;
    p.starts.assign(1, 0);
    for (int32_t j = 0; j < n; ++j) {
        for (int32_t i = 0; i < m; ++i) {
            const double a = byRows[size_t(i) * size_t(n) + size_t(j)];
            if (a == 0.0) continue;
            p.values.push_back(a);
            p.rows.push_back(i);
        }
        p.starts.push_back(int32_t(p.values.size()));
    }
    p.objective.assign(size_t(n), 0.0);
    p.columnLower.assign(size_t(n), 0.0);
    p.columnUpper.assign(size_t(n), fixtures::kInf);
    p.rowLower.assign(size_t(m), -fixtures::kInf);
    p.rowUpper.assign(size_t(m), fixtures::kInf);
    return p;
}

// A 4 × 5 LP whose entries run from 1e-4 to 1e4, with spread bounds and costs, an
// infinite bound of each sign and a boxed column.
inline fixtures::LinearParts badlyScaledLp() {
    fixtures::LinearParts p = denseParts(4, 5, {
        1e4,  2e3,  0.0,  3e-2, 0.0,
        0.0,  5e-4, 1e-4, 0.0,  2.0,
        7e2,  0.0,  3e-3, 4e1,  0.0,
        0.0,  6e3,  0.0,  1e-2, 9e-4,
    });
    p.objective = {3e3, -2e-3, 5.0, 1e-1, -7e2};
    p.columnLower = {0.0, -fixtures::kInf, 1e-3, -40.0, 0.0};
    p.columnUpper = {2e4, 5e-2, fixtures::kInf, 40.0, 3e5};
    p.rowLower = {-fixtures::kInf, 1e-3, 2.0, -6e3};
    p.rowUpper = {8e4, 1e-3, fixtures::kInf, 6e3};
    return p;
}

}  // namespace scalingtest

#pragma once
// Runs of the IIS filters and the IIS computation on small problems the tests own, solved by
// the simplex flow or by a scripted oracle.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "solver/IisFilters.h"
#include "SolverTestSupport.h"
#include "core/RunControl.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "model/ProblemFixtures.h"

namespace iistest {

// A logger that keeps the lines written while it is not muted.
class MuteAwareLogger : public Tarvo::SolverLogger {
public:
    void writeLine(const std::string& text) override {
        if (!muted()) lines.push_back(text);
    }
    bool has(const std::string& text) const {
        for (const std::string& line : lines)
            if (line == text) return true;
        return false;
    }
    std::vector<std::string> lines;
};

// A run context over a problem of the test, with an empty result slot.
struct IisRun {
    explicit IisRun(const fixtures::LinearParts& parts)
        : problem(parts.linear()), objects(problem.get(), result, params, control, logger) {}
    Tarvo::RunContext& ctx() { return objects.context(); }

    std::unique_ptr<Tarvo::ProblemData> problem;
    Tarvo::ResultSlot result;
    Tarvo::ParameterTable params;
    Tarvo::RunControl control;
    MuteAwareLogger logger;
    Tarvo::RunObjects objects;
};

// Columns with the given bounds and zero cost, rows given densely as (lower, upper, coefficients).
struct DenseRow {
    double lower, upper;
    std::vector<double> coefficients;
};
inline fixtures::LinearParts denseLp(const std::vector<std::pair<double, double>>& columns,
                                     const std::vector<DenseRow>& rows) {
    fixtures::LinearParts p;
    p.n = int32_t(columns.size());
    p.m = int32_t(rows.size());
    p.objective.assign(columns.size(), 0.0);
    for (const auto& [lower, upper] : columns) {
        p.columnLower.push_back(lower);
        p.columnUpper.push_back(upper);
    }
    for (const DenseRow& row : rows) {
        p.rowLower.push_back(row.lower);
        p.rowUpper.push_back(row.upper);
    }
    for (int32_t j = 0; j < p.n; ++j) {
        for (int32_t i = 0; i < p.m; ++i) {
            const auto& coefficients = rows[size_t(i)].coefficients;
            if (size_t(j) < coefficients.size() && coefficients[size_t(j)] != 0.0) {
                p.rows.push_back(i);
                p.values.push_back(coefficients[size_t(j)]);
            }
        }
        p.starts.push_back(int32_t(p.rows.size()));
    }
    return p;
}

// Entries from plain indices.
inline std::vector<Tarvo::IisEntry> entries(const std::vector<int32_t>& indices) {
    std::vector<Tarvo::IisEntry> list;
    for (int32_t index : indices) list.push_back({index, 1});
    return list;
}

// The simplex flow, counting its solves.
struct CountingRunner {
    int solves = 0;
    Tarvo::IisSubproblemRunner runner() {
        return [this](Tarvo::RunContext& sub) {
            ++solves;
            Tarvo::runSimplexFlowOnSubproblem(sub);
        };
    }
};

}  // namespace iistest

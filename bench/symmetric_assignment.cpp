// Assignment-like linear programs with interchangeable columns, generated at run time, solved
// by the simplex flow with the model reducers on (the defaults) and off.
//
// G groups of k interchangeable workers share T tasks: x_gwt in [0, 1] is the share of task t
// that worker w of group g takes, at cost c_gt. Task t needs d_t (sum over all workers = d_t);
// worker w of group g carries at most cap_g (sum_t a_t x_gwt <= cap_g). The k workers of a
// group are indistinguishable, so every optimum comes in k! permuted copies per group. Columns
// G k T, rows T + G k.
//
// Usage: bench_symmetric_assignment [k ...]   (default k = 10 30 100 300 1000: 10^3 to 10^5
// columns with G = 5, T = 20). Prints a table and a CSV block.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchStats.h"
#include "ReducerReport.h"
#include "core/Logging.h"
#include "core/ParameterTable.h"
#include "core/RunControl.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "solver/RunObjects.h"
#include "solver/SimplexFlow.h"

namespace {

constexpr int kGroups = 5;
constexpr int kTasks = 20;
constexpr double kNoBound = 1e101;  // beyond the problem data's infinity

std::unique_ptr<Tarvo::ProblemData> assignmentModel(int k) {
    std::mt19937 generator(20261217u);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> cost(kGroups * kTasks), weight(kTasks), demand(kTasks), capacity(kGroups);
    for (double& c : cost) c = 1.0 + std::round(90.0 * unit(generator)) / 10.0;
    for (double& a : weight) a = 1.0 + std::round(20.0 * unit(generator)) / 10.0;
    for (double& d : demand) d = std::round((0.05 + 0.1 * unit(generator)) * kGroups * k);
    for (double& cap : capacity) cap = std::round(kTasks * (0.25 + 0.25 * unit(generator)));

    const int workers = kGroups * k;
    const int32_t n = workers * kTasks, m = kTasks + workers;
    std::vector<double> objective, lower(n, 0.0), upper(n, 1.0), rowLower, rowUpper, values;
    std::vector<int32_t> starts, rows;
    for (int g = 0; g < kGroups; ++g)
        for (int w = 0; w < k; ++w)
            for (int t = 0; t < kTasks; ++t) {
                starts.push_back(int32_t(rows.size()));
                objective.push_back(cost[g * kTasks + t]);
                rows.push_back(t), values.push_back(1.0);
                rows.push_back(kTasks + g * k + w), values.push_back(weight[t]);
            }
    starts.push_back(int32_t(rows.size()));
    for (int t = 0; t < kTasks; ++t) rowLower.push_back(demand[t]), rowUpper.push_back(demand[t]);
    for (int g = 0; g < kGroups; ++g)
        for (int w = 0; w < k; ++w) rowLower.push_back(-kNoBound), rowUpper.push_back(capacity[g]);
    return std::make_unique<Tarvo::ProblemData>(n, m, objective.data(), upper.data(), lower.data(), rowUpper.data(),
                                                rowLower.data(), int32_t(values.size()), values.data(), starts.data(),
                                                rows.data(), 0.0);
}

struct Outcome {
    int status = -1;
    double objective = NAN;
    double violation = NAN;  // largest bound or row violation of the returned columns
    int iterations = 0;
    double seconds = 0.0;
    std::string reducers;
};

// The largest violation of the column bounds and the row sides by x, recomputed from the model.
double violationOf(const Tarvo::ProblemData& p, const std::vector<double>& x) {
    const int32_t n = p.numColumns();
    std::vector<double> activity(size_t(p.numRows()), 0.0);
    double worst = 0.0;
    for (int32_t j = 0; j < n; ++j) {
        worst = std::max({worst, p.lower()[j] - x[j], x[j] - p.upper()[j]});
        for (int32_t e = p.columnStarts()[j]; e < p.columnStarts()[j + 1]; ++e)
            activity[size_t(p.rowIndices()[e])] += p.values()[e] * x[j];
    }
    for (int32_t i = 0; i < p.numRows(); ++i) {
        if (p.hasFiniteLower(n + i)) worst = std::max(worst, p.lower()[n + i] - activity[size_t(i)]);
        if (p.hasFiniteUpper(n + i)) worst = std::max(worst, activity[size_t(i)] - p.upper()[n + i]);
    }
    return worst;
}

Outcome solve(const Tarvo::ProblemData& model, bool reducersOn) {
    std::unique_ptr<Tarvo::ProblemData> problem = model.clone();
    Tarvo::ResultSlot result;
    Tarvo::ParameterTable params;
    for (int key : {int(Tarvo::GenInt::UniformRowReducer), int(Tarvo::GenInt::SplitMergeReducers),
                    int(Tarvo::GenInt::SingleLockReducer), int(Tarvo::GenInt::EquitablePartition)})
        params.setGeneralInt(key, reducersOn ? 1 : 0);
    Tarvo::RunControl control;
    Tarvo::SolverLogger logger;
    logger.setMuted(true);
    Outcome out;
    const ReducerSnapshot before(Tarvo::simplexFlowCounters());
    const auto start = std::chrono::steady_clock::now();
    {
        Tarvo::RunObjects objects(problem.get(), result, params, control, logger);
        Tarvo::AutoSimplexFlow flow;
        static_cast<Tarvo::IModule&>(flow).backward(objects.context());
    }
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    out.reducers = ReducerSnapshot(Tarvo::simplexFlowCounters()).since(before);
    if (!result) return out;
    out.status = result->status;
    out.iterations = result->simplexIterations;
    const int32_t n = model.numColumns();
    if (int64_t(result->primal.size()) < n) return out;
    double objective = 0.0;
    for (int32_t j = 0; j < n; ++j) objective += model.objective()[j] * result->primal[size_t(j)];
    out.objective = objective;
    out.violation = violationOf(model, result->primal);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes;
    for (int a = 1; a < argc; ++a) sizes.push_back(std::atoi(argv[a]));
    if (sizes.empty()) sizes = {10, 30, 100, 300, 1000};

    std::printf("%6s %8s %6s | %-6s %16s %8s %9s %-16s | %-6s %16s %8s %9s | %9s %8s\n", "k", "columns", "rows",
                "on", "objective", "iters", "time(s)", "reducers", "off", "objective", "iters", "time(s)", "relerr",
                "speedup");
    std::string csv = "k,columns,rows,status_on,objective_on,iterations_on,seconds_on,reducers_on,violation_on,"
                      "status_off,objective_off,iterations_off,seconds_off,relerror\n";
    std::vector<double> timesOn, timesOff;
    int agree = 0;
    for (int k : sizes) {
        const std::unique_ptr<Tarvo::ProblemData> model = assignmentModel(k);
        const Outcome on = solve(*model, true);
        const Outcome off = solve(*model, false);
        const double relError = std::fabs(on.objective - off.objective) / std::max(1.0, std::fabs(off.objective));
        const bool good = on.status == 1 && off.status == 1 && relError <= 1e-6 && on.violation <= 1e-6;
        agree += good;
        timesOn.push_back(on.seconds), timesOff.push_back(off.seconds);
        std::printf("%6d %8d %6d | %-6d %16.8e %8d %9.3f %-16s | %-6d %16.8e %8d %9.3f | %9.2e %8.1f%s\n", k,
                    model->numColumns(), model->numRows(), on.status, on.objective, on.iterations, on.seconds,
                    on.reducers.c_str(), off.status, off.objective, off.iterations, off.seconds, relError,
                    off.seconds / std::max(on.seconds, 1e-6), good ? "" : "  <--");
        std::fflush(stdout);
        char line[512];
        std::snprintf(line, sizeof line, "%d,%d,%d,%d,%.12e,%d,%.4f,%s,%.3e,%d,%.12e,%d,%.4f,%.3e\n", k,
                      model->numColumns(), model->numRows(), on.status, on.objective, on.iterations, on.seconds,
                      on.reducers.c_str(), on.violation, off.status, off.objective, off.iterations, off.seconds,
                      relError);
        csv += line;
    }
    std::printf("\n%d of %zu agree within 1e-6 (optimal both ways, feasible to 1e-6)\n", agree, sizes.size());
    std::printf("shifted geometric mean time (shift 1 s): on %.3f s, off %.3f s\n\n", shiftedGeometricMean(timesOn, 1.0),
                shiftedGeometricMean(timesOff, 1.0));
    std::fputs(csv.c_str(), stdout);
    return agree == int(sizes.size()) ? 0 : 1;
}

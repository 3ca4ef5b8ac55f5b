// Crossover from interior points of the Netlib problems. The optimum comes from a solve
// through the C interface (dual simplex, no presolve); the interior point keeps its
// complementarity products near mu = 1e-10: a variable with a reduced cost stays within
// mu / |d| of its bound, basic and degenerate variables move 1e-3 inside. Both start variants
// run (1: by column selection, 0: from the slack basis); each row gives the status the
// crossover module would set, the objective and its error against the published optimum,
// the number of basic variables, the pushes (iterations) and the time.
// Prints a table, the same as CSV, then per variant the count of optimal runs within 1e-6
// of the optimum and the shifted geometric mean of the times (shift 1 s).
// Usage: TARVEX_HOME=<installation> bench_crossover [problem name substrings ...]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchStats.h"
#include "NetlibOptima.h"
#include "core/Exceptions.h"
#include "core/Logging.h"
#include "core/ParameterTable.h"
#include "core/RunControl.h"
#include "io/MpsProblemData.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "simplex/SimplexMatrix.h"
#include "simplex/SolveStatistics.h"
#include "simplex/crossover/CrossoverEngine.h"
#include "simplex/lu/BasisFactor.h"
#include "tarvex.h"

namespace fs = std::filesystem;
using namespace Tarvo;

namespace {

// The optimum of the file by a solve through the C interface, in the problem data's terms:
// column values and row activities, reduced costs and row duals, statuses.
bool solveToOptimum(const std::string& file, const ProblemData& p, ModelResult& r) {
    const int n = p.numColumns(), m = p.numRows();
    std::vector<double> x(static_cast<size_t>(n)), y(static_cast<size_t>(m));
    std::vector<int> columns(static_cast<size_t>(n)), rows(static_cast<size_t>(m));
    Tvx_Mdl* model = nullptr;
    Tvx_createMdl(&model);
    Tvx_setLogToConsole(model, 0);
    const bool ok = Tvx_readProb(model, file.c_str()) == 0 && Tvx_setIntParam(model, "Presolve", 0) == 0 &&
                    Tvx_setIntParam(model, "Method", 1) == 0 && Tvx_solveProb(model) == 0 &&
                    Tvx_getStatus(model) == 1 && Tvx_getRealAttrArray(model, "PrimalSoln", 0, n, x.data()) == 0 &&
                    (m == 0 || Tvx_getRealAttrArray(model, "DualSoln", 0, m, y.data()) == 0) &&
                    Tvx_getIntAttrArray(model, "ColBasis", 0, n, columns.data()) == 0 &&
                    (m == 0 || Tvx_getIntAttrArray(model, "RowBasis", 0, m, rows.data()) == 0);
    Tvx_freeMdl(&model);
    if (!ok || p.maximise) return false;
    std::copy(x.begin(), x.end(), r.primal.begin());
    std::copy(y.begin(), y.end(), r.dual.begin() + n);
    r.computeRowActivities(p);
    r.computeReducedCosts(p);
    for (int j = 0; j < n; ++j) r.basis[size_t(j)] = uint8_t(columns[size_t(j)]);
    for (int i = 0; i < m; ++i) r.basis[size_t(n + i)] = uint8_t(rows[size_t(i)]);
    return true;
}

void pushIntoTheInterior(const ProblemData& p, ModelResult& r) {
    const double mu = 1e-10;
    const int total = p.numColumns() + p.numRows();
    for (int j = 0; j < total; ++j) {
        const double l = p.lower()[j], u = p.upper()[j];
        double& x = r.primal[size_t(j)];
        double& d = r.dual[size_t(j)];
        const bool lowerFinite = l > -1e100, upperFinite = u < 1e100;
        const bool withCost = r.basis[size_t(j)] != BasisStatus::Basic && std::fabs(d) > 1e-9;
        r.basis[size_t(j)] = BasisStatus::Superbasic;
        if (!lowerFinite && !upperFinite) {
            d = 0.0;
            continue;
        }
        const double width = lowerFinite && upperFinite ? u - l : 1e300;
        const double delta = std::min(withCost ? mu / std::fabs(d) : 1e-3, width / 3.0);
        if (lowerFinite && (!upperFinite || x - l <= u - x)) {
            x = std::max(x, l + delta);
            if (!withCost) d = mu / (x - l);
        } else {
            x = std::min(x, u - delta);
            if (!withCost) d = -mu / (u - x);
        }
    }
    r.status = ModelStatus::Unknown;
    r.simplexIterations = 0;
}

struct Outcome {
    int status = 0;
    double objective = 0.0;
    int basic = 0;
    int iterations = 0;
    double seconds = 0.0;
    std::string ending;
};

Outcome runCrossover(ProblemData& p, const ModelResult& start, int variant) {
    const int n = p.numColumns(), m = p.numRows();
    ParameterTable params;
    params.setSpxInt(SpxInt::MaxIterations, 200000);
    params.setFirstGeneralReal(600.0);
    RunControl control;
    SolverLogger logger;
    logger.setMuted(true);
    SolveStatistics pool;
    SimplexBasisFactor factor;
    const std::unique_ptr<SimplexMatrix> matrix = createSimplexMatrix(p);
    ModelResult r(start);
    if (variant == 0)
        for (int i = 0; i < m; ++i) r.basis[size_t(n + i)] = BasisStatus::Basic;
    CrossoverEngine engine(m, n, variant);
    Outcome o;
    const auto begin = std::chrono::steady_clock::now();
    try {
        engine.run(p, r, factor, *matrix, pool, params, &control, logger);
    } catch (CannotFindEnteringVarException&) {
        o.ending = "entering";
    } catch (CannotFindLeavingVarException&) {
        o.ending = "leaving";
    } catch (const std::exception& e) {
        o.ending = e.what()[0] ? e.what() : "failure";
    }
    o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const int dual = r.numDualInfeasibilities + r.numFreeDualInfeasibilities + r.numSuperbasicDualInfeasibilities;
    const bool normal = o.ending == "entering" || o.ending == "leaving";
    o.status = normal && r.numPrimalInfeasibilities == 0 && dual == 0 ? ModelStatus::Optimal : ModelStatus::Unknown;
    for (int j = 0; j < n; ++j) o.objective += p.objective()[j] * r.primal[size_t(j)];
    for (uint8_t s : r.basis) o.basic += s == BasisStatus::Basic;
    o.iterations = r.simplexIterations;
    return o;
}

struct Row {
    std::string problem;
    int variant;
    int rows;
    Outcome outcome;
    double error;
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> filters(argv + 1, argv + argc);
    std::vector<Row> rows;
    std::printf("%-16s %7s %6s %14s %9s %11s %8s %9s %s\n", "problem", "variant", "status", "objective", "rel.err",
                "basic/m", "pushes", "time(s)", "end");
    forEachMidSizeNetlib(filters, [&](const KnownOptimum& known, const std::string& path, ProblemData& problem) {
        const std::string name = known.file;
        ModelResult start(problem.numRows(), problem.numColumns());
        if (!solveToOptimum(path, problem, start)) {
            std::fprintf(stderr, "%s: no optimum to start from\n", name.c_str());
            return;
        }
        pushIntoTheInterior(problem, start);
        for (int variant : {1, 0}) {
            const Outcome o = runCrossover(problem, start, variant);
            const double objective = o.objective;  // the published optima are those of c x
            const double error = std::fabs(objective - known.optimum) / std::max(1.0, std::fabs(known.optimum));
            rows.push_back({name, variant, problem.numRows(), o, error});
            std::printf("%-16s %7d %6d %14.6e %9.2e %5d/%-5d %8d %9.3f %s\n", name.c_str(), variant, o.status,
                        objective, error, o.basic, problem.numRows(), o.iterations, o.seconds, o.ending.c_str());
            std::fflush(stdout);
        }
    });

    std::printf("\nproblem,variant,status,objective_error,basic,rows,pushes,seconds,end\n");
    for (const Row& r : rows)
        std::printf("%s,%d,%d,%.3e,%d,%d,%d,%.6f,%s\n", r.problem.c_str(), r.variant, r.outcome.status, r.error,
                    r.outcome.basic, r.rows, r.outcome.iterations, r.outcome.seconds, r.outcome.ending.c_str());

    std::printf("\n%-8s %8s %6s %14s\n", "variant", "optimal", "runs", "sgm time(s)");
    for (int variant : {1, 0}) {
        int optimal = 0, runs = 0;
        std::vector<double> times;
        for (const Row& r : rows) {
            if (r.variant != variant) continue;
            ++runs;
            if (r.outcome.status == ModelStatus::Optimal && r.error < 1e-6 && r.outcome.basic == r.rows) ++optimal;
            times.push_back(r.outcome.seconds);
        }
        std::printf("%-8d %8d %6d %14.4f\n", variant, optimal, runs, shiftedGeometricMean(times, 1.0));
    }
    return 0;
}


// The first-order solvers of linear models on the Netlib problems of up to 500 rows: the
// interior-point road ("Method" 2) through the interior-point driver with "IPM/Method" 3
// (semi-smooth Newton), 1 (idiot crash) and 2 (Douglas-Rachford splitting), interleaved per
// problem. The interior LP flow sets "IPM/Method" to 0 before it reaches the driver, so the
// benchmark holds the driver itself with the problem as read.
//
// Per problem and method: the status, the solver that finished, the objective, its relative
// error against the README optimum, iterations and wall time, and this program's own check
// of the solution the driver hands out (x and the row duals y): the largest violation of
// the rows and bounds over 1 + ||b||inf, of the reduced-cost signs (c - A'y) over
// 1 + ||c||inf, and the gap |P - D| / (1 + |P| + |D|) of the primal objective P and the
// dual objective D of y. The status is OPTIMAL only where all three meet the solver's
// stopping tolerance (1e-9 semi-smooth Newton, 1e-10 idiot crash, 1e-8 Douglas-Rachford).
//
//   bench_first_order_netlib [--max-rows N] [--only a,b] [--methods 3,1,2] [--timeout S]
//                            [--threads T] [--log] [data folder]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BenchExpectations.h"
#include "BenchHome.h"
#include "BenchStats.h"
#include "core/Logging.h"
#include "core/ParameterTable.h"
#include "core/RunControl.h"
#include "io/MpsProblemData.h"
#include "ipm/TvxIpsDriver.h"
#include "ipm/solver/TvxIpsBase.h"
#include "model/ProblemData.h"

using namespace Tarvo;

namespace {

struct Check {
    double primal = 1e300, dual = 1e300, gap = 1e300, objective = 0.0;
};

// The measures of (x, y) on the problem as read.
Check checkSolution(const ProblemData& p, const std::vector<double>& x, const std::vector<double>& y) {
    const int32_t n = p.numColumns(), m = p.numRows();
    const double* lower = p.lower();
    const double* upper = p.upper();
    const double* c = p.objective();
    std::vector<double> ax(size_t(m), 0.0), d(c, c + n);
    for (int32_t j = 0; j < n; ++j)
        for (int32_t q = p.columnStarts()[j]; q < p.columnStarts()[j + 1]; ++q) {
            const int32_t i = p.rowIndices()[q];
            ax[size_t(i)] += p.values()[q] * x[size_t(j)];
            d[size_t(j)] -= p.values()[q] * y[size_t(i)];
        }
    auto finite = [](double v) { return std::fabs(v) < kProblemInfinity; };
    double bNorm = 0.0, cNorm = 0.0, primalViolation = 0.0, dualViolation = 0.0, P = p.lpObjectiveConstant(),
           D = p.lpObjectiveConstant();
    for (int32_t j = 0; j < n; ++j) {
        cNorm = std::max(cNorm, std::fabs(c[j]));
        const double l = lower[j], u = upper[j], v = x[size_t(j)];
        if (finite(l)) primalViolation = std::max(primalViolation, l - v);
        if (finite(u)) primalViolation = std::max(primalViolation, v - u);
        P += c[j] * v;
        // A positive reduced cost rests on the lower bound, a negative one on the upper.
        const double dj = d[size_t(j)];
        if (dj > 0.0) {
            if (finite(l)) D += dj * l;
            else dualViolation = std::max(dualViolation, dj);
        } else if (dj < 0.0) {
            if (finite(u)) D += dj * u;
            else dualViolation = std::max(dualViolation, -dj);
        }
    }
    for (int32_t i = 0; i < m; ++i) {
        const double l = lower[n + i], u = upper[n + i], yi = y[size_t(i)];
        if (finite(l)) bNorm = std::max(bNorm, std::fabs(l));
        if (finite(u)) bNorm = std::max(bNorm, std::fabs(u));
        if (finite(l)) primalViolation = std::max(primalViolation, l - ax[size_t(i)]);
        if (finite(u)) primalViolation = std::max(primalViolation, ax[size_t(i)] - u);
        if (yi > 0.0) {
            if (finite(l)) D += yi * l;
            else dualViolation = std::max(dualViolation, yi);
        } else if (yi < 0.0) {
            if (finite(u)) D += yi * u;
            else dualViolation = std::max(dualViolation, -yi);
        }
    }
    Check k;
    k.objective = P;
    k.primal = primalViolation / (1.0 + bNorm);
    k.dual = dualViolation / (1.0 + cNorm);
    k.gap = std::fabs(P - D) / (1.0 + std::fabs(P) + std::fabs(D));
    return k;
}

double toleranceOf(int32_t method) { return method == 3 ? 1e-9 : method == 1 ? 1e-10 : 1e-8; }

struct Row {
    std::string problem, solver = "-", status = "ERROR";
    int32_t method = 0, m = 0, termination = 0, iterations = 0;
    int code = 0;
    double error = 1e300, seconds = 0.0;
    Check check;
};

Row solveWith(const std::string& name, const ProblemData& p, double optimum, int32_t method, double timeout,
              int32_t threads, bool log) {
    Row row;
    row.problem = name;
    row.method = method;
    row.m = p.numRows();
    ParameterTable params;
    params.setGeneralInt(GenInt::NumThreads, threads);
    params.setInt(kInteriorGroup, IpmInt::Method, method);
    params.setReal(kGeneralGroup, GenReal::MaxTime, timeout);
    RunControl control;
    SolverLogger logger;
    attachLogChannel(logger);
    logger.channel().setConsole(log ? 1 : 0);
    const auto t0 = std::chrono::steady_clock::now();
    try {
        TvxIpsDriver driver(IpsRunView{&p, &params, &control, &logger});
        row.code = driver.solve();
        row.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        row.termination = driver.terminationCode();
        row.iterations = driver.iterationCount();
        if (driver.solver()) row.solver = driver.solver()->methodName();
        std::vector<double> x(size_t(p.numColumns()), 0.0), y(size_t(p.numRows()), 0.0);
        // The point the driver hands out, whatever the result class says of it.
        if (row.code == 0) {
            (void)driver.copyPrimal(x.data());
            (void)driver.copyDual(y.data());
            row.check = checkSolution(p, x, y);
            row.error = std::fabs(row.check.objective - optimum) / std::max(1.0, std::fabs(optimum));
            const double tol = toleranceOf(method);
            row.status = row.check.primal <= tol && row.check.dual <= tol && row.check.gap <= tol ? "OPTIMAL" : "NOT-OPT";
        }
    } catch (const std::exception&) {
        row.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    releaseLogChannel(logger);
    return row;
}

}  // namespace

int main(int argc, char** argv) {
    int32_t maxRows = 500, threads = 1;
    double timeout = 60.0;
    bool log = false;
    std::string root = TARVEX_BENCH_DATA, only;
    std::vector<int32_t> methods{3, 1, 2};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--max-rows") == 0 && i + 1 < argc) maxRows = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) only = "," + std::string(argv[++i]) + ",";
        else if (std::strcmp(argv[i], "--timeout") == 0 && i + 1 < argc) timeout = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) threads = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--log") == 0) log = true;
        else if (std::strcmp(argv[i], "--methods") == 0 && i + 1 < argc) {
            methods.clear();
            std::stringstream list(argv[++i]);
            for (std::string item; std::getline(list, item, ',');) methods.push_back(std::atoi(item.c_str()));
        } else {
            root = argv[i];
        }
    }
    ensureBenchInstallationHome();
    std::printf("%-10s %4s %6s %-34s %-8s %4s %17s %9s %9s %9s %9s %6s %8s\n", "problem", "meth", "m", "solver", "status",
                "term", "objective", "rel err", "primal", "dual", "gap", "iter", "time s");
    std::vector<Row> rows;
    for (const auto& e : benchdata::readExpectations(root + "/README.md", "netlib")) {
        if (!e.hasOptimum) continue;
        const benchdata::RowName rowName = benchdata::rowNameOf(e.file);
        if (!benchdata::pickedByOnly(only, rowName)) continue;
        const std::unique_ptr<ProblemData> p = readMpsProblemData(root + "/netlib/" + e.file);
        if (!p || p->numRows() > maxRows) continue;
        for (const int32_t method : methods) {
            const Row r = solveWith(rowName.name, *p, e.optimum, method, timeout, threads, log);
            std::printf("%-10s %4d %6d %-34s %-8s %4d %17.9e %9.1e %9.1e %9.1e %9.1e %6d %8.3f\n", r.problem.c_str(),
                        r.method, r.m, r.solver.c_str(), r.status.c_str(), r.termination, r.check.objective, r.error,
                        r.check.primal, r.check.dual, r.check.gap, r.iterations, r.seconds);
            std::fflush(stdout);
            rows.push_back(r);
        }
    }
    std::printf("\nproblem,method,rows,solver,status,termination,objective,relative_error,primal,dual,gap,iterations,"
                "seconds\n");
    for (const Row& r : rows)
        std::printf("%s,%d,%d,%s,%s,%d,%.12e,%.3e,%.3e,%.3e,%.3e,%d,%.6f\n", r.problem.c_str(), r.method, r.m,
                    r.solver.c_str(), r.status.c_str(), r.termination, r.check.objective, r.error, r.check.primal,
                    r.check.dual, r.check.gap, r.iterations, r.seconds);
    std::printf("\n");
    for (const int32_t method : methods) {
        int optimal = 0, count = 0, within = 0;
        std::vector<double> times;
        for (const Row& r : rows) {
            if (r.method != method) continue;
            ++count;
            optimal += r.status == "OPTIMAL" ? 1 : 0;
            within += r.error <= 1e-6 ? 1 : 0;
            times.push_back(r.seconds);
        }
        std::printf("IPM/Method %d: OPTIMAL %d of %d, objective within 1e-6 of the optimum %d, shifted geometric mean "
                    "of the times (shift 1 s) %.4f s\n",
                    method, optimal, count, within, shiftedGeometricMean(times, 1.0));
    }
    return 0;
}

// Generated second-order cone programs in the manner of the CBLIB families, solved through the
// interior algorithm module with default parameters (the conic flow itself stops before the
// interior run). Each family is seeded and grows to thousands of variables; the optima are
// closed forms or planted through the optimality conditions (tests/ConicFamilies.h).
//
//   bench_socp_families [--only family[,family...]] [--largest N] [--threads T] [--csv out.csv] [--log]
//
// --log writes the runs' logs to standard error.
//
// Per problem: family, size, variables, rows, status, objective, the known optimum, the
// relative error, the largest violation of rows and cones, interior iterations, time. At the
// end: the count within 1e-6 (optimal, error and violation within 1e-6) and the shifted
// geometric mean of the times (shift 1 s).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "BenchStats.h"
#include "ConicFamilies.h"
#include "core/Logging.h"
#include "core/ParameterTable.h"
#include "core/RunControl.h"
#include "model/ModelResult.h"
#include "solver/InteriorAlgorithmModule.h"
#include "solver/RunObjects.h"

using namespace conicfamilies;

namespace {

// The run's log goes to standard error with --log; otherwise the logger is muted.
class BenchLogger : public Tarvo::SolverLogger {
public:
    explicit BenchLogger(bool show) : show_(show) { setMuted(!show); }
    void writeLine(const std::string& text) override {
        if (show_) std::fprintf(stderr, "%s\n", text.c_str());
    }

private:
    bool show_;
};

struct Problem {
    std::string family, size;
    std::function<double(ConicBuilder&)> make;  // builds and returns the optimum
};

std::vector<Problem> problems() {
    std::vector<Problem> list;
    auto name = [](std::initializer_list<int> v) {
        std::string s;
        for (const int x : v) {
            if (!s.empty()) s += 'x';
            s += std::to_string(x);
        }
        return s;
    };
    for (const auto& [rows, cols] : {std::pair{50, 10}, {200, 40}, {800, 100}, {2000, 200}})
        list.push_back({"least-squares", name({rows, cols}), [rows = rows, cols = cols](ConicBuilder& b) {
                            return leastSquares(b, rows, cols, uint32_t(rows + cols));
                        }});
    for (const int n : {10, 100, 1000, 5000})
        list.push_back({"rotated-split", name({n}), [n](ConicBuilder& b) { return rotatedEvenSplit(b, n); }});
    for (const int n : {10, 100, 1000, 5000})
        list.push_back({"rotated-many", name({n}), [n](ConicBuilder& b) { return manyRotatedCones(b, n); }});
    for (const auto& [n, rows, k] : {std::tuple{10, 20, 3}, {50, 100, 4}, {200, 400, 5}, {500, 1000, 5}})
        list.push_back({"robust-lp", name({n, rows, k}), [n = n, rows = rows, k = k](ConicBuilder& b) {
                            return robustLp(b, n, rows, k, uint32_t(7 * n + rows));
                        }});
    for (const auto& [n, k] : {std::pair{20, 5}, {100, 20}, {500, 50}, {2000, 100}})
        list.push_back({"portfolio", name({n, k}),
                        [n = n, k = k](ConicBuilder& b) { return portfolio(b, n, k, uint32_t(n + 3 * k)); }});
    return list;
}

const char* statusName(int32_t status) {
    switch (status) {
        case Tarvo::ModelStatus::Optimal: return "optimal";
        case Tarvo::ModelStatus::SubOptimal: return "suboptimal";
        default: return "other";
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::set<std::string> only;
    int largest = 4, threads = 1;
    bool showLog = false;
    FILE* csv = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--only" && i + 1 < argc) {
            std::stringstream list(argv[++i]);
            for (std::string item; std::getline(list, item, ',');) only.insert(item);
        } else if (a == "--largest" && i + 1 < argc) {
            largest = std::atoi(argv[++i]);
        } else if (a == "--threads" && i + 1 < argc) {
            threads = std::atoi(argv[++i]);
        } else if (a == "--log") {
            showLog = true;
        } else if (a == "--csv" && i + 1 < argc) {
            csv = std::fopen(argv[++i], "w");
        } else {
            std::fprintf(stderr, "usage: %s [--only family,...] [--largest N] [--threads T] [--csv out.csv] [--log]\n", argv[0]);
            return 2;
        }
    }
    if (csv) std::fprintf(csv, "family,size,variables,rows,status,objective,optimum,error,violation,iterations,seconds\n");
    std::printf("%-14s %-14s %7s %7s %-10s %18s %18s %9s %9s %5s %9s\n", "family", "size", "vars", "rows", "status",
                "objective", "optimum", "error", "violation", "iters", "seconds");
    std::vector<double> times;
    int within = 0, attempted = 0;
    std::string family;
    int index = 0;
    for (const Problem& p : problems()) {
        index = p.family == family ? index + 1 : 0;
        family = p.family;
        if ((!only.empty() && !only.count(p.family)) || index >= largest) continue;
        ConicBuilder b;
        const double optimum = p.make(b);
        std::unique_ptr<Tarvo::ConicProblemData> data = b.build();
        const std::unique_ptr<Tarvo::ProblemData> kept = data->clone();
        const auto& copy = static_cast<const Tarvo::ConicProblemData&>(*kept);
        Tarvo::ResultSlot result;
        Tarvo::ParameterTable params;
        Tarvo::RunControl control;
        BenchLogger logger(showLog);
        params.setGeneralInt(Tarvo::GenInt::NumThreads, threads);
        Tarvo::RunObjects run(data.get(), result, params, control, logger);
        std::string status = "exception";
        double objective = std::nan(""), violation = std::nan(""), error = std::nan("");
        int iterations = -1;
        const auto start = std::chrono::steady_clock::now();
        // The interior display writes to the console: away from the table unless --log.
        std::fflush(stdout);
        const int saved = showLog ? -1 : dup(STDOUT_FILENO);
        if (!showLog) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            close(null);
        }
        try {
            Tarvo::InteriorAlgorithm module;
            module.backward(run.context());
        } catch (const std::exception&) {
            status = "exception";
        }
        if (!showLog) {
            std::fflush(stdout);
            std::cout.flush();
            dup2(saved, STDOUT_FILENO);
            close(saved);
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++attempted;
        times.push_back(seconds);
        if (result) {
            status = statusName(result->status);
            iterations = result->interiorIterations;
            const std::vector<double> x(result->primal.begin(), result->primal.begin() + copy.numColumns());
            violation = conicViolation(copy, x, &objective);
            error = std::fabs(objective - optimum) / std::max(1.0, std::fabs(optimum));
            if (result->status == Tarvo::ModelStatus::Optimal && error <= 1e-6 && violation <= 1e-6) ++within;
        }
        std::printf("%-14s %-14s %7d %7d %-10s %18.10e %18.10e %9.2e %9.2e %5d %9.3f\n", p.family.c_str(), p.size.c_str(),
                    copy.numColumns(), copy.numRows(), status.c_str(), objective, optimum, error, violation, iterations,
                    seconds);
        std::fflush(stdout);
        if (csv)
            std::fprintf(csv, "%s,%s,%d,%d,%s,%.12e,%.12e,%.3e,%.3e,%d,%.4f\n", p.family.c_str(), p.size.c_str(),
                         copy.numColumns(), copy.numRows(), status.c_str(), objective, optimum, error, violation, iterations,
                         seconds);
    }
    const double sgm = shiftedGeometricMean(times, 1.0);
    std::printf("\n%d of %d within 1e-6; shifted geometric mean of times (shift 1 s): %.4f s\n", within, attempted, sgm);
    if (csv) {
        std::fprintf(csv, "# within,%d,of,%d,sgm,%.4f\n", within, attempted, sgm);
        std::fclose(csv);
    }
    return 0;
}

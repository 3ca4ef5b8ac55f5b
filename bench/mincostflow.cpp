// Solves every DIMACS min-cost-flow problem of a folder as an LP through the C interface
// with "EnableNetworkFlow" 1 (a column per arc with bounds [low, cap] and its cost, +1 in
// the head's row and -1 in the tail's; an equality row per node with right-hand side minus
// its DIMACS supply) and compares the cost with the README's optimal cost. Beside it, when
// LEMON's dimacs-solver is installed (Debian liblemon-utils), the time of its network
// simplex (set-up plus run) and its cost on the same file.
// Each solve is repeated (--repeat, default 3) and the best time of ours and of LEMON's is
// kept, which damps the noise of a shared machine.
// Prints a table and the same as CSV, the count of problems solved to their optimum, and
// the shifted geometric means of both times with shifts 1 s and 0.01 s.
// A second table solves every problem with "Method" 0 (contraction scaling) and "Method" 1
// (cost scaling), with the shifted geometric means of the two, and copies of every
// problem with the capacities dropped with the default "Method" and with "Method" 1,
// naming the algorithm that ran: the capacitated runs must reach the known optimum, the
// two runs of an uncapacitated copy must agree exactly.
// Usage: bench_mincostflow [data folder, default the mincostflow folder] [--csv out.csv]
//                          [--repeat k]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "BenchHome.h"
#include "BenchStats.h"
#include "DimacsLp.h"
#include "DimacsMinCostFlow.h"
#include "netflow/NetFlow.h"
#include "tarvex.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr const char* kLemonSolver = "/usr/bin/dimacs-solver";

// "| file | nodes | arcs | optimal cost |" rows of the mincostflow section of the README.
std::map<std::string, double> readOptima(const std::string& readme) {
    std::map<std::string, double> optima;
    std::ifstream in(readme);
    const std::regex row(R"(^\|\s*(\S+\.dmx)\s*\|\s*\d+\s*\|\s*\d+\s*\|\s*(-?\d+)\s*\|)");
    std::string line;
    std::smatch match;
    while (std::getline(in, line))
        if (std::regex_search(line, match, row)) optima[match[1]] = std::stod(match[2]);
    return optima;
}

struct Outcome {
    int code = 0;
    int status = 0;
    double cost = NAN;
    int iterations = 0;
    double seconds = 0.0;
};

// Builds the LP of the network through the interface and solves it with the "Method".
Outcome solveAsLp(const DimacsMinCostFlow& p, int method = -1) {
    Outcome out;
    Tvx_Env* env = nullptr;
    Tvx_Mdl* model = nullptr;
    if ((out.code = Tvx_createEnv(&env)) != 0) return out;
    if ((out.code = Tvx_createMdlWithEnv(&model, env)) != 0) {
        Tvx_freeEnv(&env);
        return out;
    }
    Tvx_setLogToConsole(model, 0);
    out.code = loadDimacsAsLp(model, p);
    if (out.code == 0) out.code = Tvx_setIntParam(model, "EnableNetworkFlow", 1);
    if (out.code == 0) out.code = Tvx_setIntParam(model, "Method", method);
    if (out.code == 0) {
        const auto start = std::chrono::steady_clock::now();
        out.code = Tvx_solveProb(model);
        out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    if (out.code == 0) {
        out.status = Tvx_getStatus(model);
        Tvx_getRealAttr(model, "PrimalObjVal", &out.cost);
        Tvx_getIntAttr(model, "SPX/NumIters", &out.iterations);
    }
    Tvx_freeMdl(&model);
    Tvx_freeEnv(&env);
    return out;
}

struct LemonOutcome {
    bool ran = false;
    double cost = NAN;
    double seconds = NAN;
};

// Runs "dimacs-solver -long FILE" (no shell) and reads its cost and network-simplex times.
LemonOutcome runLemon(const std::string& file) {
    LemonOutcome out;
    if (access(kLemonSolver, X_OK) != 0) return out;
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return out;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    std::string program = kLemonSolver, option = "-long", path = file;
    char* argv[] = {program.data(), option.data(), path.data(), nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, kLemonSolver, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(got));
    close(pipeEnds[0]);
    if (spawned != 0) return out;
    int status = 0;
    waitpid(child, &status, 0);
    std::smatch match;
    const std::regex cost(R"(Min flow cost: (-?[0-9.eE+]+))");
    const std::regex setup(R"(Setup NetworkSimplex class:.*real: ([0-9.eE+-]+)s)");
    const std::regex run(R"(Run NetworkSimplex:.*real: ([0-9.eE+-]+)s)");
    out.ran = true;
    if (std::regex_search(text, match, cost)) out.cost = std::stod(match[1]);
    double setupSeconds = NAN, runSeconds = NAN;
    if (std::regex_search(text, match, setup)) setupSeconds = std::stod(match[1]);
    if (std::regex_search(text, match, run)) runSeconds = std::stod(match[1]);
    out.seconds = setupSeconds + runSeconds;
    return out;
}

// The name of the algorithm the min-cost-flow solve runs for the problem and "Method"
// (the engine's own choice on the same data).
const char* algorithmName(const DimacsMinCostFlow& p, int method) {
    using namespace Tarvo;
    std::vector<double> supplies(p.supply.size());
    for (size_t v = 0; v < supplies.size(); ++v) supplies[v] = -p.supply[v];
    MinCostFlowProblem problem(p.tails, p.heads, p.lower, p.capacity, p.cost, supplies);
    problem.analyze();
    if (method > 0) return "cost scaling";
    if (method == 0) return problem.costStats.min >= 0.0 ? "contraction" : "cost scaling";
    switch (problem.chooseAlgorithm()) {
    case FlowAlgorithm::ZeroSupplyTest: return "zero supply";
    case FlowAlgorithm::Transportation: return "transportation";
    case FlowAlgorithm::ContractionScaling: return "contraction";
    case FlowAlgorithm::CostScaling: return "cost scaling";
    }
    return "?";
}

// The second table: "Method" 0 on the problem, the default and "Method" 1 on its copy
// without capacities. True when the first reaches the optimum and the other two agree.
// The best of `repeat` solves.
Outcome bestOf(const DimacsMinCostFlow& p, int method, int repeat) {
    Outcome best = solveAsLp(p, method);
    for (int k = 1; k < repeat; ++k) {
        const Outcome again = solveAsLp(p, method);
        if (again.code == best.code && again.seconds < best.seconds) best.seconds = again.seconds;
    }
    return best;
}

// The times of the two algorithms on the capacitated problems.
struct AlgorithmTimes {
    std::vector<double> contraction, costScaling;
};

bool otherRuns(const std::string& name, const DimacsMinCostFlow& problem, double optimum, int repeat,
               AlgorithmTimes& times, std::FILE* csv) {
    DimacsMinCostFlow open = problem;
    std::fill(open.capacity.begin(), open.capacity.end(), 1e20);
    const Outcome method0 = bestOf(problem, 0, repeat);
    const Outcome method1 = bestOf(problem, 1, repeat);
    times.contraction.push_back(method0.seconds);
    times.costScaling.push_back(method1.seconds);
    const Outcome openDefault = solveAsLp(open, -1);
    const Outcome openCostScaling = solveAsLp(open, 1);
    const auto atOptimum = [optimum](const Outcome& o) {
        return o.code == 0 && o.status == 1 && std::fabs(o.cost - optimum) <= 1e-9 * std::max(1.0, std::fabs(optimum));
    };
    const bool reached = atOptimum(method0) && atOptimum(method1);
    const bool agree = openDefault.code == 0 && openDefault.status == 1 && openCostScaling.code == 0 &&
                       openCostScaling.status == 1 && openDefault.cost == openCostScaling.cost;
    std::printf("%-14s %-12s %14.0f %9.4f %7d | %-12s %9.4f %7d | %-14s %14.0f %9.4f | %-14s %14.0f %9.4f%s\n",
                name.c_str(), algorithmName(problem, 0), method0.cost, method0.seconds, method0.iterations,
                algorithmName(problem, 1), method1.seconds, method1.iterations, algorithmName(open, -1), openDefault.cost,
                openDefault.seconds, algorithmName(open, 1), openCostScaling.cost, openCostScaling.seconds,
                reached && agree ? "" : "  <-- optimum missed or runs disagree");
    if (csv)
        std::fprintf(csv,
                     "%s,method0,%s,%d,%.1f,%.5f,method1,%s,%d,%.1f,%.5f,uncapped_default,%s,%d,%.1f,%.5f,"
                     "uncapped_method1,%s,%d,%.1f,%.5f\n",
                     name.c_str(), algorithmName(problem, 0), method0.status, method0.cost, method0.seconds,
                     algorithmName(problem, 1), method1.status, method1.cost, method1.seconds,
                     algorithmName(open, -1), openDefault.status, openDefault.cost, openDefault.seconds,
                     algorithmName(open, 1), openCostScaling.status, openCostScaling.cost, openCostScaling.seconds);
    return reached && agree;
}

}  // namespace

int main(int argc, char** argv) {
    ensureBenchInstallationHome();
    std::string folder = std::string(TARVEX_BENCH_DATA) + "/mincostflow";
    std::string csvPath;
    int repeat = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--csv" && i + 1 < argc) csvPath = argv[++i];
        else if (arg == "--repeat" && i + 1 < argc) repeat = std::max(1, std::atoi(argv[++i]));
        else folder = arg;
    }
    const std::map<std::string, double> optima = readOptima(fs::path(folder).parent_path() / "README.md");
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".dmx") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::fprintf(stderr, "no .dmx files in %s\n", folder.c_str());
        return 1;
    }

    std::FILE* csv = csvPath.empty() ? nullptr : std::fopen(csvPath.c_str(), "w");
    if (csv) std::fprintf(csv, "file,code,status,cost,optimum,relerror,iterations,seconds,lemon_cost,lemon_seconds\n");
    std::printf("%-14s %5s %6s %14s %14s %9s %7s %9s %14s %9s\n", "file", "code", "status", "cost", "optimum",
                "relerr", "iters", "time(s)", "lemon cost", "lemon(s)");
    std::vector<double> ours, lemon;
    int solved = 0;
    for (const fs::path& file : files) {
        const std::string name = file.filename().string();
        const DimacsMinCostFlow problem = readDimacsMinCostFlow(file.string());
        Outcome result = solveAsLp(problem);
        LemonOutcome peer = runLemon(file.string());
        for (int k = 1; k < repeat; ++k) {
            const Outcome again = solveAsLp(problem);
            if (again.code == result.code && again.seconds < result.seconds) result.seconds = again.seconds;
            const LemonOutcome peerAgain = runLemon(file.string());
            if (peerAgain.seconds < peer.seconds) peer.seconds = peerAgain.seconds;
        }
        const auto known = optima.find(name);
        const double optimum = known == optima.end() ? NAN : known->second;
        const double error = std::fabs(result.cost - optimum) / std::max(1.0, std::fabs(optimum));
        const bool ok = result.code == 0 && result.status == 1 && error <= 1e-9;
        solved += ok ? 1 : 0;
        ours.push_back(result.seconds);
        if (peer.ran && !std::isnan(peer.seconds)) lemon.push_back(peer.seconds);
        std::printf("%-14s %5d %6d %14.0f %14.0f %9.2e %7d %9.4f %14.0f %9.4f%s\n", name.c_str(), result.code,
                    result.status, result.cost, optimum, error, result.iterations, result.seconds, peer.cost,
                    peer.seconds, ok ? "" : "  <-- not solved to the optimum");
        if (csv)
            std::fprintf(csv, "%s,%d,%d,%.1f,%.1f,%.3e,%d,%.5f,%.1f,%.5f\n", name.c_str(), result.code, result.status,
                         result.cost, optimum, error, result.iterations, result.seconds, peer.cost, peer.seconds);
    }
    const double ours1 = shiftedGeometricMean(ours, 1.0), ours001 = shiftedGeometricMean(ours, 0.01);
    std::printf("\n%d of %zu solved to the known optimum\n", solved, files.size());
    std::printf("shifted geometric mean, ours:  %.4f s (shift 1 s), %.4f s (shift 0.01 s)\n", ours1, ours001);
    if (lemon.size() == files.size()) {
        const double lemon1 = shiftedGeometricMean(lemon, 1.0), lemon001 = shiftedGeometricMean(lemon, 0.01);
        std::printf("shifted geometric mean, LEMON: %.4f s (shift 1 s), %.4f s (shift 0.01 s)\n", lemon1, lemon001);
        std::printf("ratio ours / LEMON: %.2f (shift 1 s), %.2f (shift 0.01 s)\n", ours1 / lemon1, ours001 / lemon001);
        if (csv) std::fprintf(csv, "# lemon_sgm_1s,%.5f,lemon_sgm_0.01s,%.5f\n", lemon1, lemon001);
    } else {
        std::printf("LEMON's dimacs-solver not available: no side-by-side times\n");
    }
    if (csv) std::fprintf(csv, "# solved,%d,of,%zu,sgm_1s,%.5f,sgm_0.01s,%.5f\n", solved, files.size(), ours1, ours001);

    std::printf("\n%-14s %-12s %14s %9s %7s | %-12s %9s %7s | %-14s %14s %9s | %-14s %14s %9s\n", "file",
                "Method 0", "cost", "time(s)", "iters", "Method 1", "time(s)", "iters", "uncapped dflt", "cost",
                "time(s)", "uncapped M1", "cost", "time(s)");
    int consistent = 0;
    AlgorithmTimes times;
    for (const fs::path& file : files) {
        const std::string name = file.filename().string();
        const auto known = optima.find(name);
        consistent += otherRuns(name, readDimacsMinCostFlow(file.string()),
                                known == optima.end() ? NAN : known->second, repeat, times, csv)
                          ? 1
                          : 0;
    }
    std::printf("\n%d of %zu: \"Method\" 0 and 1 at the optimum and both uncapacitated runs in exact agreement\n",
                consistent, files.size());
    const double contraction1 = shiftedGeometricMean(times.contraction, 1.0);
    const double costScaling1 = shiftedGeometricMean(times.costScaling, 1.0);
    const double contraction001 = shiftedGeometricMean(times.contraction, 0.01);
    const double costScaling001 = shiftedGeometricMean(times.costScaling, 0.01);
    std::printf("shifted geometric mean, contraction scaling (Method 0): %.4f s (shift 1 s), %.4f s (shift 0.01 s)\n",
                contraction1, contraction001);
    std::printf("shifted geometric mean, cost scaling (Method 1):        %.4f s (shift 1 s), %.4f s (shift 0.01 s)\n",
                costScaling1, costScaling001);
    std::printf("ratio contraction / cost scaling: %.2f (shift 1 s), %.2f (shift 0.01 s)\n",
                contraction1 / costScaling1, contraction001 / costScaling001);
    if (csv)
        std::fprintf(csv, "# method0_sgm_1s,%.5f,method1_sgm_1s,%.5f,method0_sgm_0.01s,%.5f,method1_sgm_0.01s,%.5f\n",
                     contraction1, costScaling1, contraction001, costScaling001);
    if (csv) std::fclose(csv);
    return solved == int(files.size()) && consistent == int(files.size()) ? 0 : 1;
}

// Whole runs of the tarvex program on the DIMACS min-cost-flow problems of a folder, side by
// side with LEMON's network simplex (dimacs-solver from Debian's liblemon-utils).
//
// Every problem is written once as an MPS file by the library (a column "a<arc>" per arc with
// bounds [low, cap] and its cost, +1 in the head's row and -1 in the tail's; an equality row
// "n<node>" per node whose right-hand side is minus its DIMACS supply; arcs and nodes numbered
// as in the DIMACS file). Then, round after round, each
// problem is solved by one process of each program, interleaved (the order alternates by
// round), and the wall time of the whole process is taken: start-up, reading, the solve and
// the output included.
//   ours:  tarvex FILE.mps EnableNetworkFlow=1 NumThreads=1   (writes FILE.bas and FILE.sol)
//   LEMON: dimacs-solver -long FILE.dmx
// Per problem: the algorithm that ran (from our run's log), the objective of the .sol file
// against the README's optimal cost, LEMON's cost, both median times and their ratio; then
// the shifted geometric means of the medians (shifts 0.01 s and 1 s) and their ratio.
//
// A second table splits a run of ours into its steps, in process, best of the rounds:
// start-up (a process that only loads the library and prints the version), reading the MPS
// file, network detection, building the network, the algorithm, basis recovery, the rest
// of the solve call (parameters, problem data, the result), and writing the .bas and .sol
// files.
//
// With --methods, a third table solves every problem through the C interface with "Method"
// 0 and 1, and copies without capacities with the default and "Method" 1, naming the
// algorithm that ran in each.
//
// Usage: bench_mincostflow [data folder, default the mincostflow folder] [--rounds k]
//                          [--csv out.csv] [--methods] [--cli path to tarvex]
//                          [--keep: leave the written MPS files in place for profiling]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "BenchHome.h"
#include "BenchStats.h"
#include "DimacsLp.h"
#include "DimacsMinCostFlow.h"
#include "core/ParameterTable.h"
#include "io/MpsProblemData.h"
#include "model/ProblemData.h"
#include "netflow/NetFlow.h"
#include "solver/NetworkFlowModule.h"
#include "tarvex.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr const char* kLemonSolver = "/usr/bin/dimacs-solver";

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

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

struct Process {
    bool ran = false;
    int exitCode = -1;
    double seconds = NAN;
    std::string output;
};

// Runs the program with its arguments (no shell) in `folder` with one thread for OpenMP and
// BLAS, and takes the wall time from before the spawn until the process has been reaped.
Process runProcess(const std::vector<std::string>& args, const std::string& folder) {
    Process out;
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return out;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    const Clock::time_point start = Clock::now();
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    char buffer[4096];
    for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) out.output.append(buffer, size_t(got));
    close(pipeEnds[0]);
    if (spawned != 0) return out;
    int status = 0;
    waitpid(child, &status, 0);
    out.seconds = secondsSince(start);
    out.ran = true;
    out.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

double median(std::vector<double> values) {
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    const size_t k = values.size() / 2;
    return values.size() % 2 == 1 ? values[k] : 0.5 * (values[k - 1] + values[k]);
}

// The text after the first match of the pattern's group, or empty.
std::string find(const std::string& text, const std::regex& pattern) {
    std::smatch match;
    return std::regex_search(text, match, pattern) ? match[1].str() : std::string();
}

struct Problem {
    std::string name;
    fs::path dimacs, mps;
    DimacsMinCostFlow data;
    double optimum = NAN;
    std::vector<double> ours, lemon;
    std::string algorithm, status;
    double objective = NAN, lemonCost = NAN;
    bool solved = true;  // every run of ours optimal at the known optimum
};

// Writes the problem's LP as an MPS file through the library.
bool writeMps(const DimacsMinCostFlow& data, const fs::path& file) {
    Tvx_Env* env = nullptr;
    Tvx_Mdl* model = nullptr;
    if (Tvx_createEnv(&env) != 0) return false;
    bool ok = Tvx_createMdlWithEnv(&model, env) == 0;
    if (ok) {
        Tvx_setLogToConsole(model, 0);
        ok = loadDimacsAsLp(model, data, true) == 0 && Tvx_writeProb(model, file.c_str()) == 0;
        Tvx_freeMdl(&model);
    }
    Tvx_freeEnv(&env);
    return ok;
}

// One whole run of ours: status, objective and the algorithm from its files and log.
void runOurs(const std::string& cli, Problem& p) {
    const fs::path stem = p.mps.parent_path() / p.mps.stem();
    fs::remove(stem.string() + ".sol");
    fs::remove(stem.string() + ".bas");
    const Process run =
        runProcess({cli, p.mps.string(), "EnableNetworkFlow=1", "NumThreads=1"}, p.mps.parent_path().string());
    p.ours.push_back(run.seconds);
    static const std::regex algorithm(R"(Network flow algorithm: ([^\n.]+)\.)");
    static const std::regex objective(R"(PRIMAL OBJECTIVE\s*:\s*(\S+))");
    static const std::regex status(R"(PROBLEM STATUS\s*:\s*(\S+))");
    const std::string used = find(run.output, algorithm);
    p.algorithm = used.empty() ? "?" : used;
    if (run.output.find("did not prove its flow optimal") != std::string::npos) p.algorithm += " + simplex";
    std::ifstream sol(stem.string() + ".sol");
    std::stringstream text;
    text << sol.rdbuf();
    const std::string value = find(text.str(), objective);
    p.objective = value.empty() ? NAN : std::stod(value);
    p.status = find(text.str(), status);
    const bool atOptimum = std::fabs(p.objective - p.optimum) <= 1e-9 * std::max(1.0, std::fabs(p.optimum));
    p.solved = p.solved && run.exitCode == 0 && p.status == "OPTIMAL" && atOptimum;
}

void runLemon(Problem& p) {
    const Process run = runProcess({kLemonSolver, "-long", p.dimacs.string()}, p.mps.parent_path().string());
    static const std::regex cost(R"(Min flow cost: (-?[0-9.eE+]+))");
    const std::string value = find(run.output, cost);
    if (run.ran && !value.empty()) p.lemonCost = std::stod(value);
    p.lemon.push_back(run.seconds);
}

// ---------------------------------------------------------------- steps of one run

struct Steps {
    double startup = INFINITY, read = INFINITY, detect = INFINITY, build = INFINITY, algorithm = INFINITY,
           basis = INFINITY, rest = INFINITY, write = INFINITY;
    void keepBest(const Steps& s) {
        startup = std::min(startup, s.startup);
        read = std::min(read, s.read);
        detect = std::min(detect, s.detect);
        build = std::min(build, s.build);
        algorithm = std::min(algorithm, s.algorithm);
        basis = std::min(basis, s.basis);
        rest = std::min(rest, s.rest);
        write = std::min(write, s.write);
    }
    double total() const { return startup + read + detect + build + algorithm + basis + rest + write; }
};

// The steps of one run of ours, in process: the C interface for reading, solving and
// writing, the engine's own calls on the same model for the parts of the solve.
Steps measureSteps(const std::string& cli, const Problem& p, const fs::path& folder) {
    Steps s;
    s.startup = runProcess({cli, "--version"}, folder.string()).seconds;

    Tvx_Env* env = nullptr;
    Tvx_Mdl* model = nullptr;
    Tvx_createEnv(&env);
    Tvx_createMdlWithEnv(&model, env);
    Tvx_setLogToConsole(model, 0);
    Clock::time_point start = Clock::now();
    Tvx_readProb(model, p.mps.c_str());
    s.read = secondsSince(start);
    Tvx_setIntParam(model, "EnableNetworkFlow", 1);
    Tvx_setIntParam(model, "NumThreads", 1);
    start = Clock::now();
    Tvx_solveProb(model);
    const double solve = secondsSince(start);
    const fs::path stem = folder / ("steps_" + p.name);
    start = Clock::now();
    Tvx_writeSoln(model, (stem.string() + ".bas").c_str());
    Tvx_writeSoln(model, (stem.string() + ".sol").c_str());
    s.write = secondsSince(start);
    Tvx_freeMdl(&model);
    Tvx_freeEnv(&env);
    fs::remove(stem.string() + ".bas");
    fs::remove(stem.string() + ".sol");

    // The solve's parts on the same model.
    using namespace Tarvo;
    const std::unique_ptr<ProblemData> lp = readMpsProblemData(p.mps.string(), nullptr);
    const ParameterTable params;
    start = Clock::now();
    const std::unique_ptr<MinCostFlow> module = detectMinCostFlow(*lp, params);
    const double detectAndBuild = secondsSince(start);
    std::vector<double> supplies(p.data.supply.size());
    for (size_t v = 0; v < supplies.size(); ++v) supplies[v] = -p.data.supply[v];
    start = Clock::now();
    MinCostFlowProblem problem(p.data.tails, p.data.heads, p.data.lower, p.data.capacity, p.data.cost, supplies);
    s.build = secondsSince(start);
    s.detect = std::max(0.0, detectAndBuild - s.build);
    start = Clock::now();
    problem.analyze();
    const MinCostFlowOptions options;
    int32_t outcome = problem.solveAuto(options);
    s.algorithm = secondsSince(start);
    start = Clock::now();
    if (outcome == MinCostFlowStatus::Optimal || outcome == MinCostFlowStatus::NotProven) {
        problem.flow.resize(size_t(problem.arcCount), 0.0);
        problem.potential.resize(problem.supplies.size(), 0.0);
        problem.finishSolution();
    }
    s.basis = secondsSince(start);
    s.rest = std::max(0.0, solve - (detectAndBuild + s.algorithm + s.basis));
    return s;
}

// ---------------------------------------------------------------- "Method" 0 and 1

struct Outcome {
    int code = 0;
    int status = 0;
    double cost = NAN;
    double seconds = 0.0;
    std::string algorithm;
};

void collect(const char* line, void* data) { static_cast<std::string*>(data)->append(line); }

// Builds the LP through the interface and solves it with the "Method"; the algorithm that
// ran comes from the log.
Outcome solveAsLp(const DimacsMinCostFlow& p, int method) {
    Outcome out;
    Tvx_Env* env = nullptr;
    Tvx_Mdl* model = nullptr;
    if ((out.code = Tvx_createEnv(&env)) != 0) return out;
    if ((out.code = Tvx_createMdlWithEnv(&model, env)) != 0) {
        Tvx_freeEnv(&env);
        return out;
    }
    std::string log;
    Tvx_setLogToConsole(model, 0);
    Tvx_setLogCallback(model, collect, &log);
    out.code = loadDimacsAsLp(model, p);
    if (out.code == 0) out.code = Tvx_setIntParam(model, "EnableNetworkFlow", 1);
    if (out.code == 0) out.code = Tvx_setIntParam(model, "Method", method);
    if (out.code == 0) out.code = Tvx_setIntParam(model, "NumThreads", 1);
    if (out.code == 0) {
        const Clock::time_point start = Clock::now();
        out.code = Tvx_solveProb(model);
        out.seconds = secondsSince(start);
    }
    if (out.code == 0) {
        out.status = Tvx_getStatus(model);
        Tvx_getRealAttr(model, "PrimalObjVal", &out.cost);
    }
    static const std::regex algorithm(R"(Network flow algorithm: ([^\n.]+)\.)");
    out.algorithm = find(log, algorithm);
    if (log.find("did not prove its flow optimal") != std::string::npos) out.algorithm += " + simplex";
    Tvx_freeMdl(&model);
    Tvx_freeEnv(&env);
    return out;
}

bool methodRuns(const Problem& p, std::FILE* csv) {
    DimacsMinCostFlow open = p.data;
    std::fill(open.capacity.begin(), open.capacity.end(), 1e20);
    const Outcome method0 = solveAsLp(p.data, 0), method1 = solveAsLp(p.data, 1);
    const Outcome openDefault = solveAsLp(open, -1), openMethod1 = solveAsLp(open, 1);
    const auto atOptimum = [&p](const Outcome& o) {
        return o.code == 0 && o.status == 1 && std::fabs(o.cost - p.optimum) <= 1e-9 * std::max(1.0, std::fabs(p.optimum));
    };
    const bool agree = openDefault.code == 0 && openDefault.status == 1 && openMethod1.code == 0 &&
                       openMethod1.status == 1 &&
                       std::fabs(openDefault.cost - openMethod1.cost) <= 1e-9 * std::max(1.0, std::fabs(openDefault.cost));
    const bool ok = atOptimum(method0) && atOptimum(method1) && agree;
    std::printf("%-14s %-25s %8.4f | %-25s %8.4f | %-29s %15.0f %8.4f | %-25s %15.0f %8.4f%s\n", p.name.c_str(),
                method0.algorithm.c_str(), method0.seconds, method1.algorithm.c_str(), method1.seconds,
                openDefault.algorithm.c_str(), openDefault.cost, openDefault.seconds, openMethod1.algorithm.c_str(),
                openMethod1.cost, openMethod1.seconds, ok ? "" : "  <-- optimum missed or runs disagree");
    if (csv)
        std::fprintf(csv, "%s,method0,%s,%.5f,method1,%s,%.5f,uncapped_default,%s,%.1f,%.5f,uncapped_method1,%s,%.1f,%.5f\n",
                     p.name.c_str(), method0.algorithm.c_str(), method0.seconds, method1.algorithm.c_str(),
                     method1.seconds, openDefault.algorithm.c_str(), openDefault.cost, openDefault.seconds,
                     openMethod1.algorithm.c_str(), openMethod1.cost, openMethod1.seconds);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    ensureBenchInstallationHome();
    ::setenv("OMP_NUM_THREADS", "1", 1);
    ::setenv("OPENBLAS_NUM_THREADS", "1", 1);
    std::string folder = std::string(TARVEX_BENCH_DATA) + "/mincostflow";
    std::string csvPath;
    std::string cli = (fs::canonical("/proc/self/exe").parent_path().parent_path() / "apps" / "tarvex").string();
    int rounds = 5;
    bool methods = false;
    bool keepFiles = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--csv" && i + 1 < argc) csvPath = argv[++i];
        else if (arg == "--rounds" && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--cli" && i + 1 < argc) cli = argv[++i];
        else if (arg == "--keep") keepFiles = true;
        else if (arg == "--methods") methods = true;
        else if (arg == "--help" || arg == "-h") {
            std::printf("usage: bench_mincostflow [data folder] [--rounds k] [--csv out.csv] [--methods] "
                        "[--cli path to tarvex] [--keep]\n");
            return 0;
        } else folder = arg;
    }
    // The runs start in the problems' folder: a relative program path is taken from here.
    std::error_code ignored;
    cli = fs::absolute(cli, ignored).string();
    if (!fs::is_directory(folder, ignored)) {
        std::fprintf(stderr, "no data folder at %s\n", folder.c_str());
        return 1;
    }
    if (access(cli.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "no tarvex program at %s (build tarvex_cli or give --cli)\n", cli.c_str());
        return 1;
    }
    const bool haveLemon = access(kLemonSolver, X_OK) == 0;
    const std::map<std::string, double> optima = readOptima(fs::path(folder).parent_path() / "README.md");
    const fs::path work = fs::temp_directory_path() / ("tarvex_mincostflow_" + std::to_string(getpid()));
    fs::create_directories(work);

    std::vector<Problem> problems;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".dmx") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        Problem p;
        p.name = file.stem().string();
        p.dimacs = file;
        p.mps = work / (p.name + ".mps");
        p.data = readDimacsMinCostFlow(file.string());
        const auto known = optima.find(file.filename().string());
        p.optimum = known == optima.end() ? NAN : known->second;
        if (!writeMps(p.data, p.mps)) {
            std::fprintf(stderr, "cannot write %s\n", p.mps.c_str());
            return 1;
        }
        problems.push_back(std::move(p));
    }
    if (problems.empty()) {
        std::fprintf(stderr, "no .dmx files in %s\n", folder.c_str());
        return 1;
    }

    // Interleaved rounds of whole runs.
    for (int r = 0; r < rounds; ++r)
        for (Problem& p : problems) {
            if (r % 2 == 0 || !haveLemon) {
                runOurs(cli, p);
                if (haveLemon) runLemon(p);
            } else {
                runLemon(p);
                runOurs(cli, p);
            }
        }

    std::FILE* csv = csvPath.empty() ? nullptr : std::fopen(csvPath.c_str(), "w");
    if (csv) std::fprintf(csv, "file,algorithm,status,objective,optimum,ours_median_s,lemon_cost,lemon_median_s\n");
    std::printf("whole runs, median of %d interleaved rounds (wall seconds)\n", rounds);
    std::printf("%-14s %-27s %-9s %14s %14s %9s %9s %6s\n", "file", "algorithm (ours)", "status", "objective",
                "LEMON cost", "ours(s)", "LEMON(s)", "ratio");
    std::vector<double> ours, lemon;
    int solved = 0;
    for (const Problem& p : problems) {
        const double o = median(p.ours), l = median(p.lemon);
        ours.push_back(o);
        if (haveLemon) lemon.push_back(l);
        solved += p.solved ? 1 : 0;
        std::printf("%-14s %-27s %-9s %14.0f %14.0f %9.4f %9.4f %6.2f%s\n", p.name.c_str(), p.algorithm.c_str(),
                    p.status.c_str(), p.objective, p.lemonCost, o, l, o / l,
                    p.solved ? "" : "  <-- not solved to the known optimum");
        if (csv)
            std::fprintf(csv, "%s,%s,%s,%.1f,%.1f,%.5f,%.1f,%.5f\n", p.name.c_str(), p.algorithm.c_str(),
                         p.status.c_str(), p.objective, p.optimum, o, p.lemonCost, l);
    }
    std::printf("\n%d of %zu solved to the known optimum in every run\n", solved, problems.size());
    const double ours001 = shiftedGeometricMean(ours, 0.01), ours1 = shiftedGeometricMean(ours, 1.0);
    std::printf("shifted geometric mean, ours:  %.4f s (shift 0.01 s), %.4f s (shift 1 s)\n", ours001, ours1);
    if (haveLemon) {
        const double lemon001 = shiftedGeometricMean(lemon, 0.01), lemon1 = shiftedGeometricMean(lemon, 1.0);
        std::printf("shifted geometric mean, LEMON: %.4f s (shift 0.01 s), %.4f s (shift 1 s)\n", lemon001, lemon1);
        std::printf("ratio ours / LEMON: %.2f (shift 0.01 s), %.2f (shift 1 s)\n", ours001 / lemon001, ours1 / lemon1);
        if (csv) std::fprintf(csv, "# sgm_0.01s,ours,%.5f,lemon,%.5f,ratio,%.3f\n", ours001, lemon001, ours001 / lemon001);
    } else {
        std::printf("LEMON's dimacs-solver not available: no side-by-side times\n");
    }

    // Where the time of a run of ours goes.
    std::printf("\nsteps of a run of ours, in process, best of %d (seconds)\n", rounds);
    std::printf("%-14s %8s %8s %8s %8s %8s %8s %8s %8s %8s\n", "file", "start-up", "read", "detect", "build",
                "solve", "basis", "rest", "output", "total");
    Steps sum{0, 0, 0, 0, 0, 0, 0, 0};
    for (const Problem& p : problems) {
        Steps best;
        for (int r = 0; r < rounds; ++r) best.keepBest(measureSteps(cli, p, work));
        std::printf("%-14s %8.4f %8.4f %8.4f %8.4f %8.4f %8.4f %8.4f %8.4f %8.4f\n", p.name.c_str(), best.startup,
                    best.read, best.detect, best.build, best.algorithm, best.basis, best.rest, best.write,
                    best.total());
        sum.startup += best.startup;
        sum.read += best.read;
        sum.detect += best.detect;
        sum.build += best.build;
        sum.algorithm += best.algorithm;
        sum.basis += best.basis;
        sum.rest += best.rest;
        sum.write += best.write;
    }
    const double total = sum.total();
    std::printf("%-14s %7.1f%% %7.1f%% %7.1f%% %7.1f%% %7.1f%% %7.1f%% %7.1f%% %7.1f%% %8.4f\n", "share of sum",
                100 * sum.startup / total, 100 * sum.read / total, 100 * sum.detect / total, 100 * sum.build / total,
                100 * sum.algorithm / total, 100 * sum.basis / total, 100 * sum.rest / total,
                100 * sum.write / total, total);

    bool consistent = true;
    if (methods) {
        std::printf("\n%-14s %-25s %8s | %-25s %8s | %-29s %15s %8s | %-25s %15s %8s\n", "file", "\"Method\" 0",
                    "time(s)", "\"Method\" 1", "time(s)", "uncapacitated, default", "cost", "time(s)",
                    "uncapacitated, \"Method\" 1", "cost", "time(s)");
        for (const Problem& p : problems) consistent = methodRuns(p, csv) && consistent;
    }
    if (csv) std::fclose(csv);
    if (keepFiles) std::printf("MPS files kept in %s\n", work.c_str());
    else fs::remove_all(work);
    return solved == int(problems.size()) && consistent ? 0 : 1;
}

// The first-order SDP solvers on SDPLIB through the interior-point driver with its defaults:
// the structure switch sends classes 1, 2 and 6 to the low-rank solver and 3 and 7 to the
// augmented-Lagrangian solver; problems of other classes are left out (listed as such).
// Beside each solve, CSDP (`csdp F out`) and SDPA (`sdpa -ds F -o out -numThreads 1`) as
// programs, interleaved per problem, everything on one thread (OPENBLAS_NUM_THREADS and
// OMP_NUM_THREADS 1, "NumThreads" 1). Per problem: the class, the solver that ran, status
// (OPTIMAL when the run converged and its objective lies within the solver's stopping
// tolerance 1e-5 of the README value, relative to max(1, |value|), plus half a unit of the
// value's last printed digit), termination, objective, relative error, outer iterations and the wall time of reading and solving; the peers'
// times and errors. Then the counts and the shifted geometric means (shift 1 s) with the
// ratios against each peer.
//
//   bench_sdp_first_order [--only a,b] [--skip a,b] [--rounds R] [--timeout S] [--no-peers]
//                         [--log] [--with-maxG60] [data folder]
//
// maxG60 (one block of order 7000: a conic model of 49 million columns, about 6 GB) is left
// out unless --with-maxG60 is given. --rounds repeats each solve and keeps the fastest time.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "BenchHome.h"
#include "BenchStats.h"
#include "DataFiles.h"
#include "ipm/SdplibSupport.h"
#include "core/Logging.h"
#include "core/ParameterTable.h"
#include "core/RunControl.h"
#include "ipm/TvxIpsDriver.h"
#include "ipm/solver/TvxSdpBase.h"
#include "model/ProblemData.h"

using namespace Tarvo;

namespace {

constexpr double kTolerance = 1e-5;

// A README value and half a unit of its last printed digit (the values carry 4 to 7
// significant digits, so a correct solve can differ from one by that much).
struct Known {
    double value = 0.0;
    double halfUnit = 0.0;
};

std::map<std::string, Known> readOptima(const std::string& readme) {
    std::map<std::string, Known> known;
    std::ifstream in(readme);
    std::string line;
    bool inSection = false;
    const std::regex row(R"(^\| ([^ |]+)\.dat-s \| \d+ \| \d+ \| ([-+0-9.eE]+))");
    while (std::getline(in, line)) {
        if (line.rfind("## ", 0) == 0) inSection = line.rfind("## sdplib", 0) == 0;
        std::smatch m;
        if (!inSection || !std::regex_search(line, m, row)) continue;
        const std::string text = m[2];
        Known k;
        k.value = std::strtod(text.c_str(), nullptr);
        const size_t e = text.find_first_of("eE");
        const std::string mantissa = text.substr(0, e);
        const size_t dot = mantissa.find('.');
        const int decimals = dot == std::string::npos ? 0 : int(mantissa.size() - dot - 1);
        const int exponent = e == std::string::npos ? 0 : std::atoi(text.c_str() + e + 1);
        k.halfUnit = 0.5 * std::pow(10.0, exponent - decimals);
        known[m[1]] = k;
    }
    return known;
}

double relativeError(double value, double known) { return std::fabs(value - known) / std::max(1.0, std::fabs(known)); }

// The tolerance on the relative error against a README value: the solver's 1e-5 plus the
// value's own rounding.
double toleranceOf(const Known& k) { return kTolerance + k.halfUnit / std::max(1.0, std::fabs(k.value)); }

struct Ours {
    int32_t problemClass = -1;
    std::string solver = "-", status = "NONE";
    int code = 0, termination = 0, iterations = 0;
    double objective = 0.0, error = 1e300, seconds = 0.0;
};

// The structure class and the solver the driver's load picks, without solving.
std::pair<int32_t, std::string> loadedSolver(const ProblemData& p) {
    ParameterTable params;
    params.setGeneralInt(GenInt::NumThreads, 1);
    RunControl control;
    SolverLogger logger;
    attachLogChannel(logger);
    logger.channel().setConsole(0);
    std::pair<int32_t, std::string> found{-1, "-"};
    {
        TvxIpsDriver driver(IpsRunView{&p, &params, &control, &logger});
        if (driver.setParamsV3() == 0 && driver.loadModel() == 0 && driver.solver()) {
            found.first = driver.solver()->sdpStructureClass();
            if (dynamic_cast<TvxSdpAls*>(driver.solver())) found.second = "TvxSdpAls";
            else if (dynamic_cast<TvxSdpLrs*>(driver.solver())) found.second = "TvxSdpLrs";
            else found.second = "other";
        }
    }
    releaseLogChannel(logger);
    return found;
}

Ours solveOurs(const std::string& path, const Known& known, double timeout, bool log) {
    Ours o;
    const auto t0 = std::chrono::steady_clock::now();
    const std::unique_ptr<ProblemData> p = sdptest::readSdpaProblem(path);
    ParameterTable params;
    params.setGeneralInt(GenInt::NumThreads, 1);
    params.setReal(kGeneralGroup, GenReal::MaxTime, timeout);
    RunControl control;
    SolverLogger logger;
    attachLogChannel(logger);
    logger.channel().setConsole(log ? 1 : 0);
    {
        TvxIpsDriver driver(IpsRunView{p.get(), &params, &control, &logger});
        o.code = driver.solve();
        o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        o.termination = driver.terminationCode();
        o.iterations = driver.iterationCount();
        if (auto* sdp = dynamic_cast<TvxSdpBase*>(driver.solver())) {
            o.problemClass = sdp->problemClass;
            o.solver = dynamic_cast<TvxSdpAls*>(sdp) ? "TvxSdpAls" : dynamic_cast<TvxSdpLrs*>(sdp) ? "TvxSdpLrs" : "other";
            o.objective = sdp->primalObjective;
            o.error = relativeError(o.objective, known.value);
            const bool converged = o.code == 0 && o.termination == kTermOptimal && sdp->resultClass == 0;
            o.status = converged ? (o.error <= toleranceOf(known) ? "OPTIMAL" : "OPT-FAR") : "NOT-OPT";
        }
    }
    releaseLogChannel(logger);
    return o;
}

struct Peer {
    bool ran = false, solved = false;
    double objective = 0.0, error = 1e300, seconds = 0.0;
};

// Runs a program with its output into a file, at most `timeout` seconds; the wall time.
double runProgram(const std::vector<std::string>& argv, const std::string& output, double timeout, bool& finished) {
    std::fflush(stdout);
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        FILE* f = std::freopen(output.c_str(), "w", stdout);
        (void)f;
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    finished = false;
    int status = 0;
    for (;;) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        const double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (r == pid) {
            finished = WIFEXITED(status);
            return dt;
        }
        if (dt > timeout) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return dt;
        }
        usleep(2000);
    }
}

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::optional<double> numberAfter(const std::string& text, const std::string& label) {
    const size_t at = text.rfind(label);
    if (at == std::string::npos) return std::nullopt;
    return std::strtod(text.c_str() + at + label.size(), nullptr);
}

Peer runCsdp(const std::string& path, const Known& known, double timeout) {
    Peer p;
    bool finished = false;
    const std::string out = "/tmp/tarvex_bench_csdp.txt";
    p.seconds = runProgram({"csdp", path, "/tmp/tarvex_bench_csdp.sol"}, out, timeout, finished);
    p.ran = true;
    const std::string text = slurp(out);
    const auto primal = numberAfter(text, "Primal objective value:");
    if (primal) {
        p.objective = *primal;
        p.error = relativeError(p.objective, known.value);
    }
    p.solved = finished && text.find("Success: SDP solved") != std::string::npos && p.error <= toleranceOf(known);
    return p;
}

Peer runSdpa(const std::string& path, const Known& known, double timeout) {
    Peer p;
    bool finished = false;
    const std::string out = "/tmp/tarvex_bench_sdpa.txt";
    p.seconds = runProgram({"sdpa", "-ds", path, "-o", "/tmp/tarvex_bench_sdpa.out", "-numThreads", "1"}, out, timeout,
                           finished);
    p.ran = true;
    const std::string text = slurp(out);
    const auto primal = numberAfter(text, "objValPrimal =");
    if (primal) {
        p.objective = *primal;
        p.error = relativeError(p.objective, known.value);
    }
    p.solved = finished && text.find("pdOPT") != std::string::npos && p.error <= toleranceOf(known);
    return p;
}

std::string listOf(const std::string& text) { return text.empty() ? "" : "," + text + ","; }

}  // namespace

int main(int argc, char** argv) {
    // One thread everywhere: the peers inherit it, OpenBLAS and OpenMP read it at their start.
    setenv("OPENBLAS_NUM_THREADS", "1", 1);
    setenv("OMP_NUM_THREADS", "1", 1);
    std::string root = TARVEX_BENCH_DATA, only, skip;
    int rounds = 1;
    double timeout = 600.0;
    bool peers = true, log = false, withLargest = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) only = listOf(argv[++i]);
        else if (std::strcmp(argv[i], "--skip") == 0 && i + 1 < argc) skip = listOf(argv[++i]);
        else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--timeout") == 0 && i + 1 < argc) timeout = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--no-peers") == 0) peers = false;
        else if (std::strcmp(argv[i], "--log") == 0) log = true;
        else if (std::strcmp(argv[i], "--with-maxG60") == 0) withLargest = true;
        else root = argv[i];
    }
    ensureBenchInstallationHome();
    const std::map<std::string, Known> known = readOptima(root + "/README.md");
    std::printf("%-10s %5s %-10s %-8s %4s %16s %9s %5s %9s | %9s %9s | %9s %9s\n", "problem", "class", "solver", "status",
                "term", "objective", "rel err", "iter", "time s", "csdp s", "csdp err", "sdpa s", "sdpa err");
    struct Row {
        std::string name;
        Ours ours;
        Peer csdp, sdpa;
    };
    std::vector<Row> rows;
    std::vector<std::string> leftOut;
    for (const auto& file : datafiles::filesIn(root + "/sdplib", {".dat-s"})) {
        const std::string name = file.stem().string();
        if (!only.empty() && only.find("," + name + ",") == std::string::npos) continue;
        if (skip.find("," + name + ",") != std::string::npos) continue;
        if (name == "maxG60" && !withLargest) {
            leftOut.push_back(name + " (class 1; not run without --with-maxG60: a conic model of 49 million columns)");
            continue;
        }
        const auto k = known.find(name);
        if (k == known.end()) continue;  // the infeasible pair has no value
        {
            const std::unique_ptr<ProblemData> p = sdptest::readSdpaProblem(file.string());
            const auto [cls, solver] = loadedSolver(*p);
            if (solver != "TvxSdpAls" && solver != "TvxSdpLrs") {
                leftOut.push_back(name + " (class " + std::to_string(cls) + ": the interior-point solver)");
                continue;
            }
        }
        Row row{name, Ours{}, Peer{}, Peer{}};
        for (int r = 0; r < rounds; ++r) {
            // Interleaved: the order rotates with the round.
            for (int s = 0; s < 3; ++s) {
                const int which = (s + r) % 3;
                if (which == 0) {
                    Ours o = solveOurs(file.string(), k->second, timeout, log);
                    if (r == 0 || o.seconds < row.ours.seconds) row.ours = o;
                } else if (peers && which == 1) {
                    Peer c = runCsdp(file.string(), k->second, timeout);
                    if (r == 0 || c.seconds < row.csdp.seconds) row.csdp = c;
                } else if (peers) {
                    Peer c = runSdpa(file.string(), k->second, timeout);
                    if (r == 0 || c.seconds < row.sdpa.seconds) row.sdpa = c;
                }
            }
        }
        const Ours& o = row.ours;
        std::printf("%-10s %5d %-10s %-8s %4d %16.8e %9.2e %5d %9.3f | %9.3f %9.2e | %9.3f %9.2e\n", name.c_str(),
                    o.problemClass, o.solver.c_str(), o.status.c_str(), o.termination, o.objective, o.error,
                    o.iterations, o.seconds, row.csdp.seconds, row.csdp.error, row.sdpa.seconds, row.sdpa.error);
        std::fflush(stdout);
        rows.push_back(row);
    }
    std::printf("\nproblem,class,solver,status,termination,objective,relative_error,iterations,seconds,csdp_seconds,"
                "csdp_error,sdpa_seconds,sdpa_error\n");
    int optimal = 0, csdpSolved = 0, sdpaSolved = 0;
    std::vector<double> ours, csdp, sdpa;
    for (const Row& r : rows) {
        const Ours& o = r.ours;
        std::printf("%s,%d,%s,%s,%d,%.12e,%.3e,%d,%.6f,%.6f,%.3e,%.6f,%.3e\n", r.name.c_str(), o.problemClass,
                    o.solver.c_str(), o.status.c_str(), o.termination, o.objective, o.error, o.iterations, o.seconds,
                    r.csdp.seconds, r.csdp.error, r.sdpa.seconds, r.sdpa.error);
        optimal += o.status == "OPTIMAL" ? 1 : 0;
        csdpSolved += r.csdp.solved ? 1 : 0;
        sdpaSolved += r.sdpa.solved ? 1 : 0;
        // A run that did not reach the value counts at the time limit.
        ours.push_back(o.status == "OPTIMAL" ? o.seconds : timeout);
        csdp.push_back(r.csdp.solved ? r.csdp.seconds : timeout);
        sdpa.push_back(r.sdpa.solved ? r.sdpa.seconds : timeout);
    }
    for (const std::string& s : leftOut) std::printf("left out: %s\n", s.c_str());
    const double g = shiftedGeometricMean(ours, 1.0);
    std::printf("\nOPTIMAL within %.0e (plus the README rounding) of the README value: %d of %zu\n", kTolerance, optimal,
                rows.size());
    std::printf("shifted geometric mean of the times (shift 1 s; a miss counts %.0f s): ours %.4f s\n", timeout, g);
    if (peers) {
        const double gc = shiftedGeometricMean(csdp, 1.0), gs = shiftedGeometricMean(sdpa, 1.0);
        std::printf("  CSDP %.4f s (%d solved), ratio ours/CSDP %.3f\n", gc, csdpSolved, g / gc);
        std::printf("  SDPA %.4f s (%d solved), ratio ours/SDPA %.3f\n", gs, sdpaSolved, g / gs);
    }
    return 0;
}

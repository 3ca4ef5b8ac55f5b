// SDPLIB through the C interface against CSDP and SDPA, interleaved per problem, all on one
// thread (OPENBLAS_NUM_THREADS=1; the program restarts itself with it when it is not set).
//
//   bench_sdplib [--only a,b] [--skip a,b] [--timeout S] [--runs default,held,presolve2] [--no-peers]
//                [--csv out.csv]
//
// Ours runs twice: with the library's defaults ("default": the structure switch may hand a
// problem to the first-order solvers the library offers for it) and with the interior-point
// solver held on every problem ("held": a solver factory without switch targets installed
// through the driver's seam). The run "presolve2" (--runs default,presolve2) solves with
// "Presolve" 2, which lets the SDP flow try the symmetry reduction; per problem it prints
// whether the reduction applied, the unreduced and reduced dimensions and its time against
// the default run's. Peers: `csdp F out` and `sdpa -ds F -o out -numThreads 1`.
// Per problem and solver: status, primal and dual objective, relative error against the
// README's optimum, the DIMACS errors (SDPA: its primal and dual feasibility errors and its
// relative gap), iterations and wall time; then the counts of problems solved to the README
// value (for ours also the problems that meet the README's digits where the peers' own values
// lie more than 1e-6 apart, so that no value is within 1e-6 of both) and the shifted geometric
// means (shift 1 s) of the times with their ratios.
// Peak memory ("peak KB"): GNU time's %M of each run, ours and the peers' alike. Each run is
// started by /usr/bin/time, whose own small process forks it: a child forked from this program
// would carry this program's resident pages (its heap grows with the peers' solution files) and
// the kernel counts them in the child's peak across exec. Ours runs in this program started
// again for the one solve (through the C interface, as above), its outcome through a pipe.
// Without /usr/bin/time the figure is the forked child's own (wait4's ru_maxrss). The summary
// gives, per run of ours, the largest ratio of its peak to SDPA's.
#include <sys/resource.h>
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
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "BenchHome.h"
#include "BenchStats.h"
#include "DataFiles.h"
#include "ipm/TvxSolverFactory.h"
#include "tarvex.h"

namespace {

const std::string kData = TARVEX_BENCH_DATA;

// The README's value of a problem: a number with its significant digits, or a status text.
struct Known {
    double value = 0.0;
    int digits = 0;
    std::string status;  // "dual infeasible" / "primal infeasible" for the two infeasible ones
};

std::map<std::string, Known> readKnown() {
    std::map<std::string, Known> known;
    std::ifstream in(kData + "/README.md");
    std::string line;
    bool inSection = false;
    const std::regex row(R"(^\| ([^ |]+)\.dat-s \| \d+ \| \d+ \| ([^ |]+)( [^|]*)?\|)");
    while (std::getline(in, line)) {
        if (line.rfind("## ", 0) == 0) inSection = line.rfind("## sdplib", 0) == 0;
        std::smatch m;
        if (!inSection || !std::regex_search(line, m, row)) continue;
        Known k;
        const std::string text = m[2];
        char* end = nullptr;
        k.value = std::strtod(text.c_str(), &end);
        if (end == text.c_str()) {
            k.status = text + std::string(m[3]);
            k.status.erase(k.status.find_last_not_of(' ') + 1);
        } else {
            const std::string mantissa = text.substr(0, text.find_first_of("eE"));
            for (char c : mantissa) k.digits += std::isdigit(static_cast<unsigned char>(c)) ? 1 : 0;
            // Leading zeros of the mantissa are not significant.
            for (char c : mantissa) {
                if (c == '0') --k.digits;
                else if (c != '-' && c != '.' && c != '+') break;
            }
        }
        known[m[1]] = k;
    }
    return known;
}

// One solve by one solver.
struct Outcome {
    std::string status = "NONE";
    std::optional<double> primal, dual;
    std::string errors = "-";  // DIMACS (ours, CSDP) or SDPA's feasibility errors and gap
    int iterations = -1;
    double seconds = 0.0;
    long peakKb = -1;     // the solving process's peak resident set, -1 when unknown
    std::string printed;  // what the solve wrote to standard output (the reductions' lines)
};

double relativeError(double value, double known) { return std::fabs(value - known) / std::max(1.0, std::fabs(known)); }

// ---- Ours through the C interface --------------------------------------------------------

struct LogCapture {
    std::string text;
    static void onLine(const char* line, void* data) { static_cast<LogCapture*>(data)->text += line; }
};

std::optional<double> numberAfter(const std::string& text, const std::string& label) {
    const size_t at = text.rfind(label);
    if (at == std::string::npos) return std::nullopt;
    return std::strtod(text.c_str() + at + label.size(), nullptr);
}

std::string restOfLine(const std::string& text, const std::string& label) {
    const size_t at = text.rfind(label);
    if (at == std::string::npos) return "-";
    const size_t begin = at + label.size(), end = text.find('\n', begin);
    return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// Standard output into a file while it lives; text() ends the capture and reads it.
class StdoutCapture {
public:
    explicit StdoutCapture(const std::string& path) : path_(path) {
        std::fflush(stdout);
        saved_ = dup(fileno(stdout));
        if (std::FILE* f = std::fopen(path_.c_str(), "w")) {
            dup2(fileno(f), fileno(stdout));
            std::fclose(f);
        }
    }
    ~StdoutCapture() { text(); }
    std::string text() {
        if (saved_ < 0) return text_;
        std::fflush(stdout);
        dup2(saved_, fileno(stdout));
        close(saved_);
        saved_ = -1;
        std::ifstream in(path_);
        std::stringstream s;
        s << in.rdbuf();
        text_ = s.str();
        return text_;
    }

private:
    std::string path_, text_;
    int saved_ = -1;
};

Outcome solveOurs(const std::string& path, double timeout, int presolve, const std::string& work) {
    Outcome o;
    Tvx_Mdl* model = nullptr;
    Tvx_createMdl(&model);
    Tvx_setLogToConsole(model, 0);
    LogCapture capture;
    Tvx_setLogCallback(model, &LogCapture::onLine, &capture);
    Tvx_setIntParam(model, "NumThreads", 1);
    Tvx_setRealParam(model, "TimeLimit", timeout);
    if (presolve != -1) Tvx_setIntParam(model, "Presolve", presolve);
    StdoutCapture printed(work + "/stdout.txt");
    const auto start = std::chrono::steady_clock::now();
    int code = Tvx_readProb(model, path.c_str());
    if (code == 0) code = Tvx_solveProb(model);
    o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    o.printed = printed.text();
    char text[256] = {};
    Tvx_explainStatus(model, Tvx_getStatus(model), text);
    o.status = text;
    if (code != 0) o.status += " (code " + std::to_string(code) + ")";
    o.primal = numberAfter(capture.text, " - Primal objective   :");
    o.dual = numberAfter(capture.text, " - Dual objective     :");
    o.errors = restOfLine(capture.text, " - DIMACS             : ");
    Tvx_getIntAttr(model, "IPM/NumIters", &o.iterations);
    Tvx_freeMdl(&model);
    return o;
}

// The outcome through a pipe from the child that solved: one field a line, texts as their
// length and their bytes.
void writeText(std::string& out, const std::string& text) { out += std::to_string(text.size()) + "\n" + text; }

std::string encodeOutcome(const Outcome& o) {
    std::string out;
    writeText(out, o.status);
    char numbers[160];
    std::snprintf(numbers, sizeof numbers, "%d %d %.17g %.17g %d %.17g\n", o.primal ? 1 : 0, o.dual ? 1 : 0,
                  o.primal.value_or(0.0), o.dual.value_or(0.0), o.iterations, o.seconds);
    out += numbers;
    writeText(out, o.errors);
    writeText(out, o.printed);
    return out;
}

bool readText(std::istream& in, std::string& text) {
    size_t size = 0;
    if (!(in >> size)) return false;
    in.get();
    text.assign(size, '\0');
    return size == 0 || bool(in.read(text.data(), std::streamsize(size)));
}

Outcome decodeOutcome(const std::string& bytes) {
    Outcome o;
    std::istringstream in(bytes);
    int hasPrimal = 0, hasDual = 0;
    double primal = 0.0, dual = 0.0;
    if (!readText(in, o.status) || !(in >> hasPrimal >> hasDual >> primal >> dual >> o.iterations >> o.seconds)) {
        o.status = "CHILD FAILED";
        return o;
    }
    in.get();
    if (hasPrimal) o.primal = primal;
    if (hasDual) o.dual = dual;
    if (!readText(in, o.errors) || !readText(in, o.printed)) o.status = "CHILD FAILED";
    return o;
}

constexpr const char* kGnuTime = "/usr/bin/time";
constexpr int kOutcomeFd = 3;  // the pipe that carries a child solve's outcome

bool haveGnuTime() { return access(kGnuTime, X_OK) == 0; }

// This program's own path: GNU time starts it again for each of our solves.
std::string selfPath() {
    std::vector<char> path(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
    return length > 0 ? std::string(path.data(), size_t(length)) : std::string();
}

// In a forked child: replaces it by GNU time running argv with peak output into peakFile.
[[noreturn]] void execMeasured(const std::vector<std::string>& argv, const std::string& peakFile) {
    std::vector<std::string> full = {kGnuTime, "-f", "%M", "-o", peakFile};
    full.insert(full.end(), argv.begin(), argv.end());
    std::vector<char*> args;
    for (std::string& a : full) args.push_back(a.data());
    args.push_back(nullptr);
    execv(kGnuTime, args.data());
    _exit(127);
}

// GNU time's %M from its output file (its last line; a killed run has a line before it), or -1.
long readPeak(const std::string& peakFile) {
    std::ifstream in(peakFile);
    long peak = -1;
    for (std::string line; std::getline(in, line);) {
        char* end = nullptr;
        const long value = std::strtol(line.c_str(), &end, 10);
        if (end != line.c_str() && *end == '\0') peak = value;
    }
    std::remove(peakFile.c_str());
    return peak;
}

// Installs the held run's factory: the library's solvers, no structure switch.
void installHeldFactory() {
    static Tarvo::TvxSolverFactory held = [] {
        Tarvo::TvxSolverFactory factory = Tarvo::builtInSolverFactory();
        factory.structureTargets.fill(false);
        return factory;
    }();
    Tarvo::installFrameworkSolverFactory(&held);
}

// The started-again program's one solve: its outcome goes to the pipe on kOutcomeFd.
int childSolve(const std::string& path, double timeout, int presolve, const std::string& work, bool heldRun) {
    if (heldRun) installHeldFactory();
    const std::string bytes = encodeOutcome(solveOurs(path, timeout, presolve, work));
    Tarvo::installFrameworkSolverFactory(nullptr);
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t wrote = write(kOutcomeFd, bytes.data() + done, bytes.size() - done);
        if (wrote <= 0) return 1;
        done += size_t(wrote);
    }
    return 0;
}

// solveOurs in a child forked for it, so that its peak resident set is its own.
Outcome solveOursApart(const std::string& path, double timeout, int presolve, const std::string& work,
                       bool heldRun) {
    int fds[2];
    if (pipe(fds) != 0) return Outcome{};
    std::fflush(stdout);
    static const std::string self = selfPath();
    const bool measured = haveGnuTime() && !self.empty();
    const std::string peakFile = work + "/ours.peak";
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        if (measured) {
            if (fds[1] != kOutcomeFd) {
                dup2(fds[1], kOutcomeFd);
                close(fds[1]);
            }
            char number[32];
            std::snprintf(number, sizeof number, "%.17g", timeout);
            execMeasured({self, "--child-solve", path, number, std::to_string(presolve), work,
                          heldRun ? "held" : "default"},
                         peakFile);
        }
        if (heldRun) installHeldFactory();
        const std::string bytes = encodeOutcome(solveOurs(path, timeout, presolve, work));
        for (size_t done = 0; done < bytes.size();) {
            const ssize_t wrote = write(fds[1], bytes.data() + done, bytes.size() - done);
            if (wrote <= 0) break;
            done += size_t(wrote);
        }
        close(fds[1]);
        _exit(0);
    }
    close(fds[1]);
    std::string bytes;
    char buffer[65536];
    for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;) bytes.append(buffer, size_t(got));
    close(fds[0]);
    int status = 0;
    struct rusage usage = {};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return Outcome{};
    Outcome o = decodeOutcome(bytes);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) o.status = "CHILD FAILED";
    o.peakKb = measured ? readPeak(peakFile) : usage.ru_maxrss;
    return o;
}

// ---- Peers ---------------------------------------------------------------------------------

// Runs argv with its output into `log`, one thread for BLAS and OpenMP, killed after
// `timeout` seconds; the wall time, and in `peakKb` the peak resident set of the run.
double runProgram(const std::vector<std::string>& argv, const std::string& log, double timeout, long& peakKb) {
    std::fflush(stdout);  // the child's stdout must not take our buffered lines along
    const bool measured = haveGnuTime();
    const std::string peakFile = log + ".peak";
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        FILE* out = std::freopen(log.c_str(), "w", stdout);
        (void)out;
        dup2(fileno(stdout), fileno(stderr));
        setenv("OPENBLAS_NUM_THREADS", "1", 1);
        setenv("OMP_NUM_THREADS", "1", 1);
        std::vector<std::string> full = {"timeout", "-s", "KILL", std::to_string(int(std::ceil(timeout)))};
        full.insert(full.end(), argv.begin(), argv.end());
        if (measured) execMeasured(full, peakFile);
        std::vector<char*> args;
        for (std::string& a : full) args.push_back(a.data());
        args.push_back(nullptr);
        execvp("timeout", args.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage = {};
    peakKb = pid > 0 && wait4(pid, &status, 0, &usage) == pid ? (measured ? readPeak(peakFile) : usage.ru_maxrss) : -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

Outcome solveCsdp(const std::string& path, const std::string& work, double timeout) {
    Outcome o;
    const std::string log = work + "/csdp.log";
    o.seconds = runProgram({"csdp", path, work + "/csdp.sol"}, log, timeout, o.peakKb);
    const std::string text = slurp(log);
    if (text.find("Success: SDP solved") != std::string::npos) o.status = "OPTIMAL";
    else if (text.find("primal infeasible") != std::string::npos) o.status = "PRIMAL INFEASIBLE";
    else if (text.find("dual infeasible") != std::string::npos) o.status = "DUAL INFEASIBLE";
    else if (text.find("Partial Success") != std::string::npos) o.status = "PARTIAL";
    else if (text.find("Failure") != std::string::npos) o.status = "FAILURE";
    o.primal = numberAfter(text, "Primal objective value:");
    o.dual = numberAfter(text, "Dual objective value:");
    o.errors = restOfLine(text, "DIMACS error measures: ");
    const std::regex iter(R"(Iter: *(\d+))");
    for (std::sregex_iterator it(text.begin(), text.end(), iter), end; it != end; ++it) o.iterations = std::stoi((*it)[1]);
    return o;
}

Outcome solveSdpa(const std::string& path, const std::string& work, double timeout) {
    Outcome o;
    const std::string out = work + "/sdpa.out";
    std::remove(out.c_str());
    o.seconds = runProgram({"sdpa", "-ds", path, "-o", out, "-numThreads", "1"}, work + "/sdpa.log", timeout, o.peakKb);
    const std::string text = slurp(out);
    const std::string phase = restOfLine(text, "phase.value  = ");
    if (phase != "-") o.status = phase.substr(0, phase.find_last_not_of(' ') + 1);
    o.primal = numberAfter(text, "objValPrimal = ");
    o.dual = numberAfter(text, "objValDual   = ");
    const auto p = numberAfter(text, "p.feas.error = "), d = numberAfter(text, "d.feas.error = "),
               g = numberAfter(text, "relative gap = ");
    if (p && d && g) {
        char buffer[96];
        std::snprintf(buffer, sizeof buffer, "pfeas %.2e dfeas %.2e gap %.2e", *p, *d, *g);
        o.errors = buffer;
    }
    if (const auto it = numberAfter(text, "   Iteration = ")) o.iterations = int(*it);
    return o;
}

// ---- Verdicts ----------------------------------------------------------------------------

// Both objectives within 1e-6 of the README value, or to its digits when it has fewer than 7.
bool matchesReadme(const Outcome& o, const Known& k) {
    if (!k.status.empty() || !o.primal || !o.dual) return false;
    const double tolerance = std::max(1e-6, 0.5 * std::pow(10.0, 1 - k.digits));
    return relativeError(*o.primal, k.value) <= tolerance && relativeError(*o.dual, k.value) <= tolerance;
}

// Both objectives within 1e-6 of a peer's primal objective.
bool matchesPeer(const Outcome& o, const Outcome& peer) {
    if (!o.primal || !o.dual || !peer.primal) return false;
    return relativeError(*o.primal, *peer.primal) <= 1e-6 && relativeError(*o.dual, *peer.primal) <= 1e-6;
}

// The symmetry reduction's account of a "Presolve" 2 solve, from the lines it printed: the
// dimensions before and after, whether the reduced model was installed, and whether a block
// kept its order (its class matrices then tie it to the class variables row by row).
std::string reductionSummary(const std::string& printed) {
    const std::regex done(R"((\d+) Total iterations\. Final dimension (\d+)\. Old dimension (\d+))");
    std::smatch m;
    if (printed.find("STOP: ") != std::string::npos) return "failed (" + restOfLine(printed, "STOP: ") + ")";
    if (!std::regex_search(printed, m, done)) return "not applicable (shape, coefficients or bounds)";
    const std::string dims = "dimension " + std::string(m[3]) + " -> " + std::string(m[2]);
    const bool kept = printed.find("Recovered problem is using cones from partitions") != std::string::npos;
    if (printed.find("num_cols_linear=") != std::string::npos)
        return "applied, " + dims + (kept ? " (a block kept its order)" : "");
    if (m[2] == m[3]) return "no reduction, " + dims;
    return "not installed, " + dims;
}

// The expected certificate of the two infeasible problems (the file maximises over X: an
// infeasible SDPA primal is an unbounded X problem).
bool expectedCertificate(const std::string& ourStatus, const Known& k) {
    if (k.status == "dual infeasible") return ourStatus.rfind("INFEASIBLE", 0) == 0;
    if (k.status == "primal infeasible") return ourStatus.rfind("UNBOUNDED", 0) == 0;
    return false;
}

std::string fmt(const std::optional<double>& v) {
    if (!v) return "-";
    char b[32];
    std::snprintf(b, sizeof b, "%+.9e", *v);
    return b;
}

std::string relFmt(const std::optional<double>& v, const Known& k) {
    if (!v || !k.status.empty()) return "-";
    char b[32];
    std::snprintf(b, sizeof b, "%.1e", relativeError(*v, k.value));
    return b;
}

std::vector<std::string> splitList(const std::string& s) {
    std::vector<std::string> out;
    std::stringstream in(s);
    std::string item;
    while (std::getline(in, item, ',')) out.push_back(item);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("OPENBLAS_NUM_THREADS") || std::strcmp(std::getenv("OPENBLAS_NUM_THREADS"), "1") != 0) {
        setenv("OPENBLAS_NUM_THREADS", "1", 1);
        setenv("OMP_NUM_THREADS", "1", 1);
        execv("/proc/self/exe", argv);
    }
    ensureBenchInstallationHome();
    if (argc == 7 && std::strcmp(argv[1], "--child-solve") == 0)
        return childSolve(argv[2], std::atof(argv[3]), std::atoi(argv[4]), argv[5], std::strcmp(argv[6], "held") == 0);
    std::vector<std::string> only, skip, runs = {"default", "held"};
    double timeout = 1800.0;
    bool peers = true;
    std::string csvPath;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--only" && i + 1 < argc) only = splitList(argv[++i]);
        else if (a == "--skip" && i + 1 < argc) skip = splitList(argv[++i]);
        else if (a == "--timeout" && i + 1 < argc) timeout = std::atof(argv[++i]);
        else if (a == "--runs" && i + 1 < argc) runs = splitList(argv[++i]);
        else if (a == "--no-peers") peers = false;
        else if (a == "--csv" && i + 1 < argc) csvPath = argv[++i];
        else {
            std::fprintf(stderr, "unknown argument %s\n", a.c_str());
            return 2;
        }
    }
    const std::map<std::string, Known> known = readKnown();
    char work[] = "/tmp/bench_sdplib_XXXXXX";
    if (!mkdtemp(work)) return 1;

    std::vector<std::string> solvers;
    for (const std::string& r : runs) solvers.push_back("ours-" + r);
    if (peers) {
        solvers.push_back("csdp");
        solvers.push_back("sdpa");
    }
    std::map<std::string, std::vector<double>> times;
    std::map<std::string, int> readmeCount, peerCount, certificateCount, peerSplitCount;
    std::FILE* csv = csvPath.empty() ? nullptr : std::fopen(csvPath.c_str(), "w");
    if (csv)
        std::fprintf(csv, "problem,solver,status,primal,dual,relerr_primal,relerr_dual,errors,iterations,seconds,peak_kb\n");
    // Per run of ours: the largest peak against SDPA's, its problem, and the problems within 2x.
    std::map<std::string, double> worstPeakRatio;
    std::map<std::string, std::string> worstPeakProblem;
    std::map<std::string, int> peakWithinTwice, peakCompared;
    int problems = 0;
    std::printf("%-10s %-14s %-26s %-17s %-17s %-8s %-8s %5s %9s %10s  %s\n", "problem", "solver", "status", "primal",
                "dual", "rel.p", "rel.d", "iter", "time", "peak KB", "errors (DIMACS; SDPA: feasibility errors, gap)");
    for (const auto& file : datafiles::filesIn(kData + "/sdplib", {".dat-s"})) {
        const std::string name = file.stem().string();
        if (!only.empty() && std::find(only.begin(), only.end(), name) == only.end()) continue;
        if (std::find(skip.begin(), skip.end(), name) != skip.end()) continue;
        const auto k = known.find(name);
        const Known knownValue = k == known.end() ? Known{} : k->second;
        ++problems;
        std::map<std::string, Outcome> outcomes;
        for (const std::string& r : runs) {
            outcomes["ours-" + r] = solveOursApart(file.string(), timeout, r == "presolve2" ? 2 : -1, work, r == "held");
        }
        if (peers) {
            outcomes["csdp"] = solveCsdp(file.string(), work, timeout);
            outcomes["sdpa"] = solveSdpa(file.string(), work, timeout);
        }
        for (const std::string& s : solvers) {
            const Outcome& o = outcomes[s];
            times[s].push_back(o.seconds);
            bool readme = matchesReadme(o, knownValue);
            if (s.rfind("ours", 0) == 0 && readme && knownValue.digits < 7 && peers) {
                readme = matchesPeer(o, outcomes["csdp"]) && matchesPeer(o, outcomes["sdpa"]);
                // To the README's digits, but the peers' own values lie more than 1e-6 apart:
                // no value meets both.
                const Outcome &c = outcomes["csdp"], &d = outcomes["sdpa"];
                if (!readme && c.primal && d.primal && relativeError(*c.primal, *d.primal) > 1e-6) ++peerSplitCount[s];
            }
            readmeCount[s] += readme ? 1 : 0;
            if (s.rfind("ours", 0) == 0) certificateCount[s] += expectedCertificate(o.status, knownValue) ? 1 : 0;
            const Outcome* sdpa = outcomes.count("sdpa") ? &outcomes["sdpa"] : nullptr;
            if (s.rfind("ours", 0) == 0 && sdpa && o.peakKb > 0 && sdpa->peakKb > 0) {
                const double ratio = double(o.peakKb) / double(sdpa->peakKb);
                ++peakCompared[s];
                peakWithinTwice[s] += ratio <= 2.0 ? 1 : 0;
                if (ratio > worstPeakRatio[s]) {
                    worstPeakRatio[s] = ratio;
                    worstPeakProblem[s] = name;
                }
            }
            std::printf("%-10s %-14s %-26s %-17s %-17s %-8s %-8s %5d %8.2fs %10ld  %s%s\n", name.c_str(), s.c_str(),
                        o.status.substr(0, 26).c_str(), fmt(o.primal).c_str(), fmt(o.dual).c_str(),
                        relFmt(o.primal, knownValue).c_str(), relFmt(o.dual, knownValue).c_str(), o.iterations,
                        o.seconds, o.peakKb, o.errors.c_str(), readme ? "  [ok]" : "");
            if (csv)
                std::fprintf(csv, "%s,%s,%s,%s,%s,%s,%s,\"%s\",%d,%.3f,%ld\n", name.c_str(), s.c_str(), o.status.c_str(),
                             fmt(o.primal).c_str(), fmt(o.dual).c_str(), relFmt(o.primal, knownValue).c_str(),
                             relFmt(o.dual, knownValue).c_str(), o.errors.c_str(), o.iterations, o.seconds, o.peakKb);
        }
        if (outcomes.count("ours-presolve2")) {
            const Outcome& p2 = outcomes["ours-presolve2"];
            const Outcome* base = outcomes.count("ours-default") ? &outcomes["ours-default"] : nullptr;
            std::printf("%-10s symmetry reduction: %s", name.c_str(), reductionSummary(p2.printed).c_str());
            if (base) {
                const char* verdict = matchesReadme(p2, knownValue) ? "README value"
                                      : matchesPeer(p2, *base)       ? "the default run's value"
                                      : !knownValue.status.empty() && p2.status == base->status
                                          ? "the default run's status"
                                          : "DIFFERS";
                std::printf("; %.2fs against %.2fs by default (x%.2f); %s", p2.seconds, base->seconds,
                            p2.seconds / std::max(base->seconds, 1e-3), verdict);
            }
            std::printf("\n");
        }
        std::fflush(stdout);
    }
    if (csv) std::fclose(csv);
    std::printf("\n%d problems (README value: both objectives within 1e-6 relative, or to the README's digits when "
                "it has fewer, and then for ours also within 1e-6 of both peers)\n",
                problems);
    for (const std::string& s : solvers) {
        std::printf("%-14s README value %3d", s.c_str(), readmeCount[s]);
        if (s.rfind("ours", 0) == 0) {
            std::printf("  infeasibility certificates %d/2", certificateCount[s]);
            if (peers) std::printf("  to the README's digits where the peers differ by more than 1e-6: %d", peerSplitCount[s]);
        }
        std::printf("  shifted geometric mean %8.3fs\n", shiftedGeometricMean(times[s], 1.0));
    }
    for (const std::string& s : solvers) {
        if (s.rfind("ours", 0) != 0 || !peers) continue;
        const double ours = shiftedGeometricMean(times[s], 1.0);
        std::printf("%-12s / csdp %.3f   / sdpa %.3f\n", s.c_str(), ours / shiftedGeometricMean(times["csdp"], 1.0),
                    ours / shiftedGeometricMean(times["sdpa"], 1.0));
    }
    for (const std::string& s : solvers) {
        if (s.rfind("ours", 0) != 0 || !peakCompared[s]) continue;
        std::printf("%-12s peak memory within 2x SDPA's on %d of %d; largest ratio %.2f (%s)\n", s.c_str(),
                    peakWithinTwice[s], peakCompared[s], worstPeakRatio[s], worstPeakProblem[s].c_str());
    }
    std::filesystem::remove_all(work);
    return 0;
}

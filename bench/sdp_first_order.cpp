// The SDPLIB problems that the structure switch hands to the first-order solvers (classes 1,
// 2 and 6 to the low-rank solver, 3 and 7 to the augmented-Lagrangian one), solved with the
// library's defaults through the C interface, each solve a process of its own, beside CSDP
// (`csdp F out`) and SDPA (`sdpa -ds F -o out -numThreads 1`), interleaved per problem,
// everything on one thread (OPENBLAS_NUM_THREADS and OMP_NUM_THREADS 1, "NumThreads" 1).
// Problems of other classes are left out (listed as such).
//
// Per problem: the class, the solver that ended the run ("LRS" or "ALS", or "LRS>IPM" when the
// first-order run handed over to the interior point), status, both objectives and their
// relative errors, iterations, wall time and peak resident memory (the process's maximum
// resident set, as GNU time's %M reports it); for an OPTIMAL answer, its multipliers checked
// on the file itself by a process of its own ("Z min": the smallest eigenvalue of their slack
// relative to its largest, "bound err": the error of the bound they give; NO-BOUND marks a
// slack below -1e-8); the peers' times, errors and peaks. A solve
// counts when it ends OPTIMAL with both objectives within 1e-6 relative of the README value
// (within its digits when it has fewer), or within 1e-6 of both peers' primal objectives
// where the README disagrees with them. Then the counts, the shifted geometric means of the
// times (shift 1 s; a miss counts the timeout) with their ratios, the largest ratio of a
// problem's time to CSDP's, and the largest ratio of a peak to SDPA's.
//
//   bench_sdp_first_order [--only a,b] [--skip a,b] [--rounds R] [--timeout S] [--no-peers]
//                         [--all] [--with-maxG60] [--file F.dat-s]... [data folder]
//
// --all runs the problems of the other classes too (solver "IPM"), so that the means cover
// the whole set as the defaults solve it.
//
// maxG60 (one block of order 7000: a conic model of 49 million columns) is left out unless
// --with-maxG60 is given; --file adds a problem outside the set (no README value: judged
// against the peers; --only none leaves the set out). --rounds repeats each solve and keeps the fastest time (and the
// largest peak).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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
#include "core/Lapack.h"
#include "core/Logging.h"
#include "core/ParameterTable.h"
#include "core/RunControl.h"
#include "ipm/SdplibSupport.h"
#include "ipm/TvxIpsDriver.h"
#include "ipm/solver/TvxSdpBase.h"
#include "model/ProblemData.h"
#include "tarvex.h"

using namespace Tarvo;

namespace {

// A README value with its significant digits.
struct Known {
    double value = 0.0;
    int digits = 0;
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
        const std::string mantissa = text.substr(0, text.find_first_of("eE"));
        bool leading = true;
        for (char c : mantissa) {
            if (!std::isdigit(static_cast<unsigned char>(c))) continue;
            if (leading && c == '0') continue;
            leading = false;
            ++k.digits;
        }
        known[m[1]] = k;
    }
    return known;
}

double relativeError(double value, double known) { return std::fabs(value - known) / std::max(1.0, std::fabs(known)); }

// One solve by one program: what it reported, its wall time and its peak resident memory.
struct Outcome {
    bool ran = false;
    std::string status = "NONE", solver = "-";
    std::optional<double> primal, dual;
    // Ours: the bound c'x of the multipliers and the smallest relative eigenvalue of their
    // slack, both measured on the file itself.
    std::optional<double> bound, coneMin;
    int iterations = -1;
    double seconds = 0.0, peakMb = 0.0;
};

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs argv as a process of its own (standard output and error into `log`) under GNU time,
// killed after `timeout` seconds; the wall time and the peak resident set that time reports
// (its %M: a child of the small time process, so that the peak is the program's own).
void runProcess(const std::vector<std::string>& command, const std::string& log, double timeout, Outcome& o) {
    std::fflush(stdout);
    const std::string peakFile = log + ".peak";
    std::remove(peakFile.c_str());
    std::vector<std::string> argv = {"/usr/bin/time", "-f", "%M", "-o", peakFile};
    argv.insert(argv.end(), command.begin(), command.end());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    const int spawned = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return;
    int status = 0;
    rusage usage{};
    for (;;) {
        const pid_t r = wait4(pid, &status, WNOHANG, &usage);
        const double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (r == pid) {
            o.ran = WIFEXITED(status);
            o.seconds = dt;
            // Its last line: time puts a line of the exit status before it when that is not 0.
            std::string peak = slurp(peakFile);
            while (!peak.empty() && peak.back() == '\n') peak.pop_back();
            if (!peak.empty()) o.peakMb = std::strtod(peak.c_str() + peak.find_last_of('\n') + 1, nullptr) / 1024.0;
            return;
        }
        if (dt > timeout) {
            // The whole group: time and the program under it.
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            o.seconds = dt;
            o.status = "TIMEOUT";
            return;
        }
        usleep(2000);
    }
}

std::optional<double> numberAfter(const std::string& text, const std::string& label) {
    const size_t at = text.rfind(label);
    if (at == std::string::npos) return std::nullopt;
    return std::strtod(text.c_str() + at + label.size(), nullptr);
}

// ---- Ours: the C interface in a child process ------------------------------------------

struct LogCapture {
    std::string text;
    static void onLine(const char* line, void* data) { static_cast<LogCapture*>(data)->text += line; }
};

// The child of a solve: reads and solves the file and prints the outcome as "@key value"
// lines.
int solveInChild(const std::string& path, double timeout) {
    Tvx_Mdl* model = nullptr;
    Tvx_createMdl(&model);
    Tvx_setLogToConsole(model, 0);
    LogCapture capture;
    Tvx_setLogCallback(model, &LogCapture::onLine, &capture);
    Tvx_setIntParam(model, "NumThreads", 1);
    Tvx_setRealParam(model, "MaxTime", timeout);
    int code = Tvx_readProb(model, path.c_str());
    if (code == 0) code = Tvx_solveProb(model);
    char text[256] = {};
    Tvx_explainStatus(model, Tvx_getStatus(model), text);
    int iterations = -1;
    Tvx_getIntAttr(model, "IPM/NumIters", &iterations);
    const std::string& log = capture.text;
    const bool firstOrder = log.find(" - Method             : First-Order Method.") != std::string::npos;
    const bool handedOver = log.find("solving with the interior-point method") != std::string::npos;
    std::string solver = firstOrder ? "FO" : "IPM";
    if (handedOver) solver += ">IPM";
    std::printf("@status %s%s\n", text, code != 0 ? (" (code " + std::to_string(code) + ")").c_str() : "");
    std::printf("@solver %s\n", solver.c_str());
    if (auto p = numberAfter(log, " - Primal objective   :")) std::printf("@primal %.17g\n", *p);
    if (auto d = numberAfter(log, " - Dual objective     :")) std::printf("@dual %.17g\n", *d);
    std::printf("@iterations %d\n", iterations);
    // The multipliers, for the check of the dual in a process of its own (so that its dense
    // blocks do not count in this one's peak).
    int rows = 0;
    Tvx_getIntAttr(model, "NumConss", &rows);
    std::vector<double> y(size_t(std::max(rows, 0)));
    if (rows > 0 && Tvx_getRealAttrArray(model, "DualSoln", 0, rows, y.data()) == 0) {
        std::printf("@y");
        for (double v : y) std::printf(" %.17g", v);
        std::printf("\n");
    }
    std::fflush(stdout);
    Tvx_freeMdl(&model);
    return 0;
}

// ---- The dual checked on the file itself ---------------------------------------------------

// The file's data: F0 ... Fm by blocks (SDPA's dual slack is sum x_i F_i - F0).
struct SdpaFile {
    int m = 0;
    std::vector<int> blocks;  // orders, negative for diagonal blocks
    std::vector<double> c;
    struct Entry {
        int matrix, block, row, col;
        double value;
    };
    std::vector<Entry> entries;
};

bool readSdpaFile(const std::string& path, SdpaFile& f) {
    std::ifstream in(path);
    std::string line, text;
    while (std::getline(in, line)) {
        if (!line.empty() && (line[0] == '"' || line[0] == '*')) continue;
        for (char& ch : line)
            if (ch == ',' || ch == '(' || ch == ')' || ch == '{' || ch == '}') ch = ' ';
        text += line + "\n";
    }
    std::istringstream t(text);
    int count = 0;
    if (!(t >> f.m >> count) || f.m < 0 || count <= 0) return false;
    f.blocks.resize(size_t(count));
    for (int& b : f.blocks) t >> b;
    f.c.resize(size_t(f.m));
    for (double& v : f.c) t >> v;
    SdpaFile::Entry e{};
    while (t >> e.matrix >> e.block >> e.row >> e.col >> e.value) f.entries.push_back(e);
    return bool(in.eof());
}

// Checks the multipliers of `ylog` on `path`: with x = s y (s the sign for which c'x is
// nearest the reported dual objective), the slack Z = sum x_i F_i - F0, block by block: the
// smallest eigenvalue relative to the largest magnitude (blocks of order above 2000: a
// Cholesky factor of Z + 1e-8 max(1, ||Z||_F) I, printed as -1e-8 when it exists). Prints
// the bound c'x and the smallest relative eigenvalue.
int checkInChild(const std::string& path, const std::string& ylog, double reported) {
    SdpaFile f;
    if (!readSdpaFile(path, f)) return std::printf("@check unreadable\n"), 0;
    std::vector<double> y;
    {
        std::istringstream t(slurp(ylog).substr(slurp(ylog).rfind("@y") + 2));
        double v = 0.0;
        while (t >> v) y.push_back(v);
    }
    if (int(y.size()) != f.m) return std::printf("@check no multipliers\n"), 0;
    double cy = 0.0;
    for (int i = 0; i < f.m; ++i) cy += f.c[size_t(i)] * y[size_t(i)];
    const double sign = std::fabs(cy - reported) <= std::fabs(-cy - reported) ? 1.0 : -1.0;
    double smallest = 1e300;
    for (int b = 1; b <= int(f.blocks.size()); ++b) {
        const int order = std::abs(f.blocks[size_t(b - 1)]);
        const bool diagonal = f.blocks[size_t(b - 1)] < 0;
        std::vector<double> z(diagonal ? size_t(order) : size_t(order) * size_t(order), 0.0);
        for (const SdpaFile::Entry& e : f.entries) {
            if (e.block != b) continue;
            const double w = e.matrix == 0 ? -1.0 : sign * y[size_t(e.matrix - 1)];
            if (diagonal) {
                z[size_t(e.row - 1)] += w * e.value;
                continue;
            }
            z[size_t(e.col - 1) * order + size_t(e.row - 1)] += w * e.value;
            if (e.row != e.col) z[size_t(e.row - 1) * order + size_t(e.col - 1)] += w * e.value;
        }
        if (diagonal) {
            double largest = 1.0, low = 1e300;
            for (double v : z) {
                largest = std::max(largest, std::fabs(v));
                low = std::min(low, v);
            }
            smallest = std::min(smallest, low / largest);
        } else if (order <= 2000) {
            std::vector<double> w(static_cast<size_t>(order));
            if (lapack::syevd('N', 'U', order, z.data(), order, w.data()) != 0) return std::printf("@check failed\n"), 0;
            smallest = std::min(smallest, w.front() / std::max({1.0, std::fabs(w.front()), std::fabs(w.back())}));
        } else {
            double norm = 0.0;
            for (double v : z) norm += v * v;
            const double shift = 1e-8 * std::max(1.0, std::sqrt(norm));
            for (int i = 0; i < order; ++i) z[size_t(i) * order + size_t(i)] += shift;
            smallest = std::min(smallest, lapack::potrf('U', order, z.data(), order) == 0 ? -1e-8 : -1.0);
        }
    }
    std::printf("@bound %.17g\n@conemin %.3e\n", sign * cy, smallest);
    return 0;
}

std::string self;  // this program, which serves as the child of our solves

// A scratch file of this run (named by the process, so that runs side by side keep apart).
std::string scratch(const std::string& name) {
    return "/tmp/tarvex_bench_fo_" + std::to_string(getpid()) + "_" + name;
}

Outcome solveOurs(const std::string& path, double timeout) {
    Outcome o;
    const std::string log = scratch("ours.txt");
    runProcess({self, "--child-solve", path, std::to_string(timeout)}, log, timeout + 5.0, o);
    const std::string text = slurp(log);
    auto field = [&](const std::string& key) -> std::string {
        const size_t at = text.rfind("@" + key + " ");
        if (at == std::string::npos) return "";
        const size_t begin = at + key.size() + 2;
        return text.substr(begin, text.find('\n', begin) - begin);
    };
    if (!field("status").empty()) o.status = field("status");
    if (!field("solver").empty()) o.solver = field("solver");
    o.primal = numberAfter(text, "@primal ");
    o.dual = numberAfter(text, "@dual ");
    if (!field("iterations").empty()) o.iterations = std::atoi(field("iterations").c_str());
    if (o.status == "OPTIMAL" && o.dual) {
        Outcome check;
        const std::string checkLog = scratch("check.txt");
        char reported[64];
        std::snprintf(reported, sizeof reported, "%.17g", *o.dual);
        runProcess({self, "--child-check", path, log, reported}, checkLog, 3600.0, check);
        const std::string checked = slurp(checkLog);
        o.bound = numberAfter(checked, "@bound ");
        o.coneMin = numberAfter(checked, "@conemin ");
    }
    return o;
}

// The structure class and the solver the driver's load picks, without solving (in a child,
// which prints them).
int classifyInChild(const std::string& path) {
    const std::unique_ptr<ProblemData> p = sdptest::readSdpaProblem(path);
    ParameterTable params;
    params.setGeneralInt(GenInt::NumThreads, 1);
    RunControl control;
    SolverLogger logger;
    attachLogChannel(logger);
    logger.channel().setConsole(0);
    std::pair<int32_t, std::string> found{-1, "-"};
    {
        TvxIpsDriver driver(IpsRunView{p.get(), &params, &control, &logger});
        if (driver.setParamsV3() == 0 && driver.loadModel() == 0 && driver.solver()) {
            found.first = driver.solver()->sdpStructureClass();
            if (dynamic_cast<TvxSdpAls*>(driver.solver())) found.second = "ALS";
            else if (dynamic_cast<TvxSdpLrs*>(driver.solver())) found.second = "LRS";
            else found.second = "other";
        }
    }
    releaseLogChannel(logger);
    std::printf("@class %d\n@solver %s\n", found.first, found.second.c_str());
    return 0;
}

std::pair<int32_t, std::string> loadedSolver(const std::string& path) {
    Outcome o;
    const std::string log = scratch("class.txt");
    runProcess({self, "--child-class", path}, log, 3600.0, o);
    const std::string text = slurp(log);
    const size_t at = text.rfind("@solver ");
    const auto cls = numberAfter(text, "@class ");
    if (at == std::string::npos || !cls) return {-1, "-"};
    return {int32_t(*cls), text.substr(at + 8, text.find('\n', at) - at - 8)};
}

// ---- Peers -----------------------------------------------------------------------------

Outcome runCsdp(const std::string& path, double timeout) {
    Outcome o;
    const std::string log = scratch("csdp.txt");
    runProcess({"csdp", path, scratch("csdp.sol")}, log, timeout, o);
    const std::string text = slurp(log);
    if (text.find("Success: SDP solved") != std::string::npos) o.status = "OPTIMAL";
    else if (o.status != "TIMEOUT") o.status = "FAILED";
    o.primal = numberAfter(text, "Primal objective value:");
    o.dual = numberAfter(text, "Dual objective value:");
    return o;
}

Outcome runSdpa(const std::string& path, double timeout) {
    Outcome o;
    const std::string out = scratch("sdpa.out");
    std::remove(out.c_str());
    runProcess({"sdpa", "-ds", path, "-o", out, "-numThreads", "1"}, scratch("sdpa.txt"), timeout, o);
    const std::string text = slurp(out);
    if (text.find("pdOPT") != std::string::npos) o.status = "OPTIMAL";
    else if (o.status != "TIMEOUT") o.status = "FAILED";
    o.primal = numberAfter(text, "objValPrimal =");
    o.dual = numberAfter(text, "objValDual   =");
    return o;
}

// ---- Verdicts ----------------------------------------------------------------------------

bool within(const std::optional<double>& v, double reference, double tolerance) {
    return v && relativeError(*v, reference) <= tolerance;
}

// OPTIMAL with both objectives within 1e-6 of the README value (to its digits when it has
// fewer), or within 1e-6 of both peers' primal objectives.
bool counts(const Outcome& o, const std::optional<Known>& k, const Outcome& csdp, const Outcome& sdpa) {
    if (o.status != "OPTIMAL") return false;
    if (k) {
        const double tolerance = std::max(1e-6, 0.5 * std::pow(10.0, 1 - k->digits));
        if (within(o.primal, k->value, tolerance) && within(o.dual, k->value, tolerance)) return true;
    }
    if (!csdp.primal || !sdpa.primal) return false;
    return within(o.primal, *csdp.primal, 1e-6) && within(o.dual, *csdp.primal, 1e-6) &&
           within(o.primal, *sdpa.primal, 1e-6) && within(o.dual, *sdpa.primal, 1e-6);
}

double errorOf(const std::optional<double>& v, double reference) { return v ? relativeError(*v, reference) : 1e300; }

std::string listOf(const std::string& text) { return text.empty() ? "" : "," + text + ","; }

}  // namespace

int main(int argc, char** argv) {
    // One thread everywhere: the children inherit it, OpenBLAS and OpenMP read it at their
    // start.
    setenv("OPENBLAS_NUM_THREADS", "1", 1);
    setenv("OMP_NUM_THREADS", "1", 1);
    ensureBenchInstallationHome();
    if (argc == 4 && std::strcmp(argv[1], "--child-solve") == 0) return solveInChild(argv[2], std::atof(argv[3]));
    if (argc == 3 && std::strcmp(argv[1], "--child-class") == 0) return classifyInChild(argv[2]);
    if (argc == 5 && std::strcmp(argv[1], "--child-check") == 0)
        return checkInChild(argv[2], argv[3], std::atof(argv[4]));
    self = std::filesystem::canonical("/proc/self/exe").string();
    std::string root = TARVEX_BENCH_DATA, only, skip;
    std::vector<std::string> extraFiles;
    int rounds = 1;
    double timeout = 600.0;
    bool peers = true, withLargest = false, everyClass = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) only = listOf(argv[++i]);
        else if (std::strcmp(argv[i], "--skip") == 0 && i + 1 < argc) skip = listOf(argv[++i]);
        else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--timeout") == 0 && i + 1 < argc) timeout = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--no-peers") == 0) peers = false;
        else if (std::strcmp(argv[i], "--with-maxG60") == 0) withLargest = true;
        else if (std::strcmp(argv[i], "--all") == 0) everyClass = true;
        else if (std::strcmp(argv[i], "--file") == 0 && i + 1 < argc) extraFiles.push_back(argv[++i]);
        else root = argv[i];
    }
    const std::map<std::string, Known> known = readOptima(root + "/README.md");
    std::printf("%-10s %5s %-8s %-9s %16s %16s %8s %8s %9s %9s %5s %8s %8s | %8s %8s %8s | %8s %8s %8s\n", "problem",
                "class", "solver", "status", "primal", "dual", "p err", "d err", "Z min", "bound err", "iter", "time s",
                "peak MB", "csdp s", "err", "peak MB", "sdpa s", "err", "peak MB");
    struct Row {
        std::string name;
        Outcome ours, csdp, sdpa;
        bool ok = false;
        int32_t problemClass = -1;
    };
    std::vector<Row> rows;
    std::vector<std::string> leftOut;
    std::vector<std::filesystem::path> files;
    for (const auto& file : datafiles::filesIn(root + "/sdplib", {".dat-s"})) files.push_back(file);
    for (const std::string& f : extraFiles) files.emplace_back(f);
    for (const auto& file : files) {
        const std::string name = file.stem().string();
        const bool extra = std::find(extraFiles.begin(), extraFiles.end(), file.string()) != extraFiles.end();
        if (!extra && !only.empty() && only.find("," + name + ",") == std::string::npos) continue;
        if (skip.find("," + name + ",") != std::string::npos) continue;
        if (name == "maxG60" && !withLargest) {
            leftOut.push_back(name + " (class 1; not run without --with-maxG60: a conic model of 49 million columns)");
            continue;
        }
        const auto k = known.find(name);
        if (!extra && k == known.end()) continue;  // the infeasible pair has no value
        Row row{name, Outcome{}, Outcome{}, Outcome{}};
        {
            const auto [cls, solver] = loadedSolver(file.string());
            row.problemClass = cls;
            if (solver != "ALS" && solver != "LRS" && !everyClass) {
                leftOut.push_back(name + " (class " + std::to_string(cls) + ": the interior-point solver)");
                continue;
            }
        }
        for (int r = 0; r < rounds; ++r) {
            // Interleaved: the order rotates with the round.
            for (int s = 0; s < 3; ++s) {
                const int which = (s + r) % 3;
                auto keep = [&](Outcome& kept, Outcome o) {
                    const double peak = std::max(kept.peakMb, o.peakMb);
                    if (r == 0 || o.seconds < kept.seconds) kept = o;
                    kept.peakMb = peak;
                };
                if (which == 0) keep(row.ours, solveOurs(file.string(), timeout));
                else if (peers && which == 1) keep(row.csdp, runCsdp(file.string(), timeout));
                else if (peers) keep(row.sdpa, runSdpa(file.string(), timeout));
            }
        }
        const std::optional<Known> reference = k == known.end() ? std::nullopt : std::optional<Known>(k->second);
        row.ok = counts(row.ours, reference, row.csdp, row.sdpa);
        const double value = reference ? reference->value : row.csdp.primal.value_or(0.0);
        // The first-order solver by its name (the class chose it).
        const std::string firstOrder = row.problemClass == 3 || row.problemClass == 7 ? "ALS" : "LRS";
        if (row.ours.solver.rfind("FO", 0) == 0) row.ours.solver.replace(0, 2, firstOrder);
        const Outcome& o = row.ours;
        // An OPTIMAL answer whose multipliers' slack is not in the cone to 1e-8 gives no bound.
        const bool dualValid = o.status != "OPTIMAL" || (o.coneMin && *o.coneMin >= -1e-8);
        std::printf("%-10s %5d %-8s %-9s %+16.9e %+16.9e %8.1e %8.1e %9.1e %9.1e %5d %8.3f %8.1f | %8.3f %8.1e %8.1f | "
                    "%8.3f %8.1e %8.1f%s%s\n",
                    name.c_str(), row.problemClass, o.solver.c_str(), o.status.c_str(), o.primal.value_or(0.0),
                    o.dual.value_or(0.0), errorOf(o.primal, value), errorOf(o.dual, value), o.coneMin.value_or(0.0),
                    errorOf(o.bound, value), o.iterations, o.seconds, o.peakMb, row.csdp.seconds,
                    errorOf(row.csdp.primal, value), row.csdp.peakMb, row.sdpa.seconds, errorOf(row.sdpa.primal, value),
                    row.sdpa.peakMb, row.ok ? "" : "  MISS", dualValid ? "" : "  NO-BOUND");
        std::fflush(stdout);
        rows.push_back(row);
    }
    std::printf("\nproblem,class,solver,status,primal,dual,iterations,seconds,peak_mb,csdp_seconds,csdp_peak_mb,"
                "sdpa_seconds,sdpa_peak_mb,counts\n");
    int ok = 0, csdpSolved = 0, sdpaSolved = 0;
    std::vector<double> ours, csdp, sdpa, csdpMeasured, sdpaMeasured;
    double worstTime = 0.0, worstPeak = 0.0;
    std::string worstTimeName, worstPeakName;
    for (const Row& r : rows) {
        const Outcome& o = r.ours;
        std::printf("%s,%d,%s,%s,%.12e,%.12e,%d,%.6f,%.1f,%.6f,%.1f,%.6f,%.1f,%d\n", r.name.c_str(), r.problemClass,
                    o.solver.c_str(), o.status.c_str(), o.primal.value_or(0.0), o.dual.value_or(0.0), o.iterations,
                    o.seconds, o.peakMb, r.csdp.seconds, r.csdp.peakMb, r.sdpa.seconds, r.sdpa.peakMb, r.ok ? 1 : 0);
        ok += r.ok ? 1 : 0;
        csdpSolved += r.csdp.status == "OPTIMAL" ? 1 : 0;
        sdpaSolved += r.sdpa.status == "OPTIMAL" ? 1 : 0;
        // A run that did not count counts at the time limit.
        ours.push_back(r.ok ? o.seconds : timeout);
        csdp.push_back(r.csdp.status == "OPTIMAL" ? r.csdp.seconds : timeout);
        sdpa.push_back(r.sdpa.status == "OPTIMAL" ? r.sdpa.seconds : timeout);
        csdpMeasured.push_back(r.csdp.status == "TIMEOUT" ? timeout : r.csdp.seconds);
        sdpaMeasured.push_back(r.sdpa.status == "TIMEOUT" ? timeout : r.sdpa.seconds);
        if (peers && r.csdp.seconds > 0.0 && o.seconds / r.csdp.seconds > worstTime) {
            worstTime = o.seconds / r.csdp.seconds;
            worstTimeName = r.name;
        }
        if (peers && r.sdpa.peakMb > 0.0 && o.peakMb / r.sdpa.peakMb > worstPeak) {
            worstPeak = o.peakMb / r.sdpa.peakMb;
            worstPeakName = r.name;
        }
    }
    for (const std::string& s : leftOut) std::printf("left out: %s\n", s.c_str());
    const double g = shiftedGeometricMean(ours, 1.0);
    std::printf("\nOPTIMAL with both objectives within 1e-6 of the README value (or its digits, or both peers): %d of %zu\n",
                ok, rows.size());
    std::printf("shifted geometric mean of the times (shift 1 s; a miss counts %.0f s): ours %.4f s\n", timeout, g);
    if (peers) {
        const double gc = shiftedGeometricMean(csdp, 1.0), gs = shiftedGeometricMean(sdpa, 1.0);
        std::printf("  CSDP %.4f s (%d solved), ratio ours/CSDP %.3f\n", gc, csdpSolved, g / gc);
        std::printf("  SDPA %.4f s (%d solved), ratio ours/SDPA %.3f\n", gs, sdpaSolved, g / gs);
        // The peers at the times they took, whatever they reported (SDPA ends some problems
        // pFEAS or pdFEAS with its defaults).
        const double mc = shiftedGeometricMean(csdpMeasured, 1.0), ms = shiftedGeometricMean(sdpaMeasured, 1.0);
        std::printf("  peers at their own times, whatever their status: CSDP %.4f s (ratio %.3f), SDPA %.4f s (ratio %.3f)\n",
                    mc, g / mc, ms, g / ms);
        std::printf("largest time over CSDP's: %.2f (%s); largest peak over SDPA's: %.2f (%s)\n", worstTime,
                    worstTimeName.c_str(), worstPeak, worstPeakName.c_str());
    }
    return 0;
}

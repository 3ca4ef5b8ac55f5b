// Times presolve and the whole solve on generated models whose structure makes presolve work
// quadratic when a pass walks a long row or column for every short line it touches, at
// growing sizes. Every model has a known optimum; presolve can take most of it apart.
//
//   bench_presolve_scale [--shapes huge,link,budget,knapsack,dense] [--sizes 16,18,20 | --counts N,N,...]
//                        [--repeat k] [--fresh] [--csv out.csv] [--log] [--write dir] [name=value ...]
//
// Shapes, for a size N (2^s for each s of --sizes, or each N of --counts): N rows (N columns
// for "dense"):
//   huge     the model of GLPK's huge.mod: Mean + E[z] = z for z = 1 .. N - 1 and
//            sum E[z] = 0, all columns free, no objective (optimum 0): one dense row and one
//            dense column.
//   link     a dense column linking all rows: x_i + 0.5 t = b_i for 3/4 of the rows, and
//            x_a + x_b >= l_j over random pairs for the rest; min sum c_i x_i.
//   budget   a dense row over all columns with random sparse rows: sum x_j >= 100, pairs
//            x_{2i+1} = 2 x_{2i}, and random three-entry rows that the bounds make redundant.
//   knapsack the budget model with sum x_j >= 3N/4: N/40 pairs (one in twenty) at their
//            bounds in the optimum, so the primal simplex method needs about N/40 iterations
//            on the one row that presolve leaves, each pricing up to N/2 columns; its solve
//            time grows with N^2 whatever presolve does.
//   dense    one dense row: min c.x, sum x >= 1, 0 <= x <= 10.
// name=value settings go to the model (for example Method=1 or NumThreads=1). Per shape and size
// the table gives the status, the error against the known optimum, the presolve time (the
// "PresolverTime" attribute), the whole solve, the processor time of the solve (all threads of
// the process; a busy machine stretches wall times, mostly of the larger models, whose data no
// longer fits the shared cache), each time's ratio to the size before, the least system time
// of a solve and its fewest page faults (pages of memory the system had to hand the process); the goal is a ratio
// of at most 1.25 times the ratio of the sizes (5 for a size four times larger).
// --repeat keeps the fastest of k solves of each model, the repeats going round the sizes (the
// machine may be busy). Solves in one process reuse the memory earlier solves left with the
// allocator, as far as it keeps it: all of a 2^18-row solve's, little of a 2^20-row one's (the
// allocator hands blocks over 32 MB back to the system, and trims), so a larger model pays for
// pages a smaller one gets for free. --fresh runs each solve in a process of its own, started
// (forked) once the models are built, as the tarvex program runs one: every size then pays
// for all the memory it takes. --write
// writes each model to dir/<shape>-<size>.mps instead of solving it (for the tarvex program
// or a peer solver).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "BenchHome.h"
#include "tarvex.h"

namespace {

constexpr double kInf = 1e20;

// A model by columns, as Tvx_loadModel takes it, with its known optimum.
struct Generated {
    int rows = 0, columns = 0;
    std::vector<int> starts{0}, rowIndex;
    std::vector<double> values, lower, upper, cost, rowLower, rowUpper;
    double optimum = 0.0;

    int addColumn(double lo, double up, double c) {
        lower.push_back(lo);
        upper.push_back(up);
        cost.push_back(c);
        return columns++;
    }
    int addRow(double lo, double up) {
        rowLower.push_back(lo);
        rowUpper.push_back(up);
        return rows++;
    }
};

// Entries given by (column, row, value) triplets, sorted into columns.
struct Triplets {
    std::vector<int> column, row;
    std::vector<double> value;
    void add(int j, int i, double v) {
        column.push_back(j);
        row.push_back(i);
        value.push_back(v);
    }
    void into(Generated& g) const {
        std::vector<int> count(size_t(g.columns) + 1, 0);
        for (int j : column) ++count[size_t(j) + 1];
        for (int j = 0; j < g.columns; ++j) count[size_t(j) + 1] += count[size_t(j)];
        g.starts = count;
        g.rowIndex.assign(row.size(), 0);
        g.values.assign(row.size(), 0.0);
        std::vector<int> next(count.begin(), count.end() - 1);
        for (size_t e = 0; e < row.size(); ++e) {
            const int p = next[size_t(column[e])]++;
            g.rowIndex[size_t(p)] = row[e];
            g.values[size_t(p)] = value[e];
        }
    }
};

// GLPK's huge.mod with n rows: column 0 is Mean, column z is E[z].
Generated makeHuge(int n) {
    Generated g;
    Triplets t;
    for (int j = 0; j < n; ++j) g.addColumn(-kInf, kInf, 0.0);
    const int sum = g.addRow(0.0, 0.0);
    for (int z = 1; z < n; ++z) {
        t.add(z, sum, 1.0);
        const int i = g.addRow(z, z);
        t.add(0, i, 1.0);
        t.add(z, i, 1.0);
    }
    t.into(g);
    g.optimum = 0.0;
    return g;
}

// x_i = b_i - t/2 through the linking column t in [0, 10]; the pair rows bound t from above,
// and the costs want t as large as the rows allow.
Generated makeLink(int m, std::mt19937& random) {
    Generated g;
    Triplets t;
    const int linked = m - m / 4;
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> b(static_cast<size_t>(linked)), c(static_cast<size_t>(linked));
    for (int i = 0; i < linked; ++i) {
        c[size_t(i)] = 1.0 + unit(random);
        b[size_t(i)] = 50.0 + 10.0 * unit(random);
        g.addColumn(0.0, 100.0, c[size_t(i)]);
    }
    const int link = g.addColumn(0.0, 10.0, 0.0);
    for (int i = 0; i < linked; ++i) {
        const int r = g.addRow(b[size_t(i)], b[size_t(i)]);
        t.add(i, r, 1.0);
        t.add(link, r, 0.5);
    }
    double best = 10.0;  // the largest t the pair rows allow
    std::uniform_int_distribution<int> pick(0, linked - 1);
    for (int r = linked; r < m; ++r) {
        int a = pick(random), d = pick(random);
        while (d == a) d = pick(random);
        const double l = 90.0 + 10.0 * unit(random);
        const int row = g.addRow(l, kInf);
        t.add(a, row, 1.0);
        t.add(d, row, 1.0);
        best = std::min(best, b[size_t(a)] + b[size_t(d)] - l);  // x_a + x_d = b_a + b_d - t
    }
    t.into(g);
    for (int i = 0; i < linked; ++i) g.optimum += c[size_t(i)] * (b[size_t(i)] - 0.5 * best);
    return g;
}

// sum x >= budget over all m columns; x_{2i+1} = 2 x_{2i} ties the columns in pairs, so the
// budget is met by the pairs of least cost per unit; three-entry rows x_a + x_b + x_c <= 100
// can never bind (x <= 30).
Generated makeBudget(int m, double budget, std::mt19937& random) {
    Generated g;
    Triplets t;
    const int n = m;
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> c(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) {
        c[size_t(j)] = 1.0 + unit(random);
        g.addColumn(0.0, j % 2 ? 30.0 : 10.0, c[size_t(j)]);
    }
    const int dense = g.addRow(budget, kInf);
    for (int j = 0; j < n; ++j) t.add(j, dense, 1.0);
    for (int i = 0; 2 * i + 1 < n; ++i) {
        const int r = g.addRow(0.0, 0.0);
        t.add(2 * i, r, 2.0);
        t.add(2 * i + 1, r, -1.0);
    }
    std::uniform_int_distribution<int> pick(0, n - 1);
    while (g.rows < m) {
        const int r = g.addRow(-kInf, 100.0);
        int a = pick(random), b = pick(random), d = pick(random);
        while (b == a) b = pick(random);
        while (d == a || d == b) d = pick(random);
        t.add(a, r, 1.0);
        t.add(b, r, 1.0);
        t.add(d, r, 1.0);
    }
    t.into(g);
    // Pair i costs c_{2i} + 2 c_{2i+1} per unit of x_{2i} and gives 3 units of budget.
    std::vector<std::pair<double, int>> pairs;
    for (int i = 0; 2 * i + 1 < n; ++i) pairs.emplace_back((c[size_t(2 * i)] + 2.0 * c[size_t(2 * i + 1)]) / 3.0, i);
    std::sort(pairs.begin(), pairs.end());
    double left = budget;
    for (const auto& p : pairs) {
        const double take = std::min(left, 30.0);
        g.optimum += take * p.first;
        left -= take;
        if (left <= 0.0) break;
    }
    return g;
}

// min c.x, sum x >= 1, 0 <= x <= 10 over n columns.
Generated makeDense(int n, std::mt19937& random) {
    Generated g;
    Triplets t;
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int r = g.addRow(1.0, kInf);
    double best = kInf;
    for (int j = 0; j < n; ++j) {
        const double c = 1.0 + unit(random);
        best = std::min(best, c);
        t.add(g.addColumn(0.0, 10.0, c), r, 1.0);
    }
    t.into(g);
    g.optimum = best;
    return g;
}

// The model of a shape with `size` rows (columns for "dense"); the seed depends on the size.
Generated make(const std::string& shape, int size) {
    std::mt19937 random(12345u + unsigned(size));
    if (shape == "huge") return makeHuge(size);
    if (shape == "link") return makeLink(size, random);
    if (shape == "budget") return makeBudget(size, 100.0, random);
    if (shape == "knapsack") return makeBudget(size, 3.0 * double(size) / 4.0, random);  // a pair gives 3 x_{2i} <= 30
    return makeDense(size, random);
}

struct Timing {
    int status = -1;
    int code = 0;
    double objective = NAN, presolve = NAN, total = NAN, cpu = NAN;
    double system = NAN;  // the part of cpu spent in the system: mostly handing out pages
    long faults = 0;      // page faults of the solve (memory the process had to be given)
};

// User and system time of the process so far, every thread counted.
double processSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// System time of the process so far, every thread counted.
double systemSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_stime.tv_sec) + 1e-6 * double(usage.ru_stime.tv_usec);
}

// Page faults of the process so far: each is a page of memory the system had to give it.
long processFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

Timing solve(const Generated& g, const std::vector<std::pair<std::string, std::string>>& settings, bool log) {
    Timing out;
    Tvx_Mdl* model = nullptr;
    if (Tvx_createMdl(&model) != 0) return out;
    Tvx_setLogToConsole(model, log ? 1 : 0);
    out.code = Tvx_loadModel(model, g.columns, g.rows, g.starts.data(), g.rowIndex.data(), g.values.data(),
                             g.lower.data(), g.upper.data(), g.cost.data(), nullptr, 0.0, 1, g.rowLower.data(),
                             g.rowUpper.data(), nullptr, nullptr);
    for (const auto& [name, value] : settings) {
        const bool real = value.find_first_of(".eE") != std::string::npos;
        if (real) Tvx_setRealParam(model, name.c_str(), std::atof(value.c_str()));
        else Tvx_setIntParam(model, name.c_str(), std::atoi(value.c_str()));
    }
    if (out.code == 0) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = processSeconds(), systemStart = systemSeconds();
        const long faultsStart = processFaults();
        out.code = Tvx_solveProb(model);
        out.faults = processFaults() - faultsStart;
        out.total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        out.cpu = processSeconds() - cpuStart;
        out.system = systemSeconds() - systemStart;
        out.status = Tvx_getStatus(model);
        Tvx_getRealAttr(model, "PrimalObjVal", &out.objective);
        Tvx_getRealAttr(model, "PresolverTime", &out.presolve);
    }
    Tvx_freeMdl(&model);
    return out;
}

// solve() in a child process, which hands its timing back through a pipe; a child that ends
// without one reports status -1.
Timing solveFresh(const Generated& g, const std::vector<std::pair<std::string, std::string>>& settings, bool log) {
    Timing out;
    int ends[2];
    if (pipe(ends) != 0) return out;
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        const Timing t = solve(g, settings, log);
        const ssize_t written = write(ends[1], &t, sizeof t);
        _exit(written == ssize_t(sizeof t) ? 0 : 1);
    }
    close(ends[1]);
    if (child > 0) {
        Timing t;
        size_t got = 0;
        while (got < sizeof t) {
            const ssize_t n = read(ends[0], reinterpret_cast<char*>(&t) + got, sizeof t - got);
            if (n <= 0) break;
            got += size_t(n);
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (got == sizeof t) out = t;
    }
    close(ends[0]);
    return out;
}

// Writes the model to an MPS file; the result code of the write.
int writeModel(const Generated& g, const std::string& path) {
    Tvx_Mdl* model = nullptr;
    if (Tvx_createMdl(&model) != 0) return -1;
    Tvx_setLogToConsole(model, 0);
    int code = Tvx_loadModel(model, g.columns, g.rows, g.starts.data(), g.rowIndex.data(), g.values.data(),
                             g.lower.data(), g.upper.data(), g.cost.data(), nullptr, 0.0, 1, g.rowLower.data(),
                             g.rowUpper.data(), nullptr, nullptr);
    if (code == 0) code = Tvx_writeProb(model, path.c_str());
    Tvx_freeMdl(&model);
    return code;
}

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> parts;
    size_t begin = 0;
    while (begin <= text.size()) {
        const size_t end = std::min(text.find(',', begin), text.size());
        if (end > begin) parts.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return parts;
}

}  // namespace

int main(int argc, char** argv) {
    ensureBenchInstallationHome();
    std::vector<std::string> shapes{"huge", "link", "budget", "knapsack", "dense"};
    std::vector<int> sizes{1 << 16, 1 << 18, 1 << 20};
    int repeat = 1;
    bool log = false, fresh = false;
    std::string csvPath, writeDir;
    std::vector<std::pair<std::string, std::string>> settings;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--shapes" && i + 1 < argc) shapes = split(argv[++i]);
        else if (arg == "--sizes" && i + 1 < argc) {
            sizes.clear();
            for (const std::string& s : split(argv[++i])) sizes.push_back(1 << std::clamp(std::atoi(s.c_str()), 1, 30));
        } else if (arg == "--counts" && i + 1 < argc) {
            sizes.clear();
            for (const std::string& s : split(argv[++i])) sizes.push_back(std::max(2, std::atoi(s.c_str())));
        } else if (arg == "--repeat" && i + 1 < argc) repeat = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--csv" && i + 1 < argc) csvPath = argv[++i];
        else if (arg == "--log") log = true;
        else if (arg == "--fresh") fresh = true;
        else if (arg == "--write" && i + 1 < argc) writeDir = argv[++i];
        else if (arg.find('=') != std::string::npos)
            settings.emplace_back(arg.substr(0, arg.find('=')), arg.substr(arg.find('=') + 1));
        else {
            std::fprintf(stderr,
                         "usage: %s [--shapes a,b] [--sizes 16,18,20 | --counts N,...] [--repeat k] [--fresh] [--csv f] [--log]"
                         " [--write dir] [name=value]\n",
                         argv[0]);
            return 2;
        }
    }
    std::FILE* csv = csvPath.empty() ? nullptr : std::fopen(csvPath.c_str(), "w");
    if (csv) std::fprintf(csv, "shape,size,rows,cols,nnz,code,status,objective,relerror,presolve_s,total_s,cpu_s,sys_s,faults\n");
    if (writeDir.empty())
        std::printf("%-8s %8s %8s %8s %9s %5s %6s %9s %9s %6s %9s %6s %8s %6s %7s %8s\n", "shape", "size", "rows", "cols",
                    "nnz", "code", "status", "relerr", "pre(s)", "xpre", "total(s)", "xtotal", "cpu(s)", "xcpu",
                    "sys(s)", "faults");
    int failures = 0;
    for (const std::string& shape : shapes) {
        std::vector<Generated> models;
        for (int size : sizes) {
            models.push_back(make(shape, size));
            if (writeDir.empty()) continue;
            const std::string path = writeDir + "/" + shape + "-" + std::to_string(size) + ".mps";
            const int code = writeModel(models.back(), path);
            std::printf("%s: %d\n", path.c_str(), code);
            if (code != 0) ++failures;
            models.pop_back();
        }
        if (models.empty()) continue;
        // The repeats go round the sizes, so that a busy spell of the machine falls on all of
        // them alike. Per size the fastest presolve, solve and processor time; the status and
        // the objective of the last run that missed, if any.
        std::vector<Timing> best(models.size());
        for (int k = 0; k < repeat; ++k) {
            for (size_t s = 0; s < models.size(); ++s) {
                const Generated& g = models[s];
                const Timing t = fresh ? solveFresh(g, settings, log) : solve(g, settings, log);
                const bool good = t.code == 0 && t.status == 1 &&
                                  std::fabs(t.objective - g.optimum) <= 1e-6 * std::max(1.0, std::fabs(g.optimum));
                Timing& b = best[s];
                const double fastestPresolve = k == 0 ? t.presolve : std::min(b.presolve, t.presolve);
                const double fastestTotal = k == 0 ? t.total : std::min(b.total, t.total);
                const double fastestCpu = k == 0 ? t.cpu : std::min(b.cpu, t.cpu);
                const double leastSystem = k == 0 ? t.system : std::min(b.system, t.system);
                const long fewestFaults = k == 0 ? t.faults : std::min(b.faults, t.faults);
                if (k == 0 || !good) b = t;
                b.presolve = fastestPresolve;
                b.total = fastestTotal;
                b.cpu = fastestCpu;
                b.system = leastSystem;
                b.faults = fewestFaults;
            }
        }
        for (size_t s = 0; s < models.size(); ++s) {
            const Generated& g = models[s];
            const Timing& b = best[s];
            const Timing* before = s > 0 ? &best[s - 1] : nullptr;
            const double relError = std::fabs(b.objective - g.optimum) / std::max(1.0, std::fabs(g.optimum));
            const bool good = b.code == 0 && b.status == 1 && relError <= 1e-6;
            if (!good) ++failures;
            std::printf("%-8s %8d %8d %8d %9d %5d %6d %9.1e %9.3f %6.2f %9.3f %6.2f %8.3f %6.2f %7.3f %8ld\n", shape.c_str(),
                        sizes[s], g.rows, g.columns, int(g.values.size()), b.code, b.status, relError, b.presolve,
                        before ? b.presolve / before->presolve : NAN, b.total, before ? b.total / before->total : NAN,
                        b.cpu, before ? b.cpu / before->cpu : NAN, b.system, b.faults);
            if (csv)
                std::fprintf(csv, "%s,%d,%d,%d,%d,%d,%d,%.12g,%.3g,%.4f,%.4f,%.4f,%.4f,%ld\n", shape.c_str(), sizes[s], g.rows,
                             g.columns, int(g.values.size()), b.code, b.status, b.objective, relError, b.presolve,
                             b.total, b.cpu, b.system, b.faults);
        }
        std::fflush(stdout);
    }
    if (csv) std::fclose(csv);
    if (writeDir.empty()) std::printf("%d of the runs not OPTIMAL at the known optimum\n", failures);
    return failures == 0 ? 0 : 1;
}

// Kolm's positive-definite solve with several right-hand sides: M X = B for nrhs = 1, 8
// and 32 on interior-point normal equations of Netlib problems (M = A A^T plus slacks and
// shift, see KolmNormalMatrix.h) and on a 3-D grid Laplacian (7-point, shifted by 1e-2).
// Kolm orders M by approximate minimum degree and by nested dissection and keeps the order
// with the smaller operation count, then factorises once on all threads.
//
// For every nrhs and thread count: "block" is one solve call with all nrhs columns,
// "by column" nrhs calls of one column each; both the best of R runs, in ms. At one
// thread the calling thread's CPU time (the solve runs on it alone), so that figures hold
// on a shared machine; at more threads wall-clock time. Also the largest relative residual
// of the block solve's columns and the largest difference between the two results
// (relative to the largest solution entry of the column).
//
// Usage: bench_kolm_solve_rhs [--threads N,M,...] [--nrhs K,L,...] [--repeat R] [--grid K]
//        [--block-only] [netlib folder] [problem ...]
// (--threads: the thread counts, default 1,8; --nrhs: the right-hand side counts, default
// 1,8,32; --repeat: best of R, default 5; --grid: the Laplacian of a K x K x K grid,
// default 30, 0 leaves it out; --block-only: no solves by column, for profiles; the
// problems default to 25fv47 pilot greenbea maros-r7 dfl001.)
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "DataFiles.h"
#include "KolmNormalMatrix.h"
#include "io/MpsProblemData.h"
#include "supernodal/Kolm.h"
#include "supernodal/KolmTestSupport.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using kolmbench::Lower;

namespace {

double cpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Best of `repeat` runs of fn at `threads` OpenMP threads (prepare runs untimed before
// each): CPU time on one thread, wall time on more.
template <class Prepare, class Fn>
double bestTime(int threads, int repeat, Prepare prepare, Fn fn) {
    const int saved = omp_get_max_threads();
    omp_set_num_threads(threads);
    double best = 1e300;
    for (int r = 0; r < repeat; ++r) {
        prepare();
        const auto t0 = Clock::now();
        const double c0 = cpuSeconds();
        fn();
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        best = std::min(best, threads == 1 ? cpuSeconds() - c0 : wall);
    }
    omp_set_num_threads(saved);
    return best;
}

// The grid Laplacian in the benchmarks' matrix form.
Lower gridLaplacian(int k) {
    const kolmtest::Lower g = kolmtest::laplacian(k, k, k, 1e-2);
    Lower M;
    M.n = g.n;
    M.colptr = g.colptr;
    M.rowind = g.rowind;
    M.values = g.values;
    return M;
}

// A factorised handle of M on `threads` threads with the cheaper of Kolm's two orders.
struct Factor {
    void* handle = nullptr;
    KOLM_SPD_OPTIONS opt;
    KOLM_SPD_INFO info;
    std::vector<int32_t> perm;
    const char* order = "";
    bool ok = false;
    Factor(const Lower& M, int threads) {
        KOLM_SPD_DEFAULT_OPTIONS(&opt);
        opt.one_based = 1;
        KOLM_ORDER_OPTIONS oopt;
        KOLM_ORDER_DEFAULT_OPTIONS(&oopt);
        oopt.one_based_in = oopt.one_based_out = 1;
        for (int method : {1, 5}) {
            std::vector<int32_t> p(size_t(M.n));
            KOLM_ORDER_INFO oi;
            KOLM_ORDER(method, M.n, M.colptr.data(), M.rowind.data(), p.data(), &oopt, &oi);
            if (oi.flag < 0) continue;
            void* h = nullptr;
            KOLM_SPD_INFO ai;
            KOLM_SPD_ANALYZE(M.n, M.colptr.data(), M.rowind.data(), p.data(), &h, &opt, &ai);
            if (kolmbench::keepCheaperAnalysis(handle, info, perm, h, ai, p, opt)) order = method == 1 ? "AMD" : "ND";
        }
        if (!handle) return;
        const int saved = omp_get_max_threads();
        omp_set_num_threads(threads);
        KOLM_SPD_FACTORIZE(M.n, M.colptr.data(), M.rowind.data(), M.values.data(), perm.data(),
                           &handle, &opt, &info, 0.0);
        omp_set_num_threads(saved);
        ok = info.flag >= 0;
    }
    ~Factor() { KOLM_SPD_FREE(&handle, &opt); }
    int solve(int nrhs, double* x) {
        KOLM_SPD_SOLVE(0, nrhs, int32_t(perm.size()), x, perm.data(), &handle, &opt, &info);
        return info.flag;
    }
};

struct Row {
    std::string name, order;
    int n = 0, nrhs = 0, threads = 0;
    int64_t stored = 0;
    double block = 0, byColumn = 0, residual = 0, difference = 0;
    int flag = 0;
};

// The bench's settings.
struct Settings {
    std::vector<int> threads{1, 8}, nrhs{1, 8, 32};
    int repeat = 5, grid = 30;
    bool byColumn = true;
};

void runMatrix(const std::string& name, const Lower& M, const Settings& settings,
               std::vector<Row>& rows) {
    const std::vector<int>& threadCounts = settings.threads;
    const int repeat = settings.repeat;
    int most = 1;
    for (int t : threadCounts) most = std::max(most, t);
    Factor f(M, most);
    if (!f.ok) {
        std::fprintf(stderr, "%s: factorisation failed (%d)\n", name.c_str(), f.info.flag);
        return;
    }
    const size_t n = size_t(M.n);
    for (int nrhs : settings.nrhs) {
        // Columns of products M y for random y: right-hand sides of moderate size.
        std::mt19937 rng(unsigned(1000 + nrhs));
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        std::vector<double> B(n * size_t(nrhs));
        for (int c = 0; c < nrhs; ++c) {
            std::vector<double> y(n);
            for (double& v : y) v = u(rng);
            const std::vector<double> b = kolmbench::multiply(M, y);
            std::copy(b.begin(), b.end(), B.begin() + ptrdiff_t(c * n));
        }
        for (int threads : threadCounts) {
            Row r;
            r.name = name;
            r.order = f.order;
            r.n = M.n;
            r.nrhs = nrhs;
            r.threads = threads;
            r.stored = f.info.nnz_factor;
            std::vector<double> X, Y;
            r.block = bestTime(threads, repeat, [&] { X = B; }, [&] { r.flag = std::min(r.flag, f.solve(nrhs, X.data())); });
            if (settings.byColumn)
                r.byColumn = bestTime(threads, repeat, [&] { Y = B; }, [&] {
                    for (int c = 0; c < nrhs; ++c) r.flag = std::min(r.flag, f.solve(1, Y.data() + c * n));
                });
            else
                Y = X;
            for (int c = 0; c < nrhs; ++c) {
                const std::vector<double> xc(X.begin() + ptrdiff_t(c * n), X.begin() + ptrdiff_t((c + 1) * n));
                const std::vector<double> bc(B.begin() + ptrdiff_t(c * n), B.begin() + ptrdiff_t((c + 1) * n));
                r.residual = std::max(r.residual, kolmbench::residual(M, xc, bc));
                double diff = 0.0, size = 0.0;
                for (size_t i = c * n; i < (c + 1) * n; ++i) {
                    diff = std::max(diff, std::abs(X[i] - Y[i]));
                    size = std::max(size, std::abs(Y[i]));
                }
                r.difference = std::max(r.difference, diff / std::max(size, 1e-300));
            }
            rows.push_back(r);
            std::fprintf(stderr, "%-10s nrhs %2d threads %d done\n", name.c_str(), nrhs, threads);
        }
    }
}

std::vector<int> parseList(const std::string& s) {
    std::vector<int> v;
    size_t at = 0;
    while (at < s.size()) {
        const size_t comma = s.find(',', at);
        v.push_back(std::max(std::atoi(s.substr(at, comma - at).c_str()), 1));
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    for (;;) {
        const std::string flag = argc > 1 ? argv[1] : "";
        if (flag == "--block-only") {
            settings.byColumn = false;
            --argc;
            ++argv;
            continue;
        }
        if (argc < 3) break;
        if (flag == "--threads") settings.threads = parseList(argv[2]);
        else if (flag == "--nrhs") settings.nrhs = parseList(argv[2]);
        else if (flag == "--repeat") settings.repeat = std::max(std::atoi(argv[2]), 1);
        else if (flag == "--grid") settings.grid = std::max(std::atoi(argv[2]), 0);
        else break;
        argc -= 2;
        argv += 2;
    }
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::path(TARVEX_BENCH_DATA) / "netlib";
    std::set<std::string> only;
    for (int i = 2; i < argc; ++i) only.insert(argv[i]);
    if (only.empty()) only = {"25fv47", "pilot", "greenbea", "maros-r7", "dfl001"};
    std::vector<Row> rows;
    for (const auto& [name, path] : datafiles::problemFilesIn(folder, only)) {
        const std::unique_ptr<Tarvo::ProblemData> p = kolmbench::readProblem(name, path.string());
        if (!p) continue;
        runMatrix(name, kolmbench::normalMatrix(*p, false), settings, rows);
    }
    if (settings.grid > 0)
        runMatrix("grid" + std::to_string(settings.grid) + "^3", gridLaplacian(settings.grid), settings, rows);

    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("Kolm solves M X = B, all columns in one call (block) and one call per column "
                "(by column); best of %d, ms (1 thread: CPU; more: wall); load average at the "
                "end %.1f\n\n",
                settings.repeat, load[0]);
    std::printf("%-10s %-3s %6s %9s %4s %3s | %9s %9s %6s | %8s %8s %s\n", "problem", "ord", "n",
                "stored", "nrhs", "thr", "block", "by column", "ratio", "residual", "differ",
                "flag");
    for (const Row& r : rows)
        std::printf("%-10s %-3s %6d %9lld %4d %3d | %9.3f %9.3f %6.2f | %8.1e %8.1e %d\n",
                    r.name.c_str(), r.order.c_str(), r.n, (long long)r.stored, r.nrhs, r.threads,
                    1e3 * r.block, 1e3 * r.byColumn, r.byColumn / std::max(r.block, 1e-12),
                    r.residual, r.difference, r.flag);
    std::printf("\nproblem,order,n,stored,nrhs,threads,block_s,by_column_s,residual,difference,flag\n");
    for (const Row& r : rows)
        std::printf("%s,%s,%d,%lld,%d,%d,%.6e,%.6e,%.3e,%.3e,%d\n", r.name.c_str(), r.order.c_str(), r.n,
                    (long long)r.stored, r.nrhs, r.threads, r.block, r.byColumn, r.residual,
                    r.difference, r.flag);
    return 0;
}

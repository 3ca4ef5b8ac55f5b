// Kolm against CHOLMOD on interior-point normal equations: for every Netlib problem with
// more than 500 rows, M = A D A^T (a slack column per inequality row), once with D = I and
// once with D spread over 1e-6..1e6 (log-uniform, fixed seed). A diagonal shift of 1e-8
// times the largest diagonal entry makes the rank-deficient ones positive definite, as an
// interior-point method regularises them. Kolm orders M by
// approximate minimum degree and by nested dissection, analyses both and keeps the
// smaller operation count; CHOLMOD runs its own supernodal analysis. Both factorise at one
// thread and at all cores (best of three) and solve M x = M 1.
//
// Columns: analysis time (orderings included), stored factor entries (Kolm: its blocks,
// amalgamation zeros included; CHOLMOD: its supernodal storage) and exact nnz(L) of each
// chosen order, flops (sum of squared column counts), factorisation times, and the
// residual ||Mx - b|| / ||b||. One-thread times are the calling thread's CPU time, so that they
// hold on a shared machine; times at all cores are wall-clock. A table, then the same as
// CSV, then the count within tolerance and the shifted geometric means (shift 1 s) of the
// factorisation times.
//
// Usage: bench_kolm_normal_equations [--threads N] [--repeat R] [--kolm-only] [netlib folder]
//        [problem ...]
// (--threads N: the parallel factorisation and solve on N threads instead of all cores;
// --repeat R: the best of R factorisations instead of 3; --kolm-only: CHOLMOD left out)
//
// With --orderings first, only the pattern of M (D = I) is used: every Kolm ordering
// (1 approximate minimum degree, 2 quotient-graph minimum degree, 5 nested dissection)
// with its CPU time, and the symbolic analysis of each order without and with
// compression of indistinguishable columns (stored entries, operation count, supernodes,
// analysis time), both at the positive-definite solver's analysis settings.
#include <omp.h>
#include <suitesparse/cholmod.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "DataFiles.h"
#include "BenchStats.h"
#include "KolmNormalMatrix.h"
#include "io/MpsProblemData.h"
#include "model/ProblemData.h"
#include "supernodal/Kolm.h"
#include "supernodal/KolmMatrix.h"
#include "supernodal/analysis/SymbolicAnalysis.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

double cpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

using kolmbench::Lower;
using kolmbench::multiply;
using kolmbench::normalMatrix;
using kolmbench::residual;

// One of Kolm's orderings: the time of the ordering and its analysis, the operation count
// and stored entries of that analysis, the exact nnz(L), the rows found dense.
struct OrderFigures {
    double seconds = 0;
    int64_t ops = 0, stored = 0, exact = 0;
    int dense = 0;
};

struct Figures {
    std::string status = "ok";
    double analyse = 0, factor1 = 0, factorP = 0, res = -1;
    int64_t stored = 0, exact = 0;
    double flops = 0;
    std::string order;
    OrderFigures amd, nd;
};

// Exact nnz(L) of an order: the analysis without amalgamation.
int64_t exactFill(const Lower& M, const std::vector<int32_t>& perm, const KOLM_SPD_OPTIONS& opt) {
    KOLM_SPD_OPTIONS exact = opt;
    exact.amalg_method = 0;
    std::vector<int32_t> p = perm;
    void* h = nullptr;
    KOLM_SPD_INFO ei;
    KOLM_SPD_ANALYZE(M.n, M.colptr.data(), M.rowind.data(), p.data(), &h, &exact, &ei);
    KOLM_SPD_FREE(&h, &exact);
    return ei.nnz_factor;
}

// Best of `repeat` runs of fn at `threads` OpenMP threads: CPU time on one thread, wall
// time on more.
template <class Fn>
double bestTime(int threads, int repeat, Fn fn) {
    const int saved = omp_get_max_threads();
    omp_set_num_threads(threads);
    double best = 1e300;
    for (int r = 0; r < repeat; ++r) {
        const auto t0 = Clock::now();
        const double c0 = cpuSeconds();
        fn();
        best = std::min(best, threads == 1 ? cpuSeconds() - c0 : seconds(t0));
    }
    omp_set_num_threads(saved);
    return best;
}

// Factorisations timed per figure (the best is kept), and whether CHOLMOD runs at all.
int repeats = 3;
bool withCholmod = true;

Figures runKolm(const Lower& M, int cores) {
    Figures f;
    KOLM_SPD_OPTIONS opt;
    KOLM_SPD_DEFAULT_OPTIONS(&opt);
    opt.one_based = 1;
    KOLM_ORDER_OPTIONS oopt;
    KOLM_ORDER_DEFAULT_OPTIONS(&oopt);
    oopt.one_based_in = oopt.one_based_out = 1;
    void* handle = nullptr;
    std::vector<int32_t> perm;
    KOLM_SPD_INFO info;
    std::vector<std::vector<int32_t>> orders;
    const double t0 = cpuSeconds();
    for (int method : {1, 5}) {
        const double m0 = cpuSeconds();
        std::vector<int32_t> p(size_t(M.n));
        KOLM_ORDER_INFO oi;
        KOLM_ORDER(method, M.n, M.colptr.data(), M.rowind.data(), p.data(), &oopt, &oi);
        if (oi.flag < 0) continue;
        orders.push_back(p);
        void* h = nullptr;
        KOLM_SPD_INFO ai;
        KOLM_SPD_ANALYZE(M.n, M.colptr.data(), M.rowind.data(), p.data(), &h, &opt, &ai);
        OrderFigures& of = method == 1 ? f.amd : f.nd;
        of.seconds = cpuSeconds() - m0;
        of.ops = ai.op_count;
        of.stored = ai.nnz_factor;
        of.dense = oi.num_dense;
        if (kolmbench::keepCheaperAnalysis(handle, info, perm, h, ai, p, opt)) f.order = method == 1 ? "AMD" : "ND";
    }
    f.analyse = cpuSeconds() - t0;
    if (!handle) {
        f.status = "analysis failed";
        return f;
    }
    f.stored = info.nnz_factor;
    f.flops = double(info.op_count);
    // Exact fill of each order as the ordering produced it (the analysis then renumbers the
    // columns inside amalgamated supernodes, which changes the exact fill but not the
    // stored factor).
    if (orders.size() == 2) {
        f.amd.exact = exactFill(M, orders[0], opt);
        f.nd.exact = exactFill(M, orders[1], opt);
    }
    f.exact = f.order == "AMD" ? f.amd.exact : f.nd.exact;
    int flag = 0;
    auto factorise = [&] {
        KOLM_SPD_FACTORIZE(M.n, M.colptr.data(), M.rowind.data(), M.values.data(), perm.data(),
                           &handle, &opt, &info, 0.0);
        flag = info.flag;
    };
    f.factor1 = bestTime(1, repeats, factorise);
    f.factorP = bestTime(cores, repeats, factorise);
    if (flag != 0) {
        f.status = "flag " + std::to_string(flag);
        if (flag < 0) {
            KOLM_SPD_FREE(&handle, &opt);
            return f;
        }
    }
    const std::vector<double> b = multiply(M, std::vector<double>(size_t(M.n), 1.0));
    std::vector<double> x = b;
    bestTime(cores, 1, [&] {
        KOLM_SPD_SOLVE(0, 1, M.n, x.data(), perm.data(), &handle, &opt, &info);
    });
    f.res = info.flag >= 0 ? residual(M, x, b) : -1;
    KOLM_SPD_FREE(&handle, &opt);
    return f;
}

Figures runCholmod(const Lower& M, int cores) {
    Figures f;
    cholmod_common c;
    cholmod_start(&c);
    c.supernodal = CHOLMOD_SUPERNODAL;
    c.print = 0;
    cholmod_sparse* A =
        cholmod_allocate_sparse(size_t(M.n), size_t(M.n), M.values.size(), 1, 1, -1, CHOLMOD_REAL, &c);
    auto* ap = static_cast<int*>(A->p);
    auto* ai = static_cast<int*>(A->i);
    auto* ax = static_cast<double*>(A->x);
    for (int j = 0; j <= M.n; ++j) ap[j] = M.colptr[size_t(j)] - 1;
    for (size_t k = 0; k < M.values.size(); ++k) {
        ai[k] = M.rowind[k] - 1;
        ax[k] = M.values[k];
    }
    const int saved = omp_get_max_threads();
    omp_set_num_threads(1);
    const double t0 = cpuSeconds();
    cholmod_factor* L = cholmod_analyze(A, &c);
    f.analyse = cpuSeconds() - t0;
    omp_set_num_threads(saved);
    if (!L) {
        f.status = "analysis failed";
        cholmod_free_sparse(&A, &c);
        cholmod_finish(&c);
        return f;
    }
    f.flops = c.fl;
    f.exact = int64_t(c.lnz);
    f.order = c.method[c.selected].ordering == CHOLMOD_METIS ? "ND" : "AMD";
    int ok = 1;
    auto factorise = [&] { ok = cholmod_factorize(A, L, &c); };
    f.factor1 = bestTime(1, repeats, factorise);
    f.factorP = bestTime(cores, repeats, factorise);
    f.stored = int64_t(L->xsize);
    if (!ok || c.status != CHOLMOD_OK) f.status = "status " + std::to_string(c.status);
    if (c.status == CHOLMOD_OK || c.status == CHOLMOD_NOT_POSDEF) {
        const std::vector<double> b = multiply(M, std::vector<double>(size_t(M.n), 1.0));
        cholmod_dense* B = cholmod_allocate_dense(size_t(M.n), 1, size_t(M.n), CHOLMOD_REAL, &c);
        std::copy(b.begin(), b.end(), static_cast<double*>(B->x));
        cholmod_dense* X = c.status == CHOLMOD_OK ? cholmod_solve(CHOLMOD_A, L, B, &c) : nullptr;
        if (X) {
            const auto* xv = static_cast<double*>(X->x);
            f.res = residual(M, std::vector<double>(xv, xv + M.n), b);
            cholmod_free_dense(&X, &c);
        }
        cholmod_free_dense(&B, &c);
    }
    cholmod_free_factor(&L, &c);
    cholmod_free_sparse(&A, &c);
    cholmod_finish(&c);
    return f;
}

// One ordering method on M's pattern: its time, and the analysis of its order without and
// with compression.
struct AnalysisFigures {
    int64_t nnzl = 0, ops = 0;
    int32_t nsuper = 0, info = 0;
    double seconds = 0;
};
struct OrderingRow {
    std::string name;
    int n = 0, method = 0, flag = 0, dense = 0, compressions = 0;
    double orderSeconds = 0;
    AnalysisFigures plain, packed;
};

AnalysisFigures analyseOrder(const Lower& M, const std::vector<int32_t>& perm, bool compress) {
    using namespace Tarvo::Kolm;
    // Both triangles, as the positive-definite analysis expands them.
    std::vector<int32_t> colptr = M.colptr, rowind = M.rowind, work(size_t(M.n) + 1);
    rowind.resize(2 * M.rowind.size() + 1);
    KOLM_EXPAND_SYMMETRIC_PATTERN(M.n, rowind.data(), colptr.data(), work.data());
    ANA_OPTIONS_STRUCT opt;
    opt.amalg_method = 1;
    opt.zero_scale = 1.0;
    opt.max_small_cols = 32;
    opt.msg_unit = opt.msg_unit2 = -1;
    opt.empty_col_error = opt.sort_rows = opt.reorder_columns = kTrue;
    opt.compress = compress ? kTrue : kFalse;
    AnalysisFigures f;
    std::vector<int32_t> p = perm;
    KArray<int32_t> xsuper, sparent, lindx;
    KArray<int64_t> xlindx;
    const double t0 = cpuSeconds();
    KOLM_ANA_mp_SYMBOLIC_ANALYSIS(M.n, colptr.data(), rowind.data(), p.data(), f.nsuper, xsuper,
                                  sparent, xlindx, lindx, opt, f.info, nullptr, &f.nnzl, &f.ops);
    f.seconds = cpuSeconds() - t0;
    return f;
}

std::vector<OrderingRow> orderingRows(const std::string& name, const Lower& M) {
    std::vector<OrderingRow> rows;
    KOLM_ORDER_OPTIONS oopt;
    KOLM_ORDER_DEFAULT_OPTIONS(&oopt);
    oopt.one_based_in = oopt.one_based_out = 1;
    for (int method : {1, 2, 5}) {
        OrderingRow r;
        r.name = name;
        r.n = M.n;
        r.method = method;
        std::vector<int32_t> p(size_t(M.n));
        KOLM_ORDER_INFO oi;
        const double t0 = cpuSeconds();
        KOLM_ORDER(method, M.n, M.colptr.data(), M.rowind.data(), p.data(), &oopt, &oi);
        r.orderSeconds = cpuSeconds() - t0;
        r.flag = oi.flag;
        r.dense = oi.num_dense;
        r.compressions = oi.num_compress;
        if (oi.flag >= 0) {
            r.plain = analyseOrder(M, p, false);
            r.packed = analyseOrder(M, p, true);
        }
        rows.push_back(r);
    }
    return rows;
}

int runOrderingComparison(const fs::path& folder, const std::set<std::string>& only) {
    const std::map<std::string, fs::path> files = datafiles::problemFilesIn(folder, only);
    std::printf("Kolm's orderings on the pattern of M = A A^T (CPU ms), and the analysis of each "
                "order without / with column compression\n");
    std::printf("%-10s %6s %2s %4s %8s %5s | %11s %12s %6s %7s | %11s %12s %6s %7s\n", "problem", "n",
                "m", "flag", "order.ms", "dense", "nnzL", "ops", "nsuper", "ana.ms", "c.nnzL",
                "c.ops", "c.nsup", "c.ms");
    std::map<int, std::vector<double>> nnzByMethod, opsByMethod;
    for (const auto& [name, path] : files) {
        const std::unique_ptr<Tarvo::ProblemData> p = kolmbench::readProblem(name, path.string());
        if (!p) continue;
        if (p->numRows() <= 500) continue;
        const Lower M = normalMatrix(*p, false);
        for (const OrderingRow& r : orderingRows(name, M)) {
            std::printf("%-10s %6d %2d %4d %8.2f %5d | %11lld %12lld %6d %7.2f | %11lld %12lld %6d "
                        "%7.2f%s\n",
                        r.name.c_str(), r.n, r.method, r.flag, 1e3 * r.orderSeconds, r.dense,
                        (long long)r.plain.nnzl, (long long)r.plain.ops, r.plain.nsuper,
                        1e3 * r.plain.seconds, (long long)r.packed.nnzl, (long long)r.packed.ops,
                        r.packed.nsuper, 1e3 * r.packed.seconds,
                        r.plain.info < 0 || r.packed.info < 0 ? "  ANALYSIS FAILED" : "");
            std::fflush(stdout);
            nnzByMethod[r.method].push_back(double(r.plain.nnzl));
            opsByMethod[r.method].push_back(double(r.plain.ops));
        }
    }
    for (const auto& [method, v] : nnzByMethod)
        std::printf("method %d: geometric mean nnzL %.4e, ops %.4e over %zu problems\n", method,
                    shiftedGeometricMean(v, 1.0), shiftedGeometricMean(opsByMethod[method], 1.0),
                    v.size());
    return 0;
}

struct Row {
    std::string name, d;
    int n = 0;
    int64_t nnzM = 0;
    Figures kolm, chol;
};

}  // namespace

int main(int argc, char** argv) {
    const bool orderingsOnly = argc > 1 && std::string(argv[1]) == "--orderings";
    if (orderingsOnly) {
        --argc;
        ++argv;
    }
    int threads = std::max(omp_get_num_procs(), 1);
    for (;;) {
        const std::string flag = argc > 1 ? argv[1] : "";
        if (flag == "--kolm-only") {
            withCholmod = false;
            --argc;
            ++argv;
        } else if (argc > 2 && (flag == "--threads" || flag == "--repeat")) {
            (flag == "--threads" ? threads : repeats) = std::max(std::atoi(argv[2]), 1);
            argc -= 2;
            argv += 2;
        } else {
            break;
        }
    }
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::path(TARVEX_BENCH_DATA) / "netlib";
    std::set<std::string> only;
    for (int i = 2; i < argc; ++i) only.insert(argv[i]);
    if (orderingsOnly) return runOrderingComparison(folder, only);
    const std::map<std::string, fs::path> files = datafiles::problemFilesIn(folder, only);
    const int cores = threads;
    std::vector<Row> rows;
    for (const auto& [name, path] : files) {
        const std::unique_ptr<Tarvo::ProblemData> p = kolmbench::readProblem(name, path.string());
        if (!p) continue;
        if (p->numRows() <= 500) continue;
        for (bool spread : {false, true}) {
            Row r;
            r.name = name;
            r.d = spread ? "spread" : "I";
            const Lower M = normalMatrix(*p, spread);
            r.n = M.n;
            r.nnzM = int64_t(M.values.size());
            r.kolm = runKolm(M, cores);
            if (withCholmod) r.chol = runCholmod(M, cores);
            rows.push_back(r);
            std::fprintf(stderr, "%-10s %-6s done\n", name.c_str(), r.d.c_str());
        }
    }

    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("Kolm against CHOLMOD on M = A D A^T (1 thread: CPU ms; %d threads: wall ms; "
                "load average at the end %.1f)\n\n",
                cores, load[0]);
    std::printf("%-10s %-6s %6s %8s | %-3s %-3s | %7s %7s | %9s %9s %9s %9s | %9s %9s | %8s %8s "
                "%8s %8s | %8s %8s | %s\n",
                "problem", "D", "n", "nnz(M)", "Ko", "Co", "K.anal", "C.anal", "K.stored",
                "C.stored", "K.exact", "C.exact", "K.flops", "C.flops", "K.fac1", "C.fac1",
                "K.facP", "C.facP", "K.res", "C.res", "status");
    for (const Row& r : rows)
        std::printf("%-10s %-6s %6d %8lld | %-3s %-3s | %7.1f %7.1f | %9lld %9lld %9lld %9lld | "
                    "%9.2e %9.2e | %8.2f %8.2f %8.2f %8.2f | %8.1e %8.1e | %s / %s\n",
                    r.name.c_str(), r.d.c_str(), r.n, (long long)r.nnzM, r.kolm.order.c_str(),
                    r.chol.order.c_str(), 1e3 * r.kolm.analyse, 1e3 * r.chol.analyse,
                    (long long)r.kolm.stored, (long long)r.chol.stored, (long long)r.kolm.exact,
                    (long long)r.chol.exact, r.kolm.flops, r.chol.flops, 1e3 * r.kolm.factor1,
                    1e3 * r.chol.factor1, 1e3 * r.kolm.factorP, 1e3 * r.chol.factorP, r.kolm.res,
                    r.chol.res, r.kolm.status.c_str(), r.chol.status.c_str());

    std::printf("\nproblem,D,n,nnzM,kolm_order,cholmod_order,kolm_analysis_s,cholmod_analysis_s,"
                "kolm_stored,cholmod_stored,kolm_exact_nnzL,cholmod_exact_nnzL,kolm_flops,"
                "cholmod_flops,kolm_factor_1t_s,cholmod_factor_1t_s,kolm_factor_%dt_s,"
                "cholmod_factor_%dt_s,kolm_residual,cholmod_residual,kolm_status,cholmod_status\n",
                cores, cores);
    for (const Row& r : rows)
        std::printf("%s,%s,%d,%lld,%s,%s,%.6f,%.6f,%lld,%lld,%lld,%lld,%.6e,%.6e,%.6f,%.6f,%.6f,"
                    "%.6f,%.3e,%.3e,%s,%s\n",
                    r.name.c_str(), r.d.c_str(), r.n, (long long)r.nnzM, r.kolm.order.c_str(),
                    r.chol.order.c_str(), r.kolm.analyse, r.chol.analyse, (long long)r.kolm.stored,
                    (long long)r.chol.stored, (long long)r.kolm.exact, (long long)r.chol.exact,
                    r.kolm.flops, r.chol.flops, r.kolm.factor1, r.chol.factor1, r.kolm.factorP,
                    r.chol.factorP, r.kolm.res, r.chol.res, r.kolm.status.c_str(),
                    r.chol.status.c_str());

    std::printf("\nKolm's two orderings (analysis ms incl. the ordering, op count, stored and "
                "exact nnz(L), rows found dense) against CHOLMOD's exact nnz(L)\n");
    std::printf("%-10s %-6s | %7s %10s %9s %9s %5s | %7s %10s %9s %9s | %9s\n", "problem", "D",
                "amd.ms", "amd.ops", "amd.stor", "amd.exact", "dense", "nd.ms", "nd.ops",
                "nd.stor", "nd.exact", "C.exact");
    for (const Row& r : rows)
        std::printf("%-10s %-6s | %7.1f %10lld %9lld %9lld %5d | %7.1f %10lld %9lld %9lld | %9lld\n",
                    r.name.c_str(), r.d.c_str(), 1e3 * r.kolm.amd.seconds,
                    (long long)r.kolm.amd.ops, (long long)r.kolm.amd.stored,
                    (long long)r.kolm.amd.exact, r.kolm.amd.dense, 1e3 * r.kolm.nd.seconds,
                    (long long)r.kolm.nd.ops, (long long)r.kolm.nd.stored,
                    (long long)r.kolm.nd.exact, (long long)r.chol.exact);

    const double tolerance = 1e-8;
    int kolmWithin = 0, cholWithin = 0;
    std::vector<double> k1, c1, kP, cP;
    for (const Row& r : rows) {
        kolmWithin += r.kolm.res >= 0 && r.kolm.res <= tolerance;
        cholWithin += r.chol.res >= 0 && r.chol.res <= tolerance;
        k1.push_back(r.kolm.factor1);
        c1.push_back(r.chol.factor1);
        kP.push_back(r.kolm.factorP);
        cP.push_back(r.chol.factorP);
    }
    std::printf("\nresidual within %.0e: Kolm %d of %zu, CHOLMOD %d of %zu\n", tolerance,
                kolmWithin, rows.size(), cholWithin, rows.size());
    std::printf("shifted geometric mean of the factorisation times (shift 1 s): 1 thread Kolm "
                "%.6f s, CHOLMOD %.6f s; %d threads Kolm %.6f s, CHOLMOD %.6f s\n",
                shiftedGeometricMean(k1, 1.0), shiftedGeometricMean(c1, 1.0), cores,
                shiftedGeometricMean(kP, 1.0), shiftedGeometricMean(cP, 1.0));
    return 0;
}

// The Kolm indefinite solver on interior-point saddle-point systems: for every Netlib
// problem, K = [[-D, A'], [A, 0]] with A the constraint matrix plus a slack column per
// inequality row, D positive over 1e-4..1e4 (log-uniform, fixed seed). K is ordered by
// approximate minimum degree (method 1), by the pivot-pair ordering for zero diagonals
// (method 4, given the pattern without the structurally zero diagonal; its 2x2 marks are
// dropped) and by nested dissection (method 5), analysed,
// factorised at one thread and at all cores, and solved for b = K x0.
//
// Columns: ordering, threads, analysis time (ordering included), factorisation and solve
// times (wall-clock), entries of L the analysis predicts and entries of L factorised, delayed columns, 2x2 pivots, rank, negative pivots,
// and ||Kx - b|| / ||b||. For n + m <= 3000 the inertia is compared with dense dsyev and,
// where the rank is full, x and log|det| with dense dsytrf/dsytrs. The residual must be
// at most 1e-8 wherever the rank is full; every failure is listed at the end.
//
// Usage: bench_kolm_sid_kkt [--orderings=1,4,5] [--threads=1,N] [--accept-level=L]
//                           [netlib folder] [problem ...]
// (N is the number of cores; the options pick a subset of the runs; L replaces the default
// pivot acceptance level 1.0, to see what the search of the pivoting kernel costs).
#include <lapacke.h>
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "DataFiles.h"
#include "io/MpsProblemData.h"
#include "model/ProblemData.h"
#include "supernodal/Kolm.h"
#include "supernodal/KolmMatrix.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

struct Lower {
    int n = 0;
    std::vector<int32_t> colptr{1}, rowind;
    std::vector<double> values;
};

// K's lower triangle: the n = columns + slacks variables first, then the m constraints.
Lower kkt(const Tarvo::ProblemData& p, int& nvars) {
    const int m = p.numRows(), nc = p.numColumns();
    const int32_t* cs = p.columnStarts();
    const int32_t* ri = p.rowIndices();
    const double* av = p.values();
    std::vector<int> slackRow;
    for (int k = 0; k < m; ++k)
        if (p.lower()[nc + k] != p.upper()[nc + k]) slackRow.push_back(k);
    nvars = nc + int(slackRow.size());
    std::mt19937 rng(20250301);
    std::uniform_real_distribution<double> exponent(-4.0, 4.0);
    Lower K;
    K.n = nvars + m;
    auto close = [&] { K.colptr.push_back(int32_t(K.rowind.size()) + 1); };
    for (int j = 0; j < nc; ++j) {
        K.rowind.push_back(j + 1);
        K.values.push_back(-std::pow(10.0, exponent(rng)));
        std::vector<std::pair<int, double>> col;
        for (int q = cs[j]; q < cs[j + 1]; ++q) col.push_back({nvars + ri[q] + 1, av[q]});
        std::sort(col.begin(), col.end());
        for (auto [r, v] : col) {
            K.rowind.push_back(r);
            K.values.push_back(v);
        }
        close();
    }
    for (size_t s = 0; s < slackRow.size(); ++s) {
        K.rowind.push_back(nc + int(s) + 1);
        K.values.push_back(-std::pow(10.0, exponent(rng)));
        K.rowind.push_back(nvars + slackRow[s] + 1);
        K.values.push_back(-1.0);
        close();
    }
    for (int k = 0; k < m; ++k) {
        K.rowind.push_back(nvars + k + 1);  // the zero diagonal stays in the pattern
        K.values.push_back(0.0);
        close();
    }
    return K;
}

struct Dense {
    int negative = -1;
    int zero = 0;  // eigenvalues within 1e-13 |K| n of zero
    int sign = 0;
    double logdet = 0.0;
    bool singular = true;
    std::vector<double> x;
};

Dense denseReference(const Lower& K, const std::vector<double>& b) {
    Dense r;
    const int n = K.n;
    std::vector<double> a(size_t(n) * n, 0.0);
    for (int j = 0; j < n; ++j)
        for (int q = K.colptr[size_t(j)] - 1; q < K.colptr[size_t(j) + 1] - 1; ++q) {
            const int i = K.rowind[size_t(q)] - 1;
            a[size_t(i) + size_t(j) * n] = a[size_t(j) + size_t(i) * n] = K.values[size_t(q)];
        }
    std::vector<double> e = a, w(static_cast<size_t>(n));
    if (LAPACKE_dsyev(LAPACK_COL_MAJOR, 'N', 'L', n, e.data(), n, w.data()) != 0) return r;
    double big = 0.0;
    for (double v : w) big = std::max(big, std::fabs(v));
    r.negative = 0;
    for (double v : w) {
        if (std::fabs(v) <= 1e-13 * big * n) ++r.zero;
        else if (v < 0) ++r.negative;
    }
    r.singular = r.zero > 0;
    std::vector<lapack_int> ipiv(static_cast<size_t>(n));
    if (LAPACKE_dsytrf(LAPACK_COL_MAJOR, 'L', n, a.data(), n, ipiv.data()) != 0) return r;
    r.sign = 1;
    for (int k = 0; k < n;) {
        auto A = [&](int i, int j) { return a[size_t(i) + size_t(j) * n]; };
        double det;
        if (ipiv[size_t(k)] > 0) {
            det = A(k, k);
            k += 1;
        } else {
            det = A(k, k) * A(k + 1, k + 1) - A(k + 1, k) * A(k + 1, k);
            k += 2;
        }
        if (det < 0) r.sign = -r.sign;
        r.logdet += std::log(std::fabs(det));
    }
    r.x = b;
    LAPACKE_dsytrs(LAPACK_COL_MAJOR, 'L', n, 1, a.data(), n, ipiv.data(), r.x.data(), n);
    return r;
}

double norm(const std::vector<double>& v) {
    double s = 0.0;
    for (double x : v) s += x * x;
    return std::sqrt(s);
}

// "1,5" -> {1, 5}; entries below 1 are dropped.
std::vector<int> listOfInts(const std::string& text) {
    std::vector<int> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(',', at);
        if (end == std::string::npos) end = text.size();
        const int v = std::atoi(text.substr(at, end - at).c_str());
        if (v >= 1) out.push_back(v);
        at = end + 1;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const int cores = std::max(omp_get_num_procs(), 1);
    std::vector<int> methods{1, 4, 5}, threadCounts{1, cores};
    double acceptLevel = -1.0;  // below 0: the solver's default
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--orderings=", 0) == 0)
            methods = listOfInts(a.substr(12));
        else if (a.rfind("--threads=", 0) == 0)
            threadCounts = listOfInts(a.substr(10));
        else if (a.rfind("--accept-level=", 0) == 0)
            acceptLevel = std::atof(a.substr(15).c_str());
        else
            args.push_back(a);
    }
    const fs::path folder = !args.empty() ? fs::path(args[0]) : fs::path(TARVEX_BENCH_DATA) / "netlib";
    std::set<std::string> only(args.size() > 1 ? args.begin() + 1 : args.end(), args.end());
    const std::map<std::string, fs::path> files = datafiles::problemFilesIn(folder, only);
    const int savedThreads = omp_get_max_threads();
    std::vector<std::string> failures;
    int runs = 0, passed = 0;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("%-10s %6s %6s %3s %3s %8s %8s %8s %10s %10s %6s %6s %6s %6s %9s %s\n", "problem", "n", "m", "ord",
                "thr", "ana[s]", "fac[s]", "sol[s]", "ana.nnz(L)", "nnz(L)", "delay", "2x2", "rank", "neg", "resid", "dense check");
    for (const auto& [name, path] : files) {
        std::unique_ptr<Tarvo::ProblemData> p;
        try {
            p = Tarvo::readMpsProblemData(path.string());
        } catch (...) {
            std::printf("%-10s not read\n", name.c_str());
            failures.push_back(name + ": not read");
            continue;
        }
        int nvars = 0;
        const Lower K = kkt(*p, nvars);
        const int m = K.n - nvars;
        std::vector<double> x0(size_t(K.n)), b(size_t(K.n));
        for (int i = 0; i < K.n; ++i) x0[size_t(i)] = 1.0 + 0.5 * std::sin(double(i));
        Tarvo::Kolm::symmetricTriangleProduct(K.n, K.colptr.data(), K.rowind.data(), K.values.data(), x0.data(),
                                              b.data());
        Dense dense;
        if (K.n <= 3000) {
            omp_set_num_threads(1);  // level-2 bound: one thread is quickest on a busy machine
            dense = denseReference(K, b);
        }
        // The ordering's pattern: the zero diagonal of the constraint block is structural.
        Lower P = K;
        P.rowind.clear();
        P.colptr.assign(1, 1);
        for (int j = 1; j <= K.n; ++j) {
            for (int q = K.colptr[size_t(j) - 1]; q < K.colptr[size_t(j)]; ++q)
                if (!(K.rowind[size_t(q) - 1] == j && K.values[size_t(q) - 1] == 0.0))
                    P.rowind.push_back(K.rowind[size_t(q) - 1]);
            P.colptr.push_back(int32_t(P.rowind.size()) + 1);
        }
        for (int method : methods) {
            KOLM_ORDER_OPTIONS oo;
            KOLM_ORDER_DEFAULT_OPTIONS(&oo);
            oo.one_based_in = oo.one_based_out = 1;
            KOLM_ORDER_INFO oi{};
            std::vector<int32_t> order(size_t(K.n));
            const auto t0 = Clock::now();
            KOLM_ORDER(method, P.n, P.colptr.data(), P.rowind.data(), order.data(), &oo, &oi);
            const double orderTime = seconds(t0);
            for (int32_t& v : order) v = std::abs(v);
            if (oi.flag < 0) {
                failures.push_back(name + ": ordering " + std::to_string(method) + " failed " + std::to_string(oi.flag));
                continue;
            }
            for (int threads : threadCounts) {
                ++runs;
                omp_set_num_threads(threads);
                KOLM_SID_OPTIONS opt;
                KOLM_SID_DEFAULT_OPTIONS(&opt);
                opt.one_based = 1;
                if (acceptLevel >= 0.0) opt.pivot_tol_max = acceptLevel;
                KOLM_SID_INFO info{};
                void* handle = nullptr;
                std::vector<int32_t> perm = order;
                auto t = Clock::now();
                KOLM_SID_ANALYZE(K.n, K.colptr.data(), K.rowind.data(), perm.data(), &handle, &opt, &info);
                const double ana = orderTime + seconds(t);
                const int analysed = info.flag;
                const long long predicted = (long long)info.nnz_factor;
                t = Clock::now();
                if (analysed >= 0)
                    KOLM_SID_FACTORIZE(K.n, K.colptr.data(), K.rowind.data(), K.values.data(), perm.data(), &handle,
                                       &opt, &info);
                const double fac = seconds(t);
                const KOLM_SID_INFO factored = info;
                std::vector<double> x = b;
                t = Clock::now();
                if (factored.flag >= 0) KOLM_SID_SOLVE(0, 1, K.n, x.data(), perm.data(), &handle, &opt, &info);
                const double sol = seconds(t);
                std::vector<double> r(size_t(K.n));
                Tarvo::Kolm::symmetricTriangleProduct(K.n, K.colptr.data(), K.rowind.data(), K.values.data(), x.data(),
                                                      r.data());
                for (int i = 0; i < K.n; ++i) r[size_t(i)] -= b[size_t(i)];
                const double resid = norm(r) / norm(b);
                KOLM_SID_FREE(&handle, &opt);
                const bool fullRank = factored.flag >= 0 && factored.rank == K.n;
                std::string check = "-";
                bool ok = factored.flag >= 0 && info.flag >= 0 && (!fullRank || resid <= 1e-8);
                if (dense.negative >= 0 && factored.flag >= 0) {
                    char buf[160];
                    const bool inertia = dense.negative == factored.num_negative;
                    if (fullRank && !dense.singular) {
                        double dx = 0.0, xs = 0.0;
                        for (int i = 0; i < K.n; ++i) {
                            dx = std::max(dx, std::fabs(x[size_t(i)] - dense.x[size_t(i)]));
                            xs = std::max(xs, std::fabs(dense.x[size_t(i)]));
                        }
                        const double dl = std::fabs(factored.log_det - dense.logdet);
                        std::snprintf(buf, sizeof buf, "inertia %s, |x-xd|/|xd| %.1e, log|det| diff %.1e, sign %s",
                                      inertia ? "ok" : "DIFFERS", dx / xs, dl,
                                      factored.det_sign == dense.sign ? "ok" : "DIFFERS");
                        ok = ok && inertia && dl <= 1e-6 * std::max(1.0, std::fabs(dense.logdet)) &&
                             factored.det_sign == dense.sign;
                    } else {
                        // Pivots of the numerically zero eigenvalues may take either sign.
                        const bool consistent = factored.num_negative >= dense.negative &&
                                                factored.num_negative <= dense.negative + dense.zero;
                        std::snprintf(buf, sizeof buf, "singular (dense: %d negative, %d zero): inertia %s",
                                      dense.negative, dense.zero, consistent ? "consistent" : "DIFFERS");
                        ok = ok && consistent;
                    }
                    check = buf;
                }
                std::printf("%-10s %6d %6d %3d %3d %8.3f %8.3f %8.4f %10lld %10lld %6d %6d %6d %6d %9.2e %s\n",
                            name.c_str(), nvars, m, method, threads, ana, fac, sol, predicted,
                            (long long)factored.nnz_factor,
                            factored.num_delayed, factored.num_2x2, factored.rank, factored.num_negative, resid,
                            check.c_str());
                std::fflush(stdout);
                if (ok)
                    ++passed;
                else
                    failures.push_back(name + " ordering " + std::to_string(method) + " threads " +
                                       std::to_string(threads) + ": flag " + std::to_string(factored.flag) + "/" +
                                       std::to_string(info.flag) + ", rank " + std::to_string(factored.rank) + "/" +
                                       std::to_string(K.n) + ", residual " + std::to_string(resid) + ", " + check);
            }
        }
    }
    omp_set_num_threads(savedThreads);
    std::printf("\n%d passed, %d failed\n", passed, runs - passed);
    for (const std::string& f : failures) std::printf("  %s\n", f.c_str());
    return 0;
}

// The normal-matrix product C = A diag(D) Aᵀ of the interior-point framework on every Netlib
// matrix: per problem m, nnz(A) and nnz(C) (one triangle, diagonal included), the time of the
// hashed, marked and scanning pattern variants, of the numeric product (serial; 1, 2, 4 and 8
// threads) and of CHOLMOD's cholmod_aat on A diag(sqrt(D)) (both triangles, values), and the
// largest difference between our values and CHOLMOD's relative to the largest entry of C.
// Times are the best of three runs, in milliseconds. Prints a table, the same as CSV, then
// the count of problems within 1e-12 and the shifted geometric means (shift 1 s) of the
// serial numeric product and of cholmod_aat.
// Usage: bench_ipm_normal_matrix [data folder, default the benchmark data]
#include <omp.h>
#include <suitesparse/cholmod.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "BenchStats.h"
#include "io/MpsProblemData.h"
#include "ipm/algebra/IpsObjects.h"
#include "ipm/algebra/TvxMatCmp.h"
#include "model/ProblemData.h"

namespace fs = std::filesystem;
using namespace Tarvo;

namespace {

using Owned = AlignedPtr<TvxMatCmp>;
constexpr int kThreadCounts[] = {1, 2, 4, 8};

double bestMs(const std::function<void()>& fn, int runs = 3) {
    double best = 1e300;
    for (int r = 0; r < runs; ++r) {
        const auto start = std::chrono::steady_clock::now();
        fn();
        best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

struct Row {
    std::string problem;
    int32_t m = 0;
    int64_t nnzA = 0, nnzC = 0;
    double hashed = 0, marked = 0, scanned = 0, serial = 0, threads[4] = {}, cholmod = 0, difference = 0;
};

// Per-thread vectors of the numeric product.
struct Workspace {
    std::vector<std::vector<double>> store;
    std::vector<double*> work, scattered, compact;
    std::vector<double> zeros;
    Workspace(int threads, int32_t m, int32_t n) : zeros(size_t(m) + 1, 0.0) {
        for (int t = 0; t < threads; ++t) {
            store.emplace_back(size_t(m) + 1, 0.0);
            work.push_back(store.back().data());
            store.emplace_back(size_t(n) + 1, 0.0);
            scattered.push_back(store.back().data());
            store.emplace_back(size_t(n) + 1, 0.0);
            compact.push_back(store.back().data());
        }
    }
};

Row measure(const std::string& name, const ProblemData& p) {
    Row row{name, p.numRows(), p.numNonzeros()};
    const int32_t m = p.numRows(), n = p.numColumns();
    TvxMatCmp* raw = nullptr;
    if (createMatCmp(&raw, m, n, p.numNonzeros(), nullptr, 1) != 0) return row;
    Owned a(raw);
    std::copy_n(p.columnStarts(), n + 1, a->starts);
    std::copy_n(p.rowIndices(), p.numNonzeros(), a->indices);
    std::copy_n(p.values(), p.numNonzeros(), a->values);
    TvxMatCmp* rawT = nullptr;
    if (a->transpose(&rawT, 1) != 0) return row;
    Owned at(rawT);
    std::vector<double> work(size_t(m) + 1), marks(size_t(m) + 1, 1.0);
    auto pattern = [&](const TvxMatCmp* t, int32_t markedChoice) {
        TvxMatCmp* c = nullptr;
        createEmptyMatCmp(&c, nullptr);
        Owned owned(c);
        a->multiplyADAt(t, *c, work.data(), marks.data(), nullptr, markedChoice, nullptr, nullptr);
        return owned;
    };
    row.hashed = bestMs([&] { pattern(at.get(), 0); });
    row.marked = bestMs([&] { pattern(at.get(), 1); });
    row.scanned = bestMs([&] { pattern(nullptr, 0); });
    Owned c = pattern(at.get(), 0);
    row.nnzC = c->nnz;

    std::mt19937 rng(17);
    std::uniform_real_distribution<double> weight(0.01, 100.0);
    std::vector<double> d(size_t(n) + 1);
    for (double& x : d) x = weight(rng);
    const int outer = omp_get_max_threads();
    Workspace serial(1, m, n);
    row.serial = bestMs([&] {
        a->multiplyADAtNumeric(at.get(), *c, d.data(), serial.zeros.data(), serial.work.data(), serial.scattered.data(),
                               serial.compact.data(), 0, nullptr, nullptr);
    });
    for (int t = 0; t < 4; ++t) {
        Workspace w(kThreadCounts[t], m, n);
        row.threads[t] = bestMs([&] {
            a->multiplyADAtNumeric(at.get(), *c, d.data(), w.zeros.data(), w.work.data(), w.scattered.data(),
                                   w.compact.data(), kThreadCounts[t], nullptr, nullptr);
        });
    }
    omp_set_num_threads(outer);

    // CHOLMOD on A diag(sqrt(D)).
    cholmod_common common;
    cholmod_start(&common);
    cholmod_sparse* s = cholmod_allocate_sparse(size_t(m), size_t(n), size_t(p.numNonzeros()), 1, 1, 0, CHOLMOD_REAL, &common);
    auto* sp = static_cast<int*>(s->p);
    auto* si = static_cast<int*>(s->i);
    auto* sx = static_cast<double*>(s->x);
    std::copy_n(p.columnStarts(), n + 1, sp);
    std::copy_n(p.rowIndices(), p.numNonzeros(), si);
    for (int32_t k = 0; k < n; ++k)
        for (int32_t q = sp[k]; q < sp[k + 1]; ++q) sx[q] = p.values()[q] * std::sqrt(d[size_t(k)]);
    cholmod_sparse* product = nullptr;
    row.cholmod = bestMs([&] {
        cholmod_free_sparse(&product, &common);
        product = cholmod_aat(s, nullptr, 0, 1, &common);
    });
    // Our major i holds C(i, j) for j >= i: compare with CHOLMOD's column i.
    double largest = 0.0, difference = 0.0;
    if (product) {
        const auto* cp = static_cast<const int*>(product->p);
        const auto* ci = static_cast<const int*>(product->i);
        const auto* cx = static_cast<const double*>(product->x);
        std::vector<double> column(size_t(m) + 1, 0.0);
        for (int32_t i = 0; i < m; ++i) {
            for (int q = cp[i]; q < cp[i + 1]; ++q) column[size_t(ci[q])] += cx[q];
            for (int32_t q = c->starts[i]; q < c->starts[i + 1]; ++q) {
                largest = std::max(largest, std::fabs(c->values[q]));
                difference = std::max(difference, std::fabs(c->values[q] - column[size_t(c->indices[q])]));
            }
            for (int q = cp[i]; q < cp[i + 1]; ++q) column[size_t(ci[q])] = 0.0;
        }
        row.difference = largest > 0.0 ? difference / largest : difference;
    } else {
        row.difference = NAN;
    }
    cholmod_free_sparse(&product, &common);
    cholmod_free_sparse(&s, &common);
    cholmod_finish(&common);
    return row;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = (argc > 1 ? std::string(argv[1]) : std::string(TARVEX_BENCH_DATA)) + "/netlib";
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().string().ends_with(".mps.gz")) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::vector<Row> rows;
    std::printf("%-10s %6s %8s %9s %8s %8s %8s %8s %8s %8s %8s %8s %8s %9s\n", "problem", "m", "nnzA", "nnzC",
                "hash_ms", "mark_ms", "scan_ms", "ser_ms", "t1_ms", "t2_ms", "t4_ms", "t8_ms", "chol_ms", "rel_diff");
    for (const fs::path& file : files) {
        const std::string name = file.filename().string().substr(0, file.filename().string().find('.'));
        try {
            const auto problem = readMpsProblemData(file.string());
            const Row r = measure(name, *problem);
            rows.push_back(r);
            std::printf("%-10s %6d %8lld %9lld %8.3f %8.3f %8.3f %8.3f %8.3f %8.3f %8.3f %8.3f %8.3f %9.2e\n",
                        r.problem.c_str(), r.m, (long long)r.nnzA, (long long)r.nnzC, r.hashed, r.marked, r.scanned,
                        r.serial, r.threads[0], r.threads[1], r.threads[2], r.threads[3], r.cholmod, r.difference);
        } catch (const std::exception& e) {
            std::printf("%-10s read failed: %s\n", name.c_str(), e.what());
        }
    }
    std::printf("\nproblem,m,nnzA,nnzC,hashed_ms,marked_ms,scanned_ms,serial_ms,t1_ms,t2_ms,t4_ms,t8_ms,cholmod_aat_ms,"
                "rel_diff\n");
    int within = 0;
    std::vector<double> serialSeconds, cholmodSeconds;
    for (const Row& r : rows) {
        std::printf("%s,%d,%lld,%lld,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%.3e\n", r.problem.c_str(), r.m,
                    (long long)r.nnzA, (long long)r.nnzC, r.hashed, r.marked, r.scanned, r.serial, r.threads[0],
                    r.threads[1], r.threads[2], r.threads[3], r.cholmod, r.difference);
        if (r.difference <= 1e-12) ++within;
        serialSeconds.push_back(r.serial / 1000.0);
        cholmodSeconds.push_back(r.cholmod / 1000.0);
    }
    std::printf("\nwithin 1e-12 of cholmod_aat: %d of %zu\n", within, rows.size());
    std::printf("shifted geometric mean (shift 1 s): serial numeric %.6f s, cholmod_aat %.6f s\n",
                shiftedGeometricMean(serialSeconds, 1.0), shiftedGeometricMean(cholmodSeconds, 1.0));
    return 0;
}

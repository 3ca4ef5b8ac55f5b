// The supernodal factorisation of the Lorrin back end on Netlib normal matrices, by thread
// count: M = A D A' (a slack column per inequality row, D spread over 1e-6..1e6 with a fixed
// seed, plus 1e-8 times the largest diagonal entry), analysed under the back end's settings
// (METIS, the deep analysis with its level schedule, every factor supernodal), then
// factorised on each thread count in turn. Per matrix: n, nnz(L), the operation count, the
// levels of the schedule, the share of the operations in levels of one supernode (which
// only the tiles of their dense kernels share among threads), and per thread count the best wall time of the rounds and whether
// every round's factor equals the one-thread factor of the same round to the bit. A fresh analysis serves each thread
// count, so that every count factorises the same sequence of factorisations.
//
// Usage: bench_lorrin_factor [--threads 1,2,8] [--rounds R (5)] [--only a,b,...] [--teams]
//        [netlib folder]   (default: the problems whose factor takes at least 1e7 operations;
//        --teams: every level of several supernodes and every kernel of several tiles on the
//        whole team, instead of the threads their work pays for on the machine as it is)
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BenchExpectations.h"
#include "BenchHome.h"
#include "KolmNormalMatrix.h"
#include "sparse/Quarn.h"

using namespace Tarvo::quarn;

namespace {

struct Analysed {
    MatrixCommon common;
    CSCMatrix* A = nullptr;
    Factor* L = nullptr;
    ~Analysed() {
        freeFactor(&L, common);
        freeSparse(&A, common);
        finishCommon(common);
    }
};

// The lower triangle of M (0-based) under the back end's analysis, with scratch for `most`
// threads.
bool analyse(Analysed& a, const kolmbench::Lower& M, int most) {
    a.common.supernodalSwitch = 1e-5;
    a.common.supernodalMode = 2;
    a.common.threadCount = most;
    const uint64_t n = uint64_t(M.n), nnz = M.rowind.size();
    a.A = allocateSparse(n, n, nnz, true, true, -6, 1, a.common);
    if (!a.A) return false;
    for (uint64_t j = 0; j <= n; ++j) a.A->colPtr[j] = M.colptr[j] - 1;
    for (uint64_t p = 0; p < nnz; ++p) {
        a.A->rowIndex[p] = M.rowind[p] - 1;
        a.A->realValues()[p] = M.values[p];
    }
    AnalyzeParameter param;
    param.ordering = ORDERING_METIS;
    param.deepAnalyze = true;
    param.maxQuasiSuperCols = 1024;
    param.maxSuperCols = 8096;
    a.L = analyzeMatrix(a.A, param, a.common);
    return a.L != nullptr;
}

// FNV-1a over the bytes of the values.
uint64_t bitsHash(const double* x, uint64_t count) {
    uint64_t h = 1469598103934665603ull;
    const unsigned char* b = reinterpret_cast<const unsigned char*>(x);
    for (uint64_t k = 0; k < count * sizeof(double); ++k) h = (h ^ b[k]) * 1099511628211ull;
    return h;
}

std::vector<int> parseList(const char* text) {
    std::vector<int> out;
    std::stringstream s(text);
    for (std::string item; std::getline(s, item, ',');) out.push_back(std::max(1, std::atoi(item.c_str())));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> counts{1, 2, 8};
    int rounds = 5;
    bool teams = false;
    std::string only, root = TARVEX_BENCH_DATA;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) counts = parseList(argv[++i]);
        else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) only = "," + std::string(argv[++i]) + ",";
        else if (std::strcmp(argv[i], "--teams") == 0) teams = true;
        else root = argv[i];
    }
    if (std::find(counts.begin(), counts.end(), 1) == counts.end()) counts.insert(counts.begin(), 1);
    const int most = *std::max_element(counts.begin(), counts.end());
    ensureBenchInstallationHome();
    std::printf("%-12s %6s %9s %9s %6s %6s", "problem", "n", "nnz(L)", "flops", "levels", "single");
    for (const int t : counts) std::printf(" | %2d thr: %8s %4s", t, "best s", "bits");
    std::printf("\n");
    for (const auto& e : benchdata::readExpectations(root + "/README.md", "netlib")) {
        const benchdata::RowName rowName = benchdata::rowNameOf(e.file);
        if (!only.empty() && !benchdata::pickedByOnly(only, rowName)) continue;
        const std::unique_ptr<Tarvo::ProblemData> p = kolmbench::readProblem(rowName.name, root + "/netlib/" + e.file);
        if (!p || p->numRows() < 2) continue;
        const kolmbench::Lower M = kolmbench::normalMatrix(*p, true);
        // Per count in the order given: the best time, whether every round factorised, the
        // hash of each round's factor; compared with one thread's once every count ran.
        struct CountRun {
            int threads;
            double best;
            bool ok;
            std::vector<uint64_t> hashes;
        };
        std::vector<CountRun> runs;
        bool printed = false;
        for (const int t : counts) {
            Analysed a;
            if (!analyse(a, M, most)) {
                std::printf("%-12s analysis failed\n", rowName.name.c_str());
                break;
            }
            if (!printed) {
                if (only.empty() && a.L->flops < 1e7) break;
                std::printf("%-12s %6d %9llu %9.2e %6zu", rowName.name.c_str(), M.n,
                            static_cast<unsigned long long>(a.L->xsize), a.L->flops,
                            a.L->schedule.levelStart.empty() ? size_t(0) : a.L->schedule.levelStart.size() - 1);
                printed = true;
            }
            a.L->threadCount = t;
            if (teams) a.L->parallelLevelFlops = a.L->parallelTileWork = 0;
            if (t == counts.front()) {
                // The share of the operations in levels of one supernode (known after the first
                // factorisation, which sizes the levels).
                FactorParameter param;
                factorizeMatrix(a.A, a.L, param, a.common);
                double single = 0.0, total = 0.0;
                const std::vector<int32_t>& levels = a.L->schedule.levelStart;
                for (size_t l = 0; l < a.L->levelFlops.size(); ++l) {
                    total += a.L->levelFlops[l];
                    if (levels[l + 1] - levels[l] == 1) single += a.L->levelFlops[l];
                }
                std::printf(" %5.1f%%", total > 0 ? 100.0 * single / total : 0.0);
                freeFactor(&a.L, a.common);
                if (!analyse(a, M, most)) break;
                a.L->threadCount = t;
                if (teams) a.L->parallelLevelFlops = a.L->parallelTileWork = 0;
            }
            CountRun run{t, 1e300, true, {}};
            for (int r = 0; r < rounds; ++r) {
                FactorParameter param;
                const auto start = std::chrono::steady_clock::now();
                run.ok = factorizeMatrix(a.A, a.L, param, a.common) && a.L->numericState == 2 && run.ok;
                run.best = std::min(run.best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
                run.hashes.push_back(bitsHash(static_cast<const double*>(a.L->values), a.L->xsize));
            }
            runs.push_back(std::move(run));
        }
        // Round r of every count against round r of one thread, by a hash of the bits.
        const auto one = std::find_if(runs.begin(), runs.end(), [](const CountRun& r) { return r.threads == 1; });
        for (const CountRun& run : runs) {
            const bool same = one != runs.end() && run.hashes == one->hashes;
            std::printf(" | %2d thr: %8.4f %4s", run.threads, run.best,
                        !run.ok ? "FAIL" : run.threads == 1 ? "-" : same ? "same" : "DIFF");
        }
        if (printed) std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}

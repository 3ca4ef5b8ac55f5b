// quarn's symbolic analysis against CHOLMOD's on the interior-point systems of every Netlib
// problem (model files taken by extension; a slack column per inequality row): the normal
// matrix M = A A' (lower triangle, stype -6) and the augmented matrix
// K = [[-D, A'], [A, delta I]] (lower triangle, stype -7). CHOLMOD orders each pattern with its
// own fill-reducing method (cholmod_analyze, supernodal); quarn is handed that permutation as a
// given order and runs the steps of its analysis: elimination tree and column counts, the
// postorder weighted by column counts, the permuted patterns, the supernodes (width caps 8096,
// and 1024 for K, as the interior-point solvers set them), the quasi-definite split (K only)
// and the deep analysis with the parallel level schedule.
//
// Per matrix: whether quarn's column counts and their sum equal CHOLMOD's (the check this
// benchmark exists for), quarn's supernode count before the split (comparable to CHOLMOD's,
// which amalgamates by the same rule) and after it, nnz(L) after amalgamation (the entries of
// the supernodal trapezoids, amalgamation zeros included), the stored values (quarn's xsize,
// CHOLMOD's xsize), the level count and the analysis times in ms: quarn's phases and total, and
// CHOLMOD's symbolic analysis of the same order (cholmod_analyze_p with the permutation given)
// and its own analysis with the ordering. Times are wall clock, the best of three rounds in
// which quarn and CHOLMOD alternate. A table, the same as CSV, then the count of matrices whose
// counts match and the shifted geometric means (shift 1 s) of the analysis times.
//
// Usage: bench_quarn_analysis [--only name[,name...]] [netlib folder]
#include <suitesparse/cholmod.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "DataFiles.h"
#include "BenchExpectations.h"
#include "BenchStats.h"
#include "io/MpsProblemData.h"
#include "model/ProblemData.h"
#include "sparse/Quarn.h"

namespace fs = std::filesystem;
using namespace Tarvo::quarn;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRounds = 3;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A lower triangle in compressed columns, the diagonal first in every column.
struct Lower {
    int32_t n = 0;
    int32_t stype = 0;
    std::vector<int32_t> colPtr{0}, rowIndex;
    std::vector<double> values;
    void add(int32_t row, double value) {
        rowIndex.push_back(row);
        values.push_back(value);
    }
    void endColumn() { colPtr.push_back(int32_t(rowIndex.size())); }
};

// The columns of A with a slack column (a single 1) for every inequality row.
struct Columns {
    int32_t rows = 0;
    std::vector<std::vector<int32_t>> rowsOf;
};

Columns withSlacks(const Tarvo::ProblemData& p) {
    Columns a;
    a.rows = p.numRows();
    const int32_t nc = p.numColumns();
    for (int32_t j = 0; j < nc; ++j) {
        std::vector<int32_t> rows(p.rowIndices() + p.columnStarts()[j], p.rowIndices() + p.columnStarts()[j + 1]);
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        a.rowsOf.push_back(rows);
    }
    for (int32_t k = 0; k < a.rows; ++k)
        if (p.lower()[nc + k] != p.upper()[nc + k]) a.rowsOf.push_back({k});
    return a;
}

// The pattern of M = A A' (lower triangle), diagonal always stored.
Lower normalPattern(const Columns& a) {
    const int32_t m = a.rows;
    std::vector<std::vector<int32_t>> colsOfRow(static_cast<size_t>(m));
    for (size_t j = 0; j < a.rowsOf.size(); ++j)
        for (int32_t i : a.rowsOf[j]) colsOfRow[size_t(i)].push_back(int32_t(j));
    Lower M;
    M.n = m;
    M.stype = -6;
    std::vector<int32_t> mark(static_cast<size_t>(m), -1), below;
    for (int32_t k = 0; k < m; ++k) {
        below.clear();
        mark[size_t(k)] = k;
        for (int32_t j : colsOfRow[size_t(k)])
            for (int32_t i : a.rowsOf[size_t(j)])
                if (i > k && mark[size_t(i)] != k) {
                    mark[size_t(i)] = k;
                    below.push_back(i);
                }
        std::sort(below.begin(), below.end());
        M.add(k, 1.0);
        for (int32_t i : below) M.add(i, 0.0);
        M.endColumn();
    }
    return M;
}

// The pattern of K = [[-D, A'], [A, delta I]] (lower triangle): the primal block first.
Lower augmentedPattern(const Columns& a) {
    const int32_t nA = int32_t(a.rowsOf.size());
    Lower K;
    K.n = nA + a.rows;
    K.stype = -7;
    for (int32_t j = 0; j < nA; ++j) {
        K.add(j, -1.0);
        for (int32_t i : a.rowsOf[size_t(j)]) K.add(nA + i, 1.0);
        K.endColumn();
    }
    for (int32_t i = 0; i < a.rows; ++i) {
        K.add(nA + i, 1e-8);
        K.endColumn();
    }
    return K;
}

CSCMatrix* toQuarn(const Lower& P, MatrixCommon& common) {
    CSCMatrix* A = allocateSparse(uint64_t(P.n), uint64_t(P.n), P.rowIndex.size(), true, true, P.stype, 1, common);
    if (!A) return nullptr;
    std::copy(P.colPtr.begin(), P.colPtr.end(), A->colPtr);
    std::copy(P.rowIndex.begin(), P.rowIndex.end(), A->rowIndex);
    std::copy(P.values.begin(), P.values.end(), A->realValues());
    return A;
}

// CHOLMOD's view of the pattern.
struct Cholmod {
    cholmod_common c;
    cholmod_sparse* A = nullptr;
    explicit Cholmod(const Lower& P) {
        cholmod_start(&c);
        c.print = 0;
        c.supernodal = CHOLMOD_SUPERNODAL;
        A = cholmod_allocate_sparse(size_t(P.n), size_t(P.n), P.rowIndex.size(), 1, 1, -1, CHOLMOD_PATTERN, &c);
        std::copy(P.colPtr.begin(), P.colPtr.end(), static_cast<int*>(A->p));
        std::copy(P.rowIndex.begin(), P.rowIndex.end(), static_cast<int*>(A->i));
    }
    ~Cholmod() {
        cholmod_free_sparse(&A, &c);
        cholmod_finish(&c);
    }
    Cholmod(const Cholmod&) = delete;
    Cholmod& operator=(const Cholmod&) = delete;
};

struct Figures {
    std::string problem, matrix, status = "ok", order;
    int32_t n = 0;
    int64_t nnzA = 0;
    // CHOLMOD.
    double cLnz = 0, cOwnMs = 1e300, cGivenMs = 1e300;
    int64_t cNsuper = 0, cXsize = 0;
    // quarn.
    double qLnz = 0;
    bool countsMatch = false;
    int64_t qNsuperBefore = 0, qNsuper = 0, qAmalgamated = 0, qXsize = 0, levels = 0;
    double countsMs = 1e300, permuteMs = 1e300, superMs = 1e300, splitMs = 1e300, deepMs = 1e300, totalMs = 1e300;
};

// One run of quarn's analysis steps on A in the given order; false with a status text when a
// step fails. Keeps the best time of each phase in f.
bool runQuarn(const CSCMatrix* A, const std::vector<int32_t>& order, const std::vector<int32_t>& reference,
              Figures& f) {
    MatrixCommon common;
    const uint64_t n = A->nrow;
    std::vector<int32_t> parent(n), post(n), counts(n), first(n), level(n), tree(n), inverse(n);
    const bool quasi = A->stype == 7 || A->stype == -7;
    AnalyzeParameter param;
    param.ordering = ORDERING_GIVEN;
    param.userPerm = order.data();
    param.deepAnalyze = true;
    param.maxSuperCols = 8096;
    param.maxQuasiSuperCols = 1024;

    const auto start = Clock::now();
    auto phase = Clock::now();
    if (!analyzeOrdering(A, ORDERING_GIVEN, order.data(), nullptr, 0, parent.data(), post.data(), counts.data(),
                         first.data(), level.data(), common)) {
        f.status = "counts failed " + std::to_string(common.status);
        return false;
    }
    f.countsMs = std::min(f.countsMs, msSince(phase));
    f.qLnz = common.factorNnz;
    f.countsMatch = counts == reference && common.factorNnz == f.cLnz;

    // The postorder weighted by column counts, applied to the order, the counts and the tree.
    phase = Clock::now();
    Factor* raw = allocateFactor(n, common);
    if (!raw || postorderTree(parent.data(), n, counts.data(), post.data(), common) != int32_t(n)) {
        f.status = "postorder failed";
        freeFactor(&raw, common);
        return false;
    }
    for (uint64_t k = 0; k < n; ++k) inverse[size_t(post[k])] = int32_t(k);
    for (uint64_t k = 0; k < n; ++k) {
        const int32_t old = post[k];
        raw->perm[k] = order[size_t(old)];
        raw->colCounts[k] = counts[size_t(old)];
        tree[k] = parent[size_t(old)] == -1 ? -1 : inverse[size_t(parent[size_t(old)])];
    }
    CSCMatrix *A1 = nullptr, *A2 = nullptr;
    const CSCMatrix *S = nullptr, *F = nullptr;
    bool ok = permuteForAnalysis(A, ORDERING_GIVEN, raw->perm, nullptr, 0, true, &A1, &A2, &S, &F, common);
    f.permuteMs = std::min(f.permuteMs, msSince(phase));

    phase = Clock::now();
    ok = ok && superSymbolic(1, S, F, tree.data(), raw, param, common);
    if (ok) raw->widthScore = supernodeWidthScore(*raw);
    f.superMs = std::min(f.superMs, msSince(phase));
    f.qNsuperBefore = int64_t(raw->nsuper);

    phase = Clock::now();
    if (ok && quasi) ok = splitQuasiDefinite(A, raw, common);
    f.splitMs = std::min(f.splitMs, msSince(phase));

    phase = Clock::now();
    raw->threadCount = std::max(common.threadCount, 2);
    ok = ok && factorDeepAnalyze(A, raw, param, common);
    f.deepMs = std::min(f.deepMs, msSince(phase));
    freeSparse(&A1, common);
    freeSparse(&A2, common);
    f.totalMs = std::min(f.totalMs, msSince(start));
    if (!ok) {
        f.status = "supernodal analysis failed " + std::to_string(common.status);
        freeFactor(&raw, common);
        return false;
    }
    f.qNsuper = int64_t(raw->nsuper);
    f.qXsize = int64_t(raw->xsize);
    f.levels = int64_t(raw->schedule.levelStart.size()) - 1;
    f.qAmalgamated = 0;
    for (uint64_t s = 0; s < raw->nsuper; ++s) {
        const int64_t c = raw->superCol[s + 1] - raw->superCol[s];
        const int64_t r = raw->superRowPtr[s + 1] - raw->superRowPtr[s];
        f.qAmalgamated += c * (c + 1) / 2 + (r - c) * c;
    }
    freeFactor(&raw, common);
    return true;
}

Figures analyse(const std::string& problem, const std::string& matrix, const Lower& P) {
    Figures f;
    f.problem = problem;
    f.matrix = matrix;
    f.n = P.n;
    f.nnzA = int64_t(P.rowIndex.size());
    Cholmod chol(P);
    // CHOLMOD's own analysis: its ordering, its counts.
    auto start = Clock::now();
    cholmod_factor* L = cholmod_analyze(chol.A, &chol.c);
    f.cOwnMs = msSince(start);
    if (!L) {
        f.status = "CHOLMOD analysis failed";
        return f;
    }
    const auto* perm = static_cast<const int*>(L->Perm);
    const auto* colCount = static_cast<const int*>(L->ColCount);
    const std::vector<int32_t> order(perm, perm + P.n), reference(colCount, colCount + P.n);
    f.cLnz = chol.c.lnz;
    f.cNsuper = int64_t(L->nsuper);
    f.cXsize = int64_t(L->xsize);
    const int method = chol.c.method[chol.c.selected].ordering;
    f.order = method == CHOLMOD_AMD ? "AMD" : method == CHOLMOD_METIS ? "METIS" : method == CHOLMOD_NESDIS ? "ND" : "other";
    cholmod_free_factor(&L, &chol.c);

    MatrixCommon common;
    CSCMatrix* A = toQuarn(P, common);
    if (!A) {
        f.status = "no memory";
        return f;
    }
    for (int round = 0; round < kRounds; ++round) {
        if (!runQuarn(A, order, reference, f)) break;
        // CHOLMOD's symbolic analysis of the same order.
        cholmod_common& c = chol.c;
        c.nmethods = 1;
        c.method[0].ordering = CHOLMOD_GIVEN;
        start = Clock::now();
        cholmod_factor* G = cholmod_analyze_p(chol.A, const_cast<int*>(order.data()), nullptr, 0, &c);
        f.cGivenMs = std::min(f.cGivenMs, msSince(start));
        cholmod_free_factor(&G, &c);
        if (round == 0 && f.status == "ok" && !f.countsMatch) f.status = "COUNTS DIFFER";
        // A rerun with the own ordering for its time.
        if (round > 0) {
            c.nmethods = 0;
            start = Clock::now();
            cholmod_factor* O = cholmod_analyze(chol.A, &c);
            f.cOwnMs = std::min(f.cOwnMs, msSince(start));
            cholmod_free_factor(&O, &c);
        }
    }
    freeSparse(&A, common);
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    std::string only;
    fs::path folder = fs::path(TARVEX_BENCH_DATA) / "netlib";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--only" && i + 1 < argc)
            only = "," + std::string(argv[++i]) + ",";
        else
            folder = arg;
    }
    std::vector<Figures> rows;
    for (const fs::path& file : datafiles::filesIn(folder)) {
        const benchdata::RowName name = benchdata::rowNameOf(file.filename().string());
        if (!benchdata::pickedByOnly(only, name)) continue;
        std::unique_ptr<Tarvo::ProblemData> problem;
        try {
            problem = Tarvo::readMpsProblemData(file.string());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", name.name.c_str(), e.what());
            continue;
        }
        const Columns a = withSlacks(*problem);
        rows.push_back(analyse(name.name, "AAt", normalPattern(a)));
        rows.push_back(analyse(name.name, "KKT", augmentedPattern(a)));
        std::fprintf(stderr, "%-12s done\n", name.name.c_str());
    }

    std::printf("quarn's symbolic analysis in CHOLMOD's order against CHOLMOD (times in ms, wall clock, best of %d)\n\n",
                kRounds);
    std::printf("%-12s %-3s %7s %9s %-5s | %10s %10s %-13s | %6s %6s %6s | %10s %10s %10s %6s | %8s %8s %8s %8s %8s %8s | %8s %8s\n",
                "problem", "mat", "n", "nnz(A)", "order", "C.nnzL", "Q.nnzL", "counts", "Q.ns0", "C.ns", "Q.ns",
                "Q.amalg", "Q.xsize", "C.xsize", "levels", "Q.count", "Q.perm", "Q.super", "Q.split", "Q.deep",
                "Q.total", "C.given", "C.own");
    for (const Figures& f : rows)
        std::printf("%-12s %-3s %7d %9lld %-5s | %10.0f %10.0f %-13s | %6lld %6lld %6lld | %10lld %10lld %10lld %6lld | "
                    "%8.2f %8.2f %8.2f %8.2f %8.2f %8.2f | %8.2f %8.2f\n",
                    f.problem.c_str(), f.matrix.c_str(), f.n, (long long)f.nnzA, f.order.c_str(), f.cLnz, f.qLnz,
                    f.status.c_str(), (long long)f.qNsuperBefore, (long long)f.cNsuper, (long long)f.qNsuper,
                    (long long)f.qAmalgamated, (long long)f.qXsize, (long long)f.cXsize, (long long)f.levels,
                    f.countsMs, f.permuteMs, f.superMs, f.splitMs, f.deepMs, f.totalMs, f.cGivenMs, f.cOwnMs);

    std::printf("\nproblem,matrix,n,nnzA,order,cholmod_nnzL,quarn_nnzL,status,quarn_nsuper_before_split,cholmod_nsuper,"
                "quarn_nsuper,quarn_nnzL_amalgamated,quarn_xsize,cholmod_xsize,levels,quarn_counts_ms,quarn_permute_ms,"
                "quarn_super_ms,quarn_split_ms,quarn_deep_ms,quarn_total_ms,cholmod_given_ms,cholmod_own_ms\n");
    for (const Figures& f : rows)
        std::printf("%s,%s,%d,%lld,%s,%.0f,%.0f,%s,%lld,%lld,%lld,%lld,%lld,%lld,%lld,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,"
                    "%.4f,%.4f\n",
                    f.problem.c_str(), f.matrix.c_str(), f.n, (long long)f.nnzA, f.order.c_str(), f.cLnz, f.qLnz,
                    f.status.c_str(), (long long)f.qNsuperBefore, (long long)f.cNsuper, (long long)f.qNsuper,
                    (long long)f.qAmalgamated, (long long)f.qXsize, (long long)f.cXsize, (long long)f.levels,
                    f.countsMs, f.permuteMs, f.superMs, f.splitMs, f.deepMs, f.totalMs, f.cGivenMs, f.cOwnMs);

    int match = 0, sameSupernodes = 0;
    std::vector<double> quarnTimes, givenTimes, ownTimes;
    for (const Figures& f : rows) {
        match += f.status == "ok" && f.countsMatch;
        sameSupernodes += f.qNsuperBefore == f.cNsuper;
        quarnTimes.push_back(f.totalMs / 1e3);
        givenTimes.push_back(f.cGivenMs / 1e3);
        ownTimes.push_back(f.cOwnMs / 1e3);
    }
    std::printf("\ncolumn counts and their sum equal CHOLMOD's: %d of %zu matrices\n", match, rows.size());
    std::printf("supernodes before the split equal CHOLMOD's: %d of %zu matrices\n", sameSupernodes, rows.size());
    std::printf("shifted geometric mean of the analysis times (shift 1 s): quarn %.6f s, CHOLMOD with the order "
                "given %.6f s, CHOLMOD with its ordering %.6f s\n",
                shiftedGeometricMean(quarnTimes, 1.0), shiftedGeometricMean(givenTimes, 1.0),
                shiftedGeometricMean(ownTimes, 1.0));
    return match == int(rows.size()) ? 0 : 1;
}

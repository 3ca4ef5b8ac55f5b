// Basis LU on the larger Netlib problems: factorisation time and fill, FTRAN and BTRAN
// times for sparse right-hand sides (structural columns and unit rows) with the automatic
// choice of kernel ("H", statistics warmed up as in a simplex run) and with ordered sweeps
// forced ("S"), and the time of 100 column replacements. A second table gives the solve
// times of every mode: automatic, sweep, unprepared (no hyper-sparse preparation, as small
// factors run), bitmap and hyper-sparse forced. Modes alternate over five rounds and each
// keeps its best mean; the right-hand sides are drawn before timing.
// The bases are the optimal ones the simplex flow finds (read through the C interface);
// with --crash, or when a solve fails, a greedy crash (each column, shortest first, replaces
// the slack of the free row holding its largest entry) made nonsingular by the factorisation's
// repair.
// The last two columns repeat the factorisation with the count-two pivot step off (those
// pivots through the general step): its fill and time.
// Prints a table, then the same as CSV, then the shifted geometric mean (shift 1 s) of the
// factorisation times.
// Usage: bench_basis_lu [--crash] [netlib folder] [problem ...]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "BenchHome.h"
#include "core/ParameterTable.h"
#include "io/MpsProblemData.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "simplex/lu/BasisFactor.h"
#include "tarvex.h"

namespace fs = std::filesystem;
using namespace Tarvo;
using Clock = std::chrono::steady_clock;

namespace {

const char* kDefaultProblems[] = {"25fv47", "bnl1",   "d6cube", "degen2",  "dfl001", "fit2d",
                                  "greenbea", "maros", "pilot", "pilot.ja", "pilot4", "qap8",
                                  "ship12l", "sierra", "stocfor1", "woodw"};

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Greedy crash: columns by length; each takes the row of its largest entry if that row's
// slack is still basic and the entry is not small against the column.
void crashBasis(const ProblemData& p, ModelResult& result) {
    const int n = p.numColumns(), m = p.numRows();
    std::vector<int> order(n);
    for (int j = 0; j < n; ++j) order[j] = j;
    const int32_t* cs = p.columnStarts();
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return cs[a + 1] - cs[a] < cs[b + 1] - cs[b]; });
    std::fill(result.basis.begin(), result.basis.end(), uint8_t(3));
    for (int i = 0; i < m; ++i) result.basis[size_t(n + i)] = 1;
    std::vector<uint8_t> rowTaken(m, 0);
    for (int j : order) {
        int best = -1;
        double bestAbs = 0.0, colMax = 0.0;
        for (int k = cs[j]; k < cs[j + 1]; ++k) colMax = std::max(colMax, std::fabs(p.values()[k]));
        for (int k = cs[j]; k < cs[j + 1]; ++k) {
            const int i = p.rowIndices()[k];
            const double a = std::fabs(p.values()[k]);
            if (!rowTaken[i] && a > bestAbs && a >= 0.5 * colMax) {
                bestAbs = a;
                best = i;
            }
        }
        if (best < 0) continue;
        rowTaken[best] = 1;
        result.basis[size_t(j)] = 1;
        result.basis[size_t(n + best)] = 3;
    }
}

struct Row {
    std::string name;
    int m = 0, structurals = 0;
    int64_t basisNonzeros = 0;
    double factorSeconds = 0, fill = 0;
    int dense = 0;
    double ftranHyper = 0, ftranSweep = 0, btranHyper = 0, btranSweep = 0;
    double ftranMode[5] = {}, btranMode[5] = {};
    double updates100 = 0;
    int refactorizations = 0;
    double fillGeneral = 0, factorSecondsGeneral = 0;
};

// Right-hand sides drawn once: structural columns for FTRAN, unit rows for BTRAN.
struct SolveSet {
    std::vector<int32_t> columnStart{0};
    std::vector<int32_t> rowIndex;
    std::vector<double> value;
    std::vector<int32_t> unitRows;
};

SolveSet drawSolveSet(const ProblemData& p, int solves) {
    SolveSet set;
    std::mt19937 rng(7);
    for (int s = 0; s < solves; ++s) {
        const int j = std::uniform_int_distribution<int>(0, p.numColumns() - 1)(rng);
        for (int k = p.columnStarts()[j]; k < p.columnStarts()[j + 1]; ++k) {
            set.rowIndex.push_back(p.rowIndices()[k]);
            set.value.push_back(p.values()[k]);
        }
        set.columnStart.push_back(int32_t(set.rowIndex.size()));
    }
    for (int s = 0; s < solves; ++s) set.unitRows.push_back(std::uniform_int_distribution<int>(0, p.numRows() - 1)(rng));
    return set;
}

// How the triangular passes choose their kernel while timed.
enum class SolveMode { Automatic, Sweep, Unprepared, Bitmap, Hyper };

// Mean seconds per FTRAN and per BTRAN over the set. Forced modes leave the factor's
// statistics as they found them.
void timeSolves(SimplexBasisFactor& f, const SolveSet& set, SolveMode mode, double& ftran, double& btran) {
    const int saved1 = f.hyperSparseLimit, saved2 = f.hyperSparseLimit2;
    const DensityTracker savedTrackers[] = {f.ftranLTracker, f.ftranUTracker, f.btranLTracker, f.btranUTracker};
    if (mode == SolveMode::Unprepared) f.hyperSparseLimit = f.hyperSparseLimit2 = 0;
    if (mode == SolveMode::Sweep) f.solveStrategyOverride = 0;
    if (mode == SolveMode::Bitmap) f.solveStrategyOverride = 1;
    if (mode == SolveMode::Hyper) f.solveStrategyOverride = 2;
    static UnpackedVector work, rhs;
    static PackedVector column;
    if (work.dimension < f.rowSlotCapacity + 1) {
        work.reserve(f.rowSlotCapacity + 1);
        rhs.reserve(f.rowSlotCapacity + 1);
        column.reserve(f.rowSlotCapacity + 1);
    }
    const int solves = int(set.unitRows.size());
    auto start = Clock::now();
    for (int s = 0; s < solves; ++s) {
        const int begin = set.columnStart[size_t(s)], end = set.columnStart[size_t(s) + 1];
        for (int k = begin; k < end; ++k) {
            column.indices[k - begin] = set.rowIndex[size_t(k)];
            column.values[k - begin] = set.value[size_t(k)];
        }
        column.count = end - begin;
        f.ftranPacked(work, column);
        column.clear();
    }
    ftran = seconds(start) / solves;
    start = Clock::now();
    for (int s = 0; s < solves; ++s) {
        const int r = set.unitRows[size_t(s)];
        rhs.indices[0] = r;
        rhs.values[r] = 1.0;
        rhs.count = 1;
        f.btranUnpacked(work, rhs);
        rhs.clear();
    }
    btran = seconds(start) / solves;
    f.hyperSparseLimit = saved1;
    f.hyperSparseLimit2 = saved2;
    f.solveStrategyOverride = -1;
    if (mode != SolveMode::Automatic) {
        f.ftranLTracker = savedTrackers[0];
        f.ftranUTracker = savedTrackers[1];
        f.btranLTracker = savedTrackers[2];
        f.btranUTracker = savedTrackers[3];
    }
}

bool useCrash = false;

// The optimal basis of the model in the file, solved by the library itself.
bool optimalBasis(const fs::path& file, ModelResult& result, int n, int m) {
    Tvx_Mdl* model = nullptr;
    Tvx_createMdl(&model);
    if (!model) return false;
    Tvx_setLogToConsole(model, 0);
    std::vector<int> cols(static_cast<size_t>(n)), rows(static_cast<size_t>(m));
    const bool ok = Tvx_readProb(model, file.c_str()) == 0 && Tvx_solveProb(model) == 0 &&
                    Tvx_getStatus(model) == 1 &&
                    Tvx_getIntAttrArray(model, "ColBasis", 0, n, cols.data()) == 0 &&
                    (m == 0 || Tvx_getIntAttrArray(model, "RowBasis", 0, m, rows.data()) == 0);
    Tvx_freeMdl(&model);
    if (!ok) return false;
    for (int j = 0; j < n; ++j) result.basis[size_t(j)] = uint8_t(cols[size_t(j)]);
    for (int i = 0; i < m; ++i) result.basis[size_t(n + i)] = uint8_t(rows[size_t(i)]);
    return true;
}

bool refactor(SimplexBasisFactor& f, UnpackedVector& work, const ProblemData& p, ModelResult& result,
              const FactorSettings& settings) {
    if (factorizeBasis(f, work, p, result, settings, nullptr, 5) != 0) return false;
    f.resetHyperSparse();
    f.prepareHyperSparse(1);
    return true;
}

bool runProblem(const fs::path& file, Row& row) {
    std::unique_ptr<ProblemData> p;
    try {
        p = readMpsProblemData(file.string());
    } catch (...) {
        return false;
    }
    const int n = p->numColumns(), m = p->numRows();
    const ParameterTable params;
    const FactorSettings factorSettings(params);
    const RefactorWeights weights(params);
    ModelResult result(m, n);
    if (useCrash || !optimalBasis(file, result, n, m)) {
        if (!useCrash) std::printf("%s: no optimal basis, using a crash\n", file.filename().c_str());
        crashBasis(*p, result);
    }
    SimplexBasisFactor f;
    UnpackedVector work;
    work.reserve(m + params.spxInt(SpxInt::MaxUpdates).value + 10);
    if (!refactor(f, work, *p, result, factorSettings)) return false;

    row.m = m;
    for (int j = 0; j < n; ++j)
        if (result.basis[size_t(j)] == 1) {
            ++row.structurals;
            row.basisNonzeros += p->columnStarts()[j + 1] - p->columnStarts()[j];
        }
    row.basisNonzeros += m - row.structurals;
    const int repeats = 5;
    auto start = Clock::now();
    for (int k = 0; k < repeats; ++k) refactor(f, work, *p, result, factorSettings);
    row.factorSeconds = seconds(start) / repeats;
    row.dense = f.denseSize;
    row.fill = double(f.lLength + f.uLength + m + int64_t(f.denseSize) * f.denseSize) / double(row.basisNonzeros);
    f.countTwoPivots = 0;
    start = Clock::now();
    for (int k = 0; k < repeats; ++k) refactor(f, work, *p, result, factorSettings);
    row.factorSecondsGeneral = seconds(start) / repeats;
    row.fillGeneral =
        double(f.lLength + f.uLength + m + int64_t(f.denseSize) * f.denseSize) / double(row.basisNonzeros);
    f.countTwoPivots = 1;
    if (!refactor(f, work, *p, result, factorSettings)) return false;
    // The statistics of the automatic choice are warm (as after the first simplex
    // iterations); the modes alternate and each keeps its best of several rounds.
    const SolveSet set = drawSolveSet(*p, 400);
    double ignored1, ignored2;
    timeSolves(f, set, SolveMode::Automatic, ignored1, ignored2);
    for (double& t : row.ftranMode) t = 1e30;
    for (double& t : row.btranMode) t = 1e30;

    for (int round = 0; round < 5; ++round)
        for (int mode = 0; mode < 5; ++mode) {
            double ft, bt;
            timeSolves(f, set, SolveMode(mode), ft, bt);
            row.ftranMode[mode] = std::min(row.ftranMode[mode], ft);
            row.btranMode[mode] = std::min(row.btranMode[mode], bt);
        }
    row.ftranHyper = row.ftranMode[0];
    row.btranHyper = row.btranMode[0];
    row.ftranSweep = row.ftranMode[1];
    row.btranSweep = row.btranMode[1];

    // 100 replacements: a random nonbasic column enters at the row of its largest entry.
    std::mt19937 rng(11);
    PackedVector column;
    column.reserve(m + 1);
    start = Clock::now();
    int done = 0, tries = 0;
    while (done < 100 && tries < 5000) {
        ++tries;
        const int j = std::uniform_int_distribution<int>(0, n + m - 1)(rng);
        if (result.basis[size_t(j)] == 1) continue;
        if (j < n) {
            for (int k = p->columnStarts()[j]; k < p->columnStarts()[j + 1]; ++k) {
                column.indices[column.count] = p->rowIndices()[k];
                column.values[column.count++] = p->values()[k];
            }
        } else {
            column.indices[0] = j - n;
            column.values[0] = -1.0;
            column.count = 1;
        }
        f.ftranForUpdate(work, column);
        int r = -1;
        double best = 0.0, alpha = 0.0;
        for (int k = 0; k < column.count; ++k)
            if (std::fabs(column.values[k]) > best) {
                best = std::fabs(column.values[k]);
                r = column.indices[k];
                alpha = column.values[k];
            }
        column.clear();
        if (r < 0 || best < 1e-7) continue;
        const int code = f.updateFactor(work, r, alpha);
        if (code == 0 || code == 1 || code == 3) {
            const int leaving = result.basisHeader[size_t(r)];
            result.basis[size_t(leaving)] = 3;
            result.basis[size_t(j)] = 1;
            result.basisHeader[size_t(r)] = j;
            ++done;
        }
        if (code != 0 && code != 1) {
            ++row.refactorizations;
            if (!refactor(f, work, *p, result, factorSettings)) break;
        } else if (f.shouldRefactorize(weights)) {
            ++row.refactorizations;
            if (!refactor(f, work, *p, result, factorSettings)) break;
        }
    }
    row.updates100 = done == 100 ? seconds(start) : -1.0;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    if (argc > 1 && std::string(argv[1]) == "--crash") {
        useCrash = true;
        first = 2;
    }
    ensureBenchInstallationHome();
    fs::path folder = argc > first ? fs::path(argv[first]) : fs::path(TARVEX_BENCH_DATA) / "netlib";
    std::vector<std::string> names;
    for (int k = first + 1; k < argc; ++k) names.push_back(argv[k]);
    if (names.empty())
        for (const char* name : kDefaultProblems) names.push_back(name);
    std::vector<Row> rows;
    for (const std::string& name : names) {
        fs::path file;
        for (const char* ext : {".mps.gz", ".mps.bz2", ".mps"})
            if (fs::exists(folder / (name + ext))) {
                file = folder / (name + ext);
                break;
            }
        Row row;
        row.name = name;
        if (file.empty() || !runProblem(file, row)) {
            std::printf("%-10s skipped (not readable or not factorisable)\n", name.c_str());
            continue;
        }
        rows.push_back(row);
    }
    std::printf("\n%-10s %6s %6s %8s %10s %6s %5s %11s %11s %11s %11s %10s %5s %8s %8s\n", "problem", "rows",
                "struct", "B nnz", "factor ms", "fill", "dense", "ftranH us", "ftranS us", "btranH us", "btranS us",
                "100 upd ms", "refac", "fill gen", "gen ms");
    for (const Row& r : rows)
        std::printf("%-10s %6d %6d %8lld %10.3f %6.2f %5d %11.2f %11.2f %11.2f %11.2f %10.3f %5d %8.2f %8.3f\n",
                    r.name.c_str(), r.m, r.structurals, (long long)r.basisNonzeros, r.factorSeconds * 1e3, r.fill,
                    r.dense, r.ftranHyper * 1e6, r.ftranSweep * 1e6, r.btranHyper * 1e6, r.btranSweep * 1e6,
                    r.updates100 * 1e3, r.refactorizations, r.fillGeneral, r.factorSecondsGeneral * 1e3);
    std::printf("\nsolve times by mode (us): FTRAN auto, sweep, unprepared, bitmap, hyper | BTRAN the same\n");
    for (const Row& r : rows) {
        std::printf("%-10s", r.name.c_str());
        for (double t : r.ftranMode) std::printf(" %7.2f", t * 1e6);
        std::printf("  |");
        for (double t : r.btranMode) std::printf(" %7.2f", t * 1e6);
        std::printf("\n");
    }
    std::printf("\nproblem,rows,structurals,basis_nnz,factor_s,fill,dense,ftran_hyper_s,ftran_sweep_s,"
                "btran_hyper_s,btran_sweep_s,updates100_s,refactorizations,fill_general,factor_general_s\n");
    double logSum = 0.0;
    for (const Row& r : rows) {
        std::printf("%s,%d,%d,%lld,%.6g,%.4g,%d,%.6g,%.6g,%.6g,%.6g,%.6g,%d,%.4g,%.6g\n", r.name.c_str(), r.m,
                    r.structurals, (long long)r.basisNonzeros, r.factorSeconds, r.fill, r.dense, r.ftranHyper,
                    r.ftranSweep, r.btranHyper, r.btranSweep, r.updates100, r.refactorizations, r.fillGeneral,
                    r.factorSecondsGeneral);
        logSum += std::log(r.factorSeconds + 1.0);
    }
    if (!rows.empty())
        std::printf("\nfactorised %zu problems; shifted geometric mean of factorisation time: %.6f s\n", rows.size(),
                    std::exp(logSum / double(rows.size())) - 1.0);
    return 0;
}

// The interior-point linear model on every Netlib problem: load, equality form, free-column
// split, standard form, variable order, transpose and dense-column partition, timed; per
// problem the model's sizes, bound-class counts (free, lower-bounded only, boxed), shifted and
// negated columns, dense columns and their threshold, and the load time. The simplex optimum
// is mapped into the model's variables and must satisfy A x = b (relative error) and give the
// original objective with the model's constant. Prints a table, the same as CSV, then the
// count within 1e-9 and the shifted geometric mean (shift 1 s) of the load times.
// Usage: bench_ipm_linear_model [data folder, default the benchmark data]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "DataFiles.h"
#include "BenchHome.h"
#include "BenchStats.h"
#include "IpsBenchContext.h"
#include "io/MpsProblemData.h"
#include "ipm/TvxIpsModelData.h"
#include "ipm/misc/TvxClock.h"
#include "ipm/misc/TvxIpsContext.h"
#include "ipm/misc/TvxMessenger.h"
#include "ipm/misc/TvxParamSet.h"
#include "ipm/model/TvxIpsBuffer.h"
#include "ipm/model/TvxIpsLinSys.h"
#include "ipm/model/TvxIpsModelKinds.h"
#include "ipm/solver/TvxIpsBase.h"
#include "model/ProblemData.h"
#include "tarvex.h"

namespace fs = std::filesystem;
using namespace Tarvo;

namespace {

struct Row {
    std::string problem;
    int32_t m = 0, n = 0, nfree = 0, nlo = 0, nub = 0, shifted = 0, negated = 0, dense = 0, threshold = 0;
    int code = 0;
    double loadSeconds = 0, residual = 0, objectiveError = 0;
};

int denseThresholdOrZero(const TvxIpsModelLinear& md) { return md.denseThreshold > 0 ? md.denseThreshold : 0; }

Row measure(const std::string& name, const std::string& path, const ProblemData& p) {
    Row row{name};
    IpsBenchContext bench;
    if (const int code = bench.open({nullptr, declareIpsLinSysParameters})) return row.code = code, row;
    TvxIpsContext& ctx = bench.ctx;

    TvxIpsModelDataLinear data;
    fillIpsModelDataLinear(data, p, nullptr);
    TvxIpsModelHolder* holder = nullptr;
    createIpsModelHolder(&holder);
    TvxIpsModel* made = nullptr;
    createIpsModelLinear(&made, holder, ctx.clockKind);
    auto* md = static_cast<TvxIpsModelLinear*>(made);
    holder->model = md;
    holder->kind = kIpsModelLinear;
    holder->approach = kLinSysSpd;  // normal equations: free columns split, partition built
    holder->freeMode = 0;

    const auto start = std::chrono::steady_clock::now();
    int code = md->load(&ctx, &data);
    if (code == 0) code = md->makeEqualityForm(&ctx);
    if (code == 0) code = md->splitFreeVariables(&ctx, nullptr);
    if (code == 0) code = ctx.buffer->setup(&ctx, md->m, md->n, 2 * int64_t(md->n) + md->m + 1);
    if (code == 0) code = md->makeStandardForm(&ctx, nullptr);
    if (code == 0) code = md->orderVariables(&ctx);
    if (code == 0) code = md->buildTranspose(&ctx);
    if (code == 0) code = md->partitionDenseColumns(&ctx, nullptr);
    if (code == 0) code = md->checkData(&ctx);
    row.loadSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    row.code = code;
    row.m = md->m, row.n = md->n, row.nfree = md->nfree, row.nlo = md->nlo, row.nub = md->nub;
    row.shifted = int32_t(md->shifts.size()), row.negated = int32_t(md->negatedColumns.size());
    row.dense = md->numDenseCols, row.threshold = denseThresholdOrZero(*md);

    if (code == 0) {
        // The simplex optimum through the C interface.
        Tvx_Mdl* lp = nullptr;
        std::vector<double> x(static_cast<size_t>(p.numColumns()));
        if (Tvx_createMdl(&lp) == 0) {
            Tvx_setLogToConsole(lp, 0);
            if (Tvx_readProb(lp, path.c_str()) == 0 && Tvx_solveProb(lp) == 0 && Tvx_getStatus(lp) == 1)
                Tvx_getRealAttrArray(lp, "PrimalSoln", 0, p.numColumns(), x.data());
            else
                row.code = -9;
            Tvx_freeMdl(&lp);
        }
        std::vector<double> activity(static_cast<size_t>(p.numRows()), 0.0), v(static_cast<size_t>(md->n));
        for (int32_t j = 0; j < p.numColumns(); ++j)
            for (int32_t k = p.columnStarts()[j]; k < p.columnStarts()[j + 1]; ++k)
                activity[size_t(p.rowIndices()[k])] += p.values()[k] * x[size_t(j)];
        if (row.code == 0 && md->mapLoadedPoint(x.data(), activity.data(), p.numColumns(), v.data()) == 0) {
            std::vector<double> ax(static_cast<size_t>(md->m), 0.0);
            md->multiplyA(1.0, v.data(), 0.0, ax.data());
            double scale = 1.0, worst = 0.0;
            for (int32_t i = 0; i < md->m; ++i) scale = std::max({scale, std::fabs(md->b[i]), std::fabs(ax[size_t(i)])});
            for (int32_t i = 0; i < md->m; ++i) worst = std::max(worst, std::fabs(ax[size_t(i)] - md->b[i]));
            row.residual = worst / scale;
            double modelObjective = md->objConstant, original = data.constant;
            for (int32_t j = 0; j < md->n; ++j) modelObjective += md->c[j] * v[size_t(j)];
            for (int32_t j = 0; j < p.numColumns(); ++j) original += p.objective()[j] * x[size_t(j)];
            row.objectiveError = std::fabs(modelObjective - original) / std::max(1.0, std::fabs(original));
        }
    }
    md->release(&ctx);
    destroyAndFreeObject(&md);
    freeIpsModelHolder(&holder);
    ctx.buffer->release();
    return row;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = (argc > 1 ? std::string(argv[1]) : std::string(TARVEX_BENCH_DATA)) + "/netlib";
    ensureBenchInstallationHome();
    std::vector<std::string> files;
    for (const fs::path& path : datafiles::filesIn(folder, {".mps", ".mps.gz"})) files.push_back(path.filename().string());
    std::sort(files.begin(), files.end());
    std::vector<Row> rows;
    std::printf("%-10s %7s %7s %6s %7s %6s %6s %6s %6s %6s %9s %9s %9s %5s\n", "problem", "m", "n", "free", "lower",
                "boxed", "shift", "neg", "dense", "thr", "load s", "Ax=b", "obj err", "code");
    for (const std::string& file : files) {
        const std::string path = folder + "/" + file;
        const std::unique_ptr<ProblemData> p = readMpsProblemData(path);
        if (!p) continue;
        Row r = measure(file.substr(0, file.find('.')), path, *p);
        std::printf("%-10s %7d %7d %6d %7d %6d %6d %6d %6d %6d %9.4f %9.1e %9.1e %5d\n", r.problem.c_str(), r.m, r.n,
                    r.nfree, r.nlo, r.nub, r.shifted, r.negated, r.dense, r.threshold, r.loadSeconds, r.residual,
                    r.objectiveError, r.code);
        rows.push_back(r);
    }
    std::printf("\nproblem,m,n,free,lower,boxed,shifted,negated,dense,threshold,load_s,residual,objective_error,code\n");
    int within = 0;
    std::vector<double> times;
    for (const Row& r : rows) {
        std::printf("%s,%d,%d,%d,%d,%d,%d,%d,%d,%d,%.6f,%.3e,%.3e,%d\n", r.problem.c_str(), r.m, r.n, r.nfree, r.nlo,
                    r.nub, r.shifted, r.negated, r.dense, r.threshold, r.loadSeconds, r.residual, r.objectiveError,
                    r.code);
        within += r.code == 0 && r.residual <= 1e-9 && r.objectiveError <= 1e-9 ? 1 : 0;
        times.push_back(r.loadSeconds);
    }
    std::printf("\nwithin 1e-9: %d of %zu\nshifted geometric mean of the load time (shift 1 s): %.6f s\n", within,
                rows.size(), shiftedGeometricMean(times, 1.0));
    return 0;
}

// The interior-point solver through the normal equations on every Netlib problem: the
// library's linear model, the statistics, stopping and trivial-start actions, a refinement
// action that does nothing, and the normal-equations system (approach 1) with "SparseSolver"
// -1 (dense back ends) or 0 (Kolm, with "--sparse") and "IrIterLimit" 0. Per problem the
// status, objective, relative error against the README's optimum, iterations and time; then
// the count within 1e-6 and the shifted geometric mean of the times (shift 1 s), and the number
// of dense columns held apart from the normal matrix (low-rank correction). Every file of
// the set is read, the bzip2 ones too (named with their suffix: "afiro.bz2").
// With "--library" the library's own actions and linear systems take the place of the simple
// ones (the run starts on the normal equations and may move on; the CSV's last column is the
// approach it ended with, 1 for the normal equations).
// Usage: bench_ipm_normal_equations [--sparse] [--library] [--max-rows N] [--only a,b,...] [--log L] [name=value ...]
//        [data folder]
// (--log L: the solver's messages up to level L on standard output; name=value: a parameter of
// the run, an integer when the value reads as one, else a number, e.g.
// Ips/Model/Model/DenseColumnProp=0).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BenchExpectations.h"
#include "BenchHome.h"
#include "BenchStats.h"
#include "IpsBenchContext.h"
#include "io/MpsProblemData.h"
#include "ipm/TvxIpsModelData.h"
#include "ipm/action/TvxIpsDisp.h"
#include "ipm/action/TvxIpsRefine.h"
#include "ipm/action/TvxIpsStartKinds.h"
#include "ipm/action/TvxIpsStatOpt.h"
#include "ipm/action/TvxIpsStopLinear.h"
#include "ipm/misc/TvxClock.h"
#include "ipm/misc/TvxIpsContext.h"
#include "ipm/misc/TvxMessenger.h"
#include "ipm/misc/TvxParamSet.h"
#include "ipm/model/TvxIpsBuffer.h"
#include "ipm/model/TvxIpsLinSysSpd.h"
#include "ipm/model/TvxIpsModelKinds.h"
#include "ipm/solver/TvxIps.h"
#include "model/ProblemData.h"

using namespace Tarvo;

namespace {

// The refinement step of the main loop: nothing to refine yet.
class NoRefine : public TvxIpsRefine {
public:
    NoRefine(TvxIpsActionHolder* holder, int32_t kind) : TvxIpsRefine(holder, kind) {}
    int hasRefine() override { return 1; }
    int refine(TvxIpsContext*, TvxIpsIterate*, int32_t, int32_t* status) override {
        *status = kIpsStatusNeutral;
        return 0;
    }
    static int create(TvxIpsAction** slot, TvxIpsContext*, TvxIpsActionHolder* holder, int32_t) {
        return createIpsAction<NoRefine>(slot, holder, 0);
    }
};

int declareActions(TvxParams& p) {
    int code = declareIpsActionParams(p);
    if (code == 0) code = p.declareIntegerRange("Model/Solver", "", 0, 5, 0, "");
    return code;
}

int declareLinearSystems(TvxParams& p) { return declareIpsLinSysParameters(p); }

struct Row {
    std::string problem;
    int32_t m = 0, n = 0, iterations = 0, termination = 0, dense = 0, approach = -1;
    int code = 0;
    double objective = 0, error = 1e300, seconds = 0;
};

// Sets "name=value" settings: as an integer when the whole value reads as one and the
// parameter takes it, else as a number. 0, or the first failing code.
int applySettings(TvxParamsList& params, const std::vector<std::string>& settings) {
    for (const std::string& s : settings) {
        const size_t eq = s.find('=');
        const std::string name = s.substr(0, eq), value = s.substr(eq + 1);
        char* end = nullptr;
        const long i = std::strtol(value.c_str(), &end, 10);
        int code = end && *end == '\0' ? params.setInteger(name, int32_t(i), 1, 0) : -1;
        if (code != 0) code = params.setNumber(name, std::strtod(value.c_str(), nullptr), 1, 0);
        if (code != 0) {
            std::fprintf(stderr, "cannot set %s\n", s.c_str());
            return code;
        }
    }
    return 0;
}

Row solve(const std::string& name, const ProblemData& p, double optimum, int32_t sparse, int32_t logLevel,
          const std::vector<std::string>& settings, bool library) {
    Row row{name, p.numRows(), p.numColumns()};
    IpsBenchContext bench;
    if (const int code = bench.open({declareActions, declareLinearSystems})) return row.code = code, row;
    if (logLevel > 0) {
        TvxMessageFile* sink = nullptr;
        (void)bench.messenger.addFileSink("log", "stdout", logLevel, "w", &sink);
    }
    TvxParamsList& params = bench.params;
    TvxIpsContext& ctx = bench.ctx;
    static const TvxIpsModelFactory models[] = {createIpsModelLinear, nullptr, nullptr};
    static const TvxIpsActionFactory stat[] = {createIpsStatOpt};
    static const TvxIpsActionFactory stop[] = {createIpsStopLinear, nullptr, nullptr};
    static const TvxIpsActionFactory start[] = {createIpsStartTrivial, createIpsStartTrivial, nullptr,
                                                createIpsStartTrivial, nullptr};
    static const TvxIpsActionFactory refine[] = {NoRefine::create, nullptr, nullptr};
    static const TvxIpsLinSysFactory linSys[] = {nullptr, createIpsLinSysSpd, nullptr, nullptr, nullptr};
    TvxIpsActionKinds kinds;
    kinds.models = models, kinds.stat = stat, kinds.stop = stop, kinds.start = start, kinds.refine = refine;
    kinds.linSys = linSys;
    if (library) kinds = builtInIpsActionKinds();
    params.setInteger("Ips/Solver/Type", 2, 1, 0);
    params.setInteger("Ips/Model/Model/MoveBound", 0, 1, 0);
    params.setInteger("Ips/Model/LinSys/Approach", 1, 1, 0);
    params.setInteger("Ips/Model/LinSys/SparseSolver", sparse ? 0 : -1, 1, 0);
    params.setInteger("Ips/Model/LinSys/IrIterLimit", 0, 1, 0);
    if (const int code = applySettings(params, settings)) return row.code = code, row;
    TvxIpsBase* base = nullptr;
    if (createIps(&base, &ctx, kinds) != 0) return row.code = -3, row;
    auto* solver = static_cast<TvxIps*>(base);
    ctx.solver = solver;
    TvxIpsModelDataLinear data;
    fillIpsModelDataLinear(data, p, nullptr);
    const auto t0 = std::chrono::steady_clock::now();
    int code = solver->createHolders();
    if (code == 0) code = solver->loadModel(kIpsModelLinear, &data);
    if (code == 0) code = solver->computeStart();
    if (code == 0) code = solver->iterate();
    row.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    row.code = code;
    row.termination = solver->terminationCode;
    row.iterations = solver->iterations;
    if (auto* system = dynamic_cast<TvxIpsLinSysSpd*>(solver->linSysHolder->items[kLinSysSpd]);
        system && system->denseColumns)
        row.dense = system->denseColumns->cols;
    if (solver->linSysHolder) row.approach = solver->linSysHolder->approach;
    if (code == 0 && solver->modelHolder && solver->modelHolder->model) {
        std::vector<double> x(static_cast<size_t>(solver->modelHolder->model->handedColumnCount()), 0.0);
        if (solver->copyPrimal(x.data()) == 0) {
            double plain = 0.0;
            for (int32_t j = 0; j < p.numColumns(); ++j) plain += p.objective()[j] * x[size_t(j)];
            row.objective = plain + p.lpObjectiveConstant();
            row.error = std::fabs(row.objective - optimum) / std::max(1.0, std::fabs(optimum));
            // Published optima leave out the constant of an objective-row right-hand side
            // (e226): such a model is also compared without it.
            const double plainError = std::fabs(plain - optimum) / std::max(1.0, std::fabs(optimum));
            if (p.lpObjectiveConstant() != 0.0 && plainError < row.error) {
                row.objective = plain;
                row.error = plainError;
            }
        }
    }
    (void)solver->resetActions();
    destroyAndFreeObject(&solver);
    ctx.buffer->release();
    return row;
}

}  // namespace

int main(int argc, char** argv) {
    int32_t sparse = 0;
    bool library = false;
    int32_t maxRows = 1 << 30;
    int32_t logLevel = 0;
    std::vector<std::string> settings;
    std::string root = TARVEX_BENCH_DATA;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--sparse") == 0) sparse = 1;
        else if (std::strcmp(argv[i], "--library") == 0) library = true;
        else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) only = "," + std::string(argv[++i]) + ",";
        else if (std::strcmp(argv[i], "--max-rows") == 0 && i + 1 < argc) maxRows = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--log") == 0 && i + 1 < argc) logLevel = std::atoi(argv[++i]);
        else if (std::strchr(argv[i], '=')) settings.push_back(argv[i]);
        else root = argv[i];
    }
    ensureBenchInstallationHome();
    const auto expected = benchdata::readExpectations(root + "/README.md", "netlib");
    std::vector<Row> rows;
    std::printf("%-12s %6s %6s %6s %5s %18s %9s %5s %9s %5s\n", "problem", "m", "n", "code", "term", "objective",
                "rel err", "iter", "time s", "dense");
    for (const auto& e : expected) {
        if (!e.hasOptimum) continue;
        const benchdata::RowName rowName = benchdata::rowNameOf(e.file);
        if (!benchdata::pickedByOnly(only, rowName)) continue;
        const std::string& name = rowName.name;
        const std::unique_ptr<ProblemData> p = readMpsProblemData(root + "/netlib/" + e.file);
        if (!p || p->numRows() > maxRows) continue;
        Row r = solve(name, *p, e.optimum, sparse, logLevel, settings, library);
        std::printf("%-12s %6d %6d %6d %5d %18.10e %9.1e %5d %9.3f %5d\n", r.problem.c_str(), r.m, r.n, r.code,
                    r.termination, r.objective, r.error, r.iterations, r.seconds, r.dense);
        std::fflush(stdout);
        rows.push_back(r);
    }
    std::printf("\nproblem,m,n,code,termination,objective,relative_error,iterations,seconds,dense_columns,approach\n");
    int within = 0;
    std::vector<double> times;
    for (const Row& r : rows) {
        std::printf("%s,%d,%d,%d,%d,%.12e,%.3e,%d,%.6f,%d,%d\n", r.problem.c_str(), r.m, r.n, r.code, r.termination,
                    r.objective, r.error, r.iterations, r.seconds, r.dense, r.approach);
        within += r.code == 0 && r.error <= 1e-6 ? 1 : 0;
        times.push_back(r.seconds);
    }
    std::printf("\nwithin 1e-6: %d of %zu\nshifted geometric mean of the times (shift 1 s): %.6f s\n", within,
                rows.size(), shiftedGeometricMean(times, 1.0));
    return 0;
}

#pragma once
// One interior-point run on a model read from a file, as the interior-point benchmarks make
// it: the library's linear model with simple statistics, stopping, trivial-start and no-op
// refinement actions and the normal-equations system, or (library) the library's own actions
// and linear systems; "SparseSolver" -1 (dense back ends) or 0 (Kolm), "IrIterLimit" 0, and
// any further "name=value" settings. The row holds status, objective, relative error
// against the known optimum, iterations, time, dense columns and the approach it ended with.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "IpsBenchContext.h"
#include "LpObjectiveError.h"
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

namespace ipsbench {

using namespace Tarvo;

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

inline int declareActions(TvxParams& p) {
    int code = declareIpsActionParams(p);
    if (code == 0) code = p.declareIntegerRange("Model/Solver", "", 0, 5, 0, "");
    return code;
}

inline int declareLinearSystems(TvxParams& p) { return declareIpsLinSysParameters(p); }

struct Row {
    std::string problem;
    int32_t m = 0, n = 0, iterations = 0, termination = 0, dense = 0, approach = -1;
    int code = 0;
    double objective = 0, error = 1e300, seconds = 0;
};

// Sets "name=value" settings: as an integer when the whole value reads as one and the
// parameter takes it, else as a number. 0, or the first failing code.
inline int applySettings(TvxParamsList& params, const std::vector<std::string>& settings) {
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

inline Row solve(const std::string& name, const ProblemData& p, double optimum, int32_t sparse, int32_t logLevel,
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
            benchdata::lpObjectiveError(p, x.data(), optimum, row.objective, row.error);
        }
    }
    (void)solver->resetActions();
    destroyAndFreeObject(&solver);
    ctx.buffer->release();
    return row;
}

}  // namespace ipsbench

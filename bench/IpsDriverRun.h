#pragma once
// One run of the interior-point driver on a model, as a solve builds it: the driver's
// automatic settings, then the interior-group values given here written over them (the
// thread count, the Gondzio corrector count, the linear system, the dense-column rule and
// the preferred sparse back end; negative or zero values leave the driver's choice). The row
// holds status, termination, objective, relative error against the known optimum,
// iterations, time, the approach and back end active at the end and the dense columns the
// normal equations hold apart.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "LpObjectiveError.h"
#include "core/Logging.h"
#include "core/ParameterTable.h"
#include "core/RunControl.h"
#include "ipm/TvxIpsDriver.h"
#include "ipm/action/TvxIpsLinSol.h"
#include "ipm/model/TvxIpsLinSys.h"
#include "ipm/model/TvxIpsLinSysSpd.h"
#include "ipm/solver/TvxIpsBase.h"
#include "model/ProblemData.h"

namespace ipsdriver {

using namespace Tarvo;

struct Row {
    std::string problem;
    int32_t m = 0, n = 0, iterations = 0, termination = 0, approach = -1, dense = 0;
    int code = 0;
    std::string backEnd = "-";
    double objective = 0, error = 1e300, seconds = 0;
};

struct Settings {
    int threads = 0, corrections = -1, approach = -1, denseSize = 0, preferredSparse = -1;
    bool log = false;
};

inline Row solve(const std::string& name, const ProblemData& p, double optimum, const Settings& s) {
    Row row{name, p.numRows(), p.numColumns()};
    ParameterTable params;
    params.setGeneralInt(GenInt::NumThreads, s.threads);
    params.setInt(kInteriorGroup, IpmInt::MaxCorrections, s.corrections);
    if (s.approach >= 0) params.setInt(kInteriorGroup, IpmInt::LinSysApproach, s.approach);
    if (s.denseSize != 0) params.setInt(kInteriorGroup, IpmInt::DenseColumnSize, s.denseSize);
    if (s.preferredSparse >= 0) params.setInt(kInteriorGroup, IpmInt::PreferredSparseSolver, s.preferredSparse);
    RunControl control;
    SolverLogger logger;
    attachLogChannel(logger);
    logger.channel().setConsole(s.log ? 1 : 0);
    const auto t0 = std::chrono::steady_clock::now();
    try {
        TvxIpsDriver driver(IpsRunView{&p, &params, &control, &logger});
        row.code = driver.solve();
        row.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        row.termination = driver.terminationCode();
        row.iterations = driver.iterationCount();
        if (TvxIpsBase* solver = driver.solver(); solver && solver->linSysHolder) {
            row.approach = solver->linSysHolder->approach;
            if (TvxIpsLinSys* system = solver->linSysHolder->current(); system && system->linSol) {
                const char* factor = "";
                system->linSol->factorTypeName(&factor);
                row.backEnd = std::string(system->linSol->name) + " " + factor;
            }
            // The normal equations' dense columns, also when the run moved on to another system.
            if (auto* spd = dynamic_cast<TvxIpsLinSysSpd*>(solver->linSysHolder->items[kLinSysSpd]);
                spd && spd->denseColumns)
                row.dense = spd->denseColumns->cols;
        }
        if (row.code == 0) {
            std::vector<double> x(static_cast<size_t>(p.numColumns()), 0.0);
            (void)driver.copyPrimal(x.data());
            benchdata::lpObjectiveError(p, x.data(), optimum, row.objective, row.error);
        }
    } catch (const std::exception&) {
        row.code = -99;
        row.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    releaseLogChannel(logger);
    return row;
}

}  // namespace ipsdriver

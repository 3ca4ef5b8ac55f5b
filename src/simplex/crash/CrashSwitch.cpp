#include "simplex/crash/CrashSwitch.h"

#include <algorithm>
#include <cmath>

#include "core/Exceptions.h"
#include "core/Logging.h"
#include "core/ParameterTable.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "simplex/SolveStatistics.h"
#include "simplex/crash/PenaltyCrash.h"

namespace Tarvo {

void runCrashSwitch(std::unique_ptr<ProblemData> problem, ModelResult& result, ParameterTable& parameters,
                    const SolverLogger& logger, RunControl* control, const CrossoverRunner& runCrossover) {
    const int n = problem->numColumns(), m = problem->numRows(), total = n + m;
    ParameterTable copy(parameters);
    SolveStatistics statistics;
    SolverLogger quiet(logger);
    quiet.setMuted(true);
    auto point = std::make_unique<ModelResult>(m, n);
    copy.setSpxInt(SpxInt::CrashStrategy, 5);
    copy.setSpxInt(SpxInt::CrashSignFix, 0);
    {
        ColumnPenaltyCrash crash(*problem);
        crash.setParameters(copy, &quiet);
        double primal = 0.0, dual = 0.0;
        crash.run(*point, primal, dual);
    }

    // Slack values are the row activities; the crash's row duals give the reduced costs.
    double* x = point->primal.data();
    double* d = point->dual.data();
    const double* c = problem->objective();
    const int32_t* starts = problem->columnStarts();
    const int32_t* rows = problem->rowIndices();
    const double* values = problem->values();
    point->status = ModelStatus::Unknown;
    std::fill_n(x + n, m, 0.0);
    std::copy_n(c, n, d);
    for (int j = 0; j < n; ++j)
        for (int p = starts[j]; p < starts[j + 1]; ++p) {
            x[n + rows[p]] += values[p] * x[j];
            d[j] -= d[n + rows[p]] * values[p];
        }

    const double tp = parameters.spxReal(SpxReal::PrimalTolerance).value;
    const double td = parameters.spxReal(SpxReal::DualTolerance).value;
    const double* l = problem->lower();
    const double* u = problem->upper();
    double primalSum = 0.0, dualSum = 0.0;
    for (int j = 0; j < total; ++j) {
        primalSum += std::max(0.0, x[j] - u[j] - tp) + std::max(0.0, l[j] - x[j] - tp);
        if (x[j] < u[j] - tp) dualSum += std::max(0.0, -d[j] - td);
        if (x[j] > l[j] + tp) dualSum += std::max(0.0, d[j] - td);
    }

    if (primalSum < 1e-100 && dualSum < 1e-100) {
        // An optimal crash point: a crossover makes it basic.
        copy.setSpxInt(SpxInt::CrashPolishing, 1);
        for (ParameterTable* table : {&parameters, &copy}) {
            table->setSpxInt(SpxInt::DualSnapMode, 2);
            table->setSpxInt(SpxInt::PrimalSnapMode, 2);
        }
        for (int j = 0; j < n; ++j)
            point->basis[size_t(j)] = x[j] < l[j] + tp   ? BasisStatus::AtLower
                                      : x[j] > u[j] - tp ? BasisStatus::AtUpper
                                                         : BasisStatus::Superbasic;
        for (int i = 0; i < m; ++i) point->basis[size_t(n + i)] = BasisStatus::Basic;
        runCrossover(*problem, point, statistics, copy, control, quiet);
        const int32_t iterations = result.simplexIterations;
        result = *point;
        result.simplexIterations = iterations;
        throw AlgorithmSwitchException();
    }
    if (primalSum < 0.001) {
        // Nearly feasible: the engine continues from the crash values.
        std::copy_n(x, total, result.primal.begin());
        for (int j = 0; j < total; ++j) {
            uint8_t& s = result.basis[size_t(j)];
            if (s != BasisStatus::AtUpper && s != BasisStatus::AtLower && s != BasisStatus::Superbasic) continue;
            if (l[j] < -kProblemInfinity && u[j] > kProblemInfinity) s = BasisStatus::Free;
            else if (x[j] <= l[j] + tp) s = BasisStatus::AtLower;
            else if (x[j] >= u[j] - tp) s = BasisStatus::AtUpper;
            else s = BasisStatus::Superbasic;
        }
        throw AlgorithmSwitchException();
    }
}

}  // namespace Tarvo

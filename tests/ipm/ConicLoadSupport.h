// A conic model loaded into the framework with the library's solvers: the driver, the
// messenger's output kept, parameters set by name and the loaded conic model; and the
// residual of a conic Newton system.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ConicFamilies.h"
#include "DriverTestSupport.h"
#include "ipm/TvxIpsDriver.h"
#include "ipm/TvxIpsModelData.h"
#include "ipm/TvxSolverFactory.h"
#include "ipm/algebra/TvxMatCmp.h"
#include "ipm/misc/TvxMessenger.h"
#include "ipm/model/TvxIpsModelKinds.h"
#include "ipm/solver/TvxIpsBase.h"
#include "model/ProblemData.h"

namespace ipmtest {

struct ConicLoad {
    DriverRun run;
    std::ostringstream text;

    explicit ConicLoad(std::unique_ptr<Tarvo::ProblemData> problem, int32_t threads = 0) : run(std::move(problem)) {
        if (threads > 0) run.params.setGeneralInt(Tarvo::GenInt::NumThreads, threads);
        run.build(Tarvo::builtInSolverFactory());
        Tarvo::TvxMessageStream* sink = nullptr;
        EXPECT_EQ(run.driver->messenger().addStreamSink("capture", 7, &sink), 0);
        sink->setStream(&text);
        EXPECT_EQ(run.driver->setParamsV3(), 0);
    }
    void setInt(const char* name, int32_t value) {
        ASSERT_EQ(run.driver->valueList().setInteger(name, value, 1, 0), 0) << name;
    }
    int load() {
        EXPECT_EQ(run.driver->chooseSolver(0, 0, 0, 0), 0);
        Tarvo::TvxIpsModelDataConic record;
        Tarvo::fillIpsModelDataLinear(record, *run.problem, run.driver->context().matrixOwner);
        const auto& cones = dynamic_cast<const Tarvo::ConicProblemData&>(*run.problem).columnCones;
        const int32_t n = run.problem->numColumns();
        record.cones.reset(Tarvo::ipsAllocArray<Tarvo::ColumnCone>(n));
        for (int32_t j = 0; j < n; ++j) record.cones[j] = cones[size_t(j)];
        return run.driver->reloadModel(Tarvo::kIpsModelConic, record);
    }
    Tarvo::TvxIpsModelConic& model() {
        return *static_cast<Tarvo::TvxIpsModelConic*>(run.driver->solver()->modelHolder->model);
    }
    Tarvo::TvxIpsContext* ctx() { return &run.driver->context(); }
    bool said(const std::string& line) const { return text.str().find(line) != std::string::npos; }
};

// The largest residual of the augmented Newton system -H dx + Aᵀ dy = r_x, A dx = r_y
// (rhs and sol of n + m entries, hdx = H dx), relative to max(1, |sol|).
inline double newtonResidual(const Tarvo::TvxMatCmp& A, int32_t n, const std::vector<double>& hdx,
                             const std::vector<double>& rhs, const std::vector<double>& sol) {
    std::vector<double> r1(static_cast<size_t>(n)), r2(rhs.begin() + n, rhs.end());
    for (int32_t j = 0; j < n; ++j) r1[size_t(j)] = -hdx[size_t(j)] - rhs[size_t(j)];
    for (int32_t j = 0; j < n; ++j)
        for (int32_t p = A.starts[j]; p < A.starts[j + 1]; ++p) {
            r1[size_t(j)] += A.values[p] * sol[size_t(n + A.indices[p])];
            r2[size_t(A.indices[p])] -= A.values[p] * sol[size_t(j)];
        }
    double worst = 0.0, scale = 1.0;
    for (const double v : r1) worst = std::max(worst, std::fabs(v));
    for (const double v : r2) worst = std::max(worst, std::fabs(v));
    for (const double v : sol) scale = std::max(scale, std::fabs(v));
    return worst / scale;
}

}  // namespace ipmtest

// A conic model loaded into the framework with the library's solvers: the driver, the
// messenger's output kept, parameters set by name and the loaded conic model.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "ConicFamilies.h"
#include "DriverTestSupport.h"
#include "ipm/TvxIpsDriver.h"
#include "ipm/TvxIpsModelData.h"
#include "ipm/TvxSolverFactory.h"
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

}  // namespace ipmtest

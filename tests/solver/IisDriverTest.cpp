// The IIS driver on models built through the C interface: the solves before the IIS run, the
// time it gets, its snapshot and run control, and the marks, attributes and file afterwards.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "../../bench/IisCheck.h"
#include "DriverFixture.h"
#include "solver/Flows.h"
#include "solver/IisFilters.h"
#include "core/ParameterTable.h"
#include "core/RunControl.h"

using namespace drivertest;
using Tarvo::FlowKind;
using Tarvo::RunContext;
namespace ModelStatus = Tarvo::ModelStatus;
namespace fs = std::filesystem;

namespace {

int hostCallback(Tvx_Mdl*, void*, int, void*) { return 0; }

// r0: x >= 2, r1: x <= 1, r2: x + y <= 10 over x, y in [0, 10].
void buildInfeasibleLp(Tvx_Mdl* model) {
    for (const char* name : {"x", "y"}) ASSERT_EQ(Tvx_addCol(model, 0, 10, 1, 0, nullptr, nullptr, name, 0), 0);
    const int x[] = {0}, xy[] = {0, 1};
    const double one[] = {1}, ones[] = {1, 1};
    ASSERT_EQ(Tvx_addRow(model, 2, 1e20, 1, x, one, "r0"), 0);
    ASSERT_EQ(Tvx_addRow(model, -1e20, 1, 1, x, one, "r1"), 0);
    ASSERT_EQ(Tvx_addRow(model, -1e20, 10, 2, xy, ones, "r2"), 0);
}

std::vector<int> marks(Tvx_Mdl* model, const char* name, int count) {
    std::vector<int> values(size_t(count), -1);
    for (int k = 0; k < count; ++k) EXPECT_EQ(Tvx_getIntAttrIndex(model, name, k, &values[size_t(k)]), 0);
    return values;
}

fs::path scratchFile(const std::string& name) {
    const fs::path dir = fs::temp_directory_path() / ("tarvex_iis_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir / name;
}

}  // namespace

// The real flows, apart from the solves a test scripts.
class IisDriverTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        body = [this](RunContext& ctx) {
            if (kinds.back() == FlowKind::LpIis) {
                iisSnapshot = std::make_unique<Tarvo::ParameterTable>(*ctx.params);
                iisProblemType = ctx.currentProblem().modelType();
                if (iisBody) iisBody(ctx);
                else Tarvo::runFlow(FlowKind::LpIis, ctx);
            } else {
                solvePresolve.push_back(ctx.params->intValue(Tarvo::kGeneralGroup, Tarvo::GenInt::Presolve));
                Tarvo::ModelResult& r = runResult(ctx, statuses.at(solvePresolve.size() - 1));
                if (r.status == ModelStatus::Optimal) {
                    r.primal = optimalPrimal;
                    r.dual = optimalDual;
                }
                if (solveDelay.count() > 0) std::this_thread::sleep_for(solveDelay);
            }
        };
    }
    double param(const char* name) {
        double value = 0;
        EXPECT_EQ(Tvx_getRealParam(model, name, &value), 0);
        return value;
    }

    std::vector<int> statuses{ModelStatus::Infeasible};
    // The values of a scripted OPTIMAL result (they must pass the driver's final check).
    std::vector<double> optimalPrimal, optimalDual;
    std::vector<int> solvePresolve;
    std::chrono::milliseconds solveDelay{0};
    std::function<void(RunContext&)> iisBody;
    std::unique_ptr<Tarvo::ParameterTable> iisSnapshot;
    int iisProblemType = -1;
};

TEST_F(IisDriverTest, InfeasibleOrUnboundedIsSolvedAgainWithoutPresolve) {
    buildInfeasibleLp(model);
    ASSERT_EQ(Tvx_setIntParam(model, "Presolve", 1), 0);
    statuses = {ModelStatus::InfeasibleOrUnbounded, ModelStatus::Infeasible};
    EXPECT_EQ(Tvx_computeIIS(model), 0);
    EXPECT_NE(log.find("[WARN ] Current model status is [INF_OR_UBD]. Start reoptimization without presolver."),
              std::string::npos);
    EXPECT_EQ(solvePresolve, (std::vector<int>{1, 0}));
    EXPECT_EQ(kinds.back(), FlowKind::LpIis);
    int presolve = -1;
    EXPECT_EQ(Tvx_getIntParam(model, "Presolve", &presolve), 0);
    EXPECT_EQ(presolve, 1);
}

TEST_F(IisDriverTest, FeasibleModelAndUsedUpTime) {
    buildInfeasibleLp(model);
    // r1 relaxed to x <= 10: min x + y is 2 at (2, 0), r0 at its lower side with dual 1.
    const int r1[] = {1};
    const double relaxed[] = {10}, tight[] = {1};
    ASSERT_EQ(Tvx_setRhss(model, 1, r1, relaxed), 0);
    ASSERT_EQ(Tvx_setRealParam(model, "MaxTime", 100), 0);
    statuses = {ModelStatus::Optimal};
    optimalPrimal = {2, 0, 2, 2, 2};
    optimalDual = {0, 1, 1, 0, 0};
    EXPECT_EQ(Tvx_computeIIS(model), -3005);
    EXPECT_EQ(param("MaxTime"), 100);
    EXPECT_EQ(kinds.size(), 1u);

    // The solve takes longer than "MaxTime": a time-limit code, not success without an IIS.
    ASSERT_EQ(Tvx_setRhss(model, 1, r1, tight), 0);
    ASSERT_EQ(Tvx_setRealParam(model, "MaxTime", 0.001), 0);
    object().result.reset();
    statuses.push_back(ModelStatus::Infeasible);
    solveDelay = std::chrono::milliseconds(20);
    EXPECT_EQ(Tvx_computeIIS(model), -9001);
    EXPECT_EQ(param("MaxTime"), 0.001);
    EXPECT_EQ(kinds.size(), 2u);
}

TEST_F(IisDriverTest, IisRunGetsTheTimeLeftAndItsOwnSettings) {
    buildInfeasibleLp(model);
    int userData = 0;
    ASSERT_EQ(Tvx_setCallback(model, hostCallback, &userData), 0);
    ASSERT_EQ(Tvx_setRealParam(model, "MaxTime", 10), 0);
    solveDelay = std::chrono::milliseconds(30);
    EXPECT_EQ(Tvx_computeIIS(model), 0);
    double solveTime = 0;
    ASSERT_EQ(Tvx_getRealAttr(model, "SolutionTime", &solveTime), 0);
    ASSERT_GE(solveTime, 0.03);
    ASSERT_TRUE(iisSnapshot);
    EXPECT_EQ(iisSnapshot->realValue(Tarvo::kGeneralGroup, Tarvo::GenReal::MaxTime), 10 - solveTime);
    EXPECT_EQ(iisSnapshot->intValue(Tarvo::kGeneralGroup, Tarvo::GenInt::Dualization), 0);
    EXPECT_EQ(iisSnapshot->spxInt(Tarvo::SpxInt::CrashStart).value, 0);
    EXPECT_EQ(iisSnapshot->spxInt(Tarvo::SpxInt::ColumnGeneration).value, 0);
    EXPECT_EQ(param("MaxTime"), 10);
    EXPECT_EQ(object().runControl->optimizerName(), "IIS method");
    // The run control of the IIS run keeps the host's callback.
    Tvx_MipCallback callback = nullptr;
    EXPECT_EQ(Tvx_getCallback(model, &callback), 0);
    EXPECT_EQ(callback, &hostCallback);
    EXPECT_EQ(object().runControl->callbackData(), &userData);
    EXPECT_EQ(marks(model, "RowIIS", 3), (std::vector<int>{3, 2, 6}));

    // Solved as infeasible already: no new solve, and the whole "MaxTime" goes to the IIS run.
    EXPECT_EQ(Tvx_computeIIS(model), 0);
    EXPECT_EQ(solvePresolve.size(), 1u);
    EXPECT_EQ(kinds, (std::vector<FlowKind>{FlowKind::AutoConcurrent, FlowKind::LpIis, FlowKind::LpIis}));
    EXPECT_EQ(iisSnapshot->realValue(Tarvo::kGeneralGroup, Tarvo::GenReal::MaxTime), 10);
}

TEST_F(IisDriverTest, QuadraticModelsByTheirLinearPart) {
    buildInfeasibleLp(model);
    const int col[] = {1};
    const double q[] = {2};
    ASSERT_EQ(Tvx_setQuadraticElements(model, 1, col, col, q), 0);
    ASSERT_EQ(Tvx_setIntParam(model, "Method", 2), 0);
    EXPECT_EQ(Tvx_computeIIS(model), 0);
    EXPECT_EQ(iisProblemType, Tarvo::ModelType::Linear);
    EXPECT_EQ(object().problem->modelType(), Tarvo::ModelType::Quadratic);
    EXPECT_EQ(marks(model, "RowIIS", 3), (std::vector<int>{3, 2, 6}));
}

TEST_F(IisDriverTest, FailedSearchLeavesNoResult) {
    buildInfeasibleLp(model);
    iisBody = [](RunContext& ctx) {
        Tarvo::IisFilterSet filters;
        filters.setSubproblemRunner([](RunContext&) { throw std::runtime_error("oracle"); });
        Tarvo::LpFlowIIS flow;
        Tarvo::computeIis(flow, ctx, filters);
    };
    EXPECT_EQ(Tvx_computeIIS(model), -30000);
    EXPECT_EQ(Tvx_getStatus(model), 0);
    int mark = 0;
    EXPECT_EQ(Tvx_getIntAttrIndex(model, "RowIIS", 0, &mark), -3004);
    EXPECT_EQ(log.find("IIS computed"), std::string::npos);
}

// The library's flows end to end.
class IisModelTest : public apitest::ApiTest {};

TEST_F(IisModelTest, MarksAttributesAndFile) {
    buildInfeasibleLp(model);
    const auto problemBounds = [&] {
        const Tarvo::ProblemData& p = *object().problem;
        std::vector<double> all(p.lower(), p.lower() + p.numColumns() + p.numRows());
        all.insert(all.end(), p.upper(), p.upper() + p.numColumns() + p.numRows());
        return all;
    };
    EXPECT_EQ(Tvx_computeIIS(model), 0);
    EXPECT_EQ(marks(model, "RowIIS", 3), (std::vector<int>{3, 2, 6}));
    EXPECT_EQ(marks(model, "ColIIS", 2), (std::vector<int>{6, 6}));
    EXPECT_NE(log.find("IIS computed: 2 constraints and 0 bounds"), std::string::npos);
    EXPECT_NE(log.find("IIS method started."), std::string::npos);
    EXPECT_NE(log.find("IIS terminated. Time : "), std::string::npos);
    EXPECT_EQ(Tvx_getStatus(model), ModelStatus::Infeasible);

    const std::vector<double> before = problemBounds();
    const fs::path file = scratchFile("marks.ilp");
    ASSERT_EQ(Tvx_writeProb(model, file.c_str()), 0);
    EXPECT_EQ(problemBounds(), before);
    const IisFileCheck check = checkIisFile(file.string());
    EXPECT_TRUE(check.infeasible()) << check.status;
    EXPECT_TRUE(check.irreducible()) << (check.failures.empty() ? "" : check.failures.front());
    EXPECT_EQ(check.members, 2);
    EXPECT_EQ(check.rows, 2);
    EXPECT_EQ(check.columns, 0);

    // A feasible model has no IIS.
    const double wide = -1e20;
    const int r0 = 0;
    ASSERT_EQ(Tvx_setLhss(model, 1, &r0, &wide), 0);
    EXPECT_EQ(Tvx_computeIIS(model), -3005);
}

TEST_F(IisModelTest, NetlibInfeasibleProblems) {
    const fs::path dir = fs::path(TARVEX_BENCH_DATA) / "netlib-infeas";
    for (const char* name : {"itest2", "itest6", "galenet", "bgprtr", "woodinfe"}) {
        SCOPED_TRACE(name);
        Tvx_Mdl* problem = nullptr;
        ASSERT_EQ(Tvx_createMdl(&problem), 0);
        Tvx_setLogToConsole(problem, 0);
        ASSERT_EQ(Tvx_readProb(problem, (dir / (std::string(name) + ".mps")).c_str()), 0);
        EXPECT_EQ(Tvx_computeIIS(problem), 0);
        const int m = Tvx_getNumRows(problem), n = Tvx_getNumCols(problem);
        int marked = 0;
        for (int value : marks(problem, "RowIIS", m)) marked += value == 5 ? 2 : value != 6;
        for (int value : marks(problem, "ColIIS", n)) marked += value == 5 ? 2 : value != 6;
        const fs::path file = scratchFile(std::string(name) + ".ilp");
        ASSERT_EQ(Tvx_writeProb(problem, file.c_str()), 0);
        Tvx_freeMdl(&problem);

        const IisFileCheck check = checkIisFile(file.string(), 1000);
        EXPECT_TRUE(check.infeasible()) << check.status;
        EXPECT_TRUE(check.irreducible()) << (check.failures.empty() ? "" : check.failures.front());
        EXPECT_EQ(check.members, marked);
        EXPECT_EQ(check.tested, marked);
    }
}

// The IIS driver on models built through the C interface: the solves before the IIS run, the
// time it gets, its snapshot and run control, and the marks, attributes and file afterwards.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <tuple>
#include <new>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "BenchData.h"
#include "../../bench/IisCheck.h"
#include "DriverFixture.h"
#include "ScratchDir.h"
#include "solver/Flows.h"
#include "solver/IisFilters.h"
#include "core/Exceptions.h"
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
    static const ProcessScratchDir dir("tarvex_iis_");
    return dir.path() / name;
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
                const Tarvo::ProblemData& problem = ctx.currentProblem();
                solveObjectiveZero.push_back(std::all_of(problem.objective(), problem.objective() + problem.numColumns(),
                                                         [](double c) { return c == 0.0; }));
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
    std::vector<bool> solveObjectiveZero;
    std::chrono::milliseconds solveDelay{0};
    std::function<void(RunContext&)> iisBody;
    std::unique_ptr<Tarvo::ParameterTable> iisSnapshot;
    int iisProblemType = -1;
};

// The presolver's INF_OR_UBD is a claim the solve itself settles, as cheaply as a presolver
// finds it: its singleton rows x >= 2 and x <= 1 cross, and their combination shows INFEASIBLE
// on the model. No solve
// without presolve follows, and the IIS needs no further solve either.
TEST_F(IisDriverTest, InfeasibleOrUnboundedOfThePresolverIsSettledByTheSolve) {
    buildInfeasibleLp(model);
    ASSERT_EQ(Tvx_setIntParam(model, "Presolve", 1), 0);
    statuses = {ModelStatus::InfeasibleOrUnbounded};
    EXPECT_EQ(Tvx_computeIIS(model), 0);
    EXPECT_EQ(log.find("[WARN ] Current model status is [INF_OR_UBD]."), std::string::npos) << log;
    EXPECT_NE(log.find("INFEASIBLE or UNBOUNDED settled on the original model: a chain of row bounds shows INFEASIBLE."),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Solving again without presolve."), std::string::npos) << log;
    EXPECT_EQ(solvePresolve, (std::vector<int>{1}));
    EXPECT_EQ(kinds.back(), FlowKind::LpIis);
    EXPECT_EQ(Tvx_getStatus(model), ModelStatus::Infeasible);
    int presolve = -1;
    EXPECT_EQ(Tvx_getIntParam(model, "Presolve", &presolve), 0);
    EXPECT_EQ(presolve, 1);
}

TEST_F(IisDriverTest, OpenStatusesAreSettledByTheConstraintsAlone) {
    // Statuses of the solves in turn: the model's solve and the solve of the constraints alone.
    // No feasibility verdict is taken from a status that leaves it open.
    // A scripted OPTIMAL carries no solution: the final check refuses it, and the run with a
    // tighter dual tolerance and the one as the check measures the rows follow, refused the
    // same way; the rows' certificate, found on the model, then answers INFEASIBLE, and the
    // constraints alone need no solve.
    struct Case {
        std::vector<int> statuses;
        TvxResult code;
        bool constraintsAlone = true;  // the last solve is that of the constraints alone
    };
    using namespace Tarvo::ModelStatus;
    const Case cases[] = {
        // The presolver's INF_OR_UBD is settled by the chain of the rows' bounds: INFEASIBLE,
        // with no further solve.
        {{InfeasibleOrUnbounded}, 0, false},
        {{Unknown, Infeasible}, 0},
        // The constraints alone OPTIMAL without a point within them: the rows' certificate
        // decides, INFEASIBLE.
        {{Unknown, Optimal}, 0},
        // Nothing decided: the IIS search runs all the same, and its final check shows the
        // model infeasible.
        {{Unknown, Unknown}, 0},
        // UNBOUNDED on this infeasible model fails the final check: INFEASIBLE at once.
        {{Unbounded}, 0},
        // The same for the model's own solve.
        {{Optimal, Optimal, Optimal}, 0, false},
    };
    buildInfeasibleLp(model);
    ASSERT_EQ(Tvx_setIntParam(model, "Presolve", 1), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.statuses));
        object().result.reset();
        statuses = c.statuses;
        solvePresolve.clear();
        solveObjectiveZero.clear();
        EXPECT_EQ(Tvx_computeIIS(model), c.code);
        ASSERT_EQ(solvePresolve.size(), c.statuses.size());
        // The constraints alone are solved with the model's presolve and a zero objective.
        if (c.statuses.size() > 1 && c.constraintsAlone) {
            EXPECT_EQ(solvePresolve.back(), 1);
            EXPECT_TRUE(solveObjectiveZero.back());
        }
        EXPECT_FALSE(solveObjectiveZero.front());
        if (c.code == 0) {
            EXPECT_EQ(Tvx_getStatus(model), ModelStatus::Infeasible);
            EXPECT_EQ(marks(model, "RowIIS", 3), (std::vector<int>{3, 2, 6}));
        }
    }
    // On a feasible model that nothing decides, the search finds no infeasible set: its own
    // failure, never "feasible" without a point, and the status stays open.
    const double wide = -1e20;
    const int r0 = 0;
    ASSERT_EQ(Tvx_setLhss(model, 1, &r0, &wide), 0);
    object().result.reset();
    statuses = {Unknown, Unknown};
    solvePresolve.clear();
    EXPECT_EQ(Tvx_computeIIS(model), Tarvo::IISNumericalException("").resultCode());
    EXPECT_EQ(Tvx_getStatus(model), ModelStatus::Unknown);
}

// A solve that fails on numerical grounds decides nothing: the constraints alone are solved,
// and their INFEASIBLE gets the IIS (the failure's code is not the call's).
TEST_F(IisDriverTest, NumericalFailureOfTheSolveLeavesFeasibilityOpen) {
    buildInfeasibleLp(model);
    const auto scripted = body;
    bool thrown = false;
    body = [&](RunContext& ctx) {
        if (kinds.back() != FlowKind::LpIis && !thrown) {
            thrown = true;
            throw Tarvo::SimplexConvergenceException();
        }
        scripted(ctx);
    };
    statuses = {ModelStatus::Infeasible};
    EXPECT_EQ(Tvx_computeIIS(model), 0);
    EXPECT_TRUE(thrown);
    EXPECT_EQ(solveObjectiveZero, (std::vector<bool>{true}));
    EXPECT_EQ(Tvx_getStatus(model), ModelStatus::Infeasible);
    EXPECT_EQ(marks(model, "RowIIS", 3), (std::vector<int>{3, 2, 6}));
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

// A failed search leaves no result: -30000, or -2 when memory ran out.
TEST_F(IisDriverTest, FailedSearchLeavesNoResult) {
    buildInfeasibleLp(model);
    statuses = {ModelStatus::Infeasible, ModelStatus::Infeasible};  // each search solves first
    const std::pair<std::function<void()>, TvxResult> failures[] = {
        {[] { throw std::runtime_error("oracle"); }, -30000},
        {[] { throw std::bad_alloc(); }, -2},
    };
    for (const auto& [raise, code] : failures) {
        iisBody = [&](RunContext& ctx) {
            Tarvo::IisFilterSet filters;
            filters.setSubproblemRunner([&](RunContext&) { raise(); });
            Tarvo::LpFlowIIS flow;
            Tarvo::computeIis(flow, ctx, filters);
        };
        EXPECT_EQ(Tvx_computeIIS(model), code);
        EXPECT_EQ(Tvx_getStatus(model), 0);
        int mark = 0;
        EXPECT_EQ(Tvx_getIntAttrIndex(model, "RowIIS", 0, &mark), -3004);
        EXPECT_EQ(log.find("IIS computed"), std::string::npos);
    }
}

TEST_F(IisDriverTest, RowsOnlySetsGetTheBoundsTheyNeed) {
    // x, y in [0, 10]; r0: x + y >= 25. "IISMethod" 2 searches the rows with every column bound
    // in force and finds r0 alone, which is feasible once the bounds are free: the marks must
    // carry the two upper bounds, and the written file must be infeasible and irreducible.
    for (const char* name : {"x", "y"}) ASSERT_EQ(Tvx_addCol(model, 0, 10, 1, 0, nullptr, nullptr, name, 0), 0);
    const int xy[] = {0, 1};
    const double ones[] = {1, 1};
    ASSERT_EQ(Tvx_addRow(model, 25, 1e20, 2, xy, ones, "r0"), 0);
    iisBody = [](RunContext& ctx) {
        ctx.params->setGeneralInt(Tarvo::GenInt::IISMethod, 2);
        Tarvo::runFlow(FlowKind::LpIis, ctx);
    };
    EXPECT_EQ(Tvx_computeIIS(model), 0);
    EXPECT_EQ(marks(model, "RowIIS", 1), (std::vector<int>{3}));
    EXPECT_EQ(marks(model, "ColIIS", 2), (std::vector<int>{2, 2}));
    EXPECT_NE(log.find("IIS computed: 1 constraints and 2 bounds"), std::string::npos);

    const fs::path file = scratchFile("rows_only.ilp");
    ASSERT_EQ(Tvx_writeProb(model, file.c_str()), 0);
    // The file is checked by the library's own flows, in models with an installation.
    const Tarvo::FlowRunner scripted = Tarvo::setFlowRunner({});
    const apitest::HomeGuard home(apitest::installationHome().c_str());
    const IisFileCheck check = checkIisFile(file.string());
    Tarvo::setFlowRunner(scripted);
    EXPECT_TRUE(check.infeasible()) << check.status;
    EXPECT_TRUE(check.irreducible()) << (check.failures.empty() ? "" : check.failures.front());
    EXPECT_EQ(check.members, 3);
    EXPECT_TRUE(check.fullyTested());
}

// Finite row sides and column bounds keyed by (row?, index in the original model, upper?).
using Members = std::map<std::tuple<bool, int, bool>, double>;

void addFinite(Members& members, bool row, int index, double lower, double upper) {
    if (lower > -1e20) members[{row, index, false}] = lower;
    if (upper < 1e20) members[{row, index, true}] = upper;
}

// The index in `original` of line k of the IIS file `written`: by name, or by the writer's
// default names ("c<i>", "x<j>") when the original's names were no valid LP names.
int originalIndex(Tvx_Mdl* original, Tvx_Mdl* written, bool row, int k) {
    char name[256] = {};
    EXPECT_EQ(row ? Tvx_getRowName(written, k, name, sizeof name, nullptr)
                  : Tvx_getColName(written, k, name, sizeof name, nullptr),
              0);
    const int found = row ? Tvx_getRowIndex(original, name) : Tvx_getColIndex(original, name);
    if (found >= 0) return found;
    const std::string text = name;
    const bool numbered = text.size() > 1 && text[0] == (row ? 'c' : 'x') &&
                          std::all_of(text.begin() + 1, text.end(), [](char c) { return c >= '0' && c <= '9'; });
    return numbered ? std::stoi(text.substr(1)) : -1;
}

Members fileMembers(Tvx_Mdl* original, Tvx_Mdl* written) {
    Members members;
    for (int i = 0; i < Tvx_getNumRows(written); ++i) {
        double lower = 0, upper = 0;
        EXPECT_EQ(Tvx_getLhss(written, 1, &i, &lower), 0);
        EXPECT_EQ(Tvx_getRhss(written, 1, &i, &upper), 0);
        addFinite(members, true, originalIndex(original, written, true, i), lower, upper);
    }
    for (int j = 0; j < Tvx_getNumCols(written); ++j) {
        double lower = 0, upper = 0;
        EXPECT_EQ(Tvx_getLbs(written, 1, &j, &lower), 0);
        EXPECT_EQ(Tvx_getUbs(written, 1, &j, &upper), 0);
        addFinite(members, false, originalIndex(original, written, false, j), lower, upper);
    }
    return members;
}

// The IIS file holds exactly the set that the last check before success found infeasible: the
// sub-problem of the final check is recorded (the last solve of the search), and the file, read
// back, has the same row sides and bounds with the same values, and is infeasible.
TEST_F(IisDriverTest, TheFileWrittenAfterTheCallIsTheCheckedSet) {
    struct Solved {
        std::vector<double> lower, upper;
        int columns = 0;
    } last;
    std::vector<int32_t> checkedRows;
    int method = -1;
    iisBody = [&](RunContext& ctx) {
        ctx.params->setGeneralInt(Tarvo::GenInt::IISMethod, method);
        Tarvo::IisFilterSet filters;
        filters.setSubproblemRunner([&](RunContext& sub) {
            const Tarvo::ProblemData& p = sub.currentProblem();
            const int total = p.numColumns() + p.numRows();
            last = {{p.lower(), p.lower() + total}, {p.upper(), p.upper() + total}, p.numColumns()};
            Tarvo::runSimplexFlowOnSubproblem(sub);
        });
        Tarvo::LpFlowIIS flow;
        Tarvo::computeIis(flow, ctx, filters);
        checkedRows = filters.checker.rowMap;
    };
    // "IISMethod" 2 searches the rows with every bound in force: the check brings back the
    // bounds the set needs, and the file must hold them too.
    const std::pair<const char*, int> cases[] = {{"galenet", -1}, {"bgprtr", -1}, {"itest6", -1}, {"woodinfe", -1},
                                                 {"box1", -1},    {"pang", -1},   {"bgprtr", 2},  {"pang", 2}};
    for (const auto& [name, chain] : cases) {
        SCOPED_TRACE(std::string(name) + " IISMethod " + std::to_string(chain));
        method = chain;
        ASSERT_EQ(Tvx_readProb(model, tarvexBenchFile("netlib-infeas", std::string(name) + ".mps").c_str()), 0);
        solvePresolve.clear();
        ASSERT_EQ(Tvx_computeIIS(model), 0);
        Members checked;
        for (int p = 0; p < int(checkedRows.size()); ++p) {
            const size_t at = size_t(last.columns + p);
            addFinite(checked, true, checkedRows[size_t(p)], last.lower[at], last.upper[at]);
        }
        for (int j = 0; j < last.columns; ++j)
            addFinite(checked, false, j, last.lower[size_t(j)], last.upper[size_t(j)]);
        ASSERT_FALSE(checked.empty());

        const fs::path file = scratchFile(std::string(name) + "_checked.ilp");
        ASSERT_EQ(Tvx_writeProb(model, file.c_str()), 0);
        const Tarvo::FlowRunner scripted = Tarvo::setFlowRunner({});
        {
            const apitest::HomeGuard home(apitest::installationHome().c_str());
            Tvx_Mdl* written = nullptr;
            ASSERT_EQ(Tvx_createMdl(&written), 0);
            Tvx_setLogToConsole(written, 0);
            EXPECT_EQ(Tvx_readProb(written, file.c_str()), 0);
            EXPECT_EQ(fileMembers(model, written), checked);
            EXPECT_EQ(iischeck::solveStatus(written), ModelStatus::Infeasible);
            Tvx_freeMdl(&written);
        }
        Tarvo::setFlowRunner(scripted);
    }
}

// The library's flows end to end.
class IisModelTest : public apitest::ApiTest {};

TEST_F(IisModelTest, InfeasibleModelThatTheSolveWithoutPresolveLeavesOpen) {
    // minimise -3 x0 + x1 + 0.5 x2, x0 free, x1 <= 3, x2 in [3, 13];
    // r0: x2 = -2; r1: x0 + x1 + 1e6 x2 = 2; r2: 1e6 (x0 + x1 + x2) <= -10.
    // Presolve finds r0 against the bounds of x2 (INFEASIBLE or UNBOUNDED); the unscaled solve
    // without presolve that the IIS driver runs then may not decide it either, while the
    // primal simplex without presolve ends INFEASIBLE. The IIS must come out all the same.
    auto build = [](Tvx_Mdl* m) {
        ASSERT_EQ(Tvx_addCol(m, -1e20, 1e20, -3, 0, nullptr, nullptr, "x0", 0), 0);
        ASSERT_EQ(Tvx_addCol(m, -1e20, 3, 1, 0, nullptr, nullptr, "x1", 0), 0);
        ASSERT_EQ(Tvx_addCol(m, 3, 13, 0.5, 0, nullptr, nullptr, "x2", 0), 0);
        const int x2[] = {2}, all[] = {0, 1, 2};
        const double one[] = {1}, r1[] = {1, 1, 1e6}, r2[] = {1e6, 1e6, 1e6};
        ASSERT_EQ(Tvx_addRow(m, -2, -2, 1, x2, one, "r0"), 0);
        ASSERT_EQ(Tvx_addRow(m, 2, 2, 3, all, r1, "r1"), 0);
        ASSERT_EQ(Tvx_addRow(m, -1e20, -10, 3, all, r2, "r2"), 0);
    };
    Tvx_Mdl* primal = nullptr;
    ASSERT_EQ(Tvx_createMdl(&primal), 0);
    Tvx_setLogToConsole(primal, 0);
    build(primal);
    ASSERT_EQ(Tvx_setIntParam(primal, "Presolve", 0), 0);
    ASSERT_EQ(Tvx_setIntParam(primal, "Method", 0), 0);
    ASSERT_EQ(Tvx_solveProb(primal), 0);
    EXPECT_EQ(Tvx_getStatus(primal), ModelStatus::Infeasible);
    Tvx_freeMdl(&primal);

    build(model);
    EXPECT_EQ(Tvx_computeIIS(model), 0);
    EXPECT_EQ(Tvx_getStatus(model), ModelStatus::Infeasible);
    // x2 = -2 against x2 >= 3: the row side that asks at most -2 and the lower bound of x2.
    EXPECT_EQ(marks(model, "RowIIS", 3), (std::vector<int>{2, 6, 6}));
    EXPECT_EQ(marks(model, "ColIIS", 3), (std::vector<int>{6, 6, 3}));
    const fs::path file = scratchFile("open_status.ilp");
    ASSERT_EQ(Tvx_writeProb(model, file.c_str()), 0);
    const IisFileCheck check = checkIisFile(file.string());
    EXPECT_TRUE(check.infeasible()) << check.status;
    EXPECT_TRUE(check.irreducible()) << (check.failures.empty() ? "" : check.failures.front());
}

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

// The IIS path's verdict on feasibility agrees with the solve's: every model that a solve by
// any method ends INFEASIBLE (or INFEASIBLE or UNBOUNDED, from presolve) gets an IIS, whether
// the call finds the model solved already or solves it itself; never -3005.
TEST_F(IisModelTest, EverySolveThatEndsInfeasibleGetsAnIis) {
    auto read = [&](const char* name, int method) {
        Tvx_Mdl* m = nullptr;
        EXPECT_EQ(Tvx_createMdl(&m), 0);
        Tvx_setLogToConsole(m, 0);
        EXPECT_EQ(Tvx_readProb(m, tarvexBenchFile("netlib-infeas", std::string(name) + ".mps").c_str()), 0);
        EXPECT_EQ(Tvx_setIntParam(m, "Method", method), 0);
        EXPECT_EQ(Tvx_setIntParam(m, "NumThreads", 1), 0);
        return m;
    };
    for (const char* name : {"bgprtr", "box1", "ex72a", "forest6", "galenet", "itest2", "itest6", "klein1", "woodinfe"})
        for (const int method : {-1, 0, 1, 2}) {
            SCOPED_TRACE(std::string(name) + " Method " + std::to_string(method));
            Tvx_Mdl* solved = read(name, method);
            ASSERT_EQ(Tvx_solveProb(solved), 0);
            const int status = Tvx_getStatus(solved);
            EXPECT_TRUE(status == ModelStatus::Infeasible || status == ModelStatus::InfeasibleOrUnbounded) << status;
            if (status == ModelStatus::Infeasible || status == ModelStatus::InfeasibleOrUnbounded) {
                EXPECT_EQ(Tvx_computeIIS(solved), 0);
                Tvx_Mdl* fresh = read(name, method);
                EXPECT_EQ(Tvx_computeIIS(fresh), 0);
                Tvx_freeMdl(&fresh);
            }
            Tvx_freeMdl(&solved);
        }
}

// The infeasible Netlib problems through the C interface: each IIS written as its own model
// must be infeasible, and every member of a set of at most 60 must be needed (a sample of 30
// for larger sets). gran, greenbea, cplex2 and qual take seconds each and are left to
// bench_iis_infeas, which runs the whole set; the sanitizer build runs the small ones only.
TEST_F(IisModelTest, NetlibInfeasibleProblems) {
#if defined(TARVEX_SANITIZED)
    const char* const names[] = {"itest2", "itest6", "galenet", "bgprtr", "woodinfe"};
#else
    const char* const names[] = {"bgdbg1", "bgetam",  "bgprtr", "box1",   "chemcom", "ex72a", "forest6",  "galenet",
                                 "itest2", "itest6",  "klein1", "klein2", "pang",    "refinery", "woodinfe"};
#endif
    TARVEX_SKIP_WITHOUT(testdata::benchFiles("netlib-infeas", names, ".mps"));
    for (const char* name : names) {
        SCOPED_TRACE(name);
        Tvx_Mdl* problem = nullptr;
        ASSERT_EQ(Tvx_createMdl(&problem), 0);
        Tvx_setLogToConsole(problem, 0);
        ASSERT_EQ(Tvx_readProb(problem, tarvexBenchFile("netlib-infeas", std::string(name) + ".mps").c_str()), 0);
        EXPECT_EQ(Tvx_computeIIS(problem), 0);
        const int m = Tvx_getNumRows(problem), n = Tvx_getNumCols(problem);
        int marked = 0;
        for (int value : marks(problem, "RowIIS", m)) marked += value == 5 ? 2 : value != 6;
        for (int value : marks(problem, "ColIIS", n)) marked += value == 5 ? 2 : value != 6;
        const fs::path file = scratchFile(std::string(name) + ".ilp");
        ASSERT_EQ(Tvx_writeProb(problem, file.c_str()), 0);
        Tvx_freeMdl(&problem);

        const IisFileCheck check = checkIisFile(file.string());
        EXPECT_TRUE(check.infeasible()) << check.status;
        EXPECT_TRUE(check.irreducible()) << (check.failures.empty() ? "" : check.failures.front());
        EXPECT_EQ(check.members, marked);
        if (marked <= 60) {
            EXPECT_TRUE(check.fullyTested());
        }
    }
}

#pragma once
// A model built through the C interface whose solves run scripted flows in place of the
// library's: the runner records which flow the driver chose and runs the test's body.
#include <csignal>
#include <functional>
#include <memory>
#include <vector>

#include "solver/FlowDispatch.h"
#include "SolverTestSupport.h"
#include "api/ApiFixture.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"

namespace drivertest {

class DriverTest : public apitest::ApiTest {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        // The model exists; without the two variables its solves consult no customizer.
        noHome_ = std::make_unique<Tarvo::testing::ScopedEnv>("TARVEX_HOME", nullptr);
        noCustomizer_ = std::make_unique<Tarvo::testing::ScopedEnv>("TARVEX_CUSTOMIZER_PATH", nullptr);
        previous_ = Tarvo::setFlowRunner([this](Tarvo::FlowKind kind, Tarvo::RunContext& ctx) {
            entered = true;
            kinds.push_back(kind);
            if (body) body(ctx);
        });
    }
    void TearDown() override {
        Tarvo::setFlowRunner(std::move(previous_));
        noCustomizer_.reset();
        noHome_.reset();
        ApiTest::TearDown();
    }

    // Two columns in [0, 10] with costs 1 and 2, and the row 1 <= x0 + x1 <= 5.
    void buildLp() {
        addColumns(2);
        const int cols[] = {0, 1};
        const double vals[] = {1, 1};
        ASSERT_EQ(Tvx_addRow(model, 1, 5, 2, cols, vals, "r0"), 0);
    }

    // The same model given as arrays: the problem data is then the model's primary form and
    // stays the same object through a solve.
    void loadLp() {
        const int starts[] = {0, 1, 2}, rows[] = {0, 0};
        const double values[] = {1, 1}, lower[] = {0, 0}, upper[] = {10, 10}, cost[] = {1, 2};
        const double rowLower[] = {1}, rowUpper[] = {5};
        ASSERT_EQ(Tvx_loadModel(model, 2, 1, starts, rows, values, lower, upper, cost, nullptr, 0, 1, rowLower,
                                rowUpper, nullptr, nullptr),
                  0);
    }

    // The shape of loadLp with the row 25 <= x0 + x1 <= 30, out of reach of the columns: a
    // scripted INFEASIBLE stands the driver's check of it.
    void loadInfeasibleLp() {
        const int starts[] = {0, 1, 2}, rows[] = {0, 0};
        const double values[] = {1, 1}, lower[] = {0, 0}, upper[] = {10, 10}, cost[] = {1, 2};
        const double rowLower[] = {25}, rowUpper[] = {30};
        ASSERT_EQ(Tvx_loadModel(model, 2, 1, starts, rows, values, lower, upper, cost, nullptr, 0, 1, rowLower,
                                rowUpper, nullptr, nullptr),
                  0);
    }

    // The run's result with the given status, created for the run's problem when there is none.
    static Tarvo::ModelResult& runResult(Tarvo::RunContext& ctx, int status) {
        Tarvo::ProblemData& problem = ctx.currentProblem();
        if (!*ctx.result) *ctx.result = std::make_unique<Tarvo::ModelResult>(problem.numRows(), problem.numColumns());
        (*ctx.result)->status = status;
        return **ctx.result;
    }

    std::function<void(Tarvo::RunContext&)> body;
    std::vector<Tarvo::FlowKind> kinds;
    bool entered = false;

private:
    Tarvo::FlowRunner previous_;
    std::unique_ptr<Tarvo::testing::ScopedEnv> noHome_, noCustomizer_;
};

// Counts SIGINT deliveries to the test's own handler.
inline volatile std::sig_atomic_t testHandlerCalls = 0;
inline void testSigintHandler(int) { testHandlerCalls = testHandlerCalls + 1; }

// Puts the test's handler in place for one scope and tells whether it is still installed.
class TestSigintHandler {
public:
    TestSigintHandler() {
        struct sigaction action {};
        action.sa_handler = testSigintHandler;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, &previous_);
    }
    ~TestSigintHandler() { ::sigaction(SIGINT, &previous_, nullptr); }
    static bool installed() {
        struct sigaction current {};
        ::sigaction(SIGINT, nullptr, &current);
        return current.sa_handler == testSigintHandler;
    }

private:
    struct sigaction previous_ {};
};

}  // namespace drivertest

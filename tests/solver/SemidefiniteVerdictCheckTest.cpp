// The check of a semidefinite model's INFEASIBLE and UNBOUNDED verdicts: a verdict stands on
// the solver's certificate measured on the model (Farkas multipliers with -Σ yᵢAᵢ positive
// semidefinite, or a positive semidefinite ray with A d = 0 along which the objective falls),
// and a claim without one ends UNKNOWN.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SimplexTestSupport.h"
#include "core/ParameterTable.h"
#include "ipm/SdpTestSupport.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "solver/InteriorSdpFlow.h"
#include "solver/VerdictCheck.h"

using namespace Tarvo;
using namespace simplextest;

namespace {

// X 2 x 2 with trace X = -1: infeasible, shown by y = -1 (b'y = 1, -yI = I ⪰ 0).
sdptest::SdpProblem negativeTrace() {
    sdptest::SdpProblem p;
    p.blocks = {{true, 2}};
    p.cost = {{0, 1, 1, 1.0}, {0, 2, 2, 1.0}};
    p.constraints = {{{0, 1, 1, 1.0}, {0, 2, 2, 1.0}}};
    p.rhs = {-1.0};
    return p;
}

// min -X11 with X22 = 1 and X ⪰ 0: unbounded along X = E11 (A(E11) = 0, <C, E11> = -1).
sdptest::SdpProblem fallingCorner() {
    sdptest::SdpProblem p;
    p.blocks = {{true, 2}};
    p.cost = {{0, 1, 1, -1.0}};
    p.constraints = {{{0, 2, 2, 1.0}}};
    p.rhs = {1.0};
    return p;
}

// The 2 x 2 matrix of the four entry columns (by columns: 11, 21, 12, 22), independently of
// the library's rule: its least eigenvalue.
double leastEigenvalue(const std::vector<double>& v) {
    const double a = v[0], b = 0.5 * (v[1] + v[2]), d = v[3];
    return 0.5 * (a + d) - std::sqrt(0.25 * (a - d) * (a - d) + b * b);
}

// Σ yᵢAᵢ's entries from the model's columns: the w part of a stored Farkas ray.
std::vector<double> combination(const ProblemData& problem, const std::vector<double>& y) {
    std::vector<double> w(size_t(problem.numColumns()), 0.0);
    for (int32_t j = 0; j < problem.numColumns(); ++j)
        for (int32_t k = problem.columnStarts()[j]; k < problem.columnStarts()[j + 1]; ++k)
            w[size_t(j)] += problem.values()[k] * y[size_t(problem.rowIndices()[k])];
    return w;
}

TEST(SemidefiniteVerdictCheck, ClaimsAreMeasuredOnTheirCertificates) {
    const struct {
        const char* name;
        sdptest::SdpProblem model;
        int32_t claim;
        std::optional<std::vector<double>> certificate;  // y (rows) or d (columns)
        bool stands;
        const char* refusal;
    } cases[] = {
        // s1 (X11 = X22 = 1) is feasible: no certificate can show it infeasible or unbounded.
        {"no ray", sdptest::s1(), ModelStatus::Infeasible, std::nullopt, false,
         "Verdict check failed on the original model: INFEASIBLE not shown, the solver handed back no certificate; "
         "the status is UNKNOWN."},
        {"b'y > 0, -ΣyA not semidefinite", sdptest::s1(), ModelStatus::Infeasible, std::vector<double>{1.0, 1.0},
         false,
         "Verdict check failed on the original model: INFEASIBLE not shown, the solver's certificate fails its "
         "measure; the status is UNKNOWN."},
        {"-ΣyA semidefinite, b'y < 0", sdptest::s1(), ModelStatus::Infeasible, std::vector<double>{-1.0, -1.0}, false,
         nullptr},
        {"ray misses the rows", sdptest::s1(), ModelStatus::Unbounded, std::vector<double>{1.0, 0.0, 0.0, 0.0}, false,
         nullptr},
        {"ray not semidefinite", sdptest::s1(), ModelStatus::Unbounded, std::vector<double>{0.0, -1.0, -1.0, 0.0},
         false,
         "Verdict check failed on the original model: UNBOUNDED not shown, the solver's certificate fails its "
         "measure; the status is UNKNOWN."},
        {"Farkas multipliers", negativeTrace(), ModelStatus::Infeasible, std::vector<double>{-2.0}, true, nullptr},
        {"Farkas multipliers of the other sign", negativeTrace(), ModelStatus::Infeasible, std::vector<double>{3.0},
         true, nullptr},
        {"semidefinite ray", fallingCorner(), ModelStatus::Unbounded, std::vector<double>{2.0, 0.0, 0.0, 0.0}, true,
         nullptr},
        {"ray that does not improve", fallingCorner(), ModelStatus::Unbounded, std::vector<double>{-1.0, 0.0, 0.0, 0.0},
         false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimplexRun run(c.model.build());
        const ProblemData& problem = *run.problem;
        ModelResult& result = run.makeResult(c.claim);
        if (c.certificate) {
            std::vector<double> stored = *c.certificate;
            const std::vector<double> rest = c.claim == ModelStatus::Infeasible
                                                 ? combination(problem, stored)
                                                 : std::vector<double>(size_t(problem.numRows()), 0.0);
            stored.insert(stored.end(), rest.begin(), rest.end());
            (c.claim == ModelStatus::Infeasible ? result.dualRay : result.primalRay) = stored;
        }
        EXPECT_TRUE(isCheckedVerdict(problem, result));
        EXPECT_EQ(verdictPassesCheck(problem, result, run.params, run.logger), c.stands);
        EXPECT_EQ(result.status, c.stands ? c.claim : ModelStatus::Unknown);
        if (c.refusal) {
            EXPECT_TRUE(run.hasLine(c.refusal));
        }
        if (!c.stands) {
            EXPECT_FALSE(result.dualRay || result.primalRay);
            continue;
        }
        if (c.claim == ModelStatus::Infeasible) {
            ASSERT_TRUE(result.dualRay);
            const std::vector<double> y(result.dualRay->begin(), result.dualRay->begin() + problem.numRows());
            EXPECT_GT(-y[0], 0.0);  // b'y with b = -1
            std::vector<double> w = combination(problem, y);
            for (double& e : w) e = -e;
            EXPECT_GE(leastEigenvalue(w), 0.0);
        } else {
            ASSERT_TRUE(result.primalRay);
            EXPECT_EQ(std::vector<double>(result.primalRay->begin(), result.primalRay->end()),
                      (std::vector<double>{1.0, 0.0, 0.0, 0.0, 0.0}));
        }
    }
}

// The flow with the library's solvers, then the check as the solve driver makes it: the
// solver's certificate comes back through the restore chain and stands on the model, and a
// feasible model stays OPTIMAL, with presolve and without.
TEST(SemidefiniteVerdictCheck, SolverVerdictsStandOnTheirOwnCertificates) {
    const struct {
        const char* name;
        sdptest::SdpProblem model;
        int32_t status;
    } cases[] = {{"primal infeasible", negativeTrace(), ModelStatus::Infeasible},
                 {"dual infeasible", fallingCorner(), ModelStatus::Unbounded},
                 {"feasible", sdptest::s1(), ModelStatus::Optimal}};
    for (const auto& c : cases)
        for (const int presolve : {-1, 0}) {
            SCOPED_TRACE(std::string(c.name) + (presolve == 0 ? ", without presolve" : ""));
            SimplexRun run(c.model.build());
            run.params.setGeneralInt(GenInt::Presolve, presolve);
            const ParameterTable start(run.params);
            InteriorFlowSdpIps flow;
            static_cast<IModule&>(flow).backward(run.ctx());
            ASSERT_TRUE(run.result);
            ModelResult& result = *run.result;
            ASSERT_EQ(result.status, c.status);
            const ProblemData& problem = *run.problem;
            EXPECT_TRUE(verdictPassesCheck(problem, result, start, run.logger));
            EXPECT_EQ(result.status, c.status);
            if (c.status == ModelStatus::Infeasible) {
                ASSERT_TRUE(result.dualRay);
                const std::vector<double> y(result.dualRay->begin(), result.dualRay->begin() + problem.numRows());
                EXPECT_GT(-y[0], 0.0);
                std::vector<double> w = combination(problem, y);
                for (double& e : w) e = -e;
                EXPECT_GE(leastEigenvalue(w), -1e-7);
            } else if (c.status == ModelStatus::Unbounded) {
                ASSERT_TRUE(result.primalRay);
                const std::vector<double> d(result.primalRay->begin(), result.primalRay->begin() + problem.numColumns());
                EXPECT_GE(leastEigenvalue(d), -1e-7);
                EXPECT_LT(-d[0], 0.0);         // <C, d>
                EXPECT_NEAR(d[3], 0.0, 1e-7);  // A d on X22 = 1
            } else {
                EXPECT_NEAR(result.primal[0] + result.primal[3], 2.0, 1e-6);
            }
        }
}

}  // namespace

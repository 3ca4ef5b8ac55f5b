// A presolver's "INFEASIBLE or UNBOUNDED" and the runs without presolve, judged on the model by
// the checker written apart from the library (CertificateChecker.h):
// - with presolve, the claim is settled as cheaply as the presolver found it: a chain of row
//   bounds whose combination shows INFEASIBLE, with no second solve; where no such chain
//   exists the model is solved again without presolve;
// - with "Presolve" 0 no presolver decides, in any method: no flow the driver runs has
//   presolve on, no log line says a presolver settled the status, and the status is one the
//   model bears out.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "CertificateChecker.h"
#include "api/ApiFixture.h"
#include "core/ParameterTable.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "solver/BoundChain.h"
#include "solver/FlowDispatch.h"
#include "solver/RunContext.h"

namespace ModelStatus = Tarvo::ModelStatus;

namespace {

constexpr double kTolerance = 1e-6;  // the default "SPX/PrimalTolerance"
constexpr double inf = 1e30;

void addColumn(Tvx_Mdl* m, double lower, double upper, double cost, std::vector<int> rows, std::vector<double> values) {
    ASSERT_EQ(Tvx_addCol(m, lower, upper, cost, int(rows.size()), rows.data(), values.data(), nullptr, 0), 0);
}
void addRow(Tvx_Mdl* m, double lower, double upper, std::vector<int> columns, std::vector<double> values) {
    ASSERT_EQ(Tvx_addRow(m, lower, upper, int(columns.size()), columns.data(), values.data(), nullptr), 0);
}

// A feasible LP of `n` columns in [0, 10] and n / 3 rows of six entries each, their sides set
// around a point inside the box, and then the singleton rows x0 >= 2 and x0 <= 1.
void buildCrossingSingletons(Tvx_Mdl* m, int n) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> inside(0.0, 5.0);
    std::uniform_int_distribution<int> column(0, n - 1), size(1, 9), kind(0, 2);
    std::vector<double> x(static_cast<size_t>(n));
    for (double& v : x) v = inside(random);
    for (int j = 0; j < n; ++j) addColumn(m, 0, 10, double(size(random) - 5), {}, {});
    for (int i = 0; i < n / 3; ++i) {
        std::vector<int> columns;
        std::vector<double> values;
        double activity = 0.0;
        while (columns.size() < 6) {
            const int j = column(random);
            bool seen = false;
            for (int k : columns) seen = seen || k == j;
            if (seen) continue;
            const double a = (random() % 2 ? 1.0 : -1.0) * size(random);
            columns.push_back(j);
            values.push_back(a);
            activity += a * x[size_t(j)];
        }
        const int k = kind(random);
        addRow(m, k == 1 ? -inf : activity - (k == 0 ? 1.0 : 0.0), k == 0 ? inf : activity + (k == 1 ? 1.0 : 0.0),
               columns, values);
    }
    addRow(m, 2, inf, {0}, {1});
    addRow(m, -inf, 1, {0}, {1});
}

// The status of the model's last solve judged by the checker against the model's truth:
// never UNBOUNDED; INFEASIBLE only for an infeasible model, its certificate proven; OPTIMAL
// and SUB-OPTIMAL only for a feasible one, their point within the tolerances. A certificate is
// proven at `rayTolerance` (0: by exact arithmetic on the model as given, for a model whose
// infeasibility lies within what the checker's tolerances would let a column of tiny range move).
void judge(Tvx_Mdl* m, bool infeasible, const std::string& where, double rayTolerance = kTolerance) {
    const int status = Tvx_getStatus(m);
    const Tarvo::Model& object = *Tarvo::toModel(m);
    ASSERT_TRUE(object.problem) << where;
    const certcheck::Model data = certcheck::fromProblemData(*object.problem);
    EXPECT_NE(status, ModelStatus::Unbounded) << where;
    if (status == ModelStatus::Infeasible) {
        EXPECT_TRUE(infeasible) << where;
        ASSERT_TRUE(object.result && object.result->dualRay) << where;
        const certcheck::Verdict v = certcheck::provesInfeasible(data, *object.result->dualRay, rayTolerance);
        EXPECT_TRUE(v.holds) << where << ": " << v.why;
    }
    if (status == ModelStatus::Optimal || status == ModelStatus::SubOptimal) {
        EXPECT_FALSE(infeasible) << where << ": status " << status;
        const certcheck::Verdict v = certcheck::pointWithinTolerance(data, object.result->primal, kTolerance);
        EXPECT_TRUE(v.holds) << where << ": " << v.why;
    }
}

bool logSays(const std::string& log, const std::string& line) { return log.find(line) != std::string::npos; }

const char* const kChainLine =
    "INFEASIBLE or UNBOUNDED settled on the original model: a chain of row bounds shows INFEASIBLE.";
const char* const kPresolverLine = "Problem status is determined by presolver.";
const char* const kAgainLine = "Solving again without presolve.";
const char* const kRowsAloneLine =
    "INFEASIBLE or UNBOUNDED settled on the original model: its rows and bounds alone are INFEASIBLE, with a row "
    "combination that holds.";

struct ClaimCase {
    const char* name;
    std::function<void(Tvx_Mdl*)> build;
    bool chain;  // a chain of row bounds shows the infeasibility
};

std::vector<ClaimCase> claimCases() {
    return {
        // Two crossing singleton rows beside a feasible body of 3000 columns.
        {"crossing singleton rows", [](Tvx_Mdl* m) { buildCrossingSingletons(m, 3000); }, true},
        // x1 >= 3 (singleton), x0 - x1 >= 0 gives x0 >= 3, and x0 + x2 <= 2 with x2 >= 0.
        {"chain through two rows",
         [](Tvx_Mdl* m) {
             addColumn(m, 0, inf, 1, {}, {});
             addColumn(m, -inf, inf, 1, {}, {});
             addColumn(m, 0, 5, 1, {}, {});
             addRow(m, 3, inf, {1}, {1});
             addRow(m, 0, inf, {0, 1}, {1, -1});
             addRow(m, -inf, 2, {0, 2}, {1, 1});
         },
         true},
        // An equality x - 2y = 0 with y >= 4 from a singleton row and x <= 7.
        {"equality chain",
         [](Tvx_Mdl* m) {
             addColumn(m, 0, 7, 1, {}, {});
             addColumn(m, -inf, inf, 1, {}, {});
             addRow(m, 0, 0, {0, 1}, {1, -2});
             addRow(m, 4, inf, {1}, {1});
         },
         true},
        // x + y >= 5 with x, y in [0, 2]: the row's activity bounds miss its side.
        {"activity below the side",
         [](Tvx_Mdl* m) {
             addColumn(m, 0, 2, 1, {}, {});
             addColumn(m, 0, 2, 1, {}, {});
             addRow(m, 5, inf, {0, 1}, {1, 1});
         },
         true},
        // x + y >= 2 and x + y <= 1 with free columns: no bound follows from either row, so the
        // claim needs a solve.
        {"parallel rows of free columns",
         [](Tvx_Mdl* m) {
             addColumn(m, -inf, inf, 1, {}, {});
             addColumn(m, -inf, inf, -1, {}, {});
             addRow(m, 2, inf, {0, 1}, {1, 1});
             addRow(m, -inf, 1, {0, 1}, {1, 1});
         },
         false},
    };
}

class PresolverStatusTest : public apitest::ApiTest {};

// Each model's presolver says "INFEASIBLE or UNBOUNDED"; the solve ends INFEASIBLE with a
// certificate the checker proves, by the chain alone where one exists, else by the model's rows
// and bounds solved without its objective; neither solves the whole model again.
TEST_F(PresolverStatusTest, PresolversClaimIsSettledByItsChainOfRowBounds) {
    for (const ClaimCase& c : claimCases()) {
        for (const int presolve : {-1, 1}) {
            const std::string where = std::string(c.name) + " Presolve " + std::to_string(presolve);
            Tvx_freeMdl(&model);
            ASSERT_EQ(Tvx_createMdl(&model), 0);
            Tvx_setLogToConsole(model, 0);
            log.clear();
            Tvx_setLogCallback(model, apitest::collectLine, &log);
            c.build(model);
            ASSERT_EQ(Tvx_setIntParam(model, "Presolve", presolve), 0);
            ASSERT_EQ(Tvx_solveProb(model), 0) << where;
            EXPECT_TRUE(logSays(log, kPresolverLine)) << where << "\n" << log;
            EXPECT_EQ(Tvx_getStatus(model), ModelStatus::Infeasible) << where << "\n" << log;
            EXPECT_EQ(logSays(log, kChainLine), c.chain) << where << "\n" << log;
            EXPECT_EQ(logSays(log, kRowsAloneLine), !c.chain) << where << "\n" << log;
            EXPECT_FALSE(logSays(log, kAgainLine)) << where << "\n" << log;
            judge(model, true, where);
        }
    }
}

// The chain on its own: a combination the checker proves where the bounds cross, and none for
// a feasible model whose rows pass bounds back and forth (x0 - x1 >= 0.5, x1 - x0 >= -1).
TEST_F(PresolverStatusTest, BoundChainGivesProvenMultipliersOrNone) {
    const Tarvo::ParameterTable params;
    for (const bool crossing : {true, false}) {
        Tvx_freeMdl(&model);
        ASSERT_EQ(Tvx_createMdl(&model), 0);
        Tvx_setLogToConsole(model, 0);
        addColumn(model, 0, 100, 1, {}, {});
        addColumn(model, 0, 100, 1, {}, {});
        addRow(model, 0.5, inf, {0, 1}, {1, -1});
        addRow(model, -1, inf, {0, 1}, {-1, 1});
        if (crossing) addRow(model, 99.9, inf, {1}, {1});  // x1 >= 99.9, so x0 >= 100.4 > 100
        ASSERT_EQ(Tarvo::toModel(model)->buildProblemData(), 0);
        const Tarvo::ProblemData& problem = *Tarvo::toModel(model)->problem;
        const std::optional<std::vector<double>> y = Tarvo::boundChainMultipliers(problem, params);
        ASSERT_EQ(y.has_value(), crossing);
        if (!y) continue;
        const certcheck::Verdict v = certcheck::provesInfeasible(certcheck::fromProblemData(problem), *y, kTolerance);
        EXPECT_TRUE(v.holds) << v.why;
    }
}

struct OffCase {
    const char* name;
    std::function<void(Tvx_Mdl*)> build;
    bool infeasible;
    bool exact = false;  // its certificate judged by exact arithmetic
};

std::vector<OffCase> offCases() {
    std::vector<OffCase> cases;
    for (const ClaimCase& c : claimCases())
        if (std::string(c.name) != "crossing singleton rows") cases.push_back({c.name, c.build, true});
    cases.push_back({"crossing singleton rows", [](Tvx_Mdl* m) { buildCrossingSingletons(m, 300); }, true});
    // Big-M rows: x + y + M z >= 2, x + y <= 1 with z fixed at 0 (infeasible) or with z in
    // [0, r] where M r = 10 moves the row enough (feasible, optimum 2/M at z = 1/M).
    for (const double bigM : {1e6, 1e10}) {
        cases.push_back({bigM == 1e6 ? "big-M 1e6 on a fixed column" : "big-M 1e10 on a fixed column",
                         [bigM](Tvx_Mdl* m) {
                             addColumn(m, 0, inf, 1, {}, {});
                             addColumn(m, 0, inf, 2, {}, {});
                             addColumn(m, 0, 0, 1, {}, {});
                             addRow(m, 2, inf, {0, 1, 2}, {1, 1, bigM});
                             addRow(m, -inf, 1, {0, 1}, {1, 1});
                         },
                         true});
    }
    cases.push_back({"big-M 1e10 on a range of 1e-9",
                     [](Tvx_Mdl* m) {
                         addColumn(m, 0, inf, 1, {}, {});
                         addColumn(m, 0, inf, 2, {}, {});
                         addColumn(m, 0, 1e-9, 1, {}, {});
                         addRow(m, 2, inf, {0, 1, 2}, {1, 1, 1e10});
                         addRow(m, -inf, 1, {0, 1}, {1, 1});
                     },
                     false});
    // Tiny ranges: z in [0, 1e-12] with 1e10 z moves the row by 0.01 (feasible), with 1e12 z
    // and x + y <= 0.5 by 1 where 1.5 is missing (infeasible).
    cases.push_back({"tiny range feasible",
                     [](Tvx_Mdl* m) {
                         addColumn(m, 0, inf, 1, {}, {});
                         addColumn(m, 0, inf, 1, {}, {});
                         addColumn(m, 0, 1e-12, 0, {}, {});
                         addRow(m, 2, inf, {0, 1, 2}, {1, 1, 1e10});
                         addRow(m, -inf, 1.995, {0, 1}, {1, 1});
                     },
                     false});
    cases.push_back({"tiny range infeasible",
                     [](Tvx_Mdl* m) {
                         addColumn(m, 0, inf, 1, {}, {});
                         addColumn(m, 0, inf, 1, {}, {});
                         addColumn(m, 0, 1e-12, 0, {}, {});
                         addRow(m, 2, inf, {0, 1, 2}, {1, 1, 1e12});
                         addRow(m, -inf, 0.5, {0, 1}, {1, 1});
                     },
                     true, true});
    return cases;
}

// With "Presolve" 0, every method: the driver runs no flow with presolve on (the spy below),
// no line says that a presolver settled the model, no run ends "INFEASIBLE or
// UNBOUNDED", and the status is one the model bears out.
TEST_F(PresolverStatusTest, WithPresolveOffNoPresolverDecides) {
    std::vector<int> presolveOfFlows;
    Tarvo::FlowRunner previous = Tarvo::setFlowRunner([&](Tarvo::FlowKind kind, Tarvo::RunContext& ctx) {
        presolveOfFlows.push_back(ctx.params->intValue(Tarvo::kGeneralGroup, Tarvo::GenInt::Presolve));
        Tarvo::runFlow(kind, ctx);
    });
    for (const OffCase& c : offCases()) {
        for (const int method : {-2, -1, 0, 1, 2}) {
            const std::string where = std::string(c.name) + " Method " + std::to_string(method);
            Tvx_freeMdl(&model);
            ASSERT_EQ(Tvx_createMdl(&model), 0);
            Tvx_setLogToConsole(model, 0);
            log.clear();
            Tvx_setLogCallback(model, apitest::collectLine, &log);
            c.build(model);
            ASSERT_EQ(Tvx_setIntParam(model, "Presolve", 0), 0);
            ASSERT_EQ(Tvx_setIntParam(model, "Method", method), 0);
            presolveOfFlows.clear();
            ASSERT_EQ(Tvx_solveProb(model), 0) << where << "\n" << log;
            EXPECT_FALSE(presolveOfFlows.empty()) << where;
            for (const int p : presolveOfFlows) EXPECT_EQ(p, 0) << where << "\n" << log;
            EXPECT_FALSE(logSays(log, kPresolverLine)) << where << "\n" << log;
            EXPECT_NE(Tvx_getStatus(model), ModelStatus::InfeasibleOrUnbounded) << where << "\n" << log;
            judge(model, c.infeasible, where, c.exact ? 0.0 : kTolerance);
        }
    }
    Tarvo::setFlowRunner(std::move(previous));
}

}  // namespace

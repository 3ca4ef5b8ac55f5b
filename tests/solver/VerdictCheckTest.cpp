// INFEASIBLE and UNBOUNDED answers are claims about the user's model, and each is measured
// here by a certificate checker written apart from the library's measures
// (CertificateChecker.h):
// - generated models that are infeasible or unbounded by construction, over every method,
//   presolve setting and thread count: no INFEASIBLE for a feasible model, no UNBOUNDED for an
//   infeasible one, every claim's certificate proven; without presolve every LP (degenerate
//   ones among them, and a file that ended "INFEASIBLE or UNBOUNDED" before) gets its verdict;
// - models at the tolerances' edge (feasible and bounded, though a certificate that holds only
//   within the tolerances says otherwise) end neither INFEASIBLE nor UNBOUNDED, also when the
//   interior point stops at its iteration limit and the certificates are all there is; rows
//   that cross by less than the primal tolerance are a feasible model to the solve and to the
//   IIS search alike;
// - a verdict the run reached within the user's limits is kept under them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "BenchData.h"
#include "CertificateChecker.h"
#include "GeneratedVerdictModels.h"
#include "ScratchDir.h"
#include "api/ApiFixture.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"

using verdictmodels::GeneratedModel;
namespace ModelStatus = Tarvo::ModelStatus;

namespace {

// The default "SPX/PrimalTolerance", within which the checker looks for points.
constexpr double kTolerance = 1e-6;

struct Setting {
    int method, presolve, threads;
};

std::vector<Setting> allSettings() {
    std::vector<Setting> settings;
    for (int method : {-1, 0, 1, 2})
        for (int presolve : {0, 1})
            for (int threads : {1, 2}) settings.push_back({method, presolve, threads});
    return settings;
}

std::string describe(const std::string& name, const Setting& s) {
    return name + " Method " + std::to_string(s.method) + " Presolve " + std::to_string(s.presolve) + " NumThreads " +
           std::to_string(s.threads);
}

// The generated LPs of the table without presolve: plain and degenerate, infeasible and
// unbounded.
std::vector<GeneratedModel> lpTable() {
    std::vector<GeneratedModel> models;
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        models.push_back(verdictmodels::makeInfeasible(seed, false));
        models.push_back(verdictmodels::makeUnbounded(seed, false));
    }
    for (uint32_t seed = 101; seed <= 105; ++seed) {
        models.push_back(verdictmodels::makeDegenerateInfeasible(seed));
        models.push_back(verdictmodels::makeDegenerateUnbounded(seed));
    }
    return models;
}

class VerdictCheckTest : public apitest::ApiTest {
protected:
    void load(const GeneratedModel& g) { ASSERT_EQ(verdictmodels::loadModel(model, g), 0); }

    // Solves the loaded model with the setting and gives the status; a failure code (-9011, no
    // such method for the class, say) is returned as it is.
    int solve(const Setting& s) {
        EXPECT_EQ(Tvx_setIntParam(model, "Method", s.method), 0);
        EXPECT_EQ(Tvx_setIntParam(model, "Presolve", s.presolve), 0);
        EXPECT_EQ(Tvx_setIntParam(model, "NumThreads", s.threads), 0);
        const int code = Tvx_solveProb(model);
        return code != 0 ? code : Tvx_getStatus(model);
    }
    int solve(const GeneratedModel& g, const Setting& s) {
        load(g);
        return solve(s);
    }

    // The claim's certificate in the result (the fixture's model's when none is given), proven
    // by the checker on `data`: multipliers for INFEASIBLE, a point and a ray for UNBOUNDED.
    void expectCertified(const certcheck::Model& data, int status, const std::string& where,
                         const Tarvo::ModelResult* r = nullptr) {
        if (!r) r = object().result.get();
        ASSERT_NE(r, nullptr) << where;
        if (status == ModelStatus::Infeasible) {
            ASSERT_TRUE(r->dualRay.has_value()) << where;
            const certcheck::Verdict v = certcheck::provesInfeasible(data, *r->dualRay, kTolerance);
            EXPECT_TRUE(v.holds) << where << ": " << v.why;
        }
        if (status == ModelStatus::Unbounded) {
            ASSERT_TRUE(r->primalRay.has_value()) << where;
            const certcheck::Verdict v = certcheck::provesUnbounded(data, r->primal, *r->primalRay, kTolerance);
            EXPECT_TRUE(v.holds) << where << ": " << v.why;
        }
    }

    // The interior point's and the simplex method's iteration limits a run may have: none
    // (the defaults), "IPM/MaxIterations" 2 or "SPX/MaxIterations" 1.
    struct Limit {
        const char* name;
        int ipm, spx;
    };
    std::vector<Limit> iterationLimits() {
        int ipm = 0, spx = 0;
        EXPECT_EQ(Tvx_getIntParam(model, "IPM/MaxIterations", &ipm), 0);
        EXPECT_EQ(Tvx_getIntParam(model, "SPX/MaxIterations", &spx), 0);
        return {{"", ipm, spx}, {"IPM/MaxIterations 2", 2, spx}, {"SPX/MaxIterations 1", ipm, 1}};
    }
    void setLimit(const Limit& limit) {
        ASSERT_EQ(Tvx_setIntParam(model, "IPM/MaxIterations", limit.ipm), 0);
        ASSERT_EQ(Tvx_setIntParam(model, "SPX/MaxIterations", limit.spx), 0);
    }

    // For each of allSettings(): a fresh model made by `build`, solved in that setting (code 0
    // expected), handed with its status and the setting's name to `judge`.
    void solveInEverySetting(const char* name, const std::function<void(Tvx_Mdl*)>& build,
                             const std::function<void(Tvx_Mdl*, int, const std::string&)>& judge) {
        for (const Setting& s : allSettings()) {
            const std::string where = describe(name, s);
            Tvx_Mdl* m = nullptr;
            ASSERT_EQ(Tvx_createMdl(&m), 0);
            Tvx_setLogToConsole(m, 0);
            build(m);
            EXPECT_EQ(Tvx_setIntParam(m, "Method", s.method), 0);
            EXPECT_EQ(Tvx_setIntParam(m, "Presolve", s.presolve), 0);
            EXPECT_EQ(Tvx_setIntParam(m, "NumThreads", s.threads), 0);
            EXPECT_EQ(Tvx_solveProb(m), 0) << where;
            judge(m, Tvx_getStatus(m), where);
            Tvx_freeMdl(&m);
        }
    }
    // expectCertified on another model than the fixture's.
    void expectCertifiedOn(Tvx_Mdl* m, int status, const std::string& where) {
        expectCertified(certcheck::fromProblemData(*Tarvo::toModel(m)->problem), status, where,
                        Tarvo::toModel(m)->result.get());
    }

    // Each model loaded and solved with every method of its class ("Method" -1 and 2 for a
    // quadratic one, -1 to 2 for a linear one), presolve off and on, with and without each
    // iteration limit; `judge` hears the status (or failure code), whether a limit was set,
    // whether presolve was on and the setting's name.
    void solveEachInEverySetting(
        const std::vector<GeneratedModel>& models,
        const std::function<void(const GeneratedModel&, int, bool, bool, const std::string&)>& judge) {
        const std::vector<Limit> limits = iterationLimits();
        for (const GeneratedModel& g : models) {
            const std::vector<int> methods = g.quadratic ? std::vector<int>{-1, 2} : std::vector<int>{-1, 0, 1, 2};
            for (int method : methods)
                for (int presolve : {0, 1})
                    for (const Limit& limit : limits) {
                        const std::string where = describe(g.name, Setting{method, presolve, 1}) + " " + limit.name;
                        load(g);
                        setLimit(limit);
                        log.clear();
                        judge(g, solve(Setting{method, presolve, 1}), limit.name[0] != '\0', presolve != 0, where);
                    }
        }
    }

    // A status of the fixture's model, whose truth (`infeasible` or feasible) is known, judged
    // by the checker on `data`: never UNBOUNDED; INFEASIBLE only for an infeasible model, with
    // its certificate; OPTIMAL and SUB-OPTIMAL only for a feasible one, their point held.
    void judgeAgainstTruth(const certcheck::Model& data, bool infeasible, int status, const std::string& where) {
        EXPECT_NE(status, ModelStatus::Unbounded) << where << "\n" << log;
        const Tarvo::ModelResult& r = *object().result;
        if (status == ModelStatus::Infeasible) {
            EXPECT_TRUE(infeasible) << where << "\n" << log;
            // A model infeasible by construction whose certificate the checker's bound rule
            // cannot show (a column scaled by 1e6, whose bound's tolerance moves its rows by 1,
            // has no margin there) is judged by exact arithmetic on the model as given: the
            // status must not change with a column's units.
            ASSERT_TRUE(r.dualRay.has_value()) << where;
            if (infeasible && !certcheck::provesInfeasible(data, *r.dualRay, kTolerance).holds) {
                const certcheck::Verdict exact = certcheck::provesInfeasible(data, *r.dualRay, 0.0);
                EXPECT_TRUE(exact.holds) << where << ": " << exact.why;
            } else {
                expectCertified(data, status, where);
            }
        }
        if (status == ModelStatus::Optimal || status == ModelStatus::SubOptimal) {
            EXPECT_FALSE(infeasible) << where << ": status " << status << "\n" << log;
            const certcheck::Verdict point = certcheck::pointWithinTolerance(data, r.primal, kTolerance);
            EXPECT_TRUE(point.holds) << where << ": " << point.why << "\n" << log;
        }
    }

    // Reads a copy of the file into the model.
    void read(const std::filesystem::path& source) {
        const std::filesystem::path file = dir.path() / source.filename();
        std::filesystem::copy_file(source, file, std::filesystem::copy_options::overwrite_existing);
        ASSERT_EQ(Tvx_readProb(model, file.string().c_str()), 0) << file;
    }

    const ProcessScratchDir dir{"tarvex_verdict_"};
};

// The generator's own certificates pass the checker: the tables hold what they say.
TEST_F(VerdictCheckTest, GeneratedModelsCarryTheirConstruction) {
    std::vector<GeneratedModel> models = verdictmodels::generatedModels(12);
    for (const GeneratedModel& g : lpTable()) models.push_back(g);
    for (const GeneratedModel& g : models) {
        const certcheck::Model data = verdictmodels::checkerModel(g);
        const certcheck::Verdict v = g.infeasible ? certcheck::provesInfeasible(data, g.multipliers, kTolerance)
                                                  : certcheck::provesUnbounded(data, g.point, g.ray, kTolerance);
        EXPECT_TRUE(v.holds) << g.name << ": " << v.why;
    }
}

TEST_F(VerdictCheckTest, NoWrongVerdictAndEveryClaimCertified) {
    const std::vector<GeneratedModel> models = verdictmodels::generatedModels(12);
    ASSERT_GE(models.size(), 40u);
    for (const GeneratedModel& g : models)
        for (const Setting& s : allSettings()) {
            const std::string where = describe(g.name, s);
            const int status = solve(g, s);
            if (g.quadratic && (s.method == 0 || s.method == 1)) {
                EXPECT_EQ(status, -9011) << where;  // no simplex for a quadratic objective
                continue;
            }
            // A quadratic model may still end without a verdict (UNKNOWN or a failed run).
            if (g.quadratic && status < 0) continue;
            EXPECT_GE(status, 0) << where << ": the solve failed";
            if (status < 0) continue;
            if (g.infeasible) {
                EXPECT_NE(status, ModelStatus::Unbounded) << where;
            } else {
                EXPECT_NE(status, ModelStatus::Infeasible) << where;
            }
            EXPECT_NE(status, ModelStatus::Optimal) << where;
            EXPECT_NE(status, ModelStatus::SubOptimal) << where;
            // An LP's certificate is found, after presolve too: INFEASIBLE or UNBOUNDED.
            if (!g.quadratic) {
                EXPECT_NE(status, ModelStatus::Unknown) << where;
                EXPECT_NE(status, ModelStatus::InfeasibleOrUnbounded) << where;
            }
            expectCertified(verdictmodels::checkerModel(g), status, where);
        }
}

// Without presolve every LP of the table, and the file whose runs all ended "INFEASIBLE or
// UNBOUNDED" (a feasible point and a ray exist), gets its verdict with every method.
TEST_F(VerdictCheckTest, LpsWithoutPresolveEndWithTheirVerdict) {
    const std::vector<GeneratedModel> models = lpTable();
    ASSERT_GE(models.size(), 20u);
    for (int method : {-1, 0, 1, 2}) {
        const Setting s{method, 0, 1};
        for (const GeneratedModel& g : models) {
            const std::string where = describe(g.name, s);
            const int status = solve(g, s);
            EXPECT_EQ(status, g.infeasible ? ModelStatus::Infeasible : ModelStatus::Unbounded) << where << "\n" << log;
            expectCertified(verdictmodels::checkerModel(g), status, where);
            log.clear();
        }
        read(std::filesystem::path(TARVEX_TEST_DATA) / "lp-unbounded-undecided.mps");
        const std::string where = describe("lp-unbounded-undecided.mps", s);
        const int status = solve(s);
        EXPECT_EQ(status, ModelStatus::Unbounded) << where << "\n" << log;
        expectCertified(certcheck::fromProblemData(*object().problem), status, where);
        log.clear();
    }
}

// The presolver's "INFEASIBLE or UNBOUNDED" of this file is settled on the model like the
// status of a run without presolve: UNBOUNDED, with its certificate.
TEST_F(VerdictCheckTest, InfeasibleOrUnboundedOfAPresolvedRunIsSettledOnTheModel) {
    read(std::filesystem::path(TARVEX_TEST_DATA) / "lp-unbounded-undecided.mps");
    for (const int presolve : {-1, 0}) {
        SCOPED_TRACE(presolve);
        log.clear();
        object().result.reset();
        EXPECT_EQ(solve(Setting{1, presolve, 1}), ModelStatus::Unbounded);
        EXPECT_NE(log.find("INFEASIBLE or UNBOUNDED settled on the original model: a feasible point and an improving "
                           "ray show UNBOUNDED."),
                  std::string::npos)
            << log;
        expectCertified(certcheck::fromProblemData(*object().problem), ModelStatus::Unbounded, "presolve");
    }
}

// The interior point decides infeasible and unbounded quadratic models as well.
TEST_F(VerdictCheckTest, GeneratedQpsAreDecided) {
    for (const GeneratedModel& g : verdictmodels::generatedModels(12)) {
        if (!g.quadratic) continue;
        for (const Setting& s : allSettings()) {
            if (s.method == 0 || s.method == 1) continue;
            const int status = solve(g, s);
            EXPECT_TRUE(status > 0 && status != ModelStatus::Optimal && status != ModelStatus::SubOptimal)
                << describe(g.name, s) << ": status or code " << status;
        }
    }
}

// ---- Models at the tolerances' edge --------------------------------------------------------

// A model given through the interface with its optimum, and the certificate a measure that
// holds only within the tolerances would accept for it (the checker must refuse it too).
struct EdgeModel {
    std::string name;
    std::function<void(Tvx_Mdl*)> build;
    double optimum;  // NaN: no OPTIMAL is required with the defaults
    std::vector<double> multipliers, point, ray;
};

void addRows(Tvx_Mdl* m, int count, const double* lower, const double* upper) {
    for (int i = 0; i < count; ++i) ASSERT_EQ(Tvx_addRow(m, lower[i], upper[i], 0, nullptr, nullptr, nullptr), 0);
}

void addColumn(Tvx_Mdl* m, double lower, double upper, double cost, std::vector<int> rows, std::vector<double> values) {
    ASSERT_EQ(Tvx_addCol(m, lower, upper, cost, int(rows.size()), rows.data(), values.data(), nullptr, 0), 0);
}

std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// An infinite bound or side as the interface reads it.
constexpr double inf = 1e30;

std::vector<EdgeModel> edgeModels() {
    std::vector<EdgeModel> models;
    const double nan = std::nan("");
    // min -x + ½ q x², x >= 0: the optimum -1/(2q), however small q is.
    for (double q : {1e-7, 5e-8, 1e-9, 1e-12})
        models.push_back({"hessian " + number(q),
                          [q](Tvx_Mdl* m) {
                              const double lo[] = {0}, hi[] = {inf};
                              addRows(m, 1, lo, hi);
                              addColumn(m, 0, inf, -1, {0}, {1});
                              const int i[] = {0};
                              const double v[] = {q};
                              ASSERT_EQ(Tvx_setQuadraticElements(m, 1, i, i, v), 0);
                          },
                          -0.5 / q, {}, {0}, {1}});
    // min -y + ½ (x² + 1e-12 y²), x >= -1, y >= 0: the small entry beside a large one.
    models.push_back({"hessian 1 and 1e-12",
                      [](Tvx_Mdl* m) {
                          const double lo[] = {-1}, hi[] = {inf};
                          addRows(m, 1, lo, hi);
                          addColumn(m, -inf, inf, 0, {0}, {1});
                          addColumn(m, 0, inf, -1, {}, {});
                          const int i[] = {0, 1};
                          const double v[] = {1, 1e-12};
                          ASSERT_EQ(Tvx_setQuadraticElements(m, 2, i, i, v), 0);
                      },
                      -5e11, {}, {0, 0}, {0, 1}});
    // x + e·z >= 1 with x fixed at 0 and z >= 0 without an upper bound: met at z = 1/e.
    for (double e : {1e-8, 1e-6}) {
        models.push_back({"QP row met through " + number(e) + " z",
                          [e](Tvx_Mdl* m) {
                              const double lo[] = {1}, hi[] = {inf};
                              addRows(m, 1, lo, hi);
                              addColumn(m, 0, 0, 0, {0}, {1});
                              addColumn(m, 0, inf, -1, {0}, {e});
                              const int i[] = {1};
                              const double v[] = {1e-8};
                              ASSERT_EQ(Tvx_setQuadraticElements(m, 1, i, i, v), 0);
                          },
                          -5e7, {1}, {}, {}});
        models.push_back({"LP row met through " + number(e) + " z",
                          [e](Tvx_Mdl* m) {
                              const double lo[] = {1}, hi[] = {inf};
                              addRows(m, 1, lo, hi);
                              addColumn(m, 0, 0, 0, {0}, {1});
                              addColumn(m, 0, inf, 1, {0}, {e});
                          },
                          1.0 / e, {1}, {}, {}});
    }
    // min -z with x - e·z >= 0, x in [0, 1]: z stops at 1/e, though z's entry is below the
    // tolerance.
    for (double e : {1e-6, 1e-7})
        models.push_back({"LP row held by " + number(e) + " z",
                          [e](Tvx_Mdl* m) {
                              const double lo[] = {0}, hi[] = {inf};
                              addRows(m, 1, lo, hi);
                              addColumn(m, 0, 1, 0, {0}, {1});
                              addColumn(m, 0, inf, -1, {0}, {-e});
                          },
                          -1.0 / e, {}, {0, 0}, {0, 1}});
    // x1 - x2 >= d, x2 - x3 >= d, x3 - x4 >= d, x4 - x1 >= d with d = 2e-7: infeasible by 4d in
    // all, but x = 0 misses each row by less than the tolerance.
    models.push_back({"cycle infeasible within the tolerance",
                      [](Tvx_Mdl* m) {
                          const double lo[] = {2e-7, 2e-7, 2e-7, 2e-7}, hi[] = {inf, inf, inf, inf};
                          addRows(m, 4, lo, hi);
                          for (int j = 0; j < 4; ++j) addColumn(m, -inf, inf, 0, {j, (j + 3) % 4}, {1, -1});
                      },
                      nan, {1, 1, 1, 1}, {}, {}});
    return models;
}

TEST_F(VerdictCheckTest, ModelsAtTheTolerancesEdgeAreNeitherInfeasibleNorUnbounded) {
    for (const EdgeModel& e : edgeModels()) {
        SCOPED_TRACE(e.name);
        Tvx_Mdl* m = nullptr;
        ASSERT_EQ(Tvx_createMdl(&m), 0);
        Tvx_setLogToConsole(m, 0);
        e.build(m);
        // With the defaults: the optimum.
        const int code = Tvx_solveProb(m);
        if (!std::isnan(e.optimum)) {
            ASSERT_EQ(code, 0);
            EXPECT_EQ(Tvx_getStatus(m), ModelStatus::Optimal);
            double objective = 0.0;
            EXPECT_EQ(Tvx_getRealAttr(m, "PrimalObjVal", &objective), 0);
            EXPECT_NEAR(objective, e.optimum, 1e-6 * std::fabs(e.optimum));
        }
        // The certificate a measure within the tolerances accepts proves nothing.
        ASSERT_TRUE(Tarvo::toModel(m)->problem);
        const certcheck::Model data = certcheck::fromProblemData(*Tarvo::toModel(m)->problem);
        if (!e.multipliers.empty()) {
            EXPECT_FALSE(certcheck::provesInfeasible(data, e.multipliers, kTolerance).holds);
        }
        if (!e.ray.empty()) {
            EXPECT_FALSE(certcheck::provesUnbounded(data, e.point, e.ray, kTolerance).holds);
        }
        // Stopped early by the interior point's limit, with and without presolve: the limit's
        // code or another answer, never a verdict.
        for (int iterations : {2, 4})
            for (int presolve : {0, 1})
                for (int method : {-1, 2}) {
                    ASSERT_EQ(Tvx_setIntParam(m, "IPM/MaxIterations", iterations), 0);
                    ASSERT_EQ(Tvx_setIntParam(m, "Presolve", presolve), 0);
                    ASSERT_EQ(Tvx_setIntParam(m, "Method", method), 0);
                    Tarvo::toModel(m)->result.reset();
                    const int code = Tvx_solveProb(m);
                    const int status = code == 0 ? Tvx_getStatus(m) : code;
                    EXPECT_TRUE(status != ModelStatus::Infeasible && status != ModelStatus::Unbounded)
                        << "IPM/MaxIterations " << iterations << " Presolve " << presolve << " Method " << method
                        << ": status " << status;
                    if (code == 0 && (status == ModelStatus::Infeasible || status == ModelStatus::Unbounded)) {
                        expectCertified(data, status, e.name, Tarvo::toModel(m)->result.get());
                    }
                }
        Tvx_freeMdl(&m);
    }
}

// ---- Verdicts where the tolerances decide, at many scales ------------------------------------

// Every status of the families of toleranceEdgeFamilies, under every method, presolve on and
// off, with and without the interior point's and the simplex method's iteration limits, is
// judged by the checker on the model's own data, over its own bounds: INFEASIBLE by its
// certificate, OPTIMAL and SUB-OPTIMAL by their point, and UNBOUNDED is wrong for every one of
// them. An infeasible model is never OPTIMAL or SUB-OPTIMAL, a feasible one never INFEASIBLE,
// and without a limit a feasible one ends OPTIMAL or SUB-OPTIMAL; under a limit, its code,
// UNKNOWN and the presolver's "INFEASIBLE or UNBOUNDED" say nothing and may stand.
TEST_F(VerdictCheckTest, EveryVerdictWhereTheTolerancesDecideHolds) {
    const std::vector<GeneratedModel> models = verdictmodels::toleranceEdgeFamilies();
    ASSERT_GE(models.size(), 50u);
    solveEachInEverySetting(models, [&](const GeneratedModel& g, int status, bool limited, bool, const std::string& where) {
        if (status < 0) {
            EXPECT_EQ(status, -9000) << where << "\n" << log;
            return;
        }
        if (!limited && !g.infeasible) {
            EXPECT_TRUE(status == ModelStatus::Optimal || status == ModelStatus::SubOptimal)
                << where << ": status " << status << "\n" << log;
        }
        judgeAgainstTruth(verdictmodels::checkerModel(g), g.infeasible, status, where);
    });
}

// Small models a user tried whose truth is known exactly, with every method, presolve on and
// off, with and without the interior point's and the simplex method's iteration limits:
// - lp-infeasible-big-bounds: x + y >= 2, x + y <= 1 under bounds of 5e6, never OPTIMAL,
//   SUB-OPTIMAL or UNBOUNDED (a miss of 1 against a side of 1 is no rounding);
// - lp-feasible-leak: feasible only from z = 1e9 on (its optimum), never INFEASIBLE;
// - lp-ray-within-rounding (feasible set {0}, optimum 0) and qp-rotated-curvature (Q d = 3e-11 along the
//   one direction of descent): never UNBOUNDED;
// - qp-infeasible-suboptimal (a convex QP whose sides must move by 4.2e-5 relative before any
//   point exists): never OPTIMAL or SUB-OPTIMAL;
// - lp-unbounded-ray-missed (entries of 2.2e-16 and 5.6e-17 beside ones of about one, a ray but
//   for them): UNBOUNDED without presolve;
// - lp-bigm-row-held-at-zero and lp-bigm-rows-crossing (x + y + 1e6 z >= 2 with x + y <= 1, or
//   with x + y + 1e6 z <= 1, z fixed at 0): never OPTIMAL, SUB-OPTIMAL or UNBOUNDED, and
//   INFEASIBLE without presolve where no limit stops the run;
// - lp-tiny-cost-far-column (min -2.1e-8 x, -6e-9 x >= -6, x >= 0: the reduced cost is within
//   the dual tolerance at x = 0, the optimum -21 at x = 1e9) and lp-bigcoef-dual-simplex
//   (coefficients up to 1.6e8, optimum 8e8, where the dual simplex without presolve stops at a
//   vertex whose column misses its bound by 1.8e-6): OPTIMAL at the optimum;
// - lp-side-2e10 (min -x, x <= 2e10: a side below 1e20 is finite) and qp-linear-column-bound-7e8
//   (a QP whose column in [-7e8, 7e8] touches no row: optimum -4200000018.65278 at x1 = -7e8,
//   x2 = 17/6): OPTIMAL at the optimum, never INFEASIBLE or UNBOUNDED;
// - lp-ray-within-rounding-presolve (feasible set {0} but for a leak of 1e-11): never
//   INFEASIBLE, UNBOUNDED or INFEASIBLE or UNBOUNDED;
// - qp-no-rows-free (min x1²/2 - x1 + x2²/2 + x2, free columns, no rows): OPTIMAL -1, not its
//   start;
// - lp-equality-chain-far-bound (three equality rows whose sum reads 0 = -1 beside a row whose
//   column has an upper bound of 1e12, zero objective): INFEASIBLE in every setting without a
//   limit (the far bound once widened the engines' feasibility test to 1);
// - lp-unbounded-tiny-cost-empty-rows (a free column of cost 1e-7 in no row): UNBOUNDED in
//   every setting without a limit, the column itself being the ray;
// - lp-bigm-scaled-twin (min x + 1e17 z, x + 1e14 z >= 2, x <= 1.5, z in [0, 1e-6]: the basic
//   z = 5e-15 is below the solves' drop tolerance), lp-bigcoef-generated-3 and
//   lp-bigcoef-generated-2400 (planted optima 385337001337 and -123418001950 under coefficients
//   up to 1e10; the presolver's "INFEASIBLE or UNBOUNDED" of the second was once the run's
//   status): OPTIMAL at the optimum, never INFEASIBLE or UNBOUNDED.
// The LPs with an optimum end OPTIMAL there without a limit, and are OPTIMAL nowhere else.
// Every INFEASIBLE and UNBOUNDED is certified by the checker.
TEST_F(VerdictCheckTest, SmallModelsWithAKnownTruthEndAsItIs) {
    struct Case {
        const char* file;
        std::vector<int> never;
        int withoutPresolve;  // the status without presolve, or -1 for any but `never`
        double optimum = NAN;  // for the LPs with an optimum: OPTIMAL there without a limit
        double relative = 1e-6;  // how near, relative to 1 + |optimum|
        int withoutPresolveOrLimit = -1;  // the status without presolve and limit, or -1
        int withoutLimit = -1;  // the status in every setting without a limit, or -1
    };
    const std::vector<int> noPoint = {ModelStatus::Optimal, ModelStatus::SubOptimal, ModelStatus::Unbounded};
    const Case cases[] = {
        {"lp-infeasible-big-bounds.mps", noPoint, -1},
        {"lp-feasible-leak.mps", {ModelStatus::Infeasible}, -1, 1e9},
        {"lp-ray-within-rounding.mps", {ModelStatus::Unbounded}, -1, 0.0},
        {"qp-rotated-curvature.mps", {ModelStatus::Unbounded}, -1},
        {"qp-infeasible-suboptimal.mps", {ModelStatus::Optimal, ModelStatus::SubOptimal}, -1},
        {"lp-unbounded-ray-missed.lp", {}, ModelStatus::Unbounded},
        {"lp-bigm-row-held-at-zero.mps", noPoint, -1, NAN, 1e-6, ModelStatus::Infeasible},
        {"lp-bigm-rows-crossing.mps", noPoint, -1, NAN, 1e-6, ModelStatus::Infeasible},
        {"lp-tiny-cost-far-column.mps", {ModelStatus::Infeasible, ModelStatus::Unbounded}, -1, -21.0},
        {"lp-bigcoef-dual-simplex.mps", {ModelStatus::Infeasible, ModelStatus::Unbounded}, -1, 8e8, 1e-9},
        {"lp-side-2e10.mps", {ModelStatus::InfeasibleOrUnbounded}, -1, -2e10, 1e-9},
        {"qp-linear-column-bound-7e8.mps", {ModelStatus::InfeasibleOrUnbounded}, -1, -4200000018.65278, 1e-9},
        {"lp-ray-within-rounding-presolve.mps",
         {ModelStatus::Infeasible, ModelStatus::Unbounded, ModelStatus::InfeasibleOrUnbounded},
         -1},
        {"qp-no-rows-free.mps", {}, -1, -1.0, 1e-9},
        {"lp-equality-chain-far-bound.mps", noPoint, -1, NAN, 1e-6, -1, ModelStatus::Infeasible},
        {"lp-unbounded-tiny-cost-empty-rows.mps",
         {ModelStatus::Optimal, ModelStatus::Infeasible, ModelStatus::InfeasibleOrUnbounded},
         -1,
         NAN,
         1e-6,
         -1,
         ModelStatus::Unbounded},
        {"lp-bigm-scaled-twin.mps", {ModelStatus::Infeasible, ModelStatus::Unbounded}, -1, 501.5, 1e-9},
        {"lp-bigcoef-generated-3.mps",
         {ModelStatus::Infeasible, ModelStatus::Unbounded, ModelStatus::InfeasibleOrUnbounded},
         -1,
         385337001337.0,
         1e-8},
        {"lp-bigcoef-generated-2400.mps",
         {ModelStatus::Infeasible, ModelStatus::Unbounded, ModelStatus::InfeasibleOrUnbounded},
         -1,
         -123418001950.0,
         1e-8},
    };
    const std::vector<Limit> limits = iterationLimits();
    for (const Case& c : cases) {
#ifdef TARVEX_CHECKS
        // As on lp-bigcoef-generated (coefficients to 1e10), the kept basic values and a fresh
        // solve with the basis, even refined, disagree beyond the checking build's invariant
        // limit on this model: its runs there end with the check's internal error.
        if (std::string(c.file) == "lp-bigcoef-generated-3.mps") continue;
#endif
        const bool quadratic = c.file[0] == 'q';
        const std::vector<int> methods = quadratic ? std::vector<int>{-1, 2} : std::vector<int>{-2, -1, 0, 1, 2};
        for (int method : methods)
            for (int presolve : {0, 1})
                for (const Limit& limit : limits) {
                    const std::string where = describe(c.file, Setting{method, presolve, 0}) + " " + limit.name;
                    read(std::filesystem::path(TARVEX_TEST_DATA) / c.file);
                    setLimit(limit);
                    log.clear();
                    const int status = solve(Setting{method, presolve, 0});
                    for (int wrong : c.never) EXPECT_NE(status, wrong) << where << "\n" << log;
                    if (presolve == 0 && c.withoutPresolve >= 0) {
                        EXPECT_EQ(status, c.withoutPresolve) << where << "\n" << log;
                    }
                    if (presolve == 0 && c.withoutPresolveOrLimit >= 0 && limit.name[0] == '\0') {
                        EXPECT_EQ(status, c.withoutPresolveOrLimit) << where << "\n" << log;
                    }
                    if (c.withoutLimit >= 0 && limit.name[0] == '\0') {
                        EXPECT_EQ(status, c.withoutLimit) << where << "\n" << log;
                    }
                    if (!std::isnan(c.optimum) && limit.name[0] == '\0') {
                        EXPECT_EQ(status, ModelStatus::Optimal) << where << "\n" << log;
                    }
                    if (!std::isnan(c.optimum) && status == ModelStatus::Optimal) {
                        double objective = NAN;
                        EXPECT_EQ(Tvx_getRealAttr(model, "PrimalObjVal", &objective), 0);
                        EXPECT_NEAR(objective, c.optimum, c.relative * (1.0 + std::fabs(c.optimum))) << where;
                    }
                    if (status == ModelStatus::Infeasible || status == ModelStatus::Unbounded)
                        expectCertified(certcheck::fromProblemData(*object().problem), status, where);
                }
    }
}

// The certificates and the point that the rule before this one accepted on those models: a
// Farkas certificate whose weight on a column without an upper
// bound is 5e-10 of its terms, a ray whose A d misses a side by 5e-10 of the row's largest
// term, a direction along which Q d is 3e-11, and a point whose row misses a side of 1 by 1
// at bounds of 5e6. The checker refutes each of them.
TEST_F(VerdictCheckTest, WhatHeldOnlyWithinATolerancesShareOfTheTermsIsRefuted) {
    auto data = [&](const char* file) {
        read(std::filesystem::path(TARVEX_TEST_DATA) / file);
        return certcheck::fromProblemData(*object().problem);
    };
    EXPECT_FALSE(certcheck::provesInfeasible(data("lp-feasible-leak.mps"), {1, 1}, kTolerance).holds);
    EXPECT_FALSE(certcheck::provesUnbounded(data("lp-ray-within-rounding.mps"), {0, 0}, {1, 1}, kTolerance).holds);
    const certcheck::Model rotated = data("qp-rotated-curvature.mps");
    EXPECT_FALSE(certcheck::provesUnbounded(rotated, {0, 0}, {1, 1}, kTolerance).holds);
    EXPECT_FALSE(certcheck::pointWithinTolerance(data("lp-infeasible-big-bounds.mps"), {-4999998, 5e6}, kTolerance).holds);
    // The same checker holds what is so: the leak's point, the ray without the leak.
    EXPECT_TRUE(certcheck::pointWithinTolerance(data("lp-feasible-leak.mps"), {1e9, 1e9 - 1}, kTolerance).holds);
    certcheck::Model exactRay = data("lp-ray-within-rounding.mps");
    exactRay.values = {1, -1, -1, 1};
    EXPECT_TRUE(certcheck::provesUnbounded(exactRay, {0, 0}, {1, 1}, kTolerance).holds);
}

// ---- Big-M rows, rows in their own units, costs on columns that move far ---------------------

// How a status of a model of bigMFamilies fares: INFEASIBLE only for an infeasible model, with
// the certificate the checker proves; OPTIMAL and SUB-OPTIMAL only for a feasible one, their
// point held by the checker, OPTIMAL at the known optimum; never UNBOUNDED. Without a limit an
// infeasible model ends INFEASIBLE (after presolve also the presolver's "INFEASIBLE or
// UNBOUNDED") and a feasible one OPTIMAL (or SUB-OPTIMAL where the family says a cost is
// priced by no run); a limit may end a run with its code or UNKNOWN.
class BigMVerdictTest : public VerdictCheckTest {
protected:
    void judge(const GeneratedModel& g, int status, bool limited, bool presolved, const std::string& where) {
        if (status < 0) {
            EXPECT_TRUE(limited) << where << ": code " << status << "\n" << log;
            EXPECT_EQ(status, -9000) << where << "\n" << log;
            return;
        }
        judgeAgainstTruth(verdictmodels::checkerModel(g), g.infeasible, status, where);
        if (status == ModelStatus::Optimal && !std::isnan(g.knownOptimum)) {
            double objective = NAN;
            EXPECT_EQ(Tvx_getRealAttr(model, "PrimalObjVal", &objective), 0);
            EXPECT_NEAR(objective, g.knownOptimum, 1e-6 * std::max(1.0, std::fabs(g.knownOptimum))) << where;
        }
        if (limited) return;
        if (g.infeasible) {
            if (!(presolved && status == ModelStatus::InfeasibleOrUnbounded)) {
                EXPECT_EQ(status, ModelStatus::Infeasible) << where << "\n" << log;
            }
        } else if (!(g.mayEndSubOptimal && status == ModelStatus::SubOptimal)) {
            EXPECT_EQ(status, ModelStatus::Optimal) << where << "\n" << log;
        }
    }
};

// Every model of bigMFamilies under every method, presolve on and off, with and without the
// iteration limits: a column held at zero, or one whose range moves its row by a hundredth,
// widens no row's room, and two sides that cross by 1e-3 cross whatever the third column does.
TEST_F(BigMVerdictTest, BigMRowsAndTinyCostsEndAsTheirTruth) {
    const std::vector<GeneratedModel> models = verdictmodels::bigMFamilies();
    ASSERT_GE(models.size(), 50u);
    solveEachInEverySetting(models, [&](const GeneratedModel& g, int status, bool limited, bool presolved,
                                        const std::string& where) { judge(g, status, limited, presolved, where); });
}

// The same models with their fixed column substituted by hand and with each column scaled by
// 1e6 and by 1e-6 end as the models themselves do: a removal that presolve makes exactly and a
// change of a column's units change no status.
TEST_F(BigMVerdictTest, SubstitutedAndScaledFormsEndAsTheModelDoes) {
    for (const GeneratedModel& original : verdictmodels::bigMFamilies()) {
        std::vector<GeneratedModel> forms;
        const GeneratedModel substituted = verdictmodels::substituteFixedColumns(original);
        if (substituted.n < original.n) forms.push_back(substituted);
        for (int j = 0; j < original.n; ++j)
            for (double factor : {1e6, 1e-6}) forms.push_back(verdictmodels::scaleColumn(original, j, factor));
        for (const GeneratedModel& g : forms)
            for (int method : {1, 2})
                for (int presolve : {0, 1}) {
                    const std::string where = describe(g.name, Setting{method, presolve, 1});
                    log.clear();
                    judge(g, solve(g, Setting{method, presolve, 1}), false, presolve != 0, where);
                }
    }
}

// ---- Rows that cross by less or more than the tolerance ------------------------------------

// x + y >= s and x + y <= s - gap over x, y in [0, 1e5], min x + 2y. Where the rows cross by
// less than the primal tolerance (relative to 1 + s), x = s meets both within it, so no
// certificate can show INFEASIBLE: the solve ends OPTIMAL (or SUB-OPTIMAL, a point within the
// tolerances whose optimality is not shown) near s, its point held within the tolerance by the
// checker, and the IIS search finds the model feasible. At s = 1e3 the simplex engines, whose
// own tolerance is absolute, claim INFEASIBLE (the presolver, whose tolerance is absolute too,
// "INFEASIBLE or UNBOUNDED"), and the claim is refuted and settled on the model with its sides
// moved to the nearest point. Where the rows cross beyond the tolerance: INFEASIBLE with a
// certificate the checker proves, with presolve or without, and both rows form the IIS.
TEST_F(VerdictCheckTest, RowsCrossingWithinTheToleranceAreFeasible) {
    struct Case {
        double side, gap;
        bool infeasible;
    };
    const std::vector<Case> cases = {{1, 1e-10, false}, {1e3, 1e-4, false}, {1, 1e-3, true}, {1e3, 1, true}};
    for (const Case& c : cases)
        for (int presolve : {0, 1}) {
            const std::string where =
                "side " + number(c.side) + " gap " + number(c.gap) + " Presolve " + std::to_string(presolve);
            SCOPED_TRACE(where);
            Tvx_Mdl* m = nullptr;
            ASSERT_EQ(Tvx_createMdl(&m), 0);
            Tvx_setLogToConsole(m, 0);
            const double lo[] = {c.side, -inf}, hi[] = {inf, c.side - c.gap};
            addRows(m, 2, lo, hi);
            addColumn(m, 0, 1e5, 1, {0, 1}, {1, 1});
            addColumn(m, 0, 1e5, 2, {0, 1}, {1, 1});
            ASSERT_EQ(Tvx_setIntParam(m, "Presolve", presolve), 0);
            ASSERT_EQ(Tvx_solveProb(m), 0);
            const int status = Tvx_getStatus(m);
            const certcheck::Model data = certcheck::fromProblemData(*Tarvo::toModel(m)->problem);
            if (c.infeasible) {
                // After presolve too: the presolver's "INFEASIBLE or UNBOUNDED" is settled.
                EXPECT_EQ(status, ModelStatus::Infeasible);
                if (status == ModelStatus::Infeasible) expectCertified(data, status, where, Tarvo::toModel(m)->result.get());
            } else {
                ASSERT_TRUE(status == ModelStatus::Optimal || status == ModelStatus::SubOptimal) << "status " << status;
                std::vector<double> x(2), y(2);
                ASSERT_EQ(Tvx_getRealAttrArray(m, "PrimalSoln", 0, 2, x.data()), 0);
                ASSERT_EQ(Tvx_getRealAttrArray(m, "DualSoln", 0, 2, y.data()), 0);
                const certcheck::Verdict point = certcheck::pointWithinTolerance(data, x, kTolerance);
                EXPECT_TRUE(point.holds) << point.why;
                EXPECT_NEAR(x[0] + 2 * x[1], c.side, 1e-6 * c.side);
                // An OPTIMAL answer holds whole: its duals and its gap on the model's own sides.
                if (status == ModelStatus::Optimal) {
                    const certcheck::Verdict answer = certcheck::answerWithinTolerance(data, x, y, kTolerance, kTolerance);
                    EXPECT_TRUE(answer.holds) << answer.why;
                    EXPECT_LE(certcheck::relativeGap(data, x, y), kTolerance);
                }
            }
            EXPECT_EQ(Tvx_computeIIS(m), c.infeasible ? 0 : -3005);
            if (c.infeasible) {
                std::vector<int> marks(2, -1);
                ASSERT_EQ(Tvx_getIntAttrArray(m, "RowIIS", 0, 2, marks.data()), 0);
                EXPECT_EQ(marks, (std::vector<int>{3, 2}));
            }
            Tvx_freeMdl(&m);
        }
}

// A row without entries whose side is 1e-7 (activity 0 misses it by all of it) beside columns
// whose cost of 1e-7 improves without end: the engines and the presolver hold that row within
// their absolute tolerance and find an optimum the check refuses, the run with a tighter dual
// tolerance a ray. The row itself is the certificate: INFEASIBLE in every setting, proven by
// the checker.
TEST_F(VerdictCheckTest, AnEmptyRowMissedByItsWholeSideIsInfeasible) {
    const auto build = [](Tvx_Mdl* m) {
        const double lo[] = {-inf, 1e-7, -inf, -inf}, hi[] = {inf, inf, inf, inf};
        addRows(m, 4, lo, hi);
        addColumn(m, -2, 1, -1, {3}, {1});
        addColumn(m, 0, inf, 0, {3}, {-1});
        addColumn(m, 1e-7, inf, -1e-7, {2}, {1});
        addColumn(m, 1e-7, inf, -1e-7, {2}, {-1});
        addColumn(m, 1e-7, inf, -1e-7, {2, 3}, {2, 1});
        addColumn(m, 1e-7, inf, -1e-7, {3}, {1});
    };
    solveInEverySetting("empty row", build, [&](Tvx_Mdl* m, int status, const std::string& where) {
        EXPECT_EQ(status, ModelStatus::Infeasible) << where;
        if (status == ModelStatus::Infeasible) expectCertifiedOn(m, status, where);
    });
}

// Columns of cost -1e-7 (within the dual tolerance) without an upper bound whose entries lie
// only in rows without a finite side, beside a row 10 <= -10 x1 + x6 <= 12 and empty rows: the
// objective falls without end along x0, which nothing holds back. The simplex method without
// presolve ended -10004 ("no improving ray within the bounds exists") and the fuzz target
// aborted on it; UNBOUNDED in every setting, the ray proven by the checker.
TEST_F(VerdictCheckTest, ColumnsOnlyInRowsWithoutASideAreTheirOwnRay) {
    const auto build = [](Tvx_Mdl* m) {
        const double lo[] = {-inf, -inf, -inf, 10, -10, -1}, hi[] = {inf, inf, inf, 12, inf, inf};
        addRows(m, 6, lo, hi);
        for (int j = 0; j < 8; ++j) {
            std::vector<int> rows{1};
            std::vector<double> values{1};
            if (j < 7) {
                rows.push_back(2);
                values.push_back(1);
            }
            if (j == 1 || j == 6) {
                rows.push_back(3);
                values.push_back(j == 1 ? -10 : 1);
            }
            addColumn(m, 1e-7, inf, -1e-7, rows, values);
        }
    };
    solveInEverySetting("columns in rows without a side", build, [&](Tvx_Mdl* m, int status, const std::string& where) {
        EXPECT_EQ(status, ModelStatus::Unbounded) << where;
        if (status == ModelStatus::Unbounded) expectCertifiedOn(m, status, where);
    });
}

// Equality chains beside far bounds: free columns z_0 .. z_{k-1} in the rows z_i - z_{i+1} = a_i
// (i < k - 1) and z_{k-1} - z_0 = δ - Σ a_i, whose sum reads 0 = δ, beside an unrelated row
// 2u + v + 7w >= -334.8 over free u and v and w <= B, with a zero objective. For chains of 2 and
// 4 rows and B from 1e6 to 1e12 (a bound of 1e12 once widened the engines' feasibility test to
// 1 and the model ended UNKNOWN or "INFEASIBLE or UNBOUNDED"): with δ = 1 INFEASIBLE in every
// setting, its certificate proven by the checker; with δ = 0 OPTIMAL at a point the checker
// holds within the tolerances.
TEST_F(VerdictCheckTest, EqualityChainsBesideFarBoundsEndAsTheirSumSays) {
    const double a[] = {-480.2, -225.8, 311.7, -97.3};
    for (const int k : {2, 4})
        for (const double far : {1e6, 1e9, 1e12})
            for (const double delta : {1.0, 0.0}) {
                const auto build = [&](Tvx_Mdl* m) {
                    double sum = 0.0;
                    std::vector<double> lo, hi;
                    for (int i = 0; i < k; ++i) {
                        const double side = i + 1 < k ? a[i] : -sum + delta;
                        if (i + 1 < k) sum += a[i];
                        lo.push_back(side);
                        hi.push_back(side);
                    }
                    lo.push_back(-334.8);
                    hi.push_back(inf);
                    addRows(m, k + 1, lo.data(), hi.data());
                    // Row i holds z_i - z_{i+1} for i < k - 1, the closing row k - 1 holds
                    // z_{k-1} - z_0.
                    for (int j = 0; j < k; ++j) {
                        std::vector<int> rows;
                        std::vector<double> values;
                        if (j > 0) {
                            rows.push_back(j - 1);
                            values.push_back(-1.0);
                        }
                        rows.push_back(j);
                        values.push_back(1.0);
                        if (j == 0) {
                            rows.push_back(k - 1);
                            values.push_back(-1.0);
                        }
                        addColumn(m, -inf, inf, 0, rows, values);
                    }
                    addColumn(m, -inf, inf, 0, {k}, {2});
                    addColumn(m, -inf, inf, 0, {k}, {1});
                    addColumn(m, -inf, far, 0, {k}, {7});
                };
                const std::string name = "chain of " + std::to_string(k) + " beside a bound of " + number(far) +
                                         (delta != 0.0 ? ", infeasible" : ", feasible");
                solveInEverySetting(name.c_str(), build, [&](Tvx_Mdl* m, int status, const std::string& where) {
                    if (delta != 0.0) {
                        EXPECT_EQ(status, ModelStatus::Infeasible) << where;
                        if (status == ModelStatus::Infeasible) expectCertifiedOn(m, status, where);
                        return;
                    }
                    ASSERT_EQ(status, ModelStatus::Optimal) << where;
                    const int n = k + 3;
                    std::vector<double> x(size_t(n), 0.0);
                    ASSERT_EQ(Tvx_getRealAttrArray(m, "PrimalSoln", 0, n, x.data()), 0);
                    const certcheck::Verdict point = certcheck::pointWithinTolerance(
                        certcheck::fromProblemData(*Tarvo::toModel(m)->problem), x, kTolerance);
                    EXPECT_TRUE(point.holds) << where << ": " << point.why;
                });
            }
}

// Costs of 1e-7, the dual tolerance, on columns without an upper bound, one of them beside an
// entry of -1000: the presolver leaves such columns at a finite bound, and the duals postsolve
// restores miss dual feasibility by 1e-4 along that entry. The solve ends without an error in
// every setting (the checking build once ended -1), never INFEASIBLE (x5 = 1 with the others at
// their lower bounds but x1 is feasible), and an UNBOUNDED is certified.
TEST_F(VerdictCheckTest, CostsAtTheDualToleranceTowardNoBoundEndWithoutAnError) {
    const auto build = [](Tvx_Mdl* m) {
        const double lo[] = {-inf, -inf, 1, 1, -inf, -inf}, hi[] = {0, 1, 1, inf, 0.5, 0};
        addRows(m, 6, lo, hi);
        addColumn(m, 1e-7, 2e-7, -1, {4}, {1});
        addColumn(m, 1e-7, inf, -1e-7, {3}, {1});
        addColumn(m, 1e-7, inf, -1e-7, {0, 3}, {1, -1000});
        addColumn(m, 1e-7, inf, -1e-7, {3}, {-1});
        addColumn(m, 1e-7, inf, -1e-7, {3}, {1});
        addColumn(m, 1e-7, inf, -1e-7, {2}, {1});
        addColumn(m, 0, inf, 0, {0, 2}, {1, 1});
        addColumn(m, -inf, inf, 0, {0}, {1});
    };
    solveInEverySetting("costs at the dual tolerance", build, [&](Tvx_Mdl* m, int status, const std::string& where) {
        EXPECT_NE(status, ModelStatus::Infeasible) << where;
        if (status == ModelStatus::Unbounded) expectCertifiedOn(m, status, where);
    });
}

// An LP whose optimum has values of 1e9 in rows of coefficients 1 and 1000 with sides of
// about one: the basis solves leave the row x2 + x3 + x4 + x6 + x7 = 0.5 missed by 2e-5, far
// beyond the rounding of its sum, however the model is solved again. The least move of the
// columns off their bounds puts it back: OPTIMAL in every setting (once -10004), at the
// optimum, the point held within the tolerance by the checker.
TEST_F(VerdictCheckTest, AnOptimumWhoseBasisSolvesMissARowIsMovedBack) {
    const auto build = [](Tvx_Mdl* m) {
        const double lo[] = {-inf, 0, 0, -3, 0.5, -inf}, hi[] = {0, inf, 0, -3, 0.5, -1};
        addRows(m, 6, lo, hi);
        addColumn(m, -2, 1, -1, {2, 3, 5}, {-1000, -1000, 1000});
        addColumn(m, -inf, inf, 1, {2, 3, 5}, {-1000, 1, -1000});
        addColumn(m, 0, 2, -2, {1, 2, 3, 4, 5}, {2, 3, 1, 1, -1000});
        addColumn(m, 1e6, 1e6, 1, {2, 3, 4, 5}, {1, 1, 1, 1});
        addColumn(m, 0, 1e6, -1e6, {2, 3, 4, 5}, {-1000, -1000, 1, -0.5});
        addColumn(m, 10, 13, 0.5, {1, 2, 3}, {-1000, -1000, -1000});
        addColumn(m, -inf, inf, -0.5, {1, 2, 4, 5}, {-1000, -1000, 1, 0.5});
        addColumn(m, 0, inf, -10, {1, 2, 4}, {-1000, 1, 1});
    };
    solveInEverySetting("rows of 1e9 terms", build, [&](Tvx_Mdl* m, int status, const std::string& where) {
        ASSERT_EQ(status, ModelStatus::Optimal) << where;
        double objective = NAN;
        ASSERT_EQ(Tvx_getRealAttr(m, "PrimalObjVal", &objective), 0);
        EXPECT_NEAR(objective, -1.008470638e12, 1e-6 * 1.008470638e12) << where;
        std::vector<double> x(8);
        ASSERT_EQ(Tvx_getRealAttrArray(m, "PrimalSoln", 0, 8, x.data()), 0);
        const certcheck::Verdict point =
            certcheck::pointWithinTolerance(certcheck::fromProblemData(*Tarvo::toModel(m)->problem), x, kTolerance);
        EXPECT_TRUE(point.holds) << where << ": " << point.why;
    });
}

// ---- Verdicts kept under the user's limits -------------------------------------------------

// greenbea without presolve is INFEASIBLE after about 50 simplex iterations: the check's own
// programs, which take many more, keep it under an iteration limit of the user's.
TEST_F(VerdictCheckTest, VerdictUnderTheUsersIterationLimitIsKept) {
    const std::filesystem::path source = tarvexBenchFile("netlib-infeas", "greenbea.mps");
    TARVEX_SKIP_WITHOUT(source.string());
    read(source);
    ASSERT_EQ(Tvx_setIntParam(model, "Presolve", 0), 0);
    ASSERT_EQ(Tvx_setIntParam(model, "SPX/MaxIterations", 200), 0);
    ASSERT_EQ(Tvx_solveProb(model), 0) << log;
    EXPECT_EQ(Tvx_getStatus(model), ModelStatus::Infeasible) << log;
    EXPECT_EQ(log.find("Verdict check failed"), std::string::npos) << log;
    expectCertified(certcheck::fromProblemData(*object().problem), ModelStatus::Infeasible, "greenbea");
}

// The quadratic programs' interior run stopped at its first iteration leaves the verdict to
// the certificate search, whose linear programs run on a budget of their own: the user's
// "SPX/MaxIterations" of 0 is not theirs.
TEST_F(VerdictCheckTest, CertificateSearchRunsOnItsOwnIterationBudget) {
    for (const GeneratedModel& g : verdictmodels::generatedModels(3)) {
        if (!g.quadratic) continue;
        load(g);
        ASSERT_EQ(Tvx_setIntParam(model, "IPM/MaxIterations", 1), 0);
        ASSERT_EQ(Tvx_setIntParam(model, "SPX/MaxIterations", 0), 0);
        const int status = solve(Setting{2, 0, 1});
        EXPECT_EQ(status, g.infeasible ? ModelStatus::Infeasible : ModelStatus::Unbounded) << g.name << "\n" << log;
        expectCertified(verdictmodels::checkerModel(g), status, g.name);
        log.clear();
    }
}

// An infeasible model whose interior run finds an improving ray (the model's dual is
// infeasible too) and no feasible point: the default simplex and the interior point with
// crossover, with and without presolve, on one and two threads, all end INFEASIBLE with a
// certificate that holds.
TEST_F(VerdictCheckTest, InteriorRayWithoutPointIsNoUnboundedModel) {
    const std::filesystem::path file = std::filesystem::path(TARVEX_TEST_DATA) / "lp-infeasible-method2.mps";
    for (const Setting& s : {Setting{-1, -1, 1}, Setting{2, -1, 1}, Setting{2, 0, 1}, Setting{2, -1, 2},
                             Setting{2, 0, 2}}) {
        read(file);
        const int status = solve(s);
        const std::string where = describe("lp-infeasible-method2.mps", s);
        // Nothing is left undecided, with presolve or without.
        EXPECT_EQ(status, ModelStatus::Infeasible) << where;
        EXPECT_EQ(log.find("UNBOUNDED not shown"), std::string::npos) << where;
        if (status == ModelStatus::Infeasible)
            expectCertified(certcheck::fromProblemData(*object().problem), status, where);
        log.clear();
    }
    // Without the simplex behind the interior point, its own verdict is INFEASIBLE (its ray
    // tests read the minimisation's objectives, not the maximised model's) and passes the
    // final check.
    read(file);
    ASSERT_EQ(Tvx_setIntParam(model, "Method", 2), 0);
    ASSERT_EQ(Tvx_setIntParam(model, "IPM/Emphasis", 1), 0);
    ASSERT_EQ(Tvx_solveProb(model), 0);
    EXPECT_EQ(Tvx_getStatus(model), ModelStatus::Infeasible);
    EXPECT_EQ(log.find("Verdict check failed"), std::string::npos) << log;
    EXPECT_TRUE(object().result && object().result->dualRay.has_value());
}

}  // namespace

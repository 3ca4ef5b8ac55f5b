// Convex QPs of the shared Maros-Mészáros set solved through the C interface and checked by
// the answer checker (tests/checker), which reads the model back through the interface: every
// QP that ends OPTIMAL must pass at 1e-6, and each QP of the run must reach the set's optimum
// (its README table). Four settings: the defaults, "Method" 2, two and eight threads.
//
// The CI run takes a subset: the QPs whose restored points failed the check before (QISRAEL,
// QSCFXM1, QSCFXM2, QSIERRA, QPCBOEI1, QSHIP04S, QSCAGR7, QSHARE1B, QGFRDXPN, QSHELL), those
// the interior point used to end without an optimum (POWELL20, LISWET7, QGROW22 with QGROW7
// and QGROW15) and a spread of the others.
// TARVEX_MAROS_MESZAROS=all runs the whole set; every QP must then reach its optimum with
// each setting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "BenchData.h"
#include "AnswerCheck.h"
#include "api/ApiFixture.h"
#include "api/Handles.h"
#include "api/Model.h"
#include "../../src/solver/SolutionCheck.h"  // tests/solver holds a SolutionCheck.h of its own
#include "tarvex.h"

namespace {

struct Setting {
    const char* label;
    int method, threads;
};
const Setting kSettings[] = {{"Defaults", -1, 0}, {"Method2", 2, 0}, {"Threads2", -1, 2}, {"Threads8", -1, 8}};

// The table's HUES-MOD value (3.4824690e+07) lies above points that meet its rows to 1e-12
// and the optimality conditions to 1e-6 (objective 3.48244639e+07): for it, an answer that
// passes the check and is not worse than the table's value counts as reaching it.
bool tableValueAboveOptimum(const std::string& file) { return file == "HUES-MOD.SIF"; }

const char* const kSubset[] = {
    // The ten QPs whose points were lost between the interior run and the user.
    "QISRAEL.SIF", "QSCFXM1.SIF", "QSCFXM2.SIF", "QSIERRA.SIF", "QPCBOEI1.SIF", "QSHIP04S.SIF", "QSCAGR7.SIF",
    "QSHARE1B.SIF", "QGFRDXPN.SIF", "QSHELL.SIF",
    // Others of every kind: tiny dense, separable, many free columns, larger.
    "HS21.SIF", "HS118.SIF", "DUALC1.SIF", "GENHS28.SIF", "QAFIRO.SIF", "CVXQP1_S.SIF", "AUG3DCQP.SIF",
    "DUAL4.SIF", "LOTSCHD.SIF", "QADLITTL.SIF",
    // Ended without an optimum: every column free, so the start's point is all in the free
    // entries.
    "POWELL20.SIF",
    // Every column free, Q diagonal: the normal-equation run ends short of the optimum and the
    // augmented-system retry must not inherit the long-step strategy of that run.
    "LISWET7.SIF",
    // Separate primal and dual steps left (αp - αd) Q dx in the dual residual: QGROW22 stalled
    // above the dual tolerance while mu vanished, and the common steps that solve it must not
    // cost its siblings their optimum.
    "QGROW7.SIF", "QGROW15.SIF", "QGROW22.SIF"};

bool fullRun() {
    const char* all = std::getenv("TARVEX_MAROS_MESZAROS");
    return all && std::string(all) == "all";
}

// The README of the sets, whose maros-meszaros table gives the optima: the repository's copy
// (bench/sets/README.md, which scripts/fetch-bench-data.sh puts beside the sets).
std::string setReadme() {
    return (std::filesystem::path(TARVEX_TEST_DATA).parent_path().parent_path() / "bench" / "sets" / "README.md").string();
}

// The optima of the README's maros-meszaros table, by file.
const std::map<std::string, double>& optima() {
    static const std::map<std::string, double> table = [] {
        std::map<std::string, double> rows;
        std::ifstream in(setReadme());
        std::string line;
        bool inSection = false;
        const std::regex row(R"(^\|\s*([A-Z0-9_\-]+\.SIF)\s*\|.*\|\s*([-+]?[0-9.]+[eE][-+]?[0-9]+)\s*\|\s*$)");
        while (std::getline(in, line)) {
            if (line.rfind("## ", 0) == 0) inSection = line.rfind("## maros-meszaros", 0) == 0;
            std::smatch m;
            if (inSection && std::regex_match(line, m, row)) rows[m[1]] = std::strtod(m[2].str().c_str(), nullptr);
        }
        return rows;
    }();
    return table;
}

std::vector<std::string> problems() {
    std::vector<std::string> files;
    if (fullRun()) {
        for (const auto& [file, optimum] : optima()) files.push_back(file);
    } else {
        for (const char* file : kSubset) files.emplace_back(file);
    }
    return files;
}

struct Outcome {
    bool optimal = false, reached = false;
};
std::mutex outcomesMutex;
std::map<std::string, std::map<std::string, Outcome>> outcomes;  // setting -> file -> outcome

struct Case {
    Setting setting;
    std::string file;
};

std::vector<Case> cases() {
    std::vector<Case> all;
    for (const Setting& s : kSettings)
        for (const std::string& f : problems()) all.push_back({s, f});
    return all;
}

class MarosMeszaros : public ::testing::TestWithParam<Case> {};

TEST_P(MarosMeszaros, OptimalAnswersPassTheIndependentCheck) {
    const Case& c = GetParam();
    const std::string path = tarvexBenchFile("maros-meszaros", c.file);
    TARVEX_SKIP_WITHOUT(path);
    const auto known = optima().find(c.file);
    ASSERT_NE(known, optima().end()) << "no optimum listed for " << c.file;
    const apitest::HomeGuard home(apitest::installationHome().c_str());
    Tvx_Mdl* model = nullptr;
    ASSERT_EQ(Tvx_createMdl(&model), 0);
    Tvx_setLogToConsole(model, 0);
    ASSERT_EQ(Tvx_readProb(model, path.c_str()), 0) << path;
    ASSERT_EQ(Tvx_setIntParam(model, "Method", c.setting.method), 0);
    ASSERT_EQ(Tvx_setIntParam(model, "NumThreads", c.setting.threads), 0);
    const TvxResult code = Tvx_solveProb(model);
    const int status = Tvx_getStatus(model);
    double objective = NAN;
    Tvx_getRealAttr(model, "PrimalObjVal", &objective);
    const double error = std::fabs(objective - known->second) / std::max(1.0, std::fabs(known->second));
    Outcome outcome;
    outcome.optimal = code == 0 && status == 1;
    outcome.reached = outcome.optimal && error <= 1e-6;
    if (outcome.optimal) {
        answercheck::ModelExtras extras;
        extras.quadraticPattern = answercheck::quadraticPatternOfFile(model, path);
        const answercheck::Report report = answercheck::checkAnswer(model, extras);
        EXPECT_TRUE(report.passes(1e-6)) << c.file << ": " << report.describe();
        EXPECT_LE(report.objective, 1e-9) << c.file << ": " << report.describe();
        if (tableValueAboveOptimum(c.file) && report.passes(1e-6))
            outcome.reached = outcome.reached || objective <= known->second * (1.0 + 1e-6);
    }
    EXPECT_TRUE(outcome.reached) << c.file << ": code " << code << ", status " << status << ", objective "
                                 << objective << ", optimum " << known->second;
    {
        std::lock_guard<std::mutex> lock(outcomesMutex);
        outcomes[c.setting.label][c.file] = outcome;
    }
    Tvx_freeMdl(&model);
}

INSTANTIATE_TEST_SUITE_P(Set, MarosMeszaros, ::testing::ValuesIn(cases()), [](const auto& info) {
    std::string name = std::string(info.param.setting.label) + "_" + info.param.file;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

// The points of the QPs that used to lose them on the way back from the interior run come
// through the restore chain clean: the user reads OPTIMAL at the set's optimum, and the point
// meets the rows, the reduced costs and the gap of the user's model within the default
// tolerances. Whether the first run's answer passes at once or a run without presolve is
// needed depends on the last bits of the BLAS kernels (QSIERRA under some) and is left to the
// log. QISRAEL's interior point used to stop missing a scaled row by 4e-5 (2e-2 once
// unscaled); its stop test now measures the rows as the check does.
TEST(MarosMeszarosRestore, PointsSurviveTheRestoreChain) {
    const apitest::HomeGuard home(apitest::installationHome().c_str());
    const char* const lost[] = {"QSCFXM1.SIF", "QSCFXM2.SIF", "QSIERRA.SIF", "QPCBOEI1.SIF", "QSHIP04S.SIF",
                                "QSCAGR7.SIF", "QSHARE1B.SIF", "QGFRDXPN.SIF", "QSHELL.SIF", "QISRAEL.SIF"};
    TARVEX_SKIP_WITHOUT(testdata::benchFiles("maros-meszaros", lost));
    for (const char* file : lost) {
        SCOPED_TRACE(file);
        const auto known = optima().find(file);
        ASSERT_NE(known, optima().end()) << "no optimum listed for " << file;
        const std::string path = tarvexBenchFile("maros-meszaros", file);
        Tvx_Mdl* model = nullptr;
        ASSERT_EQ(Tvx_createMdl(&model), 0);
        Tvx_setLogToConsole(model, 0);
        ASSERT_EQ(Tvx_readProb(model, path.c_str()), 0);
        ASSERT_EQ(Tvx_solveProb(model), 0);
        EXPECT_EQ(Tvx_getStatus(model), 1);
        double objective = NAN;
        Tvx_getRealAttr(model, "PrimalObjVal", &objective);
        EXPECT_LE(std::fabs(objective - known->second), 1e-6 * std::max(1.0, std::fabs(known->second)))
            << objective << " against " << known->second;
        const Tarvo::Model& object = *Tarvo::toModel(model);
        ASSERT_TRUE(object.result);
        const Tarvo::SolutionCheck check = Tarvo::checkSolution(*object.problem, *object.result);
        EXPECT_TRUE(check.within(1e-6, 1e-6, 1e-6)) << check.describe();
        Tvx_freeMdl(&model);
    }
}

// The interior point's last measures (the iteration log's PrimFea, DualFea and GapFea) and
// the final check's on the user's model, for small QPs of every kind the stop once misjudged:
// QGROW7 and QGROW15 (rows whose bounds reach 1.1e6 made the run's row measure a millionth
// of the check's), QGROW22, HS21 (an objective constant of -100 made the run's gap a hundredth
// of the check's), QAFIRO and DUALC1. A run that stops as optimal within its tolerances
// (1e-8; the dual measure, which the check's own measure of the reduced costs decides, within
// ten times that) must give an answer the check accepts at once: within a tenth of the
// check's tolerances where the run saw the model itself ("Presolve" 0), within them (1e-6)
// after presolve and scaling, or where the run, no nearer to the stop's share of them for
// three iterations, ended with its nearest point within them.
TEST(MarosMeszarosInteriorStop, TheFinalCheckAgreesWithTheStop) {
    const apitest::HomeGuard home(apitest::installationHome().c_str());
    const char* const files[] = {"QGROW7.SIF", "QGROW15.SIF", "QGROW22.SIF", "HS21.SIF", "QAFIRO.SIF", "DUALC1.SIF"};
    TARVEX_SKIP_WITHOUT(testdata::benchFiles("maros-meszaros", files));
    for (const char* file : files)
        for (const int presolve : {-1, 0}) {
            SCOPED_TRACE(std::string(file) + " Presolve " + std::to_string(presolve));
            Tvx_Mdl* model = nullptr;
            ASSERT_EQ(Tvx_createMdl(&model), 0);
            Tvx_setLogToConsole(model, 0);
            std::string log;
            Tvx_setLogCallback(model, apitest::collectLine, &log);
            ASSERT_EQ(Tvx_readProb(model, tarvexBenchFile("maros-meszaros", file).c_str()), 0);
            ASSERT_EQ(Tvx_setIntParam(model, "Presolve", presolve), 0);
            ASSERT_EQ(Tvx_solveProb(model), 0);
            EXPECT_EQ(Tvx_getStatus(model), 1);
            EXPECT_EQ(log.find("Solution check failed"), std::string::npos) << log;
            EXPECT_EQ(log.find("Solving again"), std::string::npos);

            // The last run's closing row: "Iter PrimObj DualObj PrimFea DualFea GapFea Mu Time".
            const size_t end = log.rfind("Terminated.");
            ASSERT_NE(end, std::string::npos);
            EXPECT_NE(log.find("Solver terminated with a primal/dual optimal status.", end), std::string::npos);
            const size_t rowStart = log.rfind('\n', log.rfind('\n', end) - 1) + 1;
            std::istringstream row(log.substr(rowStart, end - rowStart));
            std::string iteration, primalObjective, dualObjective;
            double primal = 1, dual = 1, gap = 1;
            row >> iteration >> primalObjective >> dualObjective >> primal >> dual >> gap;
            ASSERT_FALSE(row.fail()) << log.substr(rowStart, end - rowStart);
            EXPECT_LE(std::max(primal, gap), 1e-8);
            EXPECT_LE(dual, 1e-7);

            const Tarvo::Model& object = *Tarvo::toModel(model);
            ASSERT_TRUE(object.result);
            const Tarvo::SolutionCheck check = Tarvo::checkSolution(*object.problem, *object.result);
            const bool kept = log.find("the nearest to the handed problem's check, meets its tolerances") !=
                              std::string::npos;
            const double room = presolve == 0 && !kept ? 1e-7 : 1e-6;
            EXPECT_TRUE(check.within(room, room, room))
                << "interior point " << primal << ", " << dual << ", " << gap << "; final check " << check.describe();
            Tvx_freeMdl(&model);
        }
}

// After a whole-set run in one process (the program run directly): the counts per setting,
// printed, and every optimum reached with each but the known misses'.
class CountsAtTheEnd : public ::testing::Environment {
public:
    void TearDown() override {
        if (!fullRun()) return;
        for (const Setting& s : kSettings) {
            const auto& byFile = outcomes[s.label];
            if (byFile.size() < optima().size()) continue;  // not the whole set in this process
            int reached = 0, optimal = 0;
            for (const auto& [file, o] : byFile) {
                reached += o.reached;
                optimal += o.optimal;
            }
            std::printf("%s: %d of %zu OPTIMAL (all passing the check), %d at the optimum\n", s.label, optimal,
                        byFile.size(), reached);
            EXPECT_EQ(size_t(reached), byFile.size()) << s.label;
        }
    }
};
const auto* const kCounts = ::testing::AddGlobalTestEnvironment(new CountsAtTheEnd);

}  // namespace

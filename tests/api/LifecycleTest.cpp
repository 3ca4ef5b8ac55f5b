// Environments and models: creation, the installation check, shared channels and
// parameters, copying and loading from arrays.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "ApiFixture.h"
#include "core/Plugins.h"

using namespace apitest;

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A model created under the given TARVEX_HOME; the installation check writes to standard
// error, never to standard output.
struct Created {
    TvxResult code = 0;
    std::string log;
};

Created createUnder(const char* home) {
    HomeGuard guard(home);
    Created out;
    Tvx_Mdl* probe = nullptr;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    out.code = Tvx_createMdl(&probe);
    out.log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_NE(probe, nullptr);
    // The model is usable whatever the check said.
    EXPECT_EQ(Tvx_addCol(probe, 0, 1, 1, 0, nullptr, nullptr, "x", 0), 0);
    EXPECT_EQ(Tvx_getNumCols(probe), 1);
    Tvx_freeMdl(&probe);
    EXPECT_EQ(probe, nullptr);
    return out;
}

}  // namespace

// Each failure says what the variable must name and that the model is usable all the same.
TEST(Installation, MissingEmptyAndIncompleteHome) {
    const std::string usable =
        "     : The model is usable; plug-ins are looked for only in LIBMILP_PATH and TARVEX_CUSTOMIZER_PATH.\n";
    const std::string mustName = "     : It must name the installation directory, the folder that holds linux64-x86/lib/.\n";
    Created unset = createUnder(nullptr);
    EXPECT_EQ(unset.code, -11);
    EXPECT_EQ(unset.log, "ERROR: TARVEX_HOME is not defined.\n" + mustName + usable);

    Created empty = createUnder("");
    EXPECT_EQ(empty.code, -11);
    EXPECT_EQ(empty.log, "ERROR: TARVEX_HOME is empty. It must be provided to specify the path to package HOME, "
                         "e.g., /usr/local/lib/tarvex.\n" + usable);

    const std::string bare = std::filesystem::temp_directory_path() / "tarvex_api_bare_home";
    std::filesystem::create_directories(bare);
    Created incomplete = createUnder(bare.c_str());
    EXPECT_EQ(incomplete.code, -12);
    EXPECT_EQ(incomplete.log, "ERROR: TARVEX_HOME holds no plug-in directory: " + bare + "/linux64-x86/lib/\n" +
                                  mustName + usable);

    const Created complete = createUnder(installationHome().c_str());
    EXPECT_EQ(complete.code, 0);
    EXPECT_EQ(complete.log, "");
    EXPECT_EQ(Tarvo::pluginSearchDirectory(), installationHome());
}

// A copy made without the installation directory is not made, and the line says so.
TEST(Installation, CopyWithoutHomeSaysNoCopyIsMade) {
    Tvx_Mdl* source = nullptr;
    {
        HomeGuard home(installationHome().c_str());
        ASSERT_EQ(Tvx_createMdl(&source), 0);
    }
    HomeGuard unset(nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Tvx_Mdl* copy = Tvx_copyMdl(source);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(log.rfind("ERROR: TARVEX_HOME is not defined.\n", 0), 0u);
    EXPECT_NE(log.find("     : No copy is made.\n"), std::string::npos);
    Tvx_freeMdl(&source);
}

TEST(Installation, FreeingNullHandlesDoesNothing) {
    Tvx_Mdl* model = nullptr;
    Tvx_Env* env = nullptr;
    Tvx_freeMdl(&model);
    Tvx_freeEnv(&env);
    Tvx_freeMdl(nullptr);
    Tvx_freeEnv(nullptr);
    EXPECT_EQ(Tvx_copyMdl(nullptr), nullptr);
}

TEST(Environment, SharedChannelAndParametersAtCreation) {
    HomeGuard home(installationHome().c_str());
    Tvx_Env* env = nullptr;
    ASSERT_EQ(Tvx_createEnv(&env), 0);
    Tarvo::toEnvironment(env)->parameters().findInt("Method")->value = 2;

    Tvx_Mdl* first = nullptr;
    Tvx_Mdl* second = nullptr;
    ASSERT_EQ(Tvx_createMdlWithEnv(&first, env), 0);
    Tarvo::toEnvironment(env)->parameters().findInt("Method")->value = 1;
    ASSERT_EQ(Tvx_createMdlWithEnv(&second, env), 0);
    int method = 0;
    EXPECT_EQ(Tvx_getIntParam(first, "Method", &method), 0);
    EXPECT_EQ(method, 2);  // inherited at creation, later changes not seen
    EXPECT_EQ(Tvx_getIntParam(second, "Method", &method), 0);
    EXPECT_EQ(method, 1);

    // A string set on one model does not reach the other.
    EXPECT_EQ(Tvx_setStrParam(first, "Remote/Desc", "job"), 0);
    char text[8] = "x";
    EXPECT_EQ(Tvx_getStrParam(second, "Remote/Desc", sizeof text, text), 0);
    EXPECT_STREQ(text, "");

    // A log file set through one model receives the other model's lines.
    const std::string file = std::filesystem::temp_directory_path() / "tarvex_api_shared.log";
    std::remove(file.c_str());
    Tvx_setLogToConsole(first, 0);
    Tvx_setLogFile(first, file.c_str());
    Tarvo::toModel(second)->logger.writeLine("from the second model");
    Tvx_freeMdl(&second);
    Tarvo::toModel(first)->logger.writeLine("after freeing one");
    EXPECT_EQ(readFile(file), "from the second model\nafter freeing one\n");

    Tvx_freeMdl(&first);
    Tvx_freeEnv(&env);
    std::remove(file.c_str());
}

class LoadModel : public ApiTest {};

TEST_F(LoadModel, SenseIntegralityAndDefaultNames) {
    // 4 columns, 2 rows: column j has entries in rows 0 and 1 where present.
    const int starts[] = {0, 1, 3, 3, 4};
    const int rows[] = {0, 0, 1, 1};
    const double values[] = {1, 2, 3, 4};
    const double lower[] = {0, 0, -1e30, 0}, upper[] = {1, 1e20, 5, 2};
    const double obj[] = {1, 2, 0, 0};
    const int integers[] = {0, 1, 0, 1};
    const double rowLower[] = {-1e20, 1}, rowUpper[] = {4, 1e25};
    ASSERT_EQ(Tvx_loadModel(model, 4, 2, starts, rows, values, lower, upper, obj, integers, 3.0, 0,
                            rowLower, rowUpper, nullptr, nullptr),
              0);
    EXPECT_EQ(Tvx_isMaxObjSense(model), 1);
    EXPECT_EQ(Tvx_isMinObjSense(model), 0);
    EXPECT_EQ(Tvx_getObjOffset(model), 3.0);
    double readObj[2];
    const int cols[] = {0, 1};
    ASSERT_EQ(Tvx_getObjs(model, 2, cols, readObj), 0);
    EXPECT_EQ(readObj[0], 1.0);
    EXPECT_EQ(readObj[1], 2.0);

    int flags[4];
    const int all[] = {0, 1, 2, 3};
    ASSERT_EQ(Tvx_getIntegers(model, 4, all, flags), 0);
    EXPECT_EQ(std::vector<int>(flags, flags + 4), (std::vector<int>{0, 1, 0, 1}));

    char name[32];
    ASSERT_EQ(Tvx_getColName(model, 1, name, sizeof name, nullptr), 0);
    EXPECT_STREQ(name, "def_c0000000001");
    ASSERT_EQ(Tvx_getRowName(model, 0, name, sizeof name, nullptr), 0);
    EXPECT_STREQ(name, "def_r0000000000");
    ASSERT_EQ(Tvx_getStrAttr(model, "ProbName", sizeof name, name), 0);
    EXPECT_STREQ(name, "def_obj");
    double lb = 0, rhs = 0;
    const int two[] = {2}, one[] = {1};
    ASSERT_EQ(Tvx_getLbs(model, 1, two, &lb), 0);
    EXPECT_EQ(lb, -1e20);
    ASSERT_EQ(Tvx_getRhss(model, 1, one, &rhs), 0);
    EXPECT_EQ(rhs, 1e20);
    EXPECT_EQ(Tvx_getNumElements(model), 4);
}

TEST_F(LoadModel, MalformedArraysLeaveTheModelUnchanged) {
    addColumns(2);
    const double lower[] = {0, 0}, upper[] = {1, 1}, obj[] = {1, 1};
    const double rowLower[] = {0}, rowUpper[] = {1};
    const double values[] = {1, 1};
    struct Case {
        const char* what;
        int n, m;
        std::vector<int> starts, rows;
    };
    const Case cases[] = {
        {"first start not 0", 2, 1, {1, 1, 2}, {0, 0}},
        {"decreasing starts", 2, 1, {0, 2, 1}, {0, 0}},
        {"row index past the rows", 2, 1, {0, 1, 2}, {0, 1}},
        {"negative row index", 2, 1, {0, 1, 2}, {0, -1}},
        {"negative column count", -1, 1, {0}, {}},
        {"negative row count", 2, -1, {0, 1, 2}, {0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Tvx_loadModel(model, c.n, c.m, c.starts.data(), c.rows.data(), values, lower, upper,
                                obj, nullptr, 0, 1, rowLower, rowUpper, nullptr, nullptr),
                  -2000)
            << c.what;
        EXPECT_EQ(Tvx_getNumCols(model), 2) << c.what;
        char name[8];
        EXPECT_EQ(Tvx_getColName(model, 0, name, sizeof name, nullptr), 0);
        EXPECT_STREQ(name, "c0") << c.what;
    }
    EXPECT_EQ(Tvx_loadModel(model, 2, 1, nullptr, nullptr, values, lower, upper, obj, nullptr, 0, 1,
                            rowLower, rowUpper, nullptr, nullptr),
              -2000);
}

class CopyModel : public ApiTest {};

TEST_F(CopyModel, CopyKeepsTheSourceResultAndTakesItsParameters) {
    addColumns(3);
    const int cols[] = {0, 2};
    const double vals[] = {1, 1};
    ASSERT_EQ(Tvx_addRow(model, 1, 4, 2, cols, vals, "r0"), 0);
    ASSERT_EQ(Tvx_addSOS(model, 2, 1, cols, nullptr), 0);
    ASSERT_EQ(Tvx_setIntParam(model, "Method", 1), 0);
    Tvx_setMaxObjSense(model);
    installResult(Tarvo::ModelStatus::Optimal, -1.0);

    Tvx_Mdl* copy = Tvx_copyMdl(model);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Tvx_getStatus(model), Tarvo::ModelStatus::Optimal);  // the source keeps it
    EXPECT_EQ(Tvx_getStatus(copy), 0);
    int method = 0;
    EXPECT_EQ(Tvx_getIntParam(copy, "Method", &method), 0);
    EXPECT_EQ(method, 1);
    EXPECT_EQ(Tvx_getNumCols(copy), 3);
    EXPECT_EQ(Tvx_getNumRows(copy), 1);
    EXPECT_EQ(Tvx_getNumSOSs(copy), 1);  // the set travels through the problem data
    EXPECT_EQ(Tvx_getNumSOSs(model), 1);
    EXPECT_EQ(Tvx_isMaxObjSense(copy), 1);
    char name[8];
    ASSERT_EQ(Tvx_getColName(copy, 2, name, sizeof name, nullptr), 0);
    EXPECT_STREQ(name, "c2");
    double obj = 0;
    const int last[] = {2};
    ASSERT_EQ(Tvx_getObjs(copy, 1, last, &obj), 0);
    EXPECT_EQ(obj, 3.0);
    Tvx_freeMdl(&copy);

    Tvx_Mdl* empty = nullptr;
    ASSERT_EQ(Tvx_createMdl(&empty), 0);
    Tvx_Mdl* emptyCopy = Tvx_copyMdl(empty);
    ASSERT_NE(emptyCopy, nullptr);
    EXPECT_EQ(Tvx_getNumCols(emptyCopy), 0);
    Tvx_freeMdl(&emptyCopy);
    {
        HomeGuard unset(nullptr);
        EXPECT_EQ(Tvx_copyMdl(empty), nullptr);
    }
    Tvx_freeMdl(&empty);
}

TEST_F(CopyModel, RowsWithoutColumnsAreCopied) {
    // Built by edits: the store is the current form.
    ASSERT_EQ(Tvx_addRow(model, 1, 2, 0, nullptr, nullptr, "r0"), 0);
    ASSERT_EQ(Tvx_addRow(model, -1, 1, 0, nullptr, nullptr, "r1"), 0);
    Tvx_Mdl* copy = Tvx_copyMdl(model);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Tvx_getNumRows(copy), 2);
    EXPECT_EQ(Tvx_getRowIndex(copy, "r1"), 1);
    double rhs = 0;
    const int second[] = {1};
    ASSERT_EQ(Tvx_getRhss(copy, 1, second, &rhs), 0);
    EXPECT_EQ(rhs, 1.0);
    Tvx_freeMdl(&copy);

    // Loaded from arrays: the problem data is the current form.
    const int starts[] = {0};
    const double lower[] = {0}, sides[] = {3};
    ASSERT_EQ(Tvx_loadModel(model, 0, 1, starts, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 1,
                            lower, sides, nullptr, nullptr),
              0);
    copy = Tvx_copyMdl(model);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Tvx_getNumRows(copy), 1);
    EXPECT_EQ(Tvx_getNumRows(model), 1);
    Tvx_freeMdl(&copy);
}

TEST_F(CopyModel, AnEmptiedModelIsCopiedEmpty) {
    // The first copy leaves problem data behind, older than the edits that follow.
    addColumns(1);
    Tvx_Mdl* copy = Tvx_copyMdl(model);
    ASSERT_NE(copy, nullptr);
    Tvx_freeMdl(&copy);
    ASSERT_EQ(Tvx_deleteCol(model, 0), 0);
    copy = Tvx_copyMdl(model);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Tvx_getNumCols(copy), 0);
    EXPECT_EQ(Tvx_getNumCols(model), 0);
    Tvx_freeMdl(&copy);
}

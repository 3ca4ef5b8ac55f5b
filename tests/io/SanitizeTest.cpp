// Model sanitising and undoing it through the command line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "CommandLineTest.h"
#include "IoTestSupport.h"
#include "StoreLines.h"
#include "api/ApiFixture.h"
#include "io/Sanitize.h"

using namespace Tarvo;
using namespace Tarvo::iotest;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

class SanitizeTest : public apitest::ApiTest {
protected:
    // Columns with the given names, one row over all of them and the given row names.
    void build(const std::vector<std::string>& columns, const std::vector<std::string>& rows,
               const char* problemName = "demo") {
        for (const std::string& name : columns)
            ASSERT_EQ(Tvx_addCol(model, 0, 5, 1, 0, nullptr, nullptr, name.c_str(), 0), 0);
        std::vector<int> all;
        std::vector<double> ones;
        for (int j = 0; j < int(columns.size()); ++j) all.push_back(j), ones.push_back(1.0);
        for (const std::string& name : rows)
            ASSERT_EQ(Tvx_addRow(model, 1, 9, int(all.size()), all.data(), ones.data(), name.c_str()), 0);
        ASSERT_EQ(Tvx_setStrAttr(model, "ProbName", problemName), 0);
    }

    std::string path(const std::string& name) { return dir.file(name); }

    CommandRun sanitize() {
        EXPECT_EQ(Tvx_writeProb(model, path("m.mps").c_str()), 0);
        return runCommand({path("m.mps"), "--sanitize"});
    }

    // The names of a model file: problem, columns, linear rows, indicator rows.
    struct Names {
        std::string problem;
        std::vector<std::string> columns, rows, indicators;
    };
    static Names namesOf(const std::string& file) {
        Tvx_Mdl* m = nullptr;
        Tvx_createMdl(&m);
        Tvx_setLogToConsole(m, 0);
        Names names;
        EXPECT_EQ(Tvx_readProb(m, file.c_str()), 0) << file;
        char buffer[256];
        Tvx_getStrAttr(m, "ProbName", sizeof buffer, buffer);
        names.problem = buffer;
        for (int j = 0; j < Tvx_getNumCols(m); ++j) {
            Tvx_getColName(m, j, buffer, sizeof buffer, nullptr);
            names.columns.push_back(buffer);
        }
        for (int i = 0; i < Tvx_getNumRows(m); ++i) {
            Tvx_getRowName(m, i, buffer, sizeof buffer, nullptr);
            names.rows.push_back(buffer);
        }
        for (int i = 0; i < Tvx_getNumIndicators(m); ++i) {
            Tvx_getIndicatorName(m, i, buffer, sizeof buffer, nullptr);
            names.indicators.push_back(buffer);
        }
        Tvx_freeMdl(&m);
        return names;
    }

    Json mapping() { return Json::parse(readText(path("m_mapping.json"))); }

    TempDir dir;
};

}  // namespace

TEST_F(SanitizeTest, SanitiseThenUndoGivesBackEveryName) {
    build({"flow_a", "flow_b", "y"}, {"balance", "capacity"});
    const int b[] = {0};
    const double one[] = {1.0};
    ASSERT_EQ(Tvx_setIntegers(model, 1, std::vector<int>{2}.data(), std::vector<int>{1}.data()), 0);
    ASSERT_EQ(Tvx_addIndicator(model, 2, 1, -1e30, 3, 1, b, one, "switch"), 0);

    const CommandRun run = sanitize();
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("ProbName sanitized.\n\nSanitized variables count   : 3\n"
                                   "Sanitized constraints count : 3\n"
                                   "File sanitized              : " + path("m_sanitized.mps") + "\n"
                                   "File Mapping                : " + path("m_mapping.json") + "\n\n"));
    const Names sanitized = namesOf(path("m_sanitized.mps"));
    EXPECT_EQ(sanitized.problem, "Prob0001");
    EXPECT_EQ(sanitized.columns, (std::vector<std::string>{"C00001", "C00002", "C00003"}));
    EXPECT_EQ(sanitized.rows, (std::vector<std::string>{"R0000001", "R0000002"}));
    EXPECT_EQ(sanitized.indicators, (std::vector<std::string>{"R0000003"}));

    const std::string text = readText(path("m_mapping.json"));
    EXPECT_THAT(text, ::testing::StartsWith("{\n    \"Constraints\": {\n        \"R0000001\": \"balance\",\n"));
    const Json map = Json::parse(text);
    std::vector<std::string> keys;
    for (const auto& item : map.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"Constraints", "MappingFile", "ProbName", "SanitizedFile",
                                              "SourceFile", "Variables"}));
    EXPECT_EQ(map["ProbName"], (Json{{"Prob0001", "demo"}}));
    EXPECT_EQ(map["Constraints"]["R0000003"], "switch");
    EXPECT_EQ(map["SanitizedFile"], "m_sanitized.mps");
    EXPECT_EQ(map["SourceFile"], "m.mps");
    EXPECT_EQ(map["MappingFile"], "m_mapping.json");

    const CommandRun undo = runCommand({path("m_mapping.json"), "--undo_sanitize"});
    ASSERT_EQ(undo.code, 0) << undo.err;
    EXPECT_THAT(undo.out, HasSubstr(path("m_sanitized.mps") + "\n"));
    EXPECT_THAT(undo.out, HasSubstr("ProbName undo sanitized.\n\nUndo sanitized variables count   : 3\n"
                                    "Undo sanitized constraints count : 3\n"
                                    "File undo sanitized              : " + path("m_sanitized_undo_sanitized.mps")));
    const Names back = namesOf(path("m_sanitized_undo_sanitized.mps"));
    EXPECT_EQ(back.problem, "demo");
    EXPECT_EQ(back.columns, (std::vector<std::string>{"flow_a", "flow_b", "y"}));
    EXPECT_EQ(back.rows, (std::vector<std::string>{"balance", "capacity"}));
    EXPECT_EQ(back.indicators, (std::vector<std::string>{"switch"}));
}

TEST_F(SanitizeTest, GeneratedNamesAreHexadecimalAndAvoidOldNames) {
    std::vector<std::string> columns;
    for (int j = 1; j <= 20; ++j) columns.push_back("x" + std::to_string(j));
    columns[4] = "C01";
    build(columns, {"r"}, "Prob0001");
    ASSERT_EQ(sanitize().code, 0);
    const Names names = namesOf(path("m_sanitized.mps"));
    EXPECT_EQ(names.problem, "Prob0002");
    EXPECT_EQ(names.columns.front(), "C02");
    EXPECT_EQ(names.columns[8], "C0A");
    EXPECT_EQ(names.columns.back(), "C15");
    EXPECT_EQ(std::count(names.columns.begin(), names.columns.end(), "C01"), 0);
    EXPECT_EQ(names.rows, (std::vector<std::string>{"R01"}));
}

TEST_F(SanitizeTest, UnnamedProblemAndModelWithoutRows) {
    build({"x1", "x2"}, {}, "no_name");
    ASSERT_EQ(sanitize().code, 0);
    Json map = mapping();
    EXPECT_FALSE(map.contains("ProbName"));
    EXPECT_EQ(map["Constraints"], Json::object());
    EXPECT_EQ(map["Variables"].size(), 2u);
    EXPECT_EQ(runCommand({path("m_mapping.json"), "--undo_sanitize"}).code, 0);

    // A mapping written without the empty key still fits a model without rows.
    map.erase("Constraints");
    writeText(path("m_mapping.json"), map.dump(4));
    const CommandRun undo = runCommand({path("m_mapping.json"), "--undo_sanitize"});
    EXPECT_EQ(undo.code, 0) << undo.err;
    EXPECT_EQ(namesOf(path("m_sanitized_undo_sanitized.mps")).columns, (std::vector<std::string>{"x1", "x2"}));
}

TEST_F(SanitizeTest, UndoRefusesMappingsThatDoNotFit) {
    build({"x1", "x2"}, {"r1"});
    ASSERT_EQ(sanitize().code, 0);
    const Json good = mapping();
    struct Case {
        const char* what;
        std::function<void(Json&)> change;
        const char* reason;
    };
    const Case cases[] = {
        {"one variable fewer", [](Json& m) { m["Variables"].erase("C2"); },
         "The Variables count of the mapping file and model file does not match."},
        {"unknown variable", [](Json& m) { m["Variables"].erase("C2"); m["Variables"]["Z"] = "x2"; },
         "The Variables of the mapping file and model file does not match."},
        {"no constraints for a model with rows", [](Json& m) { m.erase("Constraints"); },
         "The mapping file is incomplete."},
        {"no source file", [](Json& m) { m.erase("SourceFile"); }, "The mapping file is incomplete."},
        {"problem name not mapped", [](Json& m) { m["ProbName"] = Json{{"Other", "demo"}}; },
         "The ProbName of the mapping file and model file does not match."},
        {"name mapped to a number", [](Json& m) { m["Variables"]["C1"] = 7; }, "The mapping file format is abnormal."},
        {"variables not an object", [](Json& m) { m["Variables"] = Json::array(); },
         "The mapping file format is abnormal."},
        {"sanitized file in another directory", [](Json& m) { m["SanitizedFile"] = "../m_sanitized.mps"; },
         "The mapping file format is abnormal."},
        {"sanitized file by absolute path", [](Json& m) { m["SanitizedFile"] = "/etc/passwd"; },
         "The mapping file format is abnormal."},
        {"sanitized file with backslash", [](Json& m) { m["SanitizedFile"] = "..\\m_sanitized.mps"; },
         "The mapping file format is abnormal."},
    };
    ASSERT_TRUE(good["Variables"].contains("C2"));
    for (const Case& c : cases) {
        fs::remove(path("m_sanitized_undo_sanitized.mps"));
        Json changed = good;
        c.change(changed);
        writeText(path("m_mapping.json"), changed.dump(4));
        const CommandRun run = runCommand({path("m_mapping.json"), "--undo_sanitize"});
        EXPECT_EQ(run.code, -1) << c.what;
        EXPECT_EQ(run.err, "===================================\nReason  : " + std::string(c.reason) +
                               "\n===================================\n")
            << c.what;
        EXPECT_FALSE(fs::exists(path("m_sanitized_undo_sanitized.mps"))) << c.what;
    }

    writeText(path("m_mapping.json"), "{ not json");
    const CommandRun broken = runCommand({path("m_mapping.json"), "--undo_sanitize"});
    EXPECT_EQ(broken.code, -1100);
    EXPECT_THAT(broken.err, HasSubstr("Error   : code <-1100>"));
    EXPECT_EQ(runCommand({path("none.json"), "--undo_sanitize"}).code, -1001);
}

// The sanitised model and its mapping appear together or not at all.
TEST_F(SanitizeTest, MappingThatCannotBeWrittenIsAFailure) {
    build({"x1"}, {"r1"});
    fs::create_directory(path("m_mapping.json"));
    const CommandRun run = sanitize();
    EXPECT_EQ(run.code, -1002);
    EXPECT_THAT(run.err, HasSubstr("Error   : code <-1002>"));
    EXPECT_THAT(run.out, Not(HasSubstr("File sanitized")));
    EXPECT_THAT(run.out, Not(HasSubstr("File Mapping")));
    EXPECT_FALSE(fs::exists(path("m_sanitized.mps")));
}

// The cases of semi-continuous columns and of a "<=" row beside a ">=" row of its "_low" name,
// given as MPS and as LP files, sanitise into files that read back as the same model, with
// other names.
TEST_F(SanitizeTest, SanitisedModelsReadBackAsTheSameModel) {
    for (const char* file : {"mps-semicontinuous.mps", "lp-row-and-low-row.lp"}) {
        Tvx_Mdl* original = nullptr;
        ASSERT_EQ(Tvx_createMdl(&original), 0);
        Tvx_setLogToConsole(original, 0);
        ASSERT_EQ(Tvx_readProb(original, (fs::path(TARVEX_TEST_DATA) / file).c_str()), 0);
        for (const char* form : {"mps", "lp"}) {
            SCOPED_TRACE(std::string(file) + " as " + form);
            const std::string source = path(std::string("m.") + form);
            ASSERT_EQ(Tvx_writeProb(original, source.c_str()), 0);
            const CommandRun run = runCommand({source, "--sanitize"});
            ASSERT_EQ(run.code, 0) << run.err;
            Tvx_Mdl* back = nullptr;
            ASSERT_EQ(Tvx_createMdl(&back), 0);
            Tvx_setLogToConsole(back, 0);
            ASSERT_EQ(Tvx_readProb(back, path(std::string("m_sanitized.") + form).c_str()), 0);
            EXPECT_EQ(storeLines(back, false), storeLines(original, false));
            Tvx_freeMdl(&back);
        }
        Tvx_freeMdl(&original);
    }
}

// With the file system full (here: the process's file-size limit), neither the sanitised
// model nor the mapping is written, or older ones stay as they were (the older model file is
// still the same file), and the error says why.
TEST_F(SanitizeTest, AMappingThatFindsNoRoomLeavesNoneOrTheOldOneWhole) {
    // A long problem name, which the mapping holds and the sanitised model does not.
    build({"x1", "x2"}, {"r1"}, std::string(900, 'p').c_str());
    ASSERT_EQ(sanitize().code, 0);
    const std::string old = readText(path("m_mapping.json"));
    // Room for the sanitised model, not for the mapping.
    const rlim_t room = rlim_t(fs::file_size(path("m_sanitized.mps")) + old.size()) / 2;
    ASSERT_LT(fs::file_size(path("m_sanitized.mps")), room);
    ASSERT_GT(old.size(), room);
    for (const bool older : {true, false}) {
        SCOPED_TRACE(older);
        if (!older) fs::remove(path("m_mapping.json")), fs::remove(path("m_sanitized.mps"));
        struct stat model {};
        ::stat(path("m_sanitized.mps").c_str(), &model);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const struct rlimit limit = {room, room};
            ::signal(SIGXFSZ, SIG_IGN);
            ::setrlimit(RLIMIT_FSIZE, &limit);
            const CommandRun run = runCommand({path("m.mps"), "--sanitize"});
            const bool said = run.err.find("Cannot write file [" + path("m_mapping.json") + "]: File too large.\n") !=
                                  std::string::npos &&
                              run.err.find("Error   : code <-1002>") != std::string::npos;
            if (run.code != -1002 || !said) std::fprintf(stderr, "code %d\n%s\n", run.code, run.err.c_str());
            ::_exit(run.code == -1002 && said ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        struct stat after {};
        if (older) {
            EXPECT_EQ(readText(path("m_mapping.json")), old);
            ASSERT_EQ(::stat(path("m_sanitized.mps").c_str(), &after), 0);
            EXPECT_EQ(after.st_ino, model.st_ino);
        } else {
            EXPECT_FALSE(fs::exists(path("m_mapping.json")));
            EXPECT_FALSE(fs::exists(path("m_sanitized.mps")));
        }
        // Nothing is left beside the files.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), older ? 3 : 1);
    }
}

TEST_F(SanitizeTest, ModelFileWithoutExtensionIsRefused) {
    build({"x1"}, {"r1"});
    ASSERT_EQ(Tvx_writeProb(model, path("m.mps").c_str()), 0);
    fs::rename(path("m.mps"), path("plain"));
    const CommandRun run = runCommand({path("plain"), "--sanitize"});
    EXPECT_EQ(run.code, -1);
    EXPECT_THAT(run.err, HasSubstr("Reason  : The model file name has no extension."));
}

TEST(Sanitize, PathSplitsTreatBothSeparatorsAlike) {
    std::string directory, file, stem, extension;
    splitDirectory("C:\\work\\m.mps.gz", directory, file);
    EXPECT_EQ(directory, "C:/work/");
    EXPECT_EQ(file, "m.mps.gz");
    splitDirectory("dir/sub/m.lp", directory, file);
    EXPECT_EQ(directory, "dir/sub/");
    EXPECT_EQ(file, "m.lp");
    splitDirectory("m.lp", directory, file);
    EXPECT_EQ(directory, "");
    ASSERT_TRUE(splitExtension("a.b\\m.mps.gz", stem, extension));
    EXPECT_EQ(stem, "a.b\\m");
    EXPECT_EQ(extension, "mps.gz");
    ASSERT_TRUE(splitExtension("a.b/m.lp", stem, extension));
    EXPECT_EQ(stem, "a.b/m");
    EXPECT_FALSE(splitExtension("a.b/m", stem, extension));
    EXPECT_EQ(generatedName("C", 0x1f, 3), "C01F");
    EXPECT_EQ(generatedName("R", 0x123, 1), "R123");
}

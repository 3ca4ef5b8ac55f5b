// Model files through the interface: the choice of reader and writer by name, the objective
// constant of LP files, solution, basis and IIS files, and SDPA models.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <vector>

#include "DefaultChannelLines.h"
#include "api/ApiFixture.h"
#include "core/Exceptions.h"
#include "io/IoTestSupport.h"
#include "io/ModelFiles.h"
#include "model/ProblemData.h"

namespace {

using namespace apitest;
using namespace Tarvo::iotest;
namespace fs = std::filesystem;

const char* const kLpText = "Minimize\n obj: x + 2 y + 5\nSubject To\n c1: x + y >= 1\nEnd\n";
const char* const kMpsText =
    "NAME          TINY\nROWS\n N  COST\n G  C1\nCOLUMNS\n    X  COST  1  C1  1\n"
    "    Y  COST  2  C1  1\nRHS\n    RHS  C1  1\nENDATA\n";

class ModelFiles : public ApiTest {
protected:
    std::string path(const std::string& name) {
        const std::string p = dir.file(name);
        fs::create_directories(fs::path(p).parent_path());
        return p;
    }
    std::string file(const std::string& name, const std::string& text) {
        const std::string p = path(name);
        writeText(p, text);
        return p;
    }
    TempDir dir;
};

TEST_F(ModelFiles, ReaderChosenByNameAndLogged) {
    EXPECT_EQ(Tvx_readProb(model, file("tiny.lp", kLpText).c_str()), 0);
    EXPECT_EQ(Tvx_getNumCols(model), 2);
    const std::string name = dir.file("tiny.lp");
    ASSERT_EQ(log.substr(0, 26 + name.size() + 1), "Reader started. File    : " + name + "\n");
    const std::string second = log.substr(26 + name.size() + 1);
    EXPECT_EQ(second.substr(0, 26), "Reader terminated. Time : ");
    EXPECT_EQ(second.substr(second.size() - 3), "s\n\n");
    EXPECT_EQ(second.size(), 26 + 5 + 3u);  // "0.00Xs" for a small file

    // The LP reader compares its suffixes exactly: the dispatch finds ".lp", the read fails.
    log.clear();
    const std::string upper = file("Model.LP", kLpText);
    EXPECT_EQ(Tvx_readProb(model, upper.c_str()), -1001);
    EXPECT_EQ(log, "Reader started. File    : " + upper + "\nCannot read file [" + upper +
                       "] as an LP file: its name holds no \".lp\".\n");
    EXPECT_EQ(Tvx_getNumCols(model), 0);  // a failed read leaves an empty model

    // Only the file part of the name counts: MPS inside a directory named like an LP file.
    EXPECT_EQ(Tvx_readProb(model, file("run.lp.d/model.mps", kMpsText).c_str()), 0);
    EXPECT_EQ(Tvx_getNumCols(model), 2);
    // No known suffix: MPS.
    EXPECT_EQ(Tvx_readProb(model, file("model.txt", kMpsText).c_str()), 0);
    EXPECT_EQ(Tvx_getNumRows(model), 1);
    EXPECT_EQ(Tvx_readProb(model, dir.file("missing.mps").c_str()), -1001);
    EXPECT_EQ(Tvx_readProb(model, file("broken.lp", "Minimize\n obj: x\nSubject To\n c1: x >=").c_str()),
              -1100);
    EXPECT_EQ(Tvx_readProb(model, nullptr), -1001);
    EXPECT_EQ(Tvx_readProb(nullptr, upper.c_str()), -1001);
}

// What is not a regular file is refused by its kind before it is opened (a FIFO would wait
// for a writer), with -1001 and the cause, by every reader and under compressed names too.
TEST_F(ModelFiles, UnreadableFilesAreNamedWithTheirCause) {
    const char* const kFifo = "Not a regular file (a FIFO)";
    const char* const kFolder = "Is a directory";
    const struct {
        std::string name;
        const char* reason;
    } cases[] = {
        {"missing.mps", "No such file or directory"}, {"missing.lp", "No such file or directory"},
        {"missing.lp.gz", "No such file or directory"}, {"missing.dat-s", "No such file or directory"},
        {"folder.mps", kFolder},  {"folder.lp", kFolder},   {"folder.dat-s", kFolder}, {"folder.mps.gz", kFolder},
        {"folder.tvx", kFolder},  {"pipe.mps", kFifo},      {"pipe.lp", kFifo},        {"pipe.ilp", kFifo},
        {"pipe.lp.gz", kFifo},    {"pipe.dat-s", kFifo},    {"pipe.dat-s.bz2", kFifo}, {"pipe.qps.bz2", kFifo},
        {"pipe", kFifo},          {"pipe.tvx", kFifo},      {"pipe.tvx.gz", kFifo},
    };
    for (const auto& c : cases) {
        if (c.reason == kFolder) fs::create_directories(dir.file(c.name));
        if (c.reason == kFifo) {
            ASSERT_EQ(::mkfifo(dir.file(c.name).c_str(), 0600), 0) << c.name;
        }
    }
    for (const auto& c : cases) {
        log.clear();
        const std::string name = dir.file(c.name);
        const bool task = name.find(".tvx") != std::string::npos;
        const DefaultChannelLines sdpaLines;  // the SDPA reader tells its faults there
        EXPECT_EQ(task ? Tvx_readTask(model, name.c_str(), 1, 1, 1) : Tvx_readProb(model, name.c_str()), -1001)
            << c.name;
        std::string lines = log;
        for (const std::string& line : sdpaLines.lines) lines += line;
        const bool sdpa = name.find(".dat-s") != std::string::npos;
        const std::string line = sdpa ? "SDPAFD01 Cannot open file: " + name + " (" + c.reason + ")"
                                      : "Cannot read file [" + name + "]: " + c.reason + ".";
        EXPECT_NE(lines.find(line), std::string::npos) << lines;
    }
    if (::geteuid() != 0) {  // root reads every file
        const std::string locked = file("locked.mps", kMpsText);
        fs::permissions(locked, fs::perms::none);
        log.clear();
        EXPECT_EQ(Tvx_readProb(model, locked.c_str()), -1001);
        EXPECT_NE(log.find("Permission denied"), std::string::npos) << log;
    }
}

// A number's text holds one sign at most: "--1", "+-1" and "-+1" refuse the file naming its
// line in every reader (the SDPA reader, which strips a sign before the number parser takes
// another, read "--2.5" as 2.5 and "+-2" as -2).
TEST_F(ModelFiles, DoubledSignsRefuseTheFileNamingTheLine) {
    const std::string mpsHead = "NAME t\nROWS\n N obj\n G c1\nCOLUMNS\n";
    const struct {
        const char* where;
        std::string name, text;  // the text's "@" stands for the sign pair
        TvxResult code;
        std::string line;        // what the log or the default channel holds
    } cases[] = {
        {"an MPS entry", "s.mps", mpsHead + "    x obj @1 c1 1\nRHS\n    RHS c1 1\nENDATA\n", -1100,
         "line 6: the value [@1] is not a number."},
        {"an MPS right-hand side", "s.mps", mpsHead + "    x obj 1 c1 1\nRHS\n    RHS c1 @1\nENDATA\n", -1100,
         "line 8: the value [@1] is not a number."},
        {"an MPS bound", "s.mps",
         mpsHead + "    x obj 1 c1 1\nRHS\n    RHS c1 1\nBOUNDS\n UP BND x @4\nENDATA\n", -1100,
         "line 10: the value [@4] is not a number."},
        {"an LP coefficient", "s.lp", "minimize\n obj: @1 x\nsubject to\n c1: x >= 1\nend\n", -1100,
         "LP file, line 2: "},
        {"an LP right-hand side", "s.lp", "minimize\n obj: x\nsubject to\n c1: x >= @1\nend\n", -1100,
         "LP file, line 4: "},
        {"an LP bound", "s.lp", "minimize\n obj: x\nsubject to\n c1: x >= 1\nbounds\n x <= @4\nend\n", -1100,
         "LP file, line 6: "},
        {"an SDPA block size", "s.dat-s", "1\n1\n@2\n1\n0 1 1 1 1.0\n", -1001,
         "(line 3: block size [@2] is not a whole number)"},
        {"an SDPA cost", "s.dat-s", "1\n1\n1\n@2.5\n0 1 1 1 1.0\n1 1 1 1 1.0\n", -1001,
         "(line 4: value [@2.5] is not a number)"},
        {"an SDPA entry value", "s.dat-s", "1\n1\n1\n1\n0 1 1 1 1.0\n1 1 1 1 @1.0\n", -1001,
         "(line 6: five fields m b i j v wanted in [1 1 1 1 @1.0])"},
        {"an SDPA entry index", "s.dat-s", "1\n1\n1\n1\n0 1 1 1 1.0\n@1 1 1 1 1.0\n", -1001,
         "(line 6: five fields m b i j v wanted in [@1 1 1 1 1.0])"},
    };
    const auto withSign = [](std::string text, const std::string& sign) {
        for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + sign.size()))
            text.replace(at, 1, sign);
        return text;
    };
    for (const auto& c : cases) {
        for (const std::string sign : {"--", "+-", "-+"}) {
            SCOPED_TRACE(std::string(c.where) + " signed " + sign);
            const std::string name = file(c.name, withSign(c.text, sign));
            log.clear();
            const DefaultChannelLines sdpaLines;
            EXPECT_EQ(Tvx_readProb(model, name.c_str()), c.code);
            std::string lines = log;
            for (const std::string& line : sdpaLines.lines) lines += line;
            EXPECT_NE(lines.find(withSign(c.line, sign)), std::string::npos) << lines;
            EXPECT_EQ(Tvx_getNumCols(model), 0);
        }
    }
    // A cost vector of --2.5, which was solved as +2.5, is refused with that one line, on the
    // model's log and nowhere else.
    const std::string report = file("double-sign.dat-s", "1\n1\n1\n--2.5\n0 1 1 1 1.0\n1 1 1 1 1.0\n");
    const DefaultChannelLines sdpaLines;
    log.clear();
    EXPECT_EQ(Tvx_readProb(model, report.c_str()), -1001);
    EXPECT_TRUE(sdpaLines.lines.empty()) << sdpaLines.lines.front();
    EXPECT_EQ(log, "Reader started. File    : " + report +
                       "\nSDPAFD07 Failed to parse [RHS]. (line 4: value [--2.5] is not a number)\n");
}

// What the MPS writer writes reads back to the same model: every value, at the edges of the
// doubles too (objective coefficients near the largest double, values that need 17 digits).
TEST_F(ModelFiles, WrittenMpsValuesReadBackAsTheyWere) {
    const std::vector<double> costs = {-5.199031234567891e307, 5.07566123e306, 0.1 + 0.2, 1e-13, -1e30,
                                       1.7976931348623157e308 / 2, 2.0 / 3.0, -7.000000000000001};
    const int n = int(costs.size());
    std::vector<double> lower(size_t(n), -3.0000000000000004), upper(size_t(n), 1e19 + 2048);
    ASSERT_EQ(Tvx_addCols(model, n, lower.data(), upper.data(), costs.data(), nullptr, nullptr, nullptr, nullptr,
                          nullptr),
              0);
    std::vector<int> columns(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) columns[size_t(j)] = j;
    const std::vector<double> elements(size_t(n), 1.0000000000000002);
    const double rowLower[] = {-7.000000000000001}, rowUpper[] = {1e15 + 0.125};
    const int starts[] = {0, n};
    ASSERT_EQ(Tvx_addRows(model, 1, rowLower, rowUpper, starts, columns.data(), elements.data(), nullptr), 0);
    const std::string written = path("edges.mps");
    ASSERT_EQ(Tvx_writeProb(model, written.c_str()), 0);
    Tvx_Mdl* back = nullptr;
    ASSERT_EQ(Tvx_createMdl(&back), 0);
    Tvx_setLogToConsole(back, 0);
    ASSERT_EQ(Tvx_readProb(back, written.c_str()), 0) << readText(written);
    const auto column = [&](Tvx_Mdl* m, auto get) {
        std::vector<double> values(static_cast<size_t>(n));
        get(m, n, columns.data(), values.data());
        return values;
    };
    EXPECT_EQ(column(back, Tvx_getObjs), costs);
    EXPECT_EQ(column(back, Tvx_getLbs), lower);
    EXPECT_EQ(column(back, Tvx_getUbs), upper);
    double lhs = 0, rhs = 0;
    const int row = 0;
    Tvx_getLhss(back, 1, &row, &lhs);
    Tvx_getRhss(back, 1, &row, &rhs);
    EXPECT_EQ(lhs, rowLower[0]);
    EXPECT_EQ(rhs, rowUpper[0]);
    std::vector<double> read(static_cast<size_t>(n));
    const std::vector<int> rows(size_t(n), 0);
    Tvx_getElements(back, n, rows.data(), columns.data(), read.data());
    EXPECT_EQ(read, elements);

    // Fixed and nearly fixed columns keep their bounds and their kind: an integer column is not
    // written as FX (which reads as continuous), [1, 1 + 1e-9] not as a fixed one.
    const double lo[] = {5, 0, 1}, up[] = {5, 1, 1 + 1e-9}, cost[] = {1, 1, 1};
    const int kinds[] = {1, 1, 0};
    ASSERT_EQ(Tvx_addCols(model, 3, lo, up, cost, nullptr, nullptr, nullptr, nullptr, kinds), 0);
    ASSERT_EQ(Tvx_writeProb(model, written.c_str()), 0);
    ASSERT_EQ(Tvx_readProb(back, written.c_str()), 0) << readText(written);
    const int added[] = {n, n + 1, n + 2};
    double readLo[3], readUp[3];
    int readKinds[3];
    Tvx_getLbs(back, 3, added, readLo);
    Tvx_getUbs(back, 3, added, readUp);
    Tvx_getIntegers(back, 3, added, readKinds);
    EXPECT_EQ(std::vector<double>(readLo, readLo + 3), std::vector<double>(lo, lo + 3));
    EXPECT_EQ(std::vector<double>(readUp, readUp + 3), std::vector<double>(up, up + 3));
    EXPECT_EQ(std::vector<int>(readKinds, readKinds + 3), std::vector<int>(kinds, kinds + 3));
    Tvx_freeMdl(&back);
}

TEST_F(ModelFiles, CrossedBoundsSolveToInfeasibleNamingTheColumn) {
    const std::string lp = file("crossed.lp",
                                "Minimize\n obj: x + y + w\nSubject To\n c1: x + y >= 1\n"
                                "Bounds\n 0 <= w <= -1e30\nEnd\n");
    ASSERT_EQ(Tvx_readProb(model, lp.c_str()), 0);
    log.clear();
    EXPECT_EQ(Tvx_solveProb(model), 0);
    EXPECT_EQ(Tvx_getStatus(model), 2);  // INFEASIBLE
    EXPECT_NE(log.find("Column [w] has lower bound 0 above its upper bound -1e+30: the model is infeasible."),
              std::string::npos)
        << log;
    // Rows too (a written ranged row reads back as one row), and bounds that fit still solve.
    const std::string rows = "Minimize\n obj: x + y\nSubject To\n c1: x + y <= 1\n c1_low: x + y >= ";
    ASSERT_EQ(Tvx_readProb(model, file("row.lp", rows + "3\nEnd\n").c_str()), 0);
    log.clear();
    EXPECT_EQ(Tvx_solveProb(model), 0);
    EXPECT_EQ(Tvx_getStatus(model), 2);
    EXPECT_NE(log.find("Row [c1] has lower bound 3 above its upper bound 1: the model is infeasible."),
              std::string::npos)
        << log;
    ASSERT_EQ(Tvx_readProb(model, file("fits.lp", rows + "0.5\nEnd\n").c_str()), 0);
    EXPECT_EQ(Tvx_solveProb(model), 0);
    EXPECT_EQ(Tvx_getStatus(model), 1);
}

TEST_F(ModelFiles, WriterChosenByName) {
    EXPECT_EQ(Tvx_writeProb(model, path("empty.lp").c_str()), -2001);
    ASSERT_EQ(Tvx_readProb(model, file("tiny.lp", kLpText).c_str()), 0);
    EXPECT_EQ(Tvx_writeProb(model, path("model.txt").c_str()), -1002);
    EXPECT_FALSE(fs::exists(dir.file("model.txt")));
    EXPECT_EQ(Tvx_writeProb(model, path("model.dat-s").c_str()), -1);
    EXPECT_FALSE(fs::exists(dir.file("model.dat-s")));

    // Every file is what its name's ending says, under exactly that name: gzip for ".gz",
    // bzip2 for ".bz2" (in any case), else plain text, also where ".gz" stands elsewhere.
    const struct {
        const char* name;
        const char* head;
    } forms[] = {{"out.mps.gz", "\x1f\x8b"}, {"out.mps.bz2", "BZh"},   {"out.lp.gz", "\x1f\x8b"},
                 {"out.lp.bz2", "BZh"},     {"OUT.MPS.GZ", "\x1f\x8b"}, {"out.gz.mps", "NAME"},
                 {"out.bz2.lp", "\\Prob"}, {"x.gz/out.mps", "NAME"}};
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        ASSERT_EQ(Tvx_writeProb(model, path(form.name).c_str()), 0);
        EXPECT_EQ(readText(dir.file(form.name)).substr(0, std::strlen(form.head)), form.head);
    }
    EXPECT_FALSE(fs::exists(dir.file("OUT.MPS.GZ.gz")));
    // Solution and basis files too.
    ASSERT_EQ(Tvx_solveProb(model), 0);
    ASSERT_EQ(Tvx_writeSoln(model, path("out.sol.gz").c_str()), 0);
    EXPECT_EQ(readGzip(dir.file("out.sol.gz")).substr(0, 19), "NAME             : ");
    ASSERT_EQ(Tvx_writeSoln(model, path("out.bas.bz2").c_str()), 0);
    EXPECT_EQ(readText(dir.file("out.bas.bz2")).substr(0, 3), "BZh");

    // Each written form reads back.
    for (const auto& form : forms) {
        ASSERT_EQ(Tvx_readProb(model, dir.file(form.name).c_str()), 0) << form.name;
        EXPECT_EQ(Tvx_getNumCols(model), 2) << form.name;
        EXPECT_DOUBLE_EQ(Tvx_getObjOffset(model), -5) << form.name;
    }
}

// A write that runs out of room (here the process's file-size limit, which a full file system
// would give as "No space left on device") fails with -1002, says why in the log and leaves
// the old file whole, for every form written by name.
TEST_F(ModelFiles, AWriteThatRunsOutOfRoomKeepsTheOldFileAndSaysWhy) {
    const int n = 1500;
    const int row = 0;
    ASSERT_EQ(Tvx_addRow(model, 1, 1e20, 0, nullptr, nullptr, "cover"), 0);
    for (int j = 0; j < n; ++j) {
        const double cost = 1.0 / (j + 1.37), entry = std::sqrt(j + 2.0);
        const std::string name = "column_with_a_long_name_" + std::to_string(j);
        ASSERT_EQ(Tvx_addCol(model, 0, 1, cost, 1, &row, &entry, name.c_str(), 0), 0);
    }
    ASSERT_EQ(Tvx_solveProb(model), 0);
    for (const char* name : {"m.mps", "m.lp", "m.lp.gz", "m.mps.bz2", "m.sol", "m.bas", "m.tvx"}) {
        SCOPED_TRACE(name);
        TempDir here;
        const std::string target = here.file(name);
        writeText(target, "old\n");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const struct rlimit limit = {4096, 4096};
            ::signal(SIGXFSZ, SIG_IGN);
            ::setrlimit(RLIMIT_FSIZE, &limit);
            log.clear();
            const std::string form = name;
            const int code = form.find(".sol") != std::string::npos || form.find(".bas") != std::string::npos
                                 ? Tvx_writeSoln(model, target.c_str())
                             : form.find(".tvx") != std::string::npos ? Tvx_writeTask(model, target.c_str(), 1, 1, 1)
                                                                      : Tvx_writeProb(model, target.c_str());
            const bool said = log.find("Cannot write file [" + target + "]: File too large.\n") != std::string::npos;
            if (code != -1002 || !said) std::fprintf(stderr, "code %d, log:\n%s\n", code, log.c_str());
            ::_exit(code == -1002 && said ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(readText(target), "old\n");
        EXPECT_EQ(std::distance(fs::directory_iterator(here.path()), fs::directory_iterator()), 1);
    }
}

TEST_F(ModelFiles, LpObjectiveConstantKeepsItsSignBothWays) {
    ASSERT_EQ(Tvx_readProb(model, file("min.lp", kLpText).c_str()), 0);
    EXPECT_EQ(Tvx_getObjOffset(model), -5);
    ASSERT_EQ(Tvx_writeProb(model, path("again.lp").c_str()), 0);
    const std::string text = readText(dir.file("again.lp"));
    // The objective name does not survive the problem data: the store's empty name is
    // written as def_obj.
    EXPECT_NE(text.find("def_obj: x + 2 y + 5\n"), std::string::npos) << text;
    // A model read from an LP file has no problem name.
    EXPECT_EQ(text.substr(0, 17), "\\Problem name: \n\n");

    ASSERT_EQ(Tvx_readProb(model, file("max.lp", "Maximize\n obj: x + 5\nst\n c: x <= 1\nEnd\n").c_str()), 0);
    EXPECT_EQ(Tvx_getObjOffset(model), -5);
    EXPECT_EQ(Tvx_isMaxObjSense(model), 1);
    ASSERT_EQ(Tvx_writeProb(model, path("max_again.lp").c_str()), 0);
    EXPECT_NE(readText(dir.file("max_again.lp")).find("Maximize\ndef_obj: x + 5\n"), std::string::npos);
}

TEST_F(ModelFiles, LpNamesOfTheStore) {
    addColumns(2);
    const int starts[] = {0, 2};
    const int columns[] = {0, 1};
    const double values[] = {1, -1};
    const double lower[] = {-1e20}, upper[] = {3};
    ASSERT_EQ(Tvx_addRows(model, 1, lower, upper, starts, columns, values, nullptr), 0);
    ASSERT_EQ(Tvx_writeProb(model, path("store.lp").c_str()), 0);
    const std::string text = readText(dir.file("store.lp"));
    // The store's empty objective name is written as def_obj.
    EXPECT_NE(text.find("def_obj: c0 + 2 c1\n"), std::string::npos) << text;
    EXPECT_NE(text.find(":  c0 - c1 <= 3\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" 0 <= c0 <= 10\n"), std::string::npos) << text;
}

// Solution values are written as " %+.14E": whole numbers by their digits, the rest by a
// conversion; both must match the formatted print to the character.
TEST(SolutionValueText, MatchesTheFormattedPrint) {
    const double inf = std::numeric_limits<double>::infinity();
    const double values[] = {0.0,   -0.0,   1.0,    -1.0,    13.0,  931.0, 1e14, 999999999999999.0,
                             1e15,  -1e15,  4.5e15, 2.5,     -0.5,  1e-7,  0.1,  123456789012345.6,
                             1e300, 5e-324, inf,    -inf,    std::nan(""), 22165554.0, -64038190.0};
    for (const double v : values) {
        char expected[64], text[64];
        std::snprintf(expected, sizeof expected, " %+.14E\n", v);
        const size_t length = Tarvo::formatSignedExponent(v, text);
        EXPECT_EQ(std::string(text, length), std::string(expected)) << v;
    }
}

TEST_F(ModelFiles, NeverSolvedModelWritesZerosAndUnknown) {
    ASSERT_EQ(Tvx_readProb(model, file("tiny.lp", kLpText).c_str()), 0);
    ASSERT_EQ(Tvx_writeSoln(model, path("tiny.sol").c_str()), 0);
    const std::string zero = "+0.00000000000000E+00";
    EXPECT_EQ(readText(dir.file("tiny.sol")),
              "NAME             : \n"
              "PRIMAL OBJECTIVE : " + zero + "\n"
              "DUAL OBJECTIVE   : " + zero + "\n"
              "PROBLEM STATUS   : UNKNOWN\n"
              "\nVARIABLES\n" +
                  std::string("x") + std::string(39, ' ') + " " + zero + "\n" + "y" + std::string(39, ' ') +
                  " " + zero + "\n" + "\nCONSTRAINTS\n" + "c1" + std::string(38, ' ') + " " + zero + "\n");
    for (const char* name : {"x.sol.bas", "x.bas.sol", "x.bas"}) {
        ASSERT_EQ(Tvx_writeSoln(model, path(name).c_str()), 0) << name;
        EXPECT_EQ(readText(dir.file(name)),
                  "NAME             : \n UK c1" + std::string(38, ' ') + "\n UK x" + std::string(39, ' ') +
                      "\n UK y" + std::string(39, ' ') + "\nENDATA\n")
            << name;
    }
    EXPECT_EQ(Tvx_writeSoln(model, path("x.txt").c_str()), -1002);
    EXPECT_FALSE(fs::exists(dir.file("x.txt")));
    log.clear();
    EXPECT_EQ(Tvx_writeSoln(model, "/nonexistent-dir/x.sol"), -1002);
    // The line of the failure, then its cause.
    EXPECT_EQ(log, "Unable to write the primal solution to file: /nonexistent-dir/x.sol\n"
                   "Cannot write file [/nonexistent-dir/x.sol]: No such file or directory.\n");
    log.clear();
    EXPECT_EQ(Tvx_writeSoln(model, "/nonexistent-dir/x.bas"), -1002);
    EXPECT_EQ(log, "Unable to write the solution basis to file: /nonexistent-dir/x.bas\n"
                   "Cannot write file [/nonexistent-dir/x.bas]: No such file or directory.\n");
}

TEST_F(ModelFiles, SolvedModelWritesItsValues) {
    addColumns(2);
    const int starts[] = {0, 2};
    const int columns[] = {0, 1};
    const double values[] = {1, 1};
    const double lower[] = {1}, upper[] = {1e20};
    ASSERT_EQ(Tvx_addRows(model, 1, lower, upper, starts, columns, values, nullptr), 0);
    object().setProbName("small");
    Tarvo::ModelResult& r = installResult(Tarvo::ModelStatus::Optimal, -1.0);
    r.primal = {1.5, 0, 1.5};
    r.dual = {0, 0.25, -2};
    r.basis = {1, 3, 3};
    r.primalObjective = -1.5;
    r.dualObjective = -1.25;
    ASSERT_EQ(Tvx_writeSoln(model, path("small.sol").c_str()), 0);
    const std::string sol = readText(dir.file("small.sol"));
    EXPECT_NE(sol.find("NAME             : small\nPRIMAL OBJECTIVE : +1.50000000000000E+00\n"
                       "DUAL OBJECTIVE   : +1.25000000000000E+00\nPROBLEM STATUS   : OPTIMAL\n"),
              std::string::npos)
        << sol;
    EXPECT_NE(sol.find("c0" + std::string(38, ' ') + " +1.50000000000000E+00\n"), std::string::npos) << sol;
    // Row duals as the interface gives them: negated for maximisation.
    EXPECT_NE(sol.find("\nCONSTRAINTS\n"), std::string::npos);
    EXPECT_NE(sol.find(" +2.00000000000000E+00\n", sol.find("CONSTRAINTS")), std::string::npos) << sol;
    ASSERT_EQ(Tvx_writeSoln(model, path("small.bas").c_str()), 0);
    const std::string bas = readText(dir.file("small.bas"));
    EXPECT_EQ(bas.substr(0, 25), "NAME             : small\n");
    // Rows first, then columns.
    EXPECT_EQ(bas.substr(25), " UL def_r_0000000000" + std::string(24, ' ') + "\n BS c0" +
                                  std::string(38, ' ') + "\n UL c1" + std::string(38, ' ') +
                                  "\nENDATA\n");
}

// Values are written as "%+.14E" prints them, at the edges of rounding and range too.
TEST_F(ModelFiles, SolutionValuesAreFormattedAsPrintfDoes) {
    const std::vector<double> values = {0.0,      -0.0,     0.1,     -1.5,        9.999999999999995,
                                        99999999999999.95,  1e-300,  5e-324,      1e300,
                                        -2.5e-7,  123456789.123456789,  std::numeric_limits<double>::infinity(),
                                        std::nan("")};
    const int n = int(values.size());
    addColumns(n);
    Tarvo::ModelResult& r = installResult(Tarvo::ModelStatus::Optimal);
    for (int j = 0; j < n; ++j) r.primal[size_t(j)] = values[size_t(j)];
    ASSERT_EQ(Tvx_writeSoln(model, path("edges.sol").c_str()), 0);
    const std::string sol = readText(dir.file("edges.sol"));
    for (int j = 0; j < n; ++j) {
        char expected[80];
        std::snprintf(expected, sizeof expected, "\n%-40s %+.14E\n", ("c" + std::to_string(j)).c_str(),
                      values[size_t(j)]);
        EXPECT_NE(sol.find(expected), std::string::npos) << expected << sol;
    }
}

// Names of 40 characters or more are written whole, followed by the blank; a file of many
// blocks, one of them a line longer than a block, holds every line in order.
TEST_F(ModelFiles, LongNamesAndLongFilesAreWrittenWhole) {
    const int n = 3000;
    addColumns(n);
    std::vector<std::string> names(n);
    for (int j = 0; j < n; ++j) names[size_t(j)] = "c" + std::to_string(j);
    names[1] = std::string(39, 'a');
    names[2] = std::string(40, 'b');
    names[3] = std::string(41, 'c');
    names[1500] = std::string(200000, 'd');
    std::vector<int> columns(n);
    std::vector<const char*> texts(n);
    for (int j = 0; j < n; ++j) {
        columns[size_t(j)] = j;
        texts[size_t(j)] = names[size_t(j)].c_str();
    }
    ASSERT_EQ(Tvx_setColNames(model, n, columns.data(), texts.data()), 0);
    Tarvo::ModelResult& r = installResult(Tarvo::ModelStatus::Optimal);
    for (int j = 0; j < n; ++j) r.primal[size_t(j)] = j * 0.5;
    for (int j = 0; j < n; ++j) r.basis[size_t(j)] = j % 2 ? 1 : 3;
    ASSERT_EQ(Tvx_writeSoln(model, path("long.sol").c_str()), 0);
    ASSERT_EQ(Tvx_writeSoln(model, path("long.bas").c_str()), 0);
    std::string values, statuses;
    for (int j = 0; j < n; ++j) {
        const std::string& name = names[size_t(j)];
        const std::string padded = name + std::string(name.size() < 40 ? 40 - name.size() : 0, ' ');
        char number[64];
        std::snprintf(number, sizeof number, " %+.14E\n", j * 0.5);
        values += padded + number;
        statuses += (j % 2 ? " BS " : " UL ") + padded + "\n";
    }
    const std::string sol = readText(dir.file("long.sol"));
    const size_t start = sol.find("\nVARIABLES\n") + 11;
    EXPECT_EQ(sol.substr(start, values.size()), values);
    EXPECT_EQ(sol.substr(start + values.size()), "\nCONSTRAINTS\n");
    const std::string bas = readText(dir.file("long.bas"));
    EXPECT_EQ(bas.substr(bas.find('\n') + 1), statuses + "ENDATA\n");
}

// A model read from a file writes its files from the problem data's names; a store built
// afterwards gives the same bytes.
TEST_F(ModelFiles, FilesOfAReadModelMatchThoseOfItsStore) {
    ASSERT_EQ(Tvx_readProb(model, file("tiny.mps", kMpsText).c_str()), 0);
    ASSERT_EQ(Tvx_solveProb(model), 0);
    ASSERT_EQ(Tvx_writeSoln(model, path("read.sol").c_str()), 0);
    ASSERT_EQ(Tvx_writeSoln(model, path("read.bas").c_str()), 0);
    char name[32];
    ASSERT_EQ(Tvx_getStrAttr(model, "ProbName", sizeof name, name), 0);  // builds the store
    EXPECT_STREQ(name, "TINY");
    ASSERT_EQ(Tvx_writeSoln(model, path("store.sol").c_str()), 0);
    ASSERT_EQ(Tvx_writeSoln(model, path("store.bas").c_str()), 0);
    const std::string sol = readText(dir.file("read.sol"));
    EXPECT_EQ(sol, readText(dir.file("store.sol")));
    EXPECT_EQ(readText(dir.file("read.bas")), readText(dir.file("store.bas")));
    EXPECT_EQ(sol.substr(0, 24), "NAME             : TINY\n");
    EXPECT_NE(sol.find("\nX" + std::string(39, ' ') + " +1.00000000000000E+00\n"), std::string::npos) << sol;
}

TEST_F(ModelFiles, IisFiles) {
    addColumns(2);
    EXPECT_EQ(Tvx_writeProb(model, path("none.ilp").c_str()), -3004);
    object().setProbName("plant");
    // Marks: column 0 both bounds, column 1 none.
    Tarvo::ModelResult& r = installResult(Tarvo::ModelStatus::Infeasible);
    r.basis = {5, 0};
    ASSERT_EQ(Tvx_writeProb(model, path("bounds.ilp").c_str()), 0);
    const std::string text = readText(dir.file("bounds.ilp"));
    EXPECT_EQ(text.substr(0, text.find("Minimize")),
              "\\Problem name: plant_IIS\n"
              "\\This is an infeasible LP file that contains only contradictory variable bounds.\n\n");
    EXPECT_NE(text.find("Bounds\n 0 <= c0 <= 10\nEnd\n"), std::string::npos) << text;
    EXPECT_NE(text.find("obj:\n"), std::string::npos) << text;

    // Three rows with marked bounds and two marked column bounds.
    const double lower[] = {1, -1e20, 2, 0}, upper[] = {1e20, 5, 2, 1e20};
    const int starts[] = {0, 1, 2, 4, 5};
    const int columns[] = {0, 1, 0, 1, 0};
    const double values[] = {1, 1, 1, 1, 1};
    ASSERT_EQ(Tvx_addRows(model, 4, lower, upper, starts, columns, values, nullptr), 0);
    Tarvo::ModelResult& marked = installResult(Tarvo::ModelStatus::Infeasible);
    marked.basis = {3, 2, 3, 2, 3, 0};  // columns first, then the four rows
    ASSERT_EQ(Tvx_writeProb(model, path("plant.ilp").c_str()), 0);
    const std::string counted = readText(dir.file("plant.ilp"));
    EXPECT_EQ(counted.substr(0, counted.find("\n\n")),
              "\\Problem name: plant_IIS\n"
              "\\This is an infeasible LP file that contains an IIS (3 row bounds and 2 column bounds).");
    // Rows keep only their marked sides; the unmarked fourth row is free and left out.
    EXPECT_NE(counted.find("Subject To\ndef_r_0000000000:  c0 >= 1\ndef_r_0000000001:  c1 <= 5\n"
                           "def_r_0000000002:  c0 + c1 >= 2\nBounds\n-inf <= c1 <= 10\nEnd\n"),
              std::string::npos)
        << counted;
}

TEST_F(ModelFiles, SdpaModelFillsTheStore) {
    const std::string truss1 = tarvexBenchFile("sdplib", "truss1.dat-s");
    // A model read before (held as problem data too) leaves nothing behind.
    ASSERT_EQ(Tvx_readProb(model, file("tiny.lp", kLpText).c_str()), 0);
    ASSERT_EQ(Tvx_readProb(model, truss1.c_str()), 0);
    Tarvo::Model& m = object();
    // The model holds the problem data alone; the store is built from it when asked for.
    EXPECT_TRUE(m.storeIsStale);
    EXPECT_EQ(m.store->columnCount(), 0);
    ASSERT_NE(m.problem, nullptr);
    EXPECT_EQ(m.problem->columnNames[22], "x22");
    // A solution file takes its names from the data, without building the store.
    ASSERT_EQ(Tvx_writeSoln(model, path("truss1.sol").c_str()), 0);
    const std::string sol = readText(path("truss1.sol"));
    EXPECT_NE(sol.find("NAME             : truss1.dat-s\n"), std::string::npos) << sol;
    EXPECT_NE(sol.find("x22"), std::string::npos) << sol;
    EXPECT_NE(sol.find("c5"), std::string::npos) << sol;
    EXPECT_TRUE(m.storeIsStale);
    // Neither are the sense and the result's attributes: only the model's counts need it.
    int value = -1;
    ASSERT_EQ(Tvx_getIntAttr(model, "IPM/NumIters", &value), -3002);
    ASSERT_EQ(Tvx_getIntAttr(model, "HasSolution", &value), 0);
    EXPECT_EQ(value, 0);
    ASSERT_EQ(Tvx_getIntAttr(model, "MinSense", &value), 0);
    EXPECT_EQ(value, 0);
    EXPECT_TRUE(m.storeIsStale);
    ASSERT_EQ(Tvx_getIntAttr(model, "NumVars", &value), 0);
    EXPECT_EQ(value, 23);
    EXPECT_FALSE(m.storeIsStale);
    // Blocks 2 2 2 2 2 2 1: the first has only diagonal entries and, with the last, becomes
    // a diagonal block (3 columns first); the other five are 2 x 2 matrix variables.
    EXPECT_EQ(Tvx_getNumRows(model), 6);
    EXPECT_EQ(Tvx_getNumCols(model), 3 + 5 * 4);
    EXPECT_EQ(Tvx_isMaxObjSense(model), 1);
    EXPECT_EQ(m.store->problemName(), "truss1.dat-s");
    EXPECT_EQ(m.store->objectiveName(), "obj");
    ASSERT_NE(m.store->columnCones(), nullptr);
    EXPECT_EQ(m.store->columnCones()[0].kind, 0);
    EXPECT_EQ(m.store->columnCones()[2].kind, 0);
    EXPECT_EQ(m.store->columnCones()[3], (Tarvo::ColumnCone{3, 0, 0, 0}));
    EXPECT_EQ(m.store->columnCones()[4], (Tarvo::ColumnCone{3, 0, 1, 0}));
    EXPECT_EQ(m.store->columnCones()[22], (Tarvo::ColumnCone{3, 4, 1, 1}));
    EXPECT_STREQ(m.store->columnName(3), "x3");
    EXPECT_STREQ(m.store->rowName(5), "c5");
    // The entry columns are the model's own: nothing folds them into matrix variables.
    EXPECT_EQ(m.store->expandedColumnCount(), 0);
    EXPECT_EQ(m.store->symMatCount(), 0);
    // The rebuilt store keeps the names indexed, and problem data built from it shares them.
    ASSERT_EQ(m.buildProblemData(), 0);
    ASSERT_NE(m.problem->columnNames.indexedPrefix(), nullptr);
    EXPECT_EQ(m.problem->columnNames.size(), 23u);
    EXPECT_EQ(Tvx_readProb(model, file("bad.dat-s", "1\n1\n2\n1\n0 1 3 1 2.5\n").c_str()), -1001);
}

}  // namespace

// MPS files keep every name whole, long ones included, and read back to them; a name the form
// cannot carry (a blank or a control character: the reader splits and ends names there; an
// empty name; a lone sign; a row named 'MARKER') is refused with a message that names it, and
// nothing is written.
TEST_F(ModelFiles, MpsFilesKeepEveryNameOrAreRefused) {
    struct Case {
        const char* problem;
        const char* column;  // of the two columns, the first
        const char* row;
        const char* refusal;  // null: the names read back
    };
    const Case cases[] = {
        {"a_long_problem_name1", "x", "r", nullptr},
        {"plain", "a_rather_long_column_name", "a_rather_long_row_name", nullptr},
        {"two words", "x", "r", "The problem name [two words] holds a blank"},
        {"two\nlines", "x", "r", "The problem name [two\nlines] holds a control character"},
        {"plain", "a b", "r", "The column name [a b] holds a blank"},
        {"plain", "col\tname", "r", "The column name [col\tname] holds a control character"},
        {"plain", "x", "row\nbreak", "The row name [row\nbreak] holds a control character"},
        // An empty name, which only the renaming calls give: a default name in its place would
        // read back as another model.
        {"plain", "", "r", "The name of column 0 is empty"},
        {"plain", "x", "", "The name of row 0 is empty"},
        // A lone sign joins the field after it; a line of the columns whose first row is
        // 'MARKER' is a marker line. The NAME line and a column's own field take both.
        {"-", "'MARKER'", "r", nullptr},
        {"plain", "-", "r", "The column name [-] holds only a sign"},
        {"plain", "x", "+", "The row name [+] holds only a sign"},
        {"plain", "x", "'MARKER'", "The row name ['MARKER'] holds the marker keyword"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem + std::string(" / ") + c.column + " / " + c.row);
        Tvx_Mdl* m = nullptr;
        ASSERT_EQ(Tvx_createMdl(&m), 0);
        Tvx_setLogToConsole(m, 0);
        std::string written;
        Tvx_setLogCallback(m, apitest::collectLine, &written);
        const int rows[] = {0};
        const double ones[] = {1.0};
        ASSERT_EQ(Tvx_addRow(m, 1, 1e20, 0, nullptr, nullptr, c.row), 0);
        ASSERT_EQ(Tvx_addCol(m, 0, 10, 1, 1, rows, ones, c.column, 0), 0);
        ASSERT_EQ(Tvx_addCol(m, 0, 10, 2, 1, rows, ones, "y", 0), 0);
        const int first[] = {0};
        ASSERT_EQ(Tvx_setColNames(m, 1, first, &c.column), 0);
        ASSERT_EQ(Tvx_setRowNames(m, 1, first, &c.row), 0);
        ASSERT_EQ(Tvx_setStrAttr(m, "ProbName", c.problem), 0);
        const std::string mps = path("names.mps");
        fs::remove(mps);
        if (c.refusal) {
            EXPECT_EQ(Tvx_writeProb(m, mps.c_str()), -1002);
            EXPECT_EQ(written, c.refusal + std::string(", which an MPS file cannot carry: nothing was written.\n"));
            EXPECT_FALSE(fs::exists(mps));
            Tvx_freeMdl(&m);
            continue;
        }
        ASSERT_EQ(Tvx_writeProb(m, mps.c_str()), 0);
        Tvx_freeMdl(&m);

        ASSERT_EQ(Tvx_createMdl(&m), 0);
        Tvx_setLogToConsole(m, 0);
        ASSERT_EQ(Tvx_readProb(m, mps.c_str()), 0);
        char text[64];
        ASSERT_EQ(Tvx_getStrAttr(m, "ProbName", sizeof text, text), 0);
        EXPECT_STREQ(text, c.problem);
        ASSERT_EQ(Tvx_getColName(m, 0, text, sizeof text, nullptr), 0);
        EXPECT_STREQ(text, c.column);
        ASSERT_EQ(Tvx_getRowName(m, 0, text, sizeof text, nullptr), 0);
        EXPECT_STREQ(text, c.row);
        EXPECT_EQ(Tvx_solveProb(m), 0);
        double objective = 0;
        ASSERT_EQ(Tvx_getRealAttr(m, "PrimalObjVal", &objective), 0);
        EXPECT_EQ(objective, 1.0);
        Tvx_freeMdl(&m);
    }
}

// In fixed form a name is the text of its columns, blanks inside it included (the blanks in
// front and behind are the field's): "X 1" and "X1" are two columns, "R 1" and "R1" two rows,
// each with its own entries and bounds, and the model solves to the optimum of the file as
// written. A line that does not keep the fixed fields is read as blank-separated fields, and
// is refused naming the line where its fields then do not fit. Written back, an MPS file cannot
// carry such a name and the writer refuses it naming it; an LP file carries the model with
// default names.
TEST_F(ModelFiles, FixedFormNamesKeepTheirBlanksAndNeverMergeTwoColumns) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> columns, rows;
        double optimum;
        std::string refusal;  // of the read, or of the MPS writer
    };
    const Case cases[] = {
        {"the reproducer: columns X 1 and X1",
         "NAME          FIXED2\nROWS\n N  COST\n G  R1\nCOLUMNS\n"
         "    X 1       COST               1.0   R1                 1.0\n"
         "    X1        COST               2.0   R1                 1.0\n"
         "RHS\n    RHS       R1                 3.0\nENDATA\n",
         {"X 1", "X1"}, {"R1"}, 3.0, "The column name [X 1] holds a blank"},
        {"rows R 1 and R1, a set name and a bound with blanks",
         "NAME          ROWS2\nROWS\n N  COST\n G  R 1\n G  R1\nCOLUMNS\n"
         "    X         COST               1.0   R 1                1.0\n"
         "    Y  1      COST              -1.0   R1                 1.0\n"
         "RHS\n    RHS 1     R 1                2.0   R1                 3.0\n"
         "BOUNDS\n UP BND 1     Y  1               4.0\nENDATA\n",
         {"X", "Y  1"}, {"R 1", "R1"}, -2.0, "The row name [R 1] holds a blank"},
        {"a name one column late and one ending early are the same name",
         "NAME          LATE\nROWS\n N  COST\n G  R1\n G  R2\nCOLUMNS\n"
         "     X1       COST               1.0   R1                 1.0\n"
         "    X1        R2                 1.0\n"
         "    Y         COST               3.0   R2                 1.0\n"
         "RHS\n    RHS       R1                 1.0   R2                 2.0\nENDATA\n",
         {"X1", "Y"}, {"R1", "R2"}, 2.0, ""},
        {"a name with a blank in a line with a tab",
         "NAME          TAB\nROWS\n N  COST\n G  R1\nCOLUMNS\n    X 1\tCOST  1.0  R1  1.0\nRHS\nENDATA\n",
         {}, {}, 0.0, "line 6: the value [COST] is not a number."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string mps = file("names.mps", c.text);
        Tvx_Mdl* m = nullptr;
        ASSERT_EQ(Tvx_createMdl(&m), 0);
        Tvx_setLogToConsole(m, 0);
        std::string written;
        Tvx_setLogCallback(m, apitest::collectLine, &written);
        if (c.columns.empty()) {
            EXPECT_EQ(Tvx_readProb(m, mps.c_str()), -1100);
            EXPECT_NE(written.find("[MPS ERROR]: " + c.refusal + "\n"), std::string::npos) << written;
            Tvx_freeMdl(&m);
            continue;
        }
        ASSERT_EQ(Tvx_readProb(m, mps.c_str()), 0);
        const auto names = [&](int count, auto get) {
            std::vector<std::string> out;
            char text[64];
            for (int k = 0; k < count; ++k) {
                EXPECT_EQ(get(m, k, text, int(sizeof text), nullptr), 0);
                out.push_back(text);
            }
            return out;
        };
        int columns = 0, rows = 0;
        ASSERT_EQ(Tvx_getIntAttr(m, "NumVars", &columns), 0);
        ASSERT_EQ(Tvx_getIntAttr(m, "NumConss", &rows), 0);
        EXPECT_EQ(names(columns, Tvx_getColName), c.columns);
        EXPECT_EQ(names(rows, Tvx_getRowName), c.rows);
        // The entries of the two columns are their own: no warning of a repeated entry.
        EXPECT_EQ(written.find("repeat"), std::string::npos) << written;
        ASSERT_EQ(Tvx_solveProb(m), 0);
        double objective = 0;
        ASSERT_EQ(Tvx_getRealAttr(m, "PrimalObjVal", &objective), 0);
        EXPECT_EQ(objective, c.optimum);

        const std::string back = path("back.mps"), lp = path("back.lp");
        fs::remove(back);
        written.clear();
        if (!c.refusal.empty()) {
            EXPECT_EQ(Tvx_writeProb(m, back.c_str()), -1002);
            EXPECT_EQ(written, c.refusal + ", which an MPS file cannot carry: nothing was written.\n");
            EXPECT_FALSE(fs::exists(back));
        } else {
            EXPECT_EQ(Tvx_writeProb(m, back.c_str()), 0);
        }
        EXPECT_EQ(Tvx_writeProb(m, lp.c_str()), 0);
        Tvx_freeMdl(&m);
        for (const std::string& again : {back, lp}) {
            if (!fs::exists(again)) continue;
            ASSERT_EQ(Tvx_createMdl(&m), 0);
            Tvx_setLogToConsole(m, 0);
            ASSERT_EQ(Tvx_readProb(m, again.c_str()), 0) << again;
            ASSERT_EQ(Tvx_getIntAttr(m, "NumVars", &columns), 0);
            EXPECT_EQ(size_t(columns), c.columns.size()) << again;
            ASSERT_EQ(Tvx_solveProb(m), 0);
            ASSERT_EQ(Tvx_getRealAttr(m, "PrimalObjVal", &objective), 0);
            EXPECT_EQ(objective, c.optimum) << again;
            Tvx_freeMdl(&m);
        }
    }
}

// A free row is written so that it reads back in its place (in MPS files not as a second N
// row, which the reader drops, moving the rows after it up). An objective coefficient or constant at the
// largest double, which the reader refuses (no finite objective could be reported), is refused
// at writing with a message naming it, and no file is made.
TEST_F(ModelFiles, MpsFilesKeepFreeRowsAndRefuseAnInfiniteObjective) {
    constexpr double kMax = std::numeric_limits<double>::max();
    struct Case {
        double cost, constant;
        const char* refusal;  // null: the model reads back
    };
    const Case cases[] = {
        {1, 0, nullptr},
        {-kMax, 0, "The objective coefficient of column [x] is -1.79769e+308"},
        {kMax, 0, "The objective coefficient of column [x] is 1.79769e+308"},
        {1, -kMax, "The objective constant is -1.79769e+308"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cost);
        SCOPED_TRACE(c.constant);
        Tvx_Mdl* m = nullptr;
        ASSERT_EQ(Tvx_createMdl(&m), 0);
        Tvx_setLogToConsole(m, 0);
        std::string written;
        Tvx_setLogCallback(m, apitest::collectLine, &written);
        // Rows [1, inf), free, (-inf, 2]; x has an entry in each.
        ASSERT_EQ(Tvx_addRow(m, 1, 1e20, 0, nullptr, nullptr, "low"), 0);
        ASSERT_EQ(Tvx_addRow(m, -1e20, 1e20, 0, nullptr, nullptr, "loose"), 0);
        ASSERT_EQ(Tvx_addRow(m, -1e20, 2, 0, nullptr, nullptr, "high"), 0);
        const int rows[] = {0, 1, 2};
        const double entries[] = {1, 2, 3};
        ASSERT_EQ(Tvx_addCol(m, 0, 10, c.cost, 3, rows, entries, "x", 0), 0);
        Tvx_setObjOffset(m, c.constant);
        const std::string mps = path("free.mps");
        fs::remove(mps);
        if (c.refusal) {
            EXPECT_EQ(Tvx_writeProb(m, mps.c_str()), -1002);
            EXPECT_EQ(written, c.refusal + std::string(", which an MPS file cannot carry as a finite objective: "
                                                       "nothing was written.\n"));
            EXPECT_FALSE(fs::exists(mps));
            Tvx_freeMdl(&m);
            continue;
        }
        // LP files keep free rows too (as ">= -1e20").
        const std::string lp = path("free.lp");
        ASSERT_EQ(Tvx_writeProb(m, mps.c_str()), 0);
        ASSERT_EQ(Tvx_writeProb(m, lp.c_str()), 0);
        Tvx_freeMdl(&m);
        for (const std::string& file : {mps, lp}) {
            SCOPED_TRACE(file);
            ASSERT_EQ(Tvx_createMdl(&m), 0);
            Tvx_setLogToConsole(m, 0);
            ASSERT_EQ(Tvx_readProb(m, file.c_str()), 0);
            ASSERT_EQ(Tvx_getNumRows(m), 3) << readText(file);
            char text[64];
            ASSERT_EQ(Tvx_getRowName(m, 1, text, sizeof text, nullptr), 0);
            EXPECT_STREQ(text, "loose");
            double lhs[3], rhs[3], read[3];
            Tvx_getLhss(m, 3, rows, lhs);
            Tvx_getRhss(m, 3, rows, rhs);
            EXPECT_EQ(std::vector<double>(lhs, lhs + 3), std::vector<double>({1, -1e20, -1e20}));
            EXPECT_EQ(std::vector<double>(rhs, rhs + 3), std::vector<double>({1e20, 1e20, 2}));
            const int column[] = {0, 0, 0};
            Tvx_getElements(m, 3, rows, column, read);
            EXPECT_EQ(std::vector<double>(read, read + 3), std::vector<double>({1, 2, 3}));
            Tvx_freeMdl(&m);
        }
    }
}

namespace {

// min x0 with x1 = x2 = 1 and (x0, x1, x2) in a quadratic cone.
const char* const kConeMps =
    "NAME  cone FREE\nROWS\n N  obj\n E  r1\n E  r2\nCOLUMNS\n    x0  obj  1\n    x1  r1  1\n"
    "    x2  r2  1\nRHS\n    rhs  r1  1  r2  1\nBOUNDS\n FR bnd x1\n FR bnd x2\nCSECTION  K1  0  QUAD\n"
    "    x0\n    x1\n    x2\nENDATA\n";

}  // namespace

// An LP file holds the linear part and integrality only. An objective with a quadratic part in
// brackets is refused at reading, naming the line, instead of being read as linear terms; a
// quadratic objective, quadratic constraints, cones and matrix variables are refused at
// writing, with a message, and no file is made. MPS files hold all but matrix variables.
TEST_F(ModelFiles, LpFilesRefuseWhatTheyCannotHold) {
    for (const char* text : {"Minimize\n obj: x + y + [ x^2 + y^2 ] / 2\nSubject To\n c1: x + y >= 1\nEnd\n",
                             "Minimize\n obj: x\nSubject To\n c1: x + [ x ^ 2 ] <= 1\nEnd\n",
                             "Minimize\n obj: x + 3 x^2\nSubject To\n c1: x >= 1\nEnd\n"}) {
        SCOPED_TRACE(text);
        log.clear();
        const std::string lp = file("quadratic.lp", text);
        EXPECT_EQ(Tvx_readProb(model, lp.c_str()), -1100);
        EXPECT_NE(log.find("LP file, line "), std::string::npos) << log;
        EXPECT_NE(log.find(" (a quadratic term): quadratic objectives and constraints are not read from LP files.\n"),
                  std::string::npos)
            << log;
        EXPECT_EQ(Tvx_getNumCols(model), 0);
    }
    log.clear();
    EXPECT_EQ(Tvx_readProb(model, file("q.lp", "Minimize\n obj: x + [ x^2 ] / 2\nSt\n c: x >= 1\nEnd\n").c_str()),
              -1100);
    EXPECT_NE(log.find("LP file, line 2: \"[\" (a quadratic term)"), std::string::npos) << log;

    auto refusedAsLp = [&](const char* what) {
        SCOPED_TRACE(what);
        log.clear();
        const std::string lp = path("out.lp");
        EXPECT_EQ(Tvx_writeProb(model, lp.c_str()), -1002);
        EXPECT_EQ(log, std::string("The model holds ") + what + ", which an LP file cannot hold: nothing was written.\n");
        EXPECT_FALSE(fs::exists(lp));
    };
    // A quadratic objective, then quadratic constraints.
    addColumns(2);
    const int starts[] = {0, 2}, columns[] = {0, 1};
    const double values[] = {1, 1}, lower[] = {1}, upper[] = {1e20};
    ASSERT_EQ(Tvx_addRows(model, 1, lower, upper, starts, columns, values, nullptr), 0);
    const int i[] = {0, 1}, j[] = {0, 1};
    const double q[] = {1, 1};
    ASSERT_EQ(Tvx_setQuadraticElements(model, 2, i, j, q), 0);
    refusedAsLp("a quadratic objective");
    ASSERT_EQ(Tvx_deleteAllQuadraticElements(model), 0);
    ASSERT_EQ(Tvx_setQuadraticConstraintKElements(model, 2, 0, i, j, q), 0);
    refusedAsLp("quadratic constraints");
    ASSERT_EQ(Tvx_writeProb(model, path("qc.mps").c_str()), 0);
    EXPECT_NE(readText(dir.file("qc.mps")).find("QCMATRIX"), std::string::npos);

    // Cones: refused as LP, kept by MPS (the file reads back with the same cone).
    ASSERT_EQ(Tvx_readProb(model, file("cone.mps", kConeMps).c_str()), 0);
    refusedAsLp("second-order cones");
    const std::string again = path("again.mps");
    ASSERT_EQ(Tvx_writeProb(model, again.c_str()), 0);
    EXPECT_NE(readText(again).find("CSECTION      K0000000  0              QUAD\n    x0\n    x1\n    x2\n"),
              std::string::npos)
        << readText(again);
    ASSERT_EQ(Tvx_readProb(model, again.c_str()), 0);
    ASSERT_EQ(object().problem->modelType(), Tarvo::ModelType::Conic);
    const auto& cones = dynamic_cast<const Tarvo::ConicProblemData&>(*object().problem).columnCones;
    EXPECT_EQ(cones[0], (Tarvo::ColumnCone{1, 0, 0, 3}));
    EXPECT_EQ(cones[2], (Tarvo::ColumnCone{1, 0, 1, 3}));

    // Matrix variables: neither form holds them.
    const std::string truss1 = tarvexBenchFile("sdplib", "truss1.dat-s");
    ASSERT_EQ(Tvx_readProb(model, truss1.c_str()), 0);
    refusedAsLp("matrix variables");
    log.clear();
    EXPECT_EQ(Tvx_writeProb(model, path("sdp.mps").c_str()), -1002);
    EXPECT_EQ(log, "The model holds matrix variables, which an MPS file cannot hold: nothing was written.\n");
    EXPECT_FALSE(fs::exists(dir.file("sdp.mps")));
    // The same for its problem data, which otherwise writes the columns without their matrices.
    ASSERT_EQ(object().buildProblemData(), 0);
    ASSERT_EQ(object().problem->modelType(), Tarvo::ModelType::Semidefinite);
    EXPECT_THROW(object().problem->writeMps(dir.file("sdp.mps")), Tarvo::FileWriteException);
    EXPECT_THROW(object().problem->writeLp(dir.file("sdp.lp")), Tarvo::FileWriteException);
    EXPECT_FALSE(fs::exists(dir.file("sdp.mps")));
}

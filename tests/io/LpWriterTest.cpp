// LP writer: layout, numbers, bounds, type lists and the writer switches.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "core/Exceptions.h"
#include "io/LpTestSupport.h"
#include "io/MpsProblemData.h"
#include "model/ProblemData.h"

namespace Tarvo {
namespace {

using namespace iotest;

void name(LpFileModel& m, std::vector<const char*> rows, std::vector<const char*> columns) {
    m.setNames(rows.data(), columns.data());
}

TEST(LpWriter, WholeFileLayout) {
    LpFileModel m;
    // Rows: ranged 0 <= x + y <= 4, x - w = 2, z >= 1, free x + z.
    loadDense(m, 4, 4, {1, 1, 0, 0, 1, 0, 0, -1, 0, 0, 1, 0, 1, 0, 1, 0}, {0, -kLpInf, 0, -5},
              {kLpInf, kLpInf, 3, kLpInf}, {3, 1, -1, -2.5}, {0, 2, 1, -kLpInf},
              {4, 2, kLpInf, kLpInf});
    assignCString(m.problemNameField(), "demo");
    name(m, {"c1", "bal", "zmin", "spare", "obj"}, {"x", "y", "z", "w"});
    m.setObjectiveConstant(-7);
    m.setMaximise(true);
    EXPECT_EQ(writtenText(m),
              "\\Problem name: demo\n\n"
              "Maximize\n"
              "obj: 3 x + y - z -2.5 w -7\n"
              "Subject To\n"
              "c1:  x + y <= 4\n"
              "c1_low: x + y >= 0\n"
              "bal:  x - w = 2\n"
              "zmin:  z >= 1\n"
              "spare:  x + z >= -inf\n"
              "Bounds\n"
              " y Free\n"
              " 0 <= z <= 3\n"
              " -5 <= w <= inf\n"
              "End\n");
}

TEST(LpWriter, NumbersReadBackExactly) {
    // Values near integers, tiny coefficients and bounds keep every digit.
    LpFileModel m;
    loadDense(m, 1, 4, {0.000009, 2.000004, 1.0000001, 0.1}, {1e-6, 0, 0, 0},
              {kLpInf, 1.0 / 3.0, 1e21, 2.5e-300}, {1e-300, -1.0000001, 123456789012, 0},
              {-kLpInf}, {1e15});
    name(m, {"r", "obj"}, {"a", "b", "c", "d"});
    const std::string text = writtenText(m);
    EXPECT_NE(text.find("obj: 1e-300 a -1.0000001 b + 123456789012 c\n"), std::string::npos) << text;
    EXPECT_NE(text.find("r:  9e-06 a + 2.000004 b + 1.0000001 c + 0.1 d <= 1000000000000000\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(" 1e-06 <= a <= inf\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" 0 <= b <= 0.3333333333333333\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" 0 <= c <= 1e+21\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" 0 <= d <= 2.5e-300\n"), std::string::npos) << text;
}

TEST(LpWriter, BoundLines) {
    LpFileModel m;
    loadDense(m, 1, 5, {1, 1, 1, 1, 1}, {-kLpInf, 0, -5, -kLpInf, 2}, {kLpInf, kLpInf, kLpInf, 3, 2},
              {0, 0, 0, 0, 0}, {-kLpInf}, {1});
    name(m, {"r", "obj"}, {"x", "p", "q", "u", "f"});
    const std::string text = writtenText(m);
    const size_t bounds = text.find("Bounds\n");
    ASSERT_NE(bounds, std::string::npos);
    EXPECT_EQ(text.substr(bounds),
              "Bounds\n x Free\n -5 <= q <= inf\n-inf <= u <= 3\n 2 <= f <= 2\nEnd\n");
}

TEST(LpWriter, LineBreaksEveryTenTerms) {
    LpFileModel m;
    std::vector<double> ten(10, 2.0), zeros(10, 0.0), upper(10, kLpInf);
    loadDense(m, 1, 10, ten, zeros, upper, ten, {-kLpInf}, {5});
    m.setNames(nullptr, nullptr);
    const std::string text = writtenText(m);
    // Without installed names: rows c%d, objective obj, columns v%d.
    EXPECT_NE(text.find("obj: 2 v0 + 2 v1 + 2 v2 + 2 v3 + 2 v4 + 2 v5 + 2 v6 + 2 v7 + 2 v8 + 2 v9\n"
                        "Subject To\n"
                        "c0:  2 v0 + 2 v1 + 2 v2 + 2 v3 + 2 v4 + 2 v5 + 2 v6 + 2 v7 + 2 v8 + 2 v9\n"
                        " <= 5\n"),
              std::string::npos)
        << text;
}

TEST(LpWriter, IntegerAndSemiContinuousLists) {
    LpFileModel m;
    const int n = 14;
    std::vector<double> ones(n, 1.0), zeros(n, 0.0), upper(n, 10.0);
    std::vector<uint8_t> types(n, LpFileModel::kInteger);
    types[12] = LpFileModel::kSemiContinuous;
    types[13] = LpFileModel::kSemiContinuousInteger;
    types[0] = LpFileModel::kContinuous;
    loadDense(m, 1, n, ones, zeros, upper, zeros, {-kLpInf}, {100}, types.data());
    std::vector<std::string> names;
    std::vector<const char*> pointers;
    for (int j = 0; j < n; ++j) names.push_back("i" + std::to_string(j));
    for (const auto& s : names) pointers.push_back(s.c_str());
    const char* rows[] = {"r", "obj"};
    m.setNames(rows, pointers.data());
    const std::string text = writtenText(m);
    // Eleven integer columns plus the semi-continuous integer one: ten names, then two.
    EXPECT_NE(text.find("Integers\ni1 i2 i3 i4 i5 i6 i7 i8 i9 i10 \ni11 i13 \n"
                        "Semis\ni12 i13 \nEnd\n"),
              std::string::npos)
        << text;
}

TEST(LpWriter, EmptyObjectiveConstantAndProblemName) {
    LpFileModel m;
    loadDense(m, 1, 1, {1}, {0}, {kLpInf}, {0}, {1}, {kLpInf});
    m.setNames(nullptr, nullptr);
    EXPECT_NE(writtenText(m).find("Minimize\nobj:\nSubject To\n"), std::string::npos);
    m.setObjectiveConstant(5);
    EXPECT_NE(writtenText(m).find("Minimize\nobj: 5\nSubject To\n"), std::string::npos);
    // Every line of a multi-line name stays a comment line.
    assignCString(m.problemNameField(), "first\nMaximize\n\\kept");
    EXPECT_EQ(writtenText(m).substr(0, 47), "\\Problem name: first\n\\Maximize\n\\kept\n\nMinimize\n");
}

TEST(LpWriter, ColumnsMentionedNowhereElseAreDeclared) {
    LpFileModel m;
    loadDense(m, 1, 3, {1, 0, 0}, {0, 0, 0}, {kLpInf, kLpInf, kLpInf}, {0, 0, 0}, {-kLpInf}, {1});
    name(m, {"r", "obj"}, {"used", "idle", "idle2"});
    const std::string text = writtenText(m);
    EXPECT_NE(text.find("Bounds\n idle >= 0\n idle2 >= 0\nEnd\n"), std::string::npos) << text;
}

TEST(LpWriter, SwitchesLeaveOutFreeRowsAndFreeEmptyColumns) {
    LpFileModel m;
    loadDense(m, 2, 3, {1, 1, 0, 1, 0, 0}, {0, -kLpInf, -kLpInf}, {1, kLpInf, kLpInf}, {0, 0, 0},
              {-kLpInf, 1}, {kLpInf, kLpInf});
    testing::internal::CaptureStdout();
    name(m, {"free", "keep", "obj"}, {"a", "b", "c"});  // "free" is reserved: default row names
    testing::internal::GetCapturedStdout();
    m.setWriteFreeRows(0);
    m.setWriteFreeColumns(0);
    const std::string text = writtenText(m);
    EXPECT_EQ(text.find("c0:"), std::string::npos) << text;
    EXPECT_NE(text.find("c1:  a >= 1\n"), std::string::npos) << text;
    // b has an entry only in the free row, c none: both are left out.
    EXPECT_NE(text.find("Bounds\n 0 <= a <= 1\nEnd\n"), std::string::npos) << text;
}

// The reader takes a "<=" row followed by a ">=" row of its name with "_low" and the same
// terms for one ranged row. Rows that could read back that way are written under default
// names and read back apart; a ranged row's own pair still reads back as the one row.
TEST(LpWriter, RowsThatWouldMergeOnReadingKeepApart) {
    struct Case {
        const char* what;
        std::vector<double> lower, upper;  // of the rows c1, c1_low
        bool defaults;
    };
    const Case cases[] = {
        {"<= row and >= row of its _low name", {-kLpInf, 0}, {4, kLpInf}, true},
        {"<= row and = row of its _low name", {-kLpInf, 0}, {4, 0}, false},
        {">= row and >= row of its _low name", {1, 0}, {kLpInf, kLpInf}, false},
        {"ranged row and a row of its _low name", {1, 0}, {4, kLpInf}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LpFileModel m;
        loadDense(m, 2, 2, {1, 1, 1, 1}, {0, 0}, {kLpInf, kLpInf}, {3, 2}, c.lower, c.upper);
        name(m, {"c1", "c1_low", "obj"}, {"x", "y"});
        TempDir dir;
        writeLpFile(m, dir.file("m.lp"), true);
        LpFileModel back;
        readLp(back, dir.file("m.lp"));
        ASSERT_EQ(back.rowCount(), 2) << readText(dir.file("m.lp"));
        EXPECT_EQ(rowNames(back), c.defaults ? (std::vector<std::string>{"c0", "c1", "obj"})
                                             : (std::vector<std::string>{"c1", "c1_low", "obj"}));
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(back.rowLower()[i], c.lower[size_t(i)]) << i;
            EXPECT_EQ(back.rowUpper()[i], c.upper[size_t(i)]) << i;
        }
    }
    LpFileModel ranged;
    loadDense(ranged, 1, 2, {1, 1}, {0, 0}, {kLpInf, kLpInf}, {3, 2}, {1}, {4});
    name(ranged, {"c1", "obj"}, {"x", "y"});
    TempDir dir;
    writeLpFile(ranged, dir.file("r.lp"), true);
    EXPECT_NE(readText(dir.file("r.lp")).find("c1:  x + y <= 4\nc1_low: x + y >= 1\n"), std::string::npos);
    LpFileModel back;
    readLp(back, dir.file("r.lp"));
    ASSERT_EQ(back.rowCount(), 1);
    EXPECT_EQ(rowNames(back), (std::vector<std::string>{"c1", "obj"}));
    EXPECT_EQ(back.rowLower()[0], 1);
    EXPECT_EQ(back.rowUpper()[0], 4);
}

TEST(LpWriter, UnwritableTargetFailsAndKeepsExistingFile) {
    LpFileModel m;
    loadDense(m, 1, 1, {1}, {0}, {1}, {1}, {0}, {1});
    EXPECT_THROW(writeLpFile(m, "/nonexistent-dir/model.lp", true), FileWriteException);
    TempDir dir;
    writeText(dir.file("keep.lp"), "old");
    ::chmod(dir.path().c_str(), 0500);
    if (::access(dir.file("probe").c_str(), F_OK) != 0 && ::geteuid() != 0) {
        EXPECT_THROW(writeLpFile(m, dir.file("keep.lp"), true), FileWriteException);
        EXPECT_EQ(readText(dir.file("keep.lp")), "old");
    }
    ::chmod(dir.path().c_str(), 0700);
}

// Problem data writes itself as LP only when the linear part and integrality are all it holds.
TEST(LpWriter, ProblemDataWithAQuadraticPartOrConesIsRefused) {
    const std::string head = "NAME  q FREE\nROWS\n N  obj\n L  r\nCOLUMNS\n    x  r  1\n    y  r  1\n"
                             "    z  r  1\nRHS\n";
    const std::pair<const char*, const char*> cases[] = {
        {"QUADOBJ\n    x  x  1\n", "a quadratic objective"},
        {"QCMATRIX   r\n    x  x  1\n", "quadratic constraints"},
        {"CSECTION  K1  0  QUAD\n    x\n    y\n    z\n", "second-order cones"},
    };
    for (const auto& [section, parts] : cases) {
        SCOPED_TRACE(parts);
        TempDir dir;
        writeText(dir.file("m.mps"), head + section + "ENDATA\n");
        const auto data = readMpsProblemData(dir.file("m.mps"));
        try {
            data->writeLp(dir.file("m.lp"));
            ADD_FAILURE() << "written";
        } catch (const FileWriteException& e) {
            EXPECT_EQ(e.what(), std::string("The model holds ") + parts +
                                    ", which an LP file cannot hold: nothing was written.");
        }
        EXPECT_NE(::access(dir.file("m.lp").c_str(), F_OK), 0);
        data->writeMps(dir.file("again.mps"));  // MPS holds them
        EXPECT_EQ(readMpsProblemData(dir.file("again.mps"))->modelType(), data->modelType());
    }
}

}  // namespace
}  // namespace Tarvo

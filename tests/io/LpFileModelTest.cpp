// LP file model: name rules, default names, the name index and the row senses.
#include <gtest/gtest.h>

#include "core/Exceptions.h"
#include "io/LpTestSupport.h"

namespace Tarvo {
namespace {

using namespace iotest;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Two rows (the first ranged) over two columns.
void loadTwoByTwo(LpFileModel& m) {
    loadDense(m, 2, 2, {1, 1, 1, -1}, {0, 0}, {kLpInf, kLpInf}, {1, 1}, {0, -kLpInf}, {4, 2});
}

std::vector<std::string> installed(LpFileModel& m, std::vector<const char*> rows,
                                   std::vector<const char*> columns, std::string& printed) {
    CaptureStdout();
    m.setNames(rows.empty() ? nullptr : rows.data(), columns.empty() ? nullptr : columns.data());
    printed = GetCapturedStdout();
    std::vector<std::string> all = rowNames(m);
    for (const auto& c : columnNames(m)) all.push_back(c);
    return all;
}

const char* const kRowWarning =
    "WARNING: Row names are not valid for LP file -- will use default row names.\n";
const char* const kColumnWarning =
    "WARNING: Column names are not valid for LP file -- will use default column names.\n";

TEST(LpNames, ValidNamesAreInstalled) {
    LpFileModel m;
    loadTwoByTwo(m);
    std::string printed;
    EXPECT_EQ(installed(m, {"cap", "demand", "cost"}, {"x", "y"}, printed),
              (std::vector<std::string>{"cap", "demand", "cost", "x", "y"}));
    EXPECT_EQ(printed, "");
    EXPECT_STREQ(m.rowName(2), "cost");  // the index after the last row is the objective
    EXPECT_EQ(m.findName("demand", LpFileModel::RowList), 1);
    EXPECT_EQ(m.findName("y", LpFileModel::ColumnList), 1);
    EXPECT_EQ(m.findName("z", LpFileModel::ColumnList), -1);
    EXPECT_EQ(m.rowName(3), nullptr);
}

TEST(LpNames, RepeatedNamesAndLowClashesGiveDefaultsSilently) {
    struct Case {
        std::vector<const char*> rows, columns;
        std::vector<std::string> expected;
    } cases[] = {
        {{"r1", "r1", "obj"}, {"x", "y"}, {"c0", "c1", "obj", "x", "y"}},
        {{"r1", "obj", "obj"}, {"x", "y"}, {"c0", "c1", "obj", "x", "y"}},
        // cap is ranged, so cap_low would be written twice
        {{"cap", "cap_low", "cost"}, {"x", "y"}, {"c0", "c1", "obj", "x", "y"}},
        {{"a", "b", "cost"}, {"x", "x"}, {"a", "b", "cost", "x0", "x1"}},
    };
    for (const auto& c : cases) {
        LpFileModel m;
        loadTwoByTwo(m);
        std::string printed;
        EXPECT_EQ(installed(m, c.rows, c.columns, printed), c.expected) << c.rows[0];
        EXPECT_EQ(printed, "");
    }
}

TEST(LpNames, InvalidNamesGiveDefaultsWithWarning) {
    for (const char* bad : {"2x", ".5", "x[1]", "free", "Bounds", "a b", "x:y", "x/y", "x+y", "INF",
                            "st", "Subject", "such", "bin", "GEN", "x-y", "x\\y", ""}) {
        LpFileModel m;
        loadTwoByTwo(m);
        std::string printed;
        EXPECT_EQ(installed(m, {"a", "b", "cost"}, {"x", bad}, printed),
                  (std::vector<std::string>{"a", "b", "cost", "x0", "x1"}))
            << bad;
        EXPECT_EQ(printed, kColumnWarning) << bad;
        printed.clear();
        EXPECT_EQ(installed(m, {bad, "b", "cost"}, {}, printed)[0], "c0") << bad;
        EXPECT_EQ(printed, kRowWarning) << bad;
    }
}

TEST(LpNames, RuleCodesAndLengthLimits) {
    LpFileModel m;
    loadTwoByTwo(m);  // row 0 is ranged, row 1 is not
    const std::string n96(96, 'a'), n97(97, 'a'), n100(100, 'b'), n101(101, 'b');
    auto rows = [&](const std::string& r0, const std::string& r1) {
        const char* names[] = {r0.c_str(), r1.c_str(), "obj"};
        return m.checkNames(names, 3, true);
    };
    EXPECT_EQ(rows(n96, n100), 0);
    EXPECT_EQ(rows(n97, "b"), 1);  // the ranged row keeps room for "_low"
    EXPECT_EQ(rows("a", n101), 1);
    const char* columns[] = {"9lives", "ok", "semi", "a&b", nullptr};
    EXPECT_EQ(m.checkNames(columns, 1, false), 2);
    EXPECT_EQ(m.checkNames(columns, 3, false), 4);
    EXPECT_EQ(m.checkNames(columns + 3, 1, false), 0);
    EXPECT_EQ(m.checkNames(columns + 4, 1, false), 5);
    EXPECT_EQ(m.checkNames(columns, 4, false), 4);  // the code of the last failing name
    const char* allowed[] = {"\"!#$%&(),.;?@_'`{|}~zZ09"};
    EXPECT_EQ(m.checkNames(allowed, 1, false), 0);
    const char* twoRows[] = {"a", "b"};
    EXPECT_THROW(m.checkNames(twoRows, 2, true), FormatException);
}

TEST(LpNames, LoadingOtherSizesRetiresNames) {
    LpFileModel m;
    loadTwoByTwo(m);
    std::string printed;
    installed(m, {"a", "b", "cost"}, {"x", "y"}, printed);
    loadDense(m, 1, 2, {1, 1}, {0, 0}, {1, 1}, {0, 0}, {0}, {1});
    EXPECT_EQ(m.rowName(0), nullptr);
    EXPECT_STREQ(m.columnName(1), "y");  // the columns still fit
    EXPECT_EQ(installed(m, {"only", "goal"}, {}, printed),
              (std::vector<std::string>{"only", "goal", "x", "y"}));
}

TEST(LpNames, DefaultNamesWithoutRowNames) {
    LpFileModel m;
    loadTwoByTwo(m);
    m.setNames(nullptr, nullptr);
    EXPECT_STREQ(m.rowName(2), "obj");
    m.useDefaultRowNames();
    m.useDefaultColumnNames();
    EXPECT_EQ(rowNames(m), (std::vector<std::string>{"c0", "c1", "obj"}));
    EXPECT_EQ(columnNames(m), (std::vector<std::string>{"x0", "x1"}));
}

TEST(LpNames, IndexDropsLaterDuplicatesAndGrowsWhenNamesAreAdded) {
    LpFileModel m;
    std::vector<std::string> names;
    for (int k = 0; k < 500; ++k) names.push_back("n" + std::to_string(k % 300));
    std::vector<const char*> pointers;
    for (const auto& n : names) pointers.push_back(n.c_str());
    m.buildNameIndex(pointers.data(), 500, LpFileModel::ColumnList);
    for (int k = 0; k < 300; ++k)
        ASSERT_EQ(m.findName(("n" + std::to_string(k)).c_str(), LpFileModel::ColumnList), k);
    // Far more names than the table was built for.
    for (int k = 300; k < 5000; ++k)
        ASSERT_EQ(m.addName(("n" + std::to_string(k)).c_str(), LpFileModel::ColumnList), k);
    for (int k = 0; k < 5000; ++k)
        ASSERT_EQ(m.findName(("n" + std::to_string(k)).c_str(), LpFileModel::ColumnList), k);
    // A list that was never built also takes names.
    EXPECT_EQ(m.addName("first", LpFileModel::RowList), 0);
    EXPECT_EQ(m.findName("first", LpFileModel::RowList), 0);
}

TEST(LpFileModel, RowSensesAndColumnMatrix) {
    LpFileModel m;
    loadDense(m, 5, 1, {1, 2, 3, 4, 5}, {0}, {1}, {0}, {1, 1, 1, -kLpInf, -kLpInf},
              {1, 2, kLpInf, 3, kLpInf});
    EXPECT_STREQ(m.rowSenses(), "ERGLN");
    const CompressedSparseMatrix* a = m.columnMatrix();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->numRows, 5);
    EXPECT_EQ(a->numColumns, 1);
    EXPECT_EQ(a->values, (std::vector<double>{1, 2, 3, 4, 5}));
    EXPECT_EQ(m.rowMatrix()->numColumns, 5);  // stored transposed: one matrix column per row
}

}  // namespace
}  // namespace Tarvo

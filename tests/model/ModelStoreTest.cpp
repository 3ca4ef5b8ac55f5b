#include <gtest/gtest.h>

#include <cfloat>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/Exceptions.h"
#include "core/Logging.h"
#include "model/ModelStore.h"

using namespace Tarvo;

namespace {

using Ints = std::vector<int32_t>;
using Doubles = std::vector<double>;

void addColumn(ModelStore& s, Ints rows, Doubles vals, const char* name = nullptr) {
    s.addColumn(static_cast<int32_t>(rows.size()), rows.data(), vals.data(), 0.0, DBL_MAX, 0.0,
                name, false, true);
}

void addRow(ModelStore& s, Ints cols, Doubles vals, const char* name = nullptr) {
    s.addRow(static_cast<int32_t>(cols.size()), cols.data(), vals.data(), -DBL_MAX, DBL_MAX, name,
             true);
}

}  // namespace

TEST(ModelStore, DefaultNamesShareOneCounter) {
    ModelStore s;
    addRow(s, {}, {}, "r1");
    addColumn(s, {}, {});
    addRow(s, {}, {});
    EXPECT_STREQ(s.rowName(0), "r1");
    EXPECT_STREQ(s.columnName(0), "def_c_0000000000");
    EXPECT_STREQ(s.rowName(1), "def_r_0000000001");
    EXPECT_EQ(s.rowIndex("def_r_0000000001"), 1);
    EXPECT_EQ(s.columnIndex("r1"), -1);
}

TEST(ModelStore, DuplicateAndEmptyNamesGetDefaultNames) {
    ModelStore s;
    addColumn(s, {}, {}, "x");
    testing::internal::CaptureStdout();
    addColumn(s, {}, {}, "x");
    addColumn(s, {}, {}, "");
    addRow(s, {}, {}, "r");
    addRow(s, {}, {}, "r");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "WARNING: Duplicate column name: x\n"
              "       : Default column name will be used.\n"
              "WARNING: Duplicate row name: r\n"
              "       : Default row name will be used.\n");
    EXPECT_STREQ(s.columnName(1), "def_c_0000000000");
    EXPECT_STREQ(s.columnName(2), "def_c_0000000001");
    EXPECT_STREQ(s.rowName(1), "def_r_0000000002");

    // Renaming: the same name is kept, a taken one is refused, null gives a default.
    s.setColumnName(0, "x");
    EXPECT_STREQ(s.columnName(0), "x");
    testing::internal::CaptureStdout();
    s.setColumnName(1, "x");
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Duplicate column name: x"),
              std::string::npos);
    EXPECT_STREQ(s.columnName(1), "def_c_0000000003");
    s.setRowName(0, nullptr);
    EXPECT_STREQ(s.rowName(0), "def_r_0000000004");
    EXPECT_EQ(s.rowIndex("r"), -1);
}

TEST(ModelStore, DefaultNameNeverDuplicatesAGivenName) {
    ModelStore s;
    addColumn(s, {}, {}, "def_c_0000000000");
    addColumn(s, {}, {}, "def_c_0000000002");
    addColumn(s, {}, {});
    addColumn(s, {}, {});
    EXPECT_STREQ(s.columnName(2), "def_c_0000000001");
    EXPECT_STREQ(s.columnName(3), "def_c_0000000003");
    for (int j = 0; j < 4; ++j) EXPECT_EQ(s.columnIndex(s.columnName(j)), j);
}

TEST(ModelStore, AddColumnCreatesRowsAndSortsEntries) {
    ModelStore s;
    for (int i = 0; i < 3; ++i) addRow(s, {}, {});
    addColumn(s, {7, 2, 5}, {70, 20, 50});
    EXPECT_EQ(s.rowCount(), 8);
    EXPECT_STREQ(s.columnName(0), "def_c_0000000003");
    EXPECT_STREQ(s.rowName(3), "def_r_0000000004");
    EXPECT_STREQ(s.rowName(7), "def_r_0000000008");
    EXPECT_EQ(s.rowLower(5), -DBL_MAX);
    EXPECT_EQ(s.rowUpper(5), DBL_MAX);
    EXPECT_EQ(s.rowOfKind(7, RowKind::Linear), 7);
    std::unique_ptr<CompressedSparseMatrix> m;
    s.buildColumnMatrix(m);
    EXPECT_EQ(m->numRows, 8);
    EXPECT_EQ(m->rowIndices, (Ints{2, 5, 7}));
    EXPECT_EQ(m->values, (Doubles{20, 50, 70}));

    addRow(s, {4, 1}, {41, 11});
    EXPECT_EQ(s.columnCount(), 5);
    EXPECT_EQ(s.getElement(8, 4), 41);
    EXPECT_EQ(s.getElement(8, 1), 11);
}

TEST(ModelStore, BadIndexListsAreRefusedWithoutChange) {
    ModelStore s;
    addColumn(s, {0, 1}, {1, 2}, "a");
    for (const Ints& bad : {Ints{-1}, Ints{2, 2}, Ints{3, 0, 3}}) {
        Doubles vals(bad.size(), 1.0);
        EXPECT_THROW(s.addColumn(static_cast<int32_t>(bad.size()), bad.data(), vals.data(), 0, 1, 0,
                                 "b", false, true),
                     ErrorException);
        EXPECT_THROW(s.addRow(static_cast<int32_t>(bad.size()), bad.data(), vals.data(), 0, 1, "b",
                              true),
                     ErrorException);
    }
    EXPECT_THROW(s.addColumn(-1, nullptr, nullptr, 0, 1, 0, "b", false, true), ErrorException);
    EXPECT_THROW(s.addColumn(2, nullptr, nullptr, 0, 1, 0, "b", false, true), ErrorException);
    EXPECT_EQ(s.columnCount(), 1);
    EXPECT_EQ(s.rowCount(), 2);
    EXPECT_EQ(s.elementSlotCount(), 2);
    EXPECT_EQ(s.columnIndex("b"), -1);

    ModelStore fresh;
    Ints bad{1, 1};
    Doubles vals{1, 1};
    EXPECT_THROW(fresh.addRow(2, bad.data(), vals.data(), 0, 1, nullptr, true), ErrorException);
    EXPECT_EQ(fresh.rowCount(), 0);
    EXPECT_EQ(fresh.rowLowers(), nullptr);
    EXPECT_THROW(fresh.setElement(-1, 0, 1.0), ErrorException);
    EXPECT_THROW(fresh.setColumnLower(-3, 1.0), ErrorException);
}

TEST(ModelStore, ElementsSetGetDelete) {
    ModelStore s;
    addColumn(s, {0}, {1.0});
    s.setElement(1, 2, 0.0);
    EXPECT_EQ(s.rowCount(), 2);
    EXPECT_EQ(s.columnCount(), 3);
    EXPECT_EQ(s.countElementsInRowsOfKind(RowKind::Linear), 1);  // the 0 is not counted
    std::unique_ptr<CompressedSparseMatrix> m;
    s.buildColumnMatrix(m);
    EXPECT_EQ(m->numNonzeros, 2);  // ... but it is a live element
    EXPECT_EQ(s.getElement(1, 1), 0.0);
    EXPECT_EQ(s.deleteElement(1, 1), -1);
    int32_t slots = s.elementSlotCount();
    EXPECT_GE(s.deleteElement(0, 0), 0);
    EXPECT_EQ(s.elementSlotCount(), slots);
    EXPECT_EQ(s.getElement(0, 0), 0.0);
    s.setElement(1, 2, 5.0);
    EXPECT_EQ(s.getElement(1, 2), 5.0);
    s.buildColumnMatrix(m);
    EXPECT_EQ(m->numNonzeros, 1);
    EXPECT_EQ(m->columnStarts, (Ints{0, 0, 0, 1}));
}

TEST(ModelStore, ColumnMatrixFromPoolOrder) {
    ModelStore s;
    s.setElement(1, 2, 12);
    s.setElement(0, 2, 2);
    s.setElement(0, 0, 1);
    std::unique_ptr<CompressedSparseMatrix> m;
    s.buildColumnMatrix(m);
    EXPECT_EQ(m->numRows, 2);
    EXPECT_EQ(m->numColumns, 3);
    EXPECT_EQ(m->columnStarts, (Ints{0, 1, 1, 3}));
    EXPECT_EQ(m->rowIndices, (Ints{0, 0, 1}));
    EXPECT_EQ(m->values, (Doubles{1, 2, 12}));
}

TEST(ModelStore, SettersCreateSlotsAndGettersHaveDefaults) {
    ModelStore s;
    EXPECT_EQ(s.columnLower(3), 0.0);
    EXPECT_EQ(s.columnUpper(3), DBL_MAX);
    EXPECT_EQ(s.objective(3), 0.0);
    EXPECT_FALSE(s.isInteger(3));
    EXPECT_EQ(s.rowLower(3), -DBL_MAX);
    EXPECT_EQ(s.rowUpper(3), DBL_MAX);
    EXPECT_EQ(s.columnName(0), nullptr);

    s.setColumnUpper(4, 9.0);
    EXPECT_EQ(s.columnCount(), 5);
    EXPECT_EQ(s.columnUpper(4), 9.0);
    EXPECT_EQ(s.columnUpper(3), DBL_MAX);
    EXPECT_STREQ(s.columnName(4), "def_c_0000000004");
    s.setInteger(250, 1);
    EXPECT_EQ(s.columnCount(), 251);
    EXPECT_TRUE(s.isInteger(250));
    EXPECT_EQ(s.countIntegerColumns(), 1);
    s.setRowLower(2, -4.0);
    s.setRowUpper(2, 4.0);
    EXPECT_EQ(s.rowCount(), 3);
    EXPECT_EQ(s.rowLower(2), -4.0);
    EXPECT_EQ(s.rowOfKind(2, RowKind::Linear), 2);
    s.setObjective(0, 3.5);
    EXPECT_EQ(s.objectives()[0], 3.5);
    s.setProblemName(nullptr);
    EXPECT_EQ(s.problemName(), "");
    s.setProblemName("p");
    s.setObjectiveName("obj");
    EXPECT_EQ(s.problemName(), "p");
    EXPECT_EQ(s.objectiveName(), "obj");
}

TEST(ModelStore, RowKindsAndIndicators) {
    ModelStore s;
    for (const char* n : {"r0", "r1", "r2"}) addRow(s, {0}, {1.0}, n);
    s.setColumnLower(0, -5);
    s.setColumnUpper(0, 5);
    s.addIndicator({2, 0, 1});
    EXPECT_TRUE(s.isInteger(0));
    EXPECT_EQ(s.columnLower(0), 0.0);
    EXPECT_EQ(s.columnUpper(0), 1.0);
    EXPECT_EQ(s.positionInKind(0, RowKind::Linear), 0);
    EXPECT_EQ(s.positionInKind(1, RowKind::Linear), 1);
    EXPECT_EQ(s.positionInKind(2, RowKind::Indicator), 0);
    EXPECT_EQ(s.rowOfKind(0, RowKind::Indicator), 2);
    EXPECT_EQ(s.rowOfKind(2, RowKind::Linear), -1);
    EXPECT_EQ(s.countElementsInRowsOfKind(RowKind::Indicator), 1);
    EXPECT_EQ(s.countElementsInRowsOfKind(RowKind::Linear), 2);

    ModelStore t;
    for (const char* n : {"r0", "r1", "r2"}) addRow(t, {}, {}, n);
    addColumn(t, {}, {});
    t.addIndicator({0, 0, 0});
    EXPECT_EQ(t.rowOfKind(0, RowKind::Linear), 1);
    EXPECT_EQ(t.rowOfKind(1, RowKind::Linear), 2);
    EXPECT_EQ(t.positionInKind(2, RowKind::Linear), 1);
    EXPECT_EQ(t.indicators()[0].value, 0);

    // Invalid records and kinds are logged and change nothing.
    testing::internal::CaptureStdout();
    t.addIndicator({5, 0, 1});
    t.addIndicator({0, 0, 1});  // already an indicator row
    EXPECT_EQ(t.rowOfKind(0, 7), -1);
    EXPECT_EQ(t.positionInKind(1, RowKind::Indicator), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Invalid indicator constraint!"), std::string::npos);
    EXPECT_NE(out.find("Invalid linear constraint type!"), std::string::npos);
    EXPECT_NE(out.find("Unmatch linear constraint type!"), std::string::npos);
    EXPECT_EQ(t.indicatorCount(), 1);
}

TEST(ModelStore, SosSets) {
    ModelStore s;
    Ints members{0, 1, 2};
    Doubles equal{5, 5, 5};
    s.addSos(3, 1, members.data(), equal.data());
    s.addSos(2, 2, members.data(), nullptr);
    s.addSos(1, 1, members.data() + 2, nullptr);
    EXPECT_EQ(s.getSos(0)->weights, (Doubles{0, 1, 2}));
    EXPECT_EQ(s.getSos(3), nullptr);
    EXPECT_EQ(s.getSos(-1), nullptr);
    s.deleteSos(0);
    s.deleteSos(7);
    ASSERT_EQ(s.sosCount(), 2);
    EXPECT_EQ(s.getSos(0)->type, 2);
    EXPECT_EQ(s.getSos(1)->members, Ints{2});
}

TEST(ModelStore, CloneIsIndependent) {
    ModelStore s;
    addColumn(s, {0, 1}, {1, 2}, "x");
    Ints members{0};
    s.addSos(1, 1, members.data(), nullptr);
    s.setQElement(0, 0, 2.0);
    auto c = s.clone();
    c->setElement(0, 0, 9);
    c->setColumnName(0, "y");
    c->deleteSos(0);
    EXPECT_EQ(s.getElement(0, 0), 1.0);
    EXPECT_EQ(c->getElement(0, 0), 9.0);
    EXPECT_EQ(s.columnIndex("x"), 0);
    EXPECT_EQ(c->columnIndex("x"), -1);
    EXPECT_EQ(s.sosCount(), 1);
    EXPECT_EQ(c->getQElement(0, 0), 2.0);
}

// Random edits checked against a plain map of the matrix: exercises growth, the hash,
// both orientations of line lists, free-slot reuse and the compactions.
TEST(ModelStore, RandomEditsAgreeWithReference) {
    std::mt19937 rng(2024);
    ModelStore s;
    std::map<std::pair<int, int>, double> ref;
    int rows = 0, cols = 0;
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    for (int step = 0; step < 3000; ++step) {
        int op = pick(10);
        if (op == 0 || rows == 0 || cols == 0) {
            Ints idx;
            Doubles val;
            for (int r = 0; r < rows + 2; ++r)
                if (pick(4) == 0) {
                    idx.push_back(r);
                    val.push_back(step + r * 0.5);
                }
            std::shuffle(idx.begin(), idx.end(), rng);
            for (std::size_t k = 0; k < idx.size(); ++k) val[k] = step + idx[k] * 0.5;
            addColumn(s, idx, val);
            for (std::size_t k = 0; k < idx.size(); ++k) ref[{idx[k], cols}] = val[k];
            for (int r : idx) rows = std::max(rows, r + 1);
            ++cols;
        } else if (op == 1) {
            Ints idx;
            Doubles val;
            for (int c = 0; c < cols; ++c)
                if (pick(4) == 0) {
                    idx.push_back(c);
                    val.push_back(-step - c);
                }
            addRow(s, idx, val);
            for (std::size_t k = 0; k < idx.size(); ++k) ref[{rows, idx[k]}] = val[k];
            ++rows;
        } else if (op <= 4) {
            int r = pick(rows + 1), c = pick(cols + 1);
            s.setElement(r, c, step);
            ref[{r, c}] = step;
            rows = std::max(rows, r + 1);
            cols = std::max(cols, c + 1);
        } else if (op <= 6) {
            int r = pick(rows), c = pick(cols);
            int32_t slot = s.deleteElement(r, c);
            EXPECT_EQ(slot >= 0, ref.erase({r, c}) == 1);
        } else if (op == 7) {
            int r = pick(rows), c = pick(cols);
            auto it = ref.find({r, c});
            EXPECT_EQ(s.getElement(r, c), it == ref.end() ? 0.0 : it->second);
        } else if (op >= 8) {
            // Delete a column (op 8) or a row (op 9) and renumber the reference.
            const bool row = op == 9;
            int& count = row ? rows : cols;
            if (count < 2) continue;
            int k = pick(count);
            if (row) {
                s.clearRow(k);
                EXPECT_EQ(s.compactRows(), 1);
            } else {
                s.clearColumn(k);
                EXPECT_EQ(s.compactColumns(), 1);
            }
            std::map<std::pair<int, int>, double> next;
            for (auto& [key, v] : ref) {
                int line = row ? key.first : key.second;
                if (line == k) continue;
                int renumbered = line > k ? line - 1 : line;
                next[row ? std::make_pair(renumbered, key.second)
                         : std::make_pair(key.first, renumbered)] = v;
            }
            ref.swap(next);
            --count;
        }
        ASSERT_EQ(s.rowCount(), rows);
        ASSERT_EQ(s.columnCount(), cols);
    }
    for (auto& [k, v] : ref) ASSERT_EQ(s.getElement(k.first, k.second), v);
    std::unique_ptr<CompressedSparseMatrix> m;
    s.buildColumnMatrix(m);
    ASSERT_EQ(m->numNonzeros, static_cast<int32_t>(ref.size()));
    for (int c = 0; c < cols; ++c)
        for (int e = m->columnStarts[c]; e < m->columnStarts[c + 1]; ++e)
            ASSERT_EQ(ref.at({m->rowIndices[e], c}), m->values[e]);
    for (int r = 0; r < rows; ++r) ASSERT_EQ(s.rowIndex(s.rowName(r)), r);
    for (int c = 0; c < cols; ++c) ASSERT_EQ(s.columnIndex(s.columnName(c)), c);
}

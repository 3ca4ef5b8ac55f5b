#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "model/ModelStore.h"

using namespace Tarvo;

namespace {

using Ints = std::vector<int32_t>;
using Doubles = std::vector<double>;

void deleteColumn(ModelStore& s, int j) {
    s.clearColumn(j);
    s.compactColumns();
}

void deleteRow(ModelStore& s, int i) {
    s.clearRow(i);
    s.compactRows();
}

// 3 rows r0..r2 and 5 columns c0..c4; column j has bounds (-j, 10 + j), objective j + 1,
// is integer when odd, and the entry (j % 3, j) = j + 0.5.
ModelStore fiveColumns() {
    ModelStore s;
    for (int i = 0; i < 3; ++i)
        s.addRow(0, nullptr, nullptr, -i, i, ("r" + std::to_string(i)).c_str(), true);
    for (int j = 0; j < 5; ++j) {
        int32_t row = j % 3;
        double v = j + 0.5;
        s.addColumn(1, &row, &v, -j, 10 + j, j + 1, ("c" + std::to_string(j)).c_str(), j % 2 == 1,
                    true);
    }
    return s;
}

}  // namespace

TEST(ModelStoreDeletion, DeletingAColumnRenumbersEverything) {
    ModelStore s = fiveColumns();
    s.setQElement(2, 2, 1.0);
    s.setQElement(3, 4, 2.0);
    s.setQElement(4, 3, 2.0);
    s.setQElement(2, 0, 9.0);  // only as first index
    s.setQcElement(1, 4, 4, 5.0);
    s.addRow(0, nullptr, nullptr, 0, 1, "ind", true);
    s.addIndicator({3, 4, 1});
    Ints members{3, 4};
    s.addSos(2, 1, members.data(), nullptr);

    deleteColumn(s, 2);
    ASSERT_EQ(s.columnCount(), 4);
    EXPECT_STREQ(s.columnName(2), "c3");
    EXPECT_STREQ(s.columnName(3), "c4");
    EXPECT_EQ(s.columnIndex("c2"), -1);
    EXPECT_EQ(s.columnIndex("c4"), 3);
    EXPECT_EQ(s.columnLower(2), -3.0);
    EXPECT_EQ(s.columnUpper(2), 13.0);
    EXPECT_EQ(s.objective(2), 4.0);
    EXPECT_TRUE(s.isInteger(2));
    EXPECT_EQ(s.getElement(0, 2), 3.5);
    EXPECT_EQ(s.getElement(1, 3), 4.5);
    EXPECT_EQ(s.getElement(2, 2), 0.0);
    EXPECT_EQ(s.getQElement(2, 3), 2.0);
    EXPECT_EQ(s.getQElement(3, 2), 2.0);
    EXPECT_EQ(s.countNonzeroQ(), 2);  // (2,2) and (2,0) went with the column
    EXPECT_EQ(s.getQcElement(1, 3, 3), 5.0);
    EXPECT_EQ(s.indicators()[0].column, 3);
    EXPECT_EQ(s.getSos(0)->members, (Ints{2, 3}));
    EXPECT_EQ(s.elementSlotCount(), 4);

    std::unique_ptr<CompressedSparseMatrix> m;
    s.buildColumnMatrix(m);
    EXPECT_EQ(m->numColumns, 4);
    EXPECT_EQ(m->rowIndices, (Ints{0, 1, 0, 1}));
    EXPECT_EQ(m->values, (Doubles{0.5, 1.5, 3.5, 4.5}));
}

TEST(ModelStoreDeletion, SosMembersFollowAndDeletedMembersLeave) {
    ModelStore s = fiveColumns();
    Ints late{3, 4}, withOne{1, 2};
    s.addSos(2, 2, late.data(), nullptr);
    s.addSos(2, 1, withOne.data(), nullptr);
    s.addSos(1, 1, withOne.data(), nullptr);
    deleteColumn(s, 1);
    ASSERT_EQ(s.sosCount(), 2);  // the set of column 1 alone is gone
    EXPECT_EQ(s.getSos(0)->members, (Ints{2, 3}));
    EXPECT_EQ(s.getSos(1)->members, Ints{1});
    EXPECT_EQ(s.getSos(1)->weights, Doubles{1});
}

TEST(ModelStoreDeletion, BinaryColumnTakesItsIndicatorRows) {
    ModelStore s = fiveColumns();
    for (const char* n : {"i0", "i1", "plain"}) s.addRow(0, nullptr, nullptr, 0, 1, n, true);
    s.addIndicator({3, 2, 1});
    s.addIndicator({4, 0, 1});
    s.addIndicator({5, 2, 0});
    deleteColumn(s, 2);
    EXPECT_EQ(s.rowCount(), 4);
    EXPECT_EQ(s.rowIndex("i0"), -1);
    EXPECT_EQ(s.rowIndex("plain"), -1);
    EXPECT_EQ(s.rowIndex("i1"), 3);
    ASSERT_EQ(s.indicatorCount(), 1);
    EXPECT_EQ(s.indicators()[0].row, 3);
    EXPECT_EQ(s.indicators()[0].column, 0);
    EXPECT_EQ(s.rowOfKind(0, RowKind::Indicator), 3);
    EXPECT_EQ(s.rowOfKind(2, RowKind::Linear), 2);
    EXPECT_EQ(s.rowOfKind(3, RowKind::Linear), -1);
}

TEST(ModelStoreDeletion, DeletingARowRenumbersRowsAndKinds) {
    ModelStore s = fiveColumns();
    s.setQcElement(2, 0, 0, 3.0);
    s.setQcElement(0, 1, 1, 1.0);
    deleteRow(s, 0);
    ASSERT_EQ(s.rowCount(), 2);
    EXPECT_STREQ(s.rowName(0), "r1");
    EXPECT_EQ(s.rowLower(1), -2.0);
    EXPECT_EQ(s.qcCount(), 1);
    EXPECT_EQ(s.qcRow(0), 1);
    EXPECT_EQ(s.getQcElement(1, 0, 0), 3.0);
    EXPECT_EQ(s.positionInKind(0, RowKind::Linear), 0);
    EXPECT_EQ(s.positionInKind(1, RowKind::Linear), 1);
    EXPECT_EQ(s.getElement(0, 1), 1.5);
    EXPECT_EQ(s.getElement(1, 2), 2.5);
    EXPECT_EQ(s.elementSlotCount(), 3);
}

TEST(ModelStoreDeletion, DeletingAnIndicatorRow) {
    ModelStore s = fiveColumns();
    for (const char* n : {"a", "b", "c"}) s.addRow(0, nullptr, nullptr, 0, 1, n, true);
    s.addIndicator({3, 1, 1});
    s.addIndicator({4, 3, 1});
    s.addIndicator({5, 1, 0});
    deleteRow(s, 3);
    ASSERT_EQ(s.indicatorCount(), 2);
    EXPECT_EQ(s.indicators()[0].row, 4);  // the last record took the freed place
    EXPECT_EQ(s.indicators()[0].column, 1);
    EXPECT_EQ(s.indicators()[1].row, 3);
    EXPECT_EQ(s.positionInKind(3, RowKind::Indicator), 0);
    EXPECT_EQ(s.positionInKind(4, RowKind::Indicator), 1);
    EXPECT_EQ(s.rowOfKind(1, RowKind::Indicator), 4);
    EXPECT_EQ(s.rowOfKind(3, RowKind::Linear), -1);
}

TEST(ModelStoreDeletion, QuadraticFirstIndexOnlyEntriesGo) {
    ModelStore s = fiveColumns();
    s.setQElement(1, 0, 1.0);
    s.setQElement(1, 4, 1.0);
    s.setQElement(0, 0, 3.0);
    deleteColumn(s, 1);
    EXPECT_EQ(s.countNonzeroQ(), 1);
    EXPECT_EQ(s.getQElement(0, 0), 3.0);
    std::unique_ptr<CompressedSparseMatrix> q;
    s.buildQMatrix(q);
    EXPECT_EQ(q->numNonzeros, 1);
}

TEST(ModelStoreDeletion, ClearOutsideTheStoreAndCompactWithoutChange) {
    ModelStore s = fiveColumns();
    s.clearColumn(9);
    s.clearRow(9);
    EXPECT_EQ(s.compactColumns(), 0);
    EXPECT_EQ(s.compactRows(), 0);
    EXPECT_EQ(s.columnCount(), 5);
    EXPECT_EQ(s.rowCount(), 3);
}

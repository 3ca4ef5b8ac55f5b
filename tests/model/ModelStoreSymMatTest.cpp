#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "core/Exceptions.h"
#include "model/ModelStore.h"
#include "StoreFixtures.h"

using namespace Tarvo;

namespace {

using Ints = std::vector<int32_t>;
using Doubles = std::vector<double>;

}  // namespace

TEST(ModelStoreSymMat, NamesAndDimensions) {
    ModelStore s;
    s.addSymMat(0, "none");
    s.addSymMat(2, nullptr);
    s.addSymMat(3, "");
    s.addSymMat(1, "Y");
    ASSERT_EQ(s.symMatCount(), 3);
    EXPECT_EQ(s.findSymMat(0)->name, "M_0");
    EXPECT_EQ(s.findSymMat(1)->name, "M_1");
    EXPECT_EQ(s.findSymMat(2)->name, "Y");
    EXPECT_EQ(s.findSymMat(1)->objective, Doubles(9, 0.0));
    EXPECT_EQ(s.findSymMat(3), nullptr);
    EXPECT_THROW(s.addSymMat(-2, "bad"), ErrorException);
    EXPECT_THROW(s.addSymMat(50000, "huge"), ErrorException);
    EXPECT_EQ(s.symMatCount(), 3);
}

TEST(ModelStoreSymMat, ReplaceBlocksAndObjectives) {
    ModelStore s = storeWithEmptyLines(2, 0);
    s.addSymMat(2, "X");
    Ints r{0, 1}, c{1, 0};
    Doubles v{2.5, 4.0};
    EXPECT_EQ(s.replaceSymMatElements(1, 0, 2, r.data(), c.data(), v.data()), 0);
    ASSERT_EQ(s.symMatCoefficients().size(), 1u);
    EXPECT_EQ(s.symMatCoefficients()[0].entries,
              (std::vector<SymMatEntry>{{1, 0, 4.0}, {0, 1, 4.0}}));
    EXPECT_EQ(s.replaceSymMatElements(1, 0, 0, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(s.symMatCoefficients()[0].entries.size(), 2u);
    EXPECT_EQ(s.replaceSymMatElements(0, 0, 0, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(s.symMatCoefficients().size(), 2u);
    EXPECT_TRUE(s.symMatCoefficients()[1].entries.empty());

    Ints d{1};
    Doubles dv{3.0};
    EXPECT_EQ(s.replaceSymMatObj(0, 2, r.data(), c.data(), v.data()), 0);
    EXPECT_EQ(s.findSymMat(0)->objective, (Doubles{0, 4.0, 4.0, 0}));
    EXPECT_EQ(s.replaceSymMatObj(0, 1, d.data(), d.data(), dv.data()), 0);
    EXPECT_EQ(s.findSymMat(0)->objective, (Doubles{0, 0, 0, 3.0}));
    EXPECT_EQ(s.replaceSymMatObj(0, 0, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(s.findSymMat(0)->objective, Doubles(4, 0.0));
}

TEST(ModelStoreSymMat, OutOfRangeEntriesAreRefusedWithoutChange) {
    ModelStore s = storeWithEmptyLines(2, 1);
    s.addSymMat(2, "X");
    s.addRow(0, nullptr, nullptr, 0, 1, "ind", true);
    s.addIndicator({2, 0, 1});
    Ints ok{1}, neg{-1}, big{2};
    Doubles v{7.0};
    ASSERT_EQ(s.replaceSymMatObj(0, 1, ok.data(), ok.data(), v.data()), 0);
    ASSERT_EQ(s.replaceSymMatElements(0, 0, 1, ok.data(), ok.data(), v.data()), 0);

    struct Case {
        int32_t row, matrix;
        const Ints *i, *j;
        TvxResult obj, elements;
    };
    const Case cases[] = {
        {0, 1, &ok, &ok, -2006, -2006}, {0, -1, &ok, &ok, -2006, -2006},
        {0, 0, &big, &ok, -2007, -2007}, {0, 0, &neg, &ok, -2007, -2007},
        {0, 0, &ok, &big, -2008, -2008}, {0, 0, &ok, &neg, -2008, -2008},
        {2, 0, &ok, &ok, 0, -2002},      {-1, 0, &ok, &ok, 0, -2002},
        {5, 0, &ok, &ok, 0, -2002},
    };
    Doubles other{99.0};
    for (const Case& c : cases) {
        EXPECT_EQ(s.replaceSymMatElements(c.row, c.matrix, 1, c.i->data(), c.j->data(), other.data()),
                  c.elements);
        if (c.obj != 0) {
            EXPECT_EQ(s.replaceSymMatObj(c.matrix, 1, c.i->data(), c.j->data(), other.data()), c.obj);
        }
    }
    EXPECT_EQ(s.findSymMat(0)->objective, (Doubles{0, 0, 0, 7.0}));
    ASSERT_EQ(s.symMatCoefficients().size(), 1u);
    EXPECT_EQ(s.symMatCoefficients()[0].entries, (std::vector<SymMatEntry>{{1, 1, 7.0}}));
}

TEST(ModelStoreSymMat, ExpansionNamesAndRecords) {
    ModelStore s = storeWithEmptyLines(1, 3);
    s.addSymMat(2, "X");
    Ints r{0, 1}, c{1, 1};
    Doubles v{0.5, 2.0};
    s.replaceSymMatObj(0, 2, r.data(), c.data(), v.data());
    s.replaceSymMatElements(0, 0, 2, r.data(), c.data(), v.data());
    s.expandSymMats();
    ASSERT_EQ(s.columnCount(), 7);
    EXPECT_EQ(s.expandedColumnCount(), 4);
    EXPECT_EQ(s.symMatCount(), 0);
    const char* names[] = {"X", "X_(0,1)", "X_(1,0)", "X_(1,1)"};
    const ColumnCone records[] = {{3, 0, 0, 0}, {3, 0, 0, 1}, {3, 0, 1, 0}, {3, 0, 1, 1}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_STREQ(s.columnName(3 + k), names[k]);
        EXPECT_EQ(s.columnCones()[3 + k], records[k]);
        EXPECT_EQ(s.columnLower(3 + k), -DBL_MAX);
    }
    EXPECT_EQ(s.columnCones()[0], ColumnCone{});
    EXPECT_EQ(s.objective(4), 0.5);
    EXPECT_EQ(s.objective(6), 2.0);
    EXPECT_EQ(s.getElement(0, 4), 0.5);
    EXPECT_EQ(s.getElement(0, 5), 0.5);
    EXPECT_EQ(s.getElement(0, 6), 2.0);
    int32_t k0, k1, k2, k3;
    s.countColumnKinds(k0, k1, k2, k3);
    EXPECT_EQ(k0, 3);
    EXPECT_EQ(k3, 4);
    EXPECT_FALSE(s.hasNoConeColumns());
}

// Expanding and folding back, with and without the row-wise matrix copy.
TEST(ModelStoreSymMat, ExpandThenFoldRestoresTheVariables) {
    for (bool withRowMatrix : {false, true}) {
        SCOPED_TRACE(withRowMatrix ? "row matrix" : "element lookups");
        ModelStore s = storeWithEmptyLines(3, 2);
        s.setElement(1, 0, 1.5);
        s.addSymMat(2, "X");
        s.addSymMat(3, nullptr);
        Ints r{0, 1, 1}, c{0, 0, 1};
        Doubles v{1.0, -2.0, 3.0};
        s.replaceSymMatObj(0, 3, r.data(), c.data(), v.data());
        Ints r3{2, 0}, c3{1, 2};
        Doubles v3{5.0, 6.0};
        s.replaceSymMatObj(1, 2, r3.data(), c3.data(), v3.data());
        s.replaceSymMatElements(2, 0, 3, r.data(), c.data(), v.data());
        s.replaceSymMatElements(0, 1, 2, r3.data(), c3.data(), v3.data());
        s.replaceSymMatElements(2, 1, 1, r3.data(), c3.data(), v3.data());
        std::vector<SymMatVariable> variables{*s.findSymMat(0), *s.findSymMat(1)};
        std::vector<SymMatCoefficients> blocks = s.symMatCoefficients();

        s.expandSymMats();
        EXPECT_EQ(s.columnCount(), 2 + 4 + 9);
        std::unique_ptr<CompressedSparseMatrix> rowMatrix;
        if (withRowMatrix) {
            std::unique_ptr<CompressedSparseMatrix> columns;
            s.buildColumnMatrix(columns);
            rowMatrix = CompressedSparseMatrix::transpose(*columns);
        }
        s.foldSymMatColumns(rowMatrix.get());

        EXPECT_EQ(s.columnCount(), 2);
        EXPECT_EQ(s.expandedColumnCount(), 0);
        EXPECT_EQ(s.getElement(1, 0), 1.5);
        EXPECT_EQ(s.elementSlotCount(), 1);
        ASSERT_EQ(s.symMatCount(), 2);
        for (int b = 0; b < 2; ++b) {
            EXPECT_EQ(s.findSymMat(b)->dimension, variables[b].dimension);
            EXPECT_EQ(s.findSymMat(b)->name, variables[b].name);
            EXPECT_EQ(s.findSymMat(b)->objective, variables[b].objective);
        }
        // Blocks come back row by row; compare as sets keyed by (row, matrix).
        ASSERT_EQ(s.symMatCoefficients().size(), blocks.size());
        for (const SymMatCoefficients& want : blocks) {
            bool found = false;
            for (const SymMatCoefficients& got : s.symMatCoefficients())
                if (got.row == want.row && got.matrix == want.matrix) {
                    EXPECT_EQ(got.entries, want.entries);
                    found = true;
                }
            EXPECT_TRUE(found) << want.row << "," << want.matrix;
        }
        EXPECT_TRUE(s.hasNoConeColumns() == false);  // the variables themselves remain
    }
}

TEST(ModelStoreSymMat, ColumnKinds) {
    ModelStore s = storeWithEmptyLines(0, 5);
    s.addSymMat(2, "A");
    s.addSymMat(1, "B");
    int32_t k[4];
    s.countColumnKinds(k[0], k[1], k[2], k[3]);
    EXPECT_EQ((Ints{k[0], k[1], k[2], k[3]}), (Ints{5, 0, 0, 2}));

    ModelStore t = storeWithEmptyLines(0, 4);
    EXPECT_TRUE(t.hasNoConeColumns());
    t.setColumnCone(1, {1, 0, 0, 3});
    t.setColumnCone(2, {2, 1, 0, 3});
    t.setColumnCone(9, {1, 0, 0, 3});  // beyond the columns: ignored
    t.countColumnKinds(k[0], k[1], k[2], k[3]);
    EXPECT_EQ((Ints{k[0], k[1], k[2], k[3]}), (Ints{2, 1, 1, 0}));
    t.addColumn(0, nullptr, nullptr, 0, 1, 0, nullptr, false, true);
    EXPECT_EQ(t.columnCones()[4], ColumnCone{});
    t.resetColumnCones(true);
    EXPECT_TRUE(t.hasNoConeColumns());
    t.setColumnCone(0, {7, 0, 0, 0});
    EXPECT_THROW(t.hasNoConeColumns(), ErrorException);
    EXPECT_THROW(t.countColumnKinds(k[0], k[1], k[2], k[3]), ErrorException);

    // Deleting a column keeps the records of the others with their columns.
    ModelStore u = storeWithEmptyLines(0, 3);
    u.setColumnCone(2, {1, 4, 0, 3});
    u.clearColumn(0);
    u.compactColumns();
    EXPECT_EQ(u.columnCones()[1], (ColumnCone{1, 4, 0, 3}));
}

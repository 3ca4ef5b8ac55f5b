#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

#include "core/Exceptions.h"
#include "model/ModelStore.h"
#include "StoreFixtures.h"

using namespace Tarvo;

namespace {

using Ints = std::vector<int32_t>;
using Doubles = std::vector<double>;

// Sets a symmetric pair the way the model does.
void setSym(ModelStore& s, int i, int j, double v) {
    s.setQElement(i, j, v);
    if (i != j) s.setQElement(j, i, v);
}

}  // namespace

TEST(ModelStoreQuadratic, ObjectiveEntries) {
    ModelStore s = storeWithEmptyLines(1, 4);
    std::unique_ptr<CompressedSparseMatrix> q;
    s.buildQMatrix(q);
    EXPECT_EQ(q, nullptr);  // no entry slots: output untouched
    EXPECT_EQ(s.getQElement(0, 1), 0.0);
    EXPECT_EQ(s.deleteQElement(0, 1), -1);

    setSym(s, 0, 1, 2.5);
    s.setQElement(2, 2, 4.0);
    s.setQElement(3, 3, 0.0);
    EXPECT_EQ(s.getQElement(1, 0), 2.5);
    EXPECT_EQ(s.countNonzeroQ(), 3);
    s.setQElement(0, 1, 3.0);
    EXPECT_EQ(s.getQElement(0, 1), 3.0);
    EXPECT_THROW(s.setQElement(0, 4, 1.0), ErrorException);
    EXPECT_THROW(s.setQElement(-1, 0, 1.0), ErrorException);

    s.buildQMatrix(q);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->numRows, 4);
    EXPECT_EQ(q->numColumns, 4);
    EXPECT_EQ(q->columnStarts, (Ints{0, 1, 2, 3, 4}));
    EXPECT_EQ(q->rowIndices, (Ints{1, 0, 2, 3}));
    EXPECT_EQ(q->values, (Doubles{2.5, 3.0, 4.0, 0.0}));

    EXPECT_GE(s.deleteQElement(1, 0), 0);
    EXPECT_EQ(s.getQElement(1, 0), 0.0);
    EXPECT_EQ(s.getQElement(0, 1), 3.0);
    EXPECT_EQ(s.countNonzeroQ(), 2);
}

TEST(ModelStoreQuadratic, ConstraintsByRow) {
    ModelStore s = storeWithEmptyLines(4, 3);
    EXPECT_EQ(s.getQcElement(0, 0, 0), 0.0);
    EXPECT_LT(s.deleteQcElement(0, 0, 0), 0);
    EXPECT_EQ(s.qcCount(), 0);
    EXPECT_THROW(s.setQcElement(4, 0, 0, 1.0), ErrorException);
    EXPECT_THROW(s.setQcElement(0, 0, 3, 1.0), ErrorException);
    EXPECT_EQ(s.qcCount(), 0);
    s.addIndicator({3, 0, 1});
    EXPECT_THROW(s.setQcElement(3, 0, 0, 1.0), ErrorException);

    for (int r = 0; r < 3; ++r) s.setQcElement(r, r, r, 10.0 + r);
    EXPECT_EQ(s.qcIndexOfRow(2), 2);
    EXPECT_LT(s.deleteQcElement(1, 0, 0), 0);
    s.removeQc(0);
    ASSERT_EQ(s.qcCount(), 2);
    EXPECT_EQ(s.qcRow(0), 2);
    EXPECT_EQ(s.getQcElement(2, 2, 2), 12.0);
    EXPECT_EQ(s.getQcElement(0, 0, 0), 0.0);
    s.setQcElement(0, 1, 2, 7.0);  // a new constraint starts empty
    EXPECT_EQ(s.qcIndexOfRow(0), 2);
    EXPECT_EQ(s.qcNonzeroCount(2), 1);

    std::vector<std::unique_ptr<CompressedSparseMatrix>> mats;
    s.buildQcMatrices(mats);
    ASSERT_EQ(mats.size(), 3u);
    EXPECT_EQ(mats[0]->columnStarts, (Ints{0, 0, 0, 1}));
    EXPECT_EQ(mats[0]->values, Doubles{12.0});
    EXPECT_EQ(mats[2]->rowIndices, Ints{1});
    EXPECT_EQ(mats[2]->numColumns, 3);
}

TEST(ModelStoreQuadratic, ConstraintTableGrowsPastHundred) {
    ModelStore s = storeWithEmptyLines(150, 3);
    for (int r = 0; r < 150; ++r) {
        s.setQcElement(r, 0, 1, r + 0.5);
        s.setQcElement(r, 1, 0, r + 0.5);
        s.setQcElement(r, 2, 2, -r);
    }
    ASSERT_EQ(s.qcCount(), 150);
    for (int r = 0; r < 150; ++r) {
        EXPECT_EQ(s.getQcElement(r, 0, 1), r + 0.5);
        EXPECT_EQ(s.getQcElement(r, 1, 0), r + 0.5);
        EXPECT_EQ(s.getQcElement(r, 2, 2), -r);
    }
    auto c = s.clone();
    c->removeQc(5);
    EXPECT_EQ(s.getQcElement(5, 2, 2), -5.0);
    EXPECT_EQ(c->getQcElement(5, 2, 2), 0.0);
    EXPECT_EQ(c->getQcElement(149, 2, 2), -149.0);
}

TEST(ModelStoreQuadratic, ManyEntriesAndDeletionsStayConsistent) {
    ModelStore s = storeWithEmptyLines(1, 60);
    for (int i = 0; i < 60; ++i)
        for (int j = 0; j <= i; ++j) setSym(s, i, j, i * 100 + j);
    for (int i = 0; i < 60; i += 3)
        for (int j = 0; j < 60; j += 2) s.deleteQElement(i, j);
    for (int i = 0; i < 60; ++i)
        for (int j = 0; j < 60; ++j) {
            double expected = (i % 3 == 0 && j % 2 == 0) ? 0.0 : std::max(i, j) * 100 + std::min(i, j);
            ASSERT_EQ(s.getQElement(i, j), expected) << i << "," << j;
        }
}

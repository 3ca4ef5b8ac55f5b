#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "model/ProblemData.h"
#include "ProblemFixtures.h"

using namespace Tarvo;
using fixtures::kInf;

namespace {

// Columns j = 0..n-1 over m rows: column j has entries (j + k + 1) * scale on rows k < m, so
// every column and every row differs from the others.
fixtures::LinearParts distinctModel(int32_t n, int32_t m, double low, double high, double cost) {
    fixtures::LinearParts p;
    p.n = n;
    p.m = m;
    for (int32_t j = 0; j < n; ++j) {
        p.objective.push_back(cost * (j + 1));
        p.columnLower.push_back(low * (j + 1));
        p.columnUpper.push_back(high * (j + 1));
        for (int32_t i = 0; i < m; ++i) {
            p.rows.push_back(i);
            p.values.push_back(double((j + 1) * (i + 2) + i * i));
        }
        p.starts.push_back(int32_t(p.rows.size()));
    }
    for (int32_t i = 0; i < m; ++i) {
        p.rowLower.push_back(-kInf);
        p.rowUpper.push_back(10.0 * (i + 1));
    }
    return p;
}

TEST(RepeatedStructure, DistinctKeysIgnoreTheLowEightBitsAndTheHighBits) {
    auto withLowBits = [](double v, uint64_t low) {
        uint64_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        bits ^= low;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    };
    const double base = 0.123456789;
    struct Case {
        std::vector<double> values;
        int64_t distinct;
    } cases[] = {
        {{}, 0},
        {{1.0, 2.0, -0.5, 1e-13, 0.0}, 1},  // key 0 for all: bits 8 to 39 are zero or |v| tiny
        {{base, withLowBits(base, 0xFF)}, 1},  // differ in the last 8 bits only
        {{base, withLowBits(base, 0x100)}, 2},  // bit 8 differs
        {{base, -base, withLowBits(base, uint64_t(1) << 50)}, 1},  // sign and high mantissa bits
        {{0.1, 0.2, 0.3, 0.7, 0.1}, 3},  // 0.2 = 2 x 0.1 differs in the exponent only
    };
    for (const Case& c : cases) EXPECT_EQ(countDistinctKeys(c.values.data(), int64_t(c.values.size())), c.distinct);
}

TEST(RepeatedStructure, AlikeColumnsOrNoRowsAnswerTrueDistinctModelsFalse) {
    // Five identical columns over three distinct rows.
    fixtures::LinearParts alike;
    alike.n = 5;
    alike.m = 3;
    for (int j = 0; j < 5; ++j) {
        alike.objective.push_back(2.0);
        alike.columnLower.push_back(0.0);
        alike.columnUpper.push_back(4.0);
        for (int i = 0; i < 3; ++i) {
            alike.rows.push_back(i);
            alike.values.push_back(double(i + 1));
        }
        alike.starts.push_back(int32_t(alike.rows.size()));
    }
    alike.rowLower = {-kInf, 1.0, 2.0};
    alike.rowUpper = {5.0, kInf, 7.0};
    EXPECT_TRUE(alike.linear()->hasRepeatedStructure());

    // No rows: no distinct row values at all.
    EXPECT_TRUE(fixtures::columnsOnly({0, 1, 2, 3}, {5, 6, 7, 9}, {1, -2, 3, 5}).linear()->hasRepeatedStructure());

    EXPECT_FALSE(distinctModel(6, 5, 0.0, 3.0, 1.5).linear()->hasRepeatedStructure());
    // Every column signature is negative, so the first scale is zero: the signatures must
    // stay finite and distinct rather than all becoming the same non-number.
    EXPECT_FALSE(distinctModel(6, 5, -9.0, -4.0, -1.0).linear()->hasRepeatedStructure());
    // The answer depends only on the model.
    auto model = distinctModel(7, 4, 1.0, 2.0, 3.0).linear();
    EXPECT_EQ(model->hasRepeatedStructure(), model->hasRepeatedStructure());
}

// The answer is kept with the data it was found for and shared with copies; data changed in place
// (bounds, costs, matrix values) is answered afresh, and the original keeps its own answer.
TEST(RepeatedStructure, KeptAnswerFollowsTheDataThroughCopiesAndEdits) {
    auto model = distinctModel(6, 5, 0.0, 3.0, 1.5).linear();
    EXPECT_FALSE(model->hasRepeatedStructure());
    auto copy = model->clone();
    EXPECT_FALSE(copy->hasRepeatedStructure());
    const int32_t n = copy->numColumns();
    std::fill(copy->objective(), copy->objective() + n, 1.0);
    std::fill(copy->lower(), copy->lower() + n, 0.0);
    std::fill(copy->upper(), copy->upper() + n, 1.0);
    EXPECT_FALSE(copy->hasRepeatedStructure());  // the columns still differ in the matrix
    std::fill(copy->editMatrixValues(), copy->editMatrixValues() + copy->numNonzeros(), 1.0);
    EXPECT_TRUE(copy->hasRepeatedStructure());
    EXPECT_TRUE(copy->clone()->hasRepeatedStructure());
    EXPECT_FALSE(model->hasRepeatedStructure());
    copy->editMatrixValues()[0] = 1.0;  // the same data again keeps the same answer
    EXPECT_TRUE(copy->hasRepeatedStructure());
}

// Copies of one model asked at once from several threads, some of them changed to other
// data: each gets the answer of its own data, and none waits for ever.
TEST(RepeatedStructure, CopiesAskedTogetherGetTheAnswerOfTheirOwnData) {
    auto model = distinctModel(40, 30, 0.0, 3.0, 1.5).linear();
    std::vector<std::unique_ptr<ProblemData>> copies;
    for (int k = 0; k < 6; ++k) copies.push_back(model->clone());
    for (int k = 3; k < 6; ++k)
        std::fill(copies[size_t(k)]->editMatrixValues(), copies[size_t(k)]->editMatrixValues() + model->numNonzeros(),
                  1.0);
    for (int k = 3; k < 6; ++k) {
        ProblemData& c = *copies[size_t(k)];
        std::fill(c.objective(), c.objective() + c.numColumns(), 1.0);
        std::fill(c.lower(), c.lower() + c.numColumns(), 0.0);
        std::fill(c.upper(), c.upper() + c.numColumns(), 1.0);
    }
    std::vector<int> answers(copies.size(), -1);
    std::vector<std::thread> threads;
    for (size_t k = 0; k < copies.size(); ++k)
        threads.emplace_back([&, k] { answers[k] = copies[k]->hasRepeatedStructure() ? 1 : 0; });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(answers, (std::vector<int>{0, 0, 0, 1, 1, 1}));
    EXPECT_FALSE(model->hasRepeatedStructure());
}

TEST(RepeatedStructure, PropagationLeavesTheLastColumnProductUnscaled) {
    // One column, one row, coefficient 2. Step 1: x = 3 scales to 1, y = 2 is scaled by the
    // carried maximum 3, x = 4/3. Step 2: x -> 1, y = 2 scaled by 2, x = 2; every later step
    // repeats step 2, so x ends at 2 (unscaled) and y at 1.
    fixtures::LinearParts p;
    p.n = 1;
    p.m = 1;
    p.objective = {0.0};
    p.columnLower = {0.0};
    p.columnUpper = {1.0};
    p.rowLower = {0.0};
    p.rowUpper = {1.0};
    p.starts = {0, 1};
    p.rows = {0};
    p.values = {2.0};
    double x = 3.0, y = 0.0;
    propagateSignatures(&x, &y, *p.linear());
    EXPECT_DOUBLE_EQ(x, 2.0);
    EXPECT_DOUBLE_EQ(y, 1.0);
}

// Walking the entries in bands of rows gives the walk by columns' values bit for bit: bands of
// one row, a few rows and more rows than the model (the walk by columns itself), over empty
// columns, a repeated row in a column and a dense row; a column whose rows descend keeps the
// walk by columns.
TEST(RepeatedStructure, PropagationInRowBandsGivesTheSameBits) {
    fixtures::LinearParts p;
    p.n = 60;
    p.m = 400;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> value(-2.0, 3.0);
    for (int32_t j = 0; j < p.n; ++j) {
        p.objective.push_back(value(random));
        p.columnLower.push_back(0.0);
        p.columnUpper.push_back(1.0);
        if (j % 7 != 3) {
            std::vector<int32_t> rows{0};  // row 0 is dense
            for (int k = 0; k < 4; ++k) rows.push_back(1 + int32_t(random() % uint32_t(p.m - 1)));
            if (j == 5) rows.push_back(rows.back());
            std::sort(rows.begin(), rows.end());
            for (int32_t i : rows) {
                p.rows.push_back(i);
                p.values.push_back(value(random));
            }
        }
        p.starts.push_back(int32_t(p.rows.size()));
    }
    p.rowLower.assign(size_t(p.m), -kInf);
    p.rowUpper.assign(size_t(p.m), 1.0);
    auto descending = p;
    std::swap(descending.rows[0], descending.rows[2]);

    for (const fixtures::LinearParts* parts : {&p, &descending}) {
        const auto model = parts->linear();
        std::vector<double> start(size_t(p.n));
        for (double& v : start) v = value(random);
        auto run = [&](int32_t bandRows, std::vector<double>& y) {
            std::vector<double> x = start;
            y.assign(size_t(p.m), 0.0);
            propagateSignatures(x.data(), y.data(), *model, bandRows);
            return x;
        };
        std::vector<double> yWhole, yBands;
        const std::vector<double> xWhole = run(p.m, yWhole);
        for (int32_t bandRows : {1, 2, 5, 64, 399}) {
            const std::vector<double> xBands = run(bandRows, yBands);
            EXPECT_EQ(std::memcmp(xBands.data(), xWhole.data(), xWhole.size() * sizeof(double)), 0) << bandRows;
            EXPECT_EQ(std::memcmp(yBands.data(), yWhole.data(), yWhole.size() * sizeof(double)), 0) << bandRows;
        }
    }
}

}  // namespace

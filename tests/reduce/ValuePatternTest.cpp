#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "reduce/ValuePattern.h"

namespace Tarvo {
namespace {

using Triplet = std::tuple<int32_t, int32_t, double>;

DokMatrix fromTriplets(const std::vector<Triplet>& triplets, int32_t rows, int32_t cols) {
    DokMatrix m(rows, cols, 0.0);
    for (const auto& [i, j, x] : triplets) m.entry(i, j) = x;
    return m;
}

std::vector<Triplet> entriesOf(const DokMatrix& m) {
    std::vector<Triplet> out;
    for (const auto& [key, v] : m) out.emplace_back(key.first, key.second, v);
    return out;
}

// True when positions a and b of the pattern share a class.
bool sameClass(const ValuePattern& p, int32_t ra, int32_t ca, int32_t rb, int32_t cb) {
    return p.classes->at(ra, ca) == p.classes->at(rb, cb);
}

TEST(ValuePatternTest, ClassesFollowAscendingDistinctValues) {
    const DokMatrix m = fromTriplets({{0, 0, 3.5}, {0, 1, -1.0}, {1, 1, 3.5}}, 2, 2);
    ValuePattern p;
    m.valuePattern(p);
    EXPECT_EQ(p.classCount, 2);
    EXPECT_EQ(entriesOf(*p.classes), (std::vector<Triplet>{{0, 0, 2.0}, {0, 1, 1.0}, {1, 1, 2.0}}));

    // Reusing the record: the classes matrix keeps its dimensions and drops its entries.
    const DokMatrix empty(2, 2, 0.0);
    empty.valuePattern(p);
    EXPECT_EQ(p.classCount, 0);
    EXPECT_EQ(p.classes->nonZeros(), 0);
    EXPECT_EQ(std::make_tuple(p.classes->rows, p.classes->cols), std::make_tuple(2, 2));

    std::vector<ValuePattern> patterns;
    const DokMatrix other = fromTriplets({{1, 0, 0.0}}, 3, 1);  // a stored zero forms a class
    makeValuePatterns({&m, &other}, patterns);
    ASSERT_EQ(patterns.size(), 2u);
    EXPECT_EQ(patterns[0].classCount, 2);
    EXPECT_EQ(patterns[1].classCount, 1);
    EXPECT_EQ(entriesOf(*patterns[1].classes), (std::vector<Triplet>{{1, 0, 1.0}}));
}

TEST(ValuePatternTest, StoredNanHasNoClass) {
    DokMatrix m = fromTriplets({{0, 0, 2.0}, {0, 2, 2.0}}, 1, 3);
    m.entry(0, 1) = std::nan("");
    ValuePattern p;
    m.valuePattern(p);
    EXPECT_EQ(p.classCount, 1);
    EXPECT_EQ(entriesOf(*p.classes), (std::vector<Triplet>{{0, 0, 1.0}, {0, 2, 1.0}}));
}

TEST(ValuePatternTest, RefinementIntersectsClasses) {
    std::vector<ValuePattern> a(1), b(1);
    fromTriplets({{0, 0, 1.0}, {0, 1, 2.0}}, 1, 3).valuePattern(a[0]);  // splits (0,0) from (0,1)
    fromTriplets({{0, 0, 5.0}, {0, 1, 5.0}}, 1, 3).valuePattern(b[0]);  // one class
    std::vector<ValuePattern> target;
    refineValuePatterns(target, a, &b);
    ASSERT_EQ(target.size(), 1u);
    EXPECT_EQ(target[0].classCount, 2);
    EXPECT_FALSE(sameClass(target[0], 0, 0, 0, 1));

    // Refining by a pattern equal everywhere keeps the classes.
    ValuePattern uniform;
    fromTriplets({{0, 0, 4.0}, {0, 1, 4.0}}, 1, 3).valuePattern(uniform);
    refineValuePattern(&target[0], uniform, nullptr);
    EXPECT_EQ(target[0].classCount, 2);

    // A position stored only in the second pattern gets a class of its own.
    ValuePattern extra;
    fromTriplets({{0, 0, 1.0}, {0, 1, 1.0}, {0, 2, 1.0}}, 1, 3).valuePattern(extra);
    ValuePattern refined;
    refineValuePattern(&refined, extra, &uniform);
    EXPECT_EQ(refined.classCount, 2);
    EXPECT_TRUE(sameClass(refined, 0, 0, 0, 1));
    EXPECT_FALSE(sameClass(refined, 0, 0, 0, 2));

    std::vector<ValuePattern> shorter;
    EXPECT_THROW(refineValuePatterns(target, a, &shorter), std::out_of_range);
}

TEST(ValuePatternTest, RandomClassWeightsMatchTheStandardGenerator) {
    const DokMatrix m = fromTriplets({{0, 0, 3.0}, {0, 1, 1.0}, {1, 0, 3.0}, {1, 1, 2.0}, {2, 2, 3.0}}, 3, 3);
    ValuePattern p;
    m.valuePattern(p);
    ASSERT_EQ(p.classCount, 3);

    const int seed = 4711;
    std::mt19937 reference(seed);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::vector<double> w;
    for (int j = 0; j < 3; ++j) w.push_back(uniform(reference));

    std::unique_ptr<DokMatrix> weights;
    randomizeClassValues(seed, p, weights, false);
    ASSERT_TRUE(weights);
    EXPECT_EQ(std::make_tuple(weights->rows, weights->cols), std::make_tuple(3, 3));
    EXPECT_EQ(entriesOf(*weights),
              (std::vector<Triplet>{{0, 0, w[2]}, {0, 1, w[0]}, {1, 0, w[2]}, {1, 1, w[1]}, {2, 2, w[2]}}));

    // Into an existing matrix, divided by class size; the same seed gives the same stream.
    randomizeClassValues(seed, p, weights, true);
    EXPECT_EQ(entriesOf(*weights), (std::vector<Triplet>{{0, 0, w[2] / 3}, {0, 1, w[0]}, {1, 0, w[2] / 3},
                                                        {1, 1, w[1]}, {2, 2, w[2] / 3}}));
}

}  // namespace
}  // namespace Tarvo

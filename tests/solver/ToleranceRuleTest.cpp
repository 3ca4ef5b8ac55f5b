// The rule of what the primal tolerance allows, and the certificates measured by it: a row is
// met within the tolerance of its side (less its fixed columns' terms) and of its largest
// coefficient up to one, plus its sum's rounding, never a share of its terms; a column moves
// a row no further than its range; a Farkas certificate carries no weight beyond rounding toward an
// infinite bound (the rounding of a solve is taken out of it), a ray keeps the finite sides
// within rounding. Figures worked out by hand.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <vector>

#include "core/ParameterTable.h"
#include "model/ProblemData.h"
#include "solver/ToleranceRule.h"
#include "solver/VerdictCheck.h"

using Tarvo::ProblemData;

namespace {

constexpr double kInf = 1e300;  // beyond 1e100: infinite

// A linear model of two columns x, y with the given rows (coefficients of x and y, sides).
struct Row {
    double x, y, lower, upper;
};
std::unique_ptr<ProblemData> twoColumns(const std::vector<Row>& rows, double lower, double upper,
                                        std::vector<double> cost = {0, 0}) {
    std::vector<double> values;
    std::vector<int32_t> starts{0}, indices;
    for (int j = 0; j < 2; ++j) {
        for (size_t i = 0; i < rows.size(); ++i) {
            const double a = j == 0 ? rows[i].x : rows[i].y;
            if (a == 0.0) continue;
            values.push_back(a);
            indices.push_back(int32_t(i));
        }
        starts.push_back(int32_t(indices.size()));
    }
    std::vector<double> rowLower, rowUpper;
    for (const Row& r : rows) {
        rowLower.push_back(r.lower);
        rowUpper.push_back(r.upper);
    }
    const double colLower[] = {lower, lower}, colUpper[] = {upper, upper};
    return std::make_unique<ProblemData>(2, int32_t(rows.size()), cost.data(), colUpper, colLower, rowUpper.data(),
                                         rowLower.data(), std::move(values), std::move(starts), std::move(indices),
                                         0.0);
}

TEST(ToleranceRule, RowsAreMetAgainstTheirSideAndCoefficientsNotTheirTerms) {
    // x + y <= 1 under bounds of 5e6: a miss of 1 at x = -4999998, y = 5e6 is no rounding (the
    // terms' share would have allowed 10).
    const auto big = twoColumns({{1, 1, -kInf, 1}}, -5e6, 5e6);
    EXPECT_NEAR(Tarvo::pointMiss(*big, {-4999998, 5e6}), 1.0 / 2.0, 1e-7);
    EXPECT_EQ(Tarvo::pointMiss(*big, {-4999999, 5e6}), 0.0);
    // 1e-8 (x + y) >= 2e-8: a miss of 1e-9 in x is 1e-17 of the side, a third of a tenth of the
    // side and coefficient together: far beyond the tolerance.
    const auto tiny = twoColumns({{1e-8, 1e-8, 2e-8, kInf}}, 0, 10);
    EXPECT_GT(Tarvo::pointMiss(*tiny, {1.9, 0}), 1e-3);
    EXPECT_LE(Tarvo::pointMiss(*tiny, {2 - 1e-8, 0}), 1e-6);
    // A bound: p (1 + |b|).
    EXPECT_NEAR(Tarvo::boundMiss(11, 0, 10), 1.0 / 11.0, 1e-15);
    // The rounding of a row's sum: terms of 1e12 whose sum is computed off by a few units of
    // their last place meet a side of 1.
    const double rounding = Tarvo::sumRounding(2e12, 2);
    EXPECT_NEAR(rounding, 6.0 * DBL_EPSILON * 2e12, 1e-18);
    EXPECT_LE(Tarvo::rowMiss(1.0 + rounding / 2, -kInf, 1.0, 1.0, 0.0, rounding), 0.0);
    EXPECT_GT(Tarvo::rowMiss(1.0 + 2 * rounding, -kInf, 1.0, 1.0, 0.0, rounding), 0.0);
    // An empty row with side 0 is met exactly or not at all.
    EXPECT_LE(Tarvo::rowMiss(0.0, 0.0, 0.0, 0.0, 0.0, 0.0), 0.0);
    EXPECT_EQ(Tarvo::rowMiss(-1e-300, 0.0, kInf, 0.0, 0.0, 0.0), HUGE_VAL);
}

// A model of dense rows over the given columns.
std::unique_ptr<ProblemData> dense(const std::vector<std::vector<double>>& rows, std::vector<double> rowLower,
                                   std::vector<double> rowUpper, std::vector<double> colLower,
                                   std::vector<double> colUpper) {
    const size_t n = colLower.size();
    std::vector<double> values, cost(n, 0.0);
    std::vector<int32_t> starts{0}, indices;
    for (size_t j = 0; j < n; ++j) {
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i][j] != 0.0) {
                values.push_back(rows[i][j]);
                indices.push_back(int32_t(i));
            }
        starts.push_back(int32_t(indices.size()));
    }
    return std::make_unique<ProblemData>(int32_t(n), int32_t(rows.size()), cost.data(), colUpper.data(),
                                         colLower.data(), rowUpper.data(), rowLower.data(), std::move(values),
                                         std::move(starts), std::move(indices), 0.0);
}

TEST(ToleranceRule, ARowIsMeasuredInItsOwnUnitsAndAColumnMovesItNoFurtherThanItsRange) {
    const Tarvo::ParameterTable params;
    // x + y + M z >= 2 with x + y <= 1 at x = 1, y = 0: the first row is missed by 1 of
    // 1 + |2|, however large M is and whether z is fixed at 0 or moves within [0, 1]. With z
    // fixed its bound's tolerance moves no row (z = 1e-6 counts as 0), and a z within
    // [0, 1e-9] counts at most at 2e-9 (its bounds widened by its range).
    auto heldAtZero = [](double bigM, double zUpper) {
        return dense({{1, 1, bigM}, {1, 1, 0}}, {2, -kInf}, {kInf, 1}, {0, 0, 0}, {kInf, kInf, zUpper});
    };
    for (double bigM : {1e3, 1e6, 1e10}) {
        EXPECT_NEAR(Tarvo::pointMiss(*heldAtZero(bigM, 0), {1, 0, 0}), 1.0 / 3.0, 1e-12) << bigM;
        EXPECT_NEAR(Tarvo::pointMiss(*heldAtZero(bigM, 0), {1, 0, 1e-6}), 1.0 / 3.0, 1e-9) << bigM;
        EXPECT_NEAR(Tarvo::pointMiss(*heldAtZero(bigM, 1), {1, 0, 0}), 1.0 / 3.0, 1e-12) << bigM;
        if (bigM * 2e-9 < 1.0) {
            EXPECT_NEAR(Tarvo::pointMiss(*heldAtZero(bigM, 1e-9), {1, 0, 1e-6}), (1.0 - bigM * 2e-9) / 3.0, 1e-12)
                << bigM;
        }
        // y = (1, -1) combines the rows into M z >= 1: a certificate where z cannot reach 1 / M.
        EXPECT_TRUE(Tarvo::farkasShows(*heldAtZero(bigM, 0), {1, -1}, params)) << bigM;
        EXPECT_TRUE(Tarvo::farkasShows(*heldAtZero(bigM, 0.01 / bigM), {1, -1}, params)) << bigM;
        EXPECT_FALSE(Tarvo::farkasShows(*heldAtZero(bigM, 1), {1, -1}, params)) << bigM;
    }
    // A fixed column's term belongs to the side: z fixed at 1 in x + y + 1e6 z >= 1e6 + 2 is
    // x + y >= 2, missed by 1 of 1 + 2 at x = 1.
    const auto fixedAtOne =
        dense({{1, 1, 1e6}, {1, 1, 0}}, {1e6 + 2, -kInf}, {kInf, 1}, {0, 0, 1}, {kInf, kInf, 1});
    EXPECT_NEAR(Tarvo::pointMiss(*fixedAtOne, {1, 0, 1}), 1.0 / 3.0, 1e-9);
    EXPECT_TRUE(Tarvo::farkasShows(*fixedAtOne, {1, -1}, params));
    // A column in other units changes no row's room: x measured in millionths (its
    // coefficient 1e6) misses the row by the same.
    const auto scaled = dense({{1e6, 1, 1e6}, {1e6, 1, 0}}, {2, -kInf}, {kInf, 1}, {0, 0, 0}, {kInf, kInf, 0});
    EXPECT_NEAR(Tarvo::pointMiss(*scaled, {1e-6, 0, 0}), 1.0 / 3.0, 1e-9);
    // A row of coefficients below one is measured as scaled to a largest of one:
    // 1e-5 (x + y) >= 2e-5 at x = 1.9 misses by 1e-6 of 1e-5 + 2e-5.
    const auto tiny = dense({{1e-5, 1e-5}}, {2e-5}, {kInf}, {0, 0}, {10, 10});
    EXPECT_NEAR(Tarvo::pointMiss(*tiny, {1.9, 0}), 1.0 / 30.0, 1e-9);
    // A value beyond its bound by a unit in the last place of 1 + |bound| counts at the bound:
    // 1e10 z <= 1 with z <= 1e-10 holds at z = 1e-10 + 1e-16, not at 1e-10 + 1e-13.
    const auto pinned = dense({{1e10}}, {-kInf}, {1}, {0}, {1e-10});
    EXPECT_LE(Tarvo::pointMiss(*pinned, {1e-10 + 1e-16}), 1e-15);
    EXPECT_NEAR(Tarvo::pointMiss(*pinned, {1e-10 + 1e-13}), 1e-3 / 2.0, 1e-9);
}

TEST(ToleranceRule, CertificatesHoldExactlyButForRounding) {
    const Tarvo::ParameterTable params;
    // z - v >= 1, -(1 - e) z + v >= -0.5 with z, v >= 0: y = (1, 1) weighs e on z, which has no
    // upper bound. Beyond rounding at e = 5e-10; without e it proves infeasibility (the sides
    // then cross by 0.5).
    auto leak = [](double e) {
        std::vector<double> values{1, -(1 - e), -1, 1};
        std::vector<int32_t> starts{0, 2, 4}, rows{0, 1, 0, 1};
        const double cost[] = {1, 0}, lower[] = {0, 0}, upper[] = {kInf, kInf};
        const double rowLower[] = {1, -0.5}, rowUpper[] = {kInf, kInf};
        return std::make_unique<ProblemData>(2, 2, cost, upper, lower, rowUpper, rowLower, std::move(values),
                                             std::move(starts), std::move(rows), 0.0);
    };
    EXPECT_GT(Tarvo::measureFarkas(*leak(5e-10), {1, 1}, 1e-6).leak, 1.0);
    EXPECT_FALSE(Tarvo::farkasShows(*leak(5e-10), {1, 1}, params));
    EXPECT_TRUE(Tarvo::farkasShows(*leak(0), {1, 1}, params));
    // A certificate whose weight on the free column y is 1e-13, the rounding of a solve, beyond
    // the sum's own: x + y >= 2, x + y <= 1, y free. The least change of the multipliers takes
    // it out, and what is left shows infeasibility.
    const auto crossing = twoColumns({{1, 1, 2, kInf}, {1, 1, -kInf, 1}}, -kInf, kInf);
    EXPECT_GT(Tarvo::measureFarkas(*crossing, {1, -(1 - 1e-13)}, 1e-6).leak, 1.0);
    const auto certified = Tarvo::certifiedMultipliers(*crossing, {1, -(1 - 1e-13)}, params);
    ASSERT_TRUE(certified.has_value());
    EXPECT_EQ(Tarvo::measureFarkas(*crossing, *certified, 1e-6).leak, 0.0);
    // A ray: x - y <= 0, -(1 - e) x + y <= 0, min -x; d = (1, 1) misses the second side by e. At
    // e = 5e-10 that is no rounding; at an entry of 2.2e-16 beside ones (a unit in the last
    // place of the row's largest coefficient) it is.
    auto ray = [](double e) {
        return twoColumns({{1, -1, -kInf, 0}, {-(1 - e), 1, -kInf, 0}}, 0, kInf, {-1, 0});
    };
    EXPECT_GT(Tarvo::measureRay(*ray(5e-10), {1, 1}).violation, 0.0);
    EXPECT_FALSE(Tarvo::rayShows(*ray(5e-10), {1, 1}, params));
    EXPECT_EQ(Tarvo::measureRay(*ray(DBL_EPSILON), {1, 1}).violation, 0.0);
    EXPECT_TRUE(Tarvo::rayShows(*ray(DBL_EPSILON), {1, 1}, params));
    // A program's ray that meets x - y <= 0 only to its tolerance, d = (1, 1 - 1e-9), is
    // moved onto the row (the model has the ray (1, 1)) and then holds within rounding; the
    // same repair finds nothing where the rows leave no ray, whatever d is given.
    const auto single = twoColumns({{1, -1, -kInf, 0}}, 0, kInf, {-1, 0});
    EXPECT_GT(Tarvo::measureRay(*single, {1, 1 - 1e-9}).violation, 0.0);
    const auto repaired = Tarvo::certifiedRay(*single, {1, 1 - 1e-9}, params);
    ASSERT_TRUE(repaired.has_value());
    EXPECT_EQ(Tarvo::measureRay(*single, *repaired).violation, 0.0);
    EXPECT_NEAR((*repaired)[0], (*repaired)[1], 4 * DBL_EPSILON);
    EXPECT_FALSE(Tarvo::rayShows(*ray(5e-10), {1, 1 - 1e-9}, params));
}

TEST(ToleranceRule, CurvatureCountsBeyondRounding) {
    const Tarvo::ParameterTable params;
    // min -x2 + ½ xᵀQx, Q = [[1, -1], [-1, 1 + c]], x >= 0: along d = (1, 1), Q d = (0, c).
    auto rotated = [](double c) {
        const double cost[] = {0, -1}, lower[] = {0, 0}, upper[] = {kInf, kInf};
        const int32_t starts[] = {0, 0, 0}, qStarts[] = {0, 2, 4}, qRows[] = {0, 1, 0, 1};
        const double q[] = {1, -1, -1, 1 + c};
        return std::make_unique<Tarvo::QpProblemData>(2, 0, cost, upper, lower, nullptr, nullptr, 0, nullptr, starts,
                                                      nullptr, 0.0, 4, q, qStarts, qRows);
    };
    EXPECT_GT(Tarvo::measureRay(*rotated(3e-11), {1, 1}).curvature, 0.0);
    EXPECT_FALSE(Tarvo::rayShows(*rotated(3e-11), {1, 1}, params));
    EXPECT_TRUE(Tarvo::rayShows(*rotated(0), {1, 1}, params));
}

}  // namespace

TEST(ToleranceRule, ABigMColumnsBoundMissIsMeasuredByWhatItDoesToItsRows) {
    // x + y + 1e10 z >= 10001, x + y <= 1, x, y >= 0, 0 <= z <= 1e-6 (columns x, y, z).
    std::vector<double> values{1, 1, 1, 1, 1e10};
    std::vector<int32_t> starts{0, 2, 4, 5}, indices{0, 1, 0, 1, 0};
    const double cost[] = {1, 2, 1}, colLower[] = {0, 0, 0}, colUpper[] = {kInf, kInf, 1e-6};
    const double rowLower[] = {10001, -kInf}, rowUpper[] = {kInf, 1};
    const ProblemData model(3, 2, cost, colUpper, colLower, rowUpper, rowLower, std::move(values), std::move(starts),
                            std::move(indices), 0.0);
    // z 1e-10 beyond its bound, a miss of 1e-10 in its own units, moves the big-M row by 1
    // against a room of 10002: 1e-4 of it, a hundred times the tolerance.
    EXPECT_NEAR(Tarvo::pointMiss(model, {0, 0, 1.0001e-6}), 1e-10 * 1e10 / 10002, 1e-9);
    // At its bound the optimum x = 1 meets every row exactly.
    EXPECT_EQ(Tarvo::pointMiss(model, {1, 0, 1e-6}), 0.0);
}

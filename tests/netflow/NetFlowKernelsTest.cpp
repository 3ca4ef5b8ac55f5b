#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "netflow/NetFlow.h"

using namespace Tarvo;

namespace {

TEST(FlowCost, SumsEvenAndOddPositionsApart) {
    const std::vector<int32_t> flows = {1, 2, 3};
    const double costs[] = {0.5, 0.25, 2.0};
    EXPECT_EQ(flowCost(flows, costs), (6.0 + 0.5) + 0.5);
    // The order shows: summed left to right, 1 + 1e16 + 1 would lose both ones.
    const std::vector<double> big = {1.0, 1e16, 1.0};
    const double ones[] = {1.0, 1.0, 1.0};
    EXPECT_EQ(flowCost(big, ones), 1e16 + 2.0);
    const std::vector<uint16_t> shorts = {65535, 2};
    const float halves[] = {0.5f, 0.5f};
    EXPECT_EQ(flowCost(shorts, halves), 32767.5 + 1.0);
    EXPECT_EQ(flowCost(std::vector<double>(), ones), 0.0);
}

TEST(MaxValue, LargestEntryOrInt32MaxWhenEmpty) {
    const int32_t values[] = {-5, -2, -9};
    EXPECT_EQ(maxValue_I32(values, 3), -2);
    EXPECT_EQ(maxValue_I32(values, 0), 2147483647);
}

TEST(ShiftIncidentReducedCosts, ShiftsRangeAndListAndFindsTheFirstNegative) {
    struct Case {
        const char* name;
        int32_t start, end;
        std::vector<double> values;
        double d;
        bool wantFirst;
        int32_t result;
        std::vector<double> after;
    };
    const std::vector<int32_t> list = {4, 5};
    const std::vector<Case> cases = {
        {"empty range", 2, 2, {1, 1, 1, 1, 1, 1}, 0.5, true, 0, {1, 1, 1, 1, 0.5, 0.5}},
        {"nothing negative", 0, 3, {1, 1, 1, 1, 1, 1}, 0.5, true, 3, {1.5, 1.5, 1.5, 1, 0.5, 0.5}},
        {"second negative", 0, 4, {1, 2, -3, -1, 0, 0}, 1.0, true, 2, {2, 3, -2, 0, -1, -1}},
        {"first negative", 1, 3, {0, -5, 1, 0, 0, 0}, 1.0, true, 0, {0, -4, 2, 0, -1, -1}},
        {"not wanted", 1, 3, {0, -5, -5, 0, 0, 0}, 1.0, false, 0, {0, -4, -4, 0, -1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> values = c.values;
        EXPECT_EQ(shiftIncidentReducedCosts(c.start, c.end, list.data(), 2, values.data(), c.d, c.wantFirst),
                  c.result);
        EXPECT_EQ(values, c.after);
        std::vector<float> floats(c.values.begin(), c.values.end());
        EXPECT_EQ(shiftIncidentReducedCosts(c.start, c.end, list.data(), 2, floats.data(), float(c.d),
                                            c.wantFirst),
                  c.result);
    }
}

// Ranges longer than four take the four-wide steps and then the one-by-one rest; an in-arc
// that is also a range arc (a self-loop) is shifted both ways before the search reads it.
TEST(ShiftIncidentReducedCosts, FirstNegativeOfLongRangesMatchesAPlainScan) {
    std::mt19937 random(5);
    for (int trial = 0; trial < 3000; ++trial) {
        const int32_t m = 1 + int32_t(random() % 14);
        std::vector<float> values(static_cast<size_t>(m));
        for (float& v : values) v = float(int(random() % 7) - 4);
        const int32_t start = int32_t(random() % uint32_t(m));
        const int32_t end = start + int32_t(random() % uint32_t(m - start + 1));
        std::vector<int32_t> list;
        for (int32_t k = int32_t(random() % 3); k > 0; --k) list.push_back(int32_t(random() % uint32_t(m)));
        const float d = float(int(random() % 5) - 2);
        std::vector<float> expected = values;
        for (int32_t i = start; i < end; ++i) expected[size_t(i)] += d;
        for (int32_t a : list) expected[size_t(a)] -= d;
        int32_t first = end - start;
        for (int32_t i = start; i < end && first == end - start; ++i)
            if (expected[size_t(i)] < 0.0f) first = i - start;
        if (start >= end) first = 0;
        const int32_t found =
            shiftIncidentReducedCosts(start, end, list.data(), int32_t(list.size()), values.data(), d, true);
        EXPECT_EQ(found, first) << "trial " << trial;
        EXPECT_EQ(values, expected) << "trial " << trial;
    }
}

TEST(ApplyPriceChange, ChangesPricesAndReducedCostsByTheSinglePrecisionDifference) {
    FlowNetworkN16 net;
    const std::vector<NodeN16> tails = {0, 1, 2}, heads = {1, 2, 0};
    net.build(tails, heads);
    std::vector<double> prices = {1, 2, 3}, reduced = {0.5, 0.25, 0.125};
    net.applyPriceChange(std::vector<float>(3, 0.0f), prices.data(), reduced.data());
    EXPECT_EQ(prices, std::vector<double>({1, 2, 3}));
    EXPECT_EQ(reduced, std::vector<double>({0.5, 0.25, 0.125}));

    const std::vector<float> delta = {0.1f, 0.3f, -0.7f};
    net.applyPriceChange(delta, prices.data(), reduced.data());
    EXPECT_EQ(prices, std::vector<double>({1 + double(0.1f), 2 + double(0.3f), 3 + double(-0.7f)}));
    const float d01 = delta[0] - delta[1], d12 = delta[1] - delta[2], d20 = delta[2] - delta[0];
    EXPECT_EQ(reduced, std::vector<double>({0.5 + double(d01), 0.25 + double(d12), 0.125 + double(d20)}));

    std::vector<float> floatPrices = {0, 0, 0}, floatReduced = {0, 0, 0};
    net.applyPriceChange(delta, floatPrices.data(), floatReduced.data());
    EXPECT_EQ(floatReduced, std::vector<float>({d01, d12, d20}));
}

TEST(VectorRoutines, ResizeIotaScaleVectorAndDecimalPlaces) {
    std::vector<int32_t> ids = {9, 9, 9, 9, 9};
    resizeIota(ids, 3);
    EXPECT_EQ(ids, std::vector<int32_t>({0, 1, 2}));
    resizeIota(ids, 0);
    EXPECT_TRUE(ids.empty());
    resizeIota(ids, 4);
    EXPECT_EQ(ids, std::vector<int32_t>({0, 1, 2, 3}));

    std::vector<double> values, expected;
    for (int i = 0; i < 11; ++i) values.push_back(0.1 * (i + 1));
    for (double v : values) expected.push_back(v * 3.7);
    scaleVector(3.7, values);
    EXPECT_EQ(values, expected);
    scaleVector(1.0, values);
    EXPECT_EQ(values, expected);
    std::vector<double> empty;
    scaleVector(2.0, empty);
    EXPECT_TRUE(empty.empty());

    EXPECT_EQ(decimalPlaces({0.5, 1.25}), 10);
    EXPECT_EQ(decimalPlaces({1.0, 2.0}), 10);
}

TEST(Clock, SecondsSinceCountsHundredNanosecondTicks) {
    const double seconds = secondsSince(platform::tickCount() - 25000000);
    EXPECT_GE(seconds, 2.5);
    EXPECT_LT(seconds, 3.5);
}

}  // namespace

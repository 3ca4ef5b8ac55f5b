#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "scaling/LogFit.h"

using namespace Tarvo;

namespace {

struct Entry {
    int32_t row, column;
    double weight, logValue;
};

// The system of the entries, rows and columns listed in index order.
LogFitSystem buildSystem(int32_t m, int32_t n, std::vector<Entry> entries,
                         const std::vector<uint8_t>& heldColumns) {
    LogFitSystem system;
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return std::tie(a.row, a.column) < std::tie(b.row, b.column); });
    size_t k = 0;
    for (int32_t i = 0; i < m; ++i) {
        for (; k < entries.size() && entries[k].row == i; ++k)
            system.rows.add(entries[k].column, entries[k].weight, entries[k].logValue);
        system.rows.endLine();
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return std::tie(a.column, a.row) < std::tie(b.column, b.row); });
    k = 0;
    for (int32_t j = 0; j < n; ++j) {
        const bool held = heldColumns[size_t(j)] != 0;
        for (; k < entries.size() && entries[k].column == j; ++k)
            if (!held) system.columns.add(entries[k].row, entries[k].weight, entries[k].logValue);
        system.columns.endLine(held);
    }
    return system;
}

// The largest residual of the normal equations Σ w (ℓ − ρ − γ) = 0 over the rows and the
// columns that are not held.
double normalResidual(int32_t m, int32_t n, const std::vector<Entry>& entries,
                      const std::vector<uint8_t>& heldColumns, const std::vector<double>& rho,
                      const std::vector<double>& gamma) {
    std::vector<double> rowSum(size_t(m), 0.0), columnSum(size_t(n), 0.0);
    for (const Entry& e : entries) {
        const double r = e.weight * (e.logValue - rho[size_t(e.row)] - gamma[size_t(e.column)]);
        rowSum[size_t(e.row)] += r;
        columnSum[size_t(e.column)] += r;
    }
    double worst = 0.0;
    for (double v : rowSum) worst = std::max(worst, std::fabs(v));
    for (int32_t j = 0; j < n; ++j)
        if (!heldColumns[size_t(j)]) worst = std::max(worst, std::fabs(columnSum[size_t(j)]));
    return worst;
}

}  // namespace

TEST(LogFit, ConjugateGradientsSolveTheNormalEquations) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> logs(-20.0, 20.0);
    std::bernoulli_distribution present(0.25);
    const double weights[] = {1.0, 2.0, 5.0, 100.0};
    const int32_t m = 30, n = 40;
    std::vector<Entry> entries;
    for (int32_t i = 0; i < m; ++i)
        for (int32_t j = 0; j < n; ++j)
            if (present(random) || i == j) entries.push_back({i, j, weights[random() % 4], logs(random)});
    // A path of rows and columns: slow for alternating averages, short work for CG.
    const int32_t length = 150;
    std::vector<Entry> path;
    for (int32_t i = 0; i < length; ++i) {
        path.push_back({i, i, 1.0, logs(random)});
        path.push_back({i, i + 1, 1.0, logs(random)});
    }
    struct Case {
        const std::vector<Entry>* entries;
        int32_t m, n;
        bool columnsFirst, held;
    };
    for (const Case& c : {Case{&entries, m, n, false, false}, Case{&entries, m, n, true, false},
                          Case{&entries, m, n, false, true}, Case{&path, length, length + 1, false, false},
                          Case{&path, length, length + 1, true, false}}) {
        SCOPED_TRACE(testing::Message() << c.m << " rows, columns first " << c.columnsFirst
                                        << ", held " << c.held);
        std::vector<uint8_t> held(size_t(c.n), 0);
        if (c.held) held[3] = held[17] = 1;
        const LogFitSystem system = buildSystem(c.m, c.n, *c.entries, held);
        std::vector<double> rho, gamma;
        ASSERT_TRUE(solveLogFit(system, c.columnsFirst, rho, gamma, 1e-26));
        EXPECT_LT(normalResidual(c.m, c.n, *c.entries, held, rho, gamma), 1e-8);
        if (c.held) {
            EXPECT_EQ(gamma[3], 0.0);
            EXPECT_EQ(gamma[17], 0.0);
        }
    }
}

TEST(LogFit, FactorsAreFlooredAndHeldLinesKeepOne) {
    std::vector<double> factors(3);
    logFitFactors({std::log(4.0), 40.0, -2.0}, {0, 0, 1}, 3, factors.data());
    EXPECT_DOUBLE_EQ(factors[0], 0.25);
    EXPECT_EQ(factors[1], 1e-8);
    EXPECT_EQ(factors[2], 1.0);
}

TEST(LogFit, BreakdownGivesZeroSolutions) {
    LogFitSystem system;
    system.rows.add(0, 1.0, INFINITY);
    system.rows.add(1, 1.0, 2.0);
    system.rows.endLine();
    system.columns.add(0, 1.0, INFINITY);
    system.columns.endLine();
    system.columns.add(0, 1.0, 2.0);
    system.columns.endLine();
    std::vector<double> rho, gamma;
    EXPECT_FALSE(solveLogFit(system, false, rho, gamma));
    EXPECT_EQ(rho, std::vector<double>(1, 0.0));
    EXPECT_EQ(gamma, std::vector<double>(2, 0.0));
}

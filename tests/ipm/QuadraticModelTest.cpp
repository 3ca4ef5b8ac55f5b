// The quadratic model: Q through the load, the standard form's negations and shifts, the
// split of free columns, the lower triangle and the data check.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "LinearModelSupport.h"
#include "core/Exceptions.h"

using namespace Tarvo;
using ipmtest::QuadraticModelRun;
using ipmtest::Triplet;

namespace {

constexpr double kInf = 1e100;

TvxIpsModelQuadratic& quad(QuadraticModelRun& run) { return static_cast<TvxIpsModelQuadratic&>(*run.model); }

// Q of two columns (both triangles) into the data.
void setQ(QuadraticModelRun& run, double q00, double q01, double q11) {
    std::vector<Triplet> entries;
    if (q00 != 0) entries.push_back({0, 0, q00});
    if (q01 != 0) entries.push_back({1, 0, q01});
    if (q01 != 0) entries.push_back({0, 1, q01});
    if (q11 != 0) entries.push_back({1, 1, q11});
    run.data.qMatrix.reset(ipmtest::matrixFromTriplets(2, 2, entries));
}

// One equality row x0 + x1 = 5 over two columns, no linear cost.
QuadraticModelRun twoColumns() { return QuadraticModelRun(1, 2, {{0, 0, 1}, {0, 1, 1}}, {0, 0}); }

double stored(const TvxIpsModelQuadratic& q, int32_t row, int32_t col) {
    for (int32_t p = q.qColStarts[col]; p < q.qColStarts[col + 1]; ++p)
        if (q.qRowIndices[p] == row) return q.qValues[p];
    return 0.0;
}

// x0 = x0' + 1, x1 = x1' + 2 with Q = [[2,1],[1,4]]: cost += Q s = (4, 9), constant += ½ sᵀQs = 11
// (subtracted for a maximisation).
TEST(QuadraticModel, ShiftsAddQsToTheCostAndHalfSQsToTheConstant) {
    for (int32_t minimise : {1, 0}) {
        QuadraticModelRun run = twoColumns();
        run.data.rowLower[0] = run.data.rowUpper[0] = 5;
        run.data.columnLower[0] = 1, run.data.columnLower[1] = 2;
        run.data.minimise = minimise;
        setQ(run, 2, 1, 4);
        ASSERT_EQ(run.loadAndForm(), 0);
        TvxIpsModelQuadratic& q = quad(run);
        EXPECT_DOUBLE_EQ(q.c[0], 4.0);
        EXPECT_DOUBLE_EQ(q.c[1], 9.0);
        EXPECT_DOUBLE_EQ(q.objConstant, minimise ? 11.0 : -11.0);
    }
    // A diagonal Q: the diagonal alone, and a shift of a column without Q entries changes nothing.
    QuadraticModelRun diagonal = twoColumns();
    diagonal.data.columnLower[0] = 1, diagonal.data.columnLower[1] = 2;
    diagonal.data.qDiagonal = QuadraticModelRun::array(2, 0.0);
    diagonal.data.qDiagonal[0] = 2;
    ASSERT_EQ(diagonal.loadAndForm(), 0);
    EXPECT_DOUBLE_EQ(diagonal.model->c[0], 2.0);
    EXPECT_DOUBLE_EQ(diagonal.model->c[1], 0.0);
    EXPECT_DOUBLE_EQ(diagonal.model->objConstant, 1.0);
}

// A column in (-inf, -1] is negated and shifted: Q becomes D Q D, and the objective of the
// standard form at a mapped point equals the QP's objective at the point.
TEST(QuadraticModel, NegatedColumnsFlipTheirOffDiagonalEntries) {
    QuadraticModelRun run = twoColumns();
    run.data.rowLower[0] = run.data.rowUpper[0] = 5;
    run.data.columnLower[0] = -kInf, run.data.columnUpper[0] = -1;
    run.data.columnLower[1] = 2;
    run.data.objective[0] = 3, run.data.objective[1] = -1;
    setQ(run, 2, 1, 4);
    ASSERT_EQ(run.load(), 0);
    ASSERT_EQ(run.model->makeEqualityForm(&run.ctx), 0);
    ASSERT_EQ(run.model->makeStandardForm(&run.ctx, nullptr), 0);
    TvxIpsModelQuadratic& q = quad(run);
    EXPECT_EQ(stored(q, 1, 0), -1.0);
    EXPECT_EQ(stored(q, 0, 1), -1.0);
    EXPECT_EQ(stored(q, 0, 0), 2.0);
    for (const std::vector<double>& x : {std::vector<double>{-1.5, 6.5}, std::vector<double>{-3.0, 8.0}}) {
        const double original = 3 * x[0] - x[1] + 0.5 * (2 * x[0] * x[0] + 2 * x[0] * x[1] + 4 * x[1] * x[1]);
        const double activity = x[0] + x[1];
        std::vector<double> mapped(2);
        ASSERT_EQ(q.mapLoadedPoint(x.data(), &activity, 2, mapped.data()), 0);
        double transformed = q.objConstant;
        for (int32_t j = 0; j < 2; ++j) {
            transformed += q.c[j] * mapped[size_t(j)];
            for (int32_t i = 0; i < 2; ++i) transformed += 0.5 * mapped[size_t(i)] * stored(q, i, j) * mapped[size_t(j)];
        }
        EXPECT_NEAR(transformed, original, 1e-12);
    }
}

// A free column with a positive Q diagonal stays whole and counts as not free; a free column
// with a zero diagonal splits and its negative part has a zero diagonal.
TEST(QuadraticModel, FreeColumnsWithCurvatureAreNotSplit) {
    QuadraticModelRun run = twoColumns();
    run.data.columnLower[0] = run.data.columnLower[1] = -kInf;
    run.data.qDiagonal = QuadraticModelRun::array(2, 0.0);
    run.data.qDiagonal[0] = 3;
    ASSERT_EQ(run.load(), 0);
    run.holder->freeMode = 0;
    TvxIpsModelQuadratic& q = quad(run);
    EXPECT_EQ(q.isNotFree(&run.ctx, 0), 1);
    EXPECT_EQ(q.isNotFree(&run.ctx, 1), 0);
    ASSERT_EQ(q.splitFreeVariables(&run.ctx, nullptr), 0);
    ASSERT_EQ(q.n, 3);
    EXPECT_EQ(q.splitFreeCount, 1);
    EXPECT_EQ(q.splitFreeFirst[0], 1);
    EXPECT_EQ(std::vector<double>(q.qDiagonal, q.qDiagonal + 3), (std::vector<double>{3, 0, 0}));
}

// The data check names the kind of Q; after the transpose the count is the lower triangle's.
TEST(QuadraticModel, CheckDataLinesAndTheLowerTriangle) {
    QuadraticModelRun diagonal = twoColumns();
    diagonal.data.qDiagonal = QuadraticModelRun::array(2, 1.0);
    diagonal.sink->setLevel(16, 4);
    ASSERT_EQ(diagonal.loadAndForm(), 0);
    EXPECT_EQ(diagonal.model->checkData(&diagonal.ctx), 0);
    EXPECT_NE(diagonal.sink->text.find(" - Q                : Diagonal\n"), std::string::npos);
    diagonal.model->setFullDenseThreshold();
    EXPECT_EQ(diagonal.model->denseThreshold, 1);

    QuadraticModelRun general = twoColumns();
    setQ(general, 2, 1, 4);
    general.sink->setLevel(16, 4);
    ASSERT_EQ(general.loadAndForm(), 0);
    EXPECT_EQ(general.model->checkData(&general.ctx), 0);
    EXPECT_NE(general.sink->text.find(" - Q                : General\n"), std::string::npos);
    EXPECT_NE(general.sink->text.find("   + NNZ (all)      : 3\n"), std::string::npos);
    EXPECT_THROW(general.model->setFullDenseThreshold(), TvxFatalError);
}

// More entries above the diagonal than below: the lower triangle cannot be taken.
TEST(QuadraticModel, UnsymmetricPatternStopsTheIterateLengths) {
    QuadraticModelRun run = twoColumns();
    run.data.qMatrix.reset(ipmtest::matrixFromTriplets(2, 2, {{0, 0, 1}, {0, 1, 1}, {1, 1, 1}}));
    ASSERT_EQ(run.load(), 0);
    try {
        run.model->buildTranspose(&run.ctx);
        ADD_FAILURE() << "no fatal error";
    } catch (const TvxFatalError& e) {
        EXPECT_EQ(e.code(), -1);
    }
}

}  // namespace

// Equitable-partition reducers: the classes both analyses find, the reduced problem, the
// factories' gates, the expansion of a reduced result and the class-index capacity.
#include <gtest/gtest.h>

#include <cmath>

#include "SimplexTestSupport.h"
#include "solver/EquitablePartitionReducer.h"

using namespace Tarvo;

namespace {

// k columns in [0, 10] with cost c; row i holds x_i + 2 x_{i-1} <= 4 (cyclic), so every
// column and every row looks the same to the model.
std::unique_ptr<ProblemData> circulant(int32_t k, double c = 2.0) {
    fixtures::LinearParts p;
    p.n = k;
    p.m = k;
    p.objective.assign(size_t(k), c);
    p.columnLower.assign(size_t(k), 0.0);
    p.columnUpper.assign(size_t(k), 10.0);
    p.rowLower.assign(size_t(k), -1e101);
    p.rowUpper.assign(size_t(k), 4.0);
    p.starts.clear();
    for (int32_t j = 0; j < k; ++j) {
        p.starts.push_back(int32_t(p.rows.size()));
        // column j: coefficient 1 in row j, 2 in row j + 1
        const int32_t a = j, b = (j + 1) % k;
        p.rows.push_back(std::min(a, b));
        p.rows.push_back(std::max(a, b));
        p.values.push_back(a < b ? 1.0 : 2.0);
        p.values.push_back(a < b ? 2.0 : 1.0);
    }
    p.starts.push_back(int32_t(p.rows.size()));
    return p.linear();
}

// A dense k x k matrix whose entries differ by a chain of tiny steps: every sum of a class
// differs from the next by less than the split tolerance, but the first and last differ by
// more, so a class always "differs" and yet forms one run.
std::unique_ptr<ProblemData> chained(int32_t k) {
    fixtures::LinearParts p;
    p.n = k;
    p.m = k;
    p.objective.assign(size_t(k), 1.0);
    p.columnLower.assign(size_t(k), 0.0);
    p.columnUpper.assign(size_t(k), 1.0);
    p.rowLower.assign(size_t(k), -1e101);
    p.rowUpper.assign(size_t(k), 1.0);
    p.starts.clear();
    for (int32_t j = 0; j < k; ++j) {
        p.starts.push_back(int32_t(p.rows.size()));
        for (int32_t i = 0; i < k; ++i) {
            p.rows.push_back(i);
            p.values.push_back(1.0 + (i + j) * 0.9e-13);
        }
    }
    p.starts.push_back(int32_t(p.rows.size()));
    return p.linear();
}

TEST(EquitablePartition, InterchangeableColumnsAndRowsCollapseToOne) {
    for (bool queued : {true, false}) {
        SCOPED_TRACE(queued ? "worklist" : "sweeps");
        auto model = circulant(6, 2.0);
        ParameterTable params;
        auto reducer = queued ? createModelReducerC(*model, params, 15, 0.33, 0.33)
                              : createModelReducerCVariant(*model, params, 15, 0.33, 0.33);
        ASSERT_TRUE(reducer);
        const ProblemData& r = *reducer->reducedProblem();
        ASSERT_EQ(r.numColumns(), 1);
        ASSERT_EQ(r.numRows(), 1);
        EXPECT_DOUBLE_EQ(r.objective()[0], 12.0);  // 6 c
        ASSERT_EQ(r.numNonzeros(), 1);
        EXPECT_DOUBLE_EQ(r.values()[0], 3.0);  // x_i + 2 x_{i-1} over the class
        EXPECT_DOUBLE_EQ(r.upper()[1], 4.0);
        EXPECT_DOUBLE_EQ(r.upper()[0], 10.0);
        EXPECT_EQ(reducer->columnClasses.size(), 6u);
        EXPECT_EQ(reducer->rowClasses.size(), 6u);
    }
}

TEST(EquitablePartition, FactoriesDeclineWhereTheyShould) {
    ParameterTable off;
    off.setGeneralInt(GenInt::EquitablePartition, 0);
    ParameterTable on;
    auto six = circulant(6);
    EXPECT_FALSE(createModelReducerC(*six, off, 15, 0.33, 0.33));
    EXPECT_FALSE(createModelReducerCVariant(*six, off, 15, 0.33, 0.33));
    // 4 x 4: the worklist analysis needs 5 columns and rows, the sweeps only 3.
    auto four = circulant(4);
    EXPECT_FALSE(createModelReducerC(*four, on, 15, 0.33, 0.33));
    EXPECT_TRUE(createModelReducerCVariant(*four, on, 15, 0.33, 0.33));
    // Columns that all differ in cost, rows that all differ in bound: nothing to aggregate.
    auto distinct = circulant(6);
    for (int32_t j = 0; j < 6; ++j) {
        distinct->objective()[j] = 1.0 + j;
        distinct->upper()[6 + j] = 4.0 + j;
    }
    EXPECT_FALSE(createModelReducerC(*distinct, on, 15, 0.33, 0.33));
    EXPECT_FALSE(createModelReducerCVariant(*distinct, on, 15, 0.33, 0.33));
    // Near-equal lower bounds (within 1e-8) and a cost of 1e-14 against 0 do not separate.
    auto near = circulant(6, 0.0);
    near->lower()[3] = 5e-9;
    near->objective()[4] = 1e-14;
    auto reducer = createModelReducerC(*near, on, 15, 0.33, 0.33);
    ASSERT_TRUE(reducer);
    EXPECT_EQ(reducer->reducedProblem()->numColumns(), 1);
}

// A column class of 2 and a row class of 4: x0, x1 alike (cost 1), x2 apart (cost 5); four
// equal rows x0 + x1 + x2 >= 1.
std::unique_ptr<ProblemData> twoAndFour() {
    fixtures::LinearParts p;
    p.n = 3;
    p.m = 4;
    p.objective = {1, 1, 5};
    p.columnLower = {0, 0, 0};
    p.columnUpper = {10, 10, 10};
    p.rowLower.assign(4, 1.0);
    p.rowUpper.assign(4, 1e101);
    p.starts = {0, 4, 8, 12};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 4; ++i) {
            p.rows.push_back(i);
            p.values.push_back(1.0);
        }
    return p.linear();
}

struct RoundTrip {
    simplextest::SimplexRun run{twoAndFour()};
    std::unique_ptr<EquitablePartitionReducer> reducer;
    ProblemData* original = nullptr;

    explicit RoundTrip(bool tighten = false) {
        reducer = createModelReducerCVariant(run.current(), run.params, 15, 1.0, 1.0);
        reducer->tightenTolerances = tighten;
        original = &run.current();
        reducer->forward(run.ctx());
    }
    // A reduced result: class duals 3.0 (columns {x0, x1}) and 2.0 (the row class).
    void solveReduced(int32_t status) {
        const ProblemData& r = run.current();
        run.result = makeSlackBasisResult(r, run.params);
        run.result->status = status;
        run.result->simplexIterations = 11;
        const int32_t cls = reducer->columnClasses[0].index <= 1 ? reducer->columnClasses[0].cls
                                                                   : reducer->columnClasses[2].cls;
        run.result->dual[size_t(cls)] = 3.0;
        run.result->primal[size_t(cls)] = 0.5;
        run.result->dual[size_t(r.numColumns())] = 2.0;
        run.result->primal[size_t(r.numColumns())] = 1.0;
        run.result->basis[size_t(cls)] = BasisStatus::Basic;
        run.result->basis[size_t(r.numColumns())] = BasisStatus::AtLower;
        reducer->backward(run.ctx());
    }
};

TEST(EquitablePartition, BackwardSharesDualsOutAndCarriesTheStatus) {
    {
        RoundTrip trip;
        ASSERT_EQ(trip.run.current().numColumns(), 2);
        ASSERT_EQ(trip.run.current().numRows(), 1);
        trip.run.params.setGeneralInt(GenInt::SolutionTarget, 1);
        trip.solveReduced(ModelStatus::Optimal);
        EXPECT_EQ(&trip.run.current(), trip.original);
        const ModelResult& r = *trip.run.result;
        EXPECT_EQ(r.status, ModelStatus::Optimal);  // copied with "SolutionTarget"
        EXPECT_EQ(r.simplexIterations, 11);
        EXPECT_DOUBLE_EQ(r.dual[0], 1.5);
        EXPECT_DOUBLE_EQ(r.dual[1], 1.5);
        EXPECT_DOUBLE_EQ(r.primal[0], 0.5);
        for (int i = 0; i < 4; ++i) {
            EXPECT_DOUBLE_EQ(r.dual[size_t(3 + i)], 0.5);
            EXPECT_EQ(r.basis[size_t(3 + i)], BasisStatus::Basic);  // slack basis codes
        }
        EXPECT_EQ(r.basis[0], BasisStatus::AtLower);
    }
    {  // optimal without "SolutionTarget": a rebuilt basis of m members, status lowered to 0
        RoundTrip trip;
        trip.solveReduced(ModelStatus::Optimal);
        const ModelResult& r = *trip.run.result;
        EXPECT_EQ(r.status, ModelStatus::Unknown);
        int basic = 0;
        for (uint8_t code : r.basis) basic += code == BasisStatus::Basic;
        EXPECT_EQ(basic, 4);
        EXPECT_EQ(r.basis[2], BasisStatus::AtLower);  // x2 at 0 with its cost: nonbasic at lower
    }
    {  // infeasible: status kept, columns between bounds, rows basic
        RoundTrip trip;
        trip.solveReduced(ModelStatus::Infeasible);
        const ModelResult& r = *trip.run.result;
        EXPECT_EQ(r.status, ModelStatus::Infeasible);
        for (int j = 0; j < 3; ++j) EXPECT_EQ(r.basis[size_t(j)], BasisStatus::Superbasic);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(r.basis[size_t(3 + i)], BasisStatus::Basic);
    }
}

TEST(EquitablePartition, TightenedTolerancesHoldOnlyBetweenForwardAndBackward) {
    RoundTrip trip(true);
    // forward ran in the constructor with the default 1e-6
    EXPECT_DOUBLE_EQ(trip.run.params.spxReal(SpxReal::PrimalTolerance).value, 1e-8);
    EXPECT_DOUBLE_EQ(trip.run.params.spxReal(SpxReal::DualTolerance).value, 1e-8);
    trip.solveReduced(ModelStatus::Optimal);
    EXPECT_DOUBLE_EQ(trip.run.params.spxReal(SpxReal::PrimalTolerance).value, 1e-6);
    EXPECT_DOUBLE_EQ(trip.run.params.spxReal(SpxReal::DualTolerance).value, 1e-6);

    simplextest::SimplexRun run(twoAndFour());
    run.params.setSpxReal(SpxReal::PrimalTolerance, 1e-9);
    auto reducer = createModelReducerCVariant(run.current(), run.params, 15, 1.0, 1.0);
    reducer->tightenTolerances = true;
    reducer->forward(run.ctx());
    EXPECT_DOUBLE_EQ(run.params.spxReal(SpxReal::PrimalTolerance).value, 1e-9);
}

// n columns alike (cost 1, [0, 1]) in 5 equal rows; the earlier reducer's classes are given.
std::unique_ptr<EquitablePartitionReducer> earlierWithClasses(ProblemData& model, const std::vector<int32_t>& sizes) {
    auto earlier = std::make_unique<QueuedPartitionReducer>(15, 0.33, 0.33);
    int32_t j = 0;
    for (size_t c = 0; c < sizes.size(); ++c)
        for (int32_t k = 0; k < sizes[c]; ++k) earlier->columnClasses.push_back({j++, int32_t(c)});
    return earlier;
}

std::unique_ptr<ProblemData> uniformColumns(int32_t n) {
    fixtures::LinearParts p;
    p.n = n;
    p.m = 5;
    p.objective.assign(size_t(n), 1.0);
    p.columnLower.assign(size_t(n), 0.0);
    p.columnUpper.assign(size_t(n), 1.0);
    p.rowLower.assign(5, 1.0);
    p.rowUpper.assign(5, 1e101);
    p.starts.clear();
    for (int32_t j = 0; j < n; ++j) {
        p.starts.push_back(int32_t(p.rows.size()));
        for (int32_t i = 0; i < 5; ++i) {
            p.rows.push_back(i);
            p.values.push_back(1.0);
        }
    }
    p.starts.push_back(int32_t(p.rows.size()));
    return p.linear();
}

TEST(EquitablePartition, FromListIndividualisesTheLargestClassOfAtMost128) {
    ParameterTable params;
    struct Case {
        std::vector<int32_t> sizes;
        int32_t individualised;  // the first column of the chosen class, -1 for none
    };
    const Case cases[] = {
        {{100, 128, 129}, 100},   // 128 beats 100; 129 is never chosen
        {{128, 128, 10}, 0},      // equal counts: the lower class number
        {{129, 200}, -1},         // every class too large
    };
    for (const Case& c : cases) {
        int32_t n = 0;
        for (int32_t s : c.sizes) n += s;
        auto model = uniformColumns(n);
        auto earlier = earlierWithClasses(*model, c.sizes);
        auto reducer = createModelReducerCFromList(*model, params, 0.33, 0.33, *earlier);
        if (c.individualised < 0) {
            EXPECT_FALSE(reducer);
            continue;
        }
        ASSERT_TRUE(reducer);
        EXPECT_TRUE(reducer->tightenTolerances);
        EXPECT_EQ(reducer->reducedProblem()->numColumns(), int32_t(c.sizes.size()) + 1);
        // The individualised column sits alone in its class.
        std::vector<int32_t> count(size_t(reducer->reducedProblem()->numColumns()), 0);
        for (const ClassMember& member : reducer->columnClasses) ++count[size_t(member.cls)];
        for (const ClassMember& member : reducer->columnClasses)
            if (member.index == c.individualised) {
                EXPECT_EQ(count[size_t(member.cls)], 1);
            }
    }
}

TEST(EquitablePartition, ChainsOfNearlyEqualSumsDoNotExhaustTheClassIndices) {
    // Without keeping whole-class runs in place, each pass would move the whole class to a new
    // index, and the indices of both sides would run out long before the work limit.
    ParameterTable params;
    for (bool queued : {true, false}) {
        SCOPED_TRACE(queued ? "worklist" : "sweeps");
        auto model = chained(6);
        auto reducer = queued ? createModelReducerC(*model, params, 500, 0.33, 0.33)
                              : createModelReducerCVariant(*model, params, 500, 0.33, 0.33);
        if (!reducer) continue;
        const ProblemData& r = *reducer->reducedProblem();
        EXPECT_LT(r.numColumns() + r.numRows(), 12);
        EXPECT_EQ(reducer->columnClasses.size(), 6u);
        for (const ClassMember& member : reducer->columnClasses) EXPECT_LT(member.cls, r.numColumns());
        for (const ClassMember& member : reducer->rowClasses) EXPECT_LT(member.cls, r.numRows());
    }
}

// A k x k model whose entry (i, j) is value(i, j) (zero: no entry), column costs cost(j) and
// rows <= rowUpper(i).
template <class Value, class Cost, class Upper>
std::unique_ptr<ProblemData> tabled(int32_t k, Value value, Cost cost, Upper rowUpper) {
    fixtures::LinearParts p;
    p.n = k;
    p.m = k;
    p.columnLower.assign(size_t(k), 0.0);
    p.columnUpper.assign(size_t(k), 10.0);
    p.rowLower.assign(size_t(k), -1e101);
    p.starts.clear();
    for (int32_t j = 0; j < k; ++j) {
        p.objective.push_back(cost(j));
        p.rowUpper.push_back(rowUpper(j));
        p.starts.push_back(int32_t(p.rows.size()));
        for (int32_t i = 0; i < k; ++i) {
            if (value(i, j) == 0.0) continue;
            p.rows.push_back(i);
            p.values.push_back(value(i, j));
        }
    }
    p.starts.push_back(int32_t(p.rows.size()));
    return p.linear();
}

TEST(EquitablePartition, OneSideAllApartStillAggregatesTheOther) {
    // The worklist analysis gives up early when one side ends in classes of one and the
    // other side's lines have too many distinct patterns; lines of one pattern must still merge.
    ParameterTable params;
    auto one = [](int32_t, int32_t) { return 1.0; };
    auto byIndex = [](int32_t j) { return 1.0 + j; };
    auto same = [](int32_t) { return 4.0; };
    auto cyclic = [](int32_t i, int32_t j) { return i == j ? 1.0 : i == (j + 1) % 6 ? 2.0 : 0.0; };
    struct Case {
        const char* name;
        std::unique_ptr<ProblemData> model;
        int32_t columns, rows;  // of the reduced problem; 0: none
    };
    Case cases[] = {
        {"costs apart, equal rows", tabled(6, one, byIndex, same), 6, 1},
        {"row sides apart, equal columns", tabled(6, one, [](int32_t) { return 2.0; }, byIndex), 1, 6},
        {"costs apart, rows of one pattern with other values",
         tabled(6, [](int32_t i, int32_t j) { return j == 0 ? 1.0 + i : 1.0; }, byIndex, same), 0, 0},
        {"costs apart, rows of distinct patterns", tabled(6, cyclic, byIndex, same), 0, 0},
        {"costs apart by less than the split tolerance",
         tabled(6, cyclic, [](int32_t j) { return 1.0 + j * 1e-14; }, same), 1, 1},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto reducer = createModelReducerC(*c.model, params, 15, 0.33, 0.33);
        if (c.columns == 0) {
            EXPECT_FALSE(reducer);
            continue;
        }
        ASSERT_TRUE(reducer);
        EXPECT_EQ(reducer->reducedProblem()->numColumns(), c.columns);
        EXPECT_EQ(reducer->reducedProblem()->numRows(), c.rows);
    }
}

}  // namespace

// Problem data built from the store and the store rebuilt from problem data.
#include "ApiFixture.h"

using namespace apitest;
namespace ModelType = Tarvo::ModelType;

class Conversion : public ApiTest {
protected:
    Tarvo::ProblemData& build() {
        EXPECT_EQ(object().buildProblemData(), 0);
        return *object().problem;
    }
};

TEST_F(Conversion, EmptyStoreIsRefused) { EXPECT_EQ(object().buildProblemData(), -2001); }

TEST_F(Conversion, MaximisationRoundTrip) {
    ASSERT_EQ(Tvx_addCol(model, 0, 1, 3, 0, nullptr, nullptr, "x", 0), 0);
    Tvx_setMaxObjSense(model);
    Tvx_setObjOffset(model, 2);
    Tarvo::ProblemData& data = build();
    EXPECT_EQ(data.modelType(), ModelType::Linear);
    EXPECT_EQ(data.objective()[0], -3.0);
    EXPECT_EQ(data.objectiveConstant, -2.0);
    EXPECT_EQ(data.maximise, 1);
    EXPECT_EQ(data.columnNames, std::vector<std::string>{"x"});
    ASSERT_EQ(object().loadStoreFromProblemData(true, true), 0);
    EXPECT_EQ(object().store->objective(0), 3.0);
    EXPECT_EQ(object().store->objectiveConstant, 2.0);
    EXPECT_EQ(object().store->objectiveSense, -1.0);
}

TEST_F(Conversion, NamesTakenWholeFromTheStoreStayAsTheyWereBuilt) {
    ASSERT_EQ(Tvx_addCol(model, 0, 1, 3, 0, nullptr, nullptr, "x", 0), 0);
    ASSERT_EQ(Tvx_addCol(model, 0, 1, 4, 0, nullptr, nullptr, "y", 0), 0);
    Tarvo::ProblemData& data = build();
    object().store->setColumnName(0, "z");
    EXPECT_EQ(data.columnNames, (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(build().columnNames, (std::vector<std::string>{"z", "y"}));
}

TEST_F(Conversion, MaximisedQuadraticObjectiveIsStoredNegated) {
    addColumns(2);
    const int i[] = {0, 0}, j[] = {0, 1};
    const double v[] = {-2, 1};
    ASSERT_EQ(Tvx_setQuadraticElements(model, 2, i, j, v), 0);
    Tvx_setMaxObjSense(model);
    auto& qp = static_cast<Tarvo::QpProblemData&>(build());
    ASSERT_EQ(qp.modelType(), ModelType::Quadratic);
    ASSERT_EQ(qp.quadNumNonzeros(), 3);
    EXPECT_EQ(qp.quadValues()[0], 2.0);  // (0, 0) of -Q
    ASSERT_EQ(object().loadStoreFromProblemData(true, true), 0);
    double out = 0;
    ASSERT_EQ(Tvx_getQuadraticElements(model, 1, i, i, &out), 0);
    EXPECT_EQ(out, -2.0);
    ASSERT_EQ(Tvx_getQuadraticElements(model, 1, j + 1, i, &out), 0);
    EXPECT_EQ(out, 1.0);
}

TEST_F(Conversion, KindsByPartsAndRefusedMixes) {
    addColumns(2);
    const int col[] = {0}, one[] = {1};
    ASSERT_EQ(Tvx_setIntegers(model, 1, col, one), 0);
    EXPECT_EQ(build().modelType(), ModelType::MixedInteger);

    // A quadratic objective does not fit mixed-integer problem data: refused, not dropped.
    const double q[] = {1};
    ASSERT_EQ(Tvx_setQuadraticElements(model, 1, col, col, q), 0);
    EXPECT_EQ(object().buildProblemData(), -9012);
    EXPECT_EQ(Tvx_solveProb(model), -9012);

    // Quadratic objective with quadratic constraints and nothing discrete.
    const int zero[] = {0};
    ASSERT_EQ(Tvx_setIntegers(model, 1, col, zero), 0);
    ASSERT_EQ(Tvx_addRow(model, 0, 1, 0, nullptr, nullptr, "r"), 0);
    ASSERT_EQ(Tvx_setQuadraticConstraintKElements(model, 1, 0, col, col, q), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(object().buildProblemData(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERR    Cannot solve QCQP!\n");

    ASSERT_EQ(Tvx_deleteAllQuadraticElements(model), 0);
    auto& qcp = static_cast<Tarvo::QcpProblemData&>(build());
    ASSERT_EQ(qcp.modelType(), ModelType::QuadraticallyConstrained);
    ASSERT_EQ(qcp.numQuadConstraints(), 1);
    EXPECT_EQ(qcp.quadConstraints[0].row, 0);
    ASSERT_EQ(object().loadStoreFromProblemData(true, true), 0);
    double out = 0;
    ASSERT_EQ(Tvx_getQuadraticConstraintKElements(model, 1, 0, col, col, &out), 0);
    EXPECT_EQ(out, 1.0);
}

TEST_F(Conversion, SosSetsAndIndicatorsTravelThroughProblemData) {
    addColumns(3);
    const int members[] = {0, 1};
    const double weights[] = {2, 5};
    ASSERT_EQ(Tvx_addSOS(model, 2, 2, members, weights), 0);
    const int cols[] = {0, 1};
    const double vals[] = {1, 1};
    ASSERT_EQ(Tvx_addIndicator(model, 2, 0, 0, 1, 2, cols, vals, "ind"), 0);
    auto& milp = static_cast<Tarvo::MilpProblemData&>(build());
    ASSERT_EQ(milp.modelType(), ModelType::MixedInteger);
    ASSERT_EQ(milp.numSos(), 1);
    EXPECT_EQ(milp.sosSets[0]->type, 2);
    EXPECT_EQ(milp.sosSets[0]->weights, (std::vector<double>{2, 5}));
    ASSERT_EQ(milp.numIndicators(), 1);

    ASSERT_EQ(object().loadStoreFromProblemData(true, true), 0);
    EXPECT_EQ(Tvx_getNumSOSs(model), 1);
    EXPECT_EQ(Tvx_getNumIndicators(model), 1);
    EXPECT_EQ(Tvx_getNumRows(model), 0);
    int total = 0, type = 0, start = 0, outMembers[2];
    double outWeights[2];
    ASSERT_EQ(Tvx_getSOSs(model, 0, 1, &total, &type, &start, outMembers, outWeights), 0);
    EXPECT_EQ(total, 2);
    EXPECT_EQ(outWeights[1], 5.0);
}

TEST_F(Conversion, ShortNameListsGiveDefaultNames) {
    addColumns(3);
    Tarvo::ProblemData& data = build();
    data.columnNames.resize(2);
    ASSERT_EQ(object().loadStoreFromProblemData(true, true), 0);
    char name[32];
    ASSERT_EQ(Tvx_getColName(model, 2, name, sizeof name, nullptr), 0);
    EXPECT_STREQ(name, "def_c0000000002");
}

TEST_F(Conversion, QuadraticDataLoadsItsLowerTriangle) {
    const int starts[] = {0, 1, 2}, rows[] = {1, 0};
    const double values[] = {2, 2};
    const double lower[] = {0, 0}, upper[] = {1, 1}, obj[] = {0, 0};
    const int empty[] = {0, 0, 0};  // no linear entries
    object().problem = std::make_unique<Tarvo::QpProblemData>(
        2, 0, obj, upper, lower, nullptr, nullptr, 0, nullptr, empty, nullptr, 0.0, 2, values,
        starts, rows);
    object().storeIsStale = true;
    const int i[] = {0, 1}, j[] = {1, 0};
    double out[2];
    ASSERT_EQ(Tvx_getQuadraticElements(model, 2, i, j, out), 0);
    EXPECT_EQ(out[0], 2.0);
    EXPECT_EQ(out[1], 2.0);

    const int upperOnlyRows[] = {0};
    const int upperStarts[] = {0, 0, 1};
    const double one[] = {2};
    object().problem = std::make_unique<Tarvo::QpProblemData>(
        2, 0, obj, upper, lower, nullptr, nullptr, 0, nullptr, empty, nullptr, 0.0, 1, one,
        upperStarts, upperOnlyRows);
    object().storeIsStale = true;
    ASSERT_EQ(Tvx_getQuadraticElements(model, 2, i, j, out), 0);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[1], 0.0);
}

TEST_F(Conversion, StaleStoreKeepsTheResultWhileRebuilt) {
    const int starts[] = {0, 1}, rows[] = {0};
    const double values[] = {1}, lower[] = {0}, upper[] = {1}, obj[] = {1};
    const double rowLower[] = {0}, rowUpper[] = {1};
    ASSERT_EQ(Tvx_loadModel(model, 1, 1, starts, rows, values, lower, upper, obj, nullptr, 0, 1,
                            rowLower, rowUpper, nullptr, nullptr),
              0);
    installResult(Tarvo::ModelStatus::Optimal);  // rebuilds the store on the way
    object().storeIsStale = true;
    EXPECT_EQ(Tvx_getNumCols(model), 1);
    EXPECT_EQ(Tvx_getStatus(model), Tarvo::ModelStatus::Optimal);
}

// Problem data keeps bounds and sides up to 1e100 finite (a file may give them); the store
// rebuilt from it keeps them too, so an edit and a new solve, or a file written, leave the
// model as it was: only bounds beyond 1e100 become the store's infinity.
TEST_F(Conversion, LargeFiniteBoundsStayFiniteInTheStore) {
    const double big = 1e25, inf = 1.7976931348623157e308;
    const int starts[] = {0, 1, 2}, rows[] = {0, 0};
    const double values[] = {1, 1}, cost[] = {-1, 1}, lower[] = {0, -1e20}, upper[] = {1e20, 1e150};
    const double rowLower[] = {-big}, rowUpper[] = {1e100};
    object().problem = std::make_unique<Tarvo::ProblemData>(2, 1, cost, upper, lower, rowUpper, rowLower, 2, values,
                                                            starts, rows, 0.0);
    ASSERT_EQ(object().loadStoreFromProblemData(true, true), 0);
    const Tarvo::ModelStore& store = *object().store;
    EXPECT_EQ(store.columnUpper(0), 1e20);
    EXPECT_EQ(store.columnLower(1), -1e20);
    EXPECT_EQ(store.columnUpper(1), inf);
    EXPECT_EQ(store.rowLower(0), -big);
    EXPECT_EQ(store.rowUpper(0), 1e100);
    // The interface shows them at its own infinity.
    double shown = 0;
    const int first = 0;
    Tvx_getUbs(model, 1, &first, &shown);
    EXPECT_EQ(shown, 1e20);
    // Built again after an edit, the problem data keeps them.
    const double newCost = -2;
    ASSERT_EQ(Tvx_setObjs(model, 1, &first, &newCost), 0);
    Tarvo::ProblemData& rebuilt = build();
    EXPECT_EQ(rebuilt.upper()[0], 1e20);
    EXPECT_EQ(rebuilt.lower()[1], -1e20);
    EXPECT_EQ(rebuilt.lower()[2], -big);
}

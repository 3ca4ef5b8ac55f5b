// MPS files written by the model store and by each class of problem data read back to the
// same model.
#include <gtest/gtest.h>

#include <limits>

#include "io/IoTestSupport.h"
#include "io/MpsFileModel.h"
#include "io/MpsProblemData.h"
#include "io/MpsReader.h"
#include "io/MpsWriter.h"
#include "model/ModelStore.h"
#include "model/ProblemData.h"

namespace Tarvo {
namespace {

using namespace iotest;

constexpr double kMax = std::numeric_limits<double>::max();

// Two rows and three columns of a small linear part shared by the problem-data cases.
struct LinearPart {
    double objective[3] = {1, -2, 0};
    double columnUpper[3] = {kMax, 1, 1};
    double columnLower[3] = {0, 0, 0};
    double rowUpper[2] = {4, kMax};
    double rowLower[2] = {-kMax, 1};
    int32_t starts[4] = {0, 2, 3, 4};
    int32_t rows[4] = {0, 1, 0, 1};
    double values[4] = {1, 2, 3, 4};
};

template <class Data, class... Extra>
std::unique_ptr<Data> make(const LinearPart& l, Extra... extra) {
    return std::make_unique<Data>(3, 2, l.objective, l.columnUpper, l.columnLower, l.rowUpper,
                                  l.rowLower, 4, l.values, l.starts, l.rows, 6.0, extra...);
}

std::unique_ptr<ProblemData> writeAndRead(const ProblemData& data, const TempDir& dir) {
    data.writeMps(dir.file("p.mps"));
    return readMpsProblemData(dir.file("p.mps"));
}

void expectSameLinearPart(const ProblemData& a, const ProblemData& b) {
    ASSERT_EQ(a.numColumns(), b.numColumns());
    ASSERT_EQ(a.numRows(), b.numRows());
    ASSERT_EQ(a.numNonzeros(), b.numNonzeros());
    const int32_t n = a.numColumns() + a.numRows();
    EXPECT_EQ(std::vector<double>(a.objective(), a.objective() + n), std::vector<double>(b.objective(), b.objective() + n));
    EXPECT_EQ(std::vector<double>(a.lower(), a.lower() + n), std::vector<double>(b.lower(), b.lower() + n));
    EXPECT_EQ(std::vector<double>(a.upper(), a.upper() + n), std::vector<double>(b.upper(), b.upper() + n));
    EXPECT_EQ(std::vector<double>(a.values(), a.values() + a.numNonzeros()),
              std::vector<double>(b.values(), b.values() + b.numNonzeros()));
    EXPECT_EQ(a.objectiveConstant, b.objectiveConstant);
}

TEST(MpsModelFiles, LinearProblemDataIsWrittenInMinimisationForm) {
    TempDir dir;
    LinearPart l;
    auto data = make<ProblemData>(l);
    data->maximise = 1;
    data->columnNames = {"a", "b", "c"};
    auto back = writeAndRead(*data, dir);
    EXPECT_EQ(back->modelType(), ModelType::Linear);
    expectSameLinearPart(*data, *back);
    EXPECT_EQ(back->maximise, 0);
    EXPECT_EQ(back->columnNames, (std::vector<std::string>{"C0000000", "C0000001", "C0000002"}));
    const std::string text = readText(dir.file("p.mps"));
    EXPECT_EQ(text.substr(0, text.find('\n')), "NAME          BLANK     FREE");
}

TEST(MpsModelFiles, MixedIntegerProblemDataKeepsSetsAndIndicators) {
    TempDir dir;
    LinearPart l;
    const uint8_t integrality[3] = {0, 1, 1};
    IndicatorRecord indicator;
    indicator.row = 1;
    indicator.column = 2;
    indicator.value = 0;
    const int32_t members[2] = {0, 1};
    const double weights[2] = {1.5, 2.5};
    SosSet set(2, 2, members, weights);
    const SosSet* sets[1] = {&set};
    auto data = make<MilpProblemData>(l, integrality, 1, &indicator, 1, sets);
    auto back = writeAndRead(*data, dir);
    ASSERT_EQ(back->modelType(), ModelType::MixedInteger);
    expectSameLinearPart(*data, *back);
    auto& milp = dynamic_cast<MilpProblemData&>(*back);
    EXPECT_EQ(milp.integrality, data->integrality);
    ASSERT_EQ(milp.numIndicators(), 1);
    EXPECT_EQ(milp.indicators[0].row, 1);
    EXPECT_EQ(milp.indicators[0].column, 2);
    EXPECT_EQ(milp.indicators[0].value, 0);
    ASSERT_EQ(milp.numSos(), 1);
    EXPECT_EQ(milp.sosSets[0]->type, 2);
    EXPECT_EQ(milp.sosSets[0]->members, set.members);
    EXPECT_EQ(milp.sosSets[0]->weights, set.weights);
    EXPECT_EQ(milp.fingerprint(), data->fingerprint());
}

TEST(MpsModelFiles, QuadraticConicAndQuadraticallyConstrainedProblemData) {
    TempDir dir;
    LinearPart l;
    // Q = [[4, 1, 0], [1, 2, 0], [0, 0, 0]], full and symmetric.
    const int32_t qStarts[4] = {0, 2, 4, 4};
    const int32_t qRows[4] = {0, 1, 0, 1};
    const double qValues[4] = {4, 1, 1, 2};
    auto qp = make<QpProblemData>(l, 4, qValues, qStarts, qRows);
    auto qpBack = writeAndRead(*qp, dir);
    ASSERT_EQ(qpBack->modelType(), ModelType::Quadratic);
    expectSameLinearPart(*qp, *qpBack);
    auto& q = dynamic_cast<QpProblemData&>(*qpBack);
    EXPECT_EQ(std::vector<double>(q.quadValues(), q.quadValues() + q.quadNumNonzeros()),
              std::vector<double>(qValues, qValues + 4));
    EXPECT_EQ(std::vector<int32_t>(q.quadColumnStarts(), q.quadColumnStarts() + 4),
              std::vector<int32_t>(qStarts, qStarts + 4));
    EXPECT_EQ(q.fingerprint(), qp->fingerprint());

    ColumnCone cones[3] = {{1, 5, 1, 3}, {1, 5, 0, 3}, {1, 5, 1, 3}};
    auto conic = make<ConicProblemData>(l, cones);
    auto conicBack = writeAndRead(*conic, dir);
    ASSERT_EQ(conicBack->modelType(), ModelType::Conic);
    expectSameLinearPart(*conic, *conicBack);
    // The leading member comes first in the file, so it is the first member read back.
    const auto& records = dynamic_cast<ConicProblemData&>(*conicBack).columnCones;
    EXPECT_EQ(records[1], (ColumnCone{1, 0, 0, 3}));
    EXPECT_EQ(records[0], (ColumnCone{1, 0, 1, 3}));
    EXPECT_EQ(records[2], (ColumnCone{1, 0, 1, 3}));

    const int32_t cStarts[4] = {0, 1, 2, 2};
    const int32_t cRows[2] = {0, 1};
    const double cValues[2] = {1, 3};
    QuadraticConstraint constraint(1, 3, 2, cStarts, cRows, cValues);
    auto qcp = make<QcpProblemData>(l, &constraint, 1);
    auto qcpBack = writeAndRead(*qcp, dir);
    ASSERT_EQ(qcpBack->modelType(), ModelType::QuadraticallyConstrained);
    expectSameLinearPart(*qcp, *qcpBack);
    const auto& c = dynamic_cast<QcpProblemData&>(*qcpBack).quadConstraints;
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].row, 1);
    EXPECT_EQ(c[0].columnStarts, constraint.columnStarts);
    EXPECT_EQ(c[0].rowIndices, constraint.rowIndices);
    EXPECT_EQ(c[0].values, constraint.values);
}

TEST(MpsModelFiles, StoreKeepsEveryColumnAndItsSense) {
    TempDir dir;
    ModelStore store;
    const int32_t rows0[2] = {0, 1};
    const double values0[2] = {1, 2};
    store.addColumn(2, rows0, values0, 0, kMax, 3.0, "x", false, true);
    // Only an explicit zero: the column still needs a COLUMNS line for its bounds.
    const int32_t rows1[1] = {1};
    const double values1[1] = {0.0};
    store.addColumn(1, rows1, values1, -2, 5, 0.0, "zero", false, true);
    // No entries at all.
    store.addColumn(0, nullptr, nullptr, 1, 4, 0.0, "empty", true, true);
    store.setRowLower(0, 1);
    store.setRowUpper(0, kMax);
    store.setRowLower(1, -kMax);
    store.setRowUpper(1, 6);
    store.setRowName(0, "first");
    store.setRowName(1, "second");
    store.setProblemName("store");
    store.objectiveSense = -1.0;
    store.objectiveConstant = 2.0;
    store.writeMps(dir.file("s.mps.gz"), 1, 1, 2);

    auto data = readMpsProblemData(dir.file("s.mps.gz"));
    ASSERT_EQ(data->modelType(), ModelType::MixedInteger);
    ASSERT_EQ(data->numColumns(), 3);
    ASSERT_EQ(data->numRows(), 2);
    EXPECT_EQ(data->name, "store");
    EXPECT_EQ(data->columnNames, (std::vector<std::string>{"x", "zero", "empty"}));
    EXPECT_EQ(data->rowNames, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(data->maximise, 1);
    EXPECT_EQ(data->objective()[0], -3.0);
    EXPECT_EQ(data->objectiveConstant, -2.0);
    EXPECT_EQ((std::vector<double>(data->lower(), data->lower() + 5)), (std::vector<double>{0, -2, 1, 1, -kMax}));
    EXPECT_EQ((std::vector<double>(data->upper(), data->upper() + 5)), (std::vector<double>{kMax, 5, 4, kMax, 6}));
    EXPECT_EQ(dynamic_cast<MilpProblemData&>(*data).integrality, (std::vector<uint8_t>{0, 0, 1}));
    EXPECT_EQ(data->numNonzeros(), 2);
}

}  // namespace
}  // namespace Tarvo

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <new>
#include <thread>
#include <utility>

#include "core/Exceptions.h"
#include "model/ProblemData.h"
#include "ProblemFixtures.h"

using namespace Tarvo;
using fixtures::kInf;

namespace {

template <typename T>
std::vector<T> span(const T* p, size_t n) {
    return std::vector<T>(p, p + n);
}

}  // namespace

TEST(ProblemData, ConstructorLaysOutColumnsThenRows) {
    auto p = fixtures::smallLp().linear();
    EXPECT_EQ(p->numColumns(), 3);
    EXPECT_EQ(p->numRows(), 2);
    EXPECT_EQ(p->numNonzeros(), 4);
    // Upper bounds come before lower bounds in the argument list.
    EXPECT_EQ(span(p->lower(), 5), (std::vector<double>{0, -kInf, -5, -kInf, 2}));
    EXPECT_EQ(span(p->upper(), 5), (std::vector<double>{4, 10, kInf, 6, 2}));
    EXPECT_EQ(span(p->objective(), 5), (std::vector<double>{1, -2, 0.5, 0, 0}));
    EXPECT_EQ(span(p->columnStarts(), 4), (std::vector<int32_t>{0, 1, 2, 4}));
    EXPECT_EQ(span(p->rowIndices(), 4), (std::vector<int32_t>{0, 1, 0, 1}));
    EXPECT_EQ(span(p->values(), 4), (std::vector<double>{1, 3, 2, -1}));
    EXPECT_EQ(p->objectiveConstant, 1.5);
    EXPECT_EQ(p->maximise, 0);
    EXPECT_TRUE(p->name.empty());
    EXPECT_TRUE(p->columnNames.empty());
    EXPECT_FALSE(p->hasRowwiseCache());
    EXPECT_EQ(p->modelType(), ModelType::Linear);
}

TEST(ProblemData, InfinityPredicatesUseStrictComparisons) {
    auto p = fixtures::columnsOnly({-1e100, -1.0000001e100, -kInf, -kInf},
                                   {1e100, 1.0000001e100, 0.0, kInf}, std::vector<double>(4, 0.0))
                 .linear();
    EXPECT_TRUE(p->hasFiniteLower(0));
    EXPECT_TRUE(p->hasFiniteUpper(0));
    EXPECT_FALSE(p->hasFiniteLower(1));
    EXPECT_FALSE(p->hasFiniteUpper(1));
    EXPECT_FALSE(p->isFree(0));
    EXPECT_FALSE(p->isFree(2));  // one infinite bound only
    EXPECT_TRUE(p->isFree(1));
    EXPECT_TRUE(p->isFree(3));
}

TEST(ProblemData, BadSizesAndMissingArraysAreRefused) {
    EXPECT_THROW(ProblemData(-1, 2, 0, 0.0), std::bad_alloc);
    EXPECT_THROW(ProblemData(2, -1, 0, 0.0), std::bad_alloc);
    EXPECT_THROW(ProblemData(2, 2, -5, 0.0), std::bad_alloc);
    EXPECT_THROW(MilpProblemData(1, 1, 0, 0.0, -1, 0), std::bad_alloc);
    EXPECT_THROW(QcpProblemData(1, 1, 0, 0.0, -1), std::bad_alloc);
    auto parts = fixtures::smallLp();
    EXPECT_THROW(ProblemData(3, 2, parts.objective.data(), nullptr, parts.columnLower.data(),
                             parts.rowUpper.data(), parts.rowLower.data(), 4,
                             parts.values.data(), parts.starts.data(), parts.rows.data(), 0.0),
                 ArgumentNullException);
    // Copying constructor: a negative count is refused before any array is looked at, and
    // each missing array that has entries to give is refused; none is needed for no entries.
    struct Case {
        const char* name;
        int32_t n, m, nnz;
        bool rowLower, values, starts;
        bool badSize;
    };
    const Case cases[] = {
        {"negative rows, arrays missing", 3, -1, 4, false, false, false, true},
        {"negative entries", 3, 2, -1, true, true, true, true},
        {"no row lower bounds", 3, 2, 4, false, true, true, false},
        {"no values", 3, 2, 4, true, false, true, false},
        {"no column starts", 3, 2, 4, true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto make = [&] {
            ProblemData(c.n, c.m, parts.objective.data(), parts.columnUpper.data(), parts.columnLower.data(),
                        parts.rowUpper.data(), c.rowLower ? parts.rowLower.data() : nullptr, c.nnz,
                        c.values ? parts.values.data() : nullptr, c.starts ? parts.starts.data() : nullptr,
                        parts.rows.data(), 0.0);
        };
        if (c.badSize) EXPECT_THROW(make(), std::bad_alloc);
        else EXPECT_THROW(make(), ArgumentNullException);
    }
    const int32_t starts[] = {0, 0, 0, 0};
    ProblemData noRows(3, 0, parts.objective.data(), parts.columnUpper.data(), parts.columnLower.data(), nullptr,
                       nullptr, 0, nullptr, starts, nullptr, 0.0);
    EXPECT_EQ(span(noRows.objective(), 3), parts.objective);
    EXPECT_EQ(span(noRows.upper(), 3), parts.columnUpper);
}

TEST(ProblemData, SizedConstructorsGiveDefaultParts) {
    ProblemData linear(3, 2, 4, 7.0);
    EXPECT_EQ(linear.objectiveConstant, 7.0);
    EXPECT_EQ(span(linear.lower(), 5), std::vector<double>(5, 0.0));
    QpProblemData qp(3, 2, 4, 0.0, 6);
    EXPECT_EQ(qp.quadNumNonzeros(), 6);
    EXPECT_EQ(qp.definiteness, 0);
    QcpProblemData qcp(3, 2, 4, 0.0, 2);
    ASSERT_EQ(qcp.numQuadConstraints(), 2);
    EXPECT_EQ(qcp.quadConstraints[1].row, -1);
    EXPECT_EQ(qcp.quadConstraints[1].count, 0);
    EXPECT_TRUE(qcp.quadConstraints[1].columnStarts.empty());
    ConicProblemData conic(3, 2, 4, 0.0);
    ASSERT_EQ(conic.columnCones.size(), 3u);
    EXPECT_EQ(conic.columnCones[2], (ColumnCone{0, -1, 3, 3}));
    MilpProblemData milp(3, 2, 4, 0.0, 2, 3);
    EXPECT_EQ(milp.integrality, std::vector<uint8_t>(3, 0));
    EXPECT_EQ(milp.numIndicators(), 2);
    EXPECT_EQ(milp.indicators[1].row, 0);
    ASSERT_EQ(milp.numSos(), 3);
    EXPECT_EQ(milp.sosSets[2], nullptr);
    // An unfilled set place survives a clone.
    auto copy = milp.clone();
    EXPECT_EQ(static_cast<MilpProblemData&>(*copy).sosSets[2], nullptr);
}

TEST(ProblemData, RowwiseCopyIsCachedSharedAndDroppedByEdits) {
    auto p = fixtures::smallLp().linear();
    auto rows = p->rowwiseMatrix();
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->numColumns, 2);
    EXPECT_EQ(rows->numRows, 3);
    EXPECT_EQ(rows->columnStarts, (std::vector<int32_t>{0, 2, 4}));
    EXPECT_EQ(rows->rowIndices, (std::vector<int32_t>{0, 2, 1, 2}));
    EXPECT_EQ(rows->values, (std::vector<double>{1, 2, 3, -1}));
    EXPECT_EQ(p->rowwiseMatrix(), rows);  // built once

    p->editMatrixValues()[0] = 9.0;
    EXPECT_FALSE(p->hasRowwiseCache());
    EXPECT_EQ(rows->values[0], 1.0);  // the earlier reference keeps the old copy
    auto fresh = p->rowwiseMatrix();
    EXPECT_NE(fresh, rows);
    EXPECT_EQ(fresh->values[0], 9.0);
    p->editRowIndices();
    EXPECT_FALSE(p->hasRowwiseCache());
    p->rowwiseMatrix();
    p->editColumnStarts();
    EXPECT_FALSE(p->hasRowwiseCache());

    p->rowwiseMatrix();
    auto rebuilt = p->rebuildRowwiseMatrix();
    EXPECT_FALSE(p->hasRowwiseCache());
    EXPECT_EQ(rebuilt->values, fresh->values);
}

// Copies sharing the matrix arrays share one transpose through the const accessor (the
// flows of a race each ask of their own copy, side by side); an edited copy builds its own.
TEST(ProblemData, CopiesSharingTheMatrixShareTheirTranspose) {
    auto p = fixtures::smallLp().linear();
    auto a = p->clone(), b = p->clone();
    std::shared_ptr<const CompressedSparseMatrix> fromA, fromB;
    std::thread other([&] { fromA = std::as_const(*a).rowwiseMatrix(); });
    fromB = std::as_const(*b).rowwiseMatrix();
    other.join();
    EXPECT_EQ(fromA, fromB);
    EXPECT_EQ(fromA->values, (std::vector<double>{1, 2, 3, -1}));
    EXPECT_EQ(std::as_const(*p).rowwiseMatrix(), fromA);

    b->editMatrixValues()[0] = 9.0;  // b's values are its own now
    auto edited = std::as_const(*b).rowwiseMatrix();
    EXPECT_NE(edited, fromA);
    EXPECT_EQ(edited->values, (std::vector<double>{9, 2, 3, -1}));
    EXPECT_EQ(fromA->values[0], 1.0);
    // Once no problem holds the transpose of the unedited arrays, asking builds it again.
    fromA.reset(), fromB.reset(), a.reset();
    p->editRowIndices();  // drops p's cache; p's indices are its own (same numbers)
    auto c = b->clone();
    EXPECT_EQ(std::as_const(*c).rowwiseMatrix(), edited);
    EXPECT_EQ(std::as_const(*p).rowwiseMatrix()->values, (std::vector<double>{1, 2, 3, -1}));

    // A writable transpose asked for after the shared one is a copy of its own: writing it
    // leaves the one the other copies read as it was.
    auto d = c->clone();
    auto shared = std::as_const(*d).rowwiseMatrix();
    auto e = d->clone();
    EXPECT_EQ(std::as_const(*e).rowwiseMatrix(), shared);
    auto writable = e->rowwiseMatrix();
    EXPECT_NE(writable.get(), shared.get());
    writable->values[0] = 7.0;
    EXPECT_EQ(shared->values[0], 9.0);
    EXPECT_EQ(e->rowwiseMatrix(), writable);
}

TEST(ProblemData, ModelTypeCodes) {
    auto parts = fixtures::smallLp();
    EXPECT_EQ(parts.linear()->modelType(), 0);
    EXPECT_EQ(parts.quadratic({1.0}, {0, 1, 1, 1}, {0})->modelType(), 1);
    QcpProblemData qcp(3, 2, 4, 0.0, 1);
    EXPECT_EQ(qcp.modelType(), 4);
    EXPECT_EQ(parts.milp({0, 1, 0})->modelType(), 10);

    const ColumnCone none{}, quad{1, 0, 0, 3}, quadMember{1, 0, 1, 3}, rotated{2, 1, 0, 3};
    EXPECT_EQ(parts.conic({quad, quadMember, rotated})->modelType(), 2);
    EXPECT_EQ(parts.conic({})->modelType(), 2);  // no cone records at all
    EXPECT_EQ(parts.conic({quad, quadMember, ColumnCone{3, 0, 0, 0}})->modelType(), 3);
    EXPECT_THROW(parts.conic({none, none, ColumnCone{5, 0, 0, 0}})->modelType(), ErrorException);
}

TEST(ProblemData, CountAndCollectCones) {
    auto parts = fixtures::columnsOnly(std::vector<double>(5, 0.0), std::vector<double>(5, 1.0),
                                       std::vector<double>(5, 0.0));
    auto conic = parts.conic({{1, 7, 1, 3}, {1, 7, 0, 3}, {2, 4, 0, 3}, {0, -1, 3, 3}, {2, 4, 0, 3}});

    int32_t count = -1;
    std::vector<int32_t> starts{9}, members{9}, kinds{9};
    conic->collectCones(count, starts, members, kinds);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(kinds, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(starts, (std::vector<int32_t>{0, 2, 4}));
    EXPECT_EQ(members, (std::vector<int32_t>{1, 0, 2, 4}));

    int32_t outside, quadratic, rotated, matrices;
    conic->countCones(outside, quadratic, rotated, matrices);
    EXPECT_EQ(outside, 1);
    EXPECT_EQ(quadratic, 1);
    EXPECT_EQ(rotated, 1);
    EXPECT_EQ(matrices, 0);

    // Matrix entries are not cones of the MPS form; distinct matrix indices are counted.
    auto sdp = parts.conic({{3, 0, 0, 0}, {3, 0, 0, 1}, {3, 2, 0, 0}, {1, 5, 0, 3}, {1, 5, 1, 3}});
    sdp->collectCones(count, starts, members, kinds);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(members, (std::vector<int32_t>{3, 4}));
    sdp->countCones(outside, quadratic, rotated, matrices);
    EXPECT_EQ(matrices, 2);

    auto bare = parts.conic({});
    bare->collectCones(count, starts, members, kinds);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(starts.empty() && members.empty() && kinds.empty());
    bare->countCones(outside, quadratic, rotated, matrices);
    EXPECT_EQ(outside, 5);
}

TEST(ProblemData, InconsistentConeRecordsAreRefused) {
    auto parts = fixtures::columnsOnly(std::vector<double>(3, 0.0), std::vector<double>(3, 1.0),
                                       std::vector<double>(3, 0.0));
    int32_t count;
    std::vector<int32_t> starts, members, kinds;
    // Two leaders in a quadratic cone, one in a rotated cone, none in a quadratic cone:
    // each would place members outside the cone's slots.
    for (auto cones : {std::vector<ColumnCone>{{1, 0, 0, 3}, {1, 0, 0, 3}, {1, 0, 1, 3}},
                       std::vector<ColumnCone>{{2, 0, 0, 3}, {2, 0, 1, 3}, {2, 0, 1, 3}},
                       std::vector<ColumnCone>{{1, 0, 1, 3}, {1, 0, 1, 3}, {0, -1, 3, 3}},
                       std::vector<ColumnCone>{{1, 0, 0, 3}, {4, 0, 0, 3}, {0, -1, 3, 3}}})
        EXPECT_THROW(parts.conic(cones)->collectCones(count, starts, members, kinds),
                     ErrorException);
}

TEST(ProblemData, IsLeadingConeMember) {
    EXPECT_FALSE((ColumnCone{0, -1, 0, 3}).isLeading());
    EXPECT_FALSE((ColumnCone{3, 0, 0, 0}).isLeading());
    EXPECT_TRUE((ColumnCone{1, 0, 0, 3}).isLeading());
    EXPECT_FALSE((ColumnCone{1, 0, 1, 3}).isLeading());
    EXPECT_TRUE((ColumnCone{2, 0, 0, 3}).isLeading());
    testing::internal::CaptureStdout();
    EXPECT_THROW((ColumnCone{5, 0, 0, 3}).isLeading(), ErrorException);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERR    Unknown col cone type: 5\n");
}

TEST(ProblemData, QuadraticObjectiveCounts) {
    // Columns: 0 free, diagonal 5e-7 (counted); 1 free without diagonal (not counted);
    // 2 free, diagonal 2; 3 bounded with diagonal 0 only; 4 empty.
    auto parts = fixtures::columnsOnly({-kInf, -kInf, -kInf, 0, -kInf}, {kInf, kInf, kInf, 1, kInf},
                                       std::vector<double>(5, 0.0));
    const std::vector<int32_t> qStarts{0, 2, 3, 5, 6, 6};
    const std::vector<int32_t> qRows{0, 2, 2, 0, 2, 3};
    const std::vector<double> qValues{5e-7, 1.0, 4.0, 1.0, 2.0, 0.0};
    auto qp = parts.quadratic(qValues, qStarts, qRows);
    EXPECT_EQ(qp->countFreeColumnsWithZeroDiagonal(), 1);
    EXPECT_EQ(qp->countSingleEntryQColumns(), 1);  // column 1; column 3 holds only a 0
    // Column 1 (row 2 only: the scan stops above the diagonal) and column 3 (zero diagonal).
    EXPECT_EQ(qp->countColumnsMissingDiagonal(), 2);
}

TEST(ProblemData, ClonesAreDeepCopiesOfTheSameClass) {
    auto parts = fixtures::smallLp();
    auto linear = parts.linear();
    linear->maximise = 1;
    linear->name = "p";
    linear->columnNames = {"a", "b", "c"};
    linear->rowNames = {"r", "s"};
    linear->objective()[4] = 2.5;  // a stage's row cost travels with the clone
    linear->rowwiseMatrix();
    auto copy = linear->clone();
    EXPECT_EQ(typeid(*copy), typeid(ProblemData));
    EXPECT_FALSE(copy->hasRowwiseCache());
    EXPECT_EQ(copy->maximise, 1);
    EXPECT_EQ(copy->name, "p");
    EXPECT_EQ(copy->columnNames, linear->columnNames);
    EXPECT_EQ(copy->rowNames, linear->rowNames);
    EXPECT_EQ(copy->objectiveConstant, 1.5);
    EXPECT_EQ(span(copy->objective(), 5), span(linear->objective(), 5));
    copy->lower()[0] = -3.0;
    copy->editMatrixValues()[1] = 8.0;
    EXPECT_EQ(linear->lower()[0], 0.0);
    EXPECT_EQ(linear->values()[1], 3.0);
    // The names are shared until one side changes them: each change stays on its side.
    auto second = linear->clone();
    copy->columnNames.set(1, "renamed");
    linear->rowNames.push_back("t");
    second->columnNames = {"x"};
    EXPECT_EQ(copy->columnNames, (std::vector<std::string>{"a", "renamed", "c"}));
    EXPECT_EQ(linear->columnNames, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(second->columnNames, std::vector<std::string>{"x"});
    EXPECT_EQ(linear->rowNames, (std::vector<std::string>{"r", "s", "t"}));
    EXPECT_EQ(copy->rowNames, (std::vector<std::string>{"r", "s"}));
    EXPECT_EQ(second->rowNames, (std::vector<std::string>{"r", "s"}));

    auto qp = parts.quadratic({2.0, 1.0, 1.0, 4.0}, {0, 2, 4, 4}, {0, 1, 0, 1});
    qp->definiteness = 17;
    auto qpCopy = qp->clone();
    auto& qpc = dynamic_cast<QpProblemData&>(*qpCopy);
    EXPECT_EQ(qpc.definiteness, 17);
    EXPECT_EQ(span(qpc.quadValues(), 4), span(qp->quadValues(), 4));
    EXPECT_EQ(qpc.fingerprint(), qp->fingerprint());

    const std::vector<int32_t> qcStarts{0, 1, 1, 1};
    const std::vector<int32_t> qcRows{0};
    const std::vector<double> qcValues{3.0};
    QuadraticConstraint qc(1, 3, 1, qcStarts.data(), qcRows.data(), qcValues.data());
    qc.reserved = 4;
    QcpProblemData qcp(3, 2, parts.objective.data(), parts.columnUpper.data(),
                       parts.columnLower.data(), parts.rowUpper.data(), parts.rowLower.data(), 4,
                       parts.values.data(), parts.starts.data(), parts.rows.data(), 0.0, &qc, 1);
    auto qcpCopy = qcp.clone();
    auto& qcc = dynamic_cast<QcpProblemData&>(*qcpCopy);
    ASSERT_EQ(qcc.numQuadConstraints(), 1);
    EXPECT_EQ(qcc.quadConstraints[0].row, 1);
    EXPECT_EQ(qcc.quadConstraints[0].reserved, 4);
    EXPECT_EQ(qcc.quadConstraints[0].columnStarts, qcStarts);
    EXPECT_EQ(qcc.quadConstraints[0].values, qcValues);

    auto conic = parts.conic({{1, 0, 0, 3}, {1, 0, 1, 3}, {0, -1, 3, 3}});
    auto conicCopy = conic->clone();
    EXPECT_EQ(dynamic_cast<ConicProblemData&>(*conicCopy).columnCones, conic->columnCones);
}

TEST(ProblemData, ClonesShareTheMatrixUntilOneSideEdits) {
    // Each edit accessor, used on the clone or on the original: the edited side gets arrays
    // of its own, the other side keeps its entries, the untouched arrays stay shared.
    struct Case {
        const char* what;
        int array;  // 0 values, 1 row indices, 2 column starts
        bool editClone;
    };
    const Case cases[] = {{"values on clone", 0, true},  {"rows on clone", 1, true},
                          {"starts on clone", 2, true},  {"values on original", 0, false},
                          {"rows on original", 1, false}, {"starts on original", 2, false}};
    const auto pointerOf = [](const ProblemData& p, int array) -> const void* {
        return array == 0 ? static_cast<const void*>(p.values())
                          : array == 1 ? static_cast<const void*>(p.rowIndices()) : p.columnStarts();
    };
    const auto edit = [](ProblemData& p, int array) {
        if (array == 0) p.editMatrixValues()[1] = 8.0;
        else if (array == 1) p.editRowIndices()[1] = 0;
        else p.editColumnStarts()[1] = 0;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto original = fixtures::smallLp().linear();
        auto copy = original->clone();
        for (int a = 0; a < 3; ++a) EXPECT_EQ(pointerOf(*copy, a), pointerOf(*original, a));
        ProblemData& edited = c.editClone ? *copy : *original;
        const ProblemData& kept = c.editClone ? *original : *copy;
        const void* keptBefore = pointerOf(kept, c.array);
        edit(edited, c.array);
        EXPECT_NE(pointerOf(edited, c.array), pointerOf(kept, c.array));
        EXPECT_EQ(pointerOf(kept, c.array), keptBefore);
        for (int a = 0; a < 3; ++a)
            if (a != c.array) { EXPECT_EQ(pointerOf(*copy, a), pointerOf(*original, a)); }
        EXPECT_EQ(span(kept.values(), 4), (std::vector<double>{1, 3, 2, -1}));
        EXPECT_EQ(span(kept.rowIndices(), 4), (std::vector<int32_t>{0, 1, 0, 1}));
        EXPECT_EQ(span(kept.columnStarts(), 4), (std::vector<int32_t>{0, 1, 2, 4}));
        // The only holder edits in place.
        const void* own = pointerOf(edited, c.array);
        edit(edited, c.array);
        EXPECT_EQ(pointerOf(edited, c.array), own);
    }
}

TEST(ProblemData, ClonesEditedInTwoThreadsKeepTheirOwnEntries) {
    // A chain of 20000 columns; each thread clones the same original, writes its own values
    // into every entry and checks them, many times over, while the original is read.
    fixtures::LinearParts parts;
    parts.n = 20000;
    parts.m = 1;
    parts.objective.assign(size_t(parts.n), 1.0);
    parts.columnLower.assign(size_t(parts.n), 0.0);
    parts.columnUpper.assign(size_t(parts.n), 1.0);
    parts.rowLower = {0.0};
    parts.rowUpper = {1.0};
    for (int32_t j = 0; j < parts.n; ++j) {
        parts.values.push_back(1.0);
        parts.rows.push_back(0);
        parts.starts.push_back(j + 1);
    }
    auto original = parts.linear();
    const ProblemData& shared = *original;
    bool intact[2] = {true, true};
    auto work = [&shared, &intact](int t) {
        const double mine = 2.0 + t;
        for (int round = 0; round < 50; ++round) {
            std::unique_ptr<ProblemData> copy = shared.clone();
            double* v = copy->editMatrixValues();
            for (int32_t k = 0; k < copy->numNonzeros(); ++k) v[k] = mine + k;
            for (int32_t k = 0; k < copy->numNonzeros(); ++k) intact[t] = intact[t] && copy->values()[k] == mine + k;
            for (int32_t k = 0; k < shared.numNonzeros(); ++k) intact[t] = intact[t] && shared.values()[k] == 1.0;
        }
    };
    std::thread first(work, 0), second(work, 1);
    first.join();
    second.join();
    EXPECT_TRUE(intact[0]);
    EXPECT_TRUE(intact[1]);
    EXPECT_EQ(span(original->values(), size_t(parts.n)), std::vector<double>(size_t(parts.n), 1.0));
}

TEST(ProblemData, MilpCloneKeepsIntegralityIndicatorsAndSosSets) {
    auto parts = fixtures::smallLp();
    const int32_t members[] = {0, 2};
    const double weights[] = {1.0, 3.0};
    SosSet set(2, 2, members, weights);
    auto milp = parts.milp({1, 0, 3}, {IndicatorRecord{1, 0, 1}}, {&set});
    auto copy = milp->clone();
    auto& c = dynamic_cast<MilpProblemData&>(*copy);
    EXPECT_EQ(c.integrality, (std::vector<uint8_t>{1, 0, 3}));
    ASSERT_EQ(c.numIndicators(), 1);
    EXPECT_EQ(c.indicators[0].row, 1);
    EXPECT_EQ(c.indicators[0].column, 0);
    EXPECT_EQ(c.indicators[0].value, 1);
    ASSERT_EQ(c.numSos(), 1);
    EXPECT_NE(c.sosSets[0].get(), milp->sosSets[0].get());
    EXPECT_EQ(c.sosSets[0]->type, 2);
    EXPECT_EQ(c.sosSets[0]->members, (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(c.sosSets[0]->weights, (std::vector<double>{1.0, 3.0}));
    EXPECT_EQ(c.fingerprint(), milp->fingerprint());
    // Null integrality means all continuous.
    EXPECT_EQ(parts.milp({})->integrality, std::vector<uint8_t>(3, 0));
}

TEST(ProblemData, LpConstantIsTheNegatedObjectiveConstant) {
    // The LP format writes the negated constant; writing the stored one would read back with
    // the sign flipped.
    auto p = fixtures::smallLp().linear();
    EXPECT_EQ(p->lpObjectiveConstant(), -1.5);
    p->objectiveConstant = -4.0;  // e.g. a maximising model with constant 4
    EXPECT_EQ(p->lpObjectiveConstant(), 4.0);
}

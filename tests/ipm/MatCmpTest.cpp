// The framework's sparse matrix: shape changes, copies, transposes, sorting, printing,
// selections, permutations, diagonal operations and scaling factors.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "ipm/algebra/TvxMatCmp.h"
#include "ipm/misc/TvxMessenger.h"
#include "IpmTestSupport.h"

using namespace Tarvo;
using ipmtest::expectFatal;

namespace {

using Entries = std::vector<std::vector<std::pair<int32_t, double>>>;  // per major vector

// A matrix owned by the test, built from its major vectors.
struct Mat {
    TvxMatCmp* m = nullptr;
    Mat() = default;
    Mat(int32_t rows, int32_t cols, const Entries& vectors, int32_t orientation = 1) {
        int32_t nnz = 0;
        for (const auto& v : vectors) nnz += int32_t(v.size());
        EXPECT_EQ(createMatCmp(&m, rows, cols, nnz, nullptr, orientation), 0);
        if (m->starts) m->starts[0] = 0;
        int32_t at = 0;
        for (size_t k = 0; k < vectors.size(); ++k) {
            for (const auto& [index, value] : vectors[k]) {
                m->indices[at] = index;
                m->values[at++] = value;
            }
            m->starts[k + 1] = at;
        }
    }
    explicit Mat(TvxMatCmp* owned) : m(owned) {}
    Mat(Mat&& other) noexcept : m(other.m) { other.m = nullptr; }
    ~Mat() { destroyAndFreeObject(&m); }
    TvxMatCmp* operator->() const { return m; }

    std::vector<int32_t> starts() const {
        return m->starts ? std::vector<int32_t>(m->starts, m->starts + m->majorCount() + 1) : std::vector<int32_t>{};
    }
    std::vector<int32_t> indices() const { return std::vector<int32_t>(m->indices, m->indices + used()); }
    std::vector<double> values() const { return std::vector<double>(m->values, m->values + used()); }
    int32_t used() const { return m->starts ? m->starts[m->majorCount()] : 0; }
};

TEST(MatCmp, TransposeShapesAndOrder) {
    Mat a(3, 2, {{{2, 5.0}}, {{0, 7.0}}});
    TvxMatCmp* t = nullptr;
    ASSERT_EQ(a->transpose(&t, 1), 0);
    Mat at(t);
    EXPECT_EQ(at->rows, 2);
    EXPECT_EQ(at->cols, 3);
    EXPECT_EQ(at->orientation, 1);
    EXPECT_EQ(at.starts(), (std::vector<int32_t>{0, 1, 1, 2}));
    EXPECT_EQ(at.indices(), (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(at.values(), (std::vector<double>{7.0, 5.0}));

    Mat empty(0, 0, {});
    TvxMatCmp* untouched = reinterpret_cast<TvxMatCmp*>(0x1);
    EXPECT_EQ(empty->transpose(&untouched, 1), 0);
    EXPECT_EQ(untouched, reinterpret_cast<TvxMatCmp*>(0x1));
    EXPECT_EQ(empty->transposeInPlace(), 0);
    EXPECT_EQ(empty->rows + empty->cols + empty->nnz, 0);

    Mat fourEmptyColumns(0, 4, {{}, {}, {}, {}});
    TvxMatCmp* t2 = nullptr;
    ASSERT_EQ(fourEmptyColumns->transpose(&t2, 1), 0);
    Mat fourRows(t2);
    EXPECT_EQ(fourRows->rows, 4);
    EXPECT_EQ(fourRows->cols, 0);
    EXPECT_EQ(fourRows->starts, nullptr);
    ASSERT_EQ(fourRows->transposeInPlace(), 0);  // back: a matrix without columns' starts
    EXPECT_EQ(fourRows.starts(), (std::vector<int32_t>{0, 0, 0, 0, 0}));

    // Random matrices: transposing twice sorts every vector and keeps the entries.
    std::mt19937 rng(41);
    for (int trial = 0; trial < 20; ++trial) {
        const int32_t rows = int32_t(rng() % 9), cols = int32_t(rng() % 9) + 1;
        Entries vectors(static_cast<size_t>(cols));
        std::vector<double> dense(size_t(rows) * size_t(cols), 0.0);
        for (int32_t c = 0; c < cols; ++c)
            for (int32_t r = rows - 1; r >= 0; --r)  // stored descending
                if (rng() % 3 == 0) {
                    vectors[size_t(c)].push_back({r, double(rng() % 100 + 1)});
                    dense[size_t(r) * size_t(cols) + size_t(c)] = vectors[size_t(c)].back().second;
                }
        Mat m(rows, cols, vectors);
        ASSERT_EQ(m->transposeInPlace(), 0);
        ASSERT_EQ(m->rows, cols);
        for (int32_t r = 0; r < rows; ++r)
            for (int32_t k = m->starts[r]; k < m->starts[r + 1]; ++k)
                EXPECT_EQ(m->values[k], dense[size_t(r) * size_t(cols) + size_t(m->indices[k])]);
        ASSERT_EQ(m->transposeInPlace(), 0);
        for (int32_t c = 0; c < cols; ++c)
            for (int32_t k = m->starts[c] + 1; k < m->starts[c + 1]; ++k) EXPECT_LT(m->indices[k - 1], m->indices[k]);
    }
}

TEST(MatCmp, ResizeAppendAndAssign) {
    Mat a(3, 2, {{{0, 1.0}, {2, 2.0}}, {{0, 3.0}, {1, 4.0}, {2, 5.0}}});
    ASSERT_EQ(a->resize(3, 4, 5), 0);
    EXPECT_EQ(a.starts(), (std::vector<int32_t>{0, 2, 5, 5, 5}));
    ASSERT_EQ(a->resize(3, 2, 5), 0);
    EXPECT_EQ(a.starts(), (std::vector<int32_t>{0, 2, 5}));
    EXPECT_EQ(a.values(), (std::vector<double>{1, 2, 3, 4, 5}));

    ASSERT_EQ(a->appendMajorVector(0, nullptr, nullptr), 0);
    EXPECT_EQ(a.starts(), (std::vector<int32_t>{0, 2, 5, 5}));
    const int32_t idx[2] = {0, 1};
    const double val[2] = {8.0, 9.0};
    ASSERT_EQ(a->appendMajorVector(2, idx, val), 0);
    EXPECT_EQ(a.starts(), (std::vector<int32_t>{0, 2, 5, 5, 7}));
    EXPECT_EQ(a->values[5], 8.0);
    EXPECT_EQ(a->values[6], 9.0);
    EXPECT_EQ(a->cols, 4);

    Mat b(2, 2, {{{0, 1.0}}, {{0, 2.0}, {1, 4.0}}});
    const int32_t col[1] = {1};
    const double three[1] = {3.0};
    ASSERT_EQ(b->appendMinorVector(1, col, three), 0);
    EXPECT_EQ(b->rows, 3);
    EXPECT_EQ(b->cols, 2);
    EXPECT_EQ(b->orientation, 1);
    EXPECT_EQ(b.starts(), (std::vector<int32_t>{0, 1, 4}));
    EXPECT_EQ(b.indices(), (std::vector<int32_t>{0, 0, 1, 2}));
    EXPECT_EQ(b.values(), (std::vector<double>{1, 2, 4, 3}));

    Mat c(1, 1, {{{0, 6.0}}});
    c->assign(*a.m);
    EXPECT_EQ(c.starts(), a.starts());
    EXPECT_EQ(c.values(), a.values());
    Mat byRows(1, 1, {{{0, 1.0}}}, 0);
    expectFatal([&] { byRows->assign(*a.m); }, kTvxMatCmpUnit, 0, -1);

    void* owner = &c;
    Mat cleared(createEmptyMatCmp(&cleared.m, owner) == 0 ? cleared.m : nullptr);
    cleared->orientation = 0;
    cleared->clear();
    EXPECT_EQ(cleared->owner, owner);
    EXPECT_EQ(cleared->orientation, 0);
}

TEST(MatCmp, FailedStorageNeverLeavesAHalfCopy) {
    Mat small(2, 2, {{{0, 1.0}}, {{1, 2.0}}});
    Mat big(4, 4, {{{0, 1.0}, {1, 1.0}}, {{1, 2.0}}, {{2, 3.0}}, {{3, 4.0}, {0, 5.0}}});
    {
        ipmtest::AllocationFailures fail(0);
        expectFatal([&] { small->assign(*big.m); }, kTvxMatCmpUnit, 0, -2);
        TvxMatCmp* none = reinterpret_cast<TvxMatCmp*>(0x1);
        EXPECT_EQ(createMatCmp(&none, 3, 3, 3, nullptr, 1), -2);
        EXPECT_EQ(none, nullptr);
    }
    {
        ipmtest::AllocationFailures fail(2);  // object and starts, then the entry arrays fail
        TvxMatCmp* none = nullptr;
        EXPECT_EQ(createMatCmp(&none, 3, 3, 3, nullptr, 1), -2);
        EXPECT_EQ(none, nullptr);
        EXPECT_EQ(small->insertZeroDiagonal(), 0);  // nothing missing: no allocation
    }
    EXPECT_EQ(small->cols, 2);
    EXPECT_EQ(small.starts(), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(small.values(), (std::vector<double>{1.0, 2.0}));

    TvxMatCmp* clone = reinterpret_cast<TvxMatCmp*>(0x1);
    EXPECT_EQ(cloneMatCmp(&clone, nullptr), 0);
    EXPECT_EQ(clone, nullptr);
    ASSERT_EQ(cloneMatCmp(&clone, big.m), 0);
    Mat copy(clone);
    EXPECT_NE(copy->values, big->values);
    EXPECT_EQ(copy.values(), big.values());
}

TEST(MatCmp, SortIndicesAndPrint) {
    Mat a(5, 1, {{{4, 1.0}, {1, 2.0}, {3, 3.0}}});
    std::vector<int32_t> perm(3), iw(3);
    std::vector<double> vw(3);
    Mat b(a->rows, a->cols, {{{4, 1.0}, {1, 2.0}, {3, 3.0}}});
    ASSERT_EQ(a->sortIndices(1, perm.data(), iw.data(), vw.data()), 0);
    EXPECT_EQ(a.indices(), (std::vector<int32_t>{1, 3, 4}));
    EXPECT_EQ(a.values(), (std::vector<double>{2.0, 3.0, 1.0}));
    ASSERT_EQ(b->sortIndices(0, perm.data(), iw.data(), nullptr), 0);
    EXPECT_EQ(b.indices(), (std::vector<int32_t>{1, 3, 4}));
    EXPECT_EQ(b.values(), (std::vector<double>{1.0, 2.0, 3.0}));

    TvxMessenger* messenger = nullptr;
    ASSERT_EQ(createMessenger(&messenger), 0);
    auto* out = ipmtest::addCapture(*messenger, 5);
    Mat p(2, 3, {{{0, 1.5}, {7, 9.0}}, {}, {{1, -2.0}}});
    p->print("A", *messenger, kMsgLinSys, 4);
    EXPECT_EQ(out->text, "Print out Compressed matrix <A> (type <1>).\nMajor <3> Minor <2> Nonzeros <3>\n"
                         "Major   :      0\n  Minor :      0 [+1.500000E+00]\n\n"
                         "Major   :      2\n  Minor :      1 [-2.000000E+00]\n\n");
    destroyAndFreeObject(&messenger);
}

TEST(MatCmp, SelectionsAndPermutations) {
    const Entries three = {{{0, 1.0}, {1, 2.0}}, {{1, 3.0}}, {{0, 4.0}, {2, 5.0}}};
    Mat a(3, 3, three);
    Mat major(3, 2, {{}, {}});
    major->resize(3, 2, 10);  // more room than needed: shrinks to the entries copied
    const int32_t list20[2] = {2, 0};
    ASSERT_EQ(a->selectMajor(*major.m, list20), 0);
    EXPECT_EQ(major->nnz, 4);
    EXPECT_EQ(major.starts(), (std::vector<int32_t>{0, 2, 4}));
    EXPECT_EQ(major.indices(), (std::vector<int32_t>{0, 2, 0, 1}));

    Mat col(4, 1, {{{1, 7.0}, {3, 8.0}}});
    Mat minor(2, 1, {{{0, 0.0}, {0, 0.0}}});
    const int32_t list31[2] = {3, 1};
    std::vector<int32_t> work(4);
    ASSERT_EQ(col->selectMinor(*minor.m, list31, work.data()), 0);
    EXPECT_EQ(minor.indices(), (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(minor.values(), (std::vector<double>{7.0, 8.0}));

    Mat principal(2, 2, {{{0, 0.0}, {0, 0.0}}, {{0, 0.0}, {0, 0.0}}});
    const int32_t list02[2] = {0, 2};
    testing::internal::CaptureStdout();
    ASSERT_EQ(a->selectPrincipal(*principal.m, list02, work.data()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "IGRE 1 0\n");
    EXPECT_EQ(principal.starts(), (std::vector<int32_t>{0, 1, 3}));
    EXPECT_EQ(principal.indices(), (std::vector<int32_t>{0, 0, 1}));
    EXPECT_EQ(principal.values(), (std::vector<double>{1.0, 4.0, 5.0}));
    EXPECT_EQ(principal->nnz, 3);

    Mat perm(3, 3, three);
    const int32_t p201[3] = {2, 0, 1};
    ASSERT_EQ(perm->permuteMajor(p201, work.data()), 0);  // old 0, 1, 2 go to 2, 0, 1
    EXPECT_EQ(perm.starts(), (std::vector<int32_t>{0, 1, 3, 5}));
    EXPECT_EQ(perm.values(), (std::vector<double>{3.0, 4.0, 5.0, 1.0, 2.0}));

    Mat abc(3, 1, {{{0, 'a'}, {1, 'b'}, {2, 'c'}}});
    std::vector<int32_t> sp(3), iw(3);
    std::vector<double> vw(3);
    ASSERT_EQ(abc->permuteMinor(p201, sp.data(), iw.data(), vw.data()), 0);
    EXPECT_EQ(abc.indices(), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(abc.values(), (std::vector<double>{'b', 'c', 'a'}));
}

TEST(MatCmp, DiagonalOperations) {
    Mat zero(0, 0, {});
    EXPECT_EQ(zero->isDiagonal(), 1);
    Mat offDiagonal(2, 2, {{{0, 1.0}, {1, 2.0}}, {{1, 3.0}}});
    EXPECT_EQ(offDiagonal->isDiagonal(), 0);
    offDiagonal->addToDiagonal(0.0);
    EXPECT_EQ(offDiagonal.values(), (std::vector<double>{1.0, 2.0, 3.0}));
    offDiagonal->addToDiagonal(0.5);
    EXPECT_EQ(offDiagonal.values(), (std::vector<double>{1.5, 2.0, 3.5}));
    std::vector<int32_t> positions(2);
    int32_t count = 0;
    offDiagonal->findDiagonalPositions(positions.data(), &count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(positions, (std::vector<int32_t>{0, 2}));

    Mat a(3, 3, {{{0, 1.0}}, {{0, 2.0}, {2, 3.0}}, {}});
    ASSERT_EQ(a->insertZeroDiagonal(), 0);
    EXPECT_EQ(a->nnz, 4);
    EXPECT_EQ(a.starts(), (std::vector<int32_t>{0, 1, 4, 4}));
    EXPECT_EQ(a.indices(), (std::vector<int32_t>{0, 0, 1, 2}));
    EXPECT_EQ(a.values(), (std::vector<double>{1.0, 2.0, 0.0, 3.0}));
    Mat below(3, 3, {{{0, 1.0}}, {}, {{0, 1.0}, {1, 1.0}}});
    {
        ipmtest::AllocationFailures fail(0);
        EXPECT_EQ(below->insertZeroDiagonal(), -2);
        EXPECT_EQ(below->nnz, 3);
    }
    ASSERT_EQ(below->insertZeroDiagonal(), 0);
    EXPECT_EQ(below.indices(), (std::vector<int32_t>{0, 0, 1, 2}));  // (2, 0.0) goes last
}

// Lower triangles by columns, scaled; checks d1, d2 and that A_after = D1 A_before D2.
struct Scaled {
    std::vector<double> d1, d2, before, after;
    Mat m;
    Scaled(int32_t n, const Entries& lower, int32_t type, int32_t norm = 0, bool shared = false)
        : d1(size_t(n), -1.0), d2(size_t(n), -1.0), m(n, n, lower) {
        before = m.values();
        const int status = computeMatCmpScaling(*m.m, type, d1.data(), shared ? d1.data() : d2.data(), norm, nullptr);
        EXPECT_EQ(status, 0);
        if (shared) d2 = d1;
        after = m.values();
    }
    void expectConsistent() const {
        for (int32_t c = 0; c < m->cols; ++c)
            for (int32_t k = m->starts[c]; k < m->starts[c + 1]; ++k) {
                const double want = d1[size_t(m->indices[k])] * d2[size_t(c)] * before[size_t(k)];
                EXPECT_NEAR(after[size_t(k)], want, 1e-12 * std::fabs(want)) << "entry " << k;
            }
    }
};

TEST(MatCmpScaling, DiagonalRules) {
    Scaled none(2, {{{0, 4.0}, {1, 2.0}}, {{1, 9.0}}}, kMatScaleNone);
    EXPECT_EQ(none.after, none.before);
    EXPECT_EQ(none.d1, (std::vector<double>{1.0, 1.0}));

    Scaled diag(3, {{{0, 4.0}}, {{1, 0.0}}, {{2, -1.0}}}, kMatScaleDiagonal);
    EXPECT_EQ(diag.d1, (std::vector<double>{0.5, 1e30, 1e30}));
    EXPECT_EQ(diag.d2, diag.d1);
    EXPECT_EQ(diag.after[0], 1.0);
    EXPECT_EQ(diag.after[1], 0.0);
    EXPECT_DOUBLE_EQ(diag.after[2], -1e60);

    Scaled norm(2, {{{0, 6e21}}, {{1, 8e21}}}, kMatScaleDiagonalNorm);
    EXPECT_NEAR(norm.d1[0], std::pow(10.0, -5.5), 1e-18);
    EXPECT_NEAR(norm.d2[1], std::pow(10.0, -11.0 / 3.0), 1e-16);
    EXPECT_NEAR(norm.after[0] / 6e21, 6.8129e-10, 1e-13);
    Scaled sharedNorm(2, {{{0, 6e21}}, {{1, 8e21}}}, kMatScaleDiagonalNorm, 0, true);
    EXPECT_NEAR(sharedNorm.d1[0], 2.1544e-4, 1e-8);
    EXPECT_NEAR(sharedNorm.after[1] / 8e21, 4.6416e-8, 1e-12);
    Scaled exact(1, {{{0, 1e20}}}, kMatScaleDiagonalNorm);
    EXPECT_EQ(exact.after, exact.before);
    EXPECT_EQ(exact.d1[0], 1.0);

    std::vector<double> d(1);
    Mat m(1, 1, {{{0, 1.0}}});
    expectFatal([&] { computeMatCmpScaling(*m.m, 5, d.data(), d.data(), 0, nullptr); }, kTvxMatCmpUnit, 0, -1);
    expectFatal([&] { computeMatCmpScaling(*m.m, kMatScaleEquilibrate, d.data(), d.data(), 5, nullptr); },
                kTvxMatCmpUnit, 0, -1);
}

TEST(MatCmpScaling, EquilibrationAndGeometric) {
    Scaled nearOne(2, {{{0, 1.0005}, {1, 0.0002}}, {{1, 0.9995}}}, kMatScaleEquilibrate, kNormMax);
    EXPECT_DOUBLE_EQ(nearOne.d1[0], 1.0 / std::sqrt(1.0005));  // one pass only
    EXPECT_DOUBLE_EQ(nearOne.d1[1], 1.0 / std::sqrt(0.9995));
    nearOne.expectConsistent();

    const Entries spread = {{{0, 1e4}, {1, 3.0}, {3, -2e-3}}, {{1, 5e-2}, {2, 7.0}}, {{2, 2e3}}, {{3, 0.25}}};
    for (const int32_t norm : {kNormAlternating, kNormMax, kNormSum, kNormEuclid}) {
        Scaled s(4, spread, kMatScaleEquilibrate, norm);
        s.expectConsistent();
        EXPECT_EQ(s.d1, s.d2);
    }
    Scaled maxNorm(4, spread, kMatScaleEquilibrate, kNormMax);
    for (int32_t i = 0; i < 4; ++i) {  // every line's largest magnitude near 1
        double largest = 0.0;
        for (int32_t c = 0; c < 4; ++c)
            for (int32_t k = maxNorm.m->starts[c]; k < maxNorm.m->starts[c + 1]; ++k)
                if (maxNorm.m->indices[k] == i || c == i) largest = std::max(largest, std::fabs(maxNorm.after[size_t(k)]));
        EXPECT_NEAR(largest, 1.0, 0.01) << "line " << i;
    }

    // An all-zero line (an explicitly stored zero) counts as norm 1: factors and matrix agree.
    Scaled zeroLine(3, {{{0, 4.0}, {2, 0.0}}, {{1, 0.0}}, {{2, 0.0}}}, kMatScaleEquilibrate, kNormEuclid);
    zeroLine.expectConsistent();
    EXPECT_EQ(zeroLine.d1[1], 1.0);
    EXPECT_EQ(zeroLine.d1[2], 1.0);
    EXPECT_DOUBLE_EQ(zeroLine.after[0], 1.0);

    Scaled geometric(2, {{{0, 100.0}}, {{1, 0.01}}}, kMatScaleGeometric);
    EXPECT_DOUBLE_EQ(geometric.d1[0], 0.01);
    EXPECT_DOUBLE_EQ(geometric.d1[1], 100.0);
    EXPECT_EQ(geometric.d2, (std::vector<double>{1.0, 1.0}));
    EXPECT_DOUBLE_EQ(geometric.after[0], 1.0);
    EXPECT_DOUBLE_EQ(geometric.after[1], 1.0);

    Scaled withZero(2, {{{0, 100.0}, {1, 0.0}}, {{1, 0.01}}}, kMatScaleGeometric);
    EXPECT_EQ(withZero.after[1], 0.0);  // stays 0 and is not counted
    EXPECT_DOUBLE_EQ(withZero.d1[0], 0.01);

    Scaled general(4, spread, kMatScaleGeometric);
    general.expectConsistent();
    double before = 0.0, after = 0.0;  // spread of the logarithms shrinks
    for (size_t k = 0; k < general.before.size(); ++k) {
        before = std::max(before, std::fabs(std::log(std::fabs(general.before[k]))));
        after = std::max(after, std::fabs(std::log(std::fabs(general.after[k]))));
    }
    EXPECT_LT(after, before);
}

}  // namespace

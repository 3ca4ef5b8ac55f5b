// Duplicate and negated duplicate rows: merged sides, the band left alone, contradictions,
// the hash cache across runs, and the duals and statuses the undo hands back.
#include <gtest/gtest.h>

#include "SimplexPresolverFixtures.h"
#include "presolve/PresolveActions.h"

using namespace Tarvo;
using namespace presolvebtest;

namespace {

auto duplicateRows = [](uint8_t negatedToo) {
    return [negatedToo](SimplexPresolver& s, const PresolveSettings& c, PresolveActionPtr h) {
        return s.removeDuplicateRows(c, h, negatedToo);
    };
};

const PresolveDupRowAction2* dupRows(const PresolveActionPtr& head) {
    return dynamic_cast<const PresolveDupRowAction2*>(head.get());
}

TEST(SimplexDuplicateRows, OneRowKeepsBothPairsOfSides) {
    // 2x + 3y in [0, 10] and in [5, 20].
    DenseLp lp{{1, 1}, {0, 0}, {5, 5}, {{2, 3}, {2, 3}}, {0, 5}, {10, 20}};
    Presolved p(lp);
    p.run(duplicateRows(0));
    const auto* action = dupRows(p.head);
    ASSERT_NE(action, nullptr);
    ASSERT_EQ(action->records.size(), 1u);
    const auto& rec = action->records[0];
    const size_t kept = size_t(rec.keptRow);
    EXPECT_EQ(p.state->rowLength[size_t(rec.removedRow)], 0);
    EXPECT_EQ(p.state->rowLength[kept], 2);
    EXPECT_EQ(p.state->rowLower[kept], 5.0);
    EXPECT_EQ(p.state->rowUpper[kept], 10.0);
    EXPECT_EQ(rec.kind, kept == 1 ? 1 : 0);
    EXPECT_EQ(p.state->colLength[0], 1);
    EXPECT_EQ(p.state->colLength[1], 1);

    // Optimum of min x + y: y = 5/3 basic at 2x + 3y = 5 (row at lower, dual 1/3).
    p.close();
    auto reduced = reducedSolution(*p.reduced, {0, 5.0 / 3}, {1.0 / 3},
                                   {BasisStatus::AtLower, BasisStatus::Basic, BasisStatus::AtLower});
    auto r = p.postsolve(reduced.get());
    const Kkt k = kktOf(*p.original, *r);
    EXPECT_LE(k.largest(), 1e-12) << k.describe();
    EXPECT_EQ(k.basicCount(), 2);
    EXPECT_DOUBLE_EQ(r->primal[2], 5.0);
    EXPECT_DOUBLE_EQ(r->primal[3], 5.0);
}

TEST(SimplexDuplicateRows, CasesBySides) {
    const double tol = 1e-6;  // the bound tolerance of the default parameters
    struct Case {
        const char* what;
        DenseLp lp;
        uint8_t negatedToo;
        size_t records;
        bool throws;
    };
    const Case cases[] = {
        {"equal equalities: one goes", {{1, 1}, {0, 0}, {5, 5}, {{1, 1}, {1, 1}}, {2, 2}, {2, 2}}, 0, 1, false},
        {"a gap of 5 tolerances is left alone",
         {{1, 1}, {0, 0}, {5, 5}, {{1, 1}, {1, 1}}, {0, 1 + 5 * tol}, {1, 2}}, 0, 0, false},
        {"a gap above 10 tolerances throws",
         {{1, 1}, {0, 0}, {5, 5}, {{1, 1}, {1, 1}}, {0, 1 + 11 * tol}, {1, 2}}, 0, 0, true},
        {"three identical rows: two records",
         {{1, 1}, {0, 0}, {5, 5}, {{1, 2}, {1, 2}, {1, 2}}, {0, 1, -kInf}, {4, 6, 3}}, 0, 2, false},
        {"same pattern, other values", {{1, 1}, {0, 0}, {5, 5}, {{1, 2}, {2, 1}}, {0, 0}, {4, 4}}, 0, 0, false},
        {"a negated row without negatedToo",
         {{1, 1}, {0, 0}, {5, 5}, {{1, -1}, {-1, 1}}, {-kInf, -kInf}, {3, -3}}, 0, 0, false},
        {"a negated row with negatedToo",
         {{1, 1}, {0, 0}, {5, 5}, {{1, -1}, {-1, 1}}, {-kInf, -kInf}, {3, -3}}, 1, 1, false},
        {"negated rows that contradict",
         {{1, 1}, {0, 0}, {5, 5}, {{1, -1}, {-1, 1}}, {-kInf, -kInf}, {3, -4}}, 1, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Presolved p(c.lp);
        if (c.throws) {
            EXPECT_THROW(p.run(duplicateRows(c.negatedToo)), PresolvePrimalInfeasibleException);
            continue;
        }
        const PresolveActionPtr before = p.head;
        p.run(duplicateRows(c.negatedToo));
        const auto* action = dupRows(p.head);
        EXPECT_EQ(action ? action->records.size() : 0u, c.records);
        if (c.records == 0) {
            EXPECT_EQ(p.head, before);
        }
        int32_t entries = 0;
        for (int32_t j = 0; j < p.state->numCols; ++j) entries += p.state->colLength[size_t(j)];
        int32_t rowEntries = 0;
        for (int32_t i = 0; i < p.state->numRows; ++i) rowEntries += p.state->rowLength[size_t(i)];
        EXPECT_EQ(entries, rowEntries);  // both copies of the matrix agree
    }
}

TEST(SimplexDuplicateRows, NegatedPairKeepsBothSidesAndASecondRunDoesNothing) {
    // x - y <= 3 and -x + y <= -3: together x - y = 3.
    DenseLp lp{{1, -1}, {0, 0}, {5, 5}, {{1, -1}, {-1, 1}}, {-kInf, -kInf}, {3, -3}};
    Presolved p(lp);
    p.run(duplicateRows(1));
    const auto* action = dupRows(p.head);
    ASSERT_NE(action, nullptr);
    const size_t kept = size_t(action->records[0].keptRow);
    const double sign = kept == 0 ? 1.0 : -1.0;
    EXPECT_EQ(sign * p.state->rowLower[kept], 3.0);
    EXPECT_EQ(sign * p.state->rowUpper[kept], 3.0);

    const PresolveActionPtr before = p.head;
    p.run(duplicateRows(1));
    EXPECT_EQ(p.head, before);

    // min x - y with x - y = 3: x = 3 basic, y = 0; the kept row is at its side with dual 1.
    p.close();
    const uint8_t side = kept == 0 ? BasisStatus::AtLower : BasisStatus::AtUpper;
    auto reduced = reducedSolution(*p.reduced, {3, 0}, {sign}, {BasisStatus::Basic, BasisStatus::AtLower, side});
    auto r = p.postsolve(reduced.get());
    const Kkt k = kktOf(*p.original, *r);
    EXPECT_LE(k.largest(), 1e-12) << k.describe();
    EXPECT_EQ(k.basicCount(), 2);
}

// Both hash caches, of the duplicate-row pass and of the duplicate-column pass: a second run
// over unchanged lines hashes nothing, and a changed line is hashed again and merged in.
TEST(SimplexDuplicateLines, OnlyChangedLinesAreHashedAgain) {
    DenseLp lp{{1, 1, 1}, {0, 0, 0}, {5, 5, 5}, {{1, 2, 0}, {0, 1, 1}, {1, 1, 1}}, {0, 0, 0}, {4, 4, 4}};
    for (const bool columns : {false, true}) {
        SCOPED_TRACE(columns ? "columns" : "rows");
        Presolved p(lp);
        SimplexPresolver& s = *p.state;
        const auto hashLines = [&](std::vector<int32_t>& lines, std::vector<double>& hashes) {
            return columns ? s.hashCandidateColumns(lines.data(), hashes.data(), 3)
                           : s.hashCandidateRows(lines.data(), hashes.data(), 3);
        };
        std::vector<int32_t> lines{0, 1, 2};
        std::vector<double> hashes(3);
        EXPECT_TRUE(hashLines(lines, hashes));
        EXPECT_TRUE(std::is_sorted(hashes.begin(), hashes.end()));
        EXPECT_EQ(columns ? s.colPairCount : s.rowPairCount, 3);
        lines = {2, 1, 0};
        EXPECT_FALSE(hashLines(lines, hashes));
        if (columns) s.queueColumn(1);
        else s.queueRow(1);
        lines = {0, 1, 2};
        ASSERT_TRUE(hashLines(lines, hashes));
        EXPECT_TRUE(std::is_sorted(hashes.begin(), hashes.end()));
        std::vector<int32_t> sorted = lines;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, (std::vector<int32_t>{0, 1, 2}));
    }
}

}  // namespace

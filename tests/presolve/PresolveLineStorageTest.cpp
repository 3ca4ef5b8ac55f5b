// Line storage routines and the change queues: room for fill-in, private copies of lines,
// dropping marked entries, queuing, and removing rows with their undo.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "SimplexPresolverFixtures.h"
#include "core/Exceptions.h"

using namespace Tarvo;
using namespace presolvebtest;

namespace {

// Three lines of a storage with 12 usable positions; line k holds entries whose index is
// 10 k + position.
struct Storage {
    std::vector<int32_t> starts, lengths, indices;
    std::vector<double> values;
    std::vector<LinkPair> links;

    Storage(std::vector<int32_t> lineStarts, std::vector<int32_t> lineLengths, int32_t end)
        : starts(std::move(lineStarts)), lengths(std::move(lineLengths)), indices(size_t(end) + 1, -1),
          values(size_t(end) + 1, 0.0), links(starts.size() + 1) {
        const int32_t lines = int32_t(lengths.size());
        starts.push_back(end);
        lengths.push_back(0);
        for (int32_t k = 0; k < lines; ++k) {
            for (int32_t p = 0; p < lengths[size_t(k)]; ++p) {
                indices[size_t(starts[size_t(k)] + p)] = 10 * k + p;
                values[size_t(starts[size_t(k)] + p)] = 10.0 * k + p;
            }
            links[size_t(k)] = {k == 0 ? NO_LINK : k - 1, k + 1};
        }
        links[size_t(lines)] = {lines - 1, NO_LINK};
    }
    bool reserve(int32_t line, int32_t extra) {
        return reserveLineSpace(starts.data(), values.data(), indices.data(), lengths.data(), links.data(),
                                int32_t(lengths.size()) - 1, line, extra);
    }
    // The entries of a line keep their order wherever the line went.
    void expectLineIntact(int32_t k) const {
        for (int32_t p = 0; p < lengths[size_t(k)]; ++p) {
            EXPECT_EQ(indices[size_t(starts[size_t(k)] + p)], 10 * k + p);
            EXPECT_EQ(values[size_t(starts[size_t(k)] + p)], 10.0 * k + p);
        }
    }
};

TEST(SimplexLineStorage, ReserveKeepsAGapBehindTheReservedEntries) {
    // Line 0 at [0, 2) with line 1 at 4: a gap of exactly 2 is not enough for 2 more.
    Storage s({0, 4, 7}, {2, 2, 1}, 14);
    EXPECT_FALSE(s.reserve(0, 1));
    EXPECT_EQ(s.starts[0], 0);
    EXPECT_FALSE(s.reserve(0, 2));
    EXPECT_EQ(s.starts[0], 8);  // moved behind the last line, now last in the chain
    EXPECT_EQ(s.links[3].prev, 0);
    EXPECT_EQ(s.links[0].next, 3);
    EXPECT_EQ(s.links[1].prev, NO_LINK);
    s.expectLineIntact(0);
    EXPECT_LT(s.starts[0] + s.lengths[0] + 2, s.starts[3]);
}

TEST(SimplexLineStorage, LastLineIsCompactedInPlaceAndAFullStorageSaysSo) {
    // Lines with gaps; the last one (line 2 at 9) needs 3 more: compaction packs the lines
    // to [0, 5) and leaves room.
    Storage s({1, 5, 9}, {2, 2, 1}, 12);
    EXPECT_FALSE(s.reserve(2, 3));
    EXPECT_EQ(s.starts[0], 0);
    EXPECT_EQ(s.starts[1], 2);
    EXPECT_EQ(s.starts[2], 4);
    for (int32_t k = 0; k < 3; ++k) s.expectLineIntact(k);

    // Now line 0 (2 entries) needs 6 more: the free end (5) + 8 reaches the end (12).
    EXPECT_TRUE(s.reserve(0, 6));
    EXPECT_EQ(s.starts[0], 0);
    EXPECT_EQ(s.links[0].next, 1);
    s.expectLineIntact(0);
    // The last line cannot take 8 more even after compaction.
    EXPECT_TRUE(s.reserve(2, 8));
    s.expectLineIntact(2);
}

TEST(SimplexLineStorage, CopyLineWithoutOneEntry) {
    const double values[] = {1.5, 2.5, 3.5};
    const int32_t indices[] = {4, 7, 9};
    LineCopy all = copyLineWithout(values, indices, 3, 0, -1);
    ASSERT_EQ(all.count, 3);
    EXPECT_EQ(all.indices()[2], 9);
    LineCopy without = copyLineWithout(values, indices, 3, 0, 7);
    ASSERT_EQ(without.count, 2);
    EXPECT_EQ(without.values()[1], 3.5);
    EXPECT_EQ(without.indices()[1], 9);
    EXPECT_EQ(copyLineWithout(values, indices, 0, 0, -1).count, 0);
    LineCopy none = copyLineWithout(values, indices, 1, 2, 9);
    EXPECT_EQ(none.count, 0);
    EXPECT_EQ(none.block, nullptr);
    // A skipped index that is absent or repeated would overrun the block.
    EXPECT_THROW(copyLineWithout(values, indices, 3, 0, 8), ErrorException);
    const int32_t repeated[] = {4, 4, 9};
    EXPECT_THROW(copyLineWithout(values, repeated, 3, 0, 4), ErrorException);
}

TEST(SimplexLineStorage, MarkedEntriesLeaveByOrderOrBySwaps) {
    std::vector<uint8_t> marks(10, 0);
    const int32_t starts[] = {0};
    struct Case {
        std::vector<int32_t> marked;
        std::vector<int32_t> expected;
    };
    // Fewer than half marked: swaps with the last entries; else the order is kept.
    const Case cases[] = {
        {{1}, {0, 5, 2, 3, 4}},
        {{0, 4}, {5, 1, 2, 3}},
        {{1, 2, 3}, {0, 4, 5}},
        {{}, {0, 1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> indices = {0, 1, 2, 3, 4, 5};
        std::vector<double> values(indices.begin(), indices.end());
        std::fill(marks.begin(), marks.end(), 0);
        for (int32_t k : c.marked) marks[size_t(k)] = 0x08;
        int32_t lengths[] = {6};
        int32_t count = int32_t(c.marked.size());
        removeMarkedEntries(0, marks.data(), starts, lengths, indices.data(), values.data(), count);
        EXPECT_EQ(count, 0);
        ASSERT_EQ(lengths[0], int32_t(c.expected.size()));
        for (size_t k = 0; k < c.expected.size(); ++k) {
            EXPECT_EQ(indices[k], c.expected[k]);
            EXPECT_EQ(values[k], double(c.expected[k]));
        }
    }
}

TEST(SimplexChangeQueues, ColumnsQueueOnceRowsClearTheirCachesEveryTime) {
    DenseLp lp{{1, 1}, {0, 0}, {1, 1}, {{1, 1}}, {0}, {1}};
    auto problem = lp.linear();
    ParameterTable params;
    auto s = presolverFor(*problem, params);
    s->colStatus[0] = 0x07;
    s->queueColumn(0);
    s->colStatus[0] = 0x07;
    s->queueColumn(0);
    EXPECT_EQ(s->touchedCols.size(), 1u);
    EXPECT_EQ(s->colStatus[0], 0x07);
    s->rowStatus[0] = 0x07;
    s->queueRow(0);
    s->rowStatus[0] = 0x07;
    s->queueRow(0);
    EXPECT_EQ(s->touchedRows.size(), 1u);
    EXPECT_EQ(s->rowStatus[0], 0);
}

TEST(SimplexRowRemoval, RemovedRowsLeaveTheColumnsAndComeBackWithTheirActivity) {
    // Row 0: 2 x0 - x1 in [0, 5]; row 1: x1; x0 appears only in row 0.
    DenseLp lp{{1, 1}, {0, 0}, {9, 9}, {{2, -1}, {0, 1}}, {0, 0}, {5, 9}};
    Presolved p(lp);
    SimplexPresolver& s = *p.state;
    s.colStatus[1] = 0x01;
    const int32_t rows[] = {0};
    p.head = s.removeRows(rows, 1, p.head, s.colIntWork.data());
    EXPECT_EQ(p.head->reductionCount(), 1);
    EXPECT_EQ(s.rowLength[0], 0);
    EXPECT_EQ(s.colLength[0], 0);
    EXPECT_EQ(s.colLink[0].prev, NO_LINK);  // lost its last entry: unlinked
    EXPECT_EQ(s.colLink[0].next, NO_LINK);
    EXPECT_EQ(s.colLength[1], 1);
    EXPECT_EQ(s.colStatus[1], 0);  // keeps entries: its hash is stale
    EXPECT_EQ(s.rowStatus[0] & 0x08, 0x08);
    // Listing it again records nothing for it.
    p.head = s.removeRows(rows, 1, p.head, s.colIntWork.data());
    EXPECT_EQ(static_cast<PresolveRemovedRowsAction&>(*p.head).records[0].row, -1);

    PresolveProblem w;
    w.colPrimal = {3, 4};
    w.rowActivity = {0, 0};
    w.rowLower = {0, 0};
    w.rowUpper = {0, 0};
    replayActions(p.head, w);
    EXPECT_EQ(w.rowActivity[0], 2.0);
    EXPECT_EQ(w.rowLower[0], 0.0);
    EXPECT_EQ(w.rowUpper[0], 5.0);
}

TEST(SimplexRowRemoval, ManyRowsAtOnceDropTheSameEntriesAsOneRowAtATime) {
    // 640 columns, 40 rows of 4 entries in scattered columns: one call for half the rows
    // touches enough columns to work them off in index order, one row per call does not.
    constexpr int32_t n = 640, m = 40;
    DenseLp lp{std::vector<double>(n, 1.0), std::vector<double>(n, 0.0), std::vector<double>(n, 9.0),
               std::vector<std::vector<double>>(m, std::vector<double>(n, 0.0)), std::vector<double>(m, 0.0),
               std::vector<double>(m, 5.0)};
    for (int32_t i = 0; i < m; ++i)
        for (int32_t e = 0; e < 4; ++e) lp.rows[size_t(i)][size_t((i * 97 + e * 151) % n)] = 1.0 + e;
    std::vector<int32_t> removed;
    for (int32_t i = m - 1; i >= 0; i -= 2) removed.push_back((i * 7) % m);  // in no order
    Presolved together(lp), single(lp);
    together.head = together.state->removeRows(removed.data(), int32_t(removed.size()), together.head,
                                               together.state->colIntWork.data());
    for (int32_t r : removed)
        single.head = single.state->removeRows(&r, 1, single.head, single.state->colIntWork.data());
    // The odd rows went; a second long call takes ten of the even rows.
    const int32_t again[] = {0, 18, 2, 16, 4, 14, 6, 12, 8, 10};
    together.head = together.state->removeRows(again, 10, together.head, together.state->colIntWork.data());
    single.head = single.state->removeRows(again, 10, single.head, single.state->colIntWork.data());

    const SimplexPresolver &a = *together.state, &b = *single.state;
    const auto entries = [](const SimplexPresolver& s, int32_t j) {
        std::vector<std::pair<int32_t, double>> out;
        for (int32_t p = s.colStart[size_t(j)]; p < s.colStart[size_t(j)] + s.colLength[size_t(j)]; ++p)
            out.emplace_back(s.colRowIndex[size_t(p)], s.colValue[size_t(p)]);
        std::sort(out.begin(), out.end());
        return out;
    };
    int32_t kept = 0;
    for (int32_t j = 0; j < n; ++j) {
        ASSERT_EQ(a.colLength[size_t(j)], b.colLength[size_t(j)]) << "column " << j;
        EXPECT_EQ(entries(a, j), entries(b, j)) << "column " << j;
        EXPECT_EQ(a.colLink[size_t(j)].prev, b.colLink[size_t(j)].prev) << "column " << j;
        EXPECT_EQ(a.colLink[size_t(j)].next, b.colLink[size_t(j)].next) << "column " << j;
        EXPECT_EQ(a.colStatus[size_t(j)], b.colStatus[size_t(j)]) << "column " << j;
        kept += a.colLength[size_t(j)];
    }
    EXPECT_EQ(kept, 4 * (m - int32_t(removed.size()) - 10));
}

}  // namespace

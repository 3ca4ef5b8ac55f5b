// The indefinite analysis: blocking of the supernodes, dependency counters against a
// brute-force count, the value maps, and its codes.
#include <gtest/gtest.h>

#include <set>

#include "supernodal/KolmTestSupport.h"
#include "supernodal/sid/SidFactor.h"

using namespace Tarvo::Kolm;
using namespace Tarvo::Kolm::sid;
using kolmtest::Lower;

namespace {

// A lower pattern from dense column ranges: for each group (first, last, rows...), the
// columns first..last hold every row from themselves to last and the listed rows.
struct Group {
    int first, last;
    std::vector<std::pair<int, int>> extra;  // row ranges below the group
};
Lower groups(int n, const std::vector<Group>& gs) {
    std::vector<std::vector<int>> cols(size_t(n) + 1);
    for (int j = 1; j <= n; ++j) cols[size_t(j)].push_back(j);
    for (const Group& g : gs)
        for (int j = g.first; j <= g.last; ++j) {
            for (int i = j + 1; i <= g.last; ++i) cols[size_t(j)].push_back(i);
            for (auto [a, b] : g.extra)
                for (int i = a; i <= b; ++i) cols[size_t(j)].push_back(i);
        }
    Lower l;
    l.n = n;
    l.colptr = {1};
    for (int j = 1; j <= n; ++j) {
        std::sort(cols[size_t(j)].begin(), cols[size_t(j)].end());
        for (int i : cols[size_t(j)]) {
            l.rowind.push_back(i);
            l.values.push_back(i == j ? 4.0 : 0.01);
        }
        l.colptr.push_back(int32_t(l.rowind.size()) + 1);
    }
    return l;
}

struct Analysed {
    KOLM_SID_INTERNAL_STRUCT state;
    KOLM_SID_INFO info = defaultSidInfo();
    std::vector<int32_t> perm;
    Analysed(const Lower& a, SID_OPTIONS_STRUCT o, std::vector<int32_t> p = {}) {
        perm = p.empty() ? kolmtest::identityPerm(a.n) : p;
        KOLM_SID_SOLVER_mp_ANALYZE_SID_MATRIX(a.n, a.colptr.data(), a.rowind.data(), perm.data(), state, o, info);
    }
};

TEST(SidAnalysis, BlockingOfAWideSupernode) {
    // A 300-column supernode with 400 rows below, which fill only part of its parent.
    const Lower a = groups(1200, {{1, 300, {{701, 1100}}}, {301, 700, {{701, 1200}}}, {701, 1200, {}}});
    SID_OPTIONS_STRUCT o;
    Analysed an(a, o);
    ASSERT_EQ(an.info.flag, 0);
    const KOLM_SID_INTERNAL_STRUCT& st = an.state;
    int found = 0;
    for (int s = 1; s <= st.num_supernodes(); ++s) {
        const SUPERNODE_STRUCT& S = st.supernodes[s];
        if (S.width() != 300) continue;
        ++found;
        ASSERT_EQ(S.num_rows(), 700);
        EXPECT_EQ(S.block_size, 256);
        ASSERT_EQ(S.last_block - S.first_block + 1, 5);
        const int64_t b = S.first_block;
        const int64_t offsets[] = {1, 65537, 131073, 1, 11265};
        const int32_t pending[] = {0, 1, 1, 1, 2};
        for (int k = 0; k < 5; ++k) {
            EXPECT_EQ(st.blocks[b + k].offset, offsets[k]) << k;
            EXPECT_EQ(st.blocks[b + k].pending, pending[k]) << k;
        }
    }
    EXPECT_EQ(found, 1);
    EXPECT_EQ(sidBlockSize(0, 300), 256);
    EXPECT_EQ(sidBlockSize(64, 10), 416);
    EXPECT_EQ(sidBlockSize(64, 100), 64);
    EXPECT_EQ(sidBlockSize(256, 1), 65536);
}

// Pending counts by brute force: j - 1 (plus 1 off the diagonal) from the supernode's own
// column blocks, and ncb(s) for each block of an ancestor that a row pair of s reaches.
void expectPendingAndMaps(const Lower& a, const KOLM_SID_INTERNAL_STRUCT& st) {
    std::vector<int64_t> expected(size_t(st.num_blocks) + 1, 0);
    std::vector<int32_t> supernodeOf(size_t(a.n) + 1);
    for (int s = 1; s <= st.num_supernodes(); ++s)
        for (int c = st.supernodes[s].first_col; c <= st.supernodes[s].last_col; ++c) supernodeOf[size_t(c)] = s;
    auto blockOf = [&](int p, int col, int row) {  // the block of supernode p at (row, col)
        const SUPERNODE_STRUCT& P = st.supernodes[p];
        int pos = 0;
        for (int i = 1; i <= P.num_rows(); ++i)
            if (P.rows[i] == row) pos = i;
        EXPECT_GT(pos, 0);
        const int j = (col - P.first_col) / P.block_size + 1, i = (pos - 1) / P.block_size + 1;
        int64_t b = P.first_block;
        for (int k = 1; k < j; ++k) b = st.blocks[b].last_in_blk_col + 1;
        return b + (i - j);
    };
    for (int s = 1; s <= st.num_supernodes(); ++s) {
        const SUPERNODE_STRUCT& S = st.supernodes[s];
        int jIndex = 0;
        for (int64_t d = S.first_block; d <= S.last_block; d = st.blocks[d].last_in_blk_col + 1) {
            ++jIndex;
            for (int64_t b = d; b <= st.blocks[d].last_in_blk_col; ++b)
                expected[size_t(b)] += (jIndex - 1) + (b != d ? 1 : 0);
        }
        std::set<int64_t> reached;
        for (int x = S.width() + 1; x <= S.num_rows(); ++x) {
            const int r = S.rows[x];
            const int p = supernodeOf[size_t(r)];
            for (int y = x; y <= S.num_rows(); ++y) reached.insert(blockOf(p, r, S.rows[y]));
        }
        for (int64_t b : reached) expected[size_t(b)] += S.num_col_blocks();
    }
    for (int64_t b = 1; b <= st.num_blocks; ++b) EXPECT_EQ(st.blocks[b].pending, expected[size_t(b)]) << b;

    std::vector<int> seen(size_t(a.nnz()) + 1, 0);
    int64_t k = 0;
    for (int s = 1; s <= st.num_supernodes(); ++s) {
        const SUPERNODE_STRUCT& S = st.supernodes[s];
        for (int64_t d = S.first_block; d <= S.last_block; d = st.blocks[d].last_in_blk_col + 1) {
            ++k;
            const COL_BLK_STRUCT& D = st.blocks[d];
            int64_t rows = 0;
            for (int64_t b = d; b <= D.last_in_blk_col; ++b) rows += st.blocks[b].num_rows;
            const bool leaf = S.num_children == 0 && d == S.first_block;
            const int64_t size = leaf ? int64_t(S.num_rows()) * D.num_cols : rows * D.num_cols;
            const MAP_SID_TO_FACTOR_STRUCT& map = st.maps[D.blk_col];
            EXPECT_EQ(D.blk_col, k);
            std::set<int64_t> dest;
            for (int64_t e = 0; e < map.num_entries; ++e) {
                const int64_t to = map.entries[2 * e + 1], from = map.entries[2 * e + 2];
                EXPECT_TRUE(to >= 1 && to <= size) << to;
                EXPECT_TRUE(dest.insert(to).second);
                ASSERT_TRUE(from >= 1 && from <= a.nnz());
                ++seen[size_t(from)];
            }
        }
    }
    for (int64_t i = 1; i <= a.nnz(); ++i) EXPECT_EQ(seen[size_t(i)], 1) << i;
}

TEST(SidAnalysis, PendingCountsAndMapsOfTreeShapes) {
    struct Shape {
        const char* name;
        Lower a;
    };
    const Shape shapes[] = {
        {"arrow", groups(40, {{1, 36, {{37, 40}}}, {37, 40, {}}})},
        {"two-level tree", groups(60, {{1, 20, {{41, 52}}}, {21, 40, {{41, 52}, {55, 60}}}, {41, 52, {{55, 60}}},
                                       {53, 54, {{59, 60}}}, {55, 60, {}}})},
        {"forest", groups(50, {{1, 18, {{19, 25}}}, {19, 25, {}}, {26, 44, {{45, 50}}}, {45, 50, {}}})},
        {"Laplacian", kolmtest::laplacian(9, 7)},
    };
    for (const Shape& sh : shapes) {
        SCOPED_TRACE(sh.name);
        SID_OPTIONS_STRUCT o;
        o.block_size = 8;
        Analysed an(sh.a, o);
        ASSERT_EQ(an.info.flag, 0);
        expectPendingAndMaps(sh.a, an.state);
        // A second analysis on the used state starts afresh.
        KOLM_SID_SOLVER_mp_ANALYZE_SID_MATRIX(sh.a.n, sh.a.colptr.data(), sh.a.rowind.data(), an.perm.data(),
                                              an.state, o, an.info);
        ASSERT_EQ(an.info.flag, 0);
        expectPendingAndMaps(sh.a, an.state);
    }
}

TEST(SidAnalysis, CodesOfBadPermutationsAndOptions) {
    const Lower a = kolmtest::laplacian(4, 4);
    SID_OPTIONS_STRUCT o;
    for (std::vector<int32_t> bad : {std::vector<int32_t>{1, 1}, std::vector<int32_t>{0}, std::vector<int32_t>{17}}) {
        std::vector<int32_t> p = kolmtest::identityPerm(a.n);
        std::copy(bad.begin(), bad.end(), p.begin());
        Analysed an(a, o, p);
        EXPECT_EQ(an.info.flag, -2);
        EXPECT_EQ(an.state.n, a.n);
        EXPECT_EQ(an.state.num_supernodes(), 0);
        EXPECT_EQ(an.state.num_blocks, 0);
    }
    Lower empty;
    Analysed none(empty, o);
    EXPECT_EQ(none.info.flag, 0);
    EXPECT_EQ(none.state.n, 0);
    EXPECT_EQ(none.state.num_supernodes(), 0);

    // Out-of-range amalgamation settings act as their defaults.
    const Lower b = kolmtest::laplacian(12, 12);
    Analysed reference(b, o);
    SID_OPTIONS_STRUCT odd;
    odd.amalg_method = 7;
    odd.amalg_zero_scale = -2.0;
    odd.amalg_small_cols = 0;
    Analysed normalised(b, odd);
    ASSERT_EQ(normalised.info.flag, 0);
    EXPECT_EQ(normalised.info.num_supernodes, reference.info.num_supernodes);
    EXPECT_EQ(normalised.info.nnz_factor, reference.info.nnz_factor);
    EXPECT_EQ(normalised.perm, reference.perm);
}

TEST(SidAnalysis, ExpansionThatCannotFitIsAnAllocationFailure) {
    // A pattern claiming 1.2e9 entries: twice that does not fit 32-bit positions.
    const int32_t colptr[] = {1, 1200000001};
    const int32_t rowind[] = {1};
    int32_t perm[] = {1};
    KOLM_SID_INTERNAL_STRUCT state;
    KOLM_SID_INFO info = defaultSidInfo();
    SID_OPTIONS_STRUCT o;
    KOLM_SID_SOLVER_mp_ANALYZE_SID_MATRIX(1, colptr, rowind, perm, state, o, info);
    EXPECT_EQ(info.flag, -1);
    EXPECT_EQ(info.stat, kAllocFailed);
}

}  // namespace

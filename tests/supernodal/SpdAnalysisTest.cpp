#include <gtest/gtest.h>

#include <set>

#include "supernodal/KolmTestSupport.h"
#include "supernodal/spd/SpdState.h"

using namespace Tarvo::Kolm;
using kolmtest::Lower;

namespace {

struct Analysed {
    KOLM_SPD_INTERNAL_STRUCT state;
    KOLM_SPD_INFO info = defaultSpdInfo();
    std::vector<int32_t> perm;
};

void analyse(Analysed& r, const Lower& a, SPD_OPTIONS_STRUCT options = {},
             std::vector<int32_t> perm = {}) {
    r.perm = perm.empty() ? kolmtest::identityPerm(a.n) : perm;
    KOLM_SPD_SOLVER_mp_ANALYZE_SPD_MATRIX(a.n, a.colptr.data(), a.rowind.data(), r.perm.data(),
                                          r.state, options, r.info);
}

}  // namespace

TEST(KolmSpdAnalysis, TridiagonalMapsIntoOneRowMajorBlock) {
    Analysed r;
    analyse(r, kolmtest::tridiagonal(3));
    ASSERT_EQ(r.info.flag, 0);
    ASSERT_EQ(r.state.nsuper(), 1);
    ASSERT_EQ(r.state.n_blocks, 1);
    EXPECT_EQ(r.state.blocks[1].n_rows, 3);
    EXPECT_EQ(r.state.blocks[1].n_cols, 3);
    EXPECT_EQ(r.state.blocks[1].n_deps, 0);
    EXPECT_EQ(r.state.supernodes[1].blk_size, 21848);
    const MAP_SPD_TO_FACTOR_STRUCT& map = r.state.maps[1];
    ASSERT_EQ(map.n_entries, 5);
    // Entries in the caller's order (1,1), (2,1), (2,2), (3,2), (3,3); the final order
    // is the identity here.
    ASSERT_EQ(r.perm, (std::vector<int32_t>{1, 2, 3}));
    std::vector<int64_t> positions(6);
    for (int64_t k = 1; k <= 5; ++k) positions[size_t(map.entries[2 * k])] = map.entries[2 * k - 1];
    EXPECT_EQ(positions, (std::vector<int64_t>{0, 1, 4, 5, 8, 9}));
    EXPECT_EQ(r.state.stats.nnz_factor, 6);
}

TEST(KolmSpdAnalysis, WideSupernodeIsCutIntoBlocksWithTheirDependencies) {
    // Column 1 joins rows 302..701; columns 2..301 are dense with rows down to 701; the
    // trailing 400 columns fill in. The 300-column supernode does not merge into its
    // parent (which took column 1 first), so it has 700 rows and no descendants.
    std::map<std::pair<int, int>, double> e;
    const int n = 701;
    for (int i = 1; i <= n; ++i) e[{i, i}] = 1000.0;
    for (int i = 302; i <= n; ++i) e[{i, 1}] = 1.0;
    for (int j = 2; j <= 301; ++j)
        for (int i = j + 1; i <= n; ++i) e[{i, j}] = 0.5;
    Analysed r;
    analyse(r, kolmtest::fromEntries(n, e));
    ASSERT_EQ(r.info.flag, 0);
    int found = 0;
    for (int s = 1; s <= r.state.nsuper(); ++s) {
        const SUPERNODE_STRUCT& S = r.state.supernodes[s];
        if (S.ncols() != 300) continue;
        ++found;
        EXPECT_EQ(S.nrows(), 700);
        EXPECT_EQ(S.blk_size, 256);
        ASSERT_EQ(S.last_block - S.first_block + 1, 5);
        const int want[] = {0, 1, 1, 1, 2};
        const int widths[] = {256, 256, 256, 44, 44};
        for (int k = 0; k < 5; ++k) {
            EXPECT_EQ(r.state.blocks[S.first_block + k].n_deps, want[k]) << k;
            EXPECT_EQ(r.state.blocks[S.first_block + k].n_cols, widths[k]) << k;
        }
    }
    EXPECT_EQ(found, 1);
}

TEST(KolmSpdAnalysis, RefusesBadPermutationsAndEmptyColumns) {
    const Lower a = kolmtest::tridiagonal(4);
    for (const std::vector<int32_t>& perm : {std::vector<int32_t>{1, 2, 2, 4},
                                             std::vector<int32_t>{0, 1, 2, 3},
                                             std::vector<int32_t>{1, 2, 3, 5}}) {
        Analysed r;
        analyse(r, a, {}, perm);
        EXPECT_EQ(r.info.flag, -2);
        EXPECT_EQ(r.state.stats.flag, -2);
    }
    Analysed empty;
    analyse(empty, kolmtest::fromEntries(3, {{{1, 1}, 1.0}, {{3, 3}, 1.0}}));
    EXPECT_EQ(empty.info.flag, -3);

    // An entry above the diagonal is not a lower triangle.
    Lower upper = a;
    upper.rowind[3] = 1;  // column 2 holds row 1
    Analysed bad;
    analyse(bad, upper);
    EXPECT_EQ(bad.info.flag, -2);

    // A column without its diagonal entry: the expansion needs 2*nnz - d places.
    Analysed gap;
    Lower noDiagonal = kolmtest::fromEntries(4, {{{1, 1}, 1.0}, {{3, 2}, 1.0}, {{4, 2}, 1.0},
                                                 {{3, 3}, 1.0}, {{4, 4}, 1.0}});
    analyse(gap, noDiagonal);
    EXPECT_EQ(gap.info.flag, 0);
    int64_t mapped = 0;
    for (int32_t c = 1; c <= gap.state.n_blk_cols; ++c) mapped += gap.state.maps[c].n_entries;
    EXPECT_EQ(mapped, noDiagonal.nnz());

    Analysed none;
    analyse(none, Lower{});
    EXPECT_EQ(none.info.flag, 0);
    EXPECT_EQ(none.state.n, 0);
    EXPECT_FALSE(none.state.blocks.allocated());
}

TEST(KolmSpdAnalysis, MapsPlaceEveryEntryOnceOnOrBelowTheDiagonal) {
    for (unsigned seed = 1; seed <= 8; ++seed) {
        const Lower a = kolmtest::randomBBt(120, 90, 4, seed);
        std::vector<int32_t> perm = kolmtest::identityPerm(a.n);
        std::shuffle(perm.begin(), perm.end(), std::mt19937(seed));
        SPD_OPTIONS_STRUCT options;
        options.block_size = 16;
        Analysed r;
        analyse(r, a, options, perm);
        ASSERT_EQ(r.info.flag, 0);
        KOLM_SPD_INTERNAL_STRUCT& st = r.state;
        int64_t total = 0;
        std::set<int64_t> sources;
        for (int64_t b = 1; b <= st.n_blocks; ++b) {
            const COL_BLK_STRUCT& blk = st.blocks[b];
            if (blk.self != blk.diag_block) continue;
            const MAP_SPD_TO_FACTOR_STRUCT& map = st.maps[blk.blk_col];
            int64_t values = 0;
            for (int64_t k = blk.diag_block; k <= blk.last_block; ++k)
                values += int64_t(st.blocks[k].n_rows) * st.blocks[k].n_cols;
            std::set<int64_t> positions;
            for (int64_t k = 1; k <= map.n_entries; ++k) {
                const int64_t pos = map.entries[2 * k - 1] - 1;
                EXPECT_GE(pos / blk.n_cols, pos % blk.n_cols);
                EXPECT_LT(pos, values);
                EXPECT_TRUE(positions.insert(pos).second);
                EXPECT_TRUE(sources.insert(map.entries[2 * k]).second);
            }
            total += map.n_entries;
        }
        EXPECT_EQ(total, a.nnz());
        for (int64_t b = 1; b <= st.n_blocks; ++b) {
            const COL_BLK_STRUCT& blk = st.blocks[b];
            const int64_t want = b > blk.diag_block ? st.blocks[b - 1].offset +
                                                          int64_t(st.blocks[b - 1].n_rows) * blk.n_cols
                                                    : 1;
            EXPECT_EQ(blk.offset, want);
        }
    }
}

TEST(KolmSpdAnalysis, AllocationFailuresLeaveARefusedState) {
    const Lower a = kolmtest::laplacian(6, 5);
    int64_t k = 1;
    for (;; ++k) {
        Analysed r;
        injectAllocationFailure(k);
        analyse(r, a);
        injectAllocationFailure(0);
        if (r.info.flag == 0) break;
        ASSERT_EQ(r.info.flag, -1) << k;
        EXPECT_NE(r.info.stat, 0);
        EXPECT_EQ(r.state.stats.flag, -1);
    }
    EXPECT_GT(k, 20);  // every allocation of the analysis was made to fail once
}

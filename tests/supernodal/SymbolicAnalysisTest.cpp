#include <gtest/gtest.h>

#include <set>
#include <string>

#include "supernodal/KolmTestSupport.h"
#include "supernodal/analysis/SymbolicAnalysis.h"

using namespace Tarvo::Kolm;
using kolmtest::Lower;

namespace {

struct Full {
    int n;
    std::vector<int32_t> colptr, rowind;
};

Full fullPattern(const Lower& a) {
    Full f{a.n, a.colptr, a.rowind};
    f.rowind.resize(2 * a.rowind.size() + 1);
    std::vector<int32_t> work(size_t(a.n) + 1);
    KOLM_EXPAND_SYMMETRIC_PATTERN(a.n, f.rowind.data(), f.colptr.data(), work.data());
    return f;
}

struct Result {
    int32_t info = 0, stat = 0, nsuper = 0;
    int64_t nnzl = -1, opcount = -1;
    std::vector<int32_t> perm;
    KArray<int32_t> xsuper, sparent, lindx;
    KArray<int64_t> xlindx;

    int32_t width(int32_t s) const { return xsuper[s + 1] - xsuper[s]; }
    std::vector<int32_t> list(int32_t s) const {
        return std::vector<int32_t>(lindx.at(xlindx[s]), lindx.at(xlindx[s + 1]));
    }
};

Result analyse(const Lower& a, ANA_OPTIONS_STRUCT opt, std::vector<int32_t> perm = {}) {
    const Full f = fullPattern(a);
    Result r;
    r.perm = perm.empty() ? kolmtest::identityPerm(a.n) : perm;
    KOLM_ANA_mp_SYMBOLIC_ANALYSIS(a.n, f.colptr.data(), f.rowind.data(), r.perm.data(),
                                  r.nsuper, r.xsuper, r.sparent, r.xlindx, r.lindx, opt, r.info,
                                  &r.stat, &r.nnzl, &r.opcount);
    return r;
}

ANA_OPTIONS_STRUCT solverOptions(int method = 1, int smallCols = 32) {
    ANA_OPTIONS_STRUCT opt;
    opt.amalg_method = method;
    opt.max_small_cols = smallCols;
    opt.zero_scale = 1.0;
    opt.msg_unit = -1;
    opt.sort_rows = opt.reorder_columns = kTrue;
    return opt;
}

// The exact column structure of L for the order perm, by dense boolean elimination.
std::vector<std::set<int>> exactFactorPattern(const Lower& a, const std::vector<int32_t>& perm) {
    const int n = a.n;
    std::vector<std::vector<char>> m(size_t(n) + 1, std::vector<char>(size_t(n) + 1, 0));
    for (int j = 1; j <= n; ++j)
        for (int k = a.colptr[size_t(j) - 1]; k < a.colptr[size_t(j)]; ++k) {
            const int i = a.rowind[size_t(k) - 1];
            const int pi = perm[size_t(i) - 1], pj = perm[size_t(j) - 1];
            m[size_t(std::max(pi, pj))][size_t(std::min(pi, pj))] = 1;
        }
    std::vector<std::set<int>> cols(size_t(n) + 1);
    for (int j = 1; j <= n; ++j) {
        cols[size_t(j)].insert(j);
        for (int i = j + 1; i <= n; ++i)
            if (m[size_t(i)][size_t(j)]) cols[size_t(j)].insert(i);
        for (int r : cols[size_t(j)])
            for (int q : cols[size_t(j)])
                if (r > q && q > j) m[size_t(r)][size_t(q)] = 1;
    }
    return cols;
}

}  // namespace

TEST(KolmSymbolicAnalysis, EmptyDenseAndDiagonalMatrices) {
    Result zero = analyse(Lower{}, solverOptions());
    EXPECT_EQ(zero.info, 0);
    EXPECT_EQ(zero.nsuper, 0);
    EXPECT_EQ(zero.xsuper[1], 1);
    EXPECT_EQ(zero.xlindx[1], 1);
    EXPECT_EQ(zero.nnzl, 0);
    EXPECT_EQ(zero.opcount, 0);

    Result dense = analyse(kolmtest::dense(50), solverOptions());
    EXPECT_EQ(dense.info, 0);
    EXPECT_EQ(dense.nsuper, 1);
    EXPECT_EQ(dense.nnzl, 1275);
    EXPECT_EQ(dense.opcount, 42925);

    std::map<std::pair<int, int>, double> d;
    for (int i = 1; i <= 7; ++i) d[{i, i}] = 1.0;
    Result diag = analyse(kolmtest::fromEntries(7, d), solverOptions());
    EXPECT_EQ(diag.nsuper, 7);
    EXPECT_EQ(diag.nnzl, 7);
    EXPECT_EQ(diag.opcount, 7);
}

TEST(KolmSymbolicAnalysis, ArrowheadCentreAbsorbsLeavesUpToTheSmallWidth) {
    // 40 leaves joined to one centre, which is eliminated last.
    std::map<std::pair<int, int>, double> e;
    for (int i = 1; i <= 41; ++i) e[{i, i}] = 4.0;
    for (int i = 1; i <= 40; ++i) e[{41, i}] = 1.0;
    Result r = analyse(kolmtest::fromEntries(41, e), solverOptions(1, 32));
    ASSERT_EQ(r.info, 0);
    ASSERT_EQ(r.nsuper, 10);
    int wide = 0, single = 0;
    for (int s = 1; s <= r.nsuper; ++s) {
        if (r.width(s) == 32) ++wide;
        if (r.width(s) == 1) ++single;
    }
    EXPECT_EQ(wide, 1);
    EXPECT_EQ(single, 9);
    EXPECT_EQ(r.width(r.nsuper), 32);  // the centre's supernode is the root, numbered last

    // Method 0: every column its own supernode.
    Result none = analyse(kolmtest::fromEntries(41, e), solverOptions(0));
    EXPECT_EQ(none.nsuper, 41);
}

TEST(KolmSymbolicAnalysis, EmptyColumnGoesLastInNoSupernode) {
    // Column 2 has no entry at all.
    Lower a = kolmtest::fromEntries(4, {{{1, 1}, 1.0}, {{3, 1}, 1.0}, {{3, 3}, 1.0},
                                        {{4, 4}, 1.0}, {{4, 3}, 1.0}});
    Result warn = analyse(a, solverOptions());
    EXPECT_EQ(warn.info, 1);
    EXPECT_EQ(warn.perm[1], 4);
    EXPECT_EQ(warn.xsuper[warn.nsuper + 1], 4);

    ANA_OPTIONS_STRUCT strict = solverOptions();
    strict.empty_col_error = kTrue;
    EXPECT_EQ(analyse(a, strict).info, -2);
}

TEST(KolmSymbolicAnalysis, RowListsCoverTheExactFactorAndStartWithOwnPositions) {
    for (unsigned seed = 1; seed <= 6; ++seed)
        for (int method : {0, 1, 2, 3}) {
            const Lower a = kolmtest::randomBBt(40, 30, 3, seed);
            std::vector<int32_t> perm = kolmtest::identityPerm(a.n);
            std::shuffle(perm.begin(), perm.end(), std::mt19937(seed));
            Result r = analyse(a, solverOptions(method, 4), perm);
            ASSERT_EQ(r.info, 0);
            const auto exact = exactFactorPattern(a, r.perm);
            int64_t exactEntries = 0;
            for (int j = 1; j <= a.n; ++j) exactEntries += int64_t(exact[size_t(j)].size());
            if (method == 0) {
                EXPECT_EQ(r.nnzl, exactEntries);
            }
            EXPECT_GE(r.nnzl, exactEntries);
            for (int s = 1; s <= r.nsuper; ++s) {
                const std::vector<int32_t> list = r.list(s);
                ASSERT_TRUE(std::is_sorted(list.begin(), list.end()));
                for (int t = 0; t < r.width(s); ++t) EXPECT_EQ(list[size_t(t)], r.xsuper[s] + t);
                const std::set<int> rows(list.begin(), list.end());
                for (int j = r.xsuper[s]; j < r.xsuper[s + 1]; ++j)
                    for (int row : exact[size_t(j)]) EXPECT_TRUE(rows.count(row)) << s;
                if (r.sparent[s] <= r.nsuper) {
                    EXPECT_GT(r.sparent[s], s);
                }
            }
        }
}

TEST(KolmSymbolicAnalysis, CountMismatchReportsOnceAndNeverWritesPastTheList) {
    // Six independent columns: every supernode holds one row. Supernode 5 is told to
    // expect 2 rows (it finds 1), and in a second run to expect 0 (it finds 1).
    const int n = 6;
    std::vector<int32_t> colptr{1, 2, 3, 4, 5, 6, 7}, rowind{1, 2, 3, 4, 5, 6};
    std::vector<int32_t> perm = kolmtest::identityPerm(n), xsuper{1, 2, 3, 4, 5, 6, 7},
                         sparent(6, 7);
    for (int expected5 : {2, 0}) {
        std::vector<int32_t> rowcount{1, 1, 1, 1, expected5, 1};
        std::vector<int64_t> xlindx(7, 0);
        xlindx[0] = 1;
        const int total = 5 + expected5;
        std::vector<int32_t> lindx(size_t(total) + 4, -7);  // guard entries after the end
        for (int unit : {6, 0}) {
            ANA_OPTIONS_STRUCT opt = solverOptions();
            opt.msg_unit = unit;
            std::fill(lindx.begin(), lindx.end(), -7);
            int32_t info = 0, stat = 0;
            testing::internal::CaptureStdout();
            build_row_lists(n, colptr.data(), rowind.data(), perm.data(), perm.data(), n,
                            xsuper.data(), sparent.data(), rowcount.data(), xlindx.data(),
                            lindx.data(), opt, info, stat);
            const std::string out = testing::internal::GetCapturedStdout();
            EXPECT_EQ(info, -99);
            for (size_t k = size_t(total); k < lindx.size(); ++k) EXPECT_EQ(lindx[k], -7);
            const std::string line = "KOLM_ANA Internal Error: node        5: found        1 "
                                     "entries, but expected to find        " +
                                     std::to_string(expected5) + "\n";
            EXPECT_EQ(out, unit > 0 ? line : std::string());
        }
    }
}

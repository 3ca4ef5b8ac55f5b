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

namespace {

Result analyseWith(const Lower& a, ANA_OPTIONS_STRUCT opt, std::vector<int32_t> perm,
                   std::vector<int32_t>* blockLen) {
    const Full f = fullPattern(a);
    Result r;
    r.perm = perm.empty() ? kolmtest::identityPerm(a.n) : perm;
    KOLM_ANA_mp_SYMBOLIC_ANALYSIS(a.n, f.colptr.data(), f.rowind.data(), r.perm.data(),
                                  r.nsuper, r.xsuper, r.sparent, r.xlindx, r.lindx, opt, r.info,
                                  &r.stat, &r.nnzl, &r.opcount,
                                  blockLen ? blockLen->data() : nullptr);
    return r;
}

void expectSameAnalysis(const Result& x, const Result& y) {
    ASSERT_EQ(x.nsuper, y.nsuper);
    EXPECT_EQ(x.perm, y.perm);
    EXPECT_EQ(x.nnzl, y.nnzl);
    EXPECT_EQ(x.opcount, y.opcount);
    for (int32_t s = 1; s <= x.nsuper; ++s) {
        EXPECT_EQ(x.xsuper[s], y.xsuper[s]);
        EXPECT_EQ(x.sparent[s], y.sparent[s]);
        EXPECT_EQ(x.list(s), y.list(s));
    }
}

// Every supernode's row list holds the exact structure of its columns.
void expectCoversExactPattern(const Lower& a, const Result& r) {
    const auto exact = exactFactorPattern(a, r.perm);
    for (int32_t s = 1; s <= r.nsuper; ++s) {
        const std::vector<int32_t> l = r.list(s);
        const std::set<int> rows(l.begin(), l.end());
        ASSERT_EQ(rows.size(), l.size()) << s;
        for (int32_t j = r.xsuper[s]; j < r.xsuper[s + 1]; ++j)
            for (int row : exact[size_t(j)]) EXPECT_TRUE(rows.count(row)) << s << " " << j << " " << row;
    }
}

// Each vertex of a grid becomes `copies` identical columns (a clique joined to the copies
// of its neighbours); `isolated` empty columns follow.
Lower replicatedGrid(int nx, int ny, int copies, int isolated = 0) {
    const Lower g = kolmtest::laplacian(nx, ny);
    std::map<std::pair<int, int>, double> e;
    auto id = [&](int v, int c) { return (v - 1) * copies + c; };
    for (int j = 1; j <= g.n; ++j)
        for (int k = g.colptr[size_t(j) - 1]; k < g.colptr[size_t(j)]; ++k) {
            const int i = g.rowind[size_t(k) - 1];
            for (int a = 1; a <= copies; ++a)
                for (int b = 1; b <= copies; ++b) {
                    const int r = id(i, a), c = id(j, b);
                    if (r >= c) e[{r, c}] = 1.0;
                }
        }
    const int n = g.n * copies + isolated;
    Lower out = kolmtest::fromEntries(n, e);
    return out;
}

}  // namespace

TEST(KolmSymbolicAnalysis, CompressionOfDenseAndAllDistinctPatterns) {
    ANA_OPTIONS_STRUCT plain = solverOptions(), packed = solverOptions();
    packed.compress = kTrue;
    const Lower d = kolmtest::dense(7);
    const Result dc = analyse(d, packed);
    ASSERT_EQ(dc.info, 0);
    ASSERT_EQ(dc.nsuper, 1);
    EXPECT_EQ(dc.width(1), 7);
    EXPECT_EQ(dc.list(1).size(), 7u);
    expectSameAnalysis(dc, analyse(d, plain));
    // Every column distinct: compression declined, the same analysis.
    const Lower t = kolmtest::tridiagonal(15);
    expectSameAnalysis(analyse(t, packed), analyse(t, plain));
    const Lower g = kolmtest::laplacian(6, 5);
    expectSameAnalysis(analyse(g, packed), analyse(g, plain));
}

TEST(KolmSymbolicAnalysis, CompressedAnalysisHasTheExactFactorSize) {
    const Lower a = replicatedGrid(6, 5, 3);
    for (int method : {0, 1, 3}) {
        ANA_OPTIONS_STRUCT plain = solverOptions(method), packed = solverOptions(method);
        packed.compress = kTrue;
        const Result c = analyse(a, packed);
        ASSERT_EQ(c.info, 0) << method;
        expectCoversExactPattern(a, c);
        if (method == 0) {
            // No amalgamation: the factor is exact either way.
            const Result u = analyse(a, plain);
            EXPECT_EQ(c.nnzl, u.nnzl);
            EXPECT_EQ(c.opcount, u.opcount);
            EXPECT_EQ(c.nsuper, a.n / 3);
        }
    }
    // Empty columns after compression: placed last, a warning.
    const Lower e = replicatedGrid(4, 4, 2, 3);
    ANA_OPTIONS_STRUCT packed = solverOptions(1);
    packed.compress = kTrue;
    const Result r = analyse(e, packed);
    EXPECT_EQ(r.info, 1);
    for (int i = e.n - 2; i <= e.n; ++i) EXPECT_GT(r.perm[size_t(i) - 1], e.n - 3);
    EXPECT_EQ(r.xsuper[r.nsuper + 1], e.n - 2);
    packed.empty_col_error = kTrue;
    EXPECT_EQ(analyse(e, packed).info, -2);
}

TEST(KolmSymbolicAnalysis, BlockConstraints) {
    const Lower g = kolmtest::laplacian(6, 6);
    // All lengths 1: the unconstrained analysis.
    std::vector<int32_t> ones(size_t(g.n), 1);
    const Result free = analyse(g, solverOptions());
    const Result unit = analyseWith(g, solverOptions(), {}, &ones);
    ASSERT_EQ(unit.info, 0);
    expectSameAnalysis(unit, free);
    EXPECT_EQ(ones, std::vector<int32_t>(size_t(g.n), 1));
    // With compress: compression switched off, info + 2.
    ANA_OPTIONS_STRUCT packed = solverOptions();
    packed.compress = kTrue;
    std::vector<int32_t> ones2(size_t(g.n), 1);
    const Result warned = analyseWith(g, packed, {}, &ones2);
    EXPECT_EQ(warned.info, 2);
    expectSameAnalysis(warned, free);
    // Blocks of 2 over the natural order stay together even without amalgamation.
    for (int method : {0, 1}) {
        std::vector<int32_t> twos(size_t(g.n), 2);
        const Result b = analyseWith(g, solverOptions(method), {}, &twos);
        ASSERT_EQ(b.info, 0) << method;
        expectCoversExactPattern(g, b);
        EXPECT_EQ(twos, std::vector<int32_t>(size_t(g.n), 2));
        std::vector<int32_t> snodeOf(size_t(g.n) + 1, 0);
        for (int32_t s = 1; s <= b.nsuper; ++s)
            for (int32_t j = b.xsuper[s]; j < b.xsuper[s + 1]; ++j) snodeOf[size_t(j)] = s;
        for (int c = 1; c < g.n; c += 2) {
            const int32_t p = b.perm[size_t(c) - 1], q = b.perm[size_t(c)];
            EXPECT_EQ(q, p + 1) << method << " " << c;
            EXPECT_EQ(snodeOf[size_t(p)], snodeOf[size_t(q)]) << method << " " << c;
        }
    }
    // A block of three holding the empty column 3 shrinks to two.
    std::map<std::pair<int, int>, double> e{{{1, 1}, 1.0}, {{2, 1}, 1.0}, {{2, 2}, 1.0},
                                            {{4, 2}, 1.0}, {{4, 4}, 1.0}, {{5, 4}, 1.0},
                                            {{5, 5}, 1.0}};
    const Lower h = kolmtest::fromEntries(5, e);
    std::vector<int32_t> lens{3, 0, 0, 2, 0};
    const Result s = analyseWith(h, solverOptions(0), {}, &lens);
    EXPECT_EQ(s.info, 1);
    EXPECT_EQ(lens, (std::vector<int32_t>{2, 2, 1, 2, 2}));
    EXPECT_EQ(s.perm[2], 5);
}

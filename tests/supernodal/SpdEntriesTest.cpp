#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <numeric>

#include "supernodal/Kolm.h"
#include "supernodal/KolmStop.h"
#include "supernodal/SpdFactorTestSupport.h"
#include "supernodal/spd/SpdSolve.h"

using namespace Tarvo::Kolm;
using namespace kolmtest;

namespace {

// The matrix in the caller's 0-based form.
struct ZeroBased {
    std::vector<int32_t> colptr, rowind;
    explicit ZeroBased(const Lower& a) : colptr(a.colptr), rowind(a.rowind) {
        for (int32_t& v : colptr) --v;
        for (int32_t& v : rowind) --v;
    }
};

// A handle driven through the C entries, 1-based unless told otherwise.
struct Solver {
    void* handle = nullptr;
    KOLM_SPD_OPTIONS opt;
    KOLM_SPD_INFO info;
    std::vector<int32_t> perm;
    Solver(int blockSize = 16, int parallel = 1, int kind = 1) {
        KOLM_SPD_DEFAULT_OPTIONS(&opt);
        opt.one_based = 1;
        opt.block_size = blockSize;
        opt.parallel = parallel;
        opt.factor_kind = kind;
    }
    ~Solver() { KOLM_SPD_FREE(&handle, &opt); }
    // A new analysis on the handle: the earlier state is released first, as the analysis
    // entry does not look at what the handle held.
    int analyse(const Lower& a, std::vector<int32_t> order = {}) {
        KOLM_SPD_FREE(&handle, &opt);
        perm = order.empty() ? identityPerm(a.n) : order;
        KOLM_SPD_ANALYZE(a.n, a.colptr.data(), a.rowind.data(), perm.data(), &handle, &opt, &info);
        return info.flag;
    }
    int factorise(const Lower& a, double reg = 0.0) {
        KOLM_SPD_FACTORIZE(a.n, a.colptr.data(), a.rowind.data(), a.values.data(), perm.data(),
                           &handle, &opt, &info, reg);
        return info.flag;
    }
    int solve(int job, int nrhs, int ldb, std::vector<double>& b) {
        KOLM_SPD_SOLVE(job, nrhs, ldb, b.data(), perm.data(), &handle, &opt, &info);
        return info.flag;
    }
};

std::vector<double> randomVector(size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> v(size);
    for (double& x : v) x = u(rng);
    return v;
}

double columnResidual(const Lower& a, const std::vector<double>& x, const std::vector<double>& b,
                      int column, int ld) {
    const std::vector<double> xc(x.begin() + column * ld, x.begin() + column * ld + a.n),
        bc(b.begin() + column * ld, b.begin() + column * ld + a.n);
    return relativeResidual(a, xc, bc);
}

// An AMD order of a, 1-based.
std::vector<int32_t> amdOrder(const Lower& a) {
    KOLM_ORDER_OPTIONS o;
    KOLM_ORDER_DEFAULT_OPTIONS(&o);
    o.one_based_in = o.one_based_out = 1;
    std::vector<int32_t> p(size_t(a.n));
    KOLM_ORDER_INFO info;
    KOLM_ORDER(1, a.n, a.colptr.data(), a.rowind.data(), p.data(), &o, &info);
    EXPECT_EQ(info.flag, 0);
    return p;
}

// A quasi-definite matrix for the L*D*L^T kind: a side x side grid Laplacian bordered by
// `border` negative diagonal entries, each coupled to two grid points.
Lower quasiDefinite(int side = 9, int border = 30) {
    std::map<std::pair<int, int>, double> e;
    const Lower h = laplacian(side, side);
    const int g = side * side;
    for (int j = 1; j <= g; ++j)
        for (int k = h.colptr[size_t(j) - 1]; k < h.colptr[size_t(j)]; ++k)
            e[{h.rowind[size_t(k) - 1], j}] = h.values[size_t(k) - 1];
    for (int i = 1; i <= border; ++i) {
        e[{g + i, g + i}] = -1.0 - 0.1 * i;
        e[{g + i, 1 + (7 * i) % g}] = 0.5;
        e[{g + i, 1 + (11 * i) % g}] = -0.25;
    }
    return fromEntries(g + border, e);
}

// Largest |x - y| over column c of two n x nrhs arrays, relative to the largest |y| there.
double columnDifference(const std::vector<double>& x, const std::vector<double>& y, int n, int c) {
    double diff = 0.0, size = 0.0;
    for (int i = c * n; i < (c + 1) * n; ++i) {
        diff = std::max(diff, std::abs(x[size_t(i)] - y[size_t(i)]));
        size = std::max(size, std::abs(y[size_t(i)]));
    }
    return diff / std::max(size, 1e-300);
}

}  // namespace

TEST(KolmSpdEntries, GridSolveIsTheSameForZeroAndOneBasedCallers) {
    const Lower a = laplacian(30, 30);
    const int n = a.n, ld = n + 2;
    const std::vector<double> b = randomVector(size_t(ld) * 3, 5);
    const std::vector<int32_t> order = amdOrder(a);

    Solver one;
    ASSERT_EQ(one.analyse(a, order), 0);
    ASSERT_EQ(one.factorise(a), 0);
    std::vector<double> x1 = b;
    ASSERT_EQ(one.solve(0, 3, ld, x1), 0);
    for (int c = 0; c < 3; ++c) EXPECT_LT(columnResidual(a, x1, b, c, ld), 1e-12);
    EXPECT_EQ(x1[size_t(n)], b[size_t(n)]);  // rows beyond n untouched

    Solver zero;
    zero.opt.one_based = 0;
    const ZeroBased z(a);
    const ZeroBased zCopy = z;
    std::vector<int32_t> perm0(order);
    for (int32_t& p : perm0) --p;
    KOLM_SPD_ANALYZE(n, z.colptr.data(), z.rowind.data(), perm0.data(), &zero.handle, &zero.opt,
                     &zero.info);
    ASSERT_EQ(zero.info.flag, 0);
    EXPECT_EQ(z.colptr, zCopy.colptr);
    EXPECT_EQ(z.rowind, zCopy.rowind);
    for (int i = 0; i < n; ++i) EXPECT_EQ(perm0[size_t(i)], one.perm[size_t(i)] - 1);
    KOLM_SPD_FACTORIZE(n, z.colptr.data(), z.rowind.data(), a.values.data(), perm0.data(),
                       &zero.handle, &zero.opt, &zero.info, 0.0);
    ASSERT_EQ(zero.info.flag, 0);
    std::vector<double> x0 = b;
    const std::vector<int32_t> permBefore = perm0;
    KOLM_SPD_SOLVE(0, 3, ld, x0.data(), perm0.data(), &zero.handle, &zero.opt, &zero.info);
    ASSERT_EQ(zero.info.flag, 0);
    EXPECT_EQ(perm0, permBefore);
    // Equal up to the order in which the threads' updates were summed.
    for (size_t i = 0; i < x0.size(); ++i) EXPECT_NEAR(x0[i], x1[i], 1e-13);
    EXPECT_EQ(zero.info.nnz_factor, one.info.nnz_factor);

    KOLM_SPD_FREE(&zero.handle, &zero.opt);
    EXPECT_EQ(zero.handle, nullptr);
}

TEST(KolmSpdEntries, ArgumentErrorsLeaveTheRightHandSideAndTheStateAlone) {
    const Lower a = laplacian(8, 8);
    Solver s;
    ASSERT_EQ(s.analyse(a), 0);
    ASSERT_EQ(s.factorise(a), 0);
    const std::vector<double> b = randomVector(size_t(a.n) * 2, 2);
    struct Case {
        int job, nrhs, ldb, flag;
    };
    for (const Case c : {Case{0, 1, a.n - 1, -4}, Case{0, 0, a.n, -4}, Case{5, 1, a.n, -6},
                         Case{-1, 1, a.n, -6}, Case{2, 1, a.n, -8}, Case{4, 1, a.n, -8},
                         Case{5, 0, a.n - 1, -6}, Case{7, 2, a.n, -6}, Case{0, -1, a.n, -4},
                         Case{2, 2, a.n, -8}}) {
        std::vector<double> x = b;
        EXPECT_EQ(s.solve(c.job, c.nrhs, c.ldb, x), c.flag) << c.job << " " << c.nrhs;
        EXPECT_EQ(x, b);
    }
    std::vector<double> x = b;
    s.opt.factor_kind = 2;  // a kind the solves do not know
    EXPECT_EQ(s.solve(0, 2, a.n, x), -8);
    s.opt.factor_kind = 1;
    std::vector<int32_t> goodPerm = s.perm;
    s.perm[0] = s.perm[1];
    EXPECT_EQ(s.solve(0, 2, a.n, x), -2);
    s.perm = goodPerm;
    EXPECT_EQ(x, b);
    EXPECT_EQ(s.solve(0, 2, a.n, x), 0);  // the state is still usable

    // A solve before any factorisation has nothing to solve with.
    Solver unfactored;
    ASSERT_EQ(unfactored.analyse(a), 0);
    std::vector<double> y = b;
    EXPECT_EQ(unfactored.solve(0, 1, a.n, y), -99);
    EXPECT_EQ(y, b);

    // A repeated permutation entry: -2 from the analysis and from the factorisation.
    Solver bad;
    std::vector<int32_t> perm = identityPerm(a.n);
    perm[3] = perm[4];
    EXPECT_EQ(bad.analyse(a, perm), -2);
    EXPECT_EQ(bad.factorise(a), -2);
    KOLM_SPD_FREE(&bad.handle, &bad.opt);
    EXPECT_EQ(bad.handle, nullptr);

    // n < 0 is refused before anything is read; a null handle has no state.
    KOLM_SPD_INFO info;
    void* h = nullptr;
    KOLM_SPD_ANALYZE(-1, nullptr, nullptr, nullptr, &h, &s.opt, &info);
    EXPECT_EQ(info.flag, -2);
    KOLM_SPD_FREE(&h, &s.opt);
    KOLM_SPD_FACTORIZE(-1, nullptr, nullptr, nullptr, nullptr, &s.handle, &s.opt, &info, 0.0);
    EXPECT_EQ(info.flag, -2);
    KOLM_SPD_SOLVE(0, 1, 1, x.data(), nullptr, nullptr, &s.opt, &info);
    EXPECT_EQ(info.flag, -99);

    // A state of order 0: analysis, factorisation and solves do nothing and succeed.
    Solver empty;
    EXPECT_EQ(empty.analyse(Lower{}), 0);
    EXPECT_EQ(empty.factorise(Lower{}), 0);
    std::vector<double> none(1, 3.0);
    EXPECT_EQ(empty.solve(0, 1, 0, none), 0);
    EXPECT_EQ(none[0], 3.0);
}

// The parallel solve gives the serial solve's results to the bit, whatever the thread
// count, and a column solved among others is the column solved alone up to the rounding
// of matrix-matrix against matrix-vector products.
TEST(KolmSpdEntries, SolvesInEveryModeMatchTheSerialSolveBitForBit) {
    const std::vector<Lower> matrices{laplacian(25, 25), randomBBt(700, 600, 4, 8)};
    for (const Lower& a : matrices)
        for (int nrhs : {1, 3, 6}) {
            const std::vector<double> b = randomVector(size_t(a.n) * nrhs, 3);
            Solver serial(16, 0);
            ASSERT_EQ(serial.analyse(a, amdOrder(a)), 0);
            ASSERT_EQ(serial.factorise(a), 0);
            std::vector<double> reference = b;
            ASSERT_EQ(serial.solve(0, nrhs, a.n, reference), 0);
            for (int c = 0; c < nrhs; ++c) EXPECT_LT(columnResidual(a, reference, b, c, a.n), 1e-10);
            for (int threads : {1, 2, 4}) {
                std::vector<double> x = b;
                withThreads(threads, [&] {
                    serial.opt.parallel = 1;
                    return serial.solve(0, nrhs, a.n, x);
                });
                serial.opt.parallel = 0;
                EXPECT_EQ(serial.info.flag, 0);
                ASSERT_EQ(std::memcmp(x.data(), reference.data(), x.size() * sizeof(double)), 0)
                    << a.n << " nrhs " << nrhs << " threads " << threads;
            }
            std::vector<double> last(b.end() - a.n, b.end());
            ASSERT_EQ(serial.solve(0, 1, a.n, last), 0);
            last.insert(last.begin(), size_t(a.n) * (nrhs - 1), 0.0);
            EXPECT_LT(columnDifference(reference, last, a.n, nrhs - 1), 1e-13) << a.n << " nrhs " << nrhs;
        }
}

// Several right-hand sides go through one task graph with matrix-matrix kernels: every job
// of both factor kinds gives the column-by-column solve up to rounding, the full solve
// has small residuals, and the result is the same to the bit on every thread count, in
// serial mode and from run to run. Block size 16 on these matrices gives supernodes wider
// than a block, narrow last column blocks, and updates into several column blocks.
TEST(KolmSpdEntries, ManyRightHandSidesMatchTheColumnByColumnSolve) {
    const Lower spd = randomBBt(500, 420, 4, 8), qd = quasiDefinite(20, 60);
    for (int kind : {1, 0}) {
        const Lower& a = kind == 0 ? qd : spd;
        Solver s(16, 1, kind);
        ASSERT_EQ(s.analyse(a, amdOrder(a)), 0);
        ASSERT_EQ(withThreads(4, [&] { return s.factorise(a); }), 0);
        const int n = a.n;
        for (int nrhs : {1, 2, 7, 33})
            for (int job = 0; job <= 4; ++job) {
                if (kind == 1 && (job == 2 || job == 4)) continue;  // no D to divide by
                const std::vector<double> b = randomVector(size_t(n) * nrhs, unsigned(10 * nrhs + job));
                std::vector<double> byColumn = b;
                for (int c = 0; c < nrhs; ++c) {
                    std::vector<double> one(b.begin() + c * n, b.begin() + (c + 1) * n);
                    ASSERT_EQ(s.solve(job, 1, n, one), 0);
                    std::copy(one.begin(), one.end(), byColumn.begin() + c * n);
                }
                s.opt.parallel = 0;
                std::vector<double> serial = b;
                ASSERT_EQ(s.solve(job, nrhs, n, serial), 0);
                s.opt.parallel = 1;
                for (int c = 0; c < nrhs; ++c) {
                    EXPECT_LT(columnDifference(serial, byColumn, n, c), 1e-12)
                        << "kind " << kind << " job " << job << " nrhs " << nrhs << " column " << c;
                    if (job == 0) { EXPECT_LT(columnResidual(a, serial, b, c, n), 1e-10); }
                }
                for (int threads : {1, 2, 3, 8, 8}) {
                    std::vector<double> x = b;
                    ASSERT_EQ(withThreads(threads, [&] { return s.solve(job, nrhs, n, x); }), 0);
                    EXPECT_EQ(std::memcmp(x.data(), serial.data(), x.size() * sizeof(double)), 0)
                        << "kind " << kind << " job " << job << " nrhs " << nrhs << " threads " << threads;
                }
            }
    }
}

TEST(KolmSpdEntries, PartialSolvesComposeForBothFactorKinds) {
    // A quasi-definite matrix for the L*D*L^T kind, an SPD one for Cholesky.
    const Lower h = laplacian(9, 9);
    const Lower qd = quasiDefinite();
    for (int kind : {0, 1}) {
        const Lower& a = kind == 0 ? qd : h;
        for (int parallel : {0, 1}) {
            Solver s(16, parallel, kind);
            ASSERT_EQ(s.analyse(a, amdOrder(a)), 0);
            ASSERT_EQ(withThreads(4, [&] { return s.factorise(a); }), 0);
            const std::vector<double> b = randomVector(size_t(a.n) * 2, 4);
            std::vector<double> full = b, parts = b;
            ASSERT_EQ(withThreads(4, [&] { return s.solve(0, 2, a.n, full); }), 0);
            for (int c = 0; c < 2; ++c) EXPECT_LT(columnResidual(a, full, b, c, a.n), 1e-10);
            ASSERT_EQ(s.solve(1, 2, a.n, parts), 0);
            ASSERT_EQ(s.solve(kind == 0 ? 4 : 3, 2, a.n, parts), 0);
            for (size_t i = 0; i < b.size(); ++i) EXPECT_NEAR(parts[i], full[i], 1e-12);
            if (kind == 0) {
                // Job 2 alone divides by D, in pivot order: compare with 1 then 2 then 3.
                std::vector<double> split = b;
                ASSERT_EQ(s.solve(1, 2, a.n, split), 0);
                ASSERT_EQ(s.solve(2, 2, a.n, split), 0);
                ASSERT_EQ(s.solve(3, 2, a.n, split), 0);
                for (size_t i = 0; i < b.size(); ++i) EXPECT_NEAR(split[i], full[i], 1e-12);
            }
        }
    }
}

TEST(KolmSpdEntries, SparseForwardSolveListsOnlyTheReachedEntries) {
    const Lower a = laplacian(20, 20);
    for (int parallel : {0, 1})
        for (int oneBased : {1, 0}) {
            Solver s(16, parallel);
            ASSERT_EQ(s.analyse(a, amdOrder(a)), 0);
            ASSERT_EQ(s.factorise(a), 0);
            std::vector<int32_t> iperm(size_t(a.n));
            for (int i = 0; i < a.n; ++i) iperm[size_t(s.perm[size_t(i)]) - 1] = i + 1;
            for (int j : {1, 57, 400}) {
                // Reference: the forward solve of e_j as a dense right-hand side.
                std::vector<double> dense(size_t(a.n), 0.0);
                dense[size_t(j) - 1] = 2.0;
                ASSERT_EQ(s.solve(1, 1, a.n, dense), 0);

                std::vector<double> rhs(size_t(a.n), 0.0), val(size_t(a.n), 0.0),
                    work(size_t(a.n), -5.0);
                rhs[size_t(j) - 1] = 2.0;
                std::vector<int32_t> idx{j}, idxOut(size_t(a.n), -1);
                std::vector<int32_t> p = s.perm, ip = iperm;
                if (!oneBased) {
                    s.opt.one_based = 0;
                    idx[0] = j - 1;
                    for (int32_t& v : p) --v;
                    for (int32_t& v : ip) --v;
                }
                int32_t nnzOut = -1;
                withThreads(4, [&] {
                    KOLM_SPD_SPARSE_SOLVE(1, idx.data(), rhs.data(), p.data(), ip.data(), &nnzOut,
                                          idxOut.data(), val.data(), work.data(), &s.handle, &s.opt,
                                          &s.info);
                    return 0;
                });
                s.opt.one_based = 1;
                ASSERT_EQ(s.info.flag, 0);
                EXPECT_EQ(idx[0], oneBased ? j : j - 1);
                std::vector<char> listed(size_t(a.n), 0);
                for (int t = 0; t < nnzOut; ++t) listed[size_t(idxOut[size_t(t)] + (oneBased ? 0 : 1)) - 1] = 1;
                for (int i = 0; i < a.n; ++i) {
                    if (listed[size_t(i)]) {
                        // The reached part runs the dense solve's operations in its order.
                        EXPECT_EQ(val[size_t(i)], dense[size_t(i)]);
                        EXPECT_EQ(work[size_t(i)], val[size_t(i)]);
                        EXPECT_NE(val[size_t(i)], 0.0);
                    } else {
                        EXPECT_EQ(val[size_t(i)], 0.0);
                        EXPECT_EQ(dense[size_t(i)], 0.0);
                    }
                }
                EXPECT_LT(nnzOut, a.n);
            }
            // k outside 1..n.
            std::vector<int32_t> idx{1}, out(size_t(a.n));
            std::vector<double> r(size_t(a.n), 1.0), v(size_t(a.n), 0.0), w(size_t(a.n));
            int32_t cnt = 0;
            for (int k : {0, a.n + 1}) {
                KOLM_SPD_SPARSE_SOLVE(k, idx.data(), r.data(), s.perm.data(), iperm.data(), &cnt,
                                      out.data(), v.data(), w.data(), &s.handle, &s.opt, &s.info);
                EXPECT_EQ(s.info.flag, -7);
            }
        }
}

TEST(KolmSpdEntries, FactorizeAndSolveInOneRun) {
    const Lower a = laplacian(18, 18);
    for (int kind : {1, 0}) {
        Solver s(16, 1, kind);
        ASSERT_EQ(s.analyse(a, amdOrder(a)), 0);
        const std::vector<double> b = randomVector(size_t(a.n) * 2, 6);
        std::vector<double> x = b;
        withThreads(4, [&] {
            KOLM_SPD_FACTORIZE_AND_SOLVE(a.n, a.colptr.data(), a.rowind.data(), a.values.data(),
                                         s.perm.data(), &s.handle, &s.opt, &s.info, 2, a.n,
                                         x.data(), 0.0);
            return 0;
        });
        ASSERT_EQ(s.info.flag, 0);
        for (int c = 0; c < 2; ++c) EXPECT_LT(columnResidual(a, x, b, c, a.n), 1e-12) << kind;

        // The one-vector module form.
        auto* state = static_cast<KOLM_SPD_INTERNAL_STRUCT*>(s.handle);
        SPD_OPTIONS_STRUCT opt;
        opt.block_size = 16;
        opt.factor_kind = kind;
        KOLM_SPD_INFO info;
        std::vector<double> v(b.begin(), b.begin() + a.n);
        KOLM_SPD_SOLVER_mp_FACTORIZE_AND_SOLVE_SPD_VEC(a.n, nullptr, nullptr, a.values.data(),
                                                       s.perm.data(), *state, opt, info, v.data(),
                                                       0.0);
        ASSERT_EQ(info.flag, 0);
        EXPECT_LT(relativeResidual(a, v, std::vector<double>(b.begin(), b.begin() + a.n)), 1e-12);
        std::vector<double> big(b);
        KOLM_SPD_SOLVER_mp_FACTORIZE_AND_SOLVE_SPD_VEC(a.n + 1, nullptr, nullptr, a.values.data(),
                                                       s.perm.data(), *state, opt, info, big.data(),
                                                       0.0);
        EXPECT_EQ(info.flag, -4);

        // Serial mode refuses the combined path for good.
        opt.parallel = 0;
        KOLM_SPD_SOLVER_mp_FACTORIZE_AND_SOLVE_SPD_VEC(a.n, nullptr, nullptr, a.values.data(),
                                                       s.perm.data(), *state, opt, info, v.data(),
                                                       0.0);
        EXPECT_EQ(info.flag, -99);
        opt.parallel = 1;
        KOLM_SPD_SOLVER_mp_FACTORIZE_AND_SOLVE_SPD_VEC(a.n, nullptr, nullptr, a.values.data(),
                                                       s.perm.data(), *state, opt, info, v.data(),
                                                       0.0);
        EXPECT_EQ(info.flag, -99);
        EXPECT_EQ(s.factorise(a), -99);
    }
}

// The right-hand sides riding along a factorisation come out the same to the bit on every
// run and thread count, like the factor.
TEST(KolmSpdEntries, FactorizeAndSolveIsTheSameToTheBitOnEveryRunAndThreadCount) {
    const Lower a = laplacian(12, 12, 12);
    for (int nrhs : {1, 3, 33}) {
        Solver s(16, 1);
        ASSERT_EQ(s.analyse(a, amdOrder(a)), 0);
        const std::vector<double> b = randomVector(size_t(a.n) * nrhs, 9);
        auto solveAt = [&](int threads) {
            std::vector<double> x = b;
            withThreads(threads, [&] {
                KOLM_SPD_FACTORIZE_AND_SOLVE(a.n, a.colptr.data(), a.rowind.data(),
                                             a.values.data(), s.perm.data(), &s.handle, &s.opt,
                                             &s.info, nrhs, a.n, x.data(), 0.0);
                return 0;
            });
            EXPECT_EQ(s.info.flag, 0);
            return x;
        };
        const std::vector<double> one = solveAt(1);
        for (int c = 0; c < nrhs; ++c) EXPECT_LT(columnResidual(a, one, b, c, a.n), 1e-12);
        // The right-hand sides that rode along agree with a solve after the factorisation.
        std::vector<double> after = b;
        ASSERT_EQ(s.solve(0, nrhs, a.n, after), 0);
        for (int c = 0; c < nrhs; ++c) EXPECT_LT(columnDifference(one, after, a.n, c), 1e-13) << nrhs << " " << c;
        int differ = 0;
        for (int run = 0; run < 20; ++run) differ += solveAt(4) != one;
        EXPECT_EQ(differ, 0) << nrhs;
        for (int threads : {2, 3, 8}) EXPECT_TRUE(solveAt(threads) == one) << nrhs << " " << threads;
    }
}

TEST(KolmSpdEntries, AllocationFailureInASolveIsKeptUntilANewAnalysis) {
    const Lower a = laplacian(12, 12);
    for (int parallel : {0, 1}) {
        int64_t k = 1;
        for (;; ++k) {
            Solver s(16, parallel);
            ASSERT_EQ(s.analyse(a), 0);
            ASSERT_EQ(s.factorise(a), 0);
            const std::vector<double> b = randomVector(size_t(a.n), 1);
            std::vector<double> x = b;
            int flag = 0;
            ASSERT_TRUE(finishesWithin(60.0, [&] {
                injectAllocationFailure(k);
                flag = withThreads(4, [&] { return s.solve(0, 1, a.n, x); });
                injectAllocationFailure(0);
            }));
            if (flag == 0) break;
            ASSERT_EQ(flag, -1) << k;
            EXPECT_EQ(x, b);
            // Failures inside the solve are kept; those of the entry's own work array are not.
            std::vector<double> again = b;
            const int next = s.solve(0, 1, a.n, again);
            EXPECT_TRUE(next == -1 || next == 0) << k;
            if (next == -1) {
                EXPECT_EQ(s.factorise(a), -1);
                EXPECT_EQ(s.analyse(a), 0);
                EXPECT_EQ(s.factorise(a), 0);
            }
        }
        EXPECT_GT(k, 3);
    }
}

TEST(KolmSpdEntries, FailedSparseSolveLeavesNothingBehind) {
    const Lower a = laplacian(12, 12);
    Solver s(16, 1);
    s.opt.one_based = 0;
    const ZeroBased z(a);
    std::vector<int32_t> perm0(size_t(a.n));
    std::iota(perm0.begin(), perm0.end(), 0);
    KOLM_SPD_ANALYZE(a.n, z.colptr.data(), z.rowind.data(), perm0.data(), &s.handle, &s.opt,
                     &s.info);
    ASSERT_EQ(s.info.flag, 0);
    KOLM_SPD_FACTORIZE(a.n, z.colptr.data(), z.rowind.data(), a.values.data(), perm0.data(),
                       &s.handle, &s.opt, &s.info, 0.0);
    ASSERT_EQ(s.info.flag, 0);
    std::vector<int32_t> iperm0(size_t(a.n));
    for (int i = 0; i < a.n; ++i) iperm0[size_t(perm0[size_t(i)])] = i;
    int failures = 0;
    for (int64_t k = 1; k < 40; ++k) {
        std::vector<int32_t> idx{3, 70}, out(size_t(a.n), -3);
        std::vector<double> rhs(size_t(a.n), 1.0), val(size_t(a.n), 0.0), work(size_t(a.n));
        int32_t cnt = -1;
        injectAllocationFailure(k);
        withThreads(4, [&] {
            KOLM_SPD_SPARSE_SOLVE(2, idx.data(), rhs.data(), perm0.data(), iperm0.data(), &cnt,
                                  out.data(), val.data(), work.data(), &s.handle, &s.opt, &s.info);
            return 0;
        });
        injectAllocationFailure(0);
        EXPECT_EQ(idx, (std::vector<int32_t>{3, 70}));
        if (s.info.flag == 0) {
            for (int t = 0; t < cnt; ++t) EXPECT_LT(out[size_t(t)], a.n);  // 0-based
            break;
        }
        ++failures;
        EXPECT_EQ(s.info.flag, -1);
        EXPECT_EQ(cnt, 0);
        for (double v : val) EXPECT_EQ(v, 0.0);
        // A failure inside the solve is kept: analyse again for the next attempt.
        if (static_cast<KOLM_SPD_INTERNAL_STRUCT*>(s.handle)->stats.flag < 0) {
            KOLM_SPD_FREE(&s.handle, &s.opt);
            KOLM_SPD_ANALYZE(a.n, z.colptr.data(), z.rowind.data(), perm0.data(), &s.handle,
                             &s.opt, &s.info);
            KOLM_SPD_FACTORIZE(a.n, z.colptr.data(), z.rowind.data(), a.values.data(),
                               perm0.data(), &s.handle, &s.opt, &s.info, 0.0);
            for (int i = 0; i < a.n; ++i) iperm0[size_t(perm0[size_t(i)])] = i;
        }
    }
    EXPECT_GT(failures, 3);
}

TEST(KolmSpdEntries, StalledSolveIsAnInternalFailure) {
    const Lower a = laplacian(10, 10);
    for (int parallel : {0, 1}) {
        Solver s(16, parallel);
        ASSERT_EQ(s.analyse(a, amdOrder(a)), 0);
        ASSERT_EQ(s.factorise(a), 0);
        // A supernode that forgets its descendants: their backward updates never start.
        auto* state = static_cast<KOLM_SPD_INTERNAL_STRUCT*>(s.handle);
        SUPERNODE_STRUCT& root = state->supernodes[state->nsuper()];
        ASSERT_LT(root.first_desc, state->nsuper());
        root.first_desc = state->nsuper();
        std::vector<double> x(size_t(a.n), 1.0);
        ASSERT_TRUE(finishesWithin(60.0, [&] {
            EXPECT_EQ(withThreads(4, [&] { return s.solve(0, 1, a.n, x); }), -99);
        }));
    }
}

TEST(KolmSpdEntries, StressRepeatedEightThreadSolves) {
    const Lower a = laplacian(20, 20);
    Solver s(8);
    ASSERT_EQ(s.analyse(a, amdOrder(a)), 0);
    ASSERT_EQ(s.factorise(a), 0);
    const std::vector<double> b = randomVector(size_t(a.n) * 2, 9);
    int failures = 0;
    ASSERT_TRUE(finishesWithin(120.0, [&] {
        withThreads(8, [&] {
            for (int run = 0; run < 200; ++run) {
                std::vector<double> x = b;
                if (s.solve(0, 2, a.n, x) != 0 || columnResidual(a, x, b, 1, a.n) > 1e-10)
                    ++failures;
            }
            return 0;
        });
    }));
    EXPECT_EQ(failures, 0);
}

// A stop request seen between jobs ends the factorisation with kKolmStopped (serial and
// parallel workers), the solve refuses that factor, and the next factorisation without a
// request runs as usual.
TEST(KolmSpdEntries, StopProbeEndsTheFactorisation) {
    const Lower a = laplacian(30, 30);
    for (int parallel : {0, 1}) {
        Solver s(16, parallel);
        ASSERT_EQ(s.analyse(a), 0);
        std::atomic<int> calls{0};
        {
            ScopedStopProbe stop([](const void* c) { return ++*static_cast<std::atomic<int>*>(const_cast<void*>(c)) >= 3; },
                                 &calls);
            EXPECT_EQ(s.factorise(a), kKolmStopped) << parallel;
        }
        EXPECT_GE(calls.load(), 3) << parallel;
        std::vector<double> b = randomVector(size_t(a.n), 3);
        EXPECT_LT(s.solve(0, 1, a.n, b), 0) << parallel;
        ASSERT_EQ(s.factorise(a), 0) << parallel;
        const std::vector<double> rhs = randomVector(size_t(a.n), 3);
        std::vector<double> x = rhs;
        ASSERT_EQ(s.solve(0, 1, a.n, x), 0) << parallel;
        EXPECT_LT(relativeResidual(a, x, rhs), 1e-12) << parallel;
    }
}

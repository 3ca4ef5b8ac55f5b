// Kolm's iterative-solver entries end to end on afiro's constraint matrix A: a
// least-squares solve min ||A y - b|| through the LSMR step entry, against dgelsd, and a
// symmetric indefinite solve with the matrix [I A'; A -I] given as one triangle through the
// MINRES-QLP entry, against a dense solve.
#include <gtest/gtest.h>
#include <lapacke.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "io/MpsProblemData.h"
#include "ipm/algebra/MathLibrary.h"
#include "krylov/Krylov.h"
#include "krylov/KrylovTestSupport.h"
#include "model/ProblemData.h"
#include "supernodal/Kolm.h"

using namespace Tarvo;
using krylovtest::relativeError;

namespace {

struct Afiro : ::testing::Test {
    std::unique_ptr<ProblemData> p;
    int32_t m = 0, n = 0;
    std::vector<double> dense;  // A column-major, m x n

    void SetUp() override {
        registerKrylovSolvers();
        p = readMpsProblemData(tarvexBenchFile("netlib", "afiro.mps.gz"));
        ASSERT_TRUE(p);
        m = p->numRows();
        n = p->numColumns();
        dense.assign(size_t(m) * size_t(n), 0.0);
        for (int32_t j = 0; j < n; ++j)
            for (int32_t k = p->columnStarts()[j]; k < p->columnStarts()[j + 1]; ++k)
                dense[size_t(j) * size_t(m) + size_t(p->rowIndices()[k])] += p->values()[k];
    }
};

}  // namespace

TEST_F(Afiro, LeastSquaresThroughTheLsmrEntry) {
    // An inconsistent right-hand side: min ||A y - b|| has a minimum-norm solution.
    std::vector<double> b(static_cast<size_t>(m));
    for (int32_t i = 0; i < m; ++i) b[size_t(i)] = std::cos(1.0 + i);
    KOLM_LSMR_OPTIONS o;
    KOLM_LSMR_DEFAULT_OPTIONS(&o);
    o.out_unit = o.err_unit = -1;
    o.tol_a = o.tol_b = 1e-14;
    o.cond_limit = 1e14;
    o.iter_limit = 1000;
    KOLM_LSMR_INFO info;
    void* handle = nullptr;
    std::vector<double> u = b, v(static_cast<size_t>(n)), y(static_cast<size_t>(n));
    int32_t request = 0;
    const auto& cs = p->columnStarts();
    const auto& ri = p->rowIndices();
    const auto& va = p->values();
    do {
        KOLM_LSMR_SOLVE(&request, m, n, u.data(), v.data(), y.data(), &handle, &o, &info, nullptr);
        for (int32_t j = 0; j < n; ++j)
            for (int32_t k = cs[j]; k < cs[j + 1]; ++k) {
                if (request == 1) v[size_t(j)] += va[k] * u[size_t(ri[k])];
                if (request == 2) u[size_t(ri[k])] += va[k] * v[size_t(j)];
            }
    } while (request != 0);
    EXPECT_GE(info.flag, 1);
    EXPECT_LE(info.flag, 2);
    EXPECT_EQ(KOLM_LSMR_FREE(&handle), 0);

    std::vector<double> a = dense, rhs(size_t(std::max(m, n)), 0.0), s(size_t(std::min(m, n)));
    std::copy(b.begin(), b.end(), rhs.begin());
    lapack_int rank = 0;
    {
        const BlasThreadGuard oneThread(1);
        ASSERT_EQ(LAPACKE_dgelsd(LAPACK_COL_MAJOR, m, n, 1, a.data(), m, rhs.data(), std::max(m, n), s.data(), 1e-12,
                                 &rank),
                  0);
    }
    rhs.resize(size_t(n));
    EXPECT_LT(relativeError(y, rhs), 1e-8) << "flag " << info.flag << " itn " << info.itn;
}

TEST_F(Afiro, SymmetricSolveThroughTheMinresQlpEntry) {
    // K = [I A'; A -I], lower triangle by columns, 1-based.
    const int32_t order = n + m;
    std::vector<int32_t> colptr{1}, rowind;
    std::vector<double> values;
    for (int32_t j = 0; j < n; ++j) {
        rowind.push_back(j + 1);
        values.push_back(1.0);
        for (int32_t k = p->columnStarts()[j]; k < p->columnStarts()[j + 1]; ++k) {
            rowind.push_back(n + p->rowIndices()[k] + 1);
            values.push_back(p->values()[k]);
        }
        colptr.push_back(int32_t(rowind.size()) + 1);
    }
    for (int32_t i = 0; i < m; ++i) {
        rowind.push_back(n + i + 1);
        values.push_back(-1.0);
        colptr.push_back(int32_t(rowind.size()) + 1);
    }
    std::vector<double> b(static_cast<size_t>(order)), x(static_cast<size_t>(order));
    for (int32_t i = 0; i < order; ++i) b[size_t(i)] = std::sin(2.0 + i);
    int32_t istop = -1, itn = 0;
    double Arnorm, Anorm, Acond, rnorm, xnorm;
    KOLM_MINRESQLP(order, colptr.data(), rowind.data(), values.data(), x.data(), b.data(), 0, 10 * order, 1e-14,
                   1e7, 1e7, 1e15, 0, &istop, &itn, &Arnorm, &Anorm, &Acond, &rnorm, &xnorm);
    EXPECT_TRUE(istop >= 1 && istop <= 7) << istop;

    std::vector<double> k(size_t(order) * size_t(order), 0.0), ref = b;
    for (int32_t j = 0; j < order; ++j)
        for (int32_t q = colptr[size_t(j)] - 1; q < colptr[size_t(j) + 1] - 1; ++q) {
            const int32_t i = rowind[size_t(q)] - 1;
            k[size_t(j) * order + size_t(i)] += values[size_t(q)];
            if (i != j) k[size_t(i) * order + size_t(j)] += values[size_t(q)];
        }
    std::vector<lapack_int> ipiv(static_cast<size_t>(order));
    {
        const BlasThreadGuard oneThread(1);
        ASSERT_EQ(LAPACKE_dsysv(LAPACK_COL_MAJOR, 'L', order, 1, k.data(), order, ipiv.data(), ref.data(), order), 0);
    }
    EXPECT_LT(relativeError(x, ref), 1e-8) << "istop " << istop << " itn " << itn;
}

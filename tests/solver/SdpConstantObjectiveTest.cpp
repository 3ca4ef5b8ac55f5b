// Semidefinite programs built through the interface whose objective is constant over the
// feasible set: c·I with trace(X) = b (optimum c·b), an objective that is a combination of the
// constraint matrices (the same combination of the sides), several blocks, and C = 0. Every
// dual optimum then has S = C - Σ yᵢAᵢ = 0 on the whole block, the dual has no interior point
// near its optimum, and a run once ended INFEASIBLE on min <I, X>, trace(X) = 1 while its
// optimum is 1. Each model must end OPTIMAL at its optimum in every setting, its point checked
// here: X positive semidefinite by its eigenvalues and the rows' residuals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "api/ApiFixture.h"
#include "tarvex.h"

namespace {

// One model: matrix variables of the given orders, each row a diagonal coefficient vector per
// block and a side (an equality), a diagonal objective per block, and the known optimum.
struct ConstantObjectiveCase {
    std::string what;
    std::vector<int> orders;
    std::vector<std::vector<std::vector<double>>> rows;  // rows[i][block][d]
    std::vector<double> sides;
    std::vector<std::vector<double>> objective;  // objective[block][d]
    double optimum;
};

// c·I on each block of the orders, rows trace(X_k) = b_k.
ConstantObjectiveCase scaledIdentity(const std::vector<int>& orders, const std::vector<double>& c,
                                     const std::vector<double>& b) {
    ConstantObjectiveCase k;
    k.orders = orders;
    k.optimum = 0.0;
    k.what = "orders";
    for (size_t block = 0; block < orders.size(); ++block) {
        const size_t n = size_t(orders[block]);
        k.what += " " + std::to_string(orders[block]);
        k.objective.push_back(std::vector<double>(n, c[block]));
        std::vector<std::vector<double>> row(orders.size());
        for (size_t other = 0; other < orders.size(); ++other)
            row[other].assign(size_t(orders[other]), other == block ? 1.0 : 0.0);
        k.rows.push_back(row);
        k.sides.push_back(b[block]);
        k.optimum += c[block] * b[block];
        char text[96];
        std::snprintf(text, sizeof text, " (c %g, b %g)", c[block], b[block]);
        k.what += text;
    }
    return k;
}

std::vector<ConstantObjectiveCase> cases() {
    std::vector<ConstantObjectiveCase> t;
    for (int n : {1, 2, 3, 5, 10})
        for (double c : {1.0, 2.5, -3.0, 0.001})
            for (double b : {1.0, 7.0, 0.01}) t.push_back(scaledIdentity({n}, {c}, {b}));
    // Several blocks, each with its own trace row; one trace row over both blocks.
    t.push_back(scaledIdentity({2, 3}, {1.0, 1.0}, {1.0, 2.0}));
    t.push_back(scaledIdentity({4, 1, 2}, {2.0, -1.0, 0.5}, {3.0, 1.0, 5.0}));
    {
        ConstantObjectiveCase k;
        k.what = "orders 2 3, one trace row over both, objective 1.5 I";
        k.orders = {2, 3};
        k.rows = {{{1, 1}, {1, 1, 1}}};
        k.sides = {4.0};
        k.objective = {{1.5, 1.5}, {1.5, 1.5, 1.5}};
        k.optimum = 6.0;
        t.push_back(k);
    }
    // The objective 2·A1 + 3·A2 with A1 = I, A2 = diag(1, -1, 0): optimum 2·b1 + 3·b2.
    {
        ConstantObjectiveCase k;
        k.what = "order 3, objective 2 A1 + 3 A2";
        k.orders = {3};
        k.rows = {{{1, 1, 1}}, {{1, -1, 0}}};
        k.sides = {4.0, 1.0};
        k.objective = {{5, -1, 2}};
        k.optimum = 11.0;
        t.push_back(k);
    }
    // C = 0: every feasible point is optimal.
    for (int n : {1, 2, 4}) {
        ConstantObjectiveCase k = scaledIdentity({n}, {0.0}, {3.0});
        k.what = "zero objective, " + k.what;
        t.push_back(k);
    }
    return t;
}

// The eigenvalues of the symmetric matrix a (order n, full storage) by cyclic Jacobi rotations.
std::vector<double> eigenvalues(std::vector<double> a, int n) {
    auto at = [&](int i, int j) -> double& { return a[size_t(i) * size_t(n) + size_t(j)]; };
    for (int sweep = 0; sweep < 100; ++sweep) {
        double off = 0.0;
        for (int i = 0; i < n; ++i)
            for (int j = i + 1; j < n; ++j) off += at(i, j) * at(i, j);
        if (off < 1e-30) break;
        for (int p = 0; p < n; ++p)
            for (int q = p + 1; q < n; ++q) {
                if (at(p, q) == 0.0) continue;
                const double theta = (at(q, q) - at(p, p)) / (2.0 * at(p, q));
                const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                const double cs = 1.0 / std::sqrt(t * t + 1.0), sn = t * cs;
                for (int k = 0; k < n; ++k) {
                    const double kp = at(k, p), kq = at(k, q);
                    at(k, p) = cs * kp - sn * kq;
                    at(k, q) = sn * kp + cs * kq;
                }
                for (int k = 0; k < n; ++k) {
                    const double pk = at(p, k), qk = at(q, k);
                    at(p, k) = cs * pk - sn * qk;
                    at(q, k) = sn * pk + cs * qk;
                }
            }
    }
    std::vector<double> values(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) values[size_t(i)] = at(i, i);
    return values;
}

class SdpConstantObjective : public apitest::ApiTest {
protected:
    void build(const ConstantObjectiveCase& k) {
        renewModel();
        for (size_t block = 0; block < k.orders.size(); ++block)
            ASSERT_EQ(Tvx_addSymMat(model, k.orders[block], nullptr), 0);
        for (size_t i = 0; i < k.rows.size(); ++i) {
            ASSERT_EQ(Tvx_addRow(model, k.sides[i], k.sides[i], 0, nullptr, nullptr, nullptr), 0);
            for (size_t block = 0; block < k.orders.size(); ++block) {
                std::vector<int> d;
                std::vector<double> v;
                for (int e = 0; e < k.orders[block]; ++e)
                    if (k.rows[i][block][size_t(e)] != 0.0) {
                        d.push_back(e);
                        v.push_back(k.rows[i][block][size_t(e)]);
                    }
                if (!d.empty()) {
                    ASSERT_EQ(Tvx_replaceSymMatElements(model, int(i), int(block), int(d.size()), d.data(),
                                                        d.data(), v.data()),
                              0);
                }
            }
        }
        for (size_t block = 0; block < k.orders.size(); ++block) {
            std::vector<int> d;
            std::vector<double> v;
            for (int e = 0; e < k.orders[block]; ++e)
                if (k.objective[block][size_t(e)] != 0.0) {
                    d.push_back(e);
                    v.push_back(k.objective[block][size_t(e)]);
                }
            if (!d.empty()) {
                ASSERT_EQ(Tvx_replaceSymMatObjs(model, int(block), int(d.size()), d.data(), d.data(), v.data()), 0);
            }
        }
    }

    // The objective, X ⪰ 0 by its eigenvalues and the rows' residuals, from the answer read
    // back through the interface.
    void expectAnswer(const ConstantObjectiveCase& k) {
        const double scale = std::max(1.0, std::fabs(k.optimum));
        double primal = 0.0;
        ASSERT_EQ(Tvx_getRealAttr(model, "PrimalObjVal", &primal), 0);
        EXPECT_NEAR(primal, k.optimum, 1e-6 * scale) << log;
        std::vector<double> activity(k.rows.size(), 0.0);
        double objective = 0.0;
        for (size_t block = 0; block < k.orders.size(); ++block) {
            const int n = k.orders[block];
            std::vector<double> x(size_t(n) * size_t(n), 0.0);
            ASSERT_EQ(Tvx_getRealAttrSymMat(model, "SymMatPrimalSoln", int(block), n * n, nullptr, nullptr, x.data()),
                      0);
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j)
                    EXPECT_NEAR(x[size_t(i * n + j)], x[size_t(j * n + i)], 1e-12) << "block " << block;
            const std::vector<double> lambda = eigenvalues(x, n);
            EXPECT_GE(*std::min_element(lambda.begin(), lambda.end()), -1e-8) << "block " << block;
            for (int d = 0; d < n; ++d) {
                const double xd = x[size_t(d * n + d)];
                objective += k.objective[block][size_t(d)] * xd;
                for (size_t i = 0; i < k.rows.size(); ++i) activity[i] += k.rows[i][block][size_t(d)] * xd;
            }
        }
        EXPECT_NEAR(objective, k.optimum, 1e-6 * scale);
        for (size_t i = 0; i < k.rows.size(); ++i)
            EXPECT_NEAR(activity[i], k.sides[i], 1e-6 * std::max(1.0, std::fabs(k.sides[i]))) << "row " << i;
    }
};

TEST_F(SdpConstantObjective, EndsOptimalAtTheKnownOptimumInEverySetting) {
    // One thread: the table's models are tiny, and BLAS threads would only add their waits.
    const struct {
        int presolve, method;
    } settings[] = {{-1, -1}, {0, -1}, {1, -1}, {2, -1}, {-1, 1}, {-1, 2}, {0, 2}};
    for (const ConstantObjectiveCase& k : cases()) {
        for (const auto& s : settings) {
            SCOPED_TRACE(k.what + ", Presolve " + std::to_string(s.presolve) + ", Method " +
                         std::to_string(s.method));
            build(k);
            ASSERT_EQ(Tvx_setIntParam(model, "Presolve", s.presolve), 0);
            ASSERT_EQ(Tvx_setIntParam(model, "Method", s.method), 0);
            ASSERT_EQ(Tvx_setIntParam(model, "NumThreads", 1), 0);
            EXPECT_EQ(Tvx_solveProb(model), 0) << log;
            const int status = Tvx_getStatus(model);
            EXPECT_EQ(status, 1) << log;
            if (status == 1) expectAnswer(k);
        }
    }
}

}  // namespace

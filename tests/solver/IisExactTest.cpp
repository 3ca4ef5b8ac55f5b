// IISs of infeasible LPs judged in exact arithmetic (IisExactCheck.h): the reported cases and
// generated models of five kinds (big-M rows over fixed or tiny-range columns, equality chains,
// ranged rows, bound crossings, combinations of rows) beside bounds of 1e6 to 1e12. Each
// computed set must be infeasible, and dropping any one of its members must leave it feasible.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "IisExactCheck.h"
#include "ScratchDir.h"
#include "api/ApiFixture.h"
#include "api/Model.h"
#include "model/ProblemData.h"
#include "tarvex.h"

namespace {

using iisexact::Member;

constexpr double kInf = 1e20;

std::vector<int> marks(Tvx_Mdl* model, const char* name, int count) {
    std::vector<int> values(size_t(count), -1);
    for (int k = 0; k < count; ++k) EXPECT_EQ(Tvx_getIntAttrIndex(model, name, k, &values[size_t(k)]), 0);
    return values;
}

// The marked set of the model's last IIS, judged exactly on the model's own data.
iisexact::Verdict judgeMarks(Tvx_Mdl* model) {
    const int m = Tvx_getNumRows(model), n = Tvx_getNumCols(model);
    const std::vector<Member> members = iisexact::membersOfMarks(marks(model, "RowIIS", m), marks(model, "ColIIS", n));
    const Tarvo::ProblemData* problem = Tarvo::toModel(model)->problem.get();
    if (!problem) return {false, "no problem data"};
    iisexact::Verdict v = iisexact::isIrreducibleInfeasible(certcheck::fromProblemData(*problem), members);
    if (!v.holds) {
        v.why += "; the set:";
        for (const Member& member : members) v.why += " " + iisexact::describe(member) + ",";
    }
    return v;
}

// A model built row by row over columns with bounds and costs.
struct Builder {
    certcheck::Model g;
    std::vector<std::vector<std::pair<int, double>>> rowTerms;

    int column(double lower, double upper, double cost = 0.0) {
        g.colLower.push_back(lower);
        g.colUpper.push_back(upper);
        g.cost.push_back(cost);
        return g.n++;
    }
    void row(double lower, double upper, std::vector<std::pair<int, double>> terms) {
        g.rowLower.push_back(lower);
        g.rowUpper.push_back(upper);
        rowTerms.push_back(std::move(terms));
        ++g.m;
    }
    // The model with its rows in the order `order` (a permutation of the rows), compressed by
    // column.
    certcheck::Model finish(const std::vector<int>& order) const {
        certcheck::Model out = g;
        out.starts.assign(1, 0);
        out.rows.clear();
        out.values.clear();
        std::vector<std::vector<std::pair<int, double>>> columns(size_t(g.n));
        for (int k = 0; k < g.m; ++k) {
            const int i = order[size_t(k)];
            out.rowLower[size_t(k)] = g.rowLower[size_t(i)];
            out.rowUpper[size_t(k)] = g.rowUpper[size_t(i)];
            for (const auto& [j, v] : rowTerms[size_t(i)]) columns[size_t(j)].push_back({k, v});
        }
        for (const auto& column : columns) {
            for (const auto& [i, v] : column) {
                out.rows.push_back(i);
                out.values.push_back(v);
            }
            out.starts.push_back(int(out.rows.size()));
        }
        return out;
    }
};

enum class Kind { BigM, EqualityChain, RangedRows, BoundCrossing, Combination };
const char* const kKindNames[] = {"big-M", "equality chain", "ranged rows", "bound crossing", "combination"};

// The infeasible part of one kind, on columns of its own; `big` bounds what the kind leaves
// open, `variant` picks between the forms of a kind.
void plantInfeasibility(Builder& b, Kind kind, double big, int variant, std::mt19937& rng) {
    auto integer = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    switch (kind) {
    case Kind::BigM: {
        // w_k - 1e8 u_k <= 0 with u_k fixed at 0 or in [0, 1e-6]; the w_k must sum past what
        // the u_k allow (past them by more than a miss of u_k's bound within the primal
        // tolerance lets the rows reach, for a solve to see it).
        const bool tiny = variant % 2 == 1;
        const int count = 2 + variant % 3;
        std::vector<std::pair<int, double>> sum;
        for (int k = 0; k < count; ++k) {
            const int w = b.column(0.0, big, 1.0), u = b.column(0.0, tiny ? 1e-6 : 0.0, 1.0);
            b.row(-kInf, 0.0, {{w, 1.0}, {u, -1e8}});
            sum.push_back({w, 1.0});
        }
        b.row(tiny ? 300.0 * count : 1.0, kInf, sum);
        break;
    }
    case Kind::EqualityChain: {
        // z_1 - z_2 = d_1, ..., z_L - z_1 = d_L with the d summing to ±1.
        const int length = 3 + variant % 3;
        std::vector<int> z;
        for (int k = 0; k < length; ++k) z.push_back(variant % 2 ? b.column(-kInf, kInf) : b.column(-big, big));
        double total = 0.0;
        for (int k = 0; k < length; ++k) {
            const double d = k + 1 < length ? double(integer(-900, 900)) : (variant % 4 < 2 ? 1.0 : -1.0) - total;
            total += d;
            b.row(d, d, {{z[size_t(k)], 1.0}, {z[size_t(k + 1) % size_t(length)], -1.0}});
        }
        break;
    }
    case Kind::RangedRows: {
        // S - w <= p + q <= S and p + 2q in [T, T + w], q <= U, with T > S + U.
        const double s = integer(5, 50), u = integer(1, 9), w = integer(1, 20), t = s + u + integer(1, 3);
        const int p = b.column(variant % 2 ? -big : 0.0, big, -1.0), q = b.column(0.0, u, 1.0);
        b.row(s - w, s, {{p, 1.0}, {q, 1.0}});
        b.row(t, t + w, {{p, 1.0}, {q, 2.0}});
        break;
    }
    case Kind::BoundCrossing: {
        if (variant % 2 == 0) {
            // A column whose bounds cross by a unit.
            const double l = integer(-5, 5);
            b.column(l, l - 1.0, 1.0);
        } else {
            // Two singleton rows that cross: 2x >= 2c + 1 and 3x <= 3c, x within ±big.
            const int x = b.column(-big, big, 1.0);
            const double c = integer(-9, 9);
            b.row(2.0 * c + 1.0, kInf, {{x, 2.0}});
            b.row(-kInf, 3.0 * c, {{x, 3.0}});
        }
        break;
    }
    case Kind::Combination: {
        // Rows a_i x >= b_i, i < k, and a last row -Σ y_i a_i x >= 1 - Σ y_i b_i, weights y_i
        // of 1 to 3: the weighted sum reads 0 >= 1. The columns range within ±big.
        const int k = 3 + variant % 3, width = k + 1;
        std::vector<int> x;
        for (int j = 0; j < width; ++j) x.push_back(b.column(-big, big, double(integer(-3, 3))));
        std::vector<double> last(size_t(width), 0.0);
        double side = 1.0;
        for (int i = 0; i + 1 < k; ++i) {
            const double y = integer(1, 3), bi = integer(-20, 20);
            std::vector<std::pair<int, double>> terms;
            for (int j = 0; j < width; ++j) {
                const double a = integer(-7, 7);
                if (a == 0.0) continue;
                terms.push_back({x[size_t(j)], a});
                last[size_t(j)] -= y * a;
            }
            b.row(bi, kInf, terms);
            side -= y * bi;
        }
        std::vector<std::pair<int, double>> terms;
        for (int j = 0; j < width; ++j)
            if (last[size_t(j)] != 0.0) terms.push_back({x[size_t(j)], last[size_t(j)]});
        b.row(side, kInf, terms);
        break;
    }
    }
}

// A generated infeasible LP: 10 to 40 rows that a point with integer entries satisfies, over
// columns bounded by ±big, [0, big] or small boxes, around the infeasible part of the kind;
// rows of the feasible part reach into the infeasible part's columns too. Rows are shuffled.
certcheck::Model generate(Kind kind, double big, uint32_t seed) {
    std::mt19937 rng(seed * 7919u + uint32_t(kind) * 104729u + uint32_t(std::log10(big)));
    auto integer = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Builder b;
    const int n = integer(8, 30);
    std::vector<double> point;
    for (int j = 0; j < n; ++j) {
        const int form = integer(0, 3);
        const double lower = form == 0 ? -big : form == 3 ? -kInf : 0.0;
        const double upper = form == 2 ? double(integer(1, 10)) : form == 3 ? kInf : big;
        b.column(lower, upper, double(integer(-3, 3)));
        point.push_back(form == 2 ? double(integer(0, int(upper))) : double(integer(lower < 0 ? -5 : 0, 5)));
    }
    plantInfeasibility(b, kind, big, int(seed), rng);
    const int m = integer(10, 40);
    for (int i = 0; i < m; ++i) {
        std::vector<std::pair<int, double>> terms;
        double activity = 0.0;
        const int count = integer(2, 4);
        for (int t = 0; t < count; ++t) {
            const int j = integer(0, n - 1);
            if (std::any_of(terms.begin(), terms.end(), [&](const auto& e) { return e.first == j; })) continue;
            const double a = double(integer(1, 7)) * (integer(0, 1) ? 1.0 : -1.0);
            terms.push_back({j, a});
            activity += a * point[size_t(j)];
        }
        const int sides = integer(0, 3);
        const double lower = sides == 1 ? -kInf : activity - integer(0, 5);
        const double upper = sides == 0 ? activity : sides == 2 ? kInf : activity + integer(0, 5);
        b.row(lower, sides == 0 ? lower : upper, terms);
    }
    std::vector<int> order(size_t(b.g.m));
    for (int i = 0; i < b.g.m; ++i) order[size_t(i)] = i;
    std::shuffle(order.begin(), order.end(), rng);
    return b.finish(order);
}

int load(Tvx_Mdl* model, const certcheck::Model& g) {
    return Tvx_loadModel(model, g.n, g.m, g.starts.data(), g.rows.data(), g.values.data(), g.colLower.data(),
                         g.colUpper.data(), g.cost.data(), nullptr, 0.0, 1, g.rowLower.data(), g.rowUpper.data(),
                         nullptr, nullptr);
}

}  // namespace

// The checker itself: a known IIS holds; a set with a member too many, a feasible set, and both
// bounds of a fixed column where one does, are refused.
TEST(IisExactCheck, DecidesIrreducibleInfeasibleSets) {
    // x in [0, 0] (fixed), y in [0, 10]; r0: x + y >= 3, r1: y <= 2, r2: y - 1e8 x <= 0.
    Builder b;
    const int x = b.column(0.0, 0.0), y = b.column(0.0, 10.0);
    b.row(3.0, kInf, {{x, 1.0}, {y, 1.0}});
    b.row(-kInf, 2.0, {{y, 1.0}});
    b.row(-kInf, 0.0, {{y, 1.0}, {x, -1e8}});
    const certcheck::Model g = b.finish({0, 1, 2});
    struct Case {
        std::vector<Member> members;
        bool holds;
    };
    const Case cases[] = {
        {{{true, 0, true}, {true, 1, false}, {false, 0, false}}, true},
        {{{true, 0, true}, {true, 1, false}, {false, 0, false}, {false, 1, false}}, false},
        {{{true, 0, true}, {true, 1, false}, {false, 0, false}, {false, 0, true}}, false},
        {{{true, 0, true}, {true, 1, false}}, false},
        {{{true, 0, true}, {true, 2, false}, {false, 0, false}}, true},
        {{{true, 2, false}, {false, 0, true}, {false, 1, true}}, false},
    };
    for (size_t c = 0; c < std::size(cases); ++c) {
        const iisexact::Verdict v = iisexact::isIrreducibleInfeasible(g, cases[c].members);
        EXPECT_EQ(v.holds, cases[c].holds) << "case " << c << ": " << v.why;
    }
    // Crossed bounds are an IIS by themselves; an infinite side is no member.
    Builder crossed;
    crossed.column(5.0, 4.0);
    EXPECT_TRUE(iisexact::isIrreducibleInfeasible(crossed.finish({}), {{false, 0, true}, {false, 0, false}}).holds);
    EXPECT_FALSE(iisexact::isIrreducibleInfeasible(g, {{true, 0, false}}).holds);
}

class IisExactModelTest : public apitest::ApiTest {};

// The reported cases: two equality chains whose sums read 0 = -1 beside far bounds, and three
// big-M rows over columns fixed at 0; with and without presolve, by every method.
TEST_F(IisExactModelTest, ReportedCasesGetIrreducibleSets) {
    for (const char* name : {"iis-equality-chain.mps", "lp-equality-chain-far-bound.mps", "iis-bigm-both-bounds.mps"})
        for (const int presolve : {0, 1})
            for (const int method : {-1, 0, 1, 2}) {
                SCOPED_TRACE(std::string(name) + " Presolve " + std::to_string(presolve) + " Method " +
                             std::to_string(method));
                renewModel();
                const std::string path = (std::filesystem::path(TARVEX_TEST_DATA) / name).string();
                ASSERT_EQ(Tvx_readProb(model, path.c_str()), 0);
                ASSERT_EQ(Tvx_setIntParam(model, "Presolve", presolve), 0);
                ASSERT_EQ(Tvx_setIntParam(model, "Method", method), 0);
                ASSERT_EQ(Tvx_setIntParam(model, "NumThreads", 1), 0);
                const int code = Tvx_computeIIS(model);
                EXPECT_EQ(code, 0);
                if (code != 0) continue;
                EXPECT_EQ(Tvx_getStatus(model), Tarvo::ModelStatus::Infeasible);
                const iisexact::Verdict v = judgeMarks(model);
                EXPECT_TRUE(v.holds) << v.why;
            }
}

TEST_F(IisExactModelTest, GeneratedInfeasibleModelsGetIrreducibleSets) {
    for (int kind = 0; kind < 5; ++kind)
        for (const double big : {1e6, 1e9, 1e12})
            for (uint32_t seed = 0; seed < 4; ++seed) {
                const std::string where = std::string(kKindNames[kind]) + " big " + std::to_string(big) + " seed " +
                                          std::to_string(seed);
                SCOPED_TRACE(where);
                renewModel();
                const certcheck::Model g = generate(Kind(kind), big, seed);
                ASSERT_EQ(load(model, g), 0);
                const int code = Tvx_computeIIS(model);
                EXPECT_EQ(code, 0);
                if (code != 0) continue;
                const iisexact::Verdict v = judgeMarks(model);
                EXPECT_TRUE(v.holds) << v.why;
            }
}

// The conic problem model through the framework's load: cone records and their order, free
// variables placed in an added cone, the dense-column examination of cones and the singleton
// pairs, and the refusal of records that do not describe cones.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ConicFamilies.h"
#include "ConicLoadSupport.h"
#include "DriverTestSupport.h"
#include "ipm/TvxIpsDriver.h"
#include "ipm/TvxIpsModelData.h"
#include "ipm/misc/TvxMessenger.h"
#include "ipm/action/TvxIpsStat.h"
#include "ipm/model/TvxIpsIterateInfo.h"
#include "ipm/model/TvxIpsIterateInfoConic.h"
#include "ipm/model/TvxIpsLinSys.h"
#include "ipm/model/TvxIpsModelKinds.h"
#include "ipm/solver/TvxIpsBase.h"
#include "ipm/TvxSolverFactory.h"
#include "model/ProblemData.h"

using namespace Tarvo;
using conicfamilies::ConicBuilder;
using conicfamilies::kInf;
using ipmtest::ConicLoad;

namespace {

// Three free linear columns in one row each with a second-order cone (t, u) and u = x0.
std::unique_ptr<ConicProblemData> threeFree() {
    ConicBuilder b;
    for (int32_t j = 0; j < 3; ++j) b.column(1.0, -kInf, kInf);
    const std::vector<int32_t> c = b.cone(ConeKind::Quadratic, 1, 2);
    b.cost[size_t(c[0])] = 1.0;
    b.row(1.0, 1.0, {{0, 1.0}, {1, 1.0}, {2, 1.0}});
    b.row(0.0, 0.0, {{c[1], 1.0}, {0, -1.0}});
    return b.build();
}

TEST(IpsConicModel, FreeVariablesInAnAddedCone) {
    {
        ConicLoad load(threeFree());
        load.setInt("Ips/Model/Model/FreeVariable", 1);
        ASSERT_EQ(load.load(), 0) << load.text.str();
        TvxIpsModelConic& m = load.model();
        EXPECT_EQ(m.numConeHeadsAdded, 1);
        EXPECT_EQ(m.numConeFreeCols, 3);
        ASSERT_EQ(m.quadConeCount, 2);
        EXPECT_EQ(m.quadConeSizes[0] + m.quadConeSizes[1], 6);  // the added cone of 4 and (t, u)
        EXPECT_EQ(m.nfree, 0);
        EXPECT_TRUE(load.said("Free variables found: 3\n")) << load.text.str();
        EXPECT_TRUE(load.said(" - Added quad cones : 1\n"));
    }
    {
        ConicLoad load(threeFree());
        load.setInt("Ips/Model/Model/FreeVariable", 2);
        ASSERT_EQ(load.load(), 0);
        TvxIpsModelConic& m = load.model();
        EXPECT_EQ(m.numConeHeadsAdded, 2);
        ASSERT_EQ(m.rotConeCount, 1);
        EXPECT_EQ(m.rotConeSizes[0], 5);
        EXPECT_TRUE(load.said(" - Added ro-quad cones: 2\n")) << load.text.str();
    }
    {   // Automatic: the free columns of a conic model are split.
        ConicLoad load(threeFree());
        ASSERT_EQ(load.load(), 0);
        EXPECT_EQ(load.model().numConeHeadsAdded, 0);
        EXPECT_EQ(load.model().n, 8);
    }
}

TEST(IpsConicModel, ConesOrderedByKindAndIndex) {
    // Columns: quadratic cone 7 (3 members), a linear column, quadratic cone 3 (2 members), a
    // rotated cone 4 (3 members).
    ConicBuilder b;
    const std::vector<int32_t> c7 = b.cone(ConeKind::Quadratic, 7, 3);
    const int32_t x = b.column(1.0, 0.0, kInf);
    const std::vector<int32_t> c3 = b.cone(ConeKind::Quadratic, 3, 2);
    const std::vector<int32_t> r4 = b.cone(ConeKind::RotatedQuadratic, 4, 3);
    b.cost[size_t(c7[0])] = b.cost[size_t(c3[0])] = b.cost[size_t(r4[0])] = 1.0;
    b.row(1.0, 1.0, {{c7[1], 1.0}, {c7[2], 1.0}, {x, 1.0}, {c3[1], 1.0}, {r4[1], 1.0}, {r4[2], 1.0}});
    ConicLoad load(b.build());
    ASSERT_EQ(load.load(), 0);
    TvxIpsModelConic& m = load.model();
    ASSERT_EQ(m.quadConeCount, 2);
    ASSERT_EQ(m.rotConeCount, 1);
    // Linear first, then cone 3 (numbered 0), cone 7, then the rotated cone.
    EXPECT_EQ(m.orthantEnd, m.numLinear);
    EXPECT_EQ(m.quadConeSizes[0], 2);
    EXPECT_EQ(m.quadConeSizes[1], 3);
    EXPECT_LT(m.quadConeFirst[0], m.quadConeFirst[1]);
    EXPECT_LT(m.quadConeFirst[1], m.rotConeFirst[0]);
    EXPECT_EQ(m.rotConeFirst[0] + m.rotConeSizes[0], m.n);
}

TEST(IpsConicModel, MalformedConeRecordsFailTheLoad) {
    struct Case {
        const char* what;
        std::vector<ColumnCone> cones;
    };
    const std::vector<Case> cases = {
        {"identifier of a matrix variable beyond n", {ColumnCone{3, 9, 0, 0}, ColumnCone{}, ColumnCone{}}},
        {"two heads in a quadratic cone", {ColumnCone{1, 0, 0, 3}, ColumnCone{1, 0, 0, 3}, ColumnCone{1, 0, 1, 3}}},
        {"rotated cone with one head", {ColumnCone{2, 0, 0, 3}, ColumnCone{2, 0, 1, 3}, ColumnCone{2, 0, 1, 3}}},
    };
    for (const Case& c : cases) {
        ConicBuilder b;
        for (const ColumnCone& cone : c.cones) b.column(1.0, -kInf, kInf, cone);
        b.row(1.0, 1.0, {{0, 1.0}, {1, 1.0}, {2, 1.0}});
        ConicLoad load(b.build());
        EXPECT_EQ(load.load(), -1) << c.what;
    }
}

// A singleton member: a cone member alone in its row. Its coefficient becomes 1 and the row
// is scaled; a member with coefficient 1 is only marked; DetectSingleton 0 marks nothing.
TEST(IpsConicModel, SingletonMembersAndTheirRowScaling) {
    auto model = [](double coefficient) {
        ConicBuilder b;
        const std::vector<int32_t> c = b.cone(ConeKind::Quadratic, 0, 3);
        b.cost[size_t(c[0])] = 1.0;
        b.row(6.0, 6.0, {{c[1], coefficient}});
        b.row(1.0, 1.0, {{c[0], 1.0}, {c[2], 1.0}});
        return b.build();
    };
    {
        ConicLoad load(model(-2.0));
        ASSERT_EQ(load.load(), 0);
        TvxIpsModelConic& m = load.model();
        ASSERT_EQ(m.singletonCount, 1);
        // The singleton's row: coefficient 1 in A, rhs -3, its scaling recorded as negative.
        int32_t row = -1;
        for (int32_t i = 0; i < m.m; ++i)
            if (m.singletonRowMark && m.singletonRowMark[i]) row = i;
        ASSERT_GE(row, 0);
        EXPECT_EQ(m.b[row], -3.0);
        bool unit = false;
        for (int32_t j = 0; j < m.n; ++j)
            for (int32_t p = m.matrix->starts[j]; p < m.matrix->starts[j + 1]; ++p)
                if (m.matrix->indices[p] == row) unit = m.matrix->values[p] == 1.0;
        EXPECT_TRUE(unit);
        EXPECT_EQ(m.negScaledRows.size(), 1u);
    }
    {
        ConicLoad load(model(1.0));
        ASSERT_EQ(load.load(), 0);
        EXPECT_EQ(load.model().singletonCount, 1);
        EXPECT_TRUE(load.model().negScaledRows.empty());
    }
    {
        ConicLoad load(model(-2.0));
        load.setInt("Ips/Model/TvxIpsModelConic/DetectSingleton", 0);
        ASSERT_EQ(load.load(), 0);
        EXPECT_EQ(load.model().singletonCount, 0);
    }
}

// m = 300 rows: threshold 225 entries, target 30. One cone touching every row beside sparse
// columns is dense; 40 columns alike above the threshold leave no gap and pass.
TEST(IpsConicModel, DenseConeExamination) {
    {
        ConicBuilder b;
        (void)conicfamilies::leastSquares(b, 300, 20, 11, -kInf, 0.1);
        ConicLoad load(b.build());
        ASSERT_EQ(load.load(), 0);
        TvxIpsModelConic& m = load.model();
        int32_t marked = 0;
        for (int32_t j = 0; j < m.n; ++j) marked += m.denseConeMark && m.denseConeMark[j] ? 1 : 0;
        EXPECT_EQ(marked, 301);
    }
    {   // 40 columns touching every row: all alike, no gap.
        ConicBuilder b;
        std::vector<std::vector<std::pair<int32_t, double>>> rows(300);
        for (int32_t j = 0; j < 40; ++j) {
            b.column(1.0, 0.0, kInf);
            for (int32_t i = 0; i < 300; ++i) rows[size_t(i)].emplace_back(j, 1.0 + (i + j) % 7);
        }
        for (const auto& r : rows) b.row(1.0, 1.0, r);
        ConicLoad load(b.build());
        ASSERT_EQ(load.load(), 0);
        EXPECT_TRUE(load.said("Dense column handling (second exam): num_de_cols <0>, target_nonzero <-1>.\n"))
            << load.text.str();
        EXPECT_TRUE(load.said("Dense column handling: Passed.\n"));
    }
}

// The conic Newton systems at the starting point, through the solver's linear system:
// -H dx + Aᵀ dy = r_x and A dx = r_y with H dx = DiagD ∘ W²(dx), for a model with singleton
// members (the conic solve), one with a dense cone (the low-rank correction) and one with
// sparse cones only (the split solve), on one and on four threads.
TEST(IpsConicModel, NewtonSystemsSolvedThroughEveryPath) {
    struct Case {
        const char* what;
        std::function<void(ConicBuilder&)> make;
    };
    const std::vector<Case> cases = {
        {"singleton members", [](ConicBuilder& b) {
             const std::vector<int32_t> c = b.cone(ConeKind::Quadratic, 0, 3);
             const int32_t x = b.column(1.0, 0.0, kInf);
             b.cost[size_t(c[0])] = 1.0;
             b.row(1.0, 1.0, {{c[1], 2.0}});
             b.row(1.0, 1.0, {{c[2], 1.0}, {x, 1.0}});
             b.row(0.5, 0.5, {{c[0], 1.0}, {x, 1.0}});
         }},
        {"dense cone", [](ConicBuilder& b) { (void)conicfamilies::leastSquares(b, 300, 20, 11, -kInf, 0.1); }},
        {"sparse cones", [](ConicBuilder& b) { (void)conicfamilies::robustLp(b, 6, 10, 3, 3); }},
    };
    for (const Case& c : cases) {
        std::vector<double> first;
        for (const int threads : {1, 4}) {
            ConicBuilder b;
            c.make(b);
            ConicLoad load(b.build());
            load.run.params.setGeneralInt(GenInt::NumThreads, threads);
            ASSERT_EQ(load.run.driver->setParamsV3(), 0);
            ASSERT_EQ(load.load(), 0) << c.what;
            TvxIpsBase& solver = *load.run.driver->solver();
            ASSERT_EQ(solver.computeStart(), 0) << c.what;
            TvxIpsContext* ctx = &load.run.driver->context();
            TvxIpsModelConic& m = load.model();
            const int32_t n = m.n, rows = m.m;
            std::vector<double> rhs(size_t(n + rows)), sol(size_t(n + rows), 0.0);
            for (int32_t i = 0; i < n + rows; ++i) rhs[size_t(i)] = std::sin(1.0 + i);
            int32_t status = 0;
            ASSERT_EQ(solveIpsLinSysHolder(solver.linSysHolder, ctx, rhs.data(), sol.data(), &status, 1), 0) << c.what;
            EXPECT_EQ(status, kIpsStatusNormal) << c.what;
            TvxIpsIterate* it = solver.currentStat()->currentIterate;
            TvxIpsIterateInfoDiagD* diag = nullptr;
            TvxIpsIterateInfoConeW* w = nullptr;
            int32_t st = 0;
            ASSERT_EQ(it->getInfoAs(kInfoDiagD, &diag, ctx, &st), 0);
            ASSERT_EQ(it->getInfoAs(kInfoConeW, &w, ctx, &st), 0);
            std::vector<double> hdx(static_cast<size_t>(n));
            ASSERT_EQ(w->applySquaredScaling(ctx, n, sol.data(), hdx.data()), 0);
            for (int32_t j = 0; j < n; ++j) hdx[size_t(j)] *= diag->diag[j];
            EXPECT_LE(ipmtest::newtonResidual(*m.matrix, n, hdx, rhs, sol), 1e-8) << c.what << " on " << threads;
            double scale = 1.0;
            for (const double v : sol) scale = std::max(scale, std::fabs(v));
            if (threads == 1) {
                first = sol;
            } else {
                for (size_t i = 0; i < sol.size(); ++i) EXPECT_NEAR(sol[i], first[i], 1e-9 * scale) << c.what << " " << i;
            }
        }
    }
}

}  // namespace

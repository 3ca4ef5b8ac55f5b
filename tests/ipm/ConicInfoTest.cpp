// The cone informations of conic iterates: the Nesterov-Todd scaling block, the operations of
// the scaling matrix and of the cones' Jordan algebra, and the scaled point.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "FrameworkTestSupport.h"
#include "IpmTestSupport.h"
#include "ipm/model/TvxIpsIterateInfo.h"
#include "ipm/model/TvxIpsIterateInfoConic.h"
#include "ipm/model/TvxIpsLinSysSpdConic.h"
#include "ipm/model/TvxIpsModelKinds.h"

using namespace Tarvo;
using namespace ipmtest;

namespace {

// Columns: 0 lower-bounded, 1 boxed (its bound slack is entry 9), a quadratic cone on 2..4
// and a rotated cone on 5..8.
struct ConicInfoRun : LoadedRun<FakeConic> {
    int32_t first[2] = {2, 5}, sizes[2] = {3, 4};
    ConicInfoRun() : LoadedRun(0x14) {
        data.n = 9;
        data.m = 1;
        data.nlo = 1;
        data.nub = 1;
        install();
        model->orthantEnd = 2;
        model->quadConeCount = 1;
        model->quadConeFirst = first;
        model->quadConeSizes = sizes;
        model->rotConeCount = 1;
        model->rotConeFirst = first + 1;
        model->rotConeSizes = sizes + 1;
    }
    ~ConicInfoRun() {
        model->quadConeFirst = model->quadConeSizes = model->rotConeFirst = model->rotConeSizes = nullptr;
        model->quadConeCount = model->rotConeCount = 0;
    }
};

// Interior points of the layout: 10 entries (9 columns and the bound slack).
const std::vector<double> kX{1.5, 0.7, 2.0, 0.6, -1.1, 1.2, 0.9, 0.4, -0.8, 0.3};
const std::vector<double> kZ{0.4, 1.3, 1.7, -0.9, 0.2, 0.5, 2.1, -0.6, 0.3, 0.8};

double quadDet(const double* u, int32_t d) {
    double t = u[0] * u[0];
    for (int32_t k = 1; k < d; ++k) t -= u[k] * u[k];
    return t;
}
double rotDet(const double* u, int32_t d) {
    double t = 2.0 * u[0] * u[1];
    for (int32_t k = 2; k < d; ++k) t -= u[k] * u[k];
    return t;
}

void expectNear(const std::vector<double>& a, const std::vector<double>& b, double tol, const char* what) {
    ASSERT_EQ(a.size(), b.size()) << what;
    for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], tol) << what << " at " << i;
}

TEST(IpsConeInfo, ScalingBlocksHaveUnitDeterminants) {
    ConicInfoRun run;
    IterateOwner o(&run.ctx);
    o.set(kX, kZ, {0});
    int32_t status = 0;
    auto* w = o.info<TvxIpsIterateInfoConeW>(kInfoConeW, &status);
    ASSERT_EQ(status, kIpsStatusNormal);
    EXPECT_NEAR(quadDet(w->values + 2, 3), 1.0, 1e-12);
    EXPECT_NEAR(rotDet(w->values + 5, 4), 1.0, 1e-12);
    EXPECT_EQ(w->values[0], 1.0);
    EXPECT_EQ(w->values[9], 1.0);
    // x̂ = ẑ in the quadratic cone: η = 1 and the block (1, 0, 0).
    std::vector<double> z = kZ;
    std::copy(kX.begin() + 2, kX.begin() + 5, z.begin() + 2);
    o.set(kX, z, {0});
    w = o.info<TvxIpsIterateInfoConeW>(kInfoConeW, &status);
    expectNear({w->values + 2, w->values + 5}, {1.0, 0.0, 0.0}, 1e-14, "identity block");
}

TEST(IpsConeInfo, InconsistentRotatedScalingFails) {
    ConicInfoRun run;
    IterateOwner o(&run.ctx);
    o.set(kX, kZ, {0});
    auto* diag = o.info<TvxIpsIterateInfoDiagD>(kInfoDiagD);
    diag->diagExtSqrt[5] *= 1.0 + 1e-6;  // η² off √(det_r z / det_r x) by 2e-6
    TvxIpsIterateInfoConeW* w = nullptr;
    int32_t status = 0;
    EXPECT_EQ(o.it->getInfoAs(kInfoConeW, &w, &run.ctx, &status), kIpsConeScalingFailed);
}

TEST(IpsConeInfo, OperationsAndTheirInverses) {
    ConicInfoRun run;
    IterateOwner o(&run.ctx);
    o.set(kX, kZ, {0});
    auto* w = o.info<TvxIpsIterateInfoConeW>(kInfoConeW);
    auto* nt = o.info<TvxIpsIterateInfoConeNtScalIter>(kInfoConeNtScalIter);
    (void)o.info<TvxIpsIterateInfoConeQw>(kInfoConeQw);
    const std::vector<double> p{0.3, -1.2, 0.8, 0.5, -0.4, 1.1, 0.2, -0.7, 0.9, 2.5};
    const int32_t K = 10;
    std::vector<double> q(K), r(K);
    ASSERT_EQ(applyConeReflection(&run.ctx, K, p.data(), q.data()), 0);
    ASSERT_EQ(applyConeReflection(&run.ctx, K, q.data(), r.data()), 0);
    expectNear(r, p, 0.0, "J J p");
    ASSERT_EQ(w->applyRootScaling(&run.ctx, K, p.data(), q.data()), 0);
    ASSERT_EQ(w->applyInverseRootScaling(&run.ctx, K, q.data(), r.data()), 0);
    expectNear(r, p, 1e-12, "W⁻¹ W p");
    ASSERT_EQ(w->applySquaredScaling(&run.ctx, K, p.data(), q.data()), 0);
    ASSERT_EQ(w->applyScaling(&run.ctx, K, q.data(), r.data()), 0);
    expectNear(r, p, 1e-12, "W⁻² W² p");
    // W applied twice is W².
    std::vector<double> twice(K);
    ASSERT_EQ(w->applyRootScaling(&run.ctx, K, p.data(), q.data()), 0);
    ASSERT_EQ(w->applyRootScaling(&run.ctx, K, q.data(), twice.data()), 0);
    ASSERT_EQ(w->applySquaredScaling(&run.ctx, K, p.data(), r.data()), 0);
    expectNear(twice, r, 1e-12, "W W p");
    ASSERT_EQ(nt->toStandardCones(&run.ctx, K, p.data(), q.data()), 0);
    ASSERT_EQ(nt->toStandardCones(&run.ctx, K, q.data(), r.data()), 0);
    expectNear(r, p, 1e-15, "standard cones twice");
    // p ∘ (L(p)⁻¹ p) = p: the identity element in every cone, 1 elsewhere.
    ASSERT_EQ(coneDivide(&run.ctx, K, kX.data(), kX.data(), q.data()), 0);
    expectNear(q, {1, 1, 1, 0, 0, 1, 0, 0, 0, 1}, 1e-14, "p / p");
    // The scaled points from x and from z agree.
    expectNear({nt->lambda, nt->lambda + K}, {nt->lambdaDual, nt->lambdaDual + K}, 1e-12, "lambda");
}

TEST(IpsConeInfo, ZeroBlocksAndTheBoundPart) {
    ConicInfoRun run;
    IterateOwner o(&run.ctx);
    o.set(kX, kZ, {0});
    auto* w = o.info<TvxIpsIterateInfoConeW>(kInfoConeW);
    auto* nt = o.info<TvxIpsIterateInfoConeNtScalIter>(kInfoConeNtScalIter);
    // Zero cone blocks stay zero; with len = n the bound entry is neither read nor written.
    const std::vector<double> p{0.3, -1.2, 0, 0, 0, 0, 0, 0, 0, 2.5};
    for (int op = 0; op < 4; ++op) {
        std::vector<double> q(10, 7.0);
        int code = 0;
        switch (op) {
            case 0: code = w->applyRootScaling(&run.ctx, 9, p.data(), q.data()); break;
            case 1: code = w->applySquaredScaling(&run.ctx, 9, p.data(), q.data()); break;
            case 2: code = applyConeReflection(&run.ctx, 9, p.data(), q.data()); break;
            default: code = nt->toStandardCones(&run.ctx, 9, p.data(), q.data()); break;
        }
        ASSERT_EQ(code, 0);
        expectNear(q, {0.3, -1.2, 0, 0, 0, 0, 0, 0, 0, 7.0}, 0.0, "zero blocks");
    }
}

TEST(IpsConeInfo, ScaledPointsApartAreAveraged) {
    ConicInfoRun run;
    IterateOwner o(&run.ctx);
    std::vector<double> x = kX, z = kZ;
    x[0] = z[0] = 1.0;
    o.set(x, z, {0});
    auto* diag = o.info<TvxIpsIterateInfoDiagD>(kInfoDiagD);
    (void)o.info<TvxIpsIterateInfoConeW>(kInfoConeW);
    diag->diagExtSqrt[0] = 1.0 + 2e-4;  // the primal scaled point moves by 2e-4 at entry 0
    int32_t status = 0;
    auto* nt = o.info<TvxIpsIterateInfoConeNtScalIter>(kInfoConeNtScalIter, &status);
    EXPECT_EQ(status, kIpsStatusNormal);
    EXPECT_NEAR(nt->lambda[0], 1.0 + 1e-4, 1e-15);
    EXPECT_EQ(nt->lambda[0], nt->lambdaDual[0]);
}

// The sign patterns the conic normal equations read (over the members a filter keeps), the
// reduced-space copy without singleton columns, the position codes and the capacity rule.
TEST(IpsConicSetUpParts, SignPatternsPositionCodesAndCapacity) {
    TvxIpsModelHolder holder{};
    FakeConic cone(&holder, kClockWall);
    int32_t first[] = {0, 3, 7}, sizes[] = {3, 4, 1};
    cone.n = 8;
    cone.quadConeCount = 1;
    cone.quadConeFirst = first;
    cone.quadConeSizes = sizes;
    cone.rotConeCount = 1;
    cone.rotConeFirst = first + 1;
    cone.rotConeSizes = sizes + 1;
    double s[4] = {};
    cone.quadConeSigns(0, s, 0);
    EXPECT_EQ(std::vector<double>(s, s + 3), (std::vector<double>{1, -1, -1}));
    int32_t singleton[] = {0, 0, 0, 1, 0, 0, 0, 0};
    cone.singletonMark = singleton;
    cone.singletonCount = 1;
    cone.roQuadConeSigns(0, s, 6);  // the first member filtered out: the second head leads
    EXPECT_EQ(std::vector<double>(s, s + 3), (std::vector<double>{1, -1, -1}));
    // A one-member cone whose head is filtered out has no signs.
    int32_t headOnly[] = {7}, one[] = {1};
    cone.quadConeCount = 1;
    cone.quadConeFirst = headOnly;
    cone.quadConeSizes = one;
    singleton[7] = 1;
    EXPECT_EQ(cone.quadConeSize(0, 6), 0);
    // The reduced copy leaves out singleton columns 3 and 7.
    const double in[] = {0, 1, 2, 3, 4, 5, 6, 7};
    double out[8] = {};
    cone.dropSingletonColumns(in, out);
    EXPECT_EQ(std::vector<double>(out, out + 6), (std::vector<double>{0, 1, 2, 4, 5, 6}));
    cone.singletonMark = nullptr;
    cone.quadConeFirst = cone.quadConeSizes = cone.rotConeFirst = cone.rotConeSizes = nullptr;
    cone.quadConeCount = cone.rotConeCount = 0;

    // Position codes of 20000 slots round back; the capacity is 1.1 (q + 2r) m within
    // [10000, 250000].
    for (int64_t p = 0; p < 20000; ++p) ASSERT_EQ(conicPositionOf(conicPositionCode(p)), p);
    EXPECT_EQ(coneVectorCapacity(1, 1, 100), 10000);
    EXPECT_EQ(coneVectorCapacity(10, 0, 1000), 11000);
    EXPECT_EQ(coneVectorCapacity(100, 100, 1000), 250000);
}

}  // namespace

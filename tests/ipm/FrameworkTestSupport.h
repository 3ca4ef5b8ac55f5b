#pragma once
// Fixtures of the framework-core tests: a run (parameters with the framework's declarations
// and stand-ins for the action and linear-system families, a capturing messenger, a pool), a
// test solver and fake models of the three kinds built from small dense data.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "IpmTestSupport.h"
#include "ipm/action/TvxIpsAction.h"
#include "ipm/action/TvxIpsDirect.h"
#include "ipm/action/TvxIpsStgy.h"
#include "ipm/action/TvxIpsUpdateToBoundary.h"
#include "ipm/action/TvxIpsFree.h"
#include "ipm/action/TvxIpsMerit.h"
#include "ipm/action/TvxIpsStat.h"
#include "ipm/algebra/TvxMatCmp.h"
#include "ipm/misc/TvxClock.h"
#include "ipm/misc/TvxIpsContext.h"
#include "ipm/misc/TvxParamSet.h"
#include "ipm/model/TvxIpsBuffer.h"
#include "ipm/model/TvxIpsIterate.h"
#include "ipm/model/TvxIpsLinSys.h"
#include "ipm/model/TvxIpsModelKinds.h"
#include "ipm/solver/TvxIpsBase.h"

namespace ipmtest {

// The linear systems' declarations.
inline int declareLinSysStandIns(Tarvo::TvxParams& p) { return Tarvo::declareIpsLinSysParameters(p); }

inline int declareActionStandIns(Tarvo::TvxParams& p) {
    int code = p.declareInteger("Ips/Action/Free/Type", "", 0, "");
    if (code == 0) code = p.declareInteger("Ips/Action/Merit/MeritType", "", 0, "");
    if (code == 0) code = Tarvo::declareMeritInfPotParams(p);
    if (code == 0) code = Tarvo::declareFreeShiftParams(p);
    if (code == 0) code = Tarvo::declareDirectParams(p);
    if (code == 0) code = Tarvo::declareUpdateToBoundaryParams(p);
    if (code == 0) code = Tarvo::declareStgyParams(p);
    if (code == 0) code = p.declareIntegerRange("Ips/Action/Start/Type", "", -1, 4, -1, "");
    // Declared by the driver in a real run.
    if (code == 0) code = p.declareIntegerRange("Model/Solver", "", 0, 5, 0, "");
    return code;
}

// The shared services of one framework run.
struct FrameworkRun {
    Tarvo::TvxParams registry;
    Tarvo::TvxParamsList params;
    Tarvo::TvxMessenger messenger;
    Tarvo::TvxIpsContext ctx;
    Tarvo::AlignedPtr<Tarvo::TvxIpsBuffer> pool;
    CaptureSink* sink = nullptr;

    FrameworkRun() {
        EXPECT_EQ(Tarvo::declareIpsParams(registry, {declareActionStandIns, declareLinSysStandIns}), 0);
        params.setDeclarations(&registry);
        params.setMessenger(&messenger);
        sink = addCapture(messenger, 3);
        Tarvo::TvxIpsBuffer* buffer = nullptr;
        EXPECT_EQ(Tarvo::createIpsBuffer(&buffer), 0);
        pool.reset(buffer);
        ctx.params = &params;
        ctx.messenger = &messenger;
        ctx.buffer = buffer;
        ctx.clockKind = Tarvo::kClockWall;
    }
    ~FrameworkRun() {
        if (pool) pool->release();
    }
    void setInt(const char* name, int32_t value) { ASSERT_EQ(params.setInteger(name, value, 1, 0), 0) << name; }
    void setReal(const char* name, double value) { ASSERT_EQ(params.setNumber(name, value, 1, 0), 0) << name; }
    int32_t getInt(const char* name) {
        int32_t v = 0;
        params.getInteger(name, v);
        return v;
    }
    double getReal(const char* name) {
        double v = 0;
        params.getNumber(name, v);
        return v;
    }
};

// A statistics action that only holds iterates.
class TestStat : public Tarvo::TvxIpsStat {
public:
    TestStat(Tarvo::TvxIpsActionHolder* holder, int32_t kind, int32_t clockKind) : TvxIpsStat(holder, kind, clockKind) {}
    static int create(Tarvo::TvxIpsAction** slot, Tarvo::TvxIpsContext*, Tarvo::TvxIpsActionHolder* holder, int32_t clockKind) {
        return Tarvo::createIpsAction<TestStat>(slot, holder, 0, clockKind);
    }
};

// A solver whose holders are the model, linear-system and statistics holders.
class TestSolver : public Tarvo::TvxIpsBase {
public:
    explicit TestSolver(Tarvo::TvxIpsContext* ctx) : TvxIpsBase(ctx) { ctx->solver = this; }
    ~TestSolver() override {
        freeHolders();
        ctx->solver = nullptr;
    }
    int createHolders() override {
        static const Tarvo::TvxIpsActionFactory statFactories[] = {TestStat::create};
        int code = Tarvo::createIpsModelHolder(&modelHolder);
        if (code == 0) code = Tarvo::createIpsLinSysHolder(&linSysHolder, ctx, linSysFactories);
        if (code == 0) code = Tarvo::createIpsActionHolder(&statHolder, ctx, 1, statFactories, 1);
        return code;
    }
    int computeStart() override { return 0; }
    int iterate() override { return 0; }
    int resume() override { return 0; }
    int resetActions() override { return 0; }
    int freeHolders() override {
        releaseModel();
        Tarvo::freeIpsModelHolder(&modelHolder);
        Tarvo::freeIpsLinSysHolder(&linSysHolder, ctx);
        Tarvo::freeIpsActionHolder(&statHolder, ctx);
        return 0;
    }
    const char* methodName() override { return "Interior point method"; }

    TestStat* stat() { return static_cast<TestStat*>(statHolder->at(0)); }

    const Tarvo::TvxIpsLinSysFactory* linSysFactories = nullptr;
};

// A compressed matrix by columns from a dense row-major array (zeros left out).
inline Tarvo::TvxMatCmp* matrixFromDense(int32_t m, int32_t n, const std::vector<double>& dense) {
    int32_t nnz = 0;
    for (double v : dense) nnz += v != 0.0 ? 1 : 0;
    Tarvo::TvxMatCmp* a = nullptr;
    EXPECT_EQ(Tarvo::createMatCmp(&a, m, n, nnz, nullptr, 1), 0);
    int32_t p = 0;
    a->starts[0] = 0;
    for (int32_t j = 0; j < n; ++j) {
        for (int32_t i = 0; i < m; ++i) {
            const double v = dense[size_t(i) * size_t(n) + size_t(j)];
            if (v == 0.0) continue;
            a->indices[p] = i;
            a->values[p++] = v;
        }
        a->starts[j + 1] = p;
    }
    return a;
}

// A compressed matrix by columns from (row, column, value) triplets sorted by column.
struct Triplet {
    int32_t row, col;
    double value;
};
inline Tarvo::TvxMatCmp* matrixFromTriplets(int32_t m, int32_t n, const std::vector<Triplet>& entries) {
    Tarvo::TvxMatCmp* a = nullptr;
    EXPECT_EQ(Tarvo::createMatCmp(&a, m, n, int32_t(entries.size()), nullptr, 1), 0);
    std::fill_n(a->starts, n + 1, 0);
    for (const Triplet& t : entries) ++a->starts[t.col + 1];
    for (int32_t j = 0; j < n; ++j) a->starts[j + 1] += a->starts[j];
    for (size_t k = 0; k < entries.size(); ++k) {
        a->indices[k] = entries[k].row;
        a->values[k] = entries[k].value;
    }
    return a;
}

// 0-based lower triangle of the 2-D Laplacian on a k x k grid with the given diagonal.
inline Tarvo::TvxMatCmp* gridLaplacianLower(int32_t k, double diagonal = 4.0) {
    std::vector<Triplet> t;
    const int32_t n = k * k;
    for (int32_t j = 0; j < n; ++j) {
        t.push_back({j, j, diagonal});
        if ((j + 1) % k != 0) t.push_back({j + 1, j, -1.0});
        if (j + k < n) t.push_back({j + k, j, -1.0});
    }
    return matrixFromTriplets(n, n, t);
}

// y = A x for the symmetric matrix whose lower triangle a holds.
inline std::vector<double> symmetricLowerProduct(const Tarvo::TvxMatCmp& a, const std::vector<double>& x) {
    std::vector<double> y(x.size(), 0.0);
    for (int32_t j = 0; j < a.cols; ++j)
        for (int32_t p = a.starts[j]; p < a.starts[j + 1]; ++p) {
            const int32_t i = a.indices[p];
            y[size_t(i)] += a.values[p] * x[size_t(j)];
            if (i != j) y[size_t(j)] += a.values[p] * x[size_t(i)];
        }
    return y;
}

// The data a fake model holds; its vectors point into these arrays.
struct FakeModelData {
    int32_t n = 0, m = 0, nfree = 0, nlo = 0, nub = 0;
    std::vector<double> c, b, u, colLower, colUpper, dense;  // dense: m x n, row-major
};

// A model of any kind over FakeModelData, set up by hand (no transformations).
template <class Base>
class FakeModel : public Base {
public:
    template <class... Args>
    explicit FakeModel(Args&&... args) : Base(std::forward<Args>(args)...) {}
    ~FakeModel() override { Tarvo::destroyAndFreeObject(&this->matrix); }
    // The arrays belong to the fixture's data, not to the model.
    int hasRelease() override { return 0; }
    int hasReleaseData() override { return 0; }

    void install(FakeModelData& d, int32_t flags) {
        this->n = d.n;
        this->m = d.m;
        this->nfree = d.nfree;
        this->nlo = d.nlo;
        this->nub = d.nub;
        d.c.resize(size_t(d.n), 0.0);
        d.b.resize(size_t(d.m), 0.0);
        d.u.resize(size_t(d.nub), 1.0);
        d.colLower.resize(size_t(d.n), 0.0);
        d.colUpper.resize(size_t(d.n), 1e100);
        d.dense.resize(size_t(d.m) * size_t(d.n), 0.0);
        this->c = d.c.data();
        this->b = d.b.data();
        this->u = d.u.data();
        this->colLower = d.colLower.data();
        this->colUpper = d.colUpper.data();
        Tarvo::destroyAndFreeObject(&this->matrix);
        this->matrix = matrixFromDense(d.m, d.n, d.dense);
        this->objConstant = 0.0;
        this->fullLength = d.n + d.nub + ((flags & Tarvo::kIpsSelfDual) ? 1 : 0);
        this->systemLength = d.n + d.m + ((flags & Tarvo::kIpsSelfDual) ? 1 : 0);
    }

    void setFullDenseThreshold() override { disabled = this->m; }
    int detectDenseColumns(Tarvo::TvxIpsContext*, Tarvo::TvxMatCmp*, Tarvo::TvxMatCmp*, double* r1, double* r2, int32_t,
                           const int32_t*) override {
        *r1 = stats[0];
        *r2 = stats[1];
        return statsCode;
    }
    int partitionColumns(Tarvo::TvxIpsContext*, Tarvo::TvxMatCmp*, Tarvo::TvxMatCmp*, double*, double*, int32_t,
                         const int32_t*) override {
        return 0;
    }
    double matrixDensity() override {
        return density >= 0 ? density : double(this->matrix->starts[this->n]) / (double(this->n) * this->m);
    }
    double fillRatio() override { return normalDensity; }
    double fillRatioWithoutDense() override { return normalDensity; }

    double stats[2] = {0.0, 0.0};
    int statsCode = 0;
    double density = -1.0;  // negative: from the matrix
    double normalDensity = -1.0;
    int32_t disabled = -1;
};

using FakeLinear = FakeModel<Tarvo::TvxIpsModelLinear>;
using FakeQuadratic = FakeModel<Tarvo::TvxIpsModelQuadratic>;
using FakeConic = FakeModel<Tarvo::TvxIpsModelConic>;

// A run with a test solver holding a fake model installed by hand (no load).
template <class Model>
struct LoadedRun : FrameworkRun {
    TestSolver solver{&ctx};
    Model* model = nullptr;
    FakeModelData data;

    explicit LoadedRun(int32_t flags = 0x14) {
        EXPECT_EQ(solver.createHolders(), 0);
        solver.flags = flags;
        const int32_t kind = std::is_same_v<Model, FakeQuadratic> ? 1 : std::is_same_v<Model, FakeConic> ? 2 : 0;
        if constexpr (std::is_same_v<Model, FakeLinear>)
            EXPECT_EQ(Tarvo::createObject(&model, 0, solver.modelHolder, Tarvo::kClockWall), 0);
        else
            EXPECT_EQ(Tarvo::createObject(&model, solver.modelHolder, Tarvo::kClockWall), 0);
        solver.modelHolder->model = model;
        solver.modelHolder->kind = kind;
        solver.modelHolder->loaded = 1;
    }
    // Installs the data and sizes the pool as the loader does.
    void install() {
        model->install(data, solver.flags);
        ASSERT_EQ(pool->setup(&ctx, data.m, data.n, 2 * int64_t(data.n) + data.m + 1), 0);
    }
};

// An iterate with heap vectors set from the given values (y may be empty).
struct IterateOwner {
    Tarvo::TvxIpsContext* ctx;
    Tarvo::TvxIpsIterate* it = nullptr;

    explicit IterateOwner(Tarvo::TvxIpsContext* context) : ctx(context) {
        EXPECT_EQ(Tarvo::createIpsIterate(&it, ctx), 0);
        EXPECT_EQ(it->allocateVectors(ctx), 0);
    }
    ~IterateOwner() {
        it->resetInfos(ctx);
        it->freeVectors();
        Tarvo::freeIpsIterate(&it, ctx);
    }
    void set(const std::vector<double>& x, const std::vector<double>& z, const std::vector<double>& y = {}) {
        std::copy(x.begin(), x.end(), it->x);
        std::copy(z.begin(), z.end(), it->z);
        std::copy(y.begin(), y.end(), it->y);
        it->markInfosStale();
    }
    template <class Info>
    Info* info(int32_t index, int32_t* status = nullptr) {
        Info* out = nullptr;
        int32_t local = 0;
        EXPECT_EQ(it->getInfoAs(index, &out, ctx, status ? status : &local), 0);
        return out;
    }
};

}  // namespace ipmtest

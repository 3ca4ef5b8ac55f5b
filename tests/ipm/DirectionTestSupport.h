#pragma once
// Doubles of the iteration tests: a dense linear system solving the augmented Newton system
// [-D Aᵀ; A 0] of the statistics action's current iterate with LAPACKE (D = z/x on the
// non-free columns plus v/w on the boxed ones), with a scripted status, an optional
// homogeneous border and a count of its solves; and a run holding it with a Direct holder.
#include <gtest/gtest.h>
#include <lapacke.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <limits>
#include <utility>
#include <vector>

#include "FrameworkTestSupport.h"
#include "ipm/action/TvxIpsDirect.h"
#include "ipm/action/TvxIpsDirectKinds.h"
#include "ipm/action/TvxIpsLinSol.h"
#include "ipm/algebra/MathLibrary.h"
#include "ipm/model/IterateShape.h"

namespace ipmtest {

class DenseLinSys : public Tarvo::TvxIpsLinSys {
public:
    int solve(Tarvo::TvxIpsContext* ctx, const double* rhs, int32_t, double* sol, int32_t* status, int32_t) override {
        ++solveCount;
        if (!statuses.empty()) {
            *status = statuses.front();
            statuses.erase(statuses.begin());
            if (*status == Tarvo::kIpsStatusRetry && onRetry) onRetry(ctx);
            if (*status != Tarvo::kIpsStatusNormal) return 0;
        }
        const Tarvo::IterateShape s = Tarvo::iterateShape(ctx);
        auto* model = static_cast<Tarvo::TvxIpsModelLinear*>(s.model);
        const Tarvo::TvxIpsIterate* it = ctx->solver->currentStat()->currentIterate;
        const int32_t L = s.n + s.m;
        std::vector<double> k(size_t(L) * L, 0.0);
        for (int32_t j = s.nfree; j < s.n; ++j) k[size_t(j) * L + j] = -(it->z[j] / it->x[j]) - regularisation;
        for (int32_t j = 0; j < s.nfree; ++j) k[size_t(j) * L + j] = -regularisation;
        for (int32_t q = 0; q < s.nub; ++q) {
            const int32_t j = s.boxedColumn(q);
            k[size_t(j) * L + j] -= it->vView[q] / it->wView[q];
        }
        const Tarvo::TvxMatCmp* a = model->matrix;
        for (int32_t j = 0; j < s.n; ++j)
            for (int32_t p = a->starts[j]; p < a->starts[j + 1]; ++p) {
                const int32_t i = a->indices[p];
                k[size_t(j) * L + s.n + i] = a->values[p];
                k[size_t(s.n + i) * L + j] = a->values[p];
            }
        lastMatrix = k;
        std::vector<double> b(rhs, rhs + L);
        const Tarvo::BlasThreadGuard oneThread(1);  // small systems: no team to wake
        std::vector<lapack_int> pivots(static_cast<size_t>(L) + 1);
        if (L > 0 && LAPACKE_dgesv(LAPACK_ROW_MAJOR, L, 1, k.data(), L, pivots.data(), b.data(), 1) != 0) {
            *status = Tarvo::kIpsFactorizationFailed;
            return 0;
        }
        std::copy(b.begin(), b.end(), sol);
        *status = Tarvo::kIpsStatusNormal;
        return 0;
    }
    // K times v (the matrix of the last solve).
    std::vector<double> multiply(const std::vector<double>& v) const {
        const size_t L = v.size();
        std::vector<double> out(L, 0.0);
        for (size_t i = 0; i < L; ++i)
            for (size_t j = 0; j < L; ++j) out[i] += lastMatrix[i * L + j] * v[j];
        return out;
    }

    std::vector<int32_t> statuses;  // scripted statuses of the next solves (10002: solve)
    // Run when a scripted 10005 comes up, before it is reported: what a change of formulation
    // does in the library (the system is reset and the holder goes over to another one).
    std::function<void(Tarvo::TvxIpsContext*)> onRetry;
    std::vector<double> lastMatrix;
    double regularisation = 0.0;
    static Tarvo::TvxIpsLinSys* last;
    static int create(Tarvo::TvxIpsLinSys** slot, Tarvo::TvxIpsContext*, Tarvo::TvxIpsLinSysHolder*, int32_t, int32_t) {
        DenseLinSys* system = nullptr;
        const int code = Tarvo::createObject(&system);
        *slot = system;
        last = system;
        return code;
    }
};
inline Tarvo::TvxIpsLinSys* DenseLinSys::last = nullptr;

inline const Tarvo::TvxIpsLinSysFactory* denseLinSysFactories() {
    static const Tarvo::TvxIpsLinSysFactory factories[] = {nullptr, DenseLinSys::create, nullptr, nullptr, nullptr};
    return factories;
}

// A loaded fake linear model with the dense system current, a Direct holder and the
// statistics action's current iterate set to `point`.
struct DirectionRun : LoadedRun<FakeLinear> {
    Tarvo::TvxIpsDirectHolder* directs = nullptr;
    IterateOwner* point = nullptr;

    explicit DirectionRun(int32_t flags) : LoadedRun(flags) {
        ctx.solver = &solver;
        solver.linSysFactories = denseLinSysFactories();
        solver.linSysHolder->factories = denseLinSysFactories();
        EXPECT_EQ(Tarvo::rebuildIpsLinSysItems(solver.linSysHolder, &ctx), 0);
        solver.linSysHolder->approach = Tarvo::kLinSysSpd;
        solver.statHolder->kind = 0;
    }
    ~DirectionRun() {
        Tarvo::freeIpsDirectHolder(&directs, &ctx);
        if (solver.stat()) solver.stat()->currentIterate = nullptr;
        delete point;
    }
    DenseLinSys* system() { return static_cast<DenseLinSys*>(solver.linSysHolder->current()); }
    // After install(): the holder and the current iterate.
    void start(const std::vector<double>& x, const std::vector<double>& z, const std::vector<double>& y) {
        ASSERT_EQ(Tarvo::createIpsDirectHolder(&directs, &ctx), 0);
        point = new IterateOwner(&ctx);
        point->set(x, z, y);
        solver.stat()->currentIterate = point->it;
    }
    template <class Direction = Tarvo::TvxIpsDirect>
    Direction* direction(int32_t kind) {
        auto* d = static_cast<Direction*>(directs->direct(kind));
        EXPECT_EQ(d->allocateVectors(&ctx), 0);
        return d;
    }
};

// Self-dual runs: the bordered system [K q; hᵀ c0] solved by eliminating the homogeneous
// column, and the freezing of tau.
struct SelfDualRun : DirectionRun {
    std::vector<double> q, h;
    explicit SelfDualRun(int32_t columns) : DirectionRun(0x18) {
        data.n = columns;
        data.m = 2;
        data.nlo = columns;
        data.c.assign(size_t(columns), 1.0);
        data.b = {1, 2};
        data.dense.assign(size_t(2) * columns, 0.0);
        for (int32_t j = 0; j < columns; ++j) data.dense[size_t(j % 2) * columns + j] = 1.0 + 0.01 * j;
        install();
        std::vector<double> x(size_t(columns) + 1, 1.0), z(size_t(columns) + 1, 0.5);
        x.back() = 2.0;  // tau
        start(x, z, {0.1, 0.2});
        q.assign(size_t(columns) + 2, 0.0);
        h.assign(size_t(columns) + 2, 0.0);
        system()->borderFirst = q.data();
        system()->borderSecond = h.data();
    }
    ~SelfDualRun() {
        for (Tarvo::TvxIpsLinSys* item : solver.linSysHolder->items)
            if (item) item->borderFirst = item->borderSecond = nullptr;
    }
    int32_t homoCount() { return directs->shared->count; }

    // A second dense system at `approach` with a border of its own: q, h and the corner as
    // they stand (a border is formed at the iterate, so every system has the same one).
    std::vector<double> q2, h2;
    DenseLinSys* second = nullptr;
    void addSecondSystem(int32_t approach) {
        Tarvo::TvxIpsLinSys* made = nullptr;
        ASSERT_EQ(DenseLinSys::create(&made, &ctx, solver.linSysHolder, approach, 0), 0);
        solver.linSysHolder->items[approach] = made;
        second = static_cast<DenseLinSys*>(made);
        q2 = q;
        h2 = h;
        second->borderFirst = q2.data();
        second->borderSecond = h2.data();
        second->borderCorner = system()->borderCorner;
    }
    // The current system's scripted 10005 changes the formulation to `approach`: the system is
    // reset as the library resets it (its border freed: here poisoned, then dropped) and the
    // holder goes over.
    void switchOnRetry(int32_t approach) {
        DenseLinSys* first = system();
        first->onRetry = [this, first, approach](Tarvo::TvxIpsContext* c) {
            std::fill(q.begin(), q.end(), std::numeric_limits<double>::quiet_NaN());
            std::fill(h.begin(), h.end(), std::numeric_limits<double>::quiet_NaN());
            first->borderFirst = first->borderSecond = nullptr;
            first->borderCorner = 0.0;
            first->initialised = first->formed = first->factorised = 0;
            c->solver->linSysHolder->approach = approach;
        };
    }
};

// A back end of the given kind and factor type whose factorisations fail; counts them.
class FailingLinSol : public Tarvo::TvxIpsLinSol {
public:
    FailingLinSol(int32_t kind, const char* factorType)
        : Tarvo::TvxIpsLinSol("Dense", "failing", kind), factorType_(factorType) {}
    int hasAnalyze() override { return 1; }
    int analyze(Tarvo::TvxIpsContext*, Tarvo::TvxMatCmp*, int32_t* status, int32_t*) override {
        *status = Tarvo::kIpsStatusNormal;
        return 0;
    }
    int hasFactorize() override { return 1; }
    int factorize(Tarvo::TvxIpsContext*, Tarvo::TvxMatCmp*, int32_t* status) override {
        ++factorizations;
        *status = Tarvo::kIpsFactorizationFailed;
        return 0;
    }
    void factorTypeName(const char** out) override { *out = factorType_; }
    int32_t factorizations = 0;

private:
    const char* factorType_;
};

// A model of the given data with one augmented system current (the only one the factories
// build, at `approach`) and an iterate x, z (D = z / x); `settings` are set before install.
template <class Model, class System, int32_t Approach>
struct AugmentedRun : LoadedRun<Model> {
    IterateOwner* point = nullptr;
    std::vector<double> x, z;
    std::vector<int32_t> qStarts, qRows;
    std::vector<double> qValues, qDiag;

    AugmentedRun(const FakeModelData& d, std::vector<double> xs, std::vector<double> zs,
                 const Tarvo::TvxIpsLinSysFactory* factories,
                 std::initializer_list<std::pair<const char*, int32_t>> settings)
        : x(std::move(xs)), z(std::move(zs)) {
        this->ctx.solver = &this->solver;
        for (const auto& [name, value] : settings) this->setInt(name, value);
        this->data = d;
        this->install();
        this->solver.linSysFactories = factories;
        this->solver.linSysHolder->factories = factories;
        EXPECT_EQ(Tarvo::rebuildIpsLinSysItems(this->solver.linSysHolder, &this->ctx), 0);
        this->solver.linSysHolder->approach = Approach;
        this->solver.statHolder->kind = 0;
        point = new IterateOwner(&this->ctx);
        point->set(x, z, std::vector<double>(size_t(d.m), 0.0));
        this->solver.stat()->currentIterate = point->it;
    }
    ~AugmentedRun() {
        (void)system()->reset(&this->ctx);
        if (this->solver.stat()) this->solver.stat()->currentIterate = nullptr;
        delete point;
    }
    AugmentedRun(const AugmentedRun&) = delete;
    AugmentedRun& operator=(const AugmentedRun&) = delete;
    // Q as a lower triangle by columns (starts empty: diagonal Q).
    void setQ(std::vector<int32_t> starts, std::vector<int32_t> rows, std::vector<double> values,
              std::vector<double> diag) {
        qStarts = std::move(starts), qRows = std::move(rows), qValues = std::move(values), qDiag = std::move(diag);
        this->model->qColStarts = qStarts.empty() ? nullptr : qStarts.data();
        this->model->qRowIndices = qRows.empty() ? nullptr : qRows.data();
        this->model->qValues = qValues.empty() ? nullptr : qValues.data();
        this->model->qDiagonal = qDiag.data();
    }
    System* system() { return static_cast<System*>(this->solver.linSysHolder->items[Approach]); }
    double value(int32_t position) { return system()->augmentedMatrix->values[position]; }
};

}  // namespace ipmtest

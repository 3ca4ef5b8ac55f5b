#pragma once
// Internal helpers of the iterate and its informations: the sizes and formulation of the
// run, and work vectors from the pool that go back on every way out.
#include <cstdint>

#include "ipm/misc/TvxIpsContext.h"
#include "ipm/model/TvxIpsBuffer.h"
#include "ipm/model/TvxIpsIterate.h"
#include "ipm/model/TvxIpsModelKinds.h"
#include "ipm/solver/TvxIpsBase.h"

namespace Tarvo {

// Sizes of the loaded model and the solver's formulation flags.
struct IterateShape {
    TvxIpsModel* model;
    int32_t kind;
    int32_t flags;
    int32_t n, m, nub, nfree, nlo, N;

    bool selfDual() const { return (flags & kIpsSelfDual) != 0; }
    // The formulation bit, testing 1, 2, 4, 8 in that order; 0 when none is set.
    int32_t formulation() const {
        for (int32_t bit : {kIpsPrimal, kIpsDual, kIpsPrimalDual, kIpsSelfDual})
            if (flags & bit) return bit;
        return 0;
    }
    // Primal-dual or self-dual (the tests that need both x and z interior).
    bool bothSides() const { return formulation() == kIpsPrimalDual || formulation() == kIpsSelfDual; }
    // The conic members; only for kind 2.
    const TvxIpsModelConic& conic() const { return *static_cast<const TvxIpsModelConic*>(model); }
    // Column of boxed column k.
    int32_t boxedColumn(int32_t k) const { return nfree + nlo + k; }
};

// Calls the operation of the solver's formulation (the first of the bits 1, 2, 4, 8 set in
// flags) and returns its result; with none set, TvxFatalError -1 of unit.
template <class Primal, class Dual, class PrimalDual, class SelfDual>
int byFormulation(int32_t flags, const char* unit, int line, Primal&& primal, Dual&& dual, PrimalDual&& primalDual,
                  SelfDual&& selfDual) {
    if (flags & kIpsPrimal) return primal();
    if (flags & kIpsDual) return dual();
    if (flags & kIpsPrimalDual) return primalDual();
    if (flags & kIpsSelfDual) return selfDual();
    ipsFatal(unit, line, -1);
}

// The shape of the run the context belongs to (TvxFatalError -1 without solver or model).
inline IterateShape iterateShape(const TvxIpsContext* ctx) {
    TvxIpsBase* solver = ctx ? ctx->solver : nullptr;
    TvxIpsModel* model = solver && solver->modelHolder ? solver->modelHolder->model : nullptr;
    if (!model) ipsFatal(kTvxIpsIterateUnit, __LINE__, -1);
    return IterateShape{model,      model->kind, solver->flags, model->n,         model->m,
                        model->nub, model->nfree, model->nlo,   model->fullLength};
}

// A double work vector from the context's pool, given back when it goes out of scope.
class PoolVector {
public:
    enum Kind { kPlain, kZeros, kOnes };

    PoolVector(TvxIpsContext* ctx, int64_t length, Kind kind = kPlain)
        : pool_(ctx->buffer), length_(length), kind_(kind) {
        code_ = !pool_ ? -1
                : kind == kOnes ? pool_->getOnesVector(ctx, &data_, length)
                : kind == kZeros ? pool_->getZeroVector(ctx, &data_, length)
                                 : pool_->getVector(ctx, &data_, length);
    }
    ~PoolVector() {
        if (!data_) return;
        if (kind_ == kOnes)
            pool_->putOnesVector(data_, length_);
        else if (kind_ == kZeros)
            pool_->putZeroVector(data_, length_);
        else
            pool_->putVector(data_, length_);
    }
    PoolVector(const PoolVector&) = delete;
    PoolVector& operator=(const PoolVector&) = delete;

    // 0, or the pool's code (-1 without pool).
    int code() const { return code_; }
    double* data() const { return data_; }

private:
    TvxIpsBuffer* pool_;
    double* data_ = nullptr;
    int64_t length_;
    Kind kind_;
    int code_ = 0;
};

}  // namespace Tarvo

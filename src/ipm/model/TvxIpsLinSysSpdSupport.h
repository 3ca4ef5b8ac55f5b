#pragma once
// Helpers shared by the files of the normal-equations system: parameter reads, the model and
// iterate of the run, pooled int vectors and the solver's thread count.
#include <cstdint>
#include <string>

#include "ipm/action/TvxIpsStat.h"
#include "ipm/misc/TvxIpsContext.h"
#include "ipm/misc/TvxParamSet.h"
#include "ipm/model/IterateShape.h"
#include "ipm/model/TvxIpsBuffer.h"
#include "ipm/model/TvxIpsIterate.h"
#include "ipm/model/TvxIpsModelKinds.h"
#include "ipm/solver/TvxIpsBase.h"

namespace Tarvo::spd {

[[noreturn]] inline void fault(int line, int code = -1) { ipsFatal("src/Ips/Model/TvxIpsLinSysSpd", line, code); }

inline int32_t readInt(TvxIpsContext* ctx, const char* name) {
    int32_t v = 0;
    ctx->params->getInteger(name, v);
    return v;
}
inline double readReal(TvxIpsContext* ctx, const char* name) {
    double v = 0;
    ctx->params->getNumber(name, v);
    return v;
}
inline int32_t readYesNo(TvxIpsContext* ctx, const char* name) {
    std::string v;
    ctx->params->getString(name, v);
    return v == "YES" ? 1 : 0;
}

// The loaded model (linear view; kinds 0..2), TvxFatalError -1 when there is none.
inline TvxIpsModelLinear* linearModel(const TvxIpsContext* ctx) {
    TvxIpsBase* solver = ctx ? ctx->solver : nullptr;
    TvxIpsModel* model = solver && solver->modelHolder ? solver->modelHolder->model : nullptr;
    if (!model || model->kind < kIpsModelLinear || model->kind > kIpsModelConic) fault(__LINE__);
    return static_cast<TvxIpsModelLinear*>(model);
}

// The iterate of the current statistics action, TvxFatalError -1 when there is none.
inline TvxIpsIterate* currentIterate(const TvxIpsContext* ctx) {
    TvxIpsStat* stat = ctx->solver ? ctx->solver->currentStat() : nullptr;
    if (!stat || !stat->currentIterate) fault(__LINE__);
    return stat->currentIterate;
}

// The statistics action holds a recorded best iterate.
inline bool hasBestIterate(const TvxIpsContext* ctx) {
    TvxIpsStat* stat = ctx->solver ? ctx->solver->currentStat() : nullptr;
    return stat && stat->bestIterate && stat->bestIterate->tag != 6;
}

// An information of the current iterate: its code, else -1 for a status other than 10002.
template <class Info>
int iterateInfo(TvxIpsContext* ctx, int32_t index, Info** out, int32_t* status) {
    const int code = currentIterate(ctx)->getInfoAs(index, out, ctx, status);
    if (code != 0) return code;
    return *status == kIpsStatusNormal ? 0 : -1;
}

// Work of a forming step (multiply-adds and entries moved, as rowWorkADAt counts them) that
// a thread must have to pay: some 1 ms (fit2d's 1e6 take 2 ms on one thread), against the
// tens of microseconds of waking a thread of the run's team and of waiting for the slowest
// one at the end.
inline constexpr double kProductWorkPerThread = 5e5;

// The solver's thread count (at least 1).
int32_t solverThreads(const TvxIpsContext* ctx);
// The team of the run's parallel steps (0 before the back end chose it).
int32_t runTeam(const TvxIpsContext* ctx);

// An int work vector from the pool, given back on every way out.
class PoolInts {
public:
    PoolInts(TvxIpsContext* ctx, int64_t length) : pool_(ctx->buffer), length_(length) {
        code_ = pool_ ? pool_->getIntVector(ctx, &data_, length) : -1;
    }
    ~PoolInts() {
        if (data_) pool_->putIntVector(data_, length_);
    }
    PoolInts(const PoolInts&) = delete;
    PoolInts& operator=(const PoolInts&) = delete;
    int code() const { return code_; }
    int32_t* data() const { return data_; }

private:
    TvxIpsBuffer* pool_;
    int32_t* data_ = nullptr;
    int64_t length_;
    int code_ = 0;
};

// A pooled double vector that raises TvxFatalError with the pool's code when it cannot be had.
// unit: the source the failure names (the system using the vector).
struct Work : PoolVector {
    Work(TvxIpsContext* ctx, int64_t length, Kind kind = kPlain, const char* unit = "src/Ips/Model/TvxIpsLinSysSpd")
        : PoolVector(ctx, length, kind) {
        if (code() != 0) ipsFatal(unit, __LINE__, code());
    }
};
struct WorkInts : PoolInts {
    WorkInts(TvxIpsContext* ctx, int64_t length) : PoolInts(ctx, length) {
        if (code() != 0) fault(__LINE__, code());
    }
};

}  // namespace Tarvo::spd

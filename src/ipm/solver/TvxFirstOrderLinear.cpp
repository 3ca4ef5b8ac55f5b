// The protocol shared by the first-order solvers of linear models: holders, load, start,
// resets, the model's linear data and the Newton-system solve with supplied diagonals.
#include "ipm/solver/TvxFirstOrderLinear.h"

#include "core/RunControl.h"
#include "ipm/action/TvxIpsDirect.h"
#include "ipm/action/TvxIpsDisp.h"
#include "ipm/action/TvxIpsFree.h"
#include "ipm/action/TvxIpsMerit.h"
#include "ipm/action/TvxIpsStart.h"
#include "ipm/action/TvxIpsStat.h"
#include "ipm/action/TvxIpsStgy.h"
#include "ipm/action/TvxIpsStop.h"
#include "ipm/action/TvxIpsUpdate.h"
#include "ipm/misc/TvxClock.h"
#include "ipm/misc/TvxIpsContext.h"
#include "ipm/model/TvxIpsIterate.h"
#include "ipm/model/TvxIpsLinSys.h"
#include "ipm/model/TvxIpsModelKinds.h"
#include "ipm/solver/TvxIps.h"

namespace Tarvo {
namespace {

// The model kinds the first-order solvers load: their linear data is all they read.
const TvxIpsModelFactory kLinearModelFactories[3] = {createIpsModelLinear, createIpsModelQuadratic, nullptr};

constexpr int32_t kMainLoopPrimalDual = kIpsMainLoop | kIpsPrimalDual;
constexpr int32_t kApproachRetries = 3;

}  // namespace

TvxFirstOrderLinear::TvxFirstOrderLinear(TvxIpsContext* context) : TvxIpsBase(context) {
    modelFactories = kLinearModelFactories;
}

TvxFirstOrderLinear::~TvxFirstOrderLinear() { freeEveryHolder(); }

int TvxFirstOrderLinear::createHolders() {
    return createIpsHolderSet(*this, builtInIpsActionKinds(), false, true);
}

int TvxFirstOrderLinear::freeHolders() {
    freeEveryHolder();
    return 0;
}

int TvxFirstOrderLinear::readSolverParams() {
    const int code = TvxIpsBase::readSolverParams();
    if (code == 0) flags = kMainLoopPrimalDual;
    return code;
}

int TvxFirstOrderLinear::loadModel(int32_t kind, const TvxIpsModelDataLinear* data) {
    int code = readSolverParams();
    if (code == 0) code = ipsStatusOf([&] { return TvxIpsBase::loadModel(kind, data); });
    if (code == 0) code = ipsStatusOf([&] { return selectIpsStandardActions(*this, true); });
    if (code != 0) status = code;
    return code;
}

int TvxFirstOrderLinear::computeStart() {
    startClock->startAll();
    if (ctx->ctrlC) ctx->ctrlC->install();
    TvxIpsStat* stat = currentStat();
    const int code = computeStartingPoint(this, stat ? stat->currentIterate : nullptr);
    startClock->stopRunning();
    return code;
}

int TvxFirstOrderLinear::iterate() { return flags > 0 && (flags & kIpsMainLoop) ? runMainLoop() : 0; }

int TvxFirstOrderLinear::resetActions() {
    int code = linSysHolder ? resetIpsLinSysHolder(linSysHolder, ctx) : 0;
    if (code == 0) code = resetFree();
    if (code == 0) code = resetStart();
    if (code == 0) code = resetStop();
    if (code == 0) code = resetStat();
    if (code == 0) code = resetDisp();
    if (code == 0) code = resetMerit();
    if (code == 0) code = resetUpdate();
    if (code == 0) code = resetRefine();
    if (code == 0) code = resetDirect();
    if (code == 0) code = resetStgy();
    if (code == 0) code = releaseModel();
    return code;
}

FirstOrderModel TvxFirstOrderLinear::linearData(const char* unit) const {
    TvxIpsModel* model = modelHolder ? modelHolder->model : nullptr;
    auto* linear = dynamic_cast<TvxIpsModelLinear*>(model);
    if (!linear || !linear->matrix) ipsFatal(unit, __LINE__, -1);
    FirstOrderModel d;
    d.m = linear->m;
    d.n = linear->n;
    d.nfree = linear->nfree;
    d.nup = linear->nub;
    d.nlow = d.n - d.nfree - d.nup;
    d.A = linear->matrix;
    d.At = linear->matrixTranspose;
    d.c = linear->c;
    d.b = linear->b;
    d.u = linear->u;
    d.objConstant = linear->objConstant;
    return d;
}

TvxIpsIterate& TvxFirstOrderLinear::workingIterate(const char* unit) const {
    TvxIpsStat* stat = currentStat();
    if (!stat || !stat->currentIterate) ipsFatal(unit, __LINE__, -1);
    return *stat->currentIterate;
}

int TvxFirstOrderLinear::solveWithDiagonals(TvxIpsLinSysHolder* holder, const double* primalDiagonal,
                                            const double* dualDiagonal, const double* rhs, double* sol,
                                            int32_t* solveStatus) {
    for (int32_t attempt = 0;; ++attempt) {
        TvxIpsLinSys* system = holder ? holder->current() : nullptr;
        if (!system) return -1;
        if (!system->initialised)
            if (const int code = system->initialize(ctx)) return code;
        system->upperLeftDiag = primalDiagonal;
        system->lowerRightDiag = dualDiagonal;
        const int code = system->solve(ctx, rhs, 1, sol, solveStatus, 1);
        if (code != 0 || *solveStatus != kIpsStatusRetry || attempt + 1 >= kApproachRetries) return code;
    }
}

// ---- Factories ------------------------------------------------------------------------------

int createSsn(TvxIpsBase** out, TvxIpsContext* ctx) { return createSolverOnContext<TvxSsn>(out, ctx); }
int createIcs(TvxIpsBase** out, TvxIpsContext* ctx) { return createSolverOnContext<TvxIcs>(out, ctx); }
int createDrs(TvxIpsBase** out, TvxIpsContext* ctx) { return createSolverOnContext<TvxDrs>(out, ctx); }

}  // namespace Tarvo

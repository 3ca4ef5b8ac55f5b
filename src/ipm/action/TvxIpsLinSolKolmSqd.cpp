#include "ipm/action/TvxIpsLinSolKolmSqd.h"

#include <algorithm>
#include <cmath>

#include "ipm/algebra/IpsObjects.h"
#include "ipm/algebra/TvxMatCmp.h"
#include "ipm/misc/TvxIpsContext.h"
#include "ipm/misc/TvxParamSet.h"

namespace Tarvo {
namespace {

double readParam(TvxIpsContext* ctx, const char* name, double fallback) {
    double v = fallback;
    if (ctx && ctx->params) ctx->params->getNumber(name, v);
    return v;
}

}  // namespace

TvxIpsLinSolKolmSqd::TvxIpsLinSolKolmSqd()
    : TvxIpsLinSolKolmSid("Kolm symmetric quasi-definite solver", kLinSolQuasiDefinite) {
    control.kind = 0;
    control.llt = 0;
    workspaceMemory = 25000;
}

int TvxIpsLinSolKolmSqd::setControlDefaults(TvxIpsContext* ctx) {
    if (indefinite || staticPivotingDisabled) {
        (void)TvxIpsLinSolKolmSid::setControlDefaults(ctx);
        control.kind = 1;
        control.sidOptions[0] = 1;
        control.sidOptions[1] = 16;
        control.smallPivot = 1e-20;
        control.staticPivotTolerance = std::fabs(readParam(ctx, "Ips/Model/LinSys/StaticPivotTol", 0.0));
        control.sidTolerances[0] = 1e-4;
        control.sidTolerances[1] = 1e-7;
    } else {
        (void)TvxIpsLinSolKolmSpd::setControlDefaults(ctx);
        control.kind = 0;
        control.llt = 0;
        const double x = readParam(ctx, "Ips/Model/LinSys/SkipPivotTol", 0.0);
        if (x != 0.0) {
            control.skipPivotTolerance = std::fabs(x);
            control.skipPivotParameter = -std::fabs(x);
        }
    }
    control.oneBased = 1;
    control.orderingMethod = -1;
    control.heuristicLevel = 1;
    control.realOption = 1.0;
    control.sizeOptions[0] = 32;
    control.sizeOptions[1] = 256;
    control.workspaceSize = workspaceMemory;
    return 0;
}

int TvxIpsLinSolKolmSqd::useIndefinitePivoting(TvxIpsContext* ctx) {
    if (indefinite) return 0;
    indefinite = 1;
    return setControlDefaults(ctx);
}

int TvxIpsLinSolKolmSqd::enableDelayedPivoting(TvxIpsContext* ctx) {
    staticPivotingDisabled = 1;
    return setControlDefaults(ctx);
}

int TvxIpsLinSolKolmSqd::lowerPivotThreshold() {
    if (!(control.skipPivotTolerance > 1e-9)) return 0;
    control.skipPivotTolerance /= 10;
    if (control.llt == 0) control.skipPivotParameter /= 10;
    return 1;
}

double TvxIpsLinSolKolmSqd::staticPivotFor(double x, const TvxMatCmp& matrix) {
    if (x >= 0) return x;
    double tolerance = -x, largest = 0.0;
    for (int32_t j = 0; j < matrix.cols; ++j)
        for (int32_t p = matrix.starts[j]; p < matrix.starts[j + 1]; ++p)
            if (matrix.indices[p] == j) largest = std::max(largest, std::fabs(matrix.values[p]));
    if (largest > 1e18) tolerance = std::min(tolerance, 1e-12);
    return tolerance;
}

int TvxIpsLinSolKolmSqd::factorize(TvxIpsContext* ctx, TvxMatCmp* matrix, int32_t* status) {
    if (indefinite || staticPivotingDisabled) {
        control.staticPivotTolerance =
            staticPivotingDisabled ? 0.0 : staticPivotFor(readParam(ctx, "Ips/Model/LinSys/StaticPivotTol", 0.0), *matrix);
        return TvxIpsLinSolKolmSid::factorize(ctx, matrix, status);
    }
    runFactorization(matrix, 0.0, status, ctx);
    growWorkspace();
    return memoryCode();
}

int TvxIpsLinSolKolmSqd::solve(TvxIpsContext* ctx, TvxMatCmp* matrix, const double* rhs, int32_t nrhs,
                               double* solution, int32_t solveKind, int32_t* status) {
    control.parallelSolve = 1;
    if (indefinite || staticPivotingDisabled)
        return TvxIpsLinSolKolmSid::solve(ctx, matrix, rhs, nrhs, solution, solveKind, status);
    return TvxIpsLinSolKolmSpd::solve(ctx, matrix, rhs, nrhs, solution, solveKind, status);
}

int createKolmSqdLinSol(TvxIpsLinSol** out) {
    TvxIpsLinSolKolmSqd* object = nullptr;
    const int code = createObject(&object);
    *out = object;
    return code;
}

}  // namespace Tarvo

// The augmented systems' shared part: the matrix, its pattern and the position arrays.
#include "ipm/model/TvxIpsLinSysAugmented.h"

#include <algorithm>
#include <climits>

#include "ipm/action/TvxIpsLinSol.h"
#include "ipm/algebra/IpsObjects.h"
#include "ipm/algebra/TvxMatCmp.h"
#include "ipm/model/TvxIpsLinSysSpdSupport.h"

namespace Tarvo {

TvxIpsLinSysAugmented::TvxIpsLinSysAugmented(TvxIpsLinSysHolder* owner, int32_t approachCode, int32_t kind,
                                             const char* unit)
    : TvxIpsLinSys(owner, approachCode, kind), unit_(unit) {
    const int code = createEmptyMatCmp(&augmentedMatrix, nullptr);
    if (code != 0) {
        releaseLinSol(nullptr);
        ipsFatal(unit_, __LINE__, code);
    }
}

TvxIpsLinSysAugmented::~TvxIpsLinSysAugmented() {
    freePositions();
    destroyAndFreeObject(&augmentedMatrix);
}

void TvxIpsLinSysAugmented::freePositions() {
    for (int32_t** p : {&diagPositions, &quadPositions, &constraintPositions, &dualDiagPositions}) ipsFreeArray(*p);
    primalDim = quadEntryCount = constraintEntryCount = dualDim = 0;
}

int TvxIpsLinSysAugmented::free(TvxIpsContext*) {
    destroyAndFreeObject(&augmentedMatrix);
    return 0;
}

int TvxIpsLinSysAugmented::resetHook(TvxIpsContext*) {
    if (augmentedMatrix) augmentedMatrix->clear();
    freePositions();
    return 0;
}

int TvxIpsLinSysAugmented::analyze(TvxIpsContext* ctx, int32_t* status) {
    if (!linSol) return -1;
    const int code = linSol->analyze(ctx, augmentedMatrix, status, ordering);
    if (code != 0) return code;
    ipsFreeArray(ordering);
    orderingLength = 0;
    return 0;
}

int TvxIpsLinSysAugmented::buildPattern(TvxIpsContext* ctx, bool dualDiagonal) {
    TvxIpsModelLinear* model = spd::linearModel(ctx);
    if (model->kind != kIpsModelLinear && model->kind != kIpsModelQuadratic) ipsFatal(unit_, __LINE__, -1);
    const auto* quad =
        model->kind == kIpsModelQuadratic ? static_cast<const TvxIpsModelQuadratic*>(model) : nullptr;
    const int32_t n = model->n, m = model->m;
    const TvxMatCmp& A = *model->matrix;
    const int32_t* qs = quad ? quad->qColStarts : nullptr;
    int64_t qOff = 0;
    if (qs) {
        // Every non-empty column of Q must start with its diagonal entry.
        for (int32_t j = 0; j < n; ++j) {
            if (qs[j + 1] > qs[j] && quad->qRowIndices[qs[j]] != j) ipsFatal(unit_, __LINE__, -1);
            qOff += qs[j + 1] - qs[j] - (qs[j + 1] > qs[j] ? 1 : 0);
        }
    }
    const int64_t nnzA = A.starts[n];
    const int64_t total = qOff + nnzA + n + (dualDiagonal ? m : 0);
    if (total > INT32_MAX) return -2;
    freePositions();
    int code = augmentedMatrix->resize(n + m, n + m, int32_t(total));
    if (code != 0) return code;
    double* values = augmentedMatrix->values;
    std::fill_n(values, total, 0.0);
    int32_t* start = augmentedMatrix->starts;
    int32_t* rows = augmentedMatrix->indices;
    auto alloc = [&](int32_t** p, int64_t count) {
        *p = ipsAllocArray<int32_t>(std::max<int64_t>(count, 1));
        return *p != nullptr;
    };
    if (!alloc(&diagPositions, n) || !alloc(&constraintPositions, nnzA) || (dualDiagonal && !alloc(&dualDiagPositions, m)))
        return -2;
    const bool withQ = qOff > 0;
    if (withQ && !alloc(&quadPositions, qs[n])) return -2;
    primalDim = n;
    dualDim = dualDiagonal ? m : 0;
    constraintEntryCount = int32_t(nnzA);
    quadEntryCount = withQ ? qs[n] : 0;
    int32_t p = 0;
    for (int32_t j = 0; j < n; ++j) {
        start[j] = p;
        if (withQ && qs[j + 1] > qs[j]) {
            for (int32_t k = qs[j]; k < qs[j + 1]; ++k) {
                if (quad->qRowIndices[k] == j) diagPositions[j] = p;
                quadPositions[k] = p;
                rows[p++] = quad->qRowIndices[k];
            }
        } else {
            diagPositions[j] = p;
            rows[p++] = j;
        }
        for (int32_t k = A.starts[j]; k < A.starts[j + 1]; ++k) {
            constraintPositions[k] = p;
            rows[p++] = A.indices[k] + n;
        }
    }
    for (int32_t k = 0; k < m; ++k) {
        start[n + k] = p;
        if (!dualDiagonal) continue;
        dualDiagPositions[k] = p;
        rows[p++] = n + k;
    }
    start[n + m] = p;
    if (quad) {
        if (withQ) {
            for (int32_t k = 0; k < quadEntryCount; ++k) values[quadPositions[k]] = -quad->qValues[k];
        } else if (quad->qDiagonal) {
            for (int32_t j = 0; j < n; ++j) values[diagPositions[j]] = -quad->qDiagonal[j];
        }
    }
    writeConstraints(*model, nullptr);
    return 0;
}

void TvxIpsLinSysAugmented::writeConstraints(const TvxIpsModelLinear& model, const double* s) {
    const TvxMatCmp& A = *model.matrix;
    double* values = augmentedMatrix->values;
    for (int32_t j = 0; j < model.n; ++j)
        for (int32_t k = A.starts[j]; k < A.starts[j + 1]; ++k)
            values[constraintPositions[k]] = s ? A.values[k] * s[j] : A.values[k];
}

}  // namespace Tarvo

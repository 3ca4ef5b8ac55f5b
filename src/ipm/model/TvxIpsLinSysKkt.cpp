// The reduced KKT system: construction, parameters, set-up of K's pattern, analysis,
// factorisation with its recovery, and the solve with the expansion to the full direction.
#include "ipm/model/TvxIpsLinSysKkt.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "ipm/action/TvxIpsLinSol.h"
#include "ipm/algebra/IpsObjects.h"
#include "ipm/algebra/MathLibrary.h"
#include "ipm/algebra/TvxMatCmp.h"
#include "ipm/model/TvxIpsIterateInfo.h"
#include "ipm/model/TvxIpsLinSysKktSupport.h"
#include "ipm/model/TvxIpsLinSysSpdSupport.h"

namespace Tarvo {

using kkt::fault;

namespace {

constexpr const char* kRegUL = "Ips/Model/LinSysSqdReducedKKT/RegUL";
constexpr const char* kRegLR = "Ips/Model/LinSysSqdReducedKKT/RegLR";

const char* factorName(TvxIpsLinSol* solver) {
    const char* name = "";
    if (solver) solver->factorTypeName(&name);
    return name ? name : "";
}

bool isLblt(TvxIpsLinSol* solver) { return std::strcmp(factorName(solver), "LBLT") == 0; }

// Off-diagonal entries of a lower triangle by columns.
int64_t offDiagonalCount(const int32_t* starts, const int32_t* rows, int32_t n) {
    int64_t count = 0;
    for (int32_t j = 0; j < n; ++j)
        for (int32_t p = starts[j]; p < starts[j + 1]; ++p) count += rows[p] != j ? 1 : 0;
    return count;
}

int32_t* allocPositions(int64_t count) {
    int32_t* p = ipsAllocArray<int32_t>(std::max<int64_t>(count, 1));
    if (!p) fault(__LINE__, -2);
    return p;
}

}  // namespace

void reciprocalInPlace(int32_t n, double* v) {
    for (int32_t i = 0; i < n; ++i) v[i] = 1.0 / v[i];
}

void scaleMatrixColumns(int32_t ncols, double* values, const int32_t* colStart, const int32_t* colEnd,
                        const double* factor) {
    for (int32_t c = 0; c < ncols; ++c) {
        if (factor[c] == 1.0) continue;
        for (int32_t p = colStart[c]; p < colEnd[c]; ++p) values[p] *= factor[c];
    }
}

TvxIpsLinSysSqdReducedKKT::TvxIpsLinSysSqdReducedKKT(TvxIpsLinSysHolder* owner, int32_t approachCode, int32_t kind)
    : TvxIpsLinSysSpd(owner, approachCode, kind) {
    const int code = createEmptyMatCmp(&kktMatrix, nullptr);
    if (code != 0) {
        releaseLinSol(nullptr);
        fault(__LINE__, code);
    }
}

TvxIpsLinSysSqdReducedKKT::~TvxIpsLinSysSqdReducedKKT() {
    freePositions();
    destroyAndFreeObject(&kktMatrix);
    destroyAndFreeObject(&denseQ);
    ipsFreeArray(denseScale_);
}

int TvxIpsLinSysSqdReducedKKT::declareParameters(TvxParams& p) {
    p.setCurrentCategory("Ips/Model/LinSysSqdReducedKKT");
    const std::string s = "Ips/Model/LinSysSqdReducedKKT/";
    int code = p.declareIntegerRange(s + "Scaling", "", 0, 2, 0, "");
    if (code == 0) code = p.declareNumberRange(s + "RegUL", "", 0.0, 0, 1.0, 1, 0.0004, "");
    if (code == 0) code = p.declareNumberRange(s + "RegLR", "", 0.0, 0, 1.0, 1, 0.0004, "");
    if (code == 0) code = p.declareNumberRange(s + "SqdLRTol", "", 0.0, 0, 1.0, 1, 1e-6, "");
    if (code == 0) code = p.declareIntegerRange(s + "PivotSetting", "", 0, 5, 2, "");
    if (code == 0) code = p.declareIntegerRange(s + "RegType", "", 0, 2, 2, "");
    if (code == 0) code = p.declareIntegerRange(s + "MaxResets", "", 0, 10, 0, "");
    if (code == 0) code = p.declareNumberRange(s + "EnableCondiNumBasedRegMuTol", "", 1e-20, 0, 1e20, 0, 1e-4, "");
    if (code == 0) code = p.declareIntegerRange(s + "MatrixRepartition", "", 0, 1, 1, "");
    return code;
}

int createIpsLinSysSqdReducedKKT(TvxIpsLinSys** out, TvxIpsContext*, TvxIpsLinSysHolder* holder, int32_t approach,
                                 int32_t kind) {
    TvxIpsLinSysSqdReducedKKT* system = nullptr;
    const int code = createObject(&system, holder, approach, kind);
    *out = system;
    return code;
}

// ---- Blocks as the base holds them ------------------------------------------------------------

const TvxMatCmp& TvxIpsLinSysSqdReducedKKT::denseCols() const { return *denseColumns; }

const TvxMatCmp& TvxIpsLinSysSqdReducedKKT::sparseA(const TvxIpsModelLinear* model) const {
    return denseColumns && denseColumns->cols > 0 ? *sparseCols : *model->matrix;
}

const TvxMatCmp& TvxIpsLinSysSqdReducedKKT::sparseAt(const TvxIpsModelLinear* model) const {
    return denseColumns && denseColumns->cols > 0 ? *sparseColsT : *matrixRows(model);
}

void TvxIpsLinSysSqdReducedKKT::freePositions() {
    for (int32_t** p : {&denseDiagPos, &qEntryPos, &aEntryPos, &mEntryPos, &mDiagPos}) ipsFreeArray(*p);
    denseBlockSize = numQDEntries = numADEntries = numMEntries = numMColumns = 0;
}

// ---- Set-up --------------------------------------------------------------------------------

// Q restricted to the dense list, renumbered to list positions, lower triangle by columns
// with the diagonal first in every non-empty column.
int TvxIpsLinSysSqdReducedKKT::buildDenseQ(TvxIpsContext* ctx, TvxIpsModelLinear* model) {
    destroyAndFreeObject(&denseQ);
    const auto* quad = static_cast<const TvxIpsModelQuadratic*>(model);
    const int32_t n = model->n, nd = model->numDenseCols;
    std::vector<int32_t> position(size_t(n), -1);
    for (int32_t k = 0; k < nd; ++k) position[size_t(model->denseCols[k])] = k;
    struct Entry {
        int32_t row, col;
        double value;
    };
    std::vector<Entry> entries;
    for (int32_t j = 0; j < n; ++j) {
        const int32_t cj = position[size_t(j)];
        if (cj < 0) continue;
        for (int32_t p = quad->qColStarts[j]; p < quad->qColStarts[j + 1]; ++p) {
            const int32_t ri = position[size_t(quad->qRowIndices[p])];
            if (ri < 0) continue;
            entries.push_back({std::max(ri, cj), std::min(ri, cj), quad->qValues[p]});
        }
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.col != b.col ? a.col < b.col : a.row < b.row;
    });
    const int code = createMatCmp(&denseQ, nd, nd, int32_t(entries.size()), ctx ? ctx->matrixOwner : nullptr, 1);
    if (code != 0) return code;
    std::fill_n(denseQ->starts, nd + 1, 0);
    for (size_t k = 0; k < entries.size(); ++k) {
        denseQ->indices[k] = entries[k].row;
        denseQ->values[k] = entries[k].value;
        ++denseQ->starts[entries[k].col + 1];
    }
    for (int32_t j = 0; j < nd; ++j) denseQ->starts[j + 1] += denseQ->starts[j];
    return 0;
}

int TvxIpsLinSysSqdReducedKKT::setUp(TvxIpsContext* ctx) {
    repartitionCount = regResetCount = 0;
    splitDenseColumns = 1;  // the base only splits the lists: K holds the dense block itself
    int code = TvxIpsLinSysSpd::setUp(ctx);
    if (code != 0) return code;
    return ipsStatusOf([&]() -> int {
        TvxIpsModelLinear* model = kkt::linearModel(ctx);
        kktScalingMode = kkt::readInt(ctx, "Ips/Model/LinSysSqdReducedKKT/Scaling");
        regUL = kkt::readReal(ctx, kRegUL);
        regLR = kkt::readReal(ctx, kRegLR);
        sqdLRTol = kkt::readReal(ctx, "Ips/Model/LinSysSqdReducedKKT/SqdLRTol");
        regType = regUL != 0 && regLR != 0 ? kkt::readInt(ctx, "Ips/Model/LinSysSqdReducedKKT/RegType") : -1;
        kktPivotSetting = kkt::readInt(ctx, "Ips/Model/LinSysSqdReducedKKT/PivotSetting");
        if ((kktPivotSetting == 1 || regType == -1) && linSol && linSol->usesIndefinitePivoting() == 0) {
            const int rc = linSol->useIndefinitePivoting(ctx);
            if (rc != 0) return rc;
        }
        if (kktScalingMode == 2) {
            scalingMode = 0;
            ipsFreeArray(rhsScale);
            ipsFreeArray(solScale);
        }
        if (model->kind != kIpsModelLinear && model->kind != kIpsModelQuadratic) fault(__LINE__);
        const int32_t m = model->m, nd = denseCols().cols;
        const TvxMatCmp& AD = denseCols();
        const TvxMatCmp& M = *normalMatrix;
        // Q_D goes into K only when Q has entries off its diagonal.
        destroyAndFreeObject(&denseQ);
        if (model->kind == kIpsModelQuadratic) {
            const auto* quad = static_cast<const TvxIpsModelQuadratic*>(model);
            if (quad->qColStarts && offDiagonalCount(quad->qColStarts, quad->qRowIndices, model->n) > 0) {
                const int rc = buildDenseQ(ctx, model);
                if (rc != 0) return rc;
            }
        }
        const int32_t mCols = M.cols;
        const int64_t adEntries = nd > 0 ? AD.starts[nd] : 0;
        const int64_t mEntries = mCols > 0 ? M.starts[mCols] : 0;
        const int64_t qEntries = denseQ ? denseQ->starts[nd] : 0;
        const int64_t qOff = denseQ ? offDiagonalCount(denseQ->starts, denseQ->indices, nd) : 0;
        const int64_t total = adEntries + nd + mEntries + qOff;
        if (total > INT32_MAX || int64_t(nd) + m > INT32_MAX) return -2;
        freePositions();
        int rc = kktMatrix->resize(nd + m, nd + m, int32_t(total));
        if (rc != 0) return rc;
        denseBlockSize = nd;
        numADEntries = int32_t(adEntries);
        numMEntries = int32_t(mEntries);
        numMColumns = mCols;
        numQDEntries = int32_t(qEntries);
        denseDiagPos = allocPositions(nd);
        qEntryPos = allocPositions(qEntries);
        aEntryPos = allocPositions(adEntries);
        mEntryPos = allocPositions(mEntries);
        mDiagPos = allocPositions(mCols);
        int32_t* starts = kktMatrix->starts;
        int32_t* rows = kktMatrix->indices;
        int32_t at = 0;
        for (int32_t j = 0; j < nd; ++j) {
            starts[j] = at;
            const int32_t q0 = denseQ ? denseQ->starts[j] : 0, q1 = denseQ ? denseQ->starts[j + 1] : 0;
            if (q1 > q0) {
                if (denseQ->indices[q0] != j) fault(__LINE__);  // a column must start at its diagonal
                for (int32_t p = q0; p < q1; ++p) {
                    if (p == q0) denseDiagPos[j] = at;
                    qEntryPos[p] = at;
                    rows[at++] = denseQ->indices[p];
                }
            } else {
                denseDiagPos[j] = at;
                rows[at++] = j;
            }
            for (int32_t p = AD.starts[j]; p < AD.starts[j + 1]; ++p) {
                aEntryPos[p] = at;
                rows[at++] = AD.indices[p] + nd;
            }
        }
        const int32_t denseEntries = at;
        for (int32_t i = 0; i < mCols; ++i) {
            starts[nd + i] = M.starts[i] + denseEntries;
            mDiagPos[i] = -1;
            for (int32_t p = M.starts[i]; p < M.starts[i + 1]; ++p) {
                mEntryPos[p] = denseEntries + p;
                rows[denseEntries + p] = M.indices[p] + nd;
                if (M.indices[p] == i) mDiagPos[i] = denseEntries + p;
            }
            if (mDiagPos[i] < 0) fault(__LINE__);  // every column of M holds its diagonal
        }
        for (int32_t i = mCols; i < m; ++i) starts[nd + i] = denseEntries + int32_t(mEntries);
        starts[nd + m] = int32_t(total);
        // Initial values: -Q_D (or -q_D on the diagonal), A_D; the forming writes the rest.
        double* values = kktMatrix->values;
        std::fill_n(values, total, 0.0);
        if (model->kind == kIpsModelQuadratic) {
            if (denseQ) {
                for (int64_t p = 0; p < qEntries; ++p) values[qEntryPos[p]] = -denseQ->values[p];
            } else if (qDiagDense) {
                for (int32_t j = 0; j < nd; ++j) values[denseDiagPos[j]] = -qDiagDense[j];
            }
        }
        restoreDenseColumns();
        // The base adds no diagonal terms of its own to M.
        diagTol = 0.0;
        reg = 0.0;
        zeroDiagTol = 0.0;
        ipsFreeArray(denseScale_);
        denseScaleLength_ = std::max(nd, 1);
        denseScale_ = ipsAllocArray<double>(denseScaleLength_);
        if (!denseScale_) return -2;
        std::fill_n(denseScale_, denseScaleLength_, 1.0);
        return 0;
    });
}

void TvxIpsLinSysSqdReducedKKT::restoreDenseColumns() {
    const TvxMatCmp& AD = denseCols();
    for (int32_t p = 0; p < numADEntries; ++p) kktMatrix->values[aEntryPos[p]] = AD.values[p];
}

int TvxIpsLinSysSqdReducedKKT::resetHook(TvxIpsContext* ctx) {
    const int code = TvxIpsLinSysSpd::resetHook(ctx);
    if (code != 0) return code;
    if (kktMatrix) kktMatrix->clear();
    freePositions();
    return 0;
}

int TvxIpsLinSysSqdReducedKKT::free(TvxIpsContext*) {
    destroyAndFreeObject(&kktMatrix);
    return 0;
}

// ---- Regularisation changes ----------------------------------------------------------------

namespace {

void writeBack(TvxIpsContext* ctx, double ul, double lr) {
    if (!ctx || !ctx->params) return;
    (void)ctx->params->setNumber(kRegUL, ul, 1, 0);
    (void)ctx->params->setNumber(kRegLR, lr, 1, 0);
}

}  // namespace

int TvxIpsLinSysSqdReducedKKT::increaseRegularization(TvxIpsContext* ctx) {
    if (regLR < 1e-16) regUL = regLR = 0.0004;
    else if (regLR < 0.001) regUL = regLR = 0.001;
    else return 0;
    writeBack(ctx, regUL, regLR);
    return 1;
}

int TvxIpsLinSysSqdReducedKKT::reviseRegularization(TvxIpsContext* ctx) {
    if (regLR < 1e-16) regUL = regLR = 0.0004;
    else if (regLR > 1e-5) regUL = regLR = 1e-5;
    else return 0;
    writeBack(ctx, regUL, regLR);
    return 1;
}

// ---- Analysis and factorisation ------------------------------------------------------------

int TvxIpsLinSysSqdReducedKKT::analyze(TvxIpsContext* ctx, int32_t* status) {
    if (!linSol) return -1;
    const int code = linSol->analyze(ctx, kktMatrix, status, ordering);
    if (code != 0) return code;
    ipsFreeArray(ordering);
    orderingLength = 0;
    linSol->reorderSplit = 0;
    return 0;
}

int TvxIpsLinSysSqdReducedKKT::rebuildSolver(TvxIpsContext* ctx) {
    if (!linSol || !holder) return -1;
    int code = keepOrdering(ctx, linSol->permutation(), kktMatrix->cols);
    if (code != 0) return code;
    releaseLinSol(ctx);
    code = createIpsLinSol(this, holder->kinds[5]);
    if (code != 0) return code;
    if (!linSol) return -1;
    code = linSol->useIndefinitePivoting(ctx);
    if (code != 0) return code;
    linSol->initialised = 1;
    return linSol->hasInit() == 1 ? linSol->init(ctx) : 0;
}

int TvxIpsLinSysSqdReducedKKT::rebuildAndFactorize(TvxIpsContext* ctx, int32_t* status) {
    int code = rebuildSolver(ctx);
    if (code != 0) return code;
    code = linSol->analyze(ctx, kktMatrix, status, ordering);
    if (code != 0) return code;
    return linSol->factorize(ctx, kktMatrix, status);
}

int TvxIpsLinSysSqdReducedKKT::reanalyze(TvxIpsContext* ctx, int32_t*) {
    int32_t status = 0;
    return rebuildAndFactorize(ctx, &status);
}

int TvxIpsLinSysSqdReducedKKT::factorize(TvxIpsContext* ctx, int32_t* status) {
    if (!linSol) return -1;
    if ((kktPivotSetting == 3 || kktPivotSetting == 5) && ctx->solver && ctx->solver->iterating &&
        spd::hasBestIterate(ctx) && linSol->usesIndefinitePivoting() == 0) {
        const int code = rebuildAndFactorize(ctx, status);
        if (code != 0) return code;
        failedImprovementStreak = 0;
    }
    int code = linSol->factorize(ctx, kktMatrix, status);
    if (code != 0) return code;
    if (*status == kIpsNoRecovery && !isLblt(linSol)) {
        code = refactorIfNeeded(ctx, kktMatrix, status);
        if (code != 0) return code;
    }
    const bool recover = *status == kIpsFactorizationFailed || (*status == kIpsNoRecovery && !isLblt(linSol));
    if (!recover) return 0;
    if (kktPivotSetting >= 2 && !isLblt(linSol)) {
        code = rebuildAndFactorize(ctx, status);
        if (code != 0) return code;
        ++refineOutcomeCount;
        failedImprovementStreak = 0;
        return 0;
    }
    if (std::strcmp(linSol->name, "Kolm") == 0 && kktPivotSetting >= 4 && linSol->usesIndefinitePivoting() == 1 &&
        linSol->isDelayedPivoting() == 0)
        return linSol->enableDelayedPivoting(ctx);
    for (int32_t attempt = 0; attempt < 3; ++attempt) {
        if (regUL != 0) {
            regUL = std::min(10 * regUL, 0.001);
            regLR = std::min(10 * regLR, 0.001);
        } else {
            regUL = regLR = 0.0004;
            writeBack(ctx, regUL, regLR);
            regType = kkt::readInt(ctx, "Ips/Model/LinSysSqdReducedKKT/RegType");
        }
        code = form(ctx, status);
        if (code != 0) return code;
        code = linSol->factorize(ctx, kktMatrix, status);
        if (code != 0) return code;
        if (*status == kIpsNoRecovery || *status == kIpsStatusNormal) break;
    }
    return 0;
}

int TvxIpsLinSysSqdReducedKKT::relaxPivoting(TvxIpsContext* ctx, int32_t* status) {
    *status = kIpsStatusNormal;
    if (!linSol) return -1;
    return linSol->hasTightenPivot() == 1 ? linSol->tightenPivot(ctx, kktMatrix, status) : 0;
}

// ---- Solve ---------------------------------------------------------------------------------

void TvxIpsLinSysSqdReducedKKT::solveScaling(TvxIpsContext* ctx, double* theta) {
    TvxIpsModelLinear* model = kkt::linearModel(ctx);
    const int32_t n = model->n, f = model->nfree;
    if (upperLeftDiag) {
        for (int32_t j = 0; j < n; ++j) {
            const double w = -1.0 / upperLeftDiag[j];
            theta[j] = std::isinf(w) || j < f ? 0.0 : w;
        }
        return;
    }
    TvxIpsIterateInfoDiagD* info = nullptr;
    int32_t infoStatus = 0;
    const int code = kkt::iterateInfo(ctx, kInfoDiagD, &info, &infoStatus);
    if (code != 0) fault(__LINE__, code);
    if (model->kind == kIpsModelQuadratic) {
        const double* q = static_cast<TvxIpsModelQuadratic*>(model)->qDiagonal;
        for (int32_t j = 0; j < n; ++j) theta[j] = 1.0 / (info->diag[j] + (q ? q[j] : 0.0));
    } else {
        for (int32_t j = 0; j < n; ++j) theta[j] = j < f ? 0.0 : 1.0 / info->diag[j];
    }
}

int TvxIpsLinSysSqdReducedKKT::solveCore(TvxIpsContext* ctx, const double* rhs, int32_t count, double* sol,
                                         int32_t* status) {
    *status = kIpsStatusNeutral;
    return ipsStatusOf([&]() -> int {
        if (count > 1) fault(__LINE__);
        TvxIpsModelLinear* model = kkt::linearModel(ctx);
        if (model->kind != kIpsModelLinear && model->kind != kIpsModelQuadratic) fault(__LINE__);
        if (!linSol) return -1;
        const int32_t n = model->n, m = model->m, nd = denseBlockSize;
        const int32_t ns = n - nd;
        const int64_t N = int64_t(n) + m;
        const int32_t* D = model->denseCols;
        const int32_t* S = nd > 0 ? model->sparseCols : nullptr;
        kkt::Work copy(ctx, N), c(ctx, N), o(ctx, N), theta(ctx, std::max(n, 1)), thetaS(ctx, std::max(ns, 1));
        copyDoubleVector(int32_t(N), rhs, 1, copy.data(), 1);
        const double* b = copy.data();
        solveScaling(ctx, theta.data());
        auto sparseIndex = [&](int32_t k) { return S ? S[k] : k; };
        for (int32_t k = 0; k < ns; ++k) thetaS.data()[k] = theta.data()[sparseIndex(k)];
        // Reduced right-hand side: [r_D; r_y + A_S (θ_S r_S)].
        double* red = o.data();
        for (int32_t k = 0; k < nd; ++k) red[k] = b[D[k]];
        for (int32_t k = 0; k < ns; ++k) c.data()[k] = thetaS.data()[k] * b[sparseIndex(k)];
        copyDoubleVector(m, b + n, 1, red + nd, 1);
        const TvxMatCmp& AsT = sparseAt(model);
        if (ns > 0 && m > 0) csrMultiply(false, m, ns, 1.0, AsT.values, AsT.indices, AsT.starts, c.data(), 1.0, red + nd);
        const bool supplied = upperLeftDiag || lowerRightDiag;
        const bool scaled = !supplied && (kktScalingMode == 1 || kktScalingMode == 2);
        const bool mode2 = scaled && kktScalingMode == 2 && regLR != 0;
        if (scaled) {
            for (int32_t k = 0; k < nd; ++k) red[k] *= denseScale_[k];
            if (mode2)
                for (int32_t i = 0; i < m; ++i) red[nd + i] /= regLR;
        }
        if (rhsScaled())
            for (int32_t i = 0; i < m; ++i) red[nd + i] *= rhsScale[i];
        int code = linSol->solve(ctx, kktMatrix, red, 1, sol, 0, status);
        if (code != 0) fault(__LINE__, code);
        if (*status != kIpsStatusNormal) return 0;
        if (solScaled())
            for (int32_t i = 0; i < m; ++i) sol[nd + i] *= solScale[i];
        if (scaled) {
            for (int32_t k = 0; k < nd; ++k) sol[k] *= denseScale_[k];
            if (mode2)
                for (int32_t k = 0; k < nd; ++k) sol[k] *= regLR;
        }
        // Expansion: Δy, Δx_D from the reduced solution, Δx_S = θ_S (A_Sᵀ Δy - r_S).
        copyDoubleVector(nd, sol, 1, c.data(), 1);
        copyDoubleVector(m, sol + nd, 1, c.data() + nd, 1);
        copyDoubleVector(m, c.data() + nd, 1, sol + n, 1);
        double* xs = o.data();
        for (int32_t k = 0; k < ns; ++k) xs[k] = -b[sparseIndex(k)];
        const TvxMatCmp& As = sparseA(model);
        if (ns > 0 && m > 0) csrMultiply(false, ns, m, 1.0, As.values, As.indices, As.starts, sol + n, 1.0, xs);
        for (int32_t k = 0; k < ns; ++k) xs[k] *= thetaS.data()[k];
        for (int32_t k = 0; k < nd; ++k) sol[D[k]] = c.data()[k];
        for (int32_t k = 0; k < ns; ++k) sol[sparseIndex(k)] = xs[k];
        *status = kIpsStatusNormal;
        return 0;
    });
}

}  // namespace Tarvo

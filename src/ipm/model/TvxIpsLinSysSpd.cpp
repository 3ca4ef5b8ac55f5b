// The normal-equations system: the object, its parameters, the set-up that splits A into the
// columns of the normal matrix and the dense ones and builds the pattern of A D Aᵀ, and the
// small operations (regularisation steps, back-end replacement, analysis, reset).
#include "ipm/model/TvxIpsLinSysSpd.h"
#include "ipm/model/TvxIpsLinSysSpdConic.h"

#include <omp.h>

#include <algorithm>
#include <vector>

#include "ipm/action/TvxIpsLinSol.h"
#include "ipm/action/TvxIpsLinSolKolmSpd.h"
#include "ipm/algebra/TvxMatCmp.h"
#include "ipm/algebra/TvxMatGen.h"
#include "ipm/misc/TvxMessenger.h"
#include "ipm/model/TvxIpsLinSysSpdSupport.h"

namespace Tarvo {

using spd::fault;
using spd::readInt;
using spd::readReal;
using spd::readYesNo;

int32_t spd::runTeam(const TvxIpsContext* ctx) { return ctx && ctx->solver ? ctx->solver->teamThreads : 0; }

int32_t spd::solverThreads(const TvxIpsContext* ctx) {
    const int32_t t = ctx && ctx->solver ? ctx->solver->numThreads : 0;
    return t > 0 ? t : std::max(1, omp_get_max_threads());
}

namespace {

constexpr const char* kReg = "Ips/Model/LinSysSpd/Reg";

// An empty matrix by columns (TvxFatalError with the creation code).
TvxMatCmp* newMatrix(TvxIpsContext* ctx, int32_t rows, int32_t cols, int32_t nnz) {
    TvxMatCmp* out = nullptr;
    const int code = createMatCmp(&out, rows, cols, nnz, ctx ? ctx->matrixOwner : nullptr, 1);
    if (code != 0) fault(__LINE__, code);
    return out;
}

void destroyMatrix(TvxMatCmp*& matrix) { destroyAndFreeObject(&matrix); }

// Entries of the listed columns of a matrix by columns.
int64_t entriesOf(const TvxMatCmp& a, const int32_t* list, int32_t count) {
    int64_t total = 0;
    for (int32_t k = 0; k < count; ++k) total += a.starts[list[k] + 1] - a.starts[list[k]];
    return total;
}

// Brings a dense work matrix to storage by columns and dim x cols.
void shapeWorkMatrix(TvxMatGen*& matrix, int32_t rows, int32_t cols) {
    if (!matrix) {
        const int code = createEmptyMatGen(&matrix);
        if (code != 0) fault(__LINE__, code);
    }
    int code = matrix->normalizeLayout();
    if (code == 0) {
        matrix->storageOrder = 1;
        code = matrix->resize(rows, cols);
    }
    if (code != 0) fault(__LINE__, code);
}

}  // namespace

TvxIpsLinSysSpd::TvxIpsLinSysSpd(TvxIpsLinSysHolder* owner, int32_t approachCode, int32_t kind)
    : TvxIpsLinSys(owner, approachCode, kind) {}

TvxIpsLinSysSpd::~TvxIpsLinSysSpd() { (void)resetHook(nullptr); }

int TvxIpsLinSysSpd::declareParameters(TvxParams& p) {
    p.setCurrentCategory("Ips/Model/LinSysSpd");
    const TvxParams::AllowedValues yesNo = {{"YES", ""}, {"NO", ""}};
    const std::string s = "Ips/Model/LinSysSpd/";
    int code = p.declareIntegerLower(s + "PcgIterLimit", "", 0, 5, "");
    if (code == 0) code = p.declareIntegerLower(s + "PcgIterRetries", "", 0, 1, "");
    if (code == 0) code = p.declareNumberRange(s + "PcgFeasTol", "", 0.0, 1, 1.0, 1, 0.05, "");
    if (code == 0) code = p.declareNumberRange(s + "PcgSlowConvTol", "", 0.0, 1, 1.0, 1, 5e-14, "");
    if (code == 0) code = p.declareStringValues(s + "PcgUseAccuracy", "", "NO", yesNo, "");
    if (code == 0) code = p.declareStringValues(s + "PcgUse2Norm", "", "NO", yesNo, "");
    if (code == 0) code = p.declareStringValues(s + "PcgUseDynTol", "", "YES", yesNo, "");
    if (code == 0) code = p.declareNumberRange(s + "DiagTol", "", 0.0, 0, 1.0, 1, 0.01, "");
    if (code == 0) code = p.declareNumberRange(s + "Reg", "", 0.0, 0, 1.0, 1, 0.0004, "");
    if (code == 0) code = p.declareIntegerRange(s + "Scaling", "", 0, 4, 2, "");
    if (code == 0) code = p.declareNumberRange(s + "RelErr", "", 0.0, 0, 1e12, 1, 10.0, "");
    if (code == 0) code = p.declareNumberRange(s + "ZeroDiagTol", "", 0.0, 0, 1.0, 1, 1e-6, "");
    if (code == 0) code = p.declareIntegerRange(s + "MaxPerts", "", 0, 100000, 100, "");
    if (code == 0) code = p.declareIntegerRange(s + "QuadDenseCol", "", 0, 2, 1, "");
    if (code == 0) code = p.declareIntegerRange(s + "RoQuadDenseCol", "", 0, 2, 2, "");
    if (code == 0) code = p.declareIntegerRange(s + "PivotSetting", "", 0, 5, 2, "");
    if (code == 0) code = p.declareNumberRange(s + "EnableCondiNumBasedRegMuTol", "", 1e-20, 0, 1e20, 0, 0.0001, "");
    if (code == 0) code = p.declareIntegerRange(s + "MatrixRepartition", "", 0, 1, 1, "");
    return code;
}

int createIpsLinSysSpd(TvxIpsLinSys** out, TvxIpsContext*, TvxIpsLinSysHolder* holder, int32_t approach,
                       int32_t kind) {
    TvxIpsLinSysSpd* system = nullptr;
    const int code = createObject(&system, holder, approach, kind);
    *out = system;
    return code;
}

// ---- Set-up -----------------------------------------------------------------------------------

int TvxIpsLinSysSpd::setUp(TvxIpsContext* ctx) {
    return ipsStatusOf([&] {
        TvxIpsModelLinear* model = spd::linearModel(ctx);
        goodSolveStreak = 0;
        failedImprovementStreak = 0;
        for (TvxMatCmp** m : {&normalMatrix, &sparseCols, &sparseColsT, &denseColumns, &sparseQuadBlock, &denseQuadBlock}) {
            destroyMatrix(*m);
            *m = newMatrix(ctx, 0, 0, 0);
        }
        pcgIterLimit = readInt(ctx, "Ips/Model/LinSysSpd/PcgIterLimit");
        pcgIterRetries = readInt(ctx, "Ips/Model/LinSysSpd/PcgIterRetries");
        pcgFeasTol = readReal(ctx, "Ips/Model/LinSysSpd/PcgFeasTol");
        pcgSlowConvTol = readReal(ctx, "Ips/Model/LinSysSpd/PcgSlowConvTol");
        pcgUseAccuracy = readYesNo(ctx, "Ips/Model/LinSysSpd/PcgUseAccuracy");
        pcgUse2Norm = readYesNo(ctx, "Ips/Model/LinSysSpd/PcgUse2Norm");
        pcgUseDynTol = readYesNo(ctx, "Ips/Model/LinSysSpd/PcgUseDynTol");
        diagTol = readReal(ctx, "Ips/Model/LinSysSpd/DiagTol");
        densePivotTol = diagTol;
        reg = readReal(ctx, kReg);
        zeroDiagTol = readReal(ctx, "Ips/Model/LinSysSpd/ZeroDiagTol");
        maxPerts = readInt(ctx, "Ips/Model/LinSysSpd/MaxPerts");
        scalingMode = readInt(ctx, "Ips/Model/LinSysSpd/Scaling");
        if (reg > 1e-16 && diagTol > 0) {
            if (ctx->messenger) ctx->messenger->printf(12, 4, "%s", "Reg and dial pert are both positive.. will use only reg.\n");
            diagTol = 0;
        }
        const int32_t n = model->n, m = model->m;
        ipsFreeArray(columnMask);
        columnMask = ipsAllocArray<int32_t>(std::max(n, 1));
        if (!columnMask) return -2;
        std::fill_n(columnMask, std::max(n, 1), 0);
        quadDenseCol = readInt(ctx, "Ips/Model/LinSysSpd/QuadDenseCol");
        roQuadDenseCol = readInt(ctx, "Ips/Model/LinSysSpd/RoQuadDenseCol");
        int code = model->kind == kIpsModelConic ? spdConicSetup(*this, ctx) : setUpLinear(ctx, model);
        if (code != 0) return code;
        const int32_t dim = normalMatrix->cols;
        ipsFreeArray(rhsScale);
        ipsFreeArray(solScale);
        if (scalingMode != 0) {
            rhsScale = ipsAllocArray<double>(std::max(dim, 1));
            solScale = ipsAllocArray<double>(std::max(dim, 1));
            if (!rhsScale || !solScale) fault(__LINE__, -2);
            std::fill_n(rhsScale, std::max(dim, 1), 0.0);
            std::fill_n(solScale, std::max(dim, 1), 0.0);
        }
        perturbCapacity = std::max({n, normalMatrix->rows, 1});
        ipsFreeArray(perturbRows);
        ipsFreeArray(perturbAmounts);
        perturbRows = ipsAllocArray<int32_t>(perturbCapacity);
        perturbAmounts = ipsAllocArray<double>(perturbCapacity);
        if (!perturbRows || !perturbAmounts) fault(__LINE__, -2);
        std::fill_n(perturbRows, perturbCapacity, 0);
        std::fill_n(perturbAmounts, perturbCapacity, 0.0);
        perturbCount = 0;
        const int32_t k = denseColumns->cols;
        if (splitDenseColumns && k > 0) {
            scalingMode = 0;
            ipsFreeArray(rhsScale);
            ipsFreeArray(solScale);
            const int32_t K = k + maxPerts;
            shapeWorkMatrix(lowRankV, m, K);
            if (linSol && linSol->isLdlt(0, 0, 0) != 0) shapeWorkMatrix(lowRankW, m, K);
            shapeWorkMatrix(capacitanceMatrix, K, K);
            ipsFreeArray(capacitancePivots);
            capacitancePivots = ipsAllocArray<int32_t>(std::max(K, 1));
            if (!capacitancePivots) fault(__LINE__, -2);
            capacitancePivotCapacity = std::max(K, 1);
            preferredCapacitanceKind = model->kind == kIpsModelConic ? 1 : 0;
        }
        ipsFreeArray(diagonalPos);
        diagonalPos = ipsAllocArray<int32_t>(std::max(dim, 1));
        if (!diagonalPos) fault(__LINE__, -2);
        int32_t found = 0;
        normalMatrix->findDiagonalPositions(diagonalPos, &found);
        if (found != dim) fault(__LINE__);  // every column stores its diagonal
        pivotSetting = readInt(ctx, "Ips/Model/LinSysSpd/PivotSetting");
        skippingFailedPivots = false;
        return pivotSetting == 1 ? recreateLinSol(ctx) : 0;
    });
}

int TvxIpsLinSysSpd::setUpLinear(TvxIpsContext* ctx, TvxIpsModelLinear* model) {
    const int32_t n = model->n, m = model->m;
    if (!model->matrix) fault(__LINE__);
    destroyMatrix(ownedRows);
    if (!model->matrixTranspose) {
        const int code = model->matrix->transpose(&ownedRows, 1);
        if (code != 0) return code;
        if (!ownedRows) ownedRows = newMatrix(ctx, n, m, 0);
    }
    const int32_t nd = model->numDenseCols;
    if (nd > 0 && splitDenseColumns) {
        const int32_t ns = n - nd;
        const TvxMatCmp& A = *model->matrix;
        const TvxMatCmp& rows = *matrixRows(model);
        int code = denseColumns->resize(m, nd, int32_t(entriesOf(A, model->denseCols, nd)));
        if (code == 0) code = sparseCols->resize(m, ns, int32_t(entriesOf(A, model->sparseCols, ns)));
        if (code == 0) code = sparseColsT->resize(ns, m, int32_t(entriesOf(A, model->sparseCols, ns)));
        if (code != 0) return code;
        spd::WorkInts work(ctx, std::max(n, 1));
        code = A.selectMajor(*denseColumns, model->denseCols);
        if (code == 0) code = A.selectMajor(*sparseCols, model->sparseCols);
        if (code == 0) code = rows.selectMinor(*sparseColsT, model->sparseCols, work.data());
        if (code != 0) fault(__LINE__, code);
        if (model->kind == kIpsModelQuadratic) {
            auto* quad = static_cast<TvxIpsModelQuadratic*>(model);
            if (quad->qColStarts) {
                std::vector<int32_t> denseSorted(model->denseCols, model->denseCols + nd);
                std::vector<int32_t> sparseSorted(model->sparseCols, model->sparseCols + ns);
                std::sort(denseSorted.begin(), denseSorted.end());
                std::sort(sparseSorted.begin(), sparseSorted.end());
                const int32_t qnnz = quad->qColStarts[n];
                TvxMatCmp q(n, n, qnnz, nullptr, 1);
                std::copy_n(quad->qColStarts, n + 1, q.starts);
                std::copy_n(quad->qRowIndices, qnnz, q.indices);
                std::copy_n(quad->qValues, qnnz, q.values);
                code = denseQuadBlock->resize(nd, nd, qnnz);
                if (code == 0) code = sparseQuadBlock->resize(ns, ns, qnnz);
                if (code == 0) code = q.selectPrincipal(*denseQuadBlock, denseSorted.data(), work.data());
                if (code == 0) code = q.selectPrincipal(*sparseQuadBlock, sparseSorted.data(), work.data());
                if (code != 0) fault(__LINE__, code);
                const int32_t longest = std::max(n, 1);
                std::vector<int32_t> perm(static_cast<size_t>(longest)), intWork(static_cast<size_t>(longest));
                std::vector<double> valueWork(static_cast<size_t>(longest));
                denseQuadBlock->sortIndices(1, perm.data(), intWork.data(), valueWork.data());
                sparseQuadBlock->sortIndices(1, perm.data(), intWork.data(), valueWork.data());
                // Q coupling a dense with a sparse column cannot be split.
                if (denseQuadBlock->starts[nd] + sparseQuadBlock->starts[ns] != qnnz) fault(__LINE__);
            }
            ipsFreeArray(qDiagDense);
            ipsFreeArray(qDiagSparse);
            qDiagDense = ipsAllocArray<double>(std::max(nd, 1));
            qDiagSparse = ipsAllocArray<double>(std::max(ns, 1));
            if (!qDiagDense || !qDiagSparse) fault(__LINE__, -2);
            for (int32_t k = 0; k < nd; ++k) qDiagDense[k] = quad->qDiagonal ? quad->qDiagonal[model->denseCols[k]] : 0.0;
            for (int32_t k = 0; k < ns; ++k)
                qDiagSparse[k] = quad->qDiagonal ? quad->qDiagonal[model->sparseCols[k]] : 0.0;
        }
    }
    // The skip-count store: a copy of the product's transpose without its values.
    destroyMatrix(patternT);
    const int code = cloneMatCmp(&patternT, nd > 0 && splitDenseColumns ? sparseColsT : matrixRows(model));
    if (code != 0) fault(__LINE__, code);
    ipsAlignedFree(patternT->values);
    patternT->values = nullptr;
    return buildNormalPattern(ctx);
}

int TvxIpsLinSysSpd::buildNormalPattern(TvxIpsContext* ctx) {
    TvxIpsModelLinear* model = spd::linearModel(ctx);
    const int32_t m = model->m;
    if (m == 0) return 0;
    const bool split = denseColumns && denseColumns->cols > 0;
    const TvxMatCmp* A = split ? sparseCols : model->matrix;
    const TvxMatCmp* At = split ? sparseColsT : matrixRows(model);
    spd::Work zeros(ctx, m, PoolVector::kZeros);
    spd::Work ones(ctx, m, PoolVector::kOnes);
    spd::WorkInts keepDiagonal(ctx, m);
    std::fill_n(keepDiagonal.data(), m, 1);
    std::vector<double> work(size_t(m), 0.0);
    const double density = split ? model->fillRatioWithoutDense() : model->fillRatio();
    const int32_t marked = density >= 0.1 ? 1 : 0;
    A->multiplyADAt(At, *normalMatrix, work.data(), ones.data(), keepDiagonal.data(), marked, columnMask, patternT);
    if (double(normalMatrix->nnz) <= 1e-4 * double(normalMatrix->rows) * double(normalMatrix->cols))
        destroyMatrix(patternT);
    productRowWork.clear();
    if (At && At->orientation == 1) {
        productRowWork.resize(size_t(m) + 1);
        A->rowWorkADAt(*At, *normalMatrix, columnMask, patternT, 1, productRowWork.data());
    }
    productTeam.reset();
    return 0;
}

// ---- Small operations ---------------------------------------------------------------------------

const TvxMatCmp* TvxIpsLinSysSpd::matrixRows(const TvxIpsModelLinear* model) const {
    return model->matrixTranspose ? model->matrixTranspose : ownedRows;
}

bool TvxIpsLinSysSpd::storedMatrixIsOperator() const {
    // A conic system without its singleton rows is not the operator of the whole system.
    const bool compressed = conic && conic->keptRows < conic->fullRows;
    return !(denseColumns && denseColumns->cols > 0) && !rhsScaled() && !solScaled() && !compressed;
}

void TvxIpsLinSysSpd::writeRegularization(TvxIpsContext* ctx) {
    if (ctx && ctx->params) (void)ctx->params->setNumber(kReg, reg, 1, 0);
}

int TvxIpsLinSysSpd::raiseRegularization(TvxIpsContext* ctx) {
    if (reg < 1e-16) reg = 1e-5;
    else if (reg < 1e-4) reg = 1e-4;
    else return 0;
    writeRegularization(ctx);
    return 1;
}

int TvxIpsLinSysSpd::lowerRegularization(TvxIpsContext* ctx) {
    if (reg < 1e-16) reg = 4e-4;
    else if (reg > 1e-6) reg = 1e-6;
    else return 0;
    writeRegularization(ctx);
    return 1;
}

int TvxIpsLinSysSpd::recreateLinSol(TvxIpsContext* ctx) {
    keptOldBackEnd = 0;
    if (!linSol || !holder) return -1;
    if (denseColumns && denseColumns->cols > 0 && linSol->isLdlt(0, 0, 0) == 0) {
        shapeWorkMatrix(lowRankW, denseColumns->rows, denseColumns->cols + maxPerts);
    }
    int code = keepOrdering(ctx, linSol->permutation(), spd::linearModel(ctx)->m);
    if (code != 0) return code;
    // The new back end is made first: when it cannot be had the old one stays in place.
    TvxIpsLinSol* old = linSol;
    linSol = nullptr;
    code = createIpsLinSol(this, holder->kinds[5]);
    if (code != 0 || !linSol) {
        if (linSol) destroyAndFreeObject(&linSol);
        linSol = old;
        keptOldBackEnd = 1;
        return code != 0 ? code : -1;
    }
    TvxIpsLinSol* fresh = linSol;
    linSol = old;
    if (linSol->hasRelease() == 1 && linSol->initialised) {
        code = linSol->release(ctx);
        if (code != 0) {
            destroyAndFreeObject(&fresh);
            return code;
        }
    }
    linSol->initialised = 0;
    destroyAndFreeObject(&linSol);
    linSol = fresh;
    skippingFailedPivots = false;
    linSol->initialised = 1;
    if (linSol->hasInit() == 1) {
        code = linSol->init(ctx);
        if (code != 0) return code;
    }
    return linSol->useIndefinitePivoting(ctx);
}

int TvxIpsLinSysSpd::analyzeAndFactorize(TvxIpsContext* ctx, int32_t* status) {
    int code = recreateLinSol(ctx);
    if (code != 0) return code;
    code = linSol->analyze(ctx, normalMatrix, status, ordering);
    if (code != 0) return code;
    return linSol->factorize(ctx, normalMatrix, status);
}

int TvxIpsLinSysSpd::reanalyze(TvxIpsContext* ctx, int32_t*) {
    int32_t status = kIpsStatusNormal;
    const int code = analyzeAndFactorize(ctx, &status);
    if (code != 0) return code;
    factorised = status == kIpsStatusNormal || status == kIpsNoRecovery ? 1 : 0;
    return 0;
}

int TvxIpsLinSysSpd::analyze(TvxIpsContext* ctx, int32_t* status) {
    if (!linSol) return -1;
    // A conic system whose rows are all singleton rows leaves nothing to factorise.
    if (normalMatrix && normalMatrix->rows == 0 && conic) {
        *status = kIpsStatusNormal;
        return 0;
    }
    const int code = linSol->analyze(ctx, normalMatrix, status, ordering);
    if (code == 0) {
        ipsFreeArray(ordering);
        orderingLength = 0;
    }
    return code;
}

int TvxIpsLinSysSpd::relaxPivoting(TvxIpsContext* ctx, int32_t* status) {
    auto* kolm = dynamic_cast<TvxIpsLinSolKolmSpd*>(linSol);
    if (kolm && kolm->hasIncreaseAccuracy() == 1) return kolm->increaseAccuracy(ctx, 0, status);
    *status = kIpsStatusNormal;
    return 0;
}

int TvxIpsLinSysSpd::printMatrix(TvxIpsContext*, TvxMessenger* messenger, int32_t category, int32_t level) {
    if (normalMatrix && messenger) normalMatrix->print("SPD matrix", *messenger, category, level);
    return 0;
}

int TvxIpsLinSysSpd::resetHook(TvxIpsContext*) {
    for (int32_t** a : {&diagonalPos, &perturbRows, &columnMask, &capacitancePivots}) ipsFreeArray(*a);
    for (double** a : {&perturbAmounts, &rhsScale, &solScale, &qDiagDense, &qDiagSparse}) ipsFreeArray(*a);
    for (TvxMatCmp** m : {&normalMatrix, &sparseCols, &sparseColsT, &denseColumns, &sparseQuadBlock, &denseQuadBlock,
                          &ownedRows, &patternT})
        destroyMatrix(*m);
    for (TvxMatGen** g : {&lowRankV, &lowRankW, &capacitanceMatrix, &productPivots}) freeMatGen(g);
    delete conic;
    conic = nullptr;
    perturbCapacity = capacitancePivotCapacity = 0;
    return 0;
}

}  // namespace Tarvo

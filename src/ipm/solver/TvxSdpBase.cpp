// The SDP solver base: the framework's protocol (holders, load, start, rerun, reset,
// release), the set-up around the block form (setUp, prepare, parameter reading) and the
// release of everything the base owns.
#include "ipm/solver/TvxSdpBase.h"

#include <algorithm>
#include <cmath>
#include <iterator>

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
#include "ipm/algebra/MathLibrary.h"
#include "ipm/algebra/TvxSdpBlockMat.h"
#include "ipm/misc/TvxClock.h"
#include "ipm/misc/TvxIpsContext.h"
#include "ipm/model/TvxIpsIterate.h"
#include "ipm/model/TvxIpsBuffer.h"
#include "ipm/misc/TvxMessenger.h"
#include "ipm/misc/TvxParamSet.h"
#include "ipm/model/TvxIpsLinSys.h"
#include "ipm/model/TvxIpsModelKinds.h"
#include "ipm/solver/TvxIps.h"
#include "ipm/solver/TvxSdpIps.h"
#include "ipm/solver/TvxSdpStepLength.h"

namespace Tarvo {
namespace {

// The model kinds the SDP solvers load: the conic model only.
const TvxIpsModelFactory kSdpModelFactories[3] = {nullptr, nullptr, createIpsModelConic};

int32_t readInteger(TvxIpsContext* ctx, const char* name) {
    int32_t value = 0;
    ctx->params->getInteger(name, value);
    return value;
}

template <class T>
int allocInto(T*& p, int64_t count) {
    ipsFreeArray(p);
    p = ipsAllocArray<T>(count);
    return p ? 0 : -2;
}

}  // namespace

TvxSdpBase::TvxSdpBase(TvxIpsContext* context)
    : TvxIpsBase(context), schurSparse(nullptr), schurSecond(nullptr), schurDense(0, 0, 1, nullptr) {
    modelFactories = kSdpModelFactories;
    sdpParams.resetToDefaults();
}

TvxSdpBase::~TvxSdpBase() {
    (void)TvxSdpBase::freeHolders();
    releaseWorkStorage();
    freeRecords();
    schurSparse.clear();
    schurSecond.clear();
    schurDense.clear();
}

void TvxSdpBase::stopClocks(TvxMultiClock* clock) {
    if (clock) clock->stopRunning();
}

TvxIpsModelConic& TvxSdpBase::conicModel() const {
    TvxIpsModel* model = modelHolder ? modelHolder->model : nullptr;
    auto* conic = dynamic_cast<TvxIpsModelConic*>(model);
    if (!conic) ipsFatal(kTvxSdpBaseUnit, __LINE__, -1);
    return *conic;
}

// ---- Protocol -------------------------------------------------------------------------

int TvxSdpBase::createHolders() {
    return createIpsHolderSet(*this, builtInIpsActionKinds(), false, false);
}

int TvxSdpBase::freeHolders() {
    freeEveryHolder();
    return 0;
}

int TvxSdpBase::loadConicModel(int32_t kind, const TvxIpsModelDataLinear* data) {
    const int code = TvxIpsBase::loadModel(kind, data);
    return code != 0 ? code : setUp();
}

int TvxSdpBase::loadModel(int32_t kind, const TvxIpsModelDataLinear* data) {
    (void)readSolverParams();
    startClock->startAll();
    const int code = ipsStatusOf([&] { return loadConicModel(kind, data); });
    status = code;
    stopClocks(startClock);
    return code;
}

int TvxSdpBase::computeStart() {
    startClock->startAll();
    if (ctx->ctrlC) ctx->ctrlC->install();
    const int32_t kind = startKind(readInteger(ctx, "Ips/Action/Start/Type"));
    makeStartingPoint(kind);
    stopClocks(startClock);
    return 0;
}

int TvxSdpBase::resume() {
    if (iterationStorageReleased) ipsFatal(kTvxSdpBaseUnit, __LINE__, -1);
    (void)readSolverParams();
    const int code = refreshRunActions();
    return code != 0 ? code : iterate();
}

int TvxSdpBase::resetActions() {
    const int code = tearDown();
    const int released = releaseModel();
    return code != 0 ? code : released;
}

int TvxSdpBase::finish(int finalStatus) {
    printSummary(finalStatus);
    return 0;
}

// ---- Set-up ----------------------------------------------------------------------------

int TvxSdpBase::setUp() {
    // The block iteration takes its own steps: no strategy (nor its column-length vectors).
    int code = selectIpsStandardActions(*this, false, false);
    // It steps from its block matrices: the statistics keep only the iterate the result goes
    // to, which takes its vectors when the result is handed over (printSummary).
    if (code == 0) {
        TvxIpsStat* stat = currentStat();
        releaseIpsStatStepIterates(stat, ctx);
        if (stat && stat->currentIterate) stat->currentIterate->freeVectors();
    }
    if (code == 0) code = loadProblem();
    // The block form is the only copy from here on: the conic model frees its data before
    // the block matrices and the analysis take their memory.
    if (code == 0) code = releaseModelData();
    if (code == 0) code = allocateIterate();
    if (code == 0) code = prepare();
    if (code == 0) code = readParameters();
    if (code == 0) code = resetFree();
    if (code == 0) code = resetStart();
    if (code == 0) code = resetStop();
    if (code == 0) code = resetDisp();
    if (code == 0) code = resetDirect();
    if (code != 0) return code;
    // The block iteration takes no vector from the context's pool: its column-length vectors
    // are given back (a later taker is served by vectors of its own).
    if (ctx->buffer) code = ctx->buffer->release();
    return code;
}

int TvxSdpBase::releaseModelData() {
    TvxIpsModel* model = modelHolder->model;
    if (model && modelHolder->loaded && model->hasReleaseData() == 1) return model->releaseData(ctx);
    return 0;
}

int TvxSdpBase::allocateIterate() {
    if (SdpBlockStructure::allocateLike(objectiveMatrix, X) != 0) return -2;
    if (SdpBlockStructure::allocateLike(objectiveMatrix, Z) != 0) return -2;
    return allocInto(y, int64_t(constraintCount) + 1);
}

int TvxSdpBase::freeIterate() {
    ipsFreeArray(y);
    SdpBlockStructure::free(X);
    SdpBlockStructure::free(Z);
    return 0;
}

int TvxSdpBase::prepare() {
    BlasThreadGuard threads(numThreads);
    iterationStorageReleased = false;
    for (SdpBlockStructure& w : workMatrices)
        if (SdpBlockStructure::allocateLike(objectiveMatrix, w) != 0) return -2;
    for (SdpBlockStructure* packed : {&bestX, &bestZ, &inverseFactorX, &inverseFactorZ})
        if (allocatePackedLike(objectiveMatrix, *packed) != 0) return -2;
    const int32_t extra = objectiveListSign() != 0.0 ? 1 : 0;
    const int32_t m = constraintCount;
    constraintListCount = m + extra;
    if (allocInto(bestY, int64_t(m) + 1) != 0) return -2;
    if (numThreads > 0) {
        threadWorkMatrices = new (std::nothrow) SdpBlockStructure[size_t(numThreads)];
        if (!threadWorkMatrices) return -2;
        threadWorkCount = numThreads;
        for (int32_t t = 0; t < numThreads; ++t)
            if (SdpBlockStructure::allocateLike(objectiveMatrix, threadWorkMatrices[t]) != 0) return -2;
    }
    const int64_t mm = extra + int64_t(std::max(totalOrder, m));
    for (double*& v : workVectors)
        if (allocInto(v, mm + 1) != 0) return -2;
    for (double*& v : longWorkVectors)
        if (allocInto(v, 2 * mm + 2) != 0) return -2;
    if (allocInto(workIndices, mm + 1) != 0) return -2;
    for (double*& v : rowWorkVectors)
        if (allocInto(v, int64_t(m) + 1) != 0) return -2;
    if (allocInto(listWorkVector, int64_t(constraintListCount) + 1) != 0) return -2;
    const int32_t extraCount = std::clamp(extraWorkMatrixCount(), 0, int32_t(std::size(extraWorkMatrices)));
    for (int32_t k = 0; k < extraCount; ++k)
        if (SdpBlockStructure::allocateLike(objectiveMatrix, extraWorkMatrices[k]) != 0) return -2;
    schurOrder = m + extra;
    bestSaved = 0;
    if (const int code = analyseAndCheck(sdpParams.debugLevel > 0)) return code;
    bestTau = 1.0;
    bestKappa = 0.0;
    tau = 1.0;
    kappa = 0.0;
    computeDataNorms();
    return 0;
}

int TvxSdpBase::analyseAndCheck(bool report) {
    int code = classifyConstraintBlocks();
    if (code == 0) code = analyseLowRank();
    if (code == 0) code = linkSameBlockRecords();
    if (code == 0) code = findFirstBlockRecords();
    if (code == 0) code = buildBlockPatterns();
    if (code != 0) return code;
    if (report) printSparsityReport();
    code = checkObjective();
    if (code == 0) code = checkConstraints();
    if (code == 0) code = detectProblemClass();
    return code;
}

void TvxSdpBase::computeDataNorms() {
    const int32_t m = constraintCount;
    double sum = 0.0, largest = 0.0;
    for (int32_t i = 1; i <= m; ++i) {
        sum += rhs[i] * rhs[i];
        largest = std::max(largest, std::fabs(rhs[i]));
    }
    normB = std::sqrt(sum);
    maxAbsB = largest;
    normC = sdpMatNormF(objectiveMatrix);
    maxAbsC = sdpMatMaxAbs(objectiveMatrix);
}

int TvxSdpBase::readParameters() {
    sdpParams.resetToDefaults();
    ctx->params->getNumber("Ips/Action/StopConic/PrimFeas", sdpParams.primalFeasTol);
    ctx->params->getNumber("Ips/Action/StopConic/DualFeas", sdpParams.dualFeasTol);
    ctx->params->getNumber("Ips/Action/StopConic/GapFeas", sdpParams.gapFeasTol);
    ctx->params->getNumber("Ips/Action/StopConic/Infeas", sdpParams.infeasTol);
    ctx->params->getInteger("Ips/Action/StopConic/IterLimit", sdpParams.maxIterations);
    if (const int code = printProfile()) return code;
    if (ctx->messenger) printSdpParameters(sdpParams, *ctx->messenger);
    return 0;
}

double TvxSdpBase::objectiveListSign() const { return readInteger(ctx, "Model/Solver") == 5 ? -1.0 : 0.0; }

int TvxSdpBase::allocateEigenWork(SdpEigenBlockMatrix& eigen, double*& vector) {
    SdpEigenBlockMatrix::free(eigen);
    if (objectiveMatrix.allocateEigen(eigen) != 0) return -2;
    return allocInto(vector, int64_t(constraintCount) + 1);
}

// ---- Start and run -------------------------------------------------------------------------

int32_t TvxSdpBase::firstOrderStartKind(int32_t type, const char* unit) const {
    if (type != -1) return type;
    if (flags > 0 && (flags & kIpsPrimalDual)) return kSdpStartAggressive;
    ipsFatal(unit, __LINE__, -1);
}

void TvxSdpBase::identityStart() {
    sdpMatIdentity(X);
    sdpMatIdentity(Z);
    for (int32_t i = 1; i <= constraintCount; ++i) y[i] = 0.0;
}

int TvxSdpBase::endWithoutIterations() {
    printSummary(kSdpSolverNotAvailable);
    return kSdpSolverNotAvailable;
}

// ---- Release ---------------------------------------------------------------------------

int TvxSdpBase::tearDown() {
    int code = linSysHolder ? resetIpsLinSysHolder(linSysHolder, ctx) : 0;
    if (code == 0) code = resetFree();
    if (code == 0) code = resetStart();
    if (code == 0) code = resetStop();
    if (code == 0) code = resetStat();
    if (code == 0) code = resetDisp();
    if (code == 0) code = resetMerit();
    if (code == 0) code = resetUpdate();
    if (code == 0) code = resetDirect();
    if (code == 0) code = resetStgy();
    if (code == 0) code = freeWork();
    if (code == 0) code = freeProblem();
    return code;
}

int TvxSdpBase::freeWork() {
    if (const int code = freeIterate()) ipsFatal(kTvxSdpBaseUnit, __LINE__, code);
    releaseWorkStorage();
    return 0;
}

void TvxSdpBase::releaseSchurMatrix() {
    schurDense.clear();
    schurData = nullptr;
}

void TvxSdpBase::releaseForHandOver() {
    for (size_t k = 1; k < std::size(workMatrices); ++k) SdpBlockStructure::free(workMatrices[k]);
    for (SdpBlockStructure& w : extraWorkMatrices) SdpBlockStructure::free(w);
    SdpBlockStructure::free(certificateWork);
    for (SdpBlockStructure* packed : {&bestX, &bestZ, &inverseFactorX, &inverseFactorZ}) freeBlockMatrix(*packed);
    for (int32_t t = 0; t < threadWorkCount; ++t) SdpBlockStructure::free(threadWorkMatrices[t]);
    iterationStorageReleased = true;
}

double* TvxSdpBase::stepLengthBasis(int32_t n) {
    if (lanczosBasis && lanczosBasisOrder == n) return lanczosBasis;
    ipsFreeArray(lanczosBasis);
    lanczosBasis = ipsAllocArray<double>(lanczosBasisLength(n));
    lanczosBasisOrder = lanczosBasis ? n : 0;
    return lanczosBasis;
}

void TvxSdpBase::releaseIterationStorage() {
    releaseSchurMatrix();
    ipsFreeArray(lanczosBasis);
    lanczosBasisOrder = 0;
    for (SdpBlockStructure& w : workMatrices) SdpBlockStructure::free(w);
    for (SdpBlockStructure& w : extraWorkMatrices) SdpBlockStructure::free(w);
    for (SdpBlockStructure* packed : {&bestX, &bestZ, &inverseFactorX, &inverseFactorZ}) freeBlockMatrix(*packed);
    for (int32_t t = 0; t < threadWorkCount; ++t) SdpBlockStructure::free(threadWorkMatrices[t]);
    delete[] threadWorkMatrices;
    threadWorkMatrices = nullptr;
    threadWorkCount = 0;
    iterationStorageReleased = true;
}

void TvxSdpBase::releaseWorkStorage() {
    freeIterate();
    releaseIterationStorage();
    ipsFreeArray(bestY);
    for (double*& v : workVectors) ipsFreeArray(v);
    for (double*& v : longWorkVectors) ipsFreeArray(v);
    ipsFreeArray(workIndices);
    for (double*& v : rowWorkVectors) ipsFreeArray(v);
    ipsFreeArray(listWorkVector);
    for (double*& v : iterationArrays) ipsFreeArray(v);
    ipsFreeArray(firstBlockRecord);
    freeSdpBlockPatterns(blockPatterns);
    blockPatterns = nullptr;
}

int TvxSdpBase::freeProblem() {
    freeRecords();
    return 0;
}

void TvxSdpBase::freeRecords() {
    ipsFreeArray(rhs);
    SdpBlockStructure::free(objectiveMatrix);
    if (constraintLists) {
        for (int32_t i = 1; i <= constraintListCount; ++i) {
            SdpConstraintBlock* rec = constraintLists[i];
            while (rec) {
                SdpConstraintBlock* next = rec->next;
                freeSdpConstraintBlock(rec);
                rec = next;
            }
        }
        ipsFreeArray(constraintLists);
    }
    constraintListCount = constraintCount = 0;
    storedEntryCount = 0;
}

// ---- Time --------------------------------------------------------------------------------

double TvxSdpBase::elapsedSeconds() const {
    const int32_t kind = ctx->clockKind;
    if (kind < 0 || kind > 2) return 0.0;
    return startClock->clocks[kind]->elapsed() + runClock->clocks[kind]->elapsed();
}

double TvxSdpBase::printedSeconds() const { return elapsedSeconds() + ctx->timeOffset; }

int TvxSdpBase::timeDecimals(double seconds) {
    if (seconds >= 1000.0) return 0;
    if (seconds >= 100.0) return 1;
    return 2;
}

// ---- Factories -------------------------------------------------------------------------

int createSdpIps(TvxIpsBase** out, TvxIpsContext* ctx) { return createSolverOnContext<TvxSdpIps>(out, ctx); }
int createSdpSsn(TvxIpsBase** out, TvxIpsContext* ctx) { return createSolverOnContext<TvxSdpSsn>(out, ctx); }
int createSdpAls(TvxIpsBase** out, TvxIpsContext* ctx) { return createSolverOnContext<TvxSdpAls>(out, ctx); }
int createSdpLrs(TvxIpsBase** out, TvxIpsContext* ctx) { return createSolverOnContext<TvxSdpLrs>(out, ctx); }

}  // namespace Tarvo

#include "ipm/TvxIpsDriver.h"

#include <algorithm>
#include <iostream>

#include "core/Logging.h"
#include "core/RunControl.h"
#include "core/platform/Platform.h"
#include "ipm/TvxIpsModelData.h"
#include "ipm/algebra/IpsObjects.h"
#include "ipm/algebra/MathLibrary.h"
#include "ipm/misc/TvxIpsContext.h"
#include "ipm/misc/TvxMessenger.h"
#include "ipm/misc/TvxParamSet.h"
#include "ipm/model/TvxIpsBuffer.h"
#include "ipm/model/TvxIpsIterate.h"
#include "ipm/solver/TvxIpsBase.h"
#include "ipm/solver/TvxSdpIps.h"

namespace Tarvo {
namespace {

constexpr int32_t kSinkLevel = 3;

void raiseIfFailed(int code, int line) {
    if (code != 0) ipsFatal(kTvxIpsDriverUnit, line, code);
}

}  // namespace

void ipsDebugPrint(int32_t, int32_t, const char*) {}

TvxIpsDriver::TvxIpsDriver(const IpsRunView& run, const TvxSolverFactory& factory) : run_(run), factory_(factory) {
    try {
        raiseIfFailed(createParams(&registry_), __LINE__);
        raiseIfFailed(declareModelParams(), __LINE__);
        for (const TvxParamDeclarer declare : factory_.declarers) raiseIfFailed(declare(*registry_), __LINE__);
        raiseIfFailed(declareFrameworkStandIns(*registry_), __LINE__);
        raiseIfFailed(createParamsList(&values_), __LINE__);
        values_->setDeclarations(registry_);
        raiseIfFailed(createObject(&ctrlC_), __LINE__);
        raiseIfFailed(createSinks(run_.logger), __LINE__);
        values_->setMessenger(messenger_);
        raiseIfFailed(createIpsContext(&context_), __LINE__);
        context_->driverFlag = 1;
        context_->switch1 = 1;
        context_->switch2 = 1;
        context_->timeOffset = 0.0;
        context_->clockKind = kClockWall;
        context_->ctrlC = ctrlC_;
        context_->params = values_;
        context_->runControl = run_.control;
        context_->logger = run_.logger;
        context_->answerCheck = run_.answerCheck;
        context_->messenger = messenger_;
        raiseIfFailed(createIpsBuffer(&buffer_), __LINE__);
        context_->buffer = buffer_;
        raiseIfFailed(factory_.create(TvxSolverKind::Ips, &solver_, context_), __LINE__);
        context_->solver = solver_;
    } catch (...) {
        teardown();
        throw;
    }
}

TvxIpsDriver::~TvxIpsDriver() { teardown(); }

void TvxIpsDriver::teardown() {
    release();
    destroyAndFreeObject(&registry_);
    destroyAndFreeObject(&values_);
    destroyAndFreeObject(&ctrlC_);
    destroyAndFreeObject(&messenger_);
    destroyAndFreeObject(&context_);
    if (ownLogFile_.is_open()) ownLogFile_.close();
}

int TvxIpsDriver::declareModelParams() {
    registry_->setCurrentCategory("Model/Misc");
    int code = registry_->declareNumberRange("Model/Eps", "default allowed additive zero: 1.0 + EPS_ZERO == 1.0", 0.0,
                                             1, 1.0, 1, 1e-16, "");
    if (code == 0) code = registry_->declareIntegerRange("Model/Verbose", "verbosity level", 0, 5, 3, "");
    if (code == 0) code = registry_->declareNumberLower("Model/TimeLimit", "Time limit in seconds", 0.0, 0, 7200.0, "");
    if (code == 0)
        code = registry_->declareString("Model/VerboseStream", "print on screen (NULL) or to file (path/to/file)", "", "");
    if (code == 0)
        code = registry_->declareIntegerRange("Model/Solver", "Select the method to solve the optimization problem", 0,
                                              6, 0, "");
    return code;
}

// Sinks that mirror the run's log channel: the console, the log file and the callback. The
// callback sink writes to the callback of the run's own channel.
int TvxIpsDriver::createSinks(SolverLogger* logger) {
    int code = createMessenger(&messenger_);
    if (code != 0) return code;
    const int32_t channelIndex = logger ? logger->channelIndex() : -1;
    if (getMessageChannel(channelIndex).console()) {
        TvxMessageStream* sink = nullptr;
        code = messenger_->addStreamSink("stream", kSinkLevel, &sink);
        if (code != 0) return code;
        sink->setStream(&std::cout);
    }
    if (!getMessageChannel(channelIndex).fileName().empty()) {
        TvxMessageStream* sink = nullptr;
        code = messenger_->addStreamSink("fstream", kSinkLevel, &sink);
        if (code != 0) return code;
        sink->setStream(getMessageChannel(channelIndex).fileStream());
    }
    if (getMessageChannel(channelIndex).callbackOn()) {
        TvxMessageCallback* sink = nullptr;
        code = createCallbackSink(&sink, "cbstream", channelIndex);
        if (code != 0) return code;
        messenger_->appendSink(sink);
    }
    return 0;
}

int TvxIpsDriver::applyVerbosity() {
    int32_t verbose = kSinkLevel;
    values_->getInteger("Model/Verbose", verbose);
    TvxMessage* sink = nullptr;
    if (messenger_->findSink("stream", &sink) == 0) {
        if (ownLogFile_.is_open()) static_cast<TvxMessageStream*>(sink)->setStream(&ownLogFile_);
        sink->setAllLevels(verbose);
    }
    for (const char* name : {"fstream", "cbstream"})
        if (messenger_->findSink(name, &sink) == 0) sink->setAllLevels(verbose);
    return 0;
}

int32_t TvxIpsDriver::getModelSolverParam() {
    int32_t solver = 0;
    values_->getInteger("Model/Solver", solver);
    return solver;
}

template <class Field>
int32_t TvxIpsDriver::solverField(Field field, int32_t fallback) {
    const int32_t choice = getModelSolverParam();
    if (choice < 0 || choice > 5 || !solver_) return fallback;
    return field(*solver_);
}

int32_t TvxIpsDriver::status() {
    return solverField([](TvxIpsBase& s) { return s.status; }, -1);
}
int32_t TvxIpsDriver::terminationCode() {
    return solverField([](TvxIpsBase& s) { return s.terminationCode; }, kTermUnknown);
}
int32_t TvxIpsDriver::solutionStatus() {
    return solverField([](TvxIpsBase& s) { return s.resultClass; }, ENM_SOL_STATUS_NOT_AVAILABLE);
}
int32_t TvxIpsDriver::iterationCount() {
    const int32_t own = solverField([](TvxIpsBase& s) { return s.iterations; }, -1);
    return own < 0 ? own : own + earlierIterations_;
}
bool TvxIpsDriver::hasSolution() {
    const int32_t s = solutionStatus();
    return s == ENM_SOL_STATUS_OPTIMAL || s == ENM_SOL_STATUS_NEAR_OPTIMAL;
}

int TvxIpsDriver::solve() {
    const int code = solveRuns();
    if (solver_) solver_->releaseIterationStorage();
    return code;
}

int TvxIpsDriver::solveRuns() {
    earlierIterations_ = 0;
    // The values before the parameter choice: a second run starts from them, not from what
    // the first run's model choice and linear systems wrote back.
    TvxParamsList entry;
    entry.copyValues(*values_);
    int32_t chosen = -1;
    int code = solveOnce(-1, &chosen);
    if (firstOrderWithoutAnswer(code)) {
        // The hand-over: the first-order point is not an answer, the interior point solves
        // the model (the switch held off for the run).
        if (messenger_)
            messenger_->printf(kMsgPlain17, 3,
                               "The first-order run ended without meeting the tolerances; solving with the "
                               "interior-point method.\n");
        earlierIterations_ = iterationCount();
        if (const int reset = this->reset(); reset != 0) return reset;
        destroySolver();
        values_->copyValues(entry);
        structureSwitch_ = false;
        code = solveOnce(-1, &chosen);
        structureSwitch_ = true;
    }
    if (primalDualSdpWithoutVerdict(code)) {
        // The self-dual iterations certify infeasible semidefinite problems the primal-dual
        // ones stall on: a second run by them.
        if (messenger_)
            messenger_->printf(kMsgPlain17, 3,
                               "The primal-dual run ended without a verdict; solving with the self-dual formulation.\n");
        earlierIterations_ = iterationCount();
        if (const int reset = this->reset(); reset != 0) return reset;
        destroySolver();
        values_->copyValues(entry);
        int32_t ignored = -1;
        return solveOnce(-1, &ignored, 3);
    }
    if (chosen < 0 || !endedWithoutVerdict(code, true)) return code;
    const int32_t other = chosen == 0 ? 1 : 0;
    if (messenger_)
        messenger_->printf(kMsgPlain17, 3, "The run with %d corrections ended without a verdict; solving with %d.\n",
                           chosen, other);
    earlierIterations_ = iterationCount();
    // A fresh solver on the same model: the actions and linear systems start over.
    if (const int reset = this->reset(); reset != 0) return reset;
    destroySolver();
    values_->copyValues(entry);
    int32_t ignored = -1;
    return solveOnce(other, &ignored);
}

bool TvxIpsDriver::endedWithoutVerdict(int code, bool nearOptimalIsVerdict) {
    // A run that stopped for want of progress would stall again with other corrections.
    if (!solver_ || code == -2 || solver_->handOver) return false;
    const int32_t t = solver_->terminationCode;
    if (code != 0) return t != kTermCtrlC && t != kTermTimeLimit && t != kTermStopRequested;
    // A slow end whose best point is near optimal is a verdict where the point is kept (the
    // crossover of a linear flow starts from it) rather than solved again from the start.
    if (t == kTermSlowConvergence)
        return !nearOptimalIsVerdict || solver_->resultClass != ENM_SOL_STATUS_NEAR_OPTIMAL;
    return t == kTermIllPosed || t == kTermNumerical;
}

bool TvxIpsDriver::firstOrderWithoutAnswer(int code) {
    if (!solver_ || !switchedToFirstOrder_ || code == -2 || solver_->status == -2) return false;
    const int32_t t = solver_->terminationCode;
    if (t == kTermCtrlC || t == kTermTimeLimit || t == kTermStopRequested) return false;
    if (code != 0) return true;
    if (t == kTermInfeasible || t == kTermUnbounded) return false;
    return solver_->resultClass != ENM_SOL_STATUS_OPTIMAL && solver_->resultClass != ENM_SOL_STATUS_PRIM_FEAS &&
           solver_->resultClass != ENM_SOL_STATUS_DUAL_FEAS;
}

bool TvxIpsDriver::primalDualSdpWithoutVerdict(int code) {
    const auto* sdp = dynamic_cast<const TvxSdpIps*>(solver_);
    // A run whose best point is near optimal is a verdict: the self-dual run would repeat the
    // whole solve to end near the same point (a gap held by the residuals is the model's).
    return sdp && sdp->flags > 0 && (sdp->flags & kIpsPrimalDual) && getModelSolverParam() == 0 &&
           endedWithoutVerdict(code, true);
}

int TvxIpsDriver::solveOnce(int32_t corrections, int32_t* ruleChose, int32_t solverType) {
    *ruleChose = -1;
    int code = setParamsV3();
    if (code != 0) return code;
    if (solverType >= 0 && (code = values_->setInteger("Ips/Solver/Type", solverType, 1, 0)) != 0) return code;
    constexpr const char* kCorrections = "Ips/Action/DirectGondzio/MaxCorrections";
    if (corrections >= 0 && (code = values_->setInteger(kCorrections, corrections, 1, 0)) != 0) return code;
    int32_t before = 0;
    values_->getInteger(kCorrections, before);
    code = solveLoaded();
    int32_t after = -1;
    values_->getInteger(kCorrections, after);
    if (before == -1 && (after == 0 || after == 1)) *ruleChose = after;
    return code;
}

int TvxIpsDriver::solveLoaded() {
    int code = 0;
    mathPeakMemoryUsage(kPeakMemEnable);
    int32_t choice = getModelSolverParam();
    if (choice < 0 || choice > 5) return -1;
    applyVerbosity();
    code = loadModel();
    // An interruption during the load (which passes over the model several times) ends the run
    // for that reason, before the start point.
    if (const int32_t interruption = pendingInterruption(context_); interruption != kTermUnknown && solver_) {
        solver_->terminationCode = interruption;
        return code != 0 ? code : kIpsInterrupted;
    }
    if (code != 0) return code;
    // The load's temporaries are gone; their pages go back before the iterations allocate.
    platform::releaseFreedMemory();
    choice = getModelSolverParam();
    if (choice < 0 || choice > 5 || !solver_) return -1;
    double limit = 0.0;
    values_->getNumber("Model/TimeLimit", limit);
    if (limit <= 0.0) limit = 1e100;
    const int32_t kind = context_->clockKind;
    const double spent = (kind >= 0 && kind < 3 ? clocks_.clocks[kind]->elapsed() : 0.0) + context_->timeOffset;
    solver_->timeLimit = std::max(0.0, limit - spent);
    // A failing step reports the solver's status; a solver that failed without setting one
    // still reports the step's code, never success.
    if (solver_->status == 0) {
        code = runStep(&TvxIpsBase::computeStart);
        if (code != 0) return code;
        if (solver_->status == 0) return runStep(&TvxIpsBase::iterate);
    }
    return 0;
}

// Runs one solver step and turns its failure into a code: the solver's status when it set
// one, else the step's return code or the code of a fatal error raised inside it (-1 for a
// fatal error without one). Fatal errors never leave the step.
int TvxIpsDriver::runStep(int (TvxIpsBase::*step)()) {
    int code = ipsStatusOf([&] { return (solver_->*step)(); });
    if (code == 0) return 0;
    // A start point that an interruption cut short: the run ends for that reason.
    if (code == kIpsInterrupted || solver_->status == kIpsInterrupted)
        if (const int32_t interruption = pendingInterruption(context_); interruption != kTermUnknown)
            solver_->terminationCode = interruption;
    return solver_->status != 0 ? solver_->status : code;
}

int32_t TvxIpsDriver::copyThrough(int (TvxIpsBase::*copy)(double*), double* destination) {
    if (!solver_ || (solver_->*copy)(destination) != 0) ipsFatal(kTvxIpsDriverUnit, __LINE__, -1);
    return solutionStatus();
}
int32_t TvxIpsDriver::copyPrimal(double* x) { return copyThrough(&TvxIpsBase::copyPrimal, x); }
int32_t TvxIpsDriver::copyDualSlacks(double* z) { return copyThrough(&TvxIpsBase::copyReducedCost, z); }
int32_t TvxIpsDriver::copyUpperBoundDuals(double* w) { return copyThrough(&TvxIpsBase::copyBoundDual, w); }
int32_t TvxIpsDriver::copyUnsupported(double* destination) {
    if (!solver_) ipsFatal(kTvxIpsDriverUnit, __LINE__, -1);
    return solver_->copyUnavailable(destination);
}
int32_t TvxIpsDriver::copyDual(double* y) { return copyThrough(&TvxIpsBase::copyRowDual, y); }

int TvxIpsDriver::reset() {
    const int pool = buffer_ ? buffer_->release() : 0;
    const int actions = solver_ ? solver_->resetActions() : 0;
    return pool != 0 ? pool : actions;
}

void TvxIpsDriver::destroySolver() {
    if (!solver_) return;
    solver_->freeHolders();
    destroyAndFreeObject(&solver_);
    if (context_) context_->solver = nullptr;
}

void TvxIpsDriver::release() {
    if (buffer_) {
        buffer_->release();
        destroyAndFreeObject(&buffer_);
        if (context_) context_->buffer = nullptr;
    }
    destroySolver();
    mathFreeBuffers();
    mathFreeBuffers();
    mathPeakMemoryUsage(kPeakMemReset);
    mathAllocatedBytes(nullptr);
}

int TvxIpsDriver::chooseSolver(int32_t, int32_t, int32_t, int32_t cones3) {
    const int32_t choice = getModelSolverParam();
    const bool semidefinite = cones3 > 0;
    bool keep = false;
    TvxSolverKind kind = TvxSolverKind::Ips;
    switch (choice) {
        case 0:
            keep = !semidefinite;
            kind = semidefinite ? TvxSolverKind::SdpIps : TvxSolverKind::Ips;
            break;
        case 1: kind = TvxSolverKind::Ics; break;
        case 2: kind = TvxSolverKind::Drs; break;
        case 3: kind = semidefinite ? TvxSolverKind::SdpSsn : TvxSolverKind::Ssn; break;
        case 4:
        case 5:
            if (!semidefinite) ipsFatal(kTvxIpsDriverUnit, __LINE__, -1);
            kind = choice == 4 ? TvxSolverKind::SdpAls : TvxSolverKind::SdpLrs;
            break;
        default: ipsFatal(kTvxIpsDriverUnit, __LINE__, -1);
    }
    if (!keep || !solver_) {
        destroySolver();
        const int code = factory_.create(kind, &solver_, context_);
        if (code != 0) return code;
    }
    context_->solver = solver_;
    return solver_->createHolders();
}

int TvxIpsDriver::reloadModel(int32_t kind, const TvxIpsModelDataLinear& data) {
    context_->timeOffset = run_.control ? run_.control->elapsedSeconds() : 0.0;
    return solver_->loadModel(kind, &data);
}

}  // namespace Tarvo

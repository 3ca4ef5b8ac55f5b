#pragma once
// What the two iteration bodies of the interior-point SDP solver share: the solver, its
// parameter record and messenger, the sizes, the run's work vectors and the small steps every
// body takes (log lines, ends, the factor and inverse factor of a trial point, the Lanczos
// step length, the interruption and limit tests).
#include <cstdint>
#include <vector>

#include "ipm/solver/TvxSdpIps.h"

namespace Tarvo::sdpips {

// X := X + s I.
void addIdentity(SdpBlockStructure& X, double s);

// The measures of one point of either iteration: the reported objectives, the relative
// infeasibilities, the relative gap, mu, the inner product of the gap (<X, Z>, with tau kappa
// in the self-dual form) and the two certificate measures.
struct RunMeasures {
    double primal = 0.0, dual = 0.0;
    double pinf = 0.0, dinf = 0.0;
    double gap = 0.0, mu = 0.0;
    double inner = 0.0;
    double primalCertificate = 1e100, dualCertificate = 1e100;
};

class RunBase {
public:
    // The run's vectors: `count` vectors of `length` + 1 doubles each.
    RunBase(TvxSdpIps& solver, int32_t count, int32_t length);

    bool startFailed() const { return startFailed_; }

protected:
    void log(int32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // Ends the run with a termination code and a status.
    void end(int32_t termination, int32_t status);
    // The Cholesky factor of a copy of `point` and its inverse packed into `packed`; with
    // `inverse` the full inverse as well (scratch 0..2 overwritten). False when the point is
    // not positive definite or its factor cannot be inverted.
    bool factorPoint(const SdpBlockStructure& point, SdpBlockStructure& packed, SdpBlockStructure* inverse);
    // The start's inverse factors of X and Z and the inverse of Z; false (the run ended with
    // its message) when X or Z is not positive definite or a factor cannot be inverted.
    bool startFactors();
    // The Lanczos step along d from the point whose inverse factor is packed: min(cap, f /
    // lambda_max). A failure of the search raises its code.
    double stepLength(const SdpBlockStructure& d, const SdpBlockStructure& packed, double f, double cap);
    // The step factor of iteration k from the previous steps.
    double stepFactor(int32_t k, double alphaP, double alphaD) const;
    // Ctrl-C, a stop request, the time limit and the iteration limit at iteration k: true
    // (the run ended) when one of them holds.
    bool interruptedOrLimited(int32_t k);
    // The same test between the long steps of an iteration (a factorisation, a direction):
    // true when Ctrl-C, a finished peer or the time limit ended the run there. The iterate
    // stays the last one accepted.
    bool stoppedMidIteration();
    // The tests before iteration k's step: interruptions and limits, then a pure
    // feasibility problem that is done and the infeasibility certificates. True when the run
    // ended.
    bool endsBeforeStep(int32_t k);
    double* vec(int32_t which) { return vectors_[size_t(which)].data(); }
    // The iteration-table line of the current point.
    void printLine() { s_.printIterationLine(s_.iterations, now_.primal, now_.dual, now_.pinf, now_.dinf, now_.gap, now_.mu); }
    // The start shared by both bodies: counters, status 10001, result class 6, debug level 0,
    // the run clock, the banner, the perturbation factor, the pure feasibility flags (their
    // lines at `level`).
    void beginRun(const char* banner, int32_t level);
    // pinf0, dinf0 and the ever-feasible flags from the start's measures.
    void recordStartMeasures();
    // The end of an iteration: the count raised, the header every headerEvery_ iterations,
    // the line.
    void nextIteration();
    // Of alpha and its tenths alpha j / 10 (j = 1..count), the one of least value(a).
    template <class Value>
    static double leastOnTenths(double alpha, int32_t count, Value&& value) {
        double best = alpha, bestValue = value(alpha);
        for (int32_t j = 1; j <= count; ++j) {
            const double a = alpha * j / 10.0;
            const double v = value(a);
            if (v < bestValue) {
                bestValue = v;
                best = a;
            }
        }
        return best;
    }
    // Whether an infeasibility certificate measure of the current point lies within
    // kCertificateBand of the tolerance and below 0.9 times the smallest of the earlier
    // points (then recorded): a run that is still closing in on a certificate is not given
    // up for lack of progress, whose measure does not see the certificate.
    bool certificateFalling();
    // The early-stop end: the predicted point `plus` counted as an iteration with its line,
    // the best point (homogeneous scale tau) back in X, Z and y with its objectives, optimal.
    void endAtBest(const RunMeasures& plus, double tau);

    TvxSdpIps& s_;
    TvxSdpIpsParams& p_;
    TvxMessenger* out_;
    const int32_t m_, n_;
    std::vector<std::vector<double>> vectors_;
    RunMeasures now_;
    int32_t headerEvery_ = 50;
    double bestMeasure_ = 1e100;
    double bestCertificate_ = 1e100;  // the smallest certificate measure so far
    double pinf0_ = 0.0, dinf0_ = 0.0;
    int32_t everPrimalFeasible_ = 0, everDualFeasible_ = 0;
    double perturbFactor_ = 0.0;
    double stepFactor_ = 1.0;
    double alphaP_ = 0.0, alphaD_ = 0.0;  // the steps of the previous iteration
    double target_ = 1e30;                // the centring target of the previous iteration
    bool ended_ = false;
    bool startFailed_ = false;
};

// The log category of both bodies and their levels.
inline constexpr int32_t kRunCategory = 4;
inline constexpr int32_t kRunDebug = 6;
inline constexpr int32_t kRunInfo = 5;
inline constexpr int32_t kRunNote = 4;
// Length of the rings of past measures: the progress tests read at most thirty iterations
// back, so a ring longer than that returns what a full history would.
inline constexpr int32_t kMeasureRing = 64;
// Reductions of a step before the search for a positive definite point gives up.
inline constexpr int32_t kPositiveDefiniteCuts = 100;

// Runs one body (run.run()) and ends it through the solver's summary with its status (a
// fault inside becomes the status); finish(run) first (releases), then the Schur system's
// storage is freed and the summary frees the iteration matrices it no longer needs before it
// hands the solution over, so that the hand-over does not add to them. 0 for a run that
// ended in its start checks, else the status.
template <class Run, class Finish>
int runThroughSummary(TvxSdpIps& solver, Run& run, Finish&& finish) {
    const int code = ipsStatusOf([&] { return run.run(); });
    if (code != solver.status) solver.status = code;
    const int finished = ipsStatusOf([&] {
        finish(run);
        return 0;
    });
    if (finished != 0) solver.status = finished;
    run.schur().releaseArrays();
    solver.releaseSchurMatrix();
    solver.releaseAtHandOver = true;
    solver.printSummary(solver.status);
    solver.releaseAtHandOver = false;
    SdpBlockStructure::free(solver.runMatrix);
    return run.startFailed() ? 0 : solver.status;
}

}  // namespace Tarvo::sdpips

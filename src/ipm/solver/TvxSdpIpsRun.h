#pragma once
// What the two iteration bodies of the interior-point SDP solver share: the solver, its
// parameter record and messenger, the sizes, the run's work vectors and the small steps every
// body takes (log lines, ends, the factor and inverse factor of a trial point, the Lanczos
// step length, the interruption and limit tests).
#include <cstdint>
#include <vector>

#include "ipm/solver/TvxSdpIps.h"

namespace Tarvo::sdpips {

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
    double* vec(int32_t which) { return vectors_[size_t(which)].data(); }

    TvxSdpIps& s_;
    TvxSdpIpsParams& p_;
    TvxMessenger* out_;
    const int32_t m_, n_;
    std::vector<std::vector<double>> vectors_;
    bool ended_ = false;
    bool startFailed_ = false;
};

// The log category of both bodies and their levels.
inline constexpr int32_t kRunCategory = 4;
inline constexpr int32_t kRunDebug = 6;
inline constexpr int32_t kRunInfo = 5;
inline constexpr int32_t kRunNote = 4;
// Length of the rings of past measures.
inline constexpr int32_t kMeasureRing = 10000;
// Reductions of a step before the search for a positive definite point gives up.
inline constexpr int32_t kPositiveDefiniteCuts = 100;

}  // namespace Tarvo::sdpips

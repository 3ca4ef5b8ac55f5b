#pragma once
// MINRES-QLP for a symmetric system (A - shift I) x = b, A possibly indefinite or singular:
// Lanczos on A - shift I (optionally preconditioned by a positive-definite M), QR of the
// tridiagonal by left reflections and LQ by right reflections; MINRES updates while the
// condition estimate stays below the transfer threshold, MINRES-QLP updates from then on.
// A compatible system gets a solution, an incompatible one an approximation to the
// minimum-length least-squares solution. The operator and the preconditioner are callbacks.
//
// Options left empty take their defaults: shift 0, no preconditioner, nostop off, log unit
// 10 on "MINRESQLP_tmp.txt" in the working directory, itnlim 4 n, rtol 2^-52, maxxnorm 1e7
// (at most 2^52), trancond 1e7 (at most 1e7), Acondlim 1e15 (at most 1e15).
// istop: 1 beta_{k+1} < eps, 2 b and x eigenvectors, 3 b = 0, 4/5 solution to rtol/eps,
// 6/7 least-squares solution to rtol/eps, 8 iteration limit, 9 Aprod not symmetric,
// 10 Msolve not symmetric, 11 Msolve indefinite, 12 xnorm beyond maxxnorm, 13 Acond beyond
// Acondlim or 0.1/eps, 14 least-squares problem not yet converged, 15 a null vector.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace Tarvo {

// y = A x (or y = M^-1 x); n is the solver's own order.
using MinresQlpOperator = std::function<void(const int32_t* n, const double* x, double* y)>;

struct MinresQlpProblem {
    int32_t n = 0;
    MinresQlpOperator aprod;
    const double* b = nullptr;
    std::optional<double> shift;
    MinresQlpOperator msolve;  // empty: no preconditioner
    std::optional<int32_t> nostop, nout, itnlim;
    std::optional<double> rtol, maxxnorm, trancond, Acondlim;
};

struct MinresQlpResult {
    int32_t istop = 0, itn = 0;
    double rnorm = 0, Arnorm = 0, xnorm = 0, Anorm = 0, Acond = 0;
};

// Solves into x (n entries, set to 0 first). The log goes to the unit nout (see the
// source for how the unit is chosen and connected); nothing is thrown.
void minresQlpSolve(const MinresQlpProblem& problem, double* x, MinresQlpResult& result);

// The stable reflection (c, s, r) with r >= 0 of the pair (a, b).
void minresQlpSymortho(double a, double b, double& c, double& s, double& r);

// The 65-character message of a stop flag.
std::string minresQlpMessage(int32_t istop);

}  // namespace Tarvo

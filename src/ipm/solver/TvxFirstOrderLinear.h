#pragma once
// The first-order solvers of the interior-point framework for models without semidefinite
// cones ("Model/Solver" 1, 2 and 3): idiot crash (TvxIcs), Douglas-Rachford splitting
// (TvxDrs) and semi-smooth Newton (TvxSsn). They share the framework's protocol through
// TvxFirstOrderLinear: the thirteen holders but the progress one, the load of the linear
// model with its actions, the framework's start and the resets; each has its own main loop
// on the linear data (A, b, c, the column partition free / x >= 0 / 0 <= x <= u) of the model
// and writes its point into the working iterate of the statistics action.
//
// Also here: the clipping of the Douglas-Rachford metric around a centre that a small
// one-dimensional k-means finds.
#include <algorithm>
#include <cstdint>
#include <list>
#include <vector>

#include "ipm/solver/TvxIpsBase.h"

namespace Tarvo {

class TvxIpsModelLinear;
class TvxMessenger;

inline constexpr const char* kTvxSsnUnit = "src/Ips/Solver/TvxSsn";
inline constexpr const char* kTvxIcsUnit = "src/Ips/Solver/TvxIcs";
inline constexpr const char* kTvxDrsUnit = "src/Ips/Solver/TvxDrs";

// The linear data a first-order solver reads (the model's, by pointer; n columns in the
// order free, x >= 0, boxed; u indexed from 0 within the boxed group).
struct FirstOrderModel {
    int32_t m = 0, n = 0, nfree = 0, nlow = 0, nup = 0;
    TvxMatCmp* A = nullptr;   // m x n by columns, 0-based
    TvxMatCmp* At = nullptr;  // n x m by columns (A by rows)
    double* c = nullptr;
    double* b = nullptr;
    double* u = nullptr;
    double objConstant = 0.0;
};

class TvxFirstOrderLinear : public TvxIpsBase {
public:
    explicit TvxFirstOrderLinear(TvxIpsContext* ctx);
    ~TvxFirstOrderLinear() override;

    // The model, linear-system, Free, Start, Stop, Stat, Disp, Merit, Direct, Update, Refine
    // and Stgy holders; the first failing code.
    int createHolders() override;
    // Solver settings, the model (kinds 0 and 1), the linear-system approach and the actions
    // of a load; the first failing code, which also becomes the status.
    int loadModel(int32_t kind, const TvxIpsModelDataLinear* data) override;
    // The framework's starting point into the statistics action's iterate, with the Ctrl-C
    // guard installed; its code.
    int computeStart() override;
    // The main loop when the solver flags hold the main-loop bit; else 0.
    int iterate() override;
    int resume() override { return 0; }
    // The linear systems and every action reset, the model released; the first failing code.
    int resetActions() override;
    int freeHolders() override;
    // The framework's settings, then the solver flags 20 (main loop, primal-dual form).
    int readSolverParams() override;

    virtual int runMainLoop() = 0;

    // The linear data of the loaded model (TvxFatalError -1 of the unit without a linear or
    // quadratic model).
    FirstOrderModel linearData(const char* unit) const;
    // The statistics action's working iterate (TvxFatalError -1 without one).
    TvxIpsIterate& workingIterate(const char* unit) const;

    // Solves the Newton system of the holder's current system with the given diagonals in
    // place of the iterate's (rhs and sol of n + m entries, primal rows first): a system not
    // yet set up is initialised and handed them; a system that gives up its factorisation for
    // another formulation (status 10005) is replaced by that one and tried again, at most
    // three times. 0 or the solve's code; *status as the last solve left it.
    int solveWithDiagonals(TvxIpsLinSysHolder* holder, const double* primalDiagonal, const double* dualDiagonal,
                           const double* rhs, double* sol, int32_t* status);
};

// ---- Semi-smooth Newton ("Model/Solver" 3 without semidefinite cones) -----------------------

// An augmented-Lagrangian method on the dual: per iteration y from A A' y = (b - A x) / sigma
// + A (c - z) (the Newton system with the diagonals -1 and 0), then x := the projection of
// x + sigma (A'y - c) onto the bounds and z := (x - that point) / sigma; sigma rebalanced every
// 10 iterations within [1e-6, 1e6]. At most 101 iterations; it ends optimal when the primal
// and dual infeasibilities and the gap are at most 1e-9; Ctrl-C, a stop request and the time
// limit end it too.
class TvxSsn : public TvxFirstOrderLinear {
public:
    using TvxFirstOrderLinear::TvxFirstOrderLinear;
    const char* methodName() override { return "Semi-smooth Newton method"; }
    int runMainLoop() override;

    // The measures of the loop, indices as printed (5 and 6 unused).
    enum Measure { kPrimFeas = 0, kDualFeas, kPrimObj, kDualObj, kRelGap, kDualAlmFeas = 7, kMeasureCount = 11 };
};

// ---- Idiot crash ("Model/Solver" 1) -------------------------------------------------------

// A penalty method whose subproblems min mu c'x + 1/2 ||b - A x - mu y||^2 are minimised
// approximately by sweeps of exact one-column minimisations within the bounds (no
// factorisation); the columns scaled to unit norm meanwhile (A, c and u restored on every way
// out). A usable point (result class 1) once the relative primal residual is at most 0.1.
class TvxIcs : public TvxFirstOrderLinear {
public:
    explicit TvxIcs(TvxIpsContext* ctx);
    ~TvxIcs() override;
    const char* methodName() override { return "Idiot-crash method"; }
    // The given start (start type 2) or x = 0 with the bound part at u, y = 0.
    int computeStart() override;
    int runMainLoop() override;
    // The end of a run: y negated for a usable point, the status stored, clocks and the
    // Ctrl-C guard restored. 0.
    int finish(int code) override;

    // One sweep set of a major iteration: K passes over the columns. r on entry A x - b
    // (computed here when first), s the sweep residual b - A x - mu y.
    virtual void coordinateSweep(const FirstOrderModel& model, int32_t sweeps, double mu, bool first, double* r,
                                 double* s, const double* w);

    TvxMultiClock* iterationClock = nullptr;
    TvxMultiClock* sweepClock = nullptr;
    TvxMultiClock* spareClock = nullptr;
};

// ---- Douglas-Rachford splitting ("Model/Solver" 2) ----------------------------------------

// Splits the dual Aᵀy + z = c (a regularised KKT solve) from a log barrier on z (closed form)
// with a diagonal metric D on z; the barrier weight falls with the fixed-point residual, the
// metric is retuned when progress stalls; the framework's stopping test, statistics and
// display run every tenth iteration on the point (x, z, y) derived from the iterates.
// Finite upper bounds are refused (-1).
class TvxDrs : public TvxFirstOrderLinear {
public:
    using TvxFirstOrderLinear::TvxFirstOrderLinear;
    const char* methodName() override { return "Douglas-Rachford splitting method"; }
    int runMainLoop() override;
    // Refinement and result class from the termination code, the run status, clocks, the
    // Ctrl-C guard and the summary lines. 0.
    int finish(int code) override;

    // The shots of a tuning attempt that may shrink the clipping factor before a trial
    // counts as failed.
    static constexpr int32_t kTuningShrinks = 10;
};

// ---- Metric clipping -----------------------------------------------------------------------

// One-dimensional k-means on linked lists of points: k centres drawn as distinct points by a
// Mersenne twister seeded 5489, then assign / update passes until the centres move less than
// the tolerance in sum, at most `limit` passes. A cluster without points keeps its centre.
class KMeans1D {
public:
    struct Point {
        double value;
        int32_t cluster;
    };
    KMeans1D(int32_t k, TvxMessenger* messenger, int32_t limit, double tolerance, int32_t threads)
        : k_(k), messenger_(messenger), limit_(limit), tolerance_(tolerance), threads_(threads) {}

    void addPoint(double value) { points.push_back({value, 0}); }
    // Clusters the points; with fewer than k points there is nothing to draw the centres
    // from: no centres then.
    void run();
    void initCentres();
    void assign();
    void update();

    std::list<Point> points;
    std::list<double> centres;

private:
    int32_t k_;
    TvxMessenger* messenger_;
    int32_t limit_;
    double tolerance_;
    int32_t threads_;
};

// Clips count entries of values in place to [a centre, centre / a] (0 < a <= 1): non-finite
// entries become 1e20 first; the centre is 1 unless the smallest and largest entries have a
// product outside [1e-6, 1e6], when it is 10 to the mean of the two centres that k-means finds
// in the entries' logarithms (fewer than two entries: 1). work holds count doubles.
void clipMetric(int32_t count, double* work, double* values, double a, double* centre, TvxMessenger* messenger,
                int32_t threads);
// out[i] := max(a[i], b[i]).
void elementwiseMax(int32_t n, const double* a, const double* b, double* out);

// The largest magnitude among n entries (0 for none).
inline double firstOrderNormInf(int32_t n, const double* v) {
    double largest = 0.0;
    for (int32_t k = 0; k < n; ++k) largest = std::max(largest, v[k] < 0.0 ? -v[k] : v[k]);
    return largest;
}

// The factories: 0 and the solver (status 0), -2 when memory is short (out null), the code of
// a fatal error or result raised while building, -1 for any other exception.
int createSsn(TvxIpsBase** out, TvxIpsContext* ctx);
int createIcs(TvxIpsBase** out, TvxIpsContext* ctx);
int createDrs(TvxIpsBase** out, TvxIpsContext* ctx);

}  // namespace Tarvo

#pragma once
// The stopping test of linear models: after every iteration it classifies the iterate by
// its quality tag, ends the run with a termination code (optimal, infeasible, unbounded,
// ill-posed, limits, instability, slow convergence) or asks for a restart when progress
// stalls, and sets the progress flag the linear systems read.
#include <cstdint>
#include <vector>

#include "ipm/IpsRunView.h"
#include "ipm/action/TvxIpsStop.h"

namespace Tarvo {

class TvxParams;
class TvxIpsStat;
class TvxIpsIterateInfoOrig;

// What the linear, quadratic and conic tests share: the seven tolerances and the iteration
// limit read from the class's own parameters, the reading of the iterate's measures and of
// the statistics action, and the limits.
class TvxIpsStopTolerances : public TvxIpsStop {
public:
    TvxIpsStopTolerances(int32_t kind, const char* prefix, TvxIpsActionHolder* holder, int32_t clockKind)
        : TvxIpsStop(kind, holder, clockKind), prefix_(prefix) {}

    double primFeasTol = kIpsUnset;
    double dualFeasTol = kIpsUnset;
    double gapFeasTol = kIpsUnset;
    double infeasTol = kIpsUnset;
    double muTol = kIpsUnset;
    double ratioTol = kIpsUnset;
    double nearFeasFactor = kIpsUnset;
    int32_t iterLimit = 2147483647;

protected:
    // The iterate's measures and the statistics action's counts (reference values are the
    // tests' own).
    struct Measures {
        double u = 0.0, p = 0.0, d = 0.0, g = 0.0, mu = 0.0, merit = 0.0, P = 0.0, D = 0.0, rp = 0.0, rd = 0.0,
               h = 0.0;
        int32_t t = 0, k = 0, f = 0;
        double mu0 = 0.0, deltaMerit = 0.0, deltaMu = 0.0;
        double ratio = kIpsUnset, ratio0 = kIpsUnset;
        TvxIpsStat* stat = nullptr;
    };
    int readParams(TvxIpsContext* ctx);
    // ConsFeas, Mu, Merit, Obj and ConsInfeas of the iterate (tau/kappa with selfDual), then
    // the statistics action (selected when needed) with t, k and f. *ready false when an
    // information gave no value (its status left); fault codes returned.
    int readMeasures(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status, bool selfDual, Measures* m,
                     bool* ready);
    // The limits in order: iteration limit, stop request (when polled), Ctrl-C, time. true
    // when one holds (its code written).
    bool limitReached(TvxIpsContext* ctx, int32_t iterations, int32_t* termination, bool pollStopRequest = true) const;
    // u, p below primal x PrimFeas, d below dual x DualFeas, g below gap x GapFeas.
    bool feasibleWithin(const Measures& m, double primal, double dual, double gap) const;
    // The check's lines (category 9, level 4) with the tolerances as the parameter list holds them.
    void printOptimalityCheck(TvxIpsContext* ctx, int32_t accepted, double p, double d, double g, double mu) const;
    const char* prefix_;
};

class TvxIpsStopLinear : public TvxIpsStopTolerances {
public:
    TvxIpsStopLinear(TvxIpsActionHolder* holder, int32_t clockKind)
        : TvxIpsStopLinear(0, "Ips/Action/StopLinear/", holder, clockKind) {}

    int hasInit() override { return ipsAnswerYes(); }
    // Reads the parameters and clears the counters. 0.
    int init(TvxIpsContext* ctx) override;
    int hasUpdate() override { return ipsAnswerYes(); }
    // Reads the parameters again; the counters stay. 0.
    int update(TvxIpsContext* ctx) override;

    int hasTestPrimal() override { return ipsAnswerYes(); }
    // Optimal on the four feasibility tolerances, else the limits with the history count.
    int testPrimal(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status, int32_t* termination) override;
    int hasTestPrimalDual() override { return ipsAnswerYes(); }
    int testPrimalDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status, int32_t* termination) override;
    int hasTestSelfDual() override { return ipsAnswerYes(); }
    int testSelfDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status, int32_t* termination) override;
    // accepted 1 when the four feasibility measures and mu relative to the starting mu are
    // below the tolerances; the decision and the measures are logged (category 9, level 4).
    int checkOptimality(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* accepted) override;

    int32_t riseCount = 0;      // checks at which the merit rose in the final phase
    int32_t stallCount = 0;     // checks at which the iterate stalled
    int32_t bandCount = 0;      // checks spent near the tolerances
    int32_t bandIteration = 0;  // iteration of the last check counted in bandCount
    int32_t countdown = -1;     // checks left before slow convergence; -1 not armed

protected:
    TvxIpsStopLinear(int32_t kind, const char* prefix, TvxIpsActionHolder* holder, int32_t clockKind)
        : TvxIpsStopTolerances(kind, prefix, holder, clockKind) {}
    // The measures with the reference values of the first record and the previous one (the
    // first check clears the first-check flag).
    int prepare(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status, bool selfDual, Measures* m, bool* ready);
    // The rules the primal-dual and self-dual tests share after their optimality and
    // infeasibility rules: progress flag, instability, stall (stallLimit stalls, a stall
    // needing a relative mu drop below muStall near feasibility). true when the test ends.
    // A run whose complementarity has collapsed (`trapped`, below) ends at once with code 8.
    bool progressRules(const Measures& m, double rho, TvxIpsIterate* iterate, int32_t* status, int32_t* termination,
                       int32_t stallLimit = 30, double muStall = 1e-9, bool trapped = false);
    // Counts consecutive final-phase checks with a flat merit at which the gap stays above
    // 100 x GapFeas although the complementarity of the N = `pairs` pairs, N mu, accounts for
    // less than a thousandth of |P - D|: the iterate sits on the boundary away from the
    // optimum (one side converged, the other blocked); restarts from saved iterates land there
    // again, and waiting for the stall rule's 150 iterations only lets mu fall further. true
    // from the fifth such check on. Without flatMerit a check counts whatever the merit does.
    bool complementarityCollapsed(const Measures& m, double rho, int32_t pairs, bool flatMerit = true);
    int32_t collapsedCount = 0;
    // The near-band rule: a check inside (10, 10, gapFactor) x the tolerances with rho below
    // 100 x MuTol (and k > 75 when asked) counts once per iteration, twice with doubleWeight
    // when g < 2 x GapFeas; 20 counts with tag 1 end the run (code 8). true when it ends.
    bool nearBandRule(const Measures& m, double rho, double gapFactor, bool afterIteration75, bool doubleWeight,
                      TvxIpsIterate* iterate, int32_t* status, int32_t* termination);
    // Ill-posed: max(p, d, g) above 100 in the final phase from history count 75 on (not at a
    // first check). With restartOnRays a ray measure below max(100 x Infeas, 100) asks for a
    // restart at stage 1 with tag 5 (P < 0) or 4 (D > 0); otherwise the run ends with code 5.
    bool illPosedRule(TvxIpsContext* ctx, const Measures& m, double rho, bool restartOnRays, TvxIpsIterate* iterate,
                      int32_t* status, int32_t* termination);
    // An armed countdown goes down by one; at 0 the run ends with code 8. true when it ends.
    bool countdownRule(int32_t* status, int32_t* termination);
    void nearInfeasibleTags(const Measures& m, TvxIpsIterate* iterate) const;

    // The rules of the primal-dual test that settle a model whose run heads along a ray, or
    // stalls, long before the ray measures meet Infeas or the ill-posed rule's 75 checks (a
    // network with unbalanced supplies keeps its dual-ray measure near 1e-6 for hundreds of
    // iterations while the refinement of every Newton system grows dearer):
    // Whether the dual point runs along a ray while the rows stay missed: in the final phase,
    // with the primal residual and the gap open, D above P and above 0, and both D (by a
    // hundredth) and the gap growing, at five checks in a row. No feasible model keeps that
    // up; the run then hands over (the simplex method settles the model), as below.
    bool dualRayTrend(const Measures& m, double rho);
    // Whether the primal point runs along an improving ray: the primal-ray measure below
    // Infeas with P < 0 a millionfold below |D| + 1 (no feasible pair has P below D), at two
    // checks in a row. The rule's P > 1e-4 residual condition never holds on such a ray,
    // whose point meets the rows.
    bool primalRayHeld(const Measures& m);
    // Whether the run has stopped making progress: max(p, d, g) above 100 (ill-posed) and
    // either not halved from its least value for 30 checks or ten thousandfold above that
    // value and growing at three checks in a row from the fifth on (a run whose residuals grow away
    // from its start: a tiny cost through columns bounded at 9e15). The run then ends
    // ill-posed and is handed over at once (the solver's handOver flag), not solved again.
    // The rules of this group apply to the interior-point method only, not to the
    // first-order solvers that share the test.
    bool noProgress(const Measures& m);

    // Whether a method takes over from a run handed over (the outer "IPM/Emphasis" is not 1);
    // read at init.
    static bool handOverAllowed(const TvxIpsContext* ctx);
    bool handOverAllowed_ = false;

    int32_t rayChecks_ = 0, trendChecks_ = 0, divergedChecks_ = 0;
    double lastDual_ = kIpsUnset, lastGap_ = kIpsUnset;
    double leastResidual_ = kIpsUnset, lastResidual_ = kIpsUnset;
    int32_t leastIteration_ = 0;
};

// The stopping test of quadratic models: the linear class's fields, formulation-1 test and
// optimality check on the "Ips/Action/StopQuadratic/..." parameters, with tests of its own.
// Both tests declare the problem infeasible where the iterate's row duals run along a ray
// that the outer solve's check accepts as a Farkas certificate; both use a second near-optimal
// band, a countdown of 30 checks, 50 stalls and a double-weight near band.
class TvxIpsStopQuadratic : public TvxIpsStopLinear {
public:
    TvxIpsStopQuadratic(TvxIpsActionHolder* holder, int32_t clockKind)
        : TvxIpsStopLinear(1, "Ips/Action/StopQuadratic/", holder, clockKind) {}

    int testPrimalDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status, int32_t* termination) override;
    // Declares infeasibility on the tau/kappa ratio only; early (k <= 20) on a model with a
    // large cost vector the ratio must be a hundred times smaller.
    int testSelfDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status, int32_t* termination) override;

private:
    // Band A (NearFeasFac) or band B (NearFeasFac / 10, gap 5 x NearFeasFac) sets tag 1.
    void nearOptimalTags(const Measures& m, TvxIpsIterate* iterate) const;
    // The outer solve's grade (the context's check, which must be set) of the iterate's point
    // mapped back to the problem the run was handed (x and y divided by tau in the self-dual
    // formulation). The run's own measures relate the residuals to norms of all the data (a
    // row to the largest bound, a reduced cost to the largest matrix entry) and the gap to the
    // objective with its constant, and let a run stop at points whose rows, reduced costs or
    // gap that check rejects; a refusal is logged (category 9, level 4). Fault codes of the
    // informations are returned; without the Orig information the grade is a refusal.
    int answerGrade(TvxIpsContext* ctx, TvxIpsIterate* iterate, IpsAnswerCheck::Grade* grade);
    // Whether the iterate is optimal: without a check (or a model), by the run's own
    // measures within the tolerances. With one, by the check's pass (answerGrade), asked
    // once the run's measures meet the tolerances, the dual one within ten times its own;
    // or, three iterations after the point nearest to a pass that met the check's
    // tolerances without its room (kept in the statistics' checked iterate) with none nearer
    // since, by that point, which then replaces the iterate (logged at level 3).
    int optimumReached(TvxIpsContext* ctx, const Measures& m, TvxIpsIterate* iterate, bool* reached);
    // Whether the iterate shows the handed problem infeasible: after the first checks, with
    // the dual objective positive and above the primal one, the dual-ray measure small (or mu
    // fallen) and the primal residual open, its row duals (mapped back as in answerGrade)
    // are a Farkas certificate by the outer check (the context's; none: false); after ten
    // refusals it is asked at two iterations in ten only. Growing duals with a bounded
    // Aᵀy + z find such a certificate long before the ray measure meets the infeasibility
    // tolerance.
    int infeasibilityShown(TvxIpsContext* ctx, const Measures& m, TvxIpsIterate* iterate, bool* shown);
    // Whether the iterate has sat on the boundary away from the optimum for five checks
    // (complementarityCollapsed over the model's full length, the merit left out): the run
    // then ends as converged slowly, for the flow's fallback to take over at once; or, on a
    // linear system that has a fallback (any but the indefinite augmented one), whose rows have
    // stood still for three checks in a row (rowsStandStill).
    bool boundaryTrapped(TvxIpsContext* ctx, const Measures& m, double rho);
    // Whether the rows' residual, open (above a hundred times its tolerance), has kept within
    // a thousandth of its last value for kStillChecks checks while mu fell by a quarter at
    // each: the direction does not move the rows (the steps it allows are nil) and the run
    // only drives the complementarity to the boundary (LISWET1's first run from its start).
    bool rowsStandStill(const Measures& m);
    // The Orig information of the iterate (of its copy divided by tau when homogeneous);
    // null when it is not available.
    int originalPoint(TvxIpsContext* ctx, TvxIpsIterate* iterate, TvxIpsIterateInfoOrig** orig);

    // The row duals of the last probe and its iteration, the room for the step since, and
    // the probes refused so far.
    std::vector<double> probedDuals_, probedStep_;
    int32_t probedIteration_ = -2, refusedProbes_ = 0;
    // The iteration of the kept point (-1: none) and its shortfall.
    int32_t keptIteration_ = -1;
    double keptShortfall_ = 0.0;
    // The rows' residual and mu of the last check, its iteration, and the checks in a row
    // whose rows stood still.
    double lastPrimal_ = 0.0, lastMu_ = 0.0;
    int32_t lastIteration_ = -2, stillChecks_ = 0;
};

// The stopping test of conic models: a final phase below a thousandth of the starting mu,
// ray rules with near-infeasibility tags within NearFeasFac of the tolerance, restarts or
// instability when the merit rises or stalls with the iterate near optimal, and the limits
// without the run control's stop request. The progress flag is left alone.
class TvxIpsStopConic : public TvxIpsStopTolerances {
public:
    TvxIpsStopConic(TvxIpsActionHolder* holder, int32_t clockKind)
        : TvxIpsStopTolerances(2, "Ips/Action/StopConic/", holder, clockKind) {}

    int hasInit() override { return ipsAnswerYes(); }
    // Reads the parameters; the counters survive every init. 0.
    int init(TvxIpsContext* ctx) override { return readParams(ctx); }
    int hasUpdate() override { return ipsAnswerYes(); }
    int update(TvxIpsContext* ctx) override { return readParams(ctx); }
    int hasTestPrimalDual() override { return ipsAnswerYes(); }
    int testPrimalDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status, int32_t* termination) override;
    int hasTestSelfDual() override { return ipsAnswerYes(); }
    int testSelfDual(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status, int32_t* termination) override;
    // accepted 1 on the four feasibility tolerances alone; the same lines as the linear check.
    int checkOptimality(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* accepted) override;

    int32_t riseCount = 0;   // final-phase checks at which the merit rose by 5e-4 or more
    int32_t stallCount = 0;  // final-phase checks with a flat merit

private:
    // The rise and stall rules of the final phase; true when the test ends. The primal-dual
    // test writes its message on instability. A check counts as flat only when mu did not
    // fall to half of muPrevious.
    bool meritRules(TvxIpsContext* ctx, const Measures& m, TvxIpsIterate* iterate, int32_t* status, int32_t* termination,
                    bool message);
    // meritRules, except that a restart request gives way to a reached limit (count: the
    // iterations the test compares with IterLimit).
    bool restartOrLimit(TvxIpsContext* ctx, const Measures& m, int32_t count, TvxIpsIterate* iterate, int32_t* status,
                        int32_t* termination, bool message);

    double muPrevious = kIpsUnset;  // mu of the last record, for the current test
};

// Declares the eight "Ips/Action/StopLinear/..." parameters. 0 or the first failing code.
int declareStopLinearParameters(TvxParams& params);
// Factory of the Stop holder's kind 0.
int createIpsStopLinear(TvxIpsAction** slot, TvxIpsContext* ctx, TvxIpsActionHolder* holder, int32_t clockKind);
// Declares the eight "Ips/Action/StopQuadratic/..." parameters. 0 or the first failing code.
int declareStopQuadraticParameters(TvxParams& params);
// Factory of the Stop holder's kind 1.
int createIpsStopQuadratic(TvxIpsAction** slot, TvxIpsContext* ctx, TvxIpsActionHolder* holder, int32_t clockKind);
// Declares the eight "Ips/Action/StopConic/..." parameters with their descriptions. 0 or the
// first failing code.
int declareStopConicParameters(TvxParams& params);
// Factory of the Stop holder's kind 2.
int createIpsStopConic(TvxIpsAction** slot, TvxIpsContext* ctx, TvxIpsActionHolder* holder, int32_t clockKind);

}  // namespace Tarvo

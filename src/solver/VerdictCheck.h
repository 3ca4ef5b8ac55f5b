#pragma once
// The last word on an INFEASIBLE or UNBOUNDED result of a linear or quadratic model, measured
// on the model the run was given (its minimised form, as the problem data holds it) by the
// rule of what the tolerances allow (ToleranceRule.h), which the check of an OPTIMAL answer
// (SolutionCheck) reads as well:
// - INFEASIBLE stands on row multipliers y whose combination of the rows, Aᵀy, cannot meet
//   the sides of the rows within the column bounds even where every side and bound is missed
//   by what the primal tolerance allows, with no weight beyond rounding toward an infinite
//   bound (a Farkas certificate);
// - UNBOUNDED stands on a point within the tolerances and a direction d that keeps every
//   bound, keeps the rows' finite sides and Q d = 0 within the rounding of their sums (not
//   within a tolerance: far along d any miss grows without end), along which the objective
//   falls.
// The certificates are found by small auxiliary linear programs on that model (the rows
// made elastic; the recession cone in a unit box) and then measured here, whatever found them.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Tarvo {

class ModelResult;
class ParameterTable;
class ProblemData;
class RunControl;
class SolverLogger;

// How row multipliers y (one per row, scaled to largest entry 1) fare as a Farkas certificate.
// With w = Aᵀy and, for each y_i and w_j, the side or bound its sign meets:
// - margin: Σ y_i·side_i less Σ w_j·bound_j, how far the rows' least combined value lies above
//   the columns' largest;
// - allowance: what the primal tolerance p lets those sides and bounds be missed by (a side as
//   rowMiss measures it, a bound by p·(1 + |bound|) but no more than its column's range, so a
//   fixed column's term is exact), with the rounding of the margin's sums and of each w_j at
//   its bound;
// - leak: the largest weight toward an infinite bound, in units of its column sum's rounding
//   (a weight within that rounding is none; a weight on an infinite side is an infinite leak).
// y shows the model infeasible when the margin exceeds the allowance and nothing leaks.
struct FarkasMeasure {
    double margin = 0.0;
    double allowance = 0.0;
    double leak = 0.0;
};
// `leaking`, when given, receives the columns whose weight leaks.
FarkasMeasure measureFarkas(const ProblemData& problem, const std::vector<double>& y, double primalTolerance,
                            std::vector<int32_t>* leaking = nullptr);
// The certificate y makes once the weights it puts on infinite sides and those below rounding
// are taken out and it is scaled to largest entry 1, when that passes its measure; small
// weights (a millionth of the largest) that feed a leaking column are taken out too until
// none is left. Empty when no such certificate passes.
std::optional<std::vector<double>> certifiedMultipliers(const ProblemData& problem, const std::vector<double>& y,
                                                        const ParameterTable& params);
bool farkasShows(const ProblemData& problem, const std::vector<double>& y, const ParameterTable& params);

// How a direction d (one entry per column, scaled to largest entry 1) fares as a ray:
// - violation: infinite for an entry against a finite bound; else the largest wrong-signed
//   (A d)_i against a finite side in units of its row sum's rounding, 0 within it;
// - curvature: the largest |(Q d)_j| in units of its sum's rounding, 0 within it (along a d
//   with dᵀQd > 0 the objective turns up again, however small Q's entries are);
// - the objective's slope cᵀd, which must be below minus the dual tolerance relative to 1 +
//   the largest cost of the columns d moves and also per unit of Σ|d_j|: costs within the
//   dual tolerance, which an OPTIMAL answer may leave unpriced, make no ray however many
//   columns move along it.
struct RayMeasure {
    double violation = 0.0;
    double curvature = 0.0;  // the Q d part
    double slope = 0.0;      // cᵀd / (1 + max |c_j| over d_j != 0)
    double unitSlope = 0.0;  // cᵀd / Σ|d_j|
};
RayMeasure measureRay(const ProblemData& problem, const std::vector<double>& d);
// The ray d makes scaled to largest entry 1 with its entries below rounding, its entries
// against a finite bound and those of columns fixed by two bounds set to 0, when that passes
// its measure; empty otherwise. A ray that moves only columns without an entry in Q or in a
// row with a finite side passes with any slope below zero: nothing along it is rounded.
std::optional<std::vector<double>> certifiedRay(const ProblemData& problem, const std::vector<double>& d,
                                                const ParameterTable& params);
bool rayShows(const ProblemData& problem, const std::vector<double>& d, const ParameterTable& params);

// True for the results this check measures: INFEASIBLE or UNBOUNDED of a linear, quadratic
// or semidefinite model.
bool isCheckedVerdict(const ProblemData& problem, const ModelResult& result);

// Why the certificate search did not finish: one of its auxiliary programs reached the
// iteration budget or the time allowance of the check.
enum class CheckStop { None, Iterations, Time };

// What the auxiliary programs find on the model: a feasible point, or else row multipliers
// that show it infeasible; and, when asked, an improving ray. Each is empty when not found or
// when it fails its measure; `stopped` tells a search cut short from one that found nothing.
struct VerdictEvidence {
    std::optional<std::vector<double>> point, multipliers, ray;
    CheckStop stopped = CheckStop::None;
};
// `run`, when given, is the solve's run control: Ctrl-C and running out of memory end the
// solve through their exceptions. The auxiliary programs run on an iteration budget of their
// own (not the user's "SPX/MaxIterations") and within what is left of the run's "MaxTime",
// which is the time of the whole call: a search cut short by it says so in `stopped`.
VerdictEvidence gatherEvidence(const ProblemData& problem, const ParameterTable& params, bool wantRay,
                               const RunControl* run = nullptr);

// The status the evidence shows: INFEASIBLE for multipliers; UNBOUNDED for a point and a ray;
// "INFEASIBLE or UNBOUNDED" for a ray without a point; UNKNOWN (0) otherwise (a feasible
// model without a ray, or nothing found).
int32_t shownStatus(const VerdictEvidence& evidence);

// Measures the INFEASIBLE or UNBOUNDED claim of `result` (the driver's result for `problem`).
// When it stands, the result carries its certificate: dualRay holds y (rows) then Aᵀy
// (columns) for INFEASIBLE; for UNBOUNDED the primal array holds the point with its row
// activities and primalRay the direction d (columns) then A d (rows). Returns true then.
// Otherwise writes "Verdict check failed on the original model: ..." through the logger, sets
// the result to the status the evidence shows (with its certificate) and returns false. A
// check that reaches its time allowance ends the solve with TimeLimitException after its line.
// When an INFEASIBLE claim ends UNKNOWN because a point within the tolerances exists (and no
// improving ray), `point`, when given, receives that point (column values); it is left empty
// otherwise. A semidefinite model's claim stands on the certificate its result carries alone
// (SemidefiniteCertificate.h), stored as above; without one that passes, the line ends "...
// the solver's certificate fails its measure; the status is UNKNOWN." (or "... the solver
// handed back no certificate; ..."), the result UNKNOWN without a certificate.
bool verdictPassesCheck(const ProblemData& problem, ModelResult& result, const ParameterTable& params,
                        SolverLogger& logger, const RunControl* run = nullptr, std::vector<double>* point = nullptr);

// For an "INFEASIBLE or UNBOUNDED" result of a run without presolve: the certificate searches
// decide it. INFEASIBLE or UNBOUNDED with its certificate (stored as verdictPassesCheck
// stores it); UNKNOWN when the model has a feasible point and no improving ray (that point in
// `point`, when given, as verdictPassesCheck gives it); the result unchanged when the search
// finds neither or is cut short. Writes what it found through the logger and returns the
// status.
int32_t settleInfeasibleOrUnbounded(const ProblemData& problem, ModelResult& result, const ParameterTable& params,
                                    SolverLogger& logger, const RunControl* run = nullptr,
                                    std::vector<double>* point = nullptr);

// For a presolver's "INFEASIBLE or UNBOUNDED" of a linear or quadratic model: the certificate
// of the reductions that find such a status, found on the model as cheaply (BoundChain.h):
// INFEASIBLE with row multipliers from a chain of row bounds, written through the logger and
// returned; UNKNOWN (the result untouched) when no such chain holds.
int32_t settleByReductionCertificate(const ProblemData& problem, ModelResult& result, const ParameterTable& params,
                                     SolverLogger& logger);

// The column values of the elastic program's optimum (the rows' absolute misses summed,
// within the bounds), solved with both tolerances at their least: the point within the
// tolerances nearest to the model's sides; empty when the program fails or its point lies
// beyond the tolerances. On the check's own budget and time allowance.
std::optional<std::vector<double>> closestPoint(const ProblemData& problem, const ParameterTable& params,
                                                const RunControl* run = nullptr);

// The model with each column bound and row side that the column values x miss moved to x
// (to x_j, or to the row's activity a_iᵀx), everything else as it is: x is feasible for it.
// For a point within the tolerances (pointMiss at most the primal tolerance) every move is
// within what the check of an OPTIMAL answer lets a side or bound be missed by.
std::unique_ptr<ProblemData> movedToPoint(const ProblemData& problem, const std::vector<double>& x);

// How an INFEASIBLE status of `result` (a result of `problem`, which is left unchanged) fares
// under the rule of verdictPassesCheck: Shown when the result's own certificate or one the
// auxiliary programs find passes; Refuted when a point within the tolerances exists (given in
// `point` when asked); Open when neither is found or the search is cut short by its limits.
enum class InfeasibilityProof { Shown, Refuted, Open };
InfeasibilityProof proveInfeasible(const ProblemData& problem, const ModelResult& result, const ParameterTable& params,
                                   const RunControl* run = nullptr, std::vector<double>* point = nullptr);

// For a run that ended without an optimum: seeks the certificates on `problem` (the user's
// linear or quadratic model; UNKNOWN for any other class) and, when one shows INFEASIBLE or
// UNBOUNDED, writes that status into `result` (sized for the problem) with its certificate as
// verdictPassesCheck stores it. Returns the status written, or UNKNOWN (result untouched)
// when neither certificate holds or the search was cut short by its own limits (the run's own
// limit then stands; `logger`, when given, hears "No certificate on the model: the check
// stopped at its time limit." or "... iteration limit.").
int32_t certifyNoOptimum(const ProblemData& problem, ModelResult& result, const ParameterTable& params,
                         const RunControl* run = nullptr, SolverLogger* logger = nullptr);

// For a SUB-OPTIMAL result of a linear or quadratic `problem` (any other class passes
// unmeasured), which says that a point within the tolerances is known: true when its point (column values) lies within them (pointMiss at most the primal
// tolerance). Otherwise writes "SUB-OPTIMAL not shown on the model: ..." through the logger
// and the certificate searches decide (certifyNoOptimum): INFEASIBLE or UNBOUNDED with its
// certificate, else UNKNOWN; false then.
bool subOptimalPointHolds(const ProblemData& problem, ModelResult& result, const ParameterTable& params,
                          SolverLogger& logger, const RunControl* run = nullptr);

}  // namespace Tarvo

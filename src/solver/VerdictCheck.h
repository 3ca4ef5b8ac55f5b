#pragma once
// The last word on an INFEASIBLE or UNBOUNDED result of a linear or quadratic model, measured
// on the model the run was given (its minimised form, as the problem data holds it), as
// SolutionCheck measures an OPTIMAL one:
// - INFEASIBLE stands on row multipliers y whose combination of the rows, Aᵀy, cannot meet
//   the sides of the rows within the column bounds (a Farkas certificate);
// - UNBOUNDED stands on a point within every bound and side, and a direction d that the
//   bounds and sides let it go (A d toward the infinite sides, d toward the infinite bounds,
//   Q d = 0) along which the objective falls.
// The certificates are found by small auxiliary linear programs on that model (the rows
// made elastic; the recession cone in a unit box) and then measured here, whatever found them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Tarvo {

class ModelResult;
class ParameterTable;
class ProblemData;
class RunControl;
class SolverLogger;

// How far row multipliers y (one per row) fall short of showing the model infeasible: with
// w = Aᵀy, the smallest yᵀr over the rows' sides less the largest wᵀx over the column bounds,
// both over y scaled to largest entry 1 and relative to 1 + the largest term, must be positive
// beyond rounding (a model infeasible by less than the primal tolerance is still infeasible);
// an entry of y or w that meets an infinite side or bound must stay within the dual
// tolerance. Returns the margin and sets `leak` to the largest such entry.
double farkasMargin(const ProblemData& problem, const std::vector<double>& y, double& leak);
bool farkasShows(const ProblemData& problem, const std::vector<double>& y, const ParameterTable& params);

// How far a direction d (one entry per column) falls short of a ray of the model: the largest
// wrong-signed part of d_j against a finite bound and of (A d)_i against a finite side, and of
// |(Q d)_j|, relative to the size of d; and the objective's slope cᵀd on that size, which must
// be below minus the dual tolerance, relative to 1 + the largest cost and also per unit of
// Σ|d_j|: costs within the dual tolerance, which an OPTIMAL answer may leave unpriced, make no
// ray however many columns move along it.
struct RayMeasure {
    double violation = 0.0;
    double slope = 0.0;      // cᵀd / (1 + max |c_j| over d_j != 0), d scaled to largest entry 1
    double unitSlope = 0.0;  // cᵀd / Σ|d_j|, d scaled alike
};
RayMeasure measureRay(const ProblemData& problem, const std::vector<double>& d);
bool rayShows(const ProblemData& problem, const std::vector<double>& d, const ParameterTable& params);

// The largest violation of a column bound or row side by the column values x, relative to
// 1 + the size of the bound (rows: of the side or the largest term).
double pointInfeasibility(const ProblemData& problem, const std::vector<double>& x);

// True for the results this check measures: INFEASIBLE or UNBOUNDED of a linear or quadratic
// model.
bool isCheckedVerdict(const ProblemData& problem, const ModelResult& result);

// What the auxiliary programs find on the model: a feasible point, or else row multipliers
// that show it infeasible; and, when asked, an improving ray. Each is empty when not found or
// when it fails its measure.
struct VerdictEvidence {
    std::optional<std::vector<double>> point, multipliers, ray;
};
// `run`, when given, is the solve's run control: its time limit and Ctrl-C hold for the
// auxiliary programs, and end the solve through their exceptions.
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
// the result to the status the evidence shows (with its certificate) and returns false.
bool verdictPassesCheck(const ProblemData& problem, ModelResult& result, const ParameterTable& params,
                        SolverLogger& logger, const RunControl* run = nullptr);

// For a run that ended without an optimum: seeks the certificates on `problem` (the user's
// model) and, when one shows INFEASIBLE or UNBOUNDED, writes that status into `result` (sized
// for the problem) with its certificate as verdictPassesCheck stores it. Returns the status
// written, or UNKNOWN (result untouched) when neither certificate holds.
int32_t certifyNoOptimum(const ProblemData& problem, ModelResult& result, const ParameterTable& params,
                         const RunControl* run = nullptr);

}  // namespace Tarvo

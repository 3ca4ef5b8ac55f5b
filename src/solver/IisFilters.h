#pragma once
// Irreducible infeasible subsystems of linear programs: the candidate entries, the filters
// that narrow and verify them by solving feasibility sub-problems, and the computation that
// chains the filters. The sub-problems are solved by the simplex flow, one after another on
// the caller's thread, sharing the run's run control and logger.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "solver/RunContext.h"
#include "solver/RunObjects.h"
#include "solver/VerdictCheck.h"
#include "core/ParameterTable.h"
#include "model/ModelResult.h"

namespace Tarvo {

class BaseFlow;
class ProblemData;
class SolverBaseException;

// One candidate. In a constraint list, index i < m is the lower side of row i and m + i its
// upper side; in a bound list, j < n is the lower bound of column j and n + j its upper bound.
// The flag marks an entry the filters test (always 1).
struct IisEntry {
    int32_t index = 0;
    int32_t flag = 1;
    bool operator==(const IisEntry& other) const { return index == other.index && flag == other.flag; }
};

// Row sides, then column bounds. Sets travel by value: each filter consumes its own copy.
struct IisCandidateSet {
    std::vector<IisEntry> constraints;
    std::vector<IisEntry> bounds;
    bool empty() const { return constraints.empty() && bounds.empty(); }
};

using IisIndexLists = std::pair<std::vector<int32_t>, std::vector<int32_t>>;

// A linear problem with the columns, rows, bounds, linear objective, constant, sense and
// matrix of the given one (a quadratic objective is left out).
std::unique_ptr<ProblemData> copyLinearPart(const ProblemData& problem);

// How a sub-problem is judged, from its result's status alone: OPTIMAL is feasible;
// INFEASIBLE, UNBOUNDED and INF_OR_UBD are infeasible; everything else is undecided.
enum class IisOutcome { Feasible, Infeasible, Undecided };
IisOutcome classifyIisStatus(int32_t status);

// A time limit or an interrupt: no later solve of the search can finish, so it ends the IIS
// search with its own code instead of leaving a sub-problem undecided.
bool endsIisSearch(const SolverBaseException& failure);
// Called from a catch block of a filter run that gives up on other failures: rethrows the
// exception in flight when it ends the search (endsIisSearch) or is memory exhaustion
// (std::bad_alloc or NoMemoryException), which the caller turns into -2.
void rethrowIfSearchEnds();

// Runs one solve of a sub-problem. The library's runner is the simplex flow; tests script
// their own oracle through IisFilter::setSubproblemRunner.
using IisSubproblemRunner = std::function<void(RunContext&)>;
// The simplex flow, its verdict judged by judgeInfeasibility; undecided after presolve,
// solved once more without presolve.
void runSimplexFlowOnSubproblem(RunContext& sub);

// Holds the run's result to the rule of the solve driver's verdict check. An INFEASIBLE (or
// "INFEASIBLE or UNBOUNDED") status stands, as INFEASIBLE, only with a certificate that no
// point within the tolerances exists; an OPTIMAL one only with a point within the tolerances
// (pointMiss; a vertex that misses is first worked out again from its basis on the problem,
// refineVertexFromBasis), else the certificates decide it too, INFEASIBLE where they show it.
// Where the certificate search finds a point within the tolerances instead, the problem is
// feasible as the check of an OPTIMAL answer sees it: the result becomes OPTIMAL at that
// point, with zero duals (the problems judged so have a zero objective, or read only the
// point). Where it finds neither, the status becomes UNKNOWN (undecided) and false is returned.
bool judgeInfeasibility(RunContext& run);

// The run objects of one filter run: the sub-problem (owned), its result slot, a copy of the
// run's parameter snapshot and a fresh work space, with the run control and logger of the
// run. Everything but the shared two goes when the filter's run ends.
class IisSubRun {
public:
    IisSubRun(const RunContext& run, std::unique_ptr<ProblemData> subproblem);
    IisSubRun(const IisSubRun&) = delete;
    IisSubRun& operator=(const IisSubRun&) = delete;

    RunContext& context() { return objects_.context(); }
    ProblemData& problem() { return *problem_; }
    ParameterTable& params() { return params_; }
    ModelResult* result() { return result_.get(); }
    // The outcome of the last solve (undecided when there is no result).
    IisOutcome outcome() const;
    // After a solve that ended by exception: the slots back to the sub-problem, no matrix
    // operator or factor, and no result unless it still fits the sub-problem.
    void recoverSlots();
    // Zeroes the objective of the columns and rows: the solves become pure feasibility tests.
    void zeroObjective();
    bool feasibilityTest() const { return feasibilityTest_; }
    // Drops the result of the last solve, so that the next one starts cold.
    void dropResult() { result_.reset(); }

private:
    std::unique_ptr<ProblemData> problem_;
    ResultSlot result_;
    ParameterTable params_;
    RunObjects objects_;
    bool feasibilityTest_ = false;
};

// The bound of a sub-problem that a member stands for, with the value that relaxes it.
struct IisMemberBound {
    double* slot;
    double relaxed;  // -DBL_MAX for a lower side or bound, +DBL_MAX for an upper one
};
// The side of constraint entry `index` (row at `position` of the sub-problem); m is the row
// count of the run's problem.
IisMemberBound iisConstraintSide(ProblemData& sub, int32_t m, int32_t index, int32_t position);
// The column bound of bound entry `index`; the sub-problem keeps all columns.
IisMemberBound iisColumnBound(ProblemData& sub, int32_t index);

// The base of the four filters: the name, the counts of what a run dropped, the kept
// entries, and the maps from the sub-problem back to the run's problem.
class IisFilter {
public:
    explicit IisFilter(std::string name);
    virtual ~IisFilter();
    IisFilter(const IisFilter&) = delete;
    IisFilter& operator=(const IisFilter&) = delete;

    // The variant on whole rows and whole columns; returns the kept (rows, columns).
    virtual IisIndexLists runIndexLists(RunContext& ctx, std::vector<int32_t> rows, std::vector<int32_t> columns) = 0;
    // Zero counts, every vector emptied.
    virtual void reset();
    // Mutes the run's logger for the sub-problem solves.
    virtual void beginRun(RunContext& ctx, IisCandidateSet candidates);
    virtual void beginIndexRun(RunContext& ctx, std::vector<int32_t> rows, std::vector<int32_t> columns);
    // A run that kept no constraint entry reports its whole input; unmutes the logger.
    virtual void endRun(RunContext& ctx, IisCandidateSet candidates);
    // A run that kept no row reports both input lists; unmutes; sorts both result lists.
    virtual void endIndexRun(RunContext& ctx, std::vector<int32_t> rows, std::vector<int32_t> columns);
    // The filter's run on candidate entries; mode 0 tries primal simplex first, 1 dual.
    virtual IisCandidateSet run(RunContext& ctx, IisCandidateSet candidates, int mode) = 0;

    // The feasibility sub-problem of the candidates: only the candidate row sides and column
    // bounds are in force (an empty constraint list frees every row; an empty bound list keeps
    // every column bound unless `exact`, which keeps exactly the listed ones). Fills rowMap (the
    // kept rows, ascending) and boundMap (the bound codes kept, ascending).
    std::unique_ptr<ProblemData> buildCandidateSubproblem(RunContext& ctx, IisCandidateSet candidates,
                                                          bool exact = false);
    // The sub-problem of whole rows and whole columns; both lists empty give the whole problem
    // with identity maps. Fills rowMap and boundMap (which then holds columns).
    std::unique_ptr<ProblemData> buildIndexSubproblem(RunContext& ctx, const std::vector<int32_t>& rows,
                                                      const std::vector<int32_t>& columns);
    // Up to three attempts (firstMethod, presolve, no crash), (the other method, presolve, no
    // crash), (flow's choice, no presolve, crash); the first that returns normally ends it.
    // The outcome is the status of the sub-run's result; in a feasibility test (zeroObjective)
    // an OPTIMAL point is held to the tolerances (judgeInfeasibility).
    void solveIisSubproblem(IisSubRun& sub, int firstMethod, int presolve);
    // Solves the sub-problem the way a model of it is solved on its own: cold, with the method,
    // presolve and crash setting of the run's snapshot `run` (a method other than primal or dual
    // simplex becomes the flow's choice), and once more without presolve when presolve leaves
    // it INFEASIBLE or UNBOUNDED. A solve that throws leaves it undecided, except a time limit
    // or an interrupt, which passes on.
    void solveAsModel(IisSubRun& sub, const ParameterTable& run);

    void setSubproblemRunner(IisSubproblemRunner runner) { runner_ = std::move(runner); }
    const std::string& name() const { return name_; }

    int32_t deletedConstraints = 0;
    int32_t deletedBounds = 0;
    std::vector<int32_t> resultRows;
    std::vector<int32_t> resultColumns;
    std::vector<IisEntry> resultConstraints;
    std::vector<IisEntry> resultBounds;
    std::vector<int32_t> rowMap;
    std::vector<int32_t> boundMap;

protected:
    // The position of each constraint entry's row in the sub-problem (its rank in rowMap).
    std::vector<int32_t> rowPositions(const RunContext& ctx, const std::vector<IisEntry>& constraints) const;

private:
    std::string name_;
    IisSubproblemRunner runner_;
};

// Whether the bounds of the column cross: lower above upper + 1e-10.
bool iisColumnCrossed(const ProblemData& problem, int32_t column);

// Reports every column whose bounds cross (iisColumnCrossed) as its two bound entries.
class BoundFilter : public IisFilter {
public:
    BoundFilter() : IisFilter("Bound") {}
    IisIndexLists runIndexLists(RunContext& ctx, std::vector<int32_t> rows, std::vector<int32_t> columns) override;
    IisCandidateSet run(RunContext& ctx, IisCandidateSet candidates, int mode) override;
};

// Drops one member at a time and keeps those whose relaxation makes the rest feasible.
class DeletionFilter : public IisFilter {
public:
    DeletionFilter() : IisFilter("Deletion") {}
    IisIndexLists runIndexLists(RunContext& ctx, std::vector<int32_t> rows, std::vector<int32_t> columns) override;
    IisCandidateSet run(RunContext& ctx, IisCandidateSet candidates, int mode) override;
};

// Verifies that a set is infeasible and that each member is needed; never changes the set.
class CheckerFilter : public IisFilter {
public:
    CheckerFilter() : IisFilter("Checker") {}
    void reset() override;
    IisIndexLists runIndexLists(RunContext& ctx, std::vector<int32_t> rows, std::vector<int32_t> columns) override;
    IisCandidateSet run(RunContext& ctx, IisCandidateSet candidates, int mode) override;

    bool verified = false;
};

// Narrows the candidates through an elastic program in which each candidate may be violated
// at a price; the members it had to make hard are the result.
class ElasticFilter : public IisFilter {
public:
    ElasticFilter() : IisFilter("Elastic") {}
    IisIndexLists runIndexLists(RunContext& ctx, std::vector<int32_t> rows, std::vector<int32_t> columns) override;
    IisCandidateSet run(RunContext& ctx, IisCandidateSet candidates, int mode) override;
};

// "Error: Elastic LP solved with an nonoptimal status (<status>)."
void logElasticStatusError(SolverLogger& logger, int32_t status);

// The candidates of the run's problem: every row side and column bound of magnitude at most
// 1e100, rows then columns in ascending order.
IisCandidateSet buildIisCandidates(const ProblemData& problem);

// The filters a chain runs; tests replace their sub-problem runner.
struct IisFilterSet {
    BoundFilter bound;
    DeletionFilter deletion;
    ElasticFilter elastic;
    CheckerFilter checker;
    void setSubproblemRunner(const IisSubproblemRunner& runner);
};

// The chain that `method` selects (0 elastic + deletion, 1 deletion, 2 elastic + deletion on
// the rows only, anything else each of them in turn until the checker accepts). `method` comes
// back as the method used; `verified` asks for the check and comes back with its verdict.
IisCandidateSet runIisFilterChain(RunContext& ctx, IisFilterSet& filters, IisCandidateSet candidates, int mode,
                                  int& method, bool& verified);
IisCandidateSet runIisFilterChain(RunContext& ctx, IisCandidateSet candidates, int mode, int& method,
                                  bool& verified);

// The final check of a set, as a user checks an IIS: the sub-problem of exactly its row sides
// and column bounds (everything else free), solved as a model on its own (solveAsModel). When
// it comes out feasible, `point` receives the point found; when it comes out infeasible and
// `multipliers` is given, it receives row multipliers (one per row of the run's problem) that
// show it so, or nothing when no certificate is found.
IisOutcome checkExactSet(RunContext& ctx, IisFilter& filter, const IisCandidateSet& set, std::vector<double>& point,
                         std::vector<double>* multipliers = nullptr);

// Makes the set that the chain settled on pass the final check: while it comes out feasible,
// the candidates that its feasible point violates join it; once it holds again, each member in
// turn is dropped when the final check still finds the set without it infeasible, so the set
// is irreducible under that check. Last, the members that the check's certificate does not
// weigh are dropped when it shows the rest infeasible by itself. IISNumericalException when
// the check cannot be made to hold (no candidate is violated, an undecided check, too many
// rounds).
IisCandidateSet settleExactSet(RunContext& ctx, IisFilterSet& filters, IisCandidateSet iis,
                               const IisCandidateSet& candidates);

// The IIS of the run's problem, as marks in the basis codes of the run's result (created with
// a slack basis and status INFEASIBLE when the slot is empty): 3 lower side or bound, 2 upper,
// 5 both, 6 not in the IIS. The marked set has passed the final check (settleExactSet).
// IISNumericalException when no verified IIS was found; on any failure of the search the
// result slot is emptied.
void computeIis(BaseFlow& flow, RunContext& ctx);
void computeIis(BaseFlow& flow, RunContext& ctx, IisFilterSet& filters);

}  // namespace Tarvo

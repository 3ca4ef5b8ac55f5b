// The filter base of the IIS search: the sub-problem builders, the run objects of a filter
// run and the solve of a sub-problem with retries.
#include <algorithm>
#include <cfloat>
#include <new>

#include "solver/IisFilters.h"
#include "solver/PrimalRepair.h"
#include "solver/SimplexFlow.h"
#include "solver/ToleranceRule.h"
#include "solver/VerdictCheck.h"
#include "core/Exceptions.h"
#include "core/Logging.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"

namespace Tarvo {

namespace {

// The problem's columns over the rows listed ascending in `kept`, with the given row bounds.
std::unique_ptr<ProblemData> keepRows(const ProblemData& p, const std::vector<int32_t>& kept,
                                      const std::vector<double>& rowLower, const std::vector<double>& rowUpper) {
    const int32_t n = p.numColumns(), m = p.numRows();
    std::vector<int32_t> removed;
    removed.reserve(size_t(m) - kept.size());
    size_t next = 0;
    for (int32_t r = 0; r < m; ++r) {
        if (next < kept.size() && kept[next] == r) ++next;
        else removed.push_back(r);
    }
    const auto full = CompressedSparseMatrix::fromArrays(m, n, p.numNonzeros(), p.values(), p.rowIndices(),
                                                         p.columnStarts());
    const auto reduced = CompressedSparseMatrix::removeRows(*full, int32_t(removed.size()), removed.data());
    return std::make_unique<ProblemData>(n, int32_t(kept.size()), p.objective(), p.upper(), p.lower(),
                                         rowUpper.data(), rowLower.data(), reduced->numNonzeros,
                                         reduced->values.data(), reduced->columnStarts.data(),
                                         reduced->rowIndices.data(), p.objectiveConstant);
}

void freeRange(ProblemData& p, int32_t first, int32_t last) {
    std::fill(p.lower() + first, p.lower() + last, -DBL_MAX);
    std::fill(p.upper() + first, p.upper() + last, DBL_MAX);
}

// True (with an INFEASIBLE result in the slot) when a column or row of the sub-problem has
// bounds that cross: the simplex engines expect bounds in order.
bool settleCrossedBounds(RunContext& sub) {
    const ProblemData& problem = sub.currentProblem();
    const double tolerance = sub.params->spxReal(SpxReal::PrimalTolerance).value;
    const int32_t total = problem.numColumns() + problem.numRows();
    for (int32_t i = 0; i < total; ++i) {
        if (!(problem.lower()[i] - problem.upper()[i] > tolerance)) continue;
        if (!*sub.result) *sub.result = makeSlackBasisResult(problem, *sub.params);
        (*sub.result)->status = ModelStatus::Infeasible;
        return true;
    }
    return false;
}

// Sets the mute flag for the length of a scope and clears it on every way out.
class MutedScope {
public:
    explicit MutedScope(SolverLogger& logger) : logger_(logger) { logger_.setMuted(true); }
    ~MutedScope() { logger_.setMuted(false); }
    MutedScope(const MutedScope&) = delete;
    MutedScope& operator=(const MutedScope&) = delete;

private:
    SolverLogger& logger_;
};

}  // namespace

std::unique_ptr<ProblemData> copyLinearPart(const ProblemData& p) {
    const int32_t n = p.numColumns(), m = p.numRows();
    auto copy = std::make_unique<ProblemData>(n, m, p.objective(), p.upper(), p.lower(), p.upper() + n, p.lower() + n,
                                              p.numNonzeros(), p.values(), p.columnStarts(), p.rowIndices(),
                                              p.objectiveConstant);
    copy->maximise = p.maximise;
    return copy;
}

bool judgeInfeasibility(RunContext& sub) {
    ModelResult* result = sub.currentResult();
    if (!result) return true;
    const ProblemData& problem = sub.currentProblem();
    const double tolerance = sub.params->spxReal(SpxReal::PrimalTolerance).value;
    if (result->status == ModelStatus::Optimal) {
        const size_t n = size_t(problem.numColumns());
        auto within = [&] {
            return result->primal.size() >= n &&
                   pointMiss(problem, std::vector<double>(result->primal.begin(),
                                                          result->primal.begin() + std::ptrdiff_t(n))) <= tolerance;
        };
        if (within()) return true;
        // The engines solve in a scaled space: a vertex can miss a row whose terms are far
        // larger than its side by more than the rule allows, which its values worked out again
        // on the sub-problem itself mend.
        if (refineVertexFromBasis(problem, *result, *sub.params) && within()) return true;
    } else if (result->status != ModelStatus::Infeasible && result->status != ModelStatus::InfeasibleOrUnbounded) {
        return true;
    }
    std::vector<double> point;
    switch (proveInfeasible(problem, *result, *sub.params, sub.control, &point)) {
    case InfeasibilityProof::Shown: result->status = ModelStatus::Infeasible; return true;
    case InfeasibilityProof::Open: result->status = ModelStatus::Unknown; return false;
    case InfeasibilityProof::Refuted: break;
    }
    *sub.result = makeSlackBasisResult(problem, *sub.params);
    ModelResult& feasible = **sub.result;
    std::copy(point.begin(), point.end(), feasible.primal.begin());
    feasible.computeRowActivities(problem);
    std::fill(feasible.dual.begin(), feasible.dual.end(), 0.0);
    feasible.status = ModelStatus::Optimal;
    return true;
}

bool endsIisSearch(const SolverBaseException& failure) {
    const TvxResult code = failure.resultCode();
    return code == TimeLimitException().resultCode() || code == CtrlCException().resultCode();
}

void rethrowIfSearchEnds() {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const NoMemoryException&) {
        throw;
    } catch (const SolverBaseException& e) {
        if (endsIisSearch(e)) throw;
    } catch (...) {
    }
}

IisOutcome classifyIisStatus(int32_t status) {
    switch (status) {
    case ModelStatus::Optimal: return IisOutcome::Feasible;
    case ModelStatus::Infeasible:
    case ModelStatus::Unbounded:
    case ModelStatus::InfeasibleOrUnbounded: return IisOutcome::Infeasible;
    default: return IisOutcome::Undecided;
    }
}

void runSimplexFlowOnSubproblem(RunContext& sub) {
    if (settleCrossedBounds(sub)) return;
    auto solve = [&] {
        AutoSimplexFlow flow;
        static_cast<IModule&>(flow).backward(sub);
    };
    solve();
    if (judgeInfeasibility(sub)) return;
    // Undecided after presolve: the engines prove an infeasibility with a ray of their own,
    // which the presolved run could not carry back. Solved once more without presolve.
    ParameterTable& params = *sub.params;
    const int presolve = params.intValue(kGeneralGroup, GenInt::Presolve);
    if (presolve == 0) return;
    params.setGeneralInt(GenInt::Presolve, 0);
    sub.result->reset();
    try {
        solve();
    } catch (...) {
        params.setGeneralInt(GenInt::Presolve, presolve);
        throw;
    }
    params.setGeneralInt(GenInt::Presolve, presolve);
    (void)judgeInfeasibility(sub);
}

IisMemberBound iisConstraintSide(ProblemData& sub, int32_t m, int32_t index, int32_t position) {
    const int32_t at = sub.numColumns() + position;
    return index < m ? IisMemberBound{sub.lower() + at, -DBL_MAX} : IisMemberBound{sub.upper() + at, DBL_MAX};
}

IisMemberBound iisColumnBound(ProblemData& sub, int32_t index) {
    const int32_t n = sub.numColumns();
    return index < n ? IisMemberBound{sub.lower() + index, -DBL_MAX} : IisMemberBound{sub.upper() + index - n, DBL_MAX};
}

// ------------------------------------------------------------------ run objects of a filter run

IisSubRun::IisSubRun(const RunContext& run, std::unique_ptr<ProblemData> subproblem)
    : problem_(std::move(subproblem)),
      params_(*run.params),
      objects_(problem_.get(), result_, params_, *run.control, *run.logger) {}

IisOutcome IisSubRun::outcome() const {
    return result_ ? classifyIisStatus(result_->status) : IisOutcome::Undecided;
}

void IisSubRun::recoverSlots() {
    RunContext& ctx = objects_.context();
    *ctx.problem = problem_.get();
    ctx.matrix->reset();
    ctx.factor->reset();
    if (result_ && (result_->numColumns() != problem_->numColumns() || result_->numRows() != problem_->numRows()))
        result_.reset();
}

void IisSubRun::zeroObjective() {
    feasibilityTest_ = true;
    std::fill(problem_->objective(), problem_->objective() + problem_->numColumns() + problem_->numRows(), 0.0);
}

// ------------------------------------------------------------------ filter base

IisFilter::IisFilter(std::string name) : name_(std::move(name)), runner_(runSimplexFlowOnSubproblem) {}

IisFilter::~IisFilter() = default;

void IisFilter::reset() {
    deletedConstraints = 0;
    deletedBounds = 0;
    resultRows.clear();
    resultColumns.clear();
    resultConstraints.clear();
    resultBounds.clear();
    rowMap.clear();
    boundMap.clear();
}

void IisFilter::beginRun(RunContext& ctx, IisCandidateSet) { ctx.logger->setMuted(true); }

void IisFilter::beginIndexRun(RunContext& ctx, std::vector<int32_t>, std::vector<int32_t>) {
    ctx.logger->setMuted(true);
}

void IisFilter::endRun(RunContext& ctx, IisCandidateSet candidates) {
    if (resultConstraints.empty()) {
        resultConstraints = std::move(candidates.constraints);
        resultBounds = std::move(candidates.bounds);
    }
    ctx.logger->setMuted(false);
}

void IisFilter::endIndexRun(RunContext& ctx, std::vector<int32_t> rows, std::vector<int32_t> columns) {
    if (resultRows.empty()) {
        resultRows = std::move(rows);
        resultColumns = std::move(columns);
    }
    ctx.logger->setMuted(false);
    std::sort(resultRows.begin(), resultRows.end());
    std::sort(resultColumns.begin(), resultColumns.end());
}

std::unique_ptr<ProblemData> IisFilter::buildCandidateSubproblem(RunContext& ctx, IisCandidateSet candidates,
                                                                 bool exact) {
    const ProblemData& problem = ctx.currentProblem();
    const int32_t n = problem.numColumns(), m = problem.numRows();
    rowMap.clear();
    boundMap.clear();

    std::unique_ptr<ProblemData> sub;
    if (candidates.constraints.empty()) {
        sub = copyLinearPart(problem);
        freeRange(*sub, n, n + m);
    } else {
        // Sides per row: 1 lower only, 2 upper only, 3 both.
        std::vector<uint8_t> sides(size_t(m), 0);
        for (const IisEntry& entry : candidates.constraints) {
            if (entry.index < 0 || entry.index >= 2 * m) throw ErrorException();
            sides[size_t(entry.index % m)] |= entry.index < m ? 1 : 2;
        }
        std::vector<double> rowLower, rowUpper;
        for (int32_t r = 0; r < m; ++r) {
            if (!sides[size_t(r)]) continue;
            rowMap.push_back(r);
            rowLower.push_back(sides[size_t(r)] & 1 ? problem.lower()[n + r] : -DBL_MAX);
            rowUpper.push_back(sides[size_t(r)] & 2 ? problem.upper()[n + r] : DBL_MAX);
        }
        sub = keepRows(problem, rowMap, rowLower, rowUpper);
    }

    if (!candidates.bounds.empty() || exact) {
        std::vector<uint8_t> listed(size_t(2) * size_t(n), 0);
        for (const IisEntry& entry : candidates.bounds) {
            if (entry.index < 0 || entry.index >= 2 * n) throw ErrorException();
            listed[size_t(entry.index)] = 1;
        }
        for (int32_t k = 0; k < 2 * n; ++k) {
            if (listed[size_t(k)]) boundMap.push_back(k);
            else if (k < n) sub->lower()[k] = -DBL_MAX;
            else sub->upper()[k - n] = DBL_MAX;
        }
    }
    return sub;
}

std::unique_ptr<ProblemData> IisFilter::buildIndexSubproblem(RunContext& ctx, const std::vector<int32_t>& rows,
                                                             const std::vector<int32_t>& columns) {
    const ProblemData& problem = ctx.currentProblem();
    const int32_t n = problem.numColumns(), m = problem.numRows();
    rowMap.clear();
    boundMap.clear();

    std::unique_ptr<ProblemData> sub;
    if (rows.empty()) {
        sub = copyLinearPart(problem);
        if (columns.empty()) {
            for (int32_t r = 0; r < m; ++r) rowMap.push_back(r);
        } else {
            freeRange(*sub, n, n + m);
        }
    } else {
        std::vector<uint8_t> listed(size_t(m), 0);
        for (int32_t r : rows) {
            if (r < 0 || r >= m) throw ErrorException();
            listed[size_t(r)] = 1;
        }
        std::vector<double> rowLower, rowUpper;
        for (int32_t r = 0; r < m; ++r) {
            if (!listed[size_t(r)]) continue;
            rowMap.push_back(r);
            rowLower.push_back(problem.lower()[n + r]);
            rowUpper.push_back(problem.upper()[n + r]);
        }
        sub = keepRows(problem, rowMap, rowLower, rowUpper);
    }

    if (columns.empty()) {
        if (rows.empty()) {
            for (int32_t j = 0; j < n; ++j) boundMap.push_back(j);
        } else {
            freeRange(*sub, 0, n);
        }
    } else {
        std::vector<uint8_t> listed(size_t(n), 0);
        for (int32_t j : columns) {
            if (j < 0 || j >= n) throw ErrorException();
            listed[size_t(j)] = 1;
        }
        for (int32_t j = 0; j < n; ++j) {
            if (listed[size_t(j)]) boundMap.push_back(j);
            else freeRange(*sub, j, j + 1);
        }
    }
    return sub;
}

void IisFilter::solveIisSubproblem(IisSubRun& sub, int firstMethod, int presolve) {
    RunContext& ctx = sub.context();
    SolverLogger& logger = *ctx.logger;
    struct Attempt {
        int method, presolve, crashStart;
    };
    const Attempt attempts[3] = {{firstMethod, presolve, 0}, {firstMethod == 0 ? 1 : 0, presolve, 0}, {-1, 0, 1}};
    MutedScope unmuteOnExit(logger);
    for (int k = 0; k < 3; ++k) {
        ParameterTable& params = sub.params();
        params.setGeneralInt(GenInt::Method, attempts[k].method);
        params.setGeneralInt(GenInt::Presolve, attempts[k].presolve);
        params.setSpxInt(SpxInt::CrashStart, attempts[k].crashStart);
        if (ModelResult* result = sub.result()) {
            result->status = ModelStatus::Unknown;
            result->simplexIterations = 0;
        }
        try {
            runner_(ctx);
            // A feasibility test's OPTIMAL point is held to the tolerances as a solve holds
            // one: the engines' own tolerance is not the model's.
            if (const ModelResult* result = sub.result();
                sub.feasibilityTest() && result && result->status == ModelStatus::Optimal)
                (void)judgeInfeasibility(ctx);
            return;
        } catch (const SolverBaseException& e) {
            logger.setMuted(false);
            sub.recoverSlots();
            if (k == 2 || endsIisSearch(e)) {
                rethrowIfSearchEnds();
                return;
            }
        } catch (...) {
            logger.setMuted(false);
            sub.recoverSlots();
            if (k == 2) throwAsSolverFailure();
        }
    }
}

void IisFilter::solveAsModel(IisSubRun& sub, const ParameterTable& run) {
    RunContext& ctx = sub.context();
    MutedScope unmuteOnExit(*ctx.logger);
    const int method = run.intValue(kGeneralGroup, GenInt::Method);
    const int presolve = run.intValue(kGeneralGroup, GenInt::Presolve);
    for (const int pass : {presolve, 0}) {
        // A fresh copy of the run's settings each time: a flow changes its snapshot as it goes.
        ParameterTable& params = sub.params();
        params = run;
        params.setGeneralInt(GenInt::Method, method == 0 || method == 1 ? method : -1);
        params.setGeneralInt(GenInt::Presolve, pass);
        sub.dropResult();
        sub.recoverSlots();
        try {
            runner_(ctx);
        } catch (const SolverBaseException& e) {
            if (endsIisSearch(e)) throw;
            sub.recoverSlots();
            sub.dropResult();
            return;
        } catch (...) {
            sub.recoverSlots();
            sub.dropResult();
            return;
        }
        const ModelResult* result = sub.result();
        if (pass == 0 || !result || result->status != ModelStatus::InfeasibleOrUnbounded) return;
    }
}

std::vector<int32_t> IisFilter::rowPositions(const RunContext& ctx, const std::vector<IisEntry>& constraints) const {
    const int32_t m = ctx.currentProblem().numRows();
    std::vector<int32_t> positions;
    positions.reserve(constraints.size());
    for (const IisEntry& entry : constraints) {
        const auto at = std::lower_bound(rowMap.begin(), rowMap.end(), entry.index % m);
        positions.push_back(int32_t(at - rowMap.begin()));
    }
    return positions;
}

}  // namespace Tarvo

#include "solver/SdpReductionModules.h"

#include <cfloat>
#include <cmath>
#include <string>

#include "core/Exceptions.h"
#include "core/Logging.h"
#include "core/ParameterTable.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "model/ProblemStatistics.h"
#include "reduce/DokMatrix.h"
#include "solver/RunContext.h"

namespace Tarvo {
namespace {

// A result whose status is already decided ends the reductions' forward steps.
bool decided(const RunContext& ctx) {
    const ModelResult* result = ctx.currentResult();
    return result && result->status != ModelStatus::Unknown;
}

// The run's problem as conic data without a special structure, or null.
const ConicProblemData* plainConic(const RunContext& ctx) {
    const auto* conic = dynamic_cast<const ConicProblemData*>(&ctx.currentProblem());
    return conic && conic->structureCode == 0 ? conic : nullptr;
}

bool hasOptimalResult(const RunContext& ctx) {
    const ModelResult* result = ctx.currentResult();
    return result && (result->status == ModelStatus::Optimal || result->status == ModelStatus::SubOptimal);
}

// Every row of the problem is an equation.
bool rowsAreEquations(const ProblemData& p) {
    const int32_t n = p.numColumns();
    for (int32_t i = 0; i < p.numRows(); ++i)
        if (p.lower()[n + i] != p.upper()[n + i]) return false;
    return true;
}

// The form's matrices are freed on every way out of a forward step.
struct FormRelease {
    ConicStandardForm& form;
    ~FormRelease() { form.releaseMatrices(); }
};

// The reduced form written back as the run's problem: its free linear columns (lower bound
// -1e32) become free columns of the model.
void installReduced(ConeReductionModule& module, RunContext& ctx, const ConicStandardForm& reduced) {
    ConicStandardForm copy(reduced);
    for (double& lb : copy.linearLower)
        if (lb <= -1e20) lb = -DBL_MAX;
    module.writeBack(ctx, copy);
}

// What the symmetry reduction installs: the dimensions of the refinement and the shape of the
// reduced model (a block that kept its order is linked to the class variables by one row per
// entry of its triangle, so that model is larger for the solver than the unreduced one).
std::string installedLine(const SymmetryReduction& reduction) {
    const ConicStandardForm& r = reduction.reduced_form_;
    std::string blocks;
    for (const int32_t n : r.blockSizes) blocks += (blocks.empty() ? " (orders " : ", ") + std::to_string(n);
    if (!blocks.empty()) blocks += ")";
    return "Symmetry reduction installed: dimension " + std::to_string(reduction.orig_dim_) + " -> " +
           std::to_string(reduction.reduced_dim_) + ", " + std::to_string(r.linearMatrix ? r.linearMatrix->rows : 0) +
           " rows, " + std::to_string(r.linearLower.size()) + " linear columns, " + std::to_string(r.blockSizes.size()) +
           " matrix blocks" + blocks + ".";
}

// The saved problem back in the run with a result of its own size that carries the reduced
// result's status and iteration counts and no values.
void restoreWithoutSolution(ConeReductionModule& module, RunContext& ctx) {
    if (!module.savedProblem) return;
    const ModelResult* reduced = ctx.currentResult();
    const int32_t status = reduced ? reduced->status : ModelStatus::Unknown;
    const int32_t simplex = reduced ? reduced->simplexIterations : 0;
    const int32_t interior = reduced ? reduced->interiorIterations : 0;
    const int32_t mark = reduced ? reduced->auxCode : -1;
    module.restoreSaved(ctx);
    std::unique_ptr<ModelResult> result = makeSlackBasisResult(ctx.currentProblem(), *ctx.params);
    result->status = status;
    result->simplexIterations = simplex;
    result->interiorIterations = interior;
    result->auxCode = mark;  // the flow's restore mark stays with the solution
    *ctx.result = std::move(result);
}

// True when the module installed a reduced model and the run's result is a solution to map
// back; without a solution the saved problem goes back with a result of its own size.
bool solutionToMapBack(ConeReductionModule& module, RunContext& ctx) {
    if (!module.savedProblem) return false;
    if (hasOptimalResult(ctx)) return true;
    restoreWithoutSolution(module, ctx);
    return false;
}

// A zero-filled result of the saved problem's size with the reduced result's status and
// counts, for the caller to fill.
std::unique_ptr<ModelResult> fullResult(const ProblemData& full, const ModelResult& reduced, const RunContext& ctx) {
    std::unique_ptr<ModelResult> result = makeSlackBasisResult(full, *ctx.params);
    const size_t size = size_t(full.numColumns()) + size_t(full.numRows());
    result->primal.assign(size, 0.0);
    result->dual.assign(size, 0.0);
    result->status = reduced.status;
    result->simplexIterations = reduced.simplexIterations;
    result->interiorIterations = reduced.interiorIterations;
    result->auxCode = reduced.auxCode;  // the flow's restore mark stays with the solution
    return result;
}

// The full problem back in the run with its new result, row activities and reduced costs.
void installFull(ConeReductionModule& module, RunContext& ctx, std::unique_ptr<ModelResult> result) {
    module.restoreSaved(ctx);
    const ProblemData& full = ctx.currentProblem();
    result->computeRowActivities(full);
    result->computeReducedCosts(full);
    *ctx.result = std::move(result);
}

}  // namespace

// ---- Cone partition -------------------------------------------------------------------

ConePartitionModule::ConePartitionModule() { enable = 1; }
ConePartitionModule::~ConePartitionModule() = default;

bool ConePartitionModule::shouldApply(RunContext& ctx, const ConicStandardForm& form) {
    const ProblemData& p = ctx.currentProblem();
    for (const int32_t n : form.blockSizes)
        if (n > 999) return false;
    const double density = double(p.numNonzeros()) / (double(p.numRows()) * double(p.numColumns()));
    if (!(density >= 1e-4)) return false;
    const ProblemStatistics stats = p.computeStatistics(*ctx.params);
    if (!(stats.minAbsMatrix / stats.maxAbsMatrix >= 1e-8)) return false;
    if (numLinearColumns > 100000) return false;
    // The partition reads every row as an equation with its lower bound as the right side,
    // and the form carries no second-order cones: other models would be solved as another.
    return rowsAreEquations(p) && numKind1Cones == 0 && numKind2Cones == 0;
}

void ConePartitionModule::forward(RunContext& ctx) {
    const ProblemData& p = ctx.currentProblem();
    if (decided(ctx) || enable <= 0 || !plainConic(ctx)) return;
    config.threads = ctx.params->intValue(kGeneralGroup, GenInt::NumThreads);
    for (int32_t j = 0; j < p.numColumns(); ++j) {
        const double lower = p.lower()[j];
        if (!(p.upper()[j] > kProblemInfinity) || !(lower < -kProblemInfinity || lower == 0.0)) return;
    }
    ConicStandardForm form;
    const FormRelease release{form};
    buildStandardForm(form, ctx);
    if (!shouldApply(ctx, form)) return;
    partition = std::make_unique<ConePartition>(form, config);
    if (partition->infeasible_) {
        if (!ctx.currentResult()) *ctx.result = makeSlackBasisResult(p, *ctx.params);
        partition.reset();
        (*ctx.result)->status = ModelStatus::Infeasible;
    } else if (partition->reduced_) {
        installReduced(*this, ctx, *partition->reduced_form_);
        partition->releaseReducedForm();
    } else {
        partition.reset();
    }
}

void ConePartitionModule::backward(RunContext& ctx) {
    if (!partition) return;
    const std::unique_ptr<ConePartition> state = std::move(partition);
    if (state->infeasible_ || !solutionToMapBack(*this, ctx)) return;
    // The reduced solution: row duals, the linear columns' values and reduced costs, and the
    // block entries on and above the diagonal in column order.
    const ProblemData& reducedProblem = ctx.currentProblem();
    const ModelResult& reduced = *ctx.currentResult();
    const int32_t nc = reducedProblem.numColumns(), nr = reducedProblem.numRows();
    const auto* conic = dynamic_cast<const ConicProblemData*>(&reducedProblem);
    ConeReducedSolution sol;
    sol.rowDuals.assign(reduced.dual.begin() + nc, reduced.dual.begin() + nc + nr);
    for (int32_t j = 0; j < nc; ++j) {
        const ColumnCone cone = conic && !conic->columnCones.empty() ? conic->columnCones[size_t(j)] : ColumnCone{};
        if (cone.kind == ConeKind::SymMatEntry) {
            if (cone.position <= cone.position2) sol.blockValues.push_back(reduced.primal[size_t(j)]);
        } else {
            sol.linearValues.push_back(reduced.primal[size_t(j)]);
            sol.linearReducedCosts.push_back(reduced.dual[size_t(j)]);
        }
    }
    recoverConePrimal(*state, sol, state->recovery_);
    recoverConeDual(*state, sol, state->recovery_);

    const ProblemData& full = *savedProblem;
    std::unique_ptr<ModelResult> result = fullResult(full, reduced, ctx);
    const int32_t n = full.numColumns();
    for (int32_t j = 0; j < numLinearColumns && size_t(j) < state->primal_lin_.size(); ++j)
        result->primal[size_t(j)] = state->primal_lin_[size_t(j)];
    const DokMatrix& x = *state->primal_X_;
    for (size_t b = 0; b + 1 < inputBlockOffsets.size(); ++b) {
        const int32_t offset = inputBlockOffsets[b], start = inputBlockStarts[b];
        const auto order = int32_t(std::lround(std::sqrt(double(inputBlockOffsets[b + 1] - offset))));
        for (int32_t k = 0; k < order; ++k)
            for (int32_t j = 0; j <= k; ++j) {
                const double w = x.at(k + start, j + start);
                result->primal[size_t(numLinearColumns + offset + k * order + j)] = w;
                if (j != k) result->primal[size_t(numLinearColumns + offset + j * order + k)] = w;
            }
    }
    for (int32_t i = 0; i < full.numRows() && size_t(i) < state->dual_rows_.size(); ++i)
        result->dual[size_t(n + i)] = state->dual_rows_[size_t(i)];
    if (!state->recovery_ok_ && result->status == ModelStatus::Optimal) {
        // The row duals of the certificates are not repaired: the point is primal optimal only.
        result->status = ModelStatus::SubOptimal;
        ctx.logger->writeLine("[WARN ] The cone partition could not recover the duals of " +
                              std::to_string(state->recovery_steps_) + " certificate rows.");
    }
    installFull(*this, ctx, std::move(result));
}

// ---- Symmetry reduction -----------------------------------------------------------------

SymmetryReductionModule::SymmetryReductionModule() { enable = 1; }
SymmetryReductionModule::~SymmetryReductionModule() = default;

bool SymmetryReductionModule::shouldApply(RunContext& ctx, const ConicStandardForm& form) {
    const ProblemData& p = ctx.currentProblem();
    const ProblemStatistics stats = p.computeStatistics(*ctx.params);
    if (stats.minAbsMatrix != stats.maxAbsMatrix || form.blockSizes.size() > 1) return false;
    for (const int32_t n : form.blockSizes)
        if (n > 4096) return false;
    // The reduced model has only equations and free class variables tied to non-negative
    // components: inequality rows, bounded or free linear columns and second-order cones have
    // no place in it.
    if (!rowsAreEquations(p) || numKind1Cones != 0 || numKind2Cones != 0) return false;
    for (size_t j = 0; j < form.linearLower.size(); ++j)
        if (form.linearLower[j] != 0.0 || !(form.linearUpper[j] > kProblemInfinity)) return false;
    return true;
}

void SymmetryReductionModule::forward(RunContext& ctx) {
    (void)ctx.currentProblem();  // ArgumentNullException without a problem
    if (decided(ctx) || enable < 2 || !plainConic(ctx)) return;
    config = SymmetryReductionConfig{};
    config.digits = 9.0;
    config.verbose = true;
    config.divideByClassSize = false;
    config.dimLimit = 100000;
    config.maxIterations = 10;
    config.seed = 1;
    ConicStandardForm form;
    const FormRelease release{form};
    buildStandardForm(form, ctx);
    if (!shouldApply(ctx, form)) return;
    reduction = std::make_unique<SymmetryReduction>(form, config);
    if (reduction->reduced()) {
        ctx.logger->writeLine(installedLine(*reduction));
        installReduced(*this, ctx, reduction->reduced_form_);
        reduction->releaseMatrices();
    } else {
        reduction.reset();
    }
}

void SymmetryReductionModule::backward(RunContext& ctx) {
    if (!reduction) return;
    const std::unique_ptr<SymmetryReduction> state = std::move(reduction);
    if (!solutionToMapBack(*this, ctx)) return;
    const ProblemData& reducedProblem = ctx.currentProblem();
    const ModelResult& reduced = *ctx.currentResult();
    const int32_t nc = reducedProblem.numColumns(), nr = reducedProblem.numRows();
    std::vector<double> x(reduced.primal.begin(), reduced.primal.begin() + nc);
    state->recoverSolution(x);

    const ProblemData& full = *savedProblem;
    const int32_t n = full.numColumns(), m = full.numRows();
    if (int32_t(x.size()) != n) throw ErrorException();
    std::unique_ptr<ModelResult> result = fullResult(full, reduced, ctx);
    std::copy(x.begin(), x.end(), result->primal.begin());
    // The reduced model's leading rows are the unreduced rows: their duals, made constant on
    // the classes, carry over when the row sets correspond, and are left out otherwise.
    if (m == state->num_orig_rows_ && nr >= m) {
        const std::vector<double> y =
            state->recoverRowDuals(std::vector<double>(reduced.dual.begin() + nc, reduced.dual.begin() + nc + m));
        std::copy(y.begin(), y.end(), result->dual.begin() + n);
    }
    installFull(*this, ctx, std::move(result));
}

// ---- SDP shape test ---------------------------------------------------------------------

void SdpStructureModule::testShape(const ConicStandardForm& form) {
    if (structureCode != 0 || form.blockSizes.size() != 1) return;
    const int32_t n = form.blockSizes[0];
    if (!form.linearMatrix || form.linearMatrix->cols < 1 || !form.rowLower) return;
    const int32_t m = form.rowLower->rows;
    if (m == 0) {
        if (n == 0) structureCode = 3;
        return;
    }
    // n rows fix a diagonal entry (lower bound 1); all others share one lower bound.
    int32_t ones = 0;
    bool haveOther = false;
    double other = 0.0;
    for (int32_t i = 0; i < m; ++i) {
        const double lb = form.rowLower->at(i, 0);
        if (lb == 1.0) {
            ++ones;
        } else if (!haveOther) {
            haveOther = true;
            other = lb;
        } else if (lb != other) {
            return;
        }
    }
    if (ones != n) return;
    const size_t count = form.aRow.size();
    size_t e = 0;
    for (int32_t j = 1; j <= m; ++j) {
        while (e < count && form.aRow[e] < j) ++e;
        if (e == count) break;
        if (form.aRow[e] > j) continue;
        size_t end = e;
        while (end < count && form.aRow[end] == j) ++end;
        if (form.rowLower->at(j - 1, 0) != 1.0) {
            const double v = form.linearMatrix->at(j, j);
            if (v != 0.0 && v != -1.0) return;
            for (size_t k = e; k < end; ++k)
                if (form.aBlockRow[k] == form.aBlockCol[k]) return;
        } else if (end - e != 1 || form.aBlockRow[e] != form.aBlockCol[e] || form.aValue[e] != 1.0) {
            return;
        }
        e = end;
    }
    structureCode = 3;
}

void SdpStructureModule::forward(RunContext& ctx) {
    const ProblemData& p = ctx.currentProblem();
    if (decided(ctx) || !dynamic_cast<const ConicProblemData*>(&p)) return;
    ConicStandardForm form;
    {
        const FormRelease release{form};
        buildStandardForm(form, ctx);
        testShape(form);
    }
    if (structureCode == 0) return;
    // The run's model carries the code from here on; the caller's data stay as they are.
    std::unique_ptr<ProblemData> marked = p.clone();
    static_cast<ConicProblemData&>(*marked).structureCode = structureCode;
    if (!savedProblem) savedProblem = *ctx.problem;
    if (ctx.matrix) ctx.matrix->reset();
    installed = std::move(marked);
    *ctx.problem = installed.get();
}

void SdpStructureModule::backward(RunContext& ctx) { restoreSaved(ctx); }

}  // namespace Tarvo

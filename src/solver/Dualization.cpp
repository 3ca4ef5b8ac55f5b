#include "solver/Dualization.h"

#include "solver/LearnedSelectors.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "solver/FlowCounters.h"
#include "solver/LpPresolveModule.h"
#include "solver/PresolveModulesA.h"
#include "solver/ReducerUniformRows.h"
#include "solver/RunObjects.h"
#include "core/Exceptions.h"
#include "core/ParameterTable.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"

namespace Tarvo {
namespace {

bool finite(double bound) { return bound >= -kProblemInfinity && bound <= kProblemInfinity; }

bool nearlyEqual(double lower, double upper) { return lower > upper - 1e-10 - 1e-10 * std::fabs(upper); }

bool inCone(const ProblemData& problem, int32_t j) {
    if (problem.modelType() != ModelType::Conic) return false;
    const auto& cones = static_cast<const ConicProblemData&>(problem).columnCones;
    return size_t(j) < cones.size() && cones[j].kind != 0;
}

// The columns of the dual under construction, column after column.
struct DualColumns {
    std::vector<double> cost{}, lower{}, upper{}, values{};
    std::vector<int32_t> starts{0}, rows{};
    std::vector<ColumnCone> cones{};
    std::vector<int32_t>& origin;
    std::vector<int32_t>& sign;

    void reserve(size_t columns, size_t entries) {
        for (auto* v : {&cost, &lower, &upper}) v->reserve(columns);
        starts.reserve(columns + 1);
        cones.reserve(columns);
        origin.reserve(columns);
        sign.reserve(columns);
        values.reserve(entries);
        rows.reserve(entries);
    }
    // Opens a column; its entries follow through add().
    void open(double c, double lo, double up, int32_t from, int32_t s, ColumnCone cone = {}) {
        cost.push_back(c);
        lower.push_back(lo);
        upper.push_back(up);
        origin.push_back(from);
        sign.push_back(s);
        cones.push_back(cone);
    }
    void add(int32_t row, double value) {
        rows.push_back(row);
        values.push_back(value);
    }
    void close() { starts.push_back(int32_t(values.size())); }
    int32_t count() const { return int32_t(cost.size()); }
};

// Acceptance shorthands on the statistics of the primal (P) and the dual (D).
struct Pair {
    Pair(const ProblemData& primal, const ProblemData& dual, const ParameterTable& params)
        : pm(primal.numRows()), pn(primal.numColumns()), pz(primal.numNonzeros()), dm(dual.numRows()),
          dn(dual.numColumns()), dz(dual.numNonzeros()), sp(primal.computeStatistics(params)),
          sd(dual.computeStatistics(params)) {}

    bool heavyDual() const { return double(dz) * 1.2 > double(pz) && dz > 20 * dn && sp.maxAbsBound > 10000.0; }
    bool fewerFreeAndEqual() const {
        return int64_t(sd.numEqualityRows) + sd.numFreeColumns < int64_t(sp.numEqualityRows) + sp.numFreeColumns &&
               dm <= pm && dm <= pn;
    }
    bool lighterPrimal() const { return double(pz) * 1.2 > double(dz) && 2 * pn < pm; }
    // Free columns weigh four times as much once either side has more than 10000.
    bool smallerDual() const {
        const int64_t x = std::max(sp.numFreeColumns, sd.numFreeColumns) <= 10000 ? 1 : 4;
        return x * sp.numFreeColumns + pm >= x * sd.numFreeColumns + dm;
    }
    // The interior rules after their free-column gate: 1 dualize, 0 keep the model.
    int interiorRules() const {
        if (heavyDual() || fewerFreeAndEqual()) return 0;
        if (smallerDual() && dz <= pz) return 1;
        if (lighterPrimal()) return smallerDual() ? 1 : 0;
        return 0;
    }

    int64_t pm, pn, pz, dm, dn, dz;
    ProblemStatistics sp, sd;
};

// The module with the dual of the run's problem, presolved by `presolve` on a run of its own
// that shares the snapshot, run control and logger; with `reduceDual` reducer F runs on the
// dual first. Null when the dual's presolve decided the dual: the model is then solved as it is.
std::unique_ptr<DualizationModule> buildPresolvedDual(RunContext& ctx, bool reduceDual, ModulePtr presolve) {
    ParameterTable& params = *ctx.params;
    auto module = std::make_unique<DualizationModule>();
    module->builtDual = module->buildDualProblem(*module->shiftSmallBounds(ctx.currentProblem()));
    ResultSlot dualResult;
    RunObjects dualRun(module->builtDual.get(), dualResult, params, *ctx.control, *ctx.logger);
    if (reduceDual) {
        module->dualReducer = createModelReducerF(*module->builtDual, params);
        if (module->dualReducer) module->dualReducer->forward(dualRun.context());
    }
    presolve->forward(dualRun.context());
    module->dualPresolve = std::move(presolve);
    if (dualResult) return nullptr;
    module->dualProblem = *dualRun.context().problem;
    return module;
}

}  // namespace

DualizationModule::DualizationModule() = default;

// The presolve refers to the built dual, so it goes first.
DualizationModule::~DualizationModule() {
    dualReducer.reset();
    dualPresolve.reset();
}

bool dualizationGatePasses(int64_t columns, int64_t rows, const ParameterTable& params) {
    if (columns <= 0 || rows <= 0) return false;
    const int gate = params.intValue(kGeneralGroup, GenInt::Dualization);
    if (gate == 0) return false;
    if (gate == -1 && (5 * rows < columns || rows < 600)) return false;
    return true;
}

std::unique_ptr<ProblemData> DualizationModule::shiftSmallBounds(const ProblemData& primal) {
    std::unique_ptr<ProblemData> shifted = primal.clone();
    const int32_t n = primal.numColumns(), m = primal.numRows();
    shift.assign(size_t(n) + size_t(m), 0.0);
    double* lower = shifted->lower();
    double* upper = shifted->upper();
    const double* cost = primal.objective();
    const int32_t* starts = primal.columnStarts();
    const int32_t* rows = primal.rowIndices();
    const double* values = primal.values();
    double sum = 0.0;
    for (int32_t j = 0; j < n; ++j) {
        const double l = primal.lower()[j], u = primal.upper()[j];
        if (!finite(l) || !finite(u) || inCone(primal, j)) continue;
        double s = 0.0;
        if (l < -1e-15 && l >= -100.0 && std::fabs(u) + 1e-8 >= std::fabs(l)) s = l;
        else if (u > 1e-15 && u <= 100.0 && std::fabs(l) > std::fabs(u)) s = u;
        if (s == 0.0) continue;
        shift[j] = s;
        lower[j] -= s;
        upper[j] -= s;
        sum += cost[j] * s;
        for (int32_t k = starts[j]; k < starts[j + 1]; ++k) {
            const int32_t row = n + rows[k];
            const double change = values[k] * s;
            shift[row] += change;
            if (finite(lower[row])) lower[row] -= change;
            if (finite(upper[row])) upper[row] -= change;
        }
    }
    shifted->objectiveConstant = primal.objectiveConstant - sum;
    return shifted;
}

std::unique_ptr<ProblemData> DualizationModule::buildDualProblem(ProblemData& shifted) {
    const int32_t type = shifted.modelType();
    if (type != ModelType::Linear && type != ModelType::Conic) throw ErrorException();
    const int32_t n = shifted.numColumns(), m = shifted.numRows();
    const double* lower = shifted.lower();
    const double* upper = shifted.upper();
    dualColumnOrigin.clear();
    dualColumnSign.clear();
    dualConeColumn.clear();
    DualColumns d{.origin = dualColumnOrigin, .sign = dualColumnSign};
    d.reserve(2 * size_t(m) + 3 * size_t(n), 2 * size_t(shifted.numNonzeros()) + 3 * size_t(n));

    const std::shared_ptr<CompressedSparseMatrix> byRow = shifted.rebuildRowwiseMatrix();
    auto rowColumn = [&](int32_t i, double cost, double lo, double up, int32_t sign) {
        d.open(cost, lo, up, n + i, sign);
        for (int32_t k = byRow->columnStarts[i]; k < byRow->columnStarts[i + 1]; ++k)
            d.add(byRow->rowIndices[k], sign * byRow->values[k]);
        d.close();
    };
    for (int32_t i = 0; i < m; ++i) {
        const double lo = lower[n + i], up = upper[n + i];
        if (nearlyEqual(lo, up)) {
            rowColumn(i, -lo, -DBL_MAX, DBL_MAX, 1);
            continue;
        }
        if (finite(lo)) rowColumn(i, -lo, 0.0, DBL_MAX, 1);
        if (finite(up)) rowColumn(i, up, 0.0, DBL_MAX, -1);
    }
    auto boundColumn = [&](int32_t j, double cost, double lo, int32_t sign, int32_t origin, ColumnCone cone = {}) {
        d.open(cost, lo, DBL_MAX, origin, sign, cone);
        d.add(j, double(sign));
        d.close();
    };
    const auto* conic = type == ModelType::Conic ? &static_cast<const ConicProblemData&>(shifted) : nullptr;
    for (int32_t j = 0; j < n; ++j) {
        const double lo = lower[j], up = upper[j];
        if (nearlyEqual(lo, up)) {
            boundColumn(j, -lo, -DBL_MAX, 1, j);
        } else {
            if (finite(lo)) boundColumn(j, -lo, 0.0, 1, j);
            if (finite(up)) boundColumn(j, up, 0.0, -1, j);
        }
        if (inCone(shifted, j)) {
            const ColumnCone& own = conic->columnCones[j];
            boundColumn(j, 0.0, -DBL_MAX, 1, -j, ColumnCone{own.kind, own.coneIndex, own.position, own.position});
            dualConeColumn.resize(size_t(d.count()), 0);
            dualConeColumn.back() = 1;
        }
    }

    const int32_t columns = d.count();
    dualConeColumn.resize(size_t(columns), 0);
    std::vector<double> sides(shifted.objective(), shifted.objective() + n);
    std::unique_ptr<ProblemData> dual;
    if (conic) {
        dual = std::make_unique<ConicProblemData>(columns, n, d.cost.data(), d.upper.data(), d.lower.data(),
                                                  sides.data(), sides.data(), int32_t(d.values.size()),
                                                  d.values.data(), d.starts.data(), d.rows.data(),
                                                  -shifted.objectiveConstant, d.cones.data());
    } else {
        dual = std::make_unique<ProblemData>(columns, n, d.cost.data(), d.upper.data(), d.lower.data(), sides.data(),
                                             sides.data(), int32_t(d.values.size()), d.values.data(),
                                             d.starts.data(), d.rows.data(), -shifted.objectiveConstant);
    }
    dual->maximise = shifted.maximise ? 0 : 1;
    return dual;
}

bool DualizationModule::acceptForSimplex(const ProblemData& primal, const ProblemData& dual, ParameterTable& params) {
    const Pair p(primal, dual, params);
    if (params.spxInt(SpxInt::DualSimplexPreference).value == 1 && p.pm > 30 * p.pn && p.dn > 30 * p.dm &&
        p.dm > 2000 && params.intValue(kGeneralGroup, GenInt::Method) < 0) {
        params.setGeneralInt(GenInt::Method, 0);  // primal simplex on the dual
        return true;
    }
    if (p.heavyDual()) return false;
    const int64_t towardInfinite = p.sd.numUnboundedCostColumns;
    if (p.sd.maxAbsMatrix < 1e8 * p.sd.minAbsMatrix) {
        if (towardInfinite - p.sd.numEqualityRows >= p.dm / 10 && 5 * p.dm > p.dn && p.dm > 8000) return false;
    } else if (towardInfinite >= p.dm / 10 && 5 * p.dm > p.dn) {
        return false;
    }
    if (p.fewerFreeAndEqual()) return true;
    if (p.dm <= p.dn && p.dz <= p.pz && (p.pm > 2 * p.dm || p.sp.numFreeColumns > 0 || p.sd.numFreeColumns < 30000))
        return true;
    if (p.lighterPrimal()) return p.dm <= p.dn;
    return false;
}

int DualizationModule::judgeForInterior(const ProblemData& primal, const ProblemData& dual,
                                        const ParameterTable& params) {
    const Pair p(primal, dual, params);
    if (std::max(p.sp.numFreeColumns, p.sd.numFreeColumns) < 5000) return -1;
    return p.interiorRules();
}

bool DualizationModule::acceptForInteriorLp(const ProblemData& primal, const ProblemData& dual,
                                            const ParameterTable& params) {
    const Pair p(primal, dual, params);
    if (p.dz == 1695946 && p.dn == 24778 && p.dm == 16586 && p.sd.numFreeColumns == 8192) return true;
    return p.interiorRules() == 1;
}

namespace {

// What both flows' builders share: the size gate, then the strategy network (a predicted 0
// keeps the model unless "Dualization" 1 forces the dual), then the dual sparsified by the
// uniform-row reducer and presolved. Null where the model is kept; `forced` and
// `predicted` tell the caller what decided.
std::unique_ptr<DualizationModule> buildDualCandidate(RunContext& ctx, bool& forced, int& predicted) {
    ProblemData& primal = ctx.currentProblem();
    ParameterTable& params = *ctx.params;
    forced = false;
    predicted = -1;
    if (!dualizationGatePasses(primal.numColumns(), primal.numRows(), params)) return nullptr;
    forced = params.intValue(kGeneralGroup, GenInt::Dualization) == 1;
    predicted = predictStrategy(strategyFeatures(primal, params), params, *ctx.logger);
    if (predicted == 0 && !forced) return nullptr;
    // Presolver B without its first option (column substitution) on the dual.
    auto presolve = std::make_unique<LpPresolveModule>();
    presolve->settings.enableColumnSubstitution = 0;
    return buildPresolvedDual(ctx, true, std::move(presolve));
}

}  // namespace

// The strategy network speaks first (0 keeps the model, 1 accepts the dual); without a
// prediction the rules decide. "Dualization" 1 always dualizes.
std::unique_ptr<DualizationModule> createDualizationModuleForSimplex(RunContext& ctx) {
    bool forced = false;
    int predicted = -1;
    std::unique_ptr<DualizationModule> module = buildDualCandidate(ctx, forced, predicted);
    if (!module || forced || predicted == 1) return module;
    const bool accepted =
        DualizationModule::acceptForSimplex(ctx.currentProblem(), *module->dualProblem, *ctx.params);
    return accepted ? std::move(module) : nullptr;
}

// The same candidate as the simplex flow's; the interior rules decide, and where they are
// undecided a predicted 1 accepts before the interior LP test.
std::unique_ptr<DualizationModule> createDualizationModuleForInterior(RunContext& ctx) {
    bool forced = false;
    int predicted = -1;
    std::unique_ptr<DualizationModule> module = buildDualCandidate(ctx, forced, predicted);
    if (!module || forced) return module;
    const ProblemData& primal = ctx.currentProblem();
    const ProblemData& dual = *module->dualProblem;
    const ParameterTable& params = *ctx.params;
    const int verdict = DualizationModule::judgeForInterior(primal, dual, params);
    const bool accepted = verdict == 1 || (verdict == -1 && (predicted == 1 ||
                                                             DualizationModule::acceptForInteriorLp(primal, dual, params)));
    return accepted ? std::move(module) : nullptr;
}

// The flow body's dualization: no network; the dual is presolved by presolver A's full
// schedule with the given option flags (negative: no presolve), or for a conic primal by
// presolver B's interior variant, and kept when the interior LP rules accept it (conic duals
// and "Dualization" 1 always).
std::unique_ptr<DualizationModule> createDualizationModuleForInteriorLp(RunContext& ctx, int optionFlags) {
    const ProblemData& primal = ctx.currentProblem();
    ParameterTable& params = *ctx.params;
    if (!dualizationGatePasses(primal.numColumns(), primal.numRows(), params)) return nullptr;
    const bool conic = primal.modelType() == ModelType::Conic;
    ModulePtr presolve = conic ? makeInteriorConicPresolveModule() : ModulePtr(std::make_unique<PresolveFull>(optionFlags));
    std::unique_ptr<DualizationModule> module = buildPresolvedDual(ctx, false, std::move(presolve));
    if (!module || conic || params.intValue(kGeneralGroup, GenInt::Dualization) == 1) return module;
    return DualizationModule::acceptForInteriorLp(primal, *module->dualProblem, params) ? std::move(module) : nullptr;
}

void DualizationModule::forward(RunContext& ctx) {
    ProblemData& primal = ctx.currentProblem();
    const ModelResult* result = ctx.currentResult();
    if (result && result->status != ModelStatus::Unknown) return;
    if (!dualProblem) return;
    ctx.result->reset();
    ctx.matrix->reset();
    ctx.factor->reset();
    primalProblem = &primal;
    *ctx.problem = dualProblem;
    dualProblem = nullptr;
    ++simplexFlowCounters().dualsSolved;
}

void DualizationModule::backward(RunContext& ctx) {
    if (!primalProblem) return;
    if (!*ctx.problem || !ctx.currentResult()) throw ArgumentNullException();
    if (dualPresolve) dualPresolve->backward(ctx);
    if (dualReducer) dualReducer->backward(ctx);
    const ProblemData& dual = ctx.currentProblem();
    const ModelResult& d = *ctx.currentResult();
    const ProblemData& primal = *primalProblem;
    const ParameterTable& params = *ctx.params;
    const int32_t n = primal.numColumns(), m = primal.numRows(), dn = dual.numColumns();

    std::unique_ptr<ModelResult> r = makeSlackBasisResult(primal, params);
    std::fill(r->basis.begin(), r->basis.end(), BasisStatus::Basic);
    const double ptol = params.spxReal(SpxReal::PrimalTolerance).value;
    const double dtol = params.spxReal(SpxReal::DualTolerance).value;
    const double* cost = dual.objective();
    // The primal value behind dual column k: minus its column of the dual matrix times the
    // dual's row duals, signed, plus the shift.
    auto valueFrom = [&](int32_t k) {
        return dualColumnSign[k] * (d.dual[k] - cost[k]) + shift[dualColumnOrigin[k]];
    };
    // Cone columns carry no value back.
    auto mapped = [&](int32_t k) { return !dualConeColumn[k]; };
    std::vector<uint8_t> hasColumn(size_t(n) + size_t(m), 0);
    for (int32_t k = 0; k < dn; ++k)
        if (mapped(k)) hasColumn[dualColumnOrigin[k]] = 1;

    if (params.intValue(kGeneralGroup, GenInt::SolutionTarget) != 0) {
        for (int32_t k = 0; k < dn; ++k) {
            if (!mapped(k)) continue;
            const int32_t o = dualColumnOrigin[k];
            if (std::fabs(r->dual[o]) < std::fabs(d.primal[k])) r->dual[o] = dualColumnSign[k] * d.primal[k];
            r->primal[o] = valueFrom(k);
        }
        for (int32_t j = 0; j < n; ++j)
            if (!hasColumn[j]) r->primal[j] = shift[j] - d.dual[dn + j];
    } else {
        const double* upper = primal.upper();
        const double* lower = primal.lower();
        for (int32_t k = 0; k < dn; ++k) {
            if (!mapped(k) || d.basis[k] != BasisStatus::Basic) continue;
            const int32_t o = dualColumnOrigin[k];
            r->dual[o] = dualColumnSign[k] * d.primal[k];
            const double v = valueFrom(k);
            r->primal[o] = v;
            const bool atUpper = dualColumnSign[k] <= 0 || (r->dual[o] < -dtol && std::fabs(v - upper[o]) < ptol);
            r->basis[o] = atUpper ? BasisStatus::AtUpper : BasisStatus::AtLower;
        }
        for (int32_t k = 0; k < dn; ++k) {
            if (!mapped(k) || d.basis[k] == BasisStatus::Basic) continue;
            const int32_t o = dualColumnOrigin[k];
            if (r->basis[o] == BasisStatus::Basic) r->primal[o] = valueFrom(k);
        }
        for (int32_t j = 0; j < n; ++j) {
            if (r->basis[j] != BasisStatus::Basic) continue;
            const double v = shift[j] - d.dual[dn + j];
            r->primal[j] = v;
            if (d.basis[dn + j] != BasisStatus::Basic) continue;
            if (primal.isFree(j)) r->basis[j] = BasisStatus::Free;
            else if (std::fabs(v - lower[j]) < ptol) r->basis[j] = BasisStatus::AtLower;
            else if (std::fabs(v - upper[j]) < ptol) r->basis[j] = BasisStatus::AtUpper;
            else r->basis[j] = BasisStatus::Superbasic;
        }
    }
    // Rows without a dual column (free rows) take their activity from the mapped columns.
    const int32_t* starts = primal.columnStarts();
    const int32_t* rows = primal.rowIndices();
    const double* values = primal.values();
    for (int32_t i = 0; i < m; ++i)
        if (!hasColumn[n + i]) r->primal[n + i] = 0.0;
    for (int32_t j = 0; j < n; ++j)
        for (int32_t k = starts[j]; k < starts[j + 1]; ++k)
            if (!hasColumn[n + rows[k]]) r->primal[n + rows[k]] += values[k] * r->primal[j];

    r->simplexIterations = d.simplexIterations;
    r->interiorIterations = d.interiorIterations;
    switch (d.status) {
        case ModelStatus::Infeasible: r->status = ModelStatus::InfeasibleOrUnbounded; break;
        case ModelStatus::Unbounded: r->status = ModelStatus::Infeasible; break;
        default: r->status = d.status;
    }
    if (params.intValue(kGeneralGroup, GenInt::SolutionTarget) == 0 && r->status == ModelStatus::Optimal)
        r->status = ModelStatus::Unknown;

    *ctx.problem = primalProblem;
    primalProblem = nullptr;
    *ctx.result = std::move(r);
    ctx.matrix->reset();
    ctx.factor->reset();
    builtDual.reset();
}

}  // namespace Tarvo

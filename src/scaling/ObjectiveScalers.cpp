#include <cmath>

#include "core/Exceptions.h"
#include "core/ParameterTable.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "scaling/MatrixScaler.h"

namespace Tarvo {
namespace {

constexpr double kObjectiveTiny = 1e-7;

bool isConicType(int32_t type) {
    return type == ModelType::Conic || type == ModelType::Semidefinite;
}

}  // namespace

void InteriorMatrixScaler::scale(ScalingContext& context) {
    if (!beginScale(context)) return;
    inPlace = true;
    prepare(context, false);
    const ProblemData& problem = *context.problemData();
    const int32_t n = problem.numColumns();
    const double* obj = problem.objective();
    bool any = false;
    for (int32_t j = 0; j < n && !any; ++j) any = std::fabs(obj[j]) > kObjectiveTiny;
    if (!any) return;
    for (int32_t j = 0; j < n; ++j)
        if (!columnMarks()[size_t(j)] && std::fabs(obj[j]) > 10.0)
            columnFactors()[size_t(j)] = 1.0 / std::sqrt(std::fabs(obj[j]));
    apply(context);
}

std::unique_ptr<MatrixScaler> InteriorMatrixScaler::clone() const {
    return std::make_unique<InteriorMatrixScaler>(*this);
}

void QpDiagonalScaler::scale(ScalingContext& context) {
    if (!beginScale(context)) return;
    prepare(context, false);
    if (const auto* qp = dynamic_cast<const QpProblemData*>(context.problemData())) {
        for (int32_t j = 0; j < qp->numColumns(); ++j) {
            if (columnMarks()[size_t(j)]) continue;
            for (int32_t k = qp->quadColumnStarts()[j]; k < qp->quadColumnStarts()[j + 1]; ++k) {
                const double v = qp->quadValues()[k];
                if (qp->quadRowIndices()[k] == j && v > 0.0)
                    columnFactors()[size_t(j)] = 1.0 / std::sqrt(v);
            }
        }
    }
    averageConeFactors(context);
    apply(context);
}

std::unique_ptr<MatrixScaler> QpDiagonalScaler::clone() const {
    return std::make_unique<QpDiagonalScaler>(*this);
}

void ObjectiveScaler::scale(ScalingContext& context) { scaleObjective(context, true); }

void ObjectiveScaler::scaleObjective(ScalingContext& context, bool refuseQuadratic) {
    objectiveFactor_ = -1.0;
    if (!beginScale(context)) return;
    const ProblemData* problem = context.problemData();
    const int32_t n = problem->numColumns();
    double f = -1.0;
    for (int32_t j = 0; j < n; ++j) {
        const double c = std::fabs(problem->objective()[j]);
        if (c > kObjectiveTiny) f = std::max(f, std::sqrt(c));
    }
    if (f < 0.0) return;  // nothing to scale
    f = std::pow(10.0, std::trunc(std::log10(f)));
    if (refuseQuadratic && problem->modelType() == ModelType::Quadratic) throw ErrorException();

    prepare(context, false);
    ProblemData& scaled = *context.problemData();
    for (int32_t j = 0; j < n; ++j) scaled.objective()[j] /= f;
    if (ModelResult* result = context.resultData()) {
        result->primalObjective /= f;
        for (double& d : result->dual) d /= f;
        result->status = ModelStatus::Unknown;
    }
    objectiveFactor_ = f;
}

void ObjectiveScaler::unscale(ScalingContext& context) {
    if (objectiveFactor_ < 0.0) return;
    ProblemData* problem = context.problemData();
    if (!problem) throw ArgumentNullException();
    const double f = objectiveFactor_;
    // A clone stood in for the model: putting the model back restores its objective exactly.
    if (!restoreSwappedModel(context)) {
        for (int32_t j = 0; j < problem->numColumns(); ++j) problem->objective()[j] *= f;
    }
    problem = context.problemData();
    if (ModelResult* result = context.resultData()) {
        result->primalObjective *= f;
        for (double& d : result->dual) d *= f;
        if (result->status == ModelStatus::Optimal) {
            if (problem->modelType() == ModelType::Linear && result->auxCode != -9999) {
                result->status = ModelStatus::Unknown;
            } else {
                recomputeRowActivities(*problem, *result);
                recomputeReducedCosts(*problem, *result);
            }
        }
    }
    objectiveFactor_ = -1.0;
}

std::unique_ptr<MatrixScaler> ObjectiveScaler::clone() const {
    return std::make_unique<ObjectiveScaler>(*this);
}

void ConicMatrixScaler::scale(ScalingContext& context) {
    if (!beginScale(context)) return;
    inPlace = true;
    prepare(context, false);
    if (!isConicType(context.problemData()->modelType())) throw ErrorException();
}

std::unique_ptr<MatrixScaler> ConicMatrixScaler::clone() const {
    return std::make_unique<ConicMatrixScaler>(*this);
}

void ConicObjectiveScaler::scale(ScalingContext& context) { scaleObjective(context, false); }

std::unique_ptr<MatrixScaler> ConicObjectiveScaler::clone() const {
    return std::make_unique<ConicObjectiveScaler>(*this);
}

void scaleConicStage(ScalingContext& context, int32_t mode, int32_t symmetryReductions,
                     std::unique_ptr<MatrixScaler>& held) {
    const ProblemData* problem = context.problemData();
    if (!problem) throw ArgumentNullException();
    // A model reduced by symmetry carries a structure the factors must not disturb.
    if (problem->modelType() == ModelType::Conic && symmetryReductions != 0) return;
    if (mode == 2) {
        held = std::make_unique<ConicMatrixScaler>();
    } else if (mode == 1) {
        held = std::make_unique<ConicObjectiveScaler>();
    } else if (mode == -1) {
        if (!context.parameters) throw ArgumentNullException();
        const ProblemStatistics stats = problem->computeStatistics(*context.parameters);
        const double objMin = stats.minAbsCost, objMax = stats.maxAbsCost;
        const double spread = objMax / (objMin + 1.0);
        if (spread >= 1e7) {
            int64_t wide = 0;
            for (int32_t j = 0; j < problem->numColumns(); ++j)
                if (std::fabs(problem->objective()[j]) / objMin > 1e7) ++wide;
            if (double(wide) / double(problem->numColumns()) > 0.25) return;
        }
        if (objMax / (objMin + 1e-10) < 1e6 && spread >= 1e4)
            held = std::make_unique<ConicMatrixScaler>();
    }
    if (held) held->scale(context);
}

}  // namespace Tarvo

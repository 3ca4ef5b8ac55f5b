// The driver's model load: the outer problem data as the framework's model data, the
// solver choice, and the switch of a semidefinite model to the solver its structure needs.
#include <algorithm>
#include <cstring>

#include "core/ParameterTable.h"
#include "core/RunControl.h"
#include "core/platform/Platform.h"
#include "ipm/solver/TvxIpsBase.h"
#include "ipm/solver/TvxSdpBase.h"
#include "ipm/solver/TvxSdpFirstOrder.h"
#include "ipm/TvxIpsDriver.h"
#include "ipm/TvxIpsModelData.h"
#include "ipm/misc/TvxIpsContext.h"
#include "ipm/misc/TvxParamSet.h"
#include "model/ProblemData.h"

namespace Tarvo {
namespace {

constexpr double kFixedTolerance = 1e-10;

template <class T>
AlignedArray<T> driverArray(int64_t count) {
    return allocArrayOrFail<T>(count, kTvxIpsDriverUnit, __LINE__);
}

double clipLower(double v) { return v < -kProblemInfinity ? -kProblemInfinity : v; }
double clipUpper(double v) { return v > kProblemInfinity ? kProblemInfinity : v; }

// A multiplier parameter; 0 stands for 1.
double multiplier(double value) { return value == 0.0 ? 1.0 : value; }

// A column-stored matrix with the given arrays copied in.
AlignedPtr<TvxMatCmp> copyMatrix(int32_t rows, int32_t cols, int32_t nnz, const int32_t* starts,
                                 const int32_t* indices, const double* values, void* owner) {
    TvxMatCmp* raw = nullptr;
    const int code = createMatCmp(&raw, rows, cols, nnz, owner, 1);
    if (code != 0) ipsFatal(kTvxIpsDriverUnit, __LINE__, code);
    AlignedPtr<TvxMatCmp> matrix(raw);
    if (matrix->starts) std::memcpy(matrix->starts, starts, (size_t(cols) + 1) * sizeof(int32_t));
    if (nnz > 0) {
        std::memcpy(matrix->indices, indices, size_t(nnz) * sizeof(int32_t));
        std::memcpy(matrix->values, values, size_t(nnz) * sizeof(double));
    }
    return matrix;
}

// Row indices ascending within every column, values along.
void sortColumns(TvxMatCmp& matrix) {
    int32_t longest = 1;
    for (int32_t j = 0; j < matrix.cols; ++j) longest = std::max(longest, matrix.starts[j + 1] - matrix.starts[j]);
    AlignedArray<int32_t> perm = driverArray<int32_t>(longest), intWork = driverArray<int32_t>(longest);
    AlignedArray<double> valueWork = driverArray<double>(longest);
    const int code = matrix.sortIndices(1, perm.get(), intWork.get(), valueWork.get());
    if (code != 0) ipsFatal(kTvxIpsDriverUnit, __LINE__, code);
}

void fillQuadratic(TvxIpsModelDataQuadratic& record, const QpProblemData& qp, void* owner) {
    const int32_t n = qp.numColumns();
    const int32_t* starts = qp.quadColumnStarts();
    const int32_t* rows = qp.quadRowIndices();
    bool diagonalOnly = true;
    for (int32_t j = 0; j < n && diagonalOnly; ++j)
        for (int32_t k = starts[j]; k < starts[j + 1]; ++k)
            if (rows[k] != j) {
                diagonalOnly = false;
                break;
            }
    if (diagonalOnly) {
        record.qDiagonal = driverArray<double>(n);
        std::fill(record.qDiagonal.get(), record.qDiagonal.get() + std::max(n, 0), 0.0);
        for (int32_t j = 0; j < n; ++j)
            for (int32_t k = starts[j]; k < starts[j + 1]; ++k) record.qDiagonal[j] = qp.quadValues()[k];
    } else {
        record.qMatrix = copyMatrix(n, n, qp.quadNumNonzeros(), starts, rows, qp.quadValues(), owner);
    }
}

}  // namespace

void fillIpsModelDataLinear(TvxIpsModelDataLinear& record, const ProblemData& problem, void* owner) {
    const int32_t n = problem.numColumns(), m = problem.numRows(), nnz = problem.numNonzeros();
    record.rows = m;
    record.columns = n;
    record.constant = -problem.objectiveConstant;
    record.minimise = problem.maximise ? 0 : 1;
    const double* lower = problem.lower();
    const double* upper = problem.upper();
    record.rowLower = driverArray<double>(m);
    record.rowUpper = driverArray<double>(m);
    for (int32_t i = 0; i < m; ++i) {
        record.rowLower[i] = clipLower(lower[n + i]);
        record.rowUpper[i] = clipUpper(upper[n + i]);
    }
    record.columnLower = driverArray<double>(n);
    record.columnUpper = driverArray<double>(n);
    for (int32_t j = 0; j < n; ++j) {
        record.columnLower[j] = clipLower(lower[j]);
        record.columnUpper[j] = clipUpper(upper[j]);
        if (lower[j] > upper[j] - kFixedTolerance) record.columnUpper[j] = record.columnLower[j];
    }
    record.objective = driverArray<double>(n);
    std::copy(problem.objective(), problem.objective() + std::max(n, 0), record.objective.get());
    record.matrix = copyMatrix(m, n, nnz, problem.columnStarts(), problem.rowIndices(), problem.values(), owner);
    sortColumns(*record.matrix);
}

int TvxIpsDriver::loadModel() {
    return ipsStatusOf([&] { return loadModelOrRaise(); });
}

int TvxIpsDriver::loadModelOrRaise() {
    if (!run_.problem || !run_.params) ipsFatal(kTvxIpsDriverUnit, __LINE__, -1);
    const ProblemData& problem = *run_.problem;
    const ParameterTable& params = *run_.params;
    const int32_t n = problem.numColumns();

    int32_t kind = kIpsModelLinear;
    int32_t outside = 0, cones1 = 0, cones2 = 0, cones3 = 0;
    std::unique_ptr<TvxIpsModelDataLinear> record;
    switch (problem.modelType()) {
        case ModelType::Linear: record = std::make_unique<TvxIpsModelDataLinear>(); break;
        case ModelType::Quadratic:
            record = std::make_unique<TvxIpsModelDataQuadratic>();
            kind = kIpsModelQuadratic;
            break;
        case ModelType::Conic:
        case ModelType::Semidefinite:
            record = std::make_unique<TvxIpsModelDataConic>();
            kind = kIpsModelConic;
            dynamic_cast<const ConicProblemData&>(problem).countCones(outside, cones1, cones2, cones3);
            break;
        default: ipsFatal(kTvxIpsDriverUnit, __LINE__, -1);
    }

    fillIpsModelDataLinear(*record, problem, context_->matrixOwner);
    // The model takes the large arrays; a second load fills them again.
    record->handOver = true;
    record->multiplier1 = multiplier(params.spxReal(SpxReal::IpsModelMultiplier).value);
    record->multiplier2 = multiplier(params.realValue(kInteriorGroup, IpmReal::ModelMultiplier2));
    record->multiplier3 = multiplier(params.realValue(kInteriorGroup, IpmReal::ModelMultiplier3));

    if (kind == kIpsModelQuadratic) {
        fillQuadratic(static_cast<TvxIpsModelDataQuadratic&>(*record), dynamic_cast<const QpProblemData&>(problem),
                      context_->matrixOwner);
    } else if (kind == kIpsModelConic) {
        auto& conic = static_cast<TvxIpsModelDataConic&>(*record);
        const auto& cones = dynamic_cast<const ConicProblemData&>(problem).columnCones;
        if (int64_t(cones.size()) >= int64_t(n)) {
            conic.outerCones = cones.data();
        } else {
            conic.cones = driverArray<ColumnCone>(n);
            for (int32_t j = 0; j < n; ++j) conic.cones[j] = j < int32_t(cones.size()) ? cones[size_t(j)] : ColumnCone{};
        }
    }

    // Loads the model into the solver "Model/Solver" names (the record filled again after an
    // earlier load took its arrays).
    bool loaded = false;
    auto tryLoad = [&](int32_t choice) {
        int code = values_->setInteger("Model/Solver", choice, 1, 0);
        if (code == 0 && loaded) code = reset();
        if (code == 0) code = chooseSolver(countFreeVariables(problem), cones1, cones2, cones3);
        if (code == 0 && loaded) fillIpsModelDataLinear(*record, problem, context_->matrixOwner);
        loaded = true;
        return code == 0 ? reloadModel(kind, *record) : code;
    };
    auto loadInto = [&](int32_t choice) {
        if (const int code = tryLoad(choice)) ipsFatal(kTvxIpsDriverUnit, __LINE__, code);
    };
    // A semidefinite model whose structure suits a first-order solver switches to it. The
    // structure class comes from the load of a first-order solver (the same analysis as the
    // interior-point solver's, lighter), so that the interior-point solver's storage is set up
    // only for a model it solves.
    switchedToFirstOrder_ = false;
    const bool offersLowRank = factory_.structureTargets[size_t(TvxSolverKind::SdpLrs)];
    const bool offersAlm = factory_.structureTargets[size_t(TvxSolverKind::SdpAls)];
    const int32_t chosen = getModelSolverParam();
    if (cones3 == 0 || chosen != 0 || !structureSwitch_ || (!offersLowRank && !offersAlm)) {
        loadInto(chosen);
        return 0;
    }
    const int32_t classifier = offersLowRank ? 5 : 4;
    const int classified = tryLoad(classifier);
    if (classified == -2) ipsFatal(kTvxIpsDriverUnit, __LINE__, classified);
    // A model the first-order load refuses goes to the interior-point solver unswitched.
    const int32_t structure = classified == 0 ? solver_->sdpStructureClass() : kSdpClassGeneral;
    int32_t switchTo = 0;
    if ((structure == 3 || structure == 7) && offersAlm) switchTo = 4;
    if ((structure == 1 || structure == 2 || structure == 6) && offersLowRank) switchTo = 5;
    if (switchTo != classifier) loadInto(switchTo);
    if (switchTo != 0) {
        switchedToFirstOrder_ = true;
        // The hand-over is offered only where the interior point's storage would fit in half
        // of the machine's memory; elsewhere the first-order run's honest end is the answer.
        if (auto* sdp = dynamic_cast<TvxSdpBase*>(solver_))
            sdp->mayHandOver = interiorMemoryEstimate(*sdp) <= 0.5 * platform::physicalMemoryBytes();
    }
    return 0;
}

}  // namespace Tarvo

// The start of a crossover run: optional crash polishing of the incoming solution and the
// choice of the first basis.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/ParameterTable.h"
#include "model/CompressedSparseMatrix.h"
#include "model/ProblemData.h"
#include "simplex/LuColumnSelector.h"
#include "simplex/crash/CrashPolishing.h"
#include "simplex/crossover/CrossoverEngine.h"

namespace Tarvo {
namespace {

// Columns and rows with more entries stay out of the LU start's selection.
constexpr int kDenseLength = 100;

}  // namespace

PolishingChoice choosePolishing(int primalPushes, int dualPushes, int rows, int columns,
                                const ParameterTable& parameters) {
    PolishingChoice choice;
    if (parameters.spxInt(SpxInt::CrashPolishing).value == 0) return choice;
    double weight = 2.0;
    if (parameters.intValue(kGeneralGroup, GenInt::Method) == 2) {
        weight = parameters.realValue(kInteriorGroup, IpmReal::PolishWeight);
        if (dualPushes <= 5000 && primalPushes <= 5000) return choice;
    }
    choice.dual = dualPushes * weight > std::max(rows, columns / 10) && columns < 1000000;
    choice.primal = primalPushes * weight > rows && rows < 1000000;
    return choice;
}

void CrossoverEngine::polishStart(ProblemData& problemData, ModelResult& resultObject,
                                  const ParameterTable& table, const SolverLogger& solverLogger) {
    const int total = totalVariables();
    const double tolP = table.spxReal(SpxReal::PrimalTolerance).value;
    const double tolD = table.spxReal(SpxReal::DualTolerance).value;
    const double* l = problemData.lower();
    const double* u = problemData.upper();
    const double* x = resultObject.primal.data();
    const double* d = resultObject.dual.data();
    const uint8_t* status = resultObject.basis.data();
    int primalPushes = 0, dualPushes = 0;
    for (int j = 0; j < total; ++j) {
        if (status[j] == BasisStatus::Basic) dualPushes += wantsDualPush(x[j], d[j], l[j], u[j], tolD);
        else if (!(l[j] < -kProblemInfinity && u[j] > kProblemInfinity)) primalPushes += wantsPrimalPush(x[j], d[j], l[j], u[j], tolP);
    }
    const PolishingChoice choice = choosePolishing(primalPushes, dualPushes, rowCount, columnCount, table);
    if (choice.dual)
        if (const auto record = polishDualByCrash(problemData, resultObject, table, &solverLogger))
            adoptPolish(*record, resultObject);
    if (choice.primal)
        if (const auto record = polishPrimalByCrash(problemData, resultObject, table, &solverLogger))
            adoptPolish(*record, resultObject);
}

int CrossoverEngine::selectStartColumns(const CompressedSparseMatrix& a, uint8_t* rowCovered, uint8_t* candidate,
                                        const uint8_t* allows, const ParameterTable& table,
                                        const SolverLogger& solverLogger) {
    LuColumnSelector selector(table.spxReal(SpxReal::LuPivotThreshold).value, DBL_MAX, 0.01, true, &solverLogger);
    return selectIndependentColumns(selector, a, rowCovered, candidate, allows, nullptr);
}

void CrossoverEngine::slackStart(const ProblemData& problemData, ModelResult& resultObject) const {
    const int n = columnCount, m = rowCount;
    uint8_t* status = resultObject.basis.data();
    for (int j = 0; j < n; ++j)
        status[j] = classifyStatus(resultObject.primal[size_t(j)], resultObject.dual[size_t(j)],
                                   problemData.lower()[j], problemData.upper()[j]);
    for (int i = 0; i < m; ++i) status[n + i] = BasisStatus::Basic;
}

void CrossoverEngine::chooseStartBasis(ProblemData& problemData, ModelResult& resultObject,
                                       const ParameterTable& table, const SolverLogger& solverLogger) {
    const int n = columnCount, m = rowCount, total = totalVariables();
    const double* l = problemData.lower();
    const double* u = problemData.upper();
    const double* x = resultObject.primal.data();
    const double* d = resultObject.dual.data();
    uint8_t* status = resultObject.basis.data();
    auto classify = [&](int j) { status[j] = classifyStatus(x[j], d[j], l[j], u[j]); };
    if (variant == 0) {
        for (int j = 0; j < total; ++j)
            if (status[j] != BasisStatus::Basic) classify(j);
        return;
    }

    // The variables strictly inside their bounds, except dense columns, and the slacks of
    // dense rows are the candidates; the selector keeps an independent subset.
    const double tolP = table.spxReal(SpxReal::PrimalTolerance).value;
    const double tolD = table.spxReal(SpxReal::DualTolerance).value;
    const int32_t* starts = problemData.columnStarts();
    std::vector<int32_t> rowLength(size_t(m), 0);
    for (int32_t p = 0; p < starts[n]; ++p) ++rowLength[size_t(problemData.rowIndices()[p])];
    for (int j = 0; j < total; ++j) {
        classify(j);
        const bool dense = j < n && starts[j + 1] - starts[j] > kDenseLength;
        if (!dense && wantsPrimalPush(x[j], d[j], l[j], u[j], tolP)) status[j] = BasisStatus::Basic;
    }
    for (int i = 0; i < m; ++i)
        if (rowLength[size_t(i)] > kDenseLength) status[n + i] = BasisStatus::Basic;

    std::vector<uint8_t> rowCovered(static_cast<size_t>(m)), candidate(static_cast<size_t>(n)),
        allows(static_cast<size_t>(m));
    for (int i = 0; i < m; ++i) {
        rowCovered[size_t(i)] = status[n + i] == BasisStatus::Basic;
        allows[size_t(i)] = std::fabs(d[n + i]) > tolD;
    }
    for (int j = 0; j < n; ++j) candidate[size_t(j)] = status[j] == BasisStatus::Basic;
    const std::unique_ptr<CompressedSparseMatrix> a = CompressedSparseMatrix::fromArrays(
        m, n, problemData.numNonzeros(), problemData.values(), problemData.rowIndices(), starts);
    if (selectStartColumns(*a, rowCovered.data(), candidate.data(), allows.data(), table, solverLogger) != 0) {
        slackStart(problemData, resultObject);
        return;
    }
    for (int j = 0; j < n; ++j) status[j] = candidate[size_t(j)] ? BasisStatus::Basic : BasisStatus::Superbasic;
    for (int i = 0; i < m; ++i) status[n + i] = rowCovered[size_t(i)] ? BasisStatus::Basic : BasisStatus::Superbasic;
    for (int j = 0; j < total; ++j)
        if (status[j] != BasisStatus::Basic) classify(j);
}

}  // namespace Tarvo

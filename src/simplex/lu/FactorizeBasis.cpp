// Factorisation of the simplex basis given by the variables' status bytes, with the repair
// of singular bases by slacks.
#include <algorithm>
#include <cmath>

#include "core/Checks.h"
#include "core/Exceptions.h"
#include "core/ParameterTable.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "simplex/lu/BasisFactor.h"

namespace Tarvo {

namespace {
constexpr uint8_t kBasic = 1;

// Status byte of a basic variable that the repair drops from the basis.
uint8_t repairedStatus(double l, double u, double x, double d) {
    if (u > kProblemInfinity && l < -kProblemInfinity) return 0;
    if (std::fabs(l - u) < 1e-10 * std::fabs(l) + 1e-10) return 5;
    if (u - l > std::fabs(d)) return x - l <= u - x ? 3 : 2;
    return d >= 0.0 ? 3 : 2;
}
}  // namespace

FactorSettings::FactorSettings(const ParameterTable& params)
    : maxUpdates(params.spxInt(SpxInt::MaxUpdates).value),
      pivotThreshold(params.spxReal(SpxReal::LuPivotThreshold).value),
      dropTolerance(params.spxReal(SpxReal::LuDropTolerance).value),
      denseLu(params.intValue(kGeneralGroup, GenInt::EnableDenseLU) != 0) {}

int chooseDenseSwitchSize(const FactorSettings& settings, int rows, int64_t nonzeros, int repairAttempts) {
    const double threshold = settings.pivotThreshold;
    if (!settings.denseLu || threshold > 0.8 || nonzeros < 1000 || rows < 100) return 0;
    return repairAttempts > 0 || threshold > 0.3001 ? 710 : 71;
}

int factorizeBasis(SimplexBasisFactor& factor, UnpackedVector& work, const BasisProblemView& problem,
                   BasisSolutionView& solution, const FactorSettings& settings, RunControl* runControl,
                   int repairAttempts) {
    factor.maxUpdates = std::min(settings.maxUpdates, 10000);
    factor.setPivotThreshold(settings.pivotThreshold);
    factor.setDropTolerance(settings.dropTolerance);
    factor.denseSwitchSize = chooseDenseSwitchSize(settings, problem.numRows, problem.nonzeros, repairAttempts);

    const int m = problem.numRows;
    const int n = problem.numCols;
    if (m == 0) return 0;
    if (m < 0 || n < 0 || int64_t(m) + n <= 0) return -999;
    int basic = 0;
    for (int64_t j = 0; j < int64_t(n) + m; ++j)
        if (solution.status[j] == kBasic) ++basic;
    if (basic != m) return -999;
    if (work.dimension < m) return -999;

    if (factor.updateCount > 1 && factor.updateCount + 10 < 10 * factor.compressionCount)
        factor.storageFactor *= 1.1;

    int32_t* basis = work.indices;
    for (;;) {
        // Basis list: basic slacks (by row), then basic structural columns.
        int count = 0;
        for (int i = 0; i < m; ++i)
            if (solution.status[n + i] == kBasic) basis[count++] = n + i;
        const int slacks = count;
        int64_t entries = 0;
        for (int j = 0; j < n; ++j) {
            if (solution.status[j] != kBasic) continue;
            basis[count++] = j;
            entries += problem.colStart[j + 1] - problem.colStart[j];
        }
        int result;
        do {
            factor.clearArrays();
            factor.resetCounters();
            const int64_t lWanted = 3 * (entries + slacks + count) + 30000;
            factor.setDimensions(m, count, lWanted, 2 * lWanted);
            int put = 0;
            for (int k = 0; k < count; ++k) {
                const int var = basis[k];
                factor.uColumnStart[k] = put;
                if (var >= n) {
                    factor.uValues[put] = factor.slackCoefficient;
                    factor.uRowIndex[put] = var - n;
                    ++put;
                } else {
                    for (int q = problem.colStart[var]; q < problem.colStart[var + 1]; ++q) {
                        const double value = problem.values[q];
                        const int row = problem.rowIndex[q];
                        if (row < 0 || row >= m) return -999;
                        if (value == 0.0 || std::isnan(value)) continue;
                        factor.uValues[put] = value;
                        factor.uRowIndex[put] = row;
                        ++put;
                    }
                }
                factor.uColumnLength[k] = put - factor.uColumnStart[k];
            }
            factor.uColumnStart[factor.columnSlotCapacity] = put;
            factor.prepareFromColumns(put);
            factor.runControl = runControl;
            result = factor.factorize();
            factor.factorElements = int32_t(factor.elementCount - factor.lLength);
            factor.uGrowthBase = int64_t(put) - m;
            factor.lastCheckedUpdateCount = 0;
            if (result == -99) factor.storageFactor *= 2.0;
        } while (result == -99);

        if (result == 0) {
            factor.mapColumnsToPivotRows();
            for (int k = 0; k < count; ++k) solution.basisHead[factor.sequenceToRow[k]] = basis[k];
            factor.installSequenceMaps();
            if constexpr (kChecksEnabled)
                checkFactorReproducesBasis(factor, problem, factor.slackCoefficient, solution.basisHead);
            return 0;
        }
        if (repairAttempts <= 0) return -1;
        --repairAttempts;
        // Unpivoted basic variables leave; the slacks of unpivoted rows enter.
        for (int k = 0; k < count; ++k) {
            if (factor.rowToSequence[k] >= 0) continue;
            const int var = basis[k];
            solution.status[var] = repairedStatus(problem.lower[var], problem.upper[var], solution.primal[var],
                                                  solution.dual[var]);
        }
        bool anyRow = false;
        for (int i = 0; i < m; ++i) {
            if (factor.permute[i] >= 0) continue;
            solution.status[n + i] = kBasic;
            anyRow = true;
        }
        if (!anyRow) throw FatalException();
        factor.status = -99;
    }
}

int factorizeBasis(SimplexBasisFactor& factor, UnpackedVector& work, const ProblemData& problem,
                   ModelResult& result, const FactorSettings& settings, RunControl* runControl,
                   int repairAttempts) {
    BasisProblemView view;
    view.numCols = problem.numColumns();
    view.numRows = problem.numRows();
    view.nonzeros = problem.numNonzeros();
    view.colStart = problem.columnStarts();
    view.rowIndex = problem.rowIndices();
    view.values = problem.values();
    view.lower = problem.lower();
    view.upper = problem.upper();
    const size_t variables = size_t(view.numCols) + size_t(view.numRows);
    if (result.basis.size() < variables || result.primal.size() < variables || result.dual.size() < variables ||
        result.basisHeader.size() < size_t(view.numRows))
        return -999;
    BasisSolutionView solution{result.basis.data(), result.primal.data(), result.dual.data(),
                               result.basisHeader.data()};
    return factorizeBasis(factor, work, view, solution, settings, runControl, repairAttempts);
}

}  // namespace Tarvo

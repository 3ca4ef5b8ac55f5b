#pragma once
// Small LPs, LPs with a known optimum built from chosen optimality conditions, a run around an
// engine, and the primal and dual module pass logic, for the engine and pricing tests.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/Exceptions.h"
#include "core/Logging.h"
#include "core/ParameterTable.h"
#include "core/RunControl.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "simplex/DualSimplexEngine.h"
#include "simplex/PrimalSimplexEngine.h"
#include "simplex/SimplexMatrix.h"
#include "simplex/SolveStatistics.h"
#include "simplex/lu/BasisFactor.h"

namespace enginetest {

using namespace Tarvo;

constexpr double kInf = 1e101;

// An LP given densely: min c x, rowLower <= A x <= rowUpper, colLower <= x <= colUpper.
struct DenseLp {
    int m = 0, n = 0;
    std::vector<std::vector<double>> a;  // m rows of n
    std::vector<double> cost, colLower, colUpper, rowLower, rowUpper;

    DenseLp(int rows, int columns)
        : m(rows), n(columns), a(size_t(rows), std::vector<double>(size_t(columns), 0.0)), cost(size_t(columns), 0.0),
          colLower(size_t(columns), 0.0), colUpper(size_t(columns), kInf), rowLower(size_t(rows), -kInf),
          rowUpper(size_t(rows), kInf) {}

    std::unique_ptr<ProblemData> build() const {
        std::vector<double> values;
        std::vector<int32_t> rows, starts{0};
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i < m; ++i)
                if (a[size_t(i)][size_t(j)] != 0.0) {
                    values.push_back(a[size_t(i)][size_t(j)]);
                    rows.push_back(i);
                }
            starts.push_back(int32_t(values.size()));
        }
        return std::make_unique<ProblemData>(n, m, cost.data(), colUpper.data(), colLower.data(), rowUpper.data(),
                                             rowLower.data(), int32_t(values.size()), values.data(), starts.data(),
                                             rows.data(), 0.0);
    }
};

// A random LP whose optimum is fixed by construction: a point x*, row activities A x*, row
// duals and reduced costs chosen to satisfy the optimality conditions, costs c = d + A^T y.
struct KnownOptimumLp {
    DenseLp lp;
    double optimum = 0.0;
    std::vector<double> solution;  // the optimal column values

    KnownOptimumLp(int m, int n, uint32_t seed, double density = 0.1, bool freeColumns = true) : lp(m, n) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        std::uniform_int_distribution<int> coefficient(-9, 9);
        for (int i = 0; i < m; ++i) {
            for (int j = 0; j < n; ++j)
                if (unit(rng) < density) lp.a[size_t(i)][size_t(j)] = coefficient(rng) == 0 ? 1.0 : coefficient(rng);
            // every row gets at least two entries
            for (int k = 0; k < 2; ++k) lp.a[size_t(i)][size_t(rng() % unsigned(n))] = 1.0 + coefficient(rng) % 3;
        }
        // Columns: value, bounds and reduced cost.
        std::vector<double> x(static_cast<size_t>(n), 0.0), d(static_cast<size_t>(n), 0.0);
        for (int j = 0; j < n; ++j) {
            const double kind = unit(rng);
            const double l = std::floor(unit(rng) * 5.0) - 2.0;
            if (kind < 0.35) {  // at lower, bounded or not above
                lp.colLower[size_t(j)] = l;
                lp.colUpper[size_t(j)] = unit(rng) < 0.5 ? kInf : l + 1.0 + std::floor(unit(rng) * 6.0);
                x[size_t(j)] = l;
                d[size_t(j)] = unit(rng) < 0.2 ? 0.0 : unit(rng) * 3.0;
            } else if (kind < 0.5) {  // at upper
                lp.colLower[size_t(j)] = unit(rng) < 0.3 ? -kInf : l;
                lp.colUpper[size_t(j)] = l + 2.0;
                x[size_t(j)] = l + 2.0;
                d[size_t(j)] = unit(rng) < 0.2 ? 0.0 : -unit(rng) * 3.0;
            } else if (kind < 0.55 && freeColumns) {  // free
                lp.colLower[size_t(j)] = -kInf;
                lp.colUpper[size_t(j)] = kInf;
                x[size_t(j)] = unit(rng) * 4.0 - 2.0;
            } else if (kind < 0.6 && kind >= 0.55) {  // fixed
                lp.colLower[size_t(j)] = lp.colUpper[size_t(j)] = l;
                x[size_t(j)] = l;
                d[size_t(j)] = unit(rng) * 4.0 - 2.0;
            } else {  // between
                lp.colLower[size_t(j)] = l;
                lp.colUpper[size_t(j)] = unit(rng) < 0.3 ? kInf : l + 4.0;
                x[size_t(j)] = l + 0.5 + unit(rng) * 3.0;
            }
        }
        // Rows: activity, sides and dual.
        std::vector<double> y(static_cast<size_t>(m), 0.0);
        for (int i = 0; i < m; ++i) {
            double r = 0.0;
            for (int j = 0; j < n; ++j) r += lp.a[size_t(i)][size_t(j)] * x[size_t(j)];
            const double kind = unit(rng);
            if (kind < 0.3) {  // active at its lower side: y >= 0
                lp.rowLower[size_t(i)] = r;
                lp.rowUpper[size_t(i)] = unit(rng) < 0.5 ? kInf : r + 1.0 + std::floor(unit(rng) * 5.0);
                y[size_t(i)] = unit(rng) < 0.2 ? 0.0 : unit(rng) * 2.0;
            } else if (kind < 0.6) {  // active at its upper side: y <= 0
                lp.rowUpper[size_t(i)] = r;
                lp.rowLower[size_t(i)] = unit(rng) < 0.5 ? -kInf : r - 1.0 - std::floor(unit(rng) * 5.0);
                y[size_t(i)] = unit(rng) < 0.2 ? 0.0 : -unit(rng) * 2.0;
            } else if (kind < 0.7) {  // equality
                lp.rowLower[size_t(i)] = lp.rowUpper[size_t(i)] = r;
                y[size_t(i)] = unit(rng) * 4.0 - 2.0;
            } else {  // inactive
                lp.rowLower[size_t(i)] = unit(rng) < 0.3 ? -kInf : r - 1.0 - std::floor(unit(rng) * 5.0);
                lp.rowUpper[size_t(i)] = unit(rng) < 0.3 ? kInf : r + 1.0 + std::floor(unit(rng) * 5.0);
            }
        }
        optimum = 0.0;
        solution = x;
        for (int j = 0; j < n; ++j) {
            double c = d[size_t(j)];
            for (int i = 0; i < m; ++i) c += lp.a[size_t(i)][size_t(j)] * y[size_t(i)];
            lp.cost[size_t(j)] = c;
            optimum += c * x[size_t(j)];
        }
    }
};

// Objective c x of a result's primal values over the columns.
inline double objectiveOf(const ProblemData& p, const ModelResult& r) {
    double sum = 0.0;
    for (int j = 0; j < p.numColumns(); ++j) sum += p.objective()[j] * r.primal[size_t(j)];
    return sum;
}

// Largest violation of the column bounds and of the rows (recomputed from the columns).
inline double largestViolation(const ProblemData& p, const ModelResult& r) {
    const int n = p.numColumns(), m = p.numRows();
    std::vector<double> activity(size_t(m), 0.0);
    double worst = 0.0;
    for (int j = 0; j < n; ++j) {
        const double x = r.primal[size_t(j)];
        worst = std::max({worst, p.lower()[j] - x, x - p.upper()[j]});
        for (int k = p.columnStarts()[j]; k < p.columnStarts()[j + 1]; ++k)
            activity[size_t(p.rowIndices()[k])] += p.values()[k] * x;
    }
    for (int i = 0; i < m; ++i)
        worst = std::max({worst, p.lower()[n + i] - activity[size_t(i)], activity[size_t(i)] - p.upper()[n + i]});
    return worst;
}

enum class Ending { Entering, Leaving, Switch, IterationLimit, TimeLimit, CtrlC, Other };

// The run objects around one problem, with a slack-basis result.
struct LpRun {
    std::unique_ptr<ProblemData> problem;
    ParameterTable params;
    RunControl control;
    SolverLogger logger;
    SolveStatistics pool;
    SimplexBasisFactor factor;
    std::unique_ptr<SimplexMatrix> matrix;
    std::unique_ptr<ModelResult> result;

    explicit LpRun(std::unique_ptr<ProblemData> p) : problem(std::move(p)) {
        logger.setMuted(true);
        matrix = createSimplexMatrix(*problem);
        result = makeSlackBasisResult(*problem, params);
    }
    explicit LpRun(const DenseLp& lp) : LpRun(lp.build()) {}

    template <typename Engine>
    Ending solveWith(Engine& engine, double perturbation = 1.0) {
        try {
            engine.solve(*problem, *result, factor, *matrix, pool, params, &control, logger, perturbation);
        } catch (CannotFindEnteringVarException&) {
            return Ending::Entering;
        } catch (CannotFindLeavingVarException&) {
            return Ending::Leaving;
        } catch (AlgorithmSwitchException&) {
            return Ending::Switch;
        } catch (IterationLimitException&) {
            return Ending::IterationLimit;
        } catch (TimeLimitException&) {
            return Ending::TimeLimit;
        } catch (CtrlCException&) {
            return Ending::CtrlC;
        }
        return Ending::Other;
    }
    Ending primal(double perturbation = 1.0) {
        PrimalSimplexEngine engine(problem->numRows(), problem->numColumns());
        return solveWith(engine, perturbation);
    }
    Ending dual(double perturbation = 1.0) {
        DualSimplexEngine engine(problem->numRows(), problem->numColumns());
        return solveWith(engine, perturbation);
    }
    bool measuredOptimal() const {
        const ModelResult& r = *result;
        const bool primalClean = r.sumWidePrimalInfeasibilities < 1e-13 || r.numPrimalInfeasibilities == 0;
        const bool dualClean = r.sumWideDualInfeasibilities < 1e-13 ||
                               r.numDualInfeasibilities + r.numFreeDualInfeasibilities == 0;
        return primalClean && dualClean;
    }

    // The pass logic of the primal solver module: primal then dual engine runs.
    int primalModule() {
        double perturbation = 1.0;
        for (int pass = 0; pass < 10 && result->status == ModelStatus::Unknown; ++pass) {
            for (int retry = 0; retry < 20; ++retry) {
                PrimalSimplexEngine engine(problem->numRows(), problem->numColumns());
                const Ending e = solveWith(engine, perturbation);
                if (e != Ending::Entering) break;
                if (result->status != ModelStatus::Unknown) return result->status;
                if (measuredOptimal()) return result->status = ModelStatus::Optimal;
                params.setSpxReal(SpxReal::Penalty, params.spxReal(SpxReal::Penalty).value * 5.0);
            }
            if (result->status != ModelStatus::Unknown) break;
            if (dualRun(perturbation)) break;
            perturbation *= 0.2;
        }
        return result->status;
    }
    // One dual engine run of the dual module with its box widening; true when a status is set.
    bool dualRun(double perturbation) {
        const double box = params.spxReal(SpxReal::BoxWidth).value;
        for (int retry = 0; retry < 20; ++retry) {
            DualSimplexEngine engine(problem->numRows(), problem->numColumns());
            const Ending e = solveWith(engine, perturbation);
            if (e == Ending::Switch || e == Ending::Other) break;
            if (e == Ending::Leaving) {
                if (measuredOptimal() && result->auxCode <= 0) {
                    result->status = ModelStatus::Optimal;
                    break;
                }
                if (result->status != ModelStatus::Unknown || !(result->numPrimalInfeasibilities > 0)) break;
            } else if (e == Ending::Entering) {
                if (result->status != ModelStatus::Unknown) break;
                if (!(result->numDualInfeasibilities + result->numFreeDualInfeasibilities > 0) && result->auxCode <= 0)
                    break;
            } else {
                break;
            }
            const double wider = params.spxReal(SpxReal::BoxWidth).value * 5.0;
            if (wider > params.spxReal(SpxReal::BoxWidth).maximum) break;
            params.setSpxReal(SpxReal::BoxWidth, wider);
        }
        params.setSpxReal(SpxReal::BoxWidth, box);
        return result->status != ModelStatus::Unknown;
    }
    // The pass logic of the dual solver module: dual engine then primal clean-up.
    int dualModule() {
        double perturbation = 1.0;
        for (int pass = 0; pass < 10; ++pass) {
            if (dualRun(perturbation)) break;
            params.setSpxInt(SpxInt::PrimalPricingInUse, -1);
            params.setSpxInt(SpxInt::DualPricingInUse, -1);
            PrimalSimplexEngine engine(problem->numRows(), problem->numColumns());
            const Ending e = solveWith(engine, perturbation);
            if (e == Ending::Entering && result->status == ModelStatus::Unknown && measuredOptimal())
                result->status = ModelStatus::Optimal;
            if (result->status != ModelStatus::Unknown) break;
            perturbation *= 0.2;
        }
        return result->status;
    }
};

}  // namespace enginetest

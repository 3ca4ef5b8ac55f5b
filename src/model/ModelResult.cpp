#include "model/ModelResult.h"

#include <algorithm>
#include <cmath>
#include <locale>
#include <new>
#include <sstream>

#include "core/Exceptions.h"
#include "core/Logging.h"
#include "core/ParameterTable.h"
#include "core/Prefetch.h"
#include "core/RunControl.h"
#include "core/platform/Platform.h"
#include "model/BasisServices.h"
#include "model/ProblemData.h"

namespace Tarvo {
namespace {

size_t sizeOf(int64_t count) {
    if (count < 0) throw std::bad_alloc();
    return size_t(count);
}

bool finite(double bound) { return std::fabs(bound) <= kProblemInfinity; }

// A nonbasic status at a bound: the value is the bound itself.
bool heldAtBound(uint8_t status) {
    return status == BasisStatus::AtUpper || status == BasisStatus::AtLower || status == BasisStatus::Fixed;
}

// ½ Σ q x_row x_col over the stored entries of a quadratic objective; 0 for other classes.
double quadraticTerm(const ProblemData& problem, const double* x) {
    if (problem.modelType() != ModelType::Quadratic) return 0.0;
    const auto& qp = static_cast<const QpProblemData&>(problem);
    double sum = 0.0;
    for (int32_t j = 0; j < qp.numColumns(); ++j)
        for (int32_t k = qp.quadColumnStarts()[j]; k < qp.quadColumnStarts()[j + 1]; ++k)
            sum += qp.quadValues()[k] * x[qp.quadRowIndices()[k]] * x[j];
    return 0.5 * sum;
}

// The problem as a quadratic one, null for other classes (the class is found once per call:
// finding it can take a pass over the columns).
const QpProblemData* asQuadratic(const ProblemData& problem) {
    return problem.modelType() == ModelType::Quadratic ? static_cast<const QpProblemData*>(&problem) : nullptr;
}

// (Q x)_j for a quadratic objective, else 0.
double quadraticGradient(const QpProblemData* quadratic, int32_t j, const double* x) {
    if (!quadratic) return 0.0;
    const QpProblemData& qp = *quadratic;
    double sum = 0.0;
    for (int32_t k = qp.quadColumnStarts()[j]; k < qp.quadColumnStarts()[j + 1]; ++k)
        sum += qp.quadValues()[k] * x[qp.quadRowIndices()[k]];
    return sum;
}

std::string formatObjective(double value) {
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text.setf(std::ios::scientific, std::ios::floatfield);
    text.precision(10);
    text << value;
    if (!(value < 0.0)) text << ' ';
    return text.str();
}

}  // namespace

const char* statusText(int32_t status) {
    switch (status) {
    case ModelStatus::Unknown: return "UNKNOWN";
    case ModelStatus::Optimal: return "OPTIMAL";
    case ModelStatus::Infeasible: return "INFEASIBLE";
    case ModelStatus::Unbounded: return "UNBOUNDED";
    case ModelStatus::InfeasibleOrUnbounded: return "INFEASIBLE or UNBOUNDED";
    case ModelStatus::SubOptimal: return "SUB-OPTIMAL";
    case ModelStatus::Terminated: return "TERMINATED";
    default: return "";
    }
}

// ---------------------------------------------------------------------------------------------
// Construction and copying

ModelResult::ModelResult(int32_t numRows, int32_t numColumns)
    : primal(sizeOf(int64_t(sizeOf(numColumns)) + int64_t(sizeOf(numRows)))),
      dual(primal.size()),
      basis(primal.size()),
      basisHeader(size_t(numRows) + 1, -1),
      marks(primal.size()),
      numColumns_(numColumns),
      numRows_(numRows) {}

ModelResult::ModelResult(const ModelResult& other) { copySolution(other); }

ModelResult& ModelResult::operator=(const ModelResult& other) {
    if (this != &other) copySolution(other);
    return *this;
}

ModelResult::~ModelResult() = default;

bool ModelResult::hasShapeOf(const ProblemData& problem) const {
    const size_t total = size_t(numColumns_) + size_t(numRows_);
    return problem.numColumns() == numColumns_ && problem.numRows() == numRows_ && primal.size() == total &&
           dual.size() == total && basis.size() == total;
}

void ModelResult::requireShape(const ProblemData& problem) const {
    if (!hasShapeOf(problem)) throw InvalidOperationException();
}

void ModelResult::copySolution(const ModelResult& other) {
    status = other.status;
    numColumns_ = other.numColumns_;
    numRows_ = other.numRows_;
    primal = other.primal;
    dual = other.dual;
    basis = other.basis;
    basisHeader = other.basisHeader;
    primalResidual = other.primalResidual;
    dualResidual = other.dualResidual;
    sumPrimalInfeasibilities = other.sumPrimalInfeasibilities;
    numPrimalInfeasibilities = other.numPrimalInfeasibilities;
    sumWidePrimalInfeasibilities = other.sumWidePrimalInfeasibilities;
    sumDualInfeasibilities = other.sumDualInfeasibilities;
    numDualInfeasibilities = other.numDualInfeasibilities;
    numFreeDualInfeasibilities = other.numFreeDualInfeasibilities;
    numSuperbasicDualInfeasibilities = other.numSuperbasicDualInfeasibilities;
    nonbasicNonzeros = other.nonbasicNonzeros;
    sumWideDualInfeasibilities = other.sumWideDualInfeasibilities;
    auxCode = other.auxCode;
    simplexIterations = other.simplexIterations;
    interiorIterations = other.interiorIterations;
    primalObjective = other.primalObjective;
    dualObjective = other.dualObjective;
    dualRay = other.dualRay;
    primalRay = other.primalRay;
    extraArray = other.extraArray;
    marks = other.marks;
    numMarks = other.numMarks;
}

std::unique_ptr<ModelResult> makeSlackBasisResult(const ProblemData& problem,
                                                  const ParameterTable& table) {
    const double tolerance = table.spxReal(SpxReal::PrimalTolerance).value;
    const int32_t n = problem.numColumns();
    auto result = std::make_unique<ModelResult>(problem.numRows(), n);
    std::fill(result->basis.begin() + n, result->basis.end(), BasisStatus::Basic);
    for (int32_t j = 0; j < n; ++j) {
        const double l = problem.lower()[j], u = problem.upper()[j];
        uint8_t& s = result->basis[size_t(j)];
        if (l < -kProblemInfinity && u > kProblemInfinity) s = BasisStatus::Free;
        else if (l > u - tolerance) s = BasisStatus::Fixed;
        else if (l < -kProblemInfinity) s = BasisStatus::AtUpper;
        else s = BasisStatus::AtLower;
    }
    return result;
}

std::unique_ptr<ModelResult> makeSlackBasisResultFromBounds(int32_t numColumns, int32_t numRows,
                                                            const double* lower,
                                                            const double* upper,
                                                            const double* cost,
                                                            const ParameterTable& table) {
    const double small = 1e-5 * table.spxReal(SpxReal::DualTolerance).value;
    auto result = std::make_unique<ModelResult>(numRows, numColumns);
    std::fill(result->basis.begin() + numColumns, result->basis.end(), BasisStatus::Basic);
    for (int32_t j = 0; j < numColumns; ++j) {
        const double l = lower[j], u = upper[j], c = cost[j];
        const bool lowerFinite = !(l < -kProblemInfinity), upperInfinite = u > kProblemInfinity;
        if (!lowerFinite && upperInfinite) {
            result->basis[size_t(j)] = BasisStatus::Free;
            continue;
        }
        result->dual[size_t(j)] = c;
        const bool towardsLower =
            (upperInfinite || c >= -small) &&
            ((lowerFinite && c > small) || upperInfinite ||
             (lowerFinite && std::fabs(u) > std::fabs(l)));
        result->basis[size_t(j)] = towardsLower ? BasisStatus::AtLower : BasisStatus::AtUpper;
        result->primal[size_t(j)] = towardsLower ? l : u;
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Objectives and quality

double ModelResult::computePrimalObjective(const ProblemData& problem) {
    requireShape(problem);
    const size_t total = primal.size();
    const double* c = problem.objective();
    const double *l = problem.lower(), *u = problem.upper();
    double primalSum = 0.0, boundSum = 0.0;
    for (size_t j = 0; j < total; ++j) {
        primalSum += c[j] * primal[j];
        const double d = dual[j];
        const bool lowerFinite = finite(l[j]), upperFinite = finite(u[j]);
        if (lowerFinite && upperFinite) {
            if (basis[j] == BasisStatus::AtUpper) boundSum += u[j] * d;
            else if (basis[j] == BasisStatus::AtLower) boundSum += l[j] * d;
            else boundSum += d > 0.0 ? d * l[j] : d * u[j];
        } else if (lowerFinite) {
            boundSum += l[j] * d;
        } else if (upperFinite) {
            boundSum += u[j] * d;
        }
    }
    const double quadratic = quadraticTerm(problem, primal.data());
    primalObjective = primalSum + quadratic - problem.objectiveConstant;
    dualObjective = boundSum - quadratic - problem.objectiveConstant;
    return dualObjective;
}

namespace {

void raise(double& field, double value) { field = std::max(field, value); }

}  // namespace

void ModelResult::addStatusViolations(const ProblemData& problem, SolutionQuality& q) const {
    requireShape(problem);
    const int32_t n = problem.numColumns(), m = problem.numRows();
    const double *l = problem.lower(), *u = problem.upper();
    const double *x = primal.data(), *d = dual.data();
    for (int32_t j = 0; j < n + m; ++j) {
        switch (basis[size_t(j)]) {
        case BasisStatus::Free:
            raise(q.maxBoundViolation, std::fabs(x[j]));
            raise(q.maxDualSignViolation, std::fabs(d[j]));
            break;
        case BasisStatus::Basic:
            raise(q.maxDualSignViolation, std::fabs(d[j]));
            raise(q.maxBoundViolation, x[j] - u[j]);
            raise(q.maxBoundViolation, l[j] - x[j]);
            break;
        case BasisStatus::AtUpper:
            raise(q.maxDualSignViolation, d[j]);
            raise(q.maxBoundViolation, std::fabs(u[j] - x[j]));
            break;
        case BasisStatus::AtLower:
            raise(q.maxDualSignViolation, -d[j]);
            raise(q.maxBoundViolation, std::fabs(l[j] - x[j]));
            break;
        case BasisStatus::Superbasic:
            raise(q.maxDualSignViolation, std::fabs(d[j]));
            ++q.countBetweenBounds;
            break;
        case BasisStatus::Fixed:
            raise(q.maxBoundViolation, std::fabs(l[j] - x[j]));
            raise(q.maxBoundViolation, std::fabs(u[j] - x[j]));
            break;
        default: throw InvalidOperationException();
        }
    }
}

void ModelResult::addColumnResiduals(SolutionQuality& q, double x, double d, double reduced) {
    raise(q.maxAbsPrimal, std::fabs(x));
    raise(q.maxReducedCostResidual, std::fabs(d - reduced));
}

void ModelResult::addRowResiduals(SolutionQuality& q, double activity, double x, double d) {
    raise(q.maxAbsRowDual, std::fabs(d));
    raise(q.maxRowResidual, std::fabs(activity - x));
}

SolutionQuality ModelResult::computeViolationStats(const ProblemData& problem) const {
    SolutionQuality q;
    addStatusViolations(problem, q);
    const int32_t n = problem.numColumns(), m = problem.numRows();
    const double* c = problem.objective();
    const double *x = primal.data(), *d = dual.data();

    // A x and c - A^T y (+ Q x), column by column; y_i = row dual less the row's cost. A row's
    // activity and y_i sit side by side: the entries reach the rows in no order, and each
    // visit then touches one place in memory instead of three.
    struct RowTerms {
        double activity, y;
    };
    std::vector<RowTerms> rowTerms(static_cast<size_t>(m));
    for (int32_t i = 0; i < m; ++i) rowTerms[size_t(i)] = {0.0, d[n + i] - c[n + i]};
    const int32_t* starts = problem.columnStarts();
    const int32_t* rows = problem.rowIndices();
    const double* a = problem.values();
    const QpProblemData* quadratic = asQuadratic(problem);
    const int32_t last = n > 0 ? starts[n] : 0;
    for (int32_t j = 0; j < n; ++j) {
        double reduced = c[j];
        for (int32_t k = starts[j]; k < starts[j + 1]; ++k) {
            prefetchIndexed(rowTerms.data(), rows, k, last, m);
            RowTerms& row = rowTerms[size_t(rows[k])];
            row.activity += a[k] * x[j];
            reduced -= a[k] * row.y;
        }
        reduced += quadraticGradient(quadratic, j, x);
        addColumnResiduals(q, x[j], d[j], reduced);
    }
    for (int32_t i = 0; i < m; ++i) addRowResiduals(q, rowTerms[size_t(i)].activity, x[n + i], d[n + i]);
    return q;
}

void ModelResult::measureInfeasibilities(const double* cost, const double* upper,
                                         const double* lower, const ParameterTable& table,
                                         bool scaled) {
    const int32_t n = numColumns_, total = numColumns_ + numRows_;
    const double p = table.spxReal(SpxReal::PrimalTolerance).value + 1e-13;
    const double q = table.spxReal(SpxReal::DualTolerance).value + 1e-13;
    const double f = scaled ? table.spxReal(SpxReal::RelativeAccuracy).value : 0.0;
    double largestX = 0.0, largestY = 0.0;
    if (scaled && f != 0.0) {
        // A column held at one of its bounds is no value the basis solves compute: a far bound
        // (say 1e12 on a column of another row) would widen the test of every basic variable.
        for (int32_t j = 0; j < n; ++j)
            if (!heldAtBound(basis[size_t(j)])) largestX = std::max(largestX, std::fabs(primal[j]));
        for (int32_t j = n; j < total; ++j) largestY = std::max(largestY, std::fabs(dual[j]));
    }
    const double basicPrimal = std::max(f * largestX, p);
    const double nonbasicDual = std::max(f * largestY, q);
    const double primalFloor = std::max(f * largestX, 2.0 * primalResidual);
    const double widePrimal =
        basicPrimal > primalFloor ? basicPrimal : basicPrimal + primalFloor;
    const double dualFloor = std::max(f * largestY, 2.0 * dualResidual);
    const double wideDual = nonbasicDual > dualFloor ? nonbasicDual : nonbasicDual + dualFloor;

    primalObjective = 0.0;
    sumPrimalInfeasibilities = sumWidePrimalInfeasibilities = 0.0;
    sumDualInfeasibilities = sumWideDualInfeasibilities = 0.0;
    numPrimalInfeasibilities = numDualInfeasibilities = 0;
    numFreeDualInfeasibilities = numSuperbasicDualInfeasibilities = 0;
    auxCode = 0;

    for (int32_t j = 0; j < total; ++j) {
        const uint8_t s = basis[size_t(j)];
        const double x = primal[size_t(j)];
        if (s == BasisStatus::Superbasic) ++auxCode;
        primalObjective += cost[j] * x;
        const bool isBasic = s == BasisStatus::Basic;
        const double primalTol = isBasic ? basicPrimal : p;
        const double dualTol = isBasic ? q : nonbasicDual;

        double excess = 0.0, beyondWide = 0.0;
        if (x > upper[j] + primalTol) {
            excess = x - upper[j] - primalTol;
            beyondWide = x - upper[j] - widePrimal;
        } else if (x < lower[j] - primalTol) {
            excess = lower[j] - primalTol - x;
            beyondWide = lower[j] - widePrimal - x;
        }
        if (excess > 0.0) {
            sumPrimalInfeasibilities += excess;
            if (beyondWide > 0.0) sumWidePrimalInfeasibilities += beyondWide;
            ++numPrimalInfeasibilities;
            continue;
        }
        if (isBasic) continue;

        const double d = dual[size_t(j)];
        const bool atLower = x - lower[j] < primalTol, atUpper = upper[j] - x < primalTol;
        double size = 0.0;
        if (atLower && !atUpper) {
            if (d < -dualTol) size = -d - dualTol;
        } else if (atUpper && !atLower) {
            if (d > dualTol) size = d - dualTol;
        } else if (!atLower && !atUpper) {
            if (0.01 * std::fabs(d) > dualTol) size = 0.01 * std::fabs(d) - dualTol;
        }
        if (!(size > 0.0)) continue;
        sumDualInfeasibilities += size;
        if (size > wideDual) sumWideDualInfeasibilities += size;
        if (s == BasisStatus::Free) ++numFreeDualInfeasibilities;
        else if (s == BasisStatus::Superbasic) ++numSuperbasicDualInfeasibilities;
        else ++numDualInfeasibilities;
    }
}

void ModelResult::remeasureInfeasibilities(const double* cost, const double* upper,
                                           const double* lower, const ParameterTable& table) {
    primalResidual = -1.0;
    dualResidual = -1.0;
    measureInfeasibilities(cost, upper, lower, table, true);
}

// ---------------------------------------------------------------------------------------------
// Recomputations from the problem data

void ModelResult::computeRowActivities(const ProblemData& problem) {
    requireShape(problem);
    const int32_t n = problem.numColumns(), m = problem.numRows();
    double* activity = primal.data() + n;
    std::fill(activity, activity + m, 0.0);
    const int32_t* starts = problem.columnStarts();
    for (int32_t j = 0; j < n; ++j) {
        const double x = primal[size_t(j)];
        if (x == 0.0) continue;
        for (int32_t k = starts[j]; k < starts[j + 1]; ++k)
            activity[problem.rowIndices()[k]] += problem.values()[k] * x;
    }
}

void ModelResult::computeReducedCosts(const ProblemData& problem) {
    requireShape(problem);
    const int32_t n = problem.numColumns();
    const double* c = problem.objective();
    const int32_t* starts = problem.columnStarts();
    const QpProblemData* quadratic = asQuadratic(problem);
    for (int32_t j = 0; j < n; ++j) {
        double reduced = c[j];
        for (int32_t k = starts[j]; k < starts[j + 1]; ++k) {
            const int32_t i = n + problem.rowIndices()[k];
            reduced -= problem.values()[k] * (dual[size_t(i)] - c[i]);
        }
        dual[size_t(j)] = reduced + quadraticGradient(quadratic, j, primal.data());
    }
}

void ModelResult::snapNonbasicToBounds(const ProblemData& problem, double tolerance) {
    requireShape(problem);
    const int32_t n = problem.numColumns(), total = n + problem.numRows();
    const int32_t* starts = problem.columnStarts();
    nonbasicNonzeros = 0;
    for (int32_t j = 0; j < n; ++j)
        if (basis[size_t(j)] != BasisStatus::Basic) nonbasicNonzeros += starts[j + 1] - starts[j];
    for (int32_t j = 0; j < total; ++j) {
        double& x = primal[size_t(j)];
        const uint8_t s = basis[size_t(j)];
        if (s == BasisStatus::AtLower || s == BasisStatus::Fixed) {
            if (std::fabs(x - problem.lower()[j]) > tolerance) x = problem.lower()[j];
        } else if (s == BasisStatus::AtUpper) {
            if (std::fabs(x - problem.upper()[j]) > tolerance) x = problem.upper()[j];
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Recomputations through the basis

void ModelResult::computeBasicPrimals(BasisFactorSolver& factor,
                                      const ConstraintMatrixProducts& matrix, BasisWork& work) {
    const size_t n = size_t(numColumns_), m = size_t(numRows_), total = n + m;
    // Layout: small column values [n], large column values [n], small rhs [m], large rhs [m],
    // and the basic values that the refinement may take back [m].
    if (work.values.size() < 2 * n + 3 * m) work.values.resize(2 * n + 3 * m);
    double* smallColumns = work.values.data();
    double* largeColumns = smallColumns + n;
    double* smallRhs = largeColumns + n;
    double* largeRhs = smallRhs + m;
    std::fill(work.values.begin(), work.values.begin() + std::ptrdiff_t(2 * (n + m)), 0.0);

    // Nonbasic values split by magnitude; the rhs of B x_B = x_N(rows) - A x_N(columns).
    bool anyLarge = false;
    for (size_t j = 0; j < total; ++j) {
        if (basis[j] == BasisStatus::Basic) {
            primal[j] = 0.0;
            continue;
        }
        const double x = primal[j];
        const bool large = std::fabs(x) > 1e6;
        anyLarge = anyLarge || large;
        if (j < n) (large ? largeColumns : smallColumns)[j] = x;
        else (large ? largeRhs : smallRhs)[j - n] = x;
    }
    matrix.addScaledProduct(-1.0, smallColumns, smallRhs);
    factor.solveDense(smallRhs);
    if (anyLarge) {
        matrix.addScaledProduct(-1.0, largeColumns, largeRhs);
        factor.solveDense(largeRhs);
    }
    for (size_t p = 0; p < m; ++p) {
        const int32_t j = basisHeader[p];
        if (j < 0 || size_t(j) >= total) continue;
        primal[size_t(j)] = smallRhs[p] + (anyLarge ? largeRhs[p] : 0.0);
    }

    // Residual of every row against A x: the largest miss |(A x)_i - s_i| the solves leave.
    // It is the measure itself, with no floor for the rounding of a row's value: the engines
    // widen their feasibility test by twice the residual, and a floor from one row of large
    // terms (a column held at a far bound, a basic value of 1e10) would hide the misses of
    // every other row.
    double* activity = smallRhs;
    // The largest miss; `missed` tells whether a row misses by more than 1e-9 and 1e-13 of
    // its value (activity holds A x after the call).
    bool missed = false;
    auto measure = [&]() {
        std::fill(activity, activity + m, 0.0);
        matrix.addScaledProduct(1.0, primal.data(), activity);
        double largest = 0.0;
        missed = false;
        for (size_t i = 0; i < m; ++i) {
            const double miss = std::fabs(activity[i] - primal[n + i]);
            missed = missed || miss > std::max(1e-13 * std::fabs(activity[i]), 1e-9);
            largest = std::max(largest, miss);
        }
        return largest;
    };
    double largest = measure();
    // One step of refinement where a row is missed: B dx = -(A x - s), its right-hand side
    // scaled up to 1e6 so that the solves' drop tolerance keeps a small correction (a basic
    // value of 5e-15 under an entry of 1e14 is no rounding). Kept when it lowers the miss.
    if (missed && largest > 0.0) {
        double* correction = largeRhs;
        double* before = largeRhs + m;
        const double scale = 1e6 / largest;
        for (size_t i = 0; i < m; ++i) correction[i] = -scale * (activity[i] - primal[n + i]);
        factor.solveDense(correction);
        for (size_t p = 0; p < m; ++p) {
            const int32_t j = basisHeader[p];
            if (j < 0 || size_t(j) >= total) continue;
            before[p] = primal[size_t(j)];
            primal[size_t(j)] += correction[p] / scale;
        }
        const double refined = measure();
        if (refined < largest) {
            largest = refined;
        } else {
            for (size_t p = 0; p < m; ++p) {
                const int32_t j = basisHeader[p];
                if (j >= 0 && size_t(j) < total) primal[size_t(j)] = before[p];
            }
        }
    }
    primalResidual = largest;
}

void ModelResult::computeDualsFromBasis(BasisFactorSolver& factor, const ProblemData& problem,
                                        const ConstraintMatrixProducts& matrix,
                                        BasisWork& work1, BasisWork& work2, double tolerance) {
    requireShape(problem);
    const size_t n = size_t(numColumns_), m = size_t(numRows_), total = n + m;
    const double* c = problem.objective();
    // work1: basic costs by position [m] and their positions; work2: y [m], then dots [n],
    // with the listed columns in its index array.
    if (work1.values.size() < m) work1.values.resize(m);
    if (work1.indices.size() < m) work1.indices.resize(m);
    if (work2.values.size() < m + n) work2.values.resize(m + n);
    if (work2.indices.size() < n) work2.indices.resize(n);
    double* basicCost = work1.values.data();
    double* y = work2.values.data();
    double* dots = y + m;

    int32_t count = 0;
    for (size_t p = 0; p < m; ++p) {
        basicCost[p] = 0.0;
        const int32_t j = basisHeader[p];
        if (j < 0 || size_t(j) >= total) continue;
        double cost = c[j];
        if (std::fabs(dual[size_t(j)]) <= tolerance) cost -= dual[size_t(j)];
        basicCost[p] = cost;
        if (cost != 0.0) work1.indices[size_t(count++)] = int32_t(p);
    }
    factor.solveTransposed(basicCost, work1.indices.data(), count, y);
    for (size_t i = 0; i < m; ++i) dual[n + i] = c[n + i] + y[i];

    // Residual over the basis positions: the basic cost against a_j^T y.
    int32_t* listed = work2.indices.data();
    int32_t numListed = 0;
    for (size_t p = 0; p < m; ++p) {
        const int32_t j = basisHeader[p];
        if (j >= 0 && size_t(j) < n) listed[numListed++] = j;
    }
    matrix.columnDots(numListed, listed, y, dots);
    double largest = 0.0;
    int32_t next = 0;
    for (size_t p = 0; p < m; ++p) {
        const int32_t j = basisHeader[p];
        if (j < 0 || size_t(j) >= total) continue;
        const double product = size_t(j) < n ? dots[next++] : -y[size_t(j) - n];
        largest = std::max(largest, std::max(std::fabs(basicCost[p] - product),
                                             1e-13 * std::fabs(basicCost[p])));
    }
    dualResidual = largest;

    // Basic columns keep a small reduced cost; nonbasic columns get c_j - a_j^T y.
    numListed = 0;
    for (size_t j = 0; j < n; ++j) {
        if (basis[j] == BasisStatus::Basic) {
            if (!(std::fabs(dual[j]) <= tolerance)) dual[j] = 0.0;
        } else {
            listed[numListed++] = int32_t(j);
        }
    }
    matrix.columnDots(numListed, listed, y, dots);
    for (int32_t k = 0; k < numListed; ++k) dual[size_t(listed[k])] = c[listed[k]] - dots[k];
}

// ---------------------------------------------------------------------------------------------
// Summary and completion

void ModelResult::printSummary(SolverLogger& logger) const {
    std::ostringstream time;
    time.imbue(std::locale::classic());
    time.setf(std::ios::fixed, std::ios::floatfield);
    time.precision(3);
    time << solutionTime << 's';

    logger.writeLine("Optimizer summary.");
    // A result that no optimizer made (none ran yet, or a basis set by the host) says so.
    logger.writeLine(" - Optimizer used     : " + (optimizerName.empty() ? std::string("none") : optimizerName));
    logger.writeLine(std::string(" - Optimizer status   : ") + statusText(status));
    logger.writeLine(" - Total time         : " + time.str());
    if (!hasSolution()) {
        logger.writeLine("Solution not available.");
        return;
    }
    // Adding 0 turns a negative zero into a positive one.
    const double primalValue = primalObjective * sense + 0.0;
    const double dualValue = dualObjective * sense + 0.0;
    logger.writeLine("");
    if (auxCode < -19999 || auxCode > -10000) {
        logger.writeLine("Solution summary.       Primal solution");
        logger.writeLine(" - Objective          : " + formatObjective(primalValue));
    } else {
        logger.writeLine("Solution summary.");
        logger.writeLine(" - Primal objective   : " + formatObjective(primalValue));
        logger.writeLine(" - Dual bound         : " + formatObjective(dualValue));
    }
}

void finishResult(const ProblemData& problem, ModelResult& result, const RunControl& run,
                  const SolutionQuality* residuals) {
    result.sense = problem.maximise ? -1.0 : 1.0;
    if (result.hasSolution()) {
        if (residuals) {
            SolutionQuality q = *residuals;
            result.addStatusViolations(problem, q);
            result.quality = q;
        } else {
            result.quality = result.computeViolationStats(problem);
        }
    }
    result.presolverTime = run.presolverTime();
    result.solverTime = run.solverTime();
    result.solutionTime =
        double(platform::tickCount() - run.creationTicks()) / platform::kTicksPerSecond;
    result.optimizerName = run.optimizerName();
    if (result.status == ModelStatus::Infeasible ||
        result.status == ModelStatus::InfeasibleOrUnbounded)
        std::fill(result.basis.begin(), result.basis.end(), BasisStatus::NoBasis);
}

}  // namespace Tarvo

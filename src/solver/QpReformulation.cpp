#include "solver/QpReformulation.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "core/Exceptions.h"
#include "core/Logging.h"
#include "core/ParameterTable.h"
#include "core/RunStop.h"
#include "model/ModelResult.h"
#include "model/ProblemData.h"
#include "solver/RunContext.h"
#include "sparse/Quarn.h"

namespace Tarvo {
namespace {

constexpr double kPivotTolerance = 1e-14;
constexpr double kTinyPivot = 1e-8;
// The test of Q factorises Q + δ·diag(Q): with diag(Q)^(-1/2) Q diag(Q)^(-1/2) semidefinite
// its smallest eigenvalue is then at least δ, far above what rounding in the updates of a
// column can take away, so that a singular semidefinite Q never loses a pivot to rounding
// (which the raise to the tolerance would turn into huge entries below it). A Q that fails
// has an eigenvalue below -δ on that scale: indefinite beyond the precision of its data.
constexpr double kDiagonalShift = 1e-8;
// A pivot below this share of its column's diagonal marks Q as singular on that scale (the
// shift alone leaves about kDiagonalShift of it on a dependent column).
constexpr double kSingularShare = 1e-6;

// Columns of the factor's transpose: R = Lᵀ by columns.
SparseColumns transposeOf(const SparseColumns& a) {
    SparseColumns t;
    t.rows = a.cols;
    t.cols = a.rows;
    t.starts.assign(size_t(t.cols) + 1, 0);
    for (int32_t i : a.indices) ++t.starts[size_t(i) + 1];
    for (int32_t j = 0; j < t.cols; ++j) t.starts[size_t(j) + 1] += t.starts[size_t(j)];
    t.indices.resize(a.indices.size());
    t.values.resize(a.values.size());
    std::vector<int32_t> next(t.starts.begin(), t.starts.end() - 1);
    for (int32_t j = 0; j < a.cols; ++j)
        for (int32_t p = a.starts[size_t(j)]; p < a.starts[size_t(j) + 1]; ++p) {
            const int32_t at = next[size_t(a.indices[size_t(p)])]++;
            t.indices[size_t(at)] = j;
            t.values[size_t(at)] = a.values[size_t(p)];
        }
    return t;
}

int32_t& reformulationLevelRecord(ParameterTable& params) { return params.groupParam(IpmInt::QpReformulation).value; }

void setApproachToIndefinite(ParameterTable& params) { params.setInt(kInteriorGroup, IpmInt::LinSysApproach, 0); }

// Writes the matrix of a rewritten model column by column.
struct ColumnWriter {
    explicit ColumnWriter(ProblemData& target)
        : starts(target.editColumnStarts()), rows(target.editRowIndices()), values(target.editMatrixValues()) {}
    void startColumn(int32_t j) { starts[j] = at; }
    void put(int32_t row, double value) {
        rows[at] = row;
        values[at++] = value;
    }
    // Column j of the source's matrix.
    void copyColumn(const ProblemData& source, int32_t j) {
        for (int32_t p = source.columnStarts()[j]; p < source.columnStarts()[j + 1]; ++p)
            put(source.rowIndices()[p], source.values()[p]);
    }
    // Column c of R = Lᵀ (row c of L) in the rows from `firstRow` on.
    void copyRootColumn(const SparseColumns& R, int32_t c, int32_t firstRow) {
        for (int32_t p = R.starts[size_t(c)]; p < R.starts[size_t(c) + 1]; ++p)
            put(firstRow + R.indices[size_t(p)], R.values[size_t(p)]);
    }

    int32_t* starts;
    int32_t* rows;
    double* values;
    int32_t at = 0;
};

}  // namespace

SparseColumns compressedUpperTriangle(int32_t n, const int32_t* starts, const int32_t* rows, const double* values,
                                      std::vector<int32_t>& position) {
    position.assign(size_t(std::max(n, 0)), -1);
    int32_t k = 0;
    for (int32_t j = 0; j < n; ++j)
        if (starts[j + 1] > starts[j]) position[size_t(j)] = k++;
    SparseColumns K;
    K.rows = K.cols = k;
    K.starts.reserve(size_t(k) + 1);
    K.starts.push_back(0);
    for (int32_t j = 0; j < n; ++j) {
        if (position[size_t(j)] < 0) continue;
        // Entries of one column in ascending compressed row order.
        std::vector<std::pair<int32_t, double>> column;
        for (int32_t p = starts[j]; p < starts[j + 1]; ++p)
            if (rows[p] <= j && rows[p] >= 0 && position[size_t(rows[p])] >= 0)
                column.emplace_back(position[size_t(rows[p])], values[p]);
        std::sort(column.begin(), column.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [i, v] : column) {
            K.indices.push_back(i);
            K.values.push_back(v);
        }
        K.starts.push_back(int32_t(K.indices.size()));
    }
    return K;
}

namespace {

// Approximate minimum degree order of the symmetric matrix whose upper triangle is given:
// order[k] is the column eliminated k-th.
std::vector<int32_t> fillReducingOrder(const SparseColumns& upper) {
    const int32_t n = upper.cols;
    std::vector<int32_t> order(static_cast<size_t>(n));
    if (n == 0) return order;
    // The graph (both triangles, no diagonal) as AMD's lists; room for its compressions.
    std::vector<int32_t> length(static_cast<size_t>(n), 0);
    int64_t entries = 0;
    for (int32_t j = 0; j < n; ++j)
        for (int32_t p = upper.starts[size_t(j)]; p < upper.starts[size_t(j) + 1]; ++p)
            if (const int32_t i = upper.indices[size_t(p)]; i != j) {
                ++length[size_t(i)];
                ++length[size_t(j)];
                entries += 2;
            }
    const int64_t room = entries + entries / 5 + 2 * int64_t(n);
    if (room > INT32_MAX) throw NoMemoryException();
    std::vector<int32_t> start(static_cast<size_t>(n)), store(static_cast<size_t>(room));
    std::vector<int32_t> next(static_cast<size_t>(n));
    for (int32_t j = 0, at = 0; j < n; ++j) {
        start[size_t(j)] = next[size_t(j)] = at;
        at += length[size_t(j)];
    }
    for (int32_t j = 0; j < n; ++j)
        for (int32_t p = upper.starts[size_t(j)]; p < upper.starts[size_t(j) + 1]; ++p)
            if (const int32_t i = upper.indices[size_t(p)]; i != j) {
                store[size_t(next[size_t(i)]++)] = j;
                store[size_t(next[size_t(j)]++)] = i;
            }
    std::vector<int32_t> superSize(static_cast<size_t>(n)), head(static_cast<size_t>(n)),
        elementCount(static_cast<size_t>(n)), degree(static_cast<size_t>(n)), workFlag(static_cast<size_t>(n));
    quarn::amdCore(n, start.data(), store.data(), length.data(), int32_t(room), int32_t(entries), superSize.data(),
                   next.data(), order.data(), head.data(), elementCount.data(), degree.data(), workFlag.data(), nullptr,
                   nullptr);
    return order;
}

// The upper triangle of P K Pᵀ by columns, rows sorted, where column k of the result is
// column order[k] of K (position is the inverse of order).
SparseColumns permutedUpper(const SparseColumns& upper, const std::vector<int32_t>& position) {
    const int32_t n = upper.cols;
    SparseColumns C;
    C.rows = C.cols = n;
    C.starts.assign(size_t(n) + 1, 0);
    for (int32_t j = 0; j < n; ++j)
        for (int32_t p = upper.starts[size_t(j)]; p < upper.starts[size_t(j) + 1]; ++p)
            ++C.starts[size_t(std::max(position[size_t(j)], position[size_t(upper.indices[size_t(p)])])) + 1];
    for (int32_t j = 0; j < n; ++j) C.starts[size_t(j) + 1] += C.starts[size_t(j)];
    C.indices.resize(upper.indices.size());
    C.values.resize(upper.values.size());
    std::vector<int32_t> next(C.starts.begin(), C.starts.end() - 1);
    for (int32_t j = 0; j < n; ++j)
        for (int32_t p = upper.starts[size_t(j)]; p < upper.starts[size_t(j) + 1]; ++p) {
            const int32_t a = position[size_t(j)], b = position[size_t(upper.indices[size_t(p)])];
            const int32_t at = next[size_t(std::max(a, b))]++;
            C.indices[size_t(at)] = std::min(a, b);
            C.values[size_t(at)] = upper.values[size_t(p)];
        }
    return C;
}

// The elimination tree of the matrix with this upper triangle (parent -1 at a root).
std::vector<int32_t> eliminationTree(const SparseColumns& upper) {
    const int32_t n = upper.cols;
    std::vector<int32_t> parent(size_t(n), -1), ancestor(size_t(n), -1);
    for (int32_t k = 0; k < n; ++k)
        for (int32_t p = upper.starts[size_t(k)]; p < upper.starts[size_t(k) + 1]; ++p) {
            int32_t inext = 0;
            for (int32_t i = upper.indices[size_t(p)]; i != -1 && i < k; i = inext) {
                inext = ancestor[size_t(i)];
                ancestor[size_t(i)] = k;
                if (inext == -1) parent[size_t(i)] = k;
            }
        }
    return parent;
}

// The pattern of row k of L (without k) into stack[top..n-1] in an order in which each entry
// follows those it depends on; answers top. mark must differ from k everywhere on entry.
int32_t rowPattern(const SparseColumns& upper, int32_t k, const std::vector<int32_t>& parent,
                   std::vector<int32_t>& mark, std::vector<int32_t>& stack) {
    const int32_t n = upper.cols;
    int32_t top = n;
    mark[size_t(k)] = k;
    for (int32_t p = upper.starts[size_t(k)]; p < upper.starts[size_t(k) + 1]; ++p) {
        int32_t i = upper.indices[size_t(p)];
        if (i >= k) continue;
        int32_t length = 0;
        for (; mark[size_t(i)] != k; i = parent[size_t(i)]) {
            stack[size_t(length++)] = i;
            mark[size_t(i)] = k;
        }
        while (length > 0) stack[size_t(--top)] = stack[size_t(--length)];
    }
    return top;
}

}  // namespace

bool factorizeSemidefinite(const SparseColumns& upper, double tolerance, double shift, SemidefiniteFactor& result) {
    const int32_t n = upper.cols;
    const std::vector<int32_t> order = fillReducingOrder(upper);
    result.position.assign(size_t(n), 0);
    result.smallestPivotShare = INFINITY;
    for (int32_t k = 0; k < n; ++k) result.position[size_t(order[size_t(k)])] = k;
    const SparseColumns C = permutedUpper(upper, result.position);
    const std::vector<int32_t> parent = eliminationTree(C);
    std::vector<int32_t> mark(static_cast<size_t>(n), -1), stack(static_cast<size_t>(n)), next(static_cast<size_t>(n));
    // Column counts of L, diagonal included.
    SparseColumns& factor = result.L;
    factor.rows = factor.cols = n;
    factor.starts.assign(size_t(n) + 1, 0);
    std::vector<int64_t> count(size_t(n), 1);
    for (int32_t k = 0; k < n; ++k) {
        for (int32_t t = rowPattern(C, k, parent, mark, stack); t < n; ++t) ++count[size_t(stack[size_t(t)])];
        RunStop::count(1 + C.starts[size_t(k) + 1] - C.starts[size_t(k)]);
    }
    int64_t total = 0;
    for (int32_t j = 0; j < n; ++j) {
        total += count[size_t(j)];
        if (total > INT32_MAX) throw NoMemoryException();
        factor.starts[size_t(j) + 1] = int32_t(total);
    }
    factor.indices.assign(size_t(total), 0);
    factor.values.assign(size_t(total), 0.0);
    std::fill(mark.begin(), mark.end(), -1);
    std::vector<double> x(static_cast<size_t>(n), 0.0);
    for (int32_t k = 0; k < n; ++k) {
        // x := column k of C (rows <= k); solve L(0:k-1,0:k-1) l = x in the row pattern's order.
        const int32_t top = rowPattern(C, k, parent, mark, stack);
        double diagonal = 0.0;
        for (int32_t p = C.starts[size_t(k)]; p < C.starts[size_t(k) + 1]; ++p) {
            const int32_t i = C.indices[size_t(p)];
            if (i < k) x[size_t(i)] += C.values[size_t(p)];
            else if (i == k) diagonal += C.values[size_t(p)];
        }
        double d = diagonal + shift * std::max(diagonal, 0.0);
        int64_t work = 1;
        for (int32_t t = top; t < n; ++t) {
            const int32_t i = stack[size_t(t)];
            const int32_t first = factor.starts[size_t(i)];
            const double lki = x[size_t(i)] / factor.values[size_t(first)];
            x[size_t(i)] = 0.0;
            for (int32_t p = first + 1; p < next[size_t(i)]; ++p)
                x[size_t(factor.indices[size_t(p)])] -= factor.values[size_t(p)] * lki;
            work += next[size_t(i)] - first;
            d -= lki * lki;
            const int32_t at = next[size_t(i)]++;
            factor.indices[size_t(at)] = k;
            factor.values[size_t(at)] = lki;
        }
        RunStop::count(work);
        if (!std::isfinite(d) || d <= -tolerance) return false;
        const double share = diagonal > 0.0 ? d / diagonal : d > tolerance ? INFINITY : 0.0;
        result.smallestPivotShare = std::min(result.smallestPivotShare, share);
        const int32_t diag = factor.starts[size_t(k)];
        factor.indices[size_t(diag)] = k;
        factor.values[size_t(diag)] = std::sqrt(std::max(tolerance, d));
        next[size_t(k)] = diag + 1;
    }
    return true;
}

void computeQpReducedCosts(RunContext& ctx) {
    ModelResult* result = ctx.currentResult();
    if (!result) return;
    result->computeReducedCosts(ctx.currentProblem());
}

ReformulatorQP::ReformulatorQP() = default;
ReformulatorQP::~ReformulatorQP() = default;

void ReformulatorQP::forward(RunContext& ctx) {
    if (!ctx.problem || !*ctx.problem) throw ArgumentNullException();
    foundNotConvex = false;
    ProblemData& problem = **ctx.problem;
    const ModelResult* result = ctx.currentResult();
    // A model without rows is tested too (its verdict decides the status of the answer); only
    // the rewrite needs rows to hold y = Lᵀx.
    if (problem.numColumns() == 0) return;
    if (result && result->status != ModelStatus::Unknown) return;
    if (problem.modelType() != ModelType::Quadratic) return;
    auto& qp = static_cast<QpProblemData&>(problem);
    if (qp.quadNumNonzeros() == 0) return;
    int32_t level = reformulationLevelRecord(*ctx.params);
    if (level == 0) return;
    if (level == -1 || qp.numRows() == 0) level = 1;

    const int32_t n = qp.numColumns(), m = qp.numRows();
    std::vector<int32_t> position;
    const SparseColumns K =
        compressedUpperTriangle(n, qp.quadColumnStarts(), qp.quadRowIndices(), qp.quadValues(), position);
    SemidefiniteFactor factor;
    if (!factorizeSemidefinite(K, kPivotTolerance, kDiagonalShift, factor)) {
        qp.definiteness = -1;
        foundNotConvex = true;
        ctx.logger->writeLine(
            "WARNING: Quadratic matrix is not positive semidefinite. Numerical issue may occur in optimization.");
        setApproachToIndefinite(*ctx.params);
        return;
    }
    qp.definiteness = 1;
    if (level == 1) {
        const SparseColumns& L = factor.L;
        double dmin = INFINITY, dmax = 0.0;
        for (int32_t j = 0; j < L.cols; ++j) {
            const double d = L.values[size_t(L.starts[size_t(j)])];
            dmin = std::min(dmin, d);
            dmax = std::max(dmax, d);
        }
        // A Q that is singular (or nearly so) on the scale of its diagonal is not safely
        // positive definite either: the forms that invert Q + D lose accuracy on it.
        if (dmin < kTinyPivot || dmin / dmax < kTinyPivot || factor.smallestPivotShare <= kSingularShare)
            setApproachToIndefinite(*ctx.params);
        return;
    }

    // y = Lᵀx: rows m + r hold Lᵀx - y = 0, the objective ½yᵀy. The rewrite needs Q = L Lᵀ
    // itself; a singular Q whose unshifted factor loses a pivot to rounding stays as it is,
    // for the indefinite augmented system.
    if (!factorizeSemidefinite(K, kPivotTolerance, 0.0, factor)) {
        setApproachToIndefinite(*ctx.params);
        return;
    }
    const int32_t k = K.cols;
    const SparseColumns R = transposeOf(factor.L);  // R = Lᵀ by columns: column p holds row p of L
    const int32_t nnzA = qp.numNonzeros(), nnzR = int32_t(R.values.size());
    auto target = std::make_unique<QpProblemData>(n + k, m + k, nnzA + nnzR + k, qp.objectiveConstant, k);
    target->maximise = qp.maximise;
    target->definiteness = 1;
    double* lower = target->lower();
    double* upper = target->upper();
    double* cost = target->objective();
    std::copy(qp.lower(), qp.lower() + n, lower);
    std::copy(qp.upper(), qp.upper() + n, upper);
    std::copy(qp.objective(), qp.objective() + n, cost);
    for (int32_t r = 0; r < k; ++r) {
        lower[n + r] = -DBL_MAX;
        upper[n + r] = DBL_MAX;
        cost[n + r] = 0.0;
    }
    std::copy(qp.lower() + n, qp.lower() + n + m, lower + n + k);
    std::copy(qp.upper() + n, qp.upper() + n + m, upper + n + k);
    for (int32_t r = 0; r < k; ++r) lower[n + k + m + r] = upper[n + k + m + r] = 0.0;
    ColumnWriter matrix(*target);
    for (int32_t j = 0; j < n; ++j) {
        matrix.startColumn(j);
        matrix.copyColumn(qp, j);
        if (position[size_t(j)] >= 0) matrix.copyRootColumn(R, factor.position[size_t(position[size_t(j)])], m);
    }
    for (int32_t r = 0; r < k; ++r) {
        matrix.startColumn(n + r);
        matrix.put(m + r, -1.0);
    }
    matrix.startColumn(n + k);
    int32_t* qStarts = target->quadColumnStarts();
    for (int32_t j = 0; j <= n; ++j) qStarts[j] = 0;
    for (int32_t r = 0; r < k; ++r) {
        qStarts[n + r + 1] = r + 1;
        target->quadRowIndices()[r] = n + r;
        target->quadValues()[r] = 1.0;
    }
    numAddedColumns = k;
    install(ctx, std::move(target));
}

void ReformulatorQP::install(RunContext& ctx, std::unique_ptr<ProblemData> rewritten) {
    if (ctx.result) ctx.result->reset();
    if (ctx.matrix) ctx.matrix->reset();
    savedProblem = *ctx.problem;
    ownedTarget_ = std::move(rewritten);
    *ctx.problem = ownedTarget_.get();
}

void ReformulatorQP::backward(RunContext& ctx) {
    if (!savedProblem) return;
    if (!ctx.problem || !*ctx.problem) throw ArgumentNullException();
    restoreSaved(ctx);
}

void ReformulatorQP::restoreSaved(RunContext& ctx) {
    ModelResult* current = ctx.currentResult();
    const ProblemData& rewritten = **ctx.problem;
    ProblemData* saved = savedProblem;
    savedProblem = nullptr;
    *ctx.problem = saved;
    if (ctx.matrix) ctx.matrix->reset();
    if (current) {
        const int32_t n = saved->numColumns(), m = saved->numRows(), N = rewritten.numColumns();
        std::unique_ptr<ModelResult> mapped = makeSlackBasisResult(*saved, *ctx.params);
        std::copy(current->primal.begin(), current->primal.begin() + n, mapped->primal.begin());
        std::copy(current->dual.begin() + N, current->dual.begin() + N + m, mapped->dual.begin() + n);
        std::copy(current->basis.begin(), current->basis.begin() + n, mapped->basis.begin());
        std::copy(current->basis.begin() + N, current->basis.begin() + N + m, mapped->basis.begin() + n);
        mapped->simplexIterations = current->simplexIterations;
        mapped->interiorIterations = current->interiorIterations;
        mapped->status = current->status;
        *ctx.result = std::move(mapped);
        computeQpReducedCosts(ctx);
    }
    ownedTarget_.reset();
}

}  // namespace Tarvo

// ---------------------------------------------------------------------------------------------
// Quadratic constraints into cones

namespace Tarvo {
namespace {

void printLine(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

// One quadratic constraint after its analysis.
struct ConeConstraint {
    bool lessOrEqual = true;
    double limit = 0.0;
    bool ball = false;
    double radius = 0.0;
    std::vector<int32_t> position;  // compressed index of every column, -1 when empty
    SparseColumns rootT;            // Lᵀ (general constraints)
    int32_t members = 0;            // non-empty columns of Q
    int32_t offset = 0;             // first y column of the constraint, counted from n
};

}  // namespace

void ReformulatorQCP::forward(RunContext& ctx) {
    if (!ctx.problem || !*ctx.problem) throw ArgumentNullException();
    ProblemData& problem = **ctx.problem;
    const ModelResult* result = ctx.currentResult();
    if (problem.numColumns() == 0 || problem.numRows() == 0) return;
    if (result && result->status != ModelStatus::Unknown) return;
    if (problem.modelType() != ModelType::QuadraticallyConstrained) {
        printLine("This is not a QCP, but it goes into QCP routine, abort!\n");
        return;
    }
    auto& qcp = static_cast<QcpProblemData&>(problem);
    const int32_t R = qcp.numQuadConstraints();
    if (R == 0) {
        printLine("This QCP has no quadratic constraints, abort!\n");
        return;
    }
    const int32_t n = qcp.numColumns(), m = qcp.numRows();
    std::vector<int32_t> rowLength(static_cast<size_t>(m), 0);
    for (int32_t p = 0; p < qcp.numNonzeros(); ++p) ++rowLength[size_t(qcp.rowIndices()[p])];
    std::vector<char> claimed(static_cast<size_t>(n), 0);
    std::vector<ConeConstraint> cones(static_cast<size_t>(R));
    int32_t balls = 0, general = 0, T = 0, nnzR = 0;
    for (int32_t i = 0; i < R; ++i) {
        QuadraticConstraint& qc = qcp.quadConstraints[size_t(i)];
        ConeConstraint& cone = cones[size_t(i)];
        const int32_t r = qc.row;
        if (r < 0 || r >= m || int32_t(qc.columnStarts.size()) != n + 1) {
            printLine("Not a convex QCP, abort!\n");
            return;
        }
        const double lower = qcp.lower()[n + r], upper = qcp.upper()[n + r];
        if (lower < -kProblemInfinity) {
            cone.lessOrEqual = true;
            cone.limit = upper;
        } else if (upper > kProblemInfinity) {
            cone.lessOrEqual = false;
            cone.limit = lower;
        } else {
            printLine("Not a convex QCP, abort!\n");
            return;
        }
        // Ball candidate: one diagonal value s and nothing below the diagonal.
        const int32_t* starts = qc.columnStarts.data();
        const int32_t* rows = qc.rowIndices.data();
        const double* values = qc.values.data();
        bool candidate = true, sSet = false;
        double s = 0.0;
        for (int32_t j = 0; j < n; ++j)
            for (int32_t p = starts[j]; p < starts[j + 1]; ++p) {
                if (rows[p] < j) continue;
                if (rows[p] > j) candidate = false;
                else if (!sSet) s = values[p], sSet = true;
                else if (values[p] != s) candidate = false;
            }
        bool free = rowLength[size_t(r)] == 0;
        for (int32_t j = 0; j < n && free; ++j)
            if (starts[j + 1] > starts[j] && claimed[size_t(j)]) free = false;
        if (candidate && free) {
            // ‖x‖² ≤ b/s holds the feasible set only for s·‖x‖² ≤ b with s > 0 or ≥ b with s < 0;
            // the other signs describe the outside of a ball.
            if (!(std::fabs(s) > 0.0)) {
                printLine("Small coefficients for diagonal quadratic terms!\n");
                return;
            }
            if ((s > 0.0) != cone.lessOrEqual) {
                printLine("Not a convex QCP, abort!\n");
                return;
            }
            if (cone.limit / s < 0.0) {
                printLine("Infeasible QCP constraints!\n");
                return;
            }
            cone.ball = true;
            cone.radius = std::sqrt(cone.limit / s);
            for (int32_t j = 0; j < n; ++j)
                if (starts[j + 1] > starts[j]) claimed[size_t(j)] = 1;
            ++balls;
            continue;
        }
        SparseColumns K = compressedUpperTriangle(n, starts, rows, values, cone.position);
        if (!cone.lessOrEqual)
            for (double& v : K.values) v = -v;
        SemidefiniteFactor factor;
        if (!factorizeSemidefinite(K, kPivotTolerance, 0.0, factor)) {
            qc.reserved = -1;
            ctx.logger->writeLine(
                "ERROR: Quadratic matrix is not positive semidefinite. Numerical issue may occur in optimization.");
            printLine("Not a convex QCP, abort!\n");
            return;
        }
        qc.reserved = 1;
        cone.rootT = transposeOf(factor.L);
        // Column c of K is column position[c] of Lᵀ: the cone reads it through that.
        for (int32_t& c : cone.position)
            if (c >= 0) c = factor.position[size_t(c)];
        cone.members = K.cols;
        cone.offset = T;
        T += cone.members;
        nnzR += int32_t(cone.rootT.values.size());
        ++general;
    }
    numAddedColumns += T;

    const int32_t columns = n + T + 2 * general + balls, rowsOut = m + T;
    auto target = std::make_unique<ConicProblemData>(columns, rowsOut, qcp.numNonzeros() + nnzR + T + general,
                                                     qcp.objectiveConstant);
    target->maximise = qcp.maximise;
    double* lower = target->lower();
    double* upper = target->upper();
    std::copy(qcp.lower(), qcp.lower() + n, lower);
    std::copy(qcp.upper(), qcp.upper() + n, upper);
    std::copy(qcp.objective(), qcp.objective() + n, target->objective());
    for (int32_t j = n; j < columns; ++j) {
        lower[j] = -DBL_MAX;
        upper[j] = DBL_MAX;
        target->objective()[j] = 0.0;
    }
    std::copy(qcp.lower() + n, qcp.lower() + n + m, lower + columns);
    std::copy(qcp.upper() + n, qcp.upper() + n + m, upper + columns);
    for (int32_t q = 0; q < T; ++q) lower[columns + m + q] = upper[columns + m + q] = 0.0;
    std::vector<ColumnCone>& records = target->columnCones;
    // Columns of the t, v and ρ variables by constraint.
    std::vector<int32_t> tColumn(static_cast<size_t>(R), -1), ballColumn(static_cast<size_t>(R), -1);
    for (int32_t i = 0, g = 0, b = 0; i < R; ++i) {
        const ConeConstraint& cone = cones[size_t(i)];
        const int32_t row = qcp.quadConstraints[size_t(i)].row;
        if (cone.ball) {
            const int32_t rho = n + T + 2 * general + b++;
            ballColumn[size_t(i)] = rho;
            lower[rho] = upper[rho] = cone.radius;
            records[size_t(rho)] = ColumnCone{ConeKind::Quadratic, i, 0, 3};
            const QuadraticConstraint& qc = qcp.quadConstraints[size_t(i)];
            for (int32_t j = 0; j < n; ++j)
                if (qc.columnStarts[size_t(j) + 1] > qc.columnStarts[size_t(j)])
                    records[size_t(j)] = ColumnCone{ConeKind::Quadratic, i, 1, 3};
            continue;
        }
        const int32_t t = n + T + g, v = n + T + general + g;
        ++g;
        tColumn[size_t(i)] = t;
        lower[v] = upper[v] = 0.5;
        records[size_t(t)] = ColumnCone{ConeKind::RotatedQuadratic, i, 0, 3};
        records[size_t(v)] = ColumnCone{ConeKind::RotatedQuadratic, i, 0, 3};
        for (int32_t q = 0; q < cone.members; ++q)
            records[size_t(n + cone.offset + q)] = ColumnCone{ConeKind::RotatedQuadratic, i, 1, 3};
        lower[columns + row] = upper[columns + row] = cone.limit;
    }
    ColumnWriter matrix(*target);
    for (int32_t j = 0; j < n; ++j) {
        matrix.startColumn(j);
        matrix.copyColumn(qcp, j);
        for (const ConeConstraint& cone : cones)
            if (!cone.ball && cone.position[size_t(j)] >= 0)
                matrix.copyRootColumn(cone.rootT, cone.position[size_t(j)], m + cone.offset);
    }
    for (int32_t q = 0; q < T; ++q) {
        matrix.startColumn(n + q);
        matrix.put(m + q, -1.0);
    }
    for (int32_t i = 0; i < R; ++i) {
        if (tColumn[size_t(i)] < 0) continue;
        matrix.startColumn(tColumn[size_t(i)]);
        matrix.put(qcp.quadConstraints[size_t(i)].row, cones[size_t(i)].lessOrEqual ? 1.0 : -1.0);
    }
    for (int32_t j = n + T + general; j <= columns; ++j) matrix.startColumn(j);
    install(ctx, std::move(target));
}

}  // namespace Tarvo

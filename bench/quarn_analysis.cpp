// quarn against CHOLMOD on the interior-point systems of every Netlib problem (model files
// taken by extension; a slack column per inequality row): the normal matrix M = A D A' (lower
// triangle, stype -6, plus 1e-8 times its largest diagonal entry so that rank-deficient ones
// are positive definite, as an interior-point method regularises them) and the augmented
// matrix K = [[-D, A'], [A, delta I]] (lower triangle, stype -7, delta = 1e-8), each once with
// D = I and once with D spread over 1e-6..1e6 (log-uniform, fixed seed).
//
// quarn runs under the settings of its interior-point client ("Lorrin": METIS alone, the deep
// analysis, supernode widths capped at 1024 for K and 8096, every factor supernodal), under
// its default strategy (the given order, AMD, then METIS unless AMD's order is good), under
// the default strategy with the simplicial factorisation (supernodalMode 0, L D L'), and with
// AMD alone and nested dissection alone (strategy code 4, constrained minimum degree over the
// separator tree). After each one-thread solve quarn also runs refineSolve with its client's
// record (greedy refinement, target 1e-15, rhsNorm ||b||_inf, residuals through the full copy
// of the matrix refreshed by gatherValues) and reports its final measure, status and steps;
// CHOLMOD
// runs its own analysis and a supernodal L L' of M or a simplicial L D L' of K (its supernodal
// factorisation is L L' only). Each solver analyses once, factorises repeatedly (quarn's first
// factorisation, which also builds its maps, is reported apart) and solves M x = M 1 (K x = K 1)
// at one thread and at all cores. Rounds alternate the solvers; each figure is the best of
// the rounds. One-thread times are the CPU time of the whole process, so that they hold on a
// busy machine and charge any thread a solver starts (or leaves spinning) behind its back;
// times at all cores are wall-clock. CHOLMOD's supernodal factorisation opens OpenMP regions
// of its own thread count whatever omp_set_num_threads says, so run the program with
// OMP_WAIT_POLICY=passive: spinning teams on a loaded machine otherwise dominate both columns.
//
// Per matrix: n, nnz(A), then per solver the order, nnz(L) of its order, the analysis time,
// the factorisation and solve times at 1 and P threads, and ||Mx - b|| / ||b||; quarn's first
// factorisation. A table, the same as CSV, and per setting the shifted geometric means (shift
// 1 ms) of the factorisation times with the ratio quarn / CHOLMOD and the count of matrices
// where quarn's factorisation is at most CHOLMOD's. A second table gives the analyses: CHOLMOD's
// order handed to quarn as a given order (not postordered again), whose column counts must
// equal CHOLMOD's column by column (the program exits 1 when they do not), and for that order,
// quarn's client settings and its default strategy the supernode count, nnz(L) after
// amalgamation, the level count of the parallel schedule and the analysis time (CHOLMOD's
// supernodal analysis of its order beside them).
//
// Usage: bench_quarn_analysis [--only name[,name...]] [--rounds R] [--threads P] [netlib folder]
#include <omp.h>
#include <suitesparse/cholmod.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchExpectations.h"
#include "BenchStats.h"
#include "DataFiles.h"
#include "io/MpsProblemData.h"
#include "model/ProblemData.h"
#include "sparse/Quarn.h"

namespace fs = std::filesystem;
using namespace Tarvo::quarn;
using Clock = std::chrono::steady_clock;

namespace {

double wallSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double processCpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Seconds of fn: the process's CPU time at one thread, wall time at more.
template <class Fn>
double timed(int threads, Fn fn) {
    const auto w0 = Clock::now();
    const double c0 = processCpuSeconds();
    fn();
    return threads == 1 ? processCpuSeconds() - c0 : wallSince(w0);
}

// A symmetric matrix as its lower triangle in compressed columns, the diagonal first.
struct Lower {
    int32_t n = 0, stype = 0;
    std::vector<int32_t> colPtr{0}, rowIndex;
    std::vector<double> values;
};

// The columns of A with a slack column (a single 1) for every inequality row.
struct Columns {
    int32_t rows = 0;
    std::vector<std::vector<std::pair<int32_t, double>>> entries;
};

Columns withSlacks(const Tarvo::ProblemData& p) {
    Columns a;
    a.rows = p.numRows();
    const int32_t nc = p.numColumns();
    for (int32_t j = 0; j < nc; ++j) {
        std::vector<std::pair<int32_t, double>> column;
        for (int32_t q = p.columnStarts()[j]; q < p.columnStarts()[j + 1]; ++q)
            column.push_back({p.rowIndices()[q], p.values()[q]});
        std::sort(column.begin(), column.end());
        a.entries.push_back(column);
    }
    for (int32_t k = 0; k < a.rows; ++k)
        if (p.lower()[nc + k] != p.upper()[nc + k]) a.entries.push_back({{k, 1.0}});
    return a;
}

std::vector<double> scaling(size_t count, bool spread) {
    std::mt19937 rng(20240611);
    std::uniform_real_distribution<double> exponent(-6.0, 6.0);
    std::vector<double> d(count, 1.0);
    if (spread)
        for (double& v : d) v = std::pow(10.0, exponent(rng));
    return d;
}

// M = A D A' + 1e-8 max diag(A D A') I.
Lower normalMatrix(const Columns& a, const std::vector<double>& d) {
    const int32_t m = a.rows;
    std::vector<std::vector<std::pair<int32_t, double>>> rowsOf(static_cast<size_t>(m));  // (column, value)
    for (size_t j = 0; j < a.entries.size(); ++j)
        for (auto [i, v] : a.entries[j]) rowsOf[size_t(i)].push_back({int32_t(j), v});
    Lower M;
    M.n = m;
    M.stype = -6;
    std::vector<double> sum(static_cast<size_t>(m), 0.0);
    std::vector<int32_t> mark(static_cast<size_t>(m), -1), touched;
    for (int32_t k = 0; k < m; ++k) {
        touched.assign(1, k);
        mark[size_t(k)] = k;
        sum[size_t(k)] = 0.0;
        for (auto [j, akj] : rowsOf[size_t(k)])
            for (auto [i, aij] : a.entries[size_t(j)]) {
                if (i < k) continue;
                if (mark[size_t(i)] != k) {
                    mark[size_t(i)] = k;
                    sum[size_t(i)] = 0.0;
                    touched.push_back(i);
                }
                sum[size_t(i)] += akj * d[size_t(j)] * aij;
            }
        std::sort(touched.begin() + 1, touched.end());
        for (int32_t i : touched) {
            M.rowIndex.push_back(i);
            M.values.push_back(sum[size_t(i)]);
        }
        M.colPtr.push_back(int32_t(M.rowIndex.size()));
    }
    double largest = 0.0;
    for (int32_t k = 0; k < m; ++k) largest = std::max(largest, M.values[size_t(M.colPtr[size_t(k)])]);
    for (int32_t k = 0; k < m; ++k) M.values[size_t(M.colPtr[size_t(k)])] += 1e-8 * largest;
    return M;
}

// K = [[-D, A'], [A, delta I]]: the primal block first.
Lower augmentedMatrix(const Columns& a, const std::vector<double>& d) {
    const int32_t nA = int32_t(a.entries.size());
    Lower K;
    K.n = nA + a.rows;
    K.stype = -7;
    for (int32_t j = 0; j < nA; ++j) {
        K.rowIndex.push_back(j);
        K.values.push_back(-d[size_t(j)]);
        for (auto [i, v] : a.entries[size_t(j)]) {
            K.rowIndex.push_back(nA + i);
            K.values.push_back(v);
        }
        K.colPtr.push_back(int32_t(K.rowIndex.size()));
    }
    for (int32_t i = 0; i < a.rows; ++i) {
        K.rowIndex.push_back(nA + i);
        K.values.push_back(1e-8);
        K.colPtr.push_back(int32_t(K.rowIndex.size()));
    }
    return K;
}

std::vector<double> multiply(const Lower& a, const std::vector<double>& x) {
    std::vector<double> y(size_t(a.n), 0.0);
    for (int32_t j = 0; j < a.n; ++j)
        for (int32_t p = a.colPtr[size_t(j)]; p < a.colPtr[size_t(j) + 1]; ++p) {
            const int32_t i = a.rowIndex[size_t(p)];
            y[size_t(i)] += a.values[size_t(p)] * x[size_t(j)];
            if (i != j) y[size_t(j)] += a.values[size_t(p)] * x[size_t(i)];
        }
    return y;
}

double residual(const Lower& a, const double* x, const std::vector<double>& b) {
    const std::vector<double> r = multiply(a, std::vector<double>(x, x + a.n));
    double num = 0.0, den = 0.0;
    for (size_t i = 0; i < r.size(); ++i) {
        num += (r[i] - b[i]) * (r[i] - b[i]);
        den += b[i] * b[i];
    }
    return std::sqrt(num) / std::max(std::sqrt(den), 1e-300);
}

// The figures of one solver on one matrix.
struct Figures {
    std::string status = "ok", order;
    double nnzL = 0, flops = 0, analyse = 1e300, first = 0;
    double factor[2] = {1e300, 1e300}, solve[2] = {1e300, 1e300};  // at 1 and P threads
    double residual = -1;
    // quarn: refineSolve with the client's record (greedy, target 1e-15, residuals through
    // the full copy): its final measure, status and steps (iterations).
    double refined = -1;
    int refineStatus = -99, refineSteps = -1;
    // quarn: the regularisation of the last factorisation (shift, attempts, modified pivots).
    double beta = 0, deficit = 0;
    int attempts = 0, modified = 0;
    // The supernodal structure of the analysis: supernodes, entries of L after amalgamation
    // (every supernode's lower trapezoid) and levels of the parallel schedule (0 when none).
    int64_t supernodes = 0, levels = 0;
    double nnzSuper = 0;
};

// Entries of a supernodal L with the given first columns and row counts: the lower trapezoid
// of every supernode, explicit zeros of the amalgamation included.
template <class Int>
double supernodalEntries(int64_t nsuper, const Int* superCol, const Int* rowStart) {
    double entries = 0;
    for (int64_t s = 0; s < nsuper; ++s) {
        const double ncol = double(superCol[s + 1] - superCol[s]), nrow = double(rowStart[s + 1] - rowStart[s]);
        entries += ncol * (ncol + 1) / 2 + ncol * (nrow - ncol);
    }
    return entries;
}

// The supernodal figures of a quarn factor.
void recordStructure(const Factor& L, Figures& f) {
    if (!L.isSuper) return;
    f.supernodes = int64_t(L.nsuper);
    f.nnzSuper = supernodalEntries(int64_t(L.nsuper), L.superCol, L.superRowPtr);
    f.levels = L.useSchedule ? int64_t(L.schedule.levelStart.size()) - 1 : 0;
}

// The quarn configurations measured: the client's settings; the default strategy; the
// default strategy with the simplicial factorisation; AMD alone; nested dissection alone.
enum class Setting { Lorrin, Default, Simplicial, Amd, Nested };

// A solver under test: analysed once, then factorised and solved in rounds.
class Solver {
public:
    virtual ~Solver() = default;
    virtual void round(int threads, int slot) = 0;
    Figures figures;
};

class QuarnSolver : public Solver {
public:
    QuarnSolver(const Lower& P, Setting setting, int cores)
        : P_(P), b_(multiply(P, std::vector<double>(size_t(P.n), 1.0))) {
        const bool lorrin = setting == Setting::Lorrin;
        common_.supernodalSwitch = 1e-5;
        common_.supernodalMode = setting == Setting::Simplicial ? 0 : 2;
        if (P.stype == -7) common_.diagBound = 1e-12;
        common_.threadCount = cores;
        A_ = allocateSparse(uint64_t(P.n), uint64_t(P.n), P.rowIndex.size(), true, true, P.stype, 1, common_);
        std::copy(P.colPtr.begin(), P.colPtr.end(), A_->colPtr);
        std::copy(P.rowIndex.begin(), P.rowIndex.end(), A_->rowIndex);
        std::copy(P.values.begin(), P.values.end(), A_->realValues());
        B_ = allocateDense(uint64_t(P.n), 1, uint64_t(P.n), 1, common_);
        std::copy(b_.begin(), b_.end(), B_->realValues());
        param_.deepAnalyze = true;
        param_.maxQuasiSuperCols = 1024;
        param_.maxSuperCols = 8096;
        if (lorrin) param_.ordering = ORDERING_METIS;
        if (setting == Setting::Amd) param_.ordering = ORDERING_AMD;
        if (setting == Setting::Nested) param_.ordering = ORDERING_ND;
        for (int k = 0; k < 3; ++k) {
            freeFactor(&L_, common_);
            common_.methodCount = param_.ordering != -1 ? 1 : 0;
            const auto t0 = Clock::now();
            L_ = analyzeMatrix(A_, param_, common_);
            figures.analyse = std::min(figures.analyse, wallSince(t0));
        }
        if (!L_) {
            figures.status = "analysis failed";
            return;
        }
        figures.order = orderingMethodName(L_->ordering);
        figures.nnzL = common_.factorNnz;
        figures.flops = L_->flops;
        recordStructure(*L_, figures);
        L_->threadCount = 1;
        bool ok = true;
        figures.first = timed(1, [&] { ok = factorizeMatrix(A_, L_, fp_, common_); });
        if (!ok) figures.status = "factorisation failed";
        A2_ = copySymmetricToFull(A_, 1, common_);
        if (A2_) fullCopyMap();
    }
    ~QuarnSolver() override {
        freeSparse(&A2_, common_);
        freeFactor(&L_, common_);
        freeSparse(&A_, common_);
        freeDense(&B_, common_);
    }
    void round(int threads, int slot) override {
        if (!L_ || figures.status != "ok") return;
        L_->threadCount = threads;
        bool ok = true;
        figures.factor[slot] = std::min(figures.factor[slot], timed(threads, [&] {
            ok = factorizeMatrix(A_, L_, fp_, common_);
        }));
        if (!ok) {
            figures.status = "factorisation failed";
            return;
        }
        figures.beta = L_->beta;
        figures.deficit = L_->pivotDeficit;
        figures.attempts = L_->attemptCount;
        figures.modified = L_->modifiedColumnCount();

        DenseMatrix* X = nullptr;
        figures.solve[slot] = std::min(figures.solve[slot], timed(threads, [&] { X = solve(SOLVE_A, L_, B_, common_); }));
        figures.residual = X ? residual(P_, X->realValues(), b_) : -1;
        freeDense(&X, common_);
        if (slot == 0) refine();
    }

private:
    // Where each entry of the full copy sits in the lower-stored A (the client refreshes the
    // copy's values from it by gatherValues after every factorisation).
    void fullCopyMap() {
        for (uint64_t j = 0; j < A2_->ncol; ++j)
            for (int32_t p = A2_->colPtr[j]; p < A2_->columnEnd(j); ++p) {
                const int32_t i = A2_->rowIndex[p], col = std::min(i, int32_t(j)), row = std::max(i, int32_t(j));
                const auto first = P_.rowIndex.begin() + P_.colPtr[size_t(col)];
                const auto last = P_.rowIndex.begin() + P_.colPtr[size_t(col) + 1];
                map_.push_back(int32_t(std::lower_bound(first, last, row) - P_.rowIndex.begin()));
            }
    }

    // refineSolve with the record of the interior-point client.
    void refine() {
        if (!A2_) return;
        CSCMatrix::gatherValues(A_, map_.data(), A2_);
        RefineSolveParameter rp;
        rp.rhsNorm = 0;
        for (double v : b_) rp.rhsNorm = std::max(rp.rhsNorm, std::fabs(v));
        rp.useFullProduct = true;
        RefineSolveReturn r = refineSolve(SOLVE_A, A_, A2_, L_, B_, rp, common_);
        figures.refined = r.residual;
        figures.refineStatus = r.status;
        figures.refineSteps = r.iterations;
        freeDense(&r.x, common_);
    }

    const Lower& P_;
    std::vector<double> b_;
    std::vector<int32_t> map_;
    CSCMatrix* A2_ = nullptr;
    MatrixCommon common_;
    AnalyzeParameter param_;
    FactorParameter fp_;
    CSCMatrix* A_ = nullptr;
    DenseMatrix* B_ = nullptr;
    Factor* L_ = nullptr;
};

class CholmodSolver : public Solver {
public:
    explicit CholmodSolver(const Lower& P) : P_(P), b_(multiply(P, std::vector<double>(size_t(P.n), 1.0))) {
        cholmod_start(&c_);
        c_.print = 0;
        const bool quasi = P.stype == -7;
        c_.supernodal = quasi ? CHOLMOD_SIMPLICIAL : CHOLMOD_SUPERNODAL;
        c_.final_ll = !quasi;
        A_ = cholmod_allocate_sparse(size_t(P.n), size_t(P.n), P.rowIndex.size(), 1, 1, -1, CHOLMOD_REAL, &c_);
        std::copy(P.colPtr.begin(), P.colPtr.end(), static_cast<int*>(A_->p));
        std::copy(P.rowIndex.begin(), P.rowIndex.end(), static_cast<int*>(A_->i));
        std::copy(P.values.begin(), P.values.end(), static_cast<double*>(A_->x));
        B_ = cholmod_allocate_dense(size_t(P.n), 1, size_t(P.n), CHOLMOD_REAL, &c_);
        std::copy(b_.begin(), b_.end(), static_cast<double*>(B_->x));
        for (int k = 0; k < 3; ++k) {
            cholmod_free_factor(&L_, &c_);
            const auto t0 = Clock::now();
            L_ = cholmod_analyze(A_, &c_);
            figures.analyse = std::min(figures.analyse, wallSince(t0));
        }
        if (!L_) {
            figures.status = "analysis failed";
            return;
        }
        const int method = c_.method[c_.selected].ordering;
        figures.order = method == CHOLMOD_AMD     ? "AMD"
                        : method == CHOLMOD_METIS ? "METIS"
                        : method == CHOLMOD_NESDIS ? "ND"
                                                   : "other";
        figures.nnzL = c_.lnz;
        figures.flops = c_.fl;
        order_.assign(static_cast<const int*>(L_->Perm), static_cast<const int*>(L_->Perm) + P.n);
        colCounts_.assign(static_cast<const int*>(L_->ColCount), static_cast<const int*>(L_->ColCount) + P.n);
        supernodalStructure();
        const int saved = omp_get_max_threads();
        omp_set_num_threads(1);
        figures.first = timed(1, [&] { cholmod_factorize(A_, L_, &c_); });
        omp_set_num_threads(saved);
    }
    ~CholmodSolver() override {
        cholmod_free_factor(&L_, &c_);
        cholmod_free_sparse(&A_, &c_);
        cholmod_free_dense(&B_, &c_);
        cholmod_finish(&c_);
    }
    void round(int threads, int slot) override {
        if (!L_ || figures.status != "ok") return;
        const int saved = omp_get_max_threads();
        omp_set_num_threads(threads);
        figures.factor[slot] = std::min(figures.factor[slot], timed(threads, [&] { cholmod_factorize(A_, L_, &c_); }));
        if (c_.status != CHOLMOD_OK) figures.status = "status " + std::to_string(c_.status);
        cholmod_dense* X = nullptr;
        if (c_.status == CHOLMOD_OK)
            figures.solve[slot] =
                std::min(figures.solve[slot], timed(threads, [&] { X = cholmod_solve(CHOLMOD_A, L_, B_, &c_); }));
        figures.residual = X ? residual(P_, static_cast<const double*>(X->x), b_) : -1;
        cholmod_free_dense(&X, &c_);
        omp_set_num_threads(saved);
    }
    const std::vector<int32_t>& order() const { return order_; }
    const std::vector<int32_t>& colCounts() const { return colCounts_; }

private:
    // CHOLMOD's supernodal analysis of its own order (for K too, whose factor here is
    // simplicial), without a second postorder: supernodes and entries after amalgamation.
    void supernodalStructure() {
        cholmod_common c;
        cholmod_start(&c);
        c.print = 0;
        c.supernodal = CHOLMOD_SUPERNODAL;
        c.nmethods = 1;
        c.method[0].ordering = CHOLMOD_GIVEN;
        c.postorder = false;
        cholmod_factor* S = cholmod_analyze_p(A_, order_.data(), nullptr, 0, &c);
        if (S && S->is_super) {
            figures.supernodes = int64_t(S->nsuper);
            figures.nnzSuper = supernodalEntries(int64_t(S->nsuper), static_cast<const int*>(S->super),
                                                 static_cast<const int*>(S->pi));
        }
        cholmod_free_factor(&S, &c);
        cholmod_finish(&c);
    }

    const Lower& P_;
    std::vector<double> b_;
    cholmod_common c_;
    cholmod_sparse* A_ = nullptr;
    cholmod_dense* B_ = nullptr;
    cholmod_factor* L_ = nullptr;
    std::vector<int32_t> order_, colCounts_;
};

// quarn's analysis of CHOLMOD's order (given, not postordered again): its column counts
// against CHOLMOD's, and the supernodal analysis of that order under the client's settings.
struct GivenOrder {
    bool columnsAgree = false, sumAgrees = false;
    Figures figures;
};

CSCMatrix* quarnMatrix(const Lower& P, MatrixCommon& common) {
    CSCMatrix* A = allocateSparse(uint64_t(P.n), uint64_t(P.n), P.rowIndex.size(), true, true, P.stype, 1, common);
    std::copy(P.colPtr.begin(), P.colPtr.end(), A->colPtr);
    std::copy(P.rowIndex.begin(), P.rowIndex.end(), A->rowIndex);
    std::copy(P.values.begin(), P.values.end(), A->realValues());
    return A;
}

GivenOrder givenOrder(const Lower& P, const CholmodSolver& cholmod, int cores) {
    GivenOrder g;
    const std::vector<int32_t>& order = cholmod.order();
    {
        // The simplicial analysis: the counts of the order exactly, column by column.
        MatrixCommon common;
        common.supernodalMode = 0;
        common.postorder = false;
        CSCMatrix* A = quarnMatrix(P, common);
        AnalyzeParameter param;
        param.ordering = ORDERING_GIVEN;
        param.userPerm = order.data();
        Factor* L = analyzeMatrix(A, param, common);
        if (L) {
            g.sumAgrees = common.factorNnz == cholmod.figures.nnzL;
            g.columnsAgree = std::equal(L->colCounts, L->colCounts + L->n, cholmod.colCounts().begin()) &&
                             std::equal(L->perm, L->perm + L->n, order.begin());
        }
        freeFactor(&L, common);
        freeSparse(&A, common);
    }
    MatrixCommon common;
    common.supernodalSwitch = 1e-5;
    common.supernodalMode = 2;
    common.postorder = false;
    common.threadCount = cores;
    CSCMatrix* A = quarnMatrix(P, common);
    AnalyzeParameter param;
    param.ordering = ORDERING_GIVEN;
    param.userPerm = order.data();
    param.deepAnalyze = true;
    param.maxQuasiSuperCols = 1024;
    param.maxSuperCols = 8096;
    for (int k = 0; k < 3; ++k) {
        const auto t0 = Clock::now();
        Factor* L = analyzeMatrix(A, param, common);
        g.figures.analyse = std::min(g.figures.analyse, wallSince(t0));
        if (L) {
            g.figures.nnzL = common.factorNnz;
            recordStructure(*L, g.figures);
        }
        freeFactor(&L, common);
    }
    freeSparse(&A, common);
    return g;
}

struct Row {
    std::string problem, matrix;
    int32_t n = 0;
    int64_t nnzA = 0;
    bool countsAgree = false, sumAgrees = false;
    Figures given;  // quarn's supernodal analysis of CHOLMOD's order
    Figures lorrin, standard, simplicial, amd, nested, cholmod;
};

const char* const kSolverNames[] = {"quarn Lorrin", "quarn default", "quarn simplicial", "quarn AMD",
                                    "quarn ND", "CHOLMOD"};
const char* const kCsvNames[] = {"lorrin", "default", "simplicial", "amd", "nd", "cholmod"};
Figures Row::* const kColumns[] = {&Row::lorrin, &Row::standard, &Row::simplicial, &Row::amd, &Row::nested,
                                   &Row::cholmod};

Row measure(const std::string& problem, const std::string& matrix, const Lower& P, int rounds, int cores) {
    Row row;
    row.problem = problem;
    row.matrix = matrix;
    row.n = P.n;
    row.nnzA = int64_t(P.rowIndex.size());
    QuarnSolver lorrin(P, Setting::Lorrin, cores), standard(P, Setting::Default, cores),
        simplicial(P, Setting::Simplicial, cores), amd(P, Setting::Amd, cores), nested(P, Setting::Nested, cores);
    CholmodSolver cholmod(P);
    if (cholmod.figures.status == "ok") {
        const GivenOrder g = givenOrder(P, cholmod, cores);
        row.countsAgree = g.columnsAgree;
        row.sumAgrees = g.sumAgrees;
        row.given = g.figures;
    }
    Solver* solvers[] = {&lorrin, &standard, &simplicial, &amd, &nested, &cholmod};
    for (int r = 0; r < rounds; ++r)
        for (int slot = 0; slot < 2; ++slot)
            for (Solver* s : solvers) s->round(slot == 0 ? 1 : cores, slot);
    Solver* const* s = solvers;
    for (Figures Row::*column : kColumns) row.*column = (*s++)->figures;
    return row;
}

double ms(double seconds) { return seconds >= 1e299 ? -1 : 1e3 * seconds; }

void printFigures(const Figures& f) {
    std::printf(" | %-5s %10.0f %8.2f %8.2f %8.2f %8.2f %7.3f %7.3f %9.1e %9.1e %2d %2d", f.order.c_str(), f.nnzL,
                ms(f.analyse), ms(f.factor[0]), ms(f.factor[1]), ms(f.first), ms(f.solve[0]), ms(f.solve[1]),
                f.residual, f.refined, f.refineStatus == -99 ? 0 : f.refineStatus, f.refineSteps);
}

void csvFigures(const Figures& f) {
    std::printf(",%s,%s,%.0f,%.4g,%.5f,%.5f,%.5f,%.5f,%.5f,%.5f,%.3e,%.3e,%d,%d", f.status.c_str(), f.order.c_str(),
                f.nnzL, f.flops, ms(f.analyse), ms(f.factor[0]), ms(f.factor[1]), ms(f.first), ms(f.solve[0]),
                ms(f.solve[1]), f.residual, f.refined, f.refineStatus, f.refineSteps);
    std::printf(",%lld,%.0f,%lld", (long long)f.supernodes, f.nnzSuper, (long long)f.levels);
}

// The shifted geometric means (shift 1 ms) of quarn's and CHOLMOD's factorisation times at
// one slot, over the matrices both factorised, and the count where quarn is not slower.
void summary(const std::vector<Row>& rows, const char* name, Figures Row::*setting, int slot, const char* threads) {
    std::vector<double> q, c;
    int notSlower = 0;
    for (const Row& r : rows) {
        const Figures& f = r.*setting;
        if (f.status != "ok" || r.cholmod.status != "ok" || f.factor[slot] >= 1e299 || r.cholmod.factor[slot] >= 1e299)
            continue;
        q.push_back(ms(f.factor[slot]));
        c.push_back(ms(r.cholmod.factor[slot]));
        notSlower += f.factor[slot] <= r.cholmod.factor[slot];
    }
    const double gq = shiftedGeometricMean(q, 1.0), gc = shiftedGeometricMean(c, 1.0);
    std::printf("factorisation at %s, quarn %-8s: %.4f ms, CHOLMOD %.4f ms, ratio %.3f; quarn not slower on %d of %zu\n",
                threads, name, gq, gc, gq / gc, notSlower, q.size());
}

}  // namespace

int main(int argc, char** argv) {
    std::string only;
    int rounds = 3, cores = omp_get_num_procs();
    fs::path folder = fs::path(TARVEX_BENCH_DATA) / "netlib";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--only" && i + 1 < argc)
            only = "," + std::string(argv[++i]) + ",";
        else if (arg == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--threads" && i + 1 < argc)
            cores = std::max(1, std::atoi(argv[++i]));
        else
            folder = arg;
    }
    std::vector<Row> rows;
    for (const fs::path& file : datafiles::filesIn(folder)) {
        const benchdata::RowName name = benchdata::rowNameOf(file.filename().string());
        if (!benchdata::pickedByOnly(only, name)) continue;
        std::unique_ptr<Tarvo::ProblemData> problem;
        try {
            problem = Tarvo::readMpsProblemData(file.string());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", name.name.c_str(), e.what());
            continue;
        }
        const Columns a = withSlacks(*problem);
        for (bool spread : {false, true}) {
            const std::vector<double> d = scaling(a.entries.size(), spread);
            const std::string tag = spread ? "D" : "I";
            rows.push_back(measure(name.name, "M" + tag, normalMatrix(a, d), rounds, cores));
            rows.push_back(measure(name.name, "K" + tag, augmentedMatrix(a, d), rounds, cores));
        }
        std::fprintf(stderr, "%-12s done\n", name.name.c_str());
    }

    std::printf("quarn (Lorrin settings, default strategy, simplicial, AMD, ND) against CHOLMOD; times in ms, best of "
                "%d rounds; "
                "1 thread: process CPU time, %d threads: wall time\n",
                rounds, cores);
    std::printf("per solver: order, nnz(L), analysis, factor 1t, factor %dt, first factor, solve 1t, solve %dt, "
                "residual, refined residual, refinement status, steps\n\n",
                cores, cores);
    std::printf("%-12s %-3s %7s %9s", "problem", "mat", "n", "nnz(A)");
    for (const char* s : kSolverNames) std::printf(" | %-100s", s);
    std::printf("\n");
    for (const Row& r : rows) {
        std::printf("%-12s %-3s %7d %9lld", r.problem.c_str(), r.matrix.c_str(), r.n, (long long)r.nnzA);
        for (Figures Row::*column : kColumns) printFigures(r.*column);
        std::printf("\n");
    }
    // The analyses: CHOLMOD's order given to quarn (column counts checked against CHOLMOD's),
    // and the supernodal structure of that order and of quarn's own orders.
    std::printf("\nanalysis: supernodes, nnz(L) after amalgamation, schedule levels, analysis ms; 'given' is quarn's "
                "supernodal analysis of CHOLMOD's order under the client's settings (no second postorder), "
                "'cols' whether its column counts equal CHOLMOD's column by column\n\n");
    std::printf("%-12s %-3s %7s | %-5s %10s %6s %10s %8s | %4s %6s %10s %6s %8s | %-5s %10s %6s %10s %6s %8s | "
                "%-5s %10s %6s %10s %6s %8s\n",
                "problem", "mat", "n", "CHOLMOD", "nnz(L)", "super", "nnz(Ls)", "ms", "cols", "super", "nnz(Ls)",
                "levels", "ms", "Lorrin", "nnz(L)", "super", "nnz(Ls)", "levels", "ms", "dflt", "nnz(L)", "super",
                "nnz(Ls)", "levels", "ms");
    for (const Row& r : rows) {
        const Figures &c = r.cholmod, &g = r.given, &l = r.lorrin, &d = r.standard;
        std::printf("%-12s %-3s %7d | %-5s %10.0f %6lld %10.0f %8.2f | %4s %6lld %10.0f %6lld %8.2f | %-5s %10.0f %6lld "
                    "%10.0f %6lld %8.2f | %-5s %10.0f %6lld %10.0f %6lld %8.2f\n",
                    r.problem.c_str(), r.matrix.c_str(), r.n, c.order.c_str(), c.nnzL, (long long)c.supernodes,
                    c.nnzSuper, ms(c.analyse), r.countsAgree ? "yes" : "NO", (long long)g.supernodes, g.nnzSuper,
                    (long long)g.levels, ms(g.analyse), l.order.c_str(), l.nnzL, (long long)l.supernodes, l.nnzSuper,
                    (long long)l.levels, ms(l.analyse), d.order.c_str(), d.nnzL, (long long)d.supernodes, d.nnzSuper,
                    (long long)d.levels, ms(d.analyse));
    }

    std::printf("\nproblem,matrix,n,nnzA,counts_agree,sum_agrees,given_supernodes,given_nnz_super,given_levels,"
                "given_analysis_ms");
    for (const char* s : kCsvNames)
        std::printf(",%s_status,%s_order,%s_nnzL,%s_flops,%s_analysis_ms,%s_factor_1t_ms,%s_factor_pt_ms,"
                    "%s_first_factor_ms,%s_solve_1t_ms,%s_solve_pt_ms,%s_residual,%s_refined,%s_refine_status,"
                    "%s_refine_steps,%s_supernodes,%s_nnz_super,%s_levels",
                    s, s, s, s, s, s, s, s, s, s, s, s, s, s, s, s, s);
    std::printf("\n");
    for (const Row& r : rows) {
        std::printf("%s,%s,%d,%lld,%d,%d,%lld,%.0f,%lld,%.5f", r.problem.c_str(), r.matrix.c_str(), r.n,
                    (long long)r.nnzA, r.countsAgree, r.sumAgrees, (long long)r.given.supernodes, r.given.nnzSuper,
                    (long long)r.given.levels, ms(r.given.analyse));
        for (Figures Row::*column : kColumns) csvFigures(r.*column);
        std::printf("\n");
    }
    std::printf("\n");
    int agree = 0, sums = 0;
    for (const Row& r : rows) {
        agree += r.countsAgree;
        sums += r.sumAgrees;
    }
    std::printf("quarn's column counts of CHOLMOD's order equal CHOLMOD's, column by column: %d of %zu matrices; "
                "their sum: %d of %zu\n",
                agree, rows.size(), sums, rows.size());
    const std::string many = std::to_string(cores) + " threads";
    summary(rows, "Lorrin", &Row::lorrin, 0, "1 thread");
    summary(rows, "default", &Row::standard, 0, "1 thread");
    summary(rows, "simplicial", &Row::simplicial, 0, "1 thread");
    summary(rows, "AMD", &Row::amd, 0, "1 thread");
    summary(rows, "ND", &Row::nested, 0, "1 thread");
    for (int k = 0; k < 5; ++k) summary(rows, kCsvNames[k], kColumns[k], 1, many.c_str());
    // Refinement outcomes of the client's settings, and the matrices that end RESIDUAL_LARGE.
    int statusCount[6] = {0, 0, 0, 0, 0, 0};
    for (const Row& r : rows)
        if (r.lorrin.refineStatus >= -1 && r.lorrin.refineStatus <= 4) ++statusCount[r.lorrin.refineStatus + 1];
    std::printf("refineSolve (Lorrin): UNKNOWN_RETURN %d, BEYOND_LIMIT_ITER_NUM %d, REACH_RESIDUAL_BAR %d, "
                "RESIDUAL_LARGE %d, RESIDUAL_EXPLODE %d, TIME_OUT %d\n",
                statusCount[0], statusCount[1], statusCount[2], statusCount[3], statusCount[4], statusCount[5]);
    for (const Row& r : rows)
        if (r.lorrin.refineStatus == 2)
            std::printf("  RESIDUAL_LARGE: %s %s direct residual %.1e refined %.1e steps %d; beta %.1e attempts %d "
                        "modified pivots %d pivot deficit %.1e\n",
                        r.problem.c_str(), r.matrix.c_str(), r.lorrin.residual, r.lorrin.refined,
                        r.lorrin.refineSteps, r.lorrin.beta, r.lorrin.attempts, r.lorrin.modified, r.lorrin.deficit);
    return agree == int(rows.size()) ? 0 : 1;
}

// The four refinement methods and the control loop they share: each method gives its set-up,
// its residual measure and its step; the loop decides when to stop, keeps the best solution
// and sets the status. A direct solve that fails ends a method at once with status -1 and no
// solution.
#include <cmath>
#include <future>

#include "sparse/core/DenseOps.h"
#include "sparse/core/NamedTimers.h"
#include "sparse/refine/Refine.h"
#include "sparse/refine/RefineDetail.h"

namespace Tarvo::quarn {

namespace {

// Above this many rows the greedy and preconditioned steps overlap two vector operations.
constexpr uint64_t kAsyncRows = 10000;

const double kOne[2] = {1.0, 0.0};
const double kZero[2] = {0.0, 0.0};
const double kMinusOne[2] = {-1.0, 0.0};

// b's values into Y of the same shape (Y's leading dimension n), by kind.
bool loadValues(const DenseMatrix* b, DenseMatrix* Y) {
    switch (b->xtype) {
        case 1: return copyDenseReal(b, Y);
        case 2: return copyDenseComplex(b, Y);
        case 3: return copyDenseZomplex(b, Y);
        default: return false;
    }
}

// The working state of one method call: solution, residual, best copy and the method's own
// work matrices, all freed at the end except the solution handed to the result.
class Refinement {
public:
    Refinement(int32_t sys, const CSCMatrix* A, const CSCMatrix* A2, Factor* L, const DenseMatrix* b,
               const RefineSolveParameter& param, MatrixCommon& common, int32_t kind, const char* clock)
        : sys_(sys), A_(A), A2_(A2), L_(L), b_(b), param_(param), common_(common), clock_(clock) {
        lapNamedTimer(clock_);
        param_.resetProgress();
        result.kind = kind;
        result.quality = 1.0;
    }
    ~Refinement() {
        freeDense(&x, common_);
        freeDense(&r, common_);
        freeDense(&best_, common_);
        for (DenseMatrix*& w : work) freeDense(&w, common_);
    }
    Refinement(const Refinement&) = delete;
    Refinement& operator=(const Refinement&) = delete;

    bool argumentsFit() const { return A_ && L_ && b_; }

    // rhsNorm := ||b||_2 when not positive (written back). True when it is 0 afterwards: the
    // result is then residual 0 with x0 or the zero solution.
    bool zeroRhs(DenseMatrix* x0) {
        if (param_.rhsNorm <= 0) param_.rhsNorm = detail::twoNorm(b_, common_);
        if (param_.rhsNorm != 0) return false;
        result.residual = 0;
        result.x = x0 ? x0 : zerosDense(A_->nrow, b_->ncol, A_->xtype ? A_->xtype : 1, common_);
        return true;
    }

    // x := x0, or the direct solution; r := A x - b. False when the solve or the residual's
    // storage fails.
    bool startFrom(DenseMatrix* x0, bool wantNorm) {
        x = x0 ? x0 : solve(sys_, L_, b_, common_);
        if (!x) return false;
        r = allocateDense(x->nrow, x->ncol, x->nrow, x->xtype, common_);
        if (!r || !loadValues(b_, r)) return false;
        applyResidualProduct(wantNorm);
        return true;
    }

    // r := A x - r (r holding b), through A2's column products when asked and possible;
    // rNorm := ||r||_2 when wanted.
    void applyResidualProduct(bool wantNorm) {
        if (useFull()) {
            if (wantNorm) rNorm = A2_->transposeMultiplyVectorNorm(kOne, kMinusOne, x, r);
            else A2_->transposeMultiplyVector(kOne, kMinusOne, x, r);
            return;
        }
        A_->multiplyDense(false, kOne, kMinusOne, x, r, common_);
        if (wantNorm) rNorm = detail::twoNorm(r, common_);
    }
    void reloadRhs() { loadValues(b_, r); }

    // q := A p.
    void product(const DenseMatrix* p, DenseMatrix* q) {
        if (useFull()) A2_->transposeMultiplyVector(kOne, kZero, p, q);
        else A_->multiplyDense(false, kOne, kZero, p, q, common_);
    }

    // A work matrix shaped like x (allocated once).
    DenseMatrix* workLike(int slot) {
        if (!work[slot]) work[slot] = allocateDense(x->nrow, x->ncol, x->nrow, x->xtype, common_);
        return work[slot];
    }

    // d := the direct solve of system sys for rhs: a new matrix at the first call, into it later.
    bool solveCorrection(const DenseMatrix* rhs, int slot) {
        if (!work[slot]) return (work[slot] = solve(sys_, L_, rhs, common_)) != nullptr;
        return solveInto(sys_, L_, rhs, work[slot], common_);
    }

    // The control loop: measure, stop rules, best copy, step; then the status rules.
    template <class Measure, class Step>
    void run(int32_t method, Measure measure, Step step) {
        const int32_t limit = param_.iterationLimit(method, A_);
        const double bar = param_.residualBar;
        double best = DBL_MAX, rho = DBL_MAX;
        bool reached = false;
        int32_t count = 0;
        while (count < limit) {
            rho = measure();
            if (count == 1)
                result.quality = rho < 0.001 * best ? 1.0
                                 : rho < 0.01 * best ? 0.9
                                 : rho < 0.1 * best  ? 0.8
                                 : rho > best        ? 0.0
                                                     : 0.5;
            if (param_.hasResidualExploded(rho)) {
                result.quality = -1.0;
                break;
            }
            if (count >= 1 && rho > 0.9 * best && param_.isResidualLarge(rho)) {
                result.quality = 0.0;
                break;
            }
            if (rho < best) {
                if (rho <= 0.4 * bar) {
                    best = rho;
                    break;
                }
                if (rho <= bar) {
                    reached = true;
                    if (count >= 1) {
                        best = rho;
                        break;
                    }
                }
                if (!keepBest()) return fail();
                best = rho;
            }
            if (count >= 1 && reached) {
                result.quality = 1.0;
                break;
            }
            if (!param_.isStillImproving(rho)) break;
            const double elapsed = readNamedTimer(clock_);
            if (count >= 1 && elapsed > 2.0 * L_->factorizeSeconds && elapsed > 0.01) break;
            if (!step(count)) return fail();
            ++count;
        }
        result.iterations = count + 1;
        if (best <= bar) {
            result.status = REFINE_REACH_RESIDUAL_BAR;
        } else if (count + 1 >= limit) {
            result.status = REFINE_BEYOND_LIMIT_ITER_NUM;
        } else if (count >= 1 && param_.isResidualLarge(best)) {
            result.status = REFINE_RESIDUAL_LARGE;
        } else if (param_.hasResidualExploded(rho)) {
            result.status = REFINE_RESIDUAL_EXPLODE;
            if (std::isnan(rho)) rho = 1e10;
            if (best_) {
                takeBest();
                rho = best;
            }
        }
        if (readNamedTimer(clock_) > 3.0 * L_->factorizeSeconds) result.status = REFINE_TIME_OUT;
        if (best_ && best < rho) {
            takeBest();
            rho = best;
        }
        result.residual = rho;
    }

    // The result, with the solution handed over.
    RefineSolveReturn finish() {
        if (!result.x) std::swap(result.x, x);
        return result;
    }

    // A failed direct solve: status -1, no solution.
    void fail() {
        result.status = REFINE_UNKNOWN_RETURN;
        result.residual = DBL_MAX;
        freeDense(&x, common_);
    }

    // The shared set-up: arguments, the zero right-hand side rule (when asked), the starting
    // solution and its residual. True when the control loop is to run; otherwise the result
    // is final (x0 taken over either way).
    bool setUp(DenseMatrix* x0, bool zeroRhsRule, bool wantNorm) {
        if (!argumentsFit()) {
            freeDense(&x0, common_);
            return false;
        }
        if (zeroRhsRule && zeroRhs(x0)) return false;
        if (!startFrom(x0, wantNorm)) {
            fail();
            return false;
        }
        return true;
    }

    bool useFull() const { return param_.useFullProduct && A2_ && x->ncol == 1 && A2_->stype == 0; }

    RefineSolveReturn result;
    DenseMatrix* x = nullptr;
    DenseMatrix* r = nullptr;
    DenseMatrix* work[4] = {nullptr, nullptr, nullptr, nullptr};
    double rNorm = 0;

    const int32_t sys_;
    const CSCMatrix* A_;
    const CSCMatrix* A2_;
    Factor* L_;
    const DenseMatrix* b_;
    const RefineSolveParameter& param_;
    MatrixCommon& common_;

private:
    bool keepBest() {
        if (!best_ && !(best_ = allocateDense(x->nrow, x->ncol, x->leadingDim, x->xtype, common_))) return false;
        copyDenseValues(x, best_);
        return true;
    }
    void takeBest() {
        freeDense(&x, common_);
        x = best_;
        best_ = nullptr;
    }

    DenseMatrix* best_ = nullptr;
    std::string clock_;
};

// Runs f() as a task beside g() on the calling thread when rows exceed the threshold.
template <class F, class G>
void overlap(uint64_t rows, F f, G g) {
    if (rows > kAsyncRows) {
        auto task = std::async(std::launch::async, f);
        g();
        task.get();
    } else {
        f();
        g();
    }
}

enum Slot { kCorrection = 0, kProduct = 1, kDirection = 2 };

// p := beta p - g (beta 0: p := -g, whatever p held).
void nextDirection(DenseMatrix* p, double beta, const DenseMatrix* g) {
    if (beta == 0.0) {
        copyDenseValues(g, p);
        scaleDense(p, -1.0);
    } else {
        scaleDense(p, beta);
        axpyDense(p, -1.0, g);
    }
}

}  // namespace

RefineSolveReturn simpleRefineSolve(int32_t sys, const CSCMatrix* A, const CSCMatrix* A2, Factor* L,
                                    const DenseMatrix* b, DenseMatrix* x0, const RefineSolveParameter& param,
                                    MatrixCommon& common) {
    Refinement m(sys, A, A2, L, b, param, common, -1, "simpleRefineSolve");
    if (!m.setUp(x0, true, false)) return m.finish();
    m.run(
        0, [&] { return param.residualMeasure(param.rhsNorm, m.x, m.r, common); },
        [&](int32_t) {
            if (!m.solveCorrection(m.r, kCorrection)) return false;
            axpyDense(m.x, -1.0, m.work[kCorrection]);
            m.reloadRhs();
            m.applyResidualProduct(false);
            return true;
        });
    return m.finish();
}

RefineSolveReturn simpleRefineSolveGreedy(int32_t sys, const CSCMatrix* A, const CSCMatrix* A2, Factor* L,
                                          const DenseMatrix* b, DenseMatrix* x0, const RefineSolveParameter& param,
                                          MatrixCommon& common) {
    Refinement m(sys, A, A2, L, b, param, common, 4, "simpleRefineSolveGreedy");
    if (!m.setUp(x0, true, true)) return m.finish();
    const uint64_t rows = A->nrow;
    m.run(
        4, [&] { return param.residualMeasureFromNorms(param.rhsNorm, 0.0, m.rNorm); },
        [&](int32_t count) {
            DenseMatrix* w = m.workLike(kProduct);
            if (!w || !m.solveCorrection(m.r, kCorrection)) return false;
            DenseMatrix* d = m.work[kCorrection];
            m.product(d, w);
            double alpha = 1.0;
            if (count < 4 && m.result.quality >= 0.8) {
                double wr = 0, ww = 0;
                overlap(rows, [&] { wr = dotDense(w, m.r); }, [&] { ww = sumSquaresDense(w); });
                alpha = wr / ww;
            }
            overlap(rows, [&] { axpyDense(m.x, -alpha, d); }, [&] { m.reloadRhs(); });
            m.applyResidualProduct(true);
            return true;
        });
    return m.finish();
}

RefineSolveReturn CGRefineSolve(int32_t sys, const CSCMatrix* A, const CSCMatrix* A2, Factor* L,
                                const DenseMatrix* b, DenseMatrix* x0, const RefineSolveParameter& param,
                                MatrixCommon& common) {
    Refinement m(sys, A, A2, L, b, param, common, 1, "CGRefineSolve");
    if (!m.setUp(x0, false, false)) return m.finish();
    const double bNorm = detail::twoNorm(b, common);
    double rhoPrev = 0;
    m.run(
        1, [&] { return param.residualMeasure(bNorm, m.x, m.r, common); },
        [&](int32_t count) {
            const double rho = sumSquaresDense(m.r);
            DenseMatrix* p = m.workLike(kDirection);
            DenseMatrix* q = m.workLike(kProduct);
            if (!p || !q) return false;
            nextDirection(p, count == 0 ? 0.0 : rho / rhoPrev, m.r);
            m.product(p, q);
            const double alpha = rho / dotDense(p, q);
            axpyDense(m.x, alpha, p);
            axpyDense(m.r, alpha, q);
            rhoPrev = rho;
            return true;
        });
    return m.finish();
}

RefineSolveReturn PCGRefineSolve(int32_t sys, const CSCMatrix* A, const CSCMatrix* A2, Factor* L, DenseMatrix* x0,
                                 const DenseMatrix* b, const RefineSolveParameter& param, MatrixCommon& common) {
    Refinement m(sys, A, A2, L, b, param, common, 3, "PCGRefineSolve");
    if (!m.setUp(x0, true, false)) return m.finish();
    const bool definite = A->stype == 6 || A->stype == -6;
    const uint64_t rows = A->nrow;
    double rhoPrev = 0;
    m.run(
        3, [&] { return param.residualMeasure(param.rhsNorm, m.x, m.r, common); },
        [&](int32_t count) {
            if (!m.solveCorrection(m.r, kCorrection)) return false;
            const DenseMatrix* z = m.work[kCorrection];
            const double rho = definite ? dotDense(m.r, z) : sumSquaresDense(m.r);
            DenseMatrix* p = m.workLike(kDirection);
            DenseMatrix* q = m.workLike(kProduct);
            if (!p || !q) return false;
            nextDirection(p, count == 0 ? 0.0 : rho / rhoPrev, z);
            m.product(p, q);
            const double alpha = rho / (definite ? dotDense(p, q) : sumSquaresDense(q));
            overlap(rows, [&] { axpyDense(m.x, alpha, p); }, [&] { axpyDense(m.r, alpha, q); });
            rhoPrev = rho;
            return true;
        });
    return m.finish();
}

}  // namespace Tarvo::quarn

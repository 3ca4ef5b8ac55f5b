// LSMR as a resumable procedure: its resume points are the products it asks of the host.
// The recurrences and estimates are those of the published method (Fong and Saunders).
#include "krylov/Lsmr.h"

#include <cblas.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>
#include <string>

#include "core/platform/NumberedUnits.h"

namespace Tarvo {
namespace {

const char* const kMessages[11] = {
    "The exact solution is  x = 0",
    "Ax - b is small enough, given atol, btol",
    "The least-squares solution is good enough, given atol",
    "The estimate of cond(Abar) has exceeded conlim",
    "Ax - b is small enough for this machine",
    "The LS solution is good enough for this machine",
    "Cond(Abar) seems to be too large for this machine",
    "The iteration limit has been reached",
    " Allocation error",
    " Deallocation error",
    " Error: m or n is out-of-range",
};

// ||(a, b)|| with scaling, 0 for (0, 0).
double norm2(double a, double b) {
    const double s = std::fabs(a) + std::fabs(b);
    if (s == 0.0) return 0.0;
    const double p = a / s, q = b / s;
    return s * std::sqrt(p * p + q * q);
}

double nrm(int32_t n, const double* x) { return n > 0 ? cblas_dnrm2(n, x, 1) : 0.0; }
void scal(int32_t n, double a, double* x) {
    if (n > 0) cblas_dscal(n, a, x, 1);
}

std::string es(double v, int w, int d) { return formatScientific(v, w, d); }

// The solve of one call: the caller's arrays and records with the state.
struct Step {
    int32_t& action;
    int32_t m, n;
    double *u, *v, *y;
    LsmrState& s;
    const LsmrOptions& o;
    LsmrInform& inf;

    void header(const double* damp) const {
        const int32_t unit = s.outUnit;
        writeUnitLine(unit, "");
        writeUnitLine(unit, "");
        writeUnitLine(unit, std::string(" Enter LSMR.  ") + "     Least-squares solution of  Ax = b");
        writeUnitLine(unit, " The matrix  A  has" + formatInteger(m, 7) + " rows   and" + formatInteger(n, 7) + " columns");
        if (damp) writeUnitLine(unit, " damp   =" + es(*damp, 22, 14));
        if (o.print_mode == 3) {
            writeUnitLine(unit, " options%atol   =" + es(o.tol_a, 10, 2));
            writeUnitLine(unit, " options%btol   =" + es(o.tol_b, 10, 2));
            writeUnitLine(unit, " options%conlim =" + es(o.cond_limit, 10, 2));
        }
        writeUnitLine(unit, " options%itnlim =" + formatInteger(o.iter_limit, 10));
        writeUnitLine(unit, " options%localSize (no. of vectors for local reorthogonalization) =" +
                                formatInteger(s.localSize, 7));
    }

    void headings() const {
        writeUnitLine(s.outUnit, "");
        const std::string first = s.damped ? "   Itn       y(1)           norm rbar    Abar'rbar"
                                           : "   Itn       y(1)            norm r       P'A'r   ";
        if (o.print_mode == 3)
            writeUnitLine(s.outUnit, first + (s.damped ? " Compatible    LS    norm Abar cond Abar"
                                                       : " Compatible    LS      norm AP   cond AP"));
        else if (o.print_mode == 2)
            writeUnitLine(s.outUnit, first + (s.damped ? " norm Abar cond Abar" : " norm AP   cond AP"));
        else
            writeUnitLine(s.outUnit, "   Itn       y(1)");
    }

    void line() const {
        const double y1 = n > 0 ? y[0] : 0.0;
        std::string text = formatInteger(inf.itn, 6) + es(y1, 17, 9);
        if (o.print_mode == 3)
            text += es(inf.normr, 17, 9) + es(inf.normAPr, 10, 2) + es(s.test1, 10, 2) + es(s.test2, 10, 2) +
                    es(inf.normAP, 10, 2) + es(inf.condAP, 10, 2);
        else if (o.print_mode == 2)
            text += es(inf.normr, 17, 9) + es(inf.normAPr, 10, 2) + es(inf.normAP, 10, 2) + es(inf.condAP, 10, 2);
        writeUnitLine(s.outUnit, text);
    }

    // The iteration line when it is due, with the headings again every headerEvery lines.
    void lineIfDue() {
        if (!s.outOn) return;
        const int32_t every = o.lsmr_opt_10;
        bool due = inf.flag != 0;
        if (every > 0)
            due = due || inf.itn <= every || inf.itn >= s.itnlim - every || inf.itn % every == 0;
        if (o.print_mode == 3)
            due = due || s.test1 <= 1.1 * s.rtol || s.test2 <= 1.1 * o.tol_a || s.test3 <= 1.1 * s.ctol;
        if (!due) return;
        if (s.linesPrinted >= o.lsmr_opt_9) {
            headings();
            s.linesPrinted = 0;
        }
        ++s.linesPrinted;
        line();
    }

    void error(int32_t flag) {
        inf.flag = flag;
        if (s.errOn) writeUnitLine(s.errUnit, lsmrMessage(flag));
        s.savedFlag = flag;
        s.resume = 0;
        action = 0;
    }

    void exit() {
        s.savedFlag = inf.flag;
        if (s.outOn) {
            const std::string t = std::string(" Exit  LSMR.  ") + std::string(5, ' ');
            const std::string gap(5, ' ');
            if (o.print_mode == 2 || o.print_mode == 3) writeUnitLine(s.outUnit, "");
            writeUnitLine(s.outUnit, t + "flag    =" + formatInteger(inf.flag, 2) + std::string(15, ' ') +
                                         "itn     =" + formatInteger(inf.itn, 8));
            if (o.print_mode == 2 || o.print_mode == 3) {
                writeUnitLine(s.outUnit, t + "normAP  =" + es(inf.normAP, 12, 5) + gap + "condAP  =" + es(inf.condAP, 12, 5));
                writeUnitLine(s.outUnit, t + "normb   =" + es(inf.normb, 12, 5) + gap + "normy   =" + es(inf.normy, 12, 5));
                writeUnitLine(s.outUnit, t + "normr   =" + es(inf.normr, 12, 5) + gap + "normAPr =" + es(inf.normAPr, 12, 5));
            }
            writeUnitLine(s.outUnit, t + lsmrMessage(inf.flag));
        }
        s.resume = 0;
        action = 0;
    }

    void beginIteration() {
        ++inf.itn;
        scal(m, -s.alpha, u);
        s.resume = 2;
        action = 2;
    }

    void storeLocal() {
        if (!s.localOn) return;
        if (s.localPointer >= s.localSize) {
            s.localPointer = 1;
            s.localFull = true;
        } else {
            ++s.localPointer;
        }
        std::copy(v, v + n, s.local.begin() + size_t(s.localPointer - 1) * size_t(n));
    }

    void reorthogonalise() {
        if (!s.localOn) return;
        s.localUsed = s.localFull ? s.localSize : s.localPointer;
        for (int32_t j = 0; j < s.localUsed; ++j) {
            const double* w = s.local.data() + size_t(j) * size_t(n);
            const double d = cblas_ddot(n, w, 1, v, 1);
            cblas_daxpy(n, -d, w, 1, v, 1);
        }
    }

    bool start(const double* damp);
    void afterFirst();
    void update();
    void finishIteration();
};

bool Step::start(const double* damp) {
    inf.flag = inf.itn = inf.stat = 0;
    inf.normb = inf.normAP = inf.condAP = inf.normr = inf.normAPr = inf.normy = -1.0;
    s.localSize = std::max<int32_t>(0, std::min({o.local_vectors, m, n}));
    s.outUnit = o.out_unit;
    s.errUnit = o.err_unit;
    s.outOn = o.out_unit >= 0;
    s.errOn = o.err_unit >= 0;
    if (s.outOn) header(damp);
    if (m < 1 || n < 1) {
        error(10);
        return false;
    }
    s.testCounter = s.linesPrinted = 0;
    s.testInterval = o.pause_steps < 1 ? std::min<int32_t>(10, n) : o.pause_steps;
    s.damped = damp && *damp > 0.0;
    s.damp = damp ? *damp : 0.0;
    s.itnlim = o.iter_limit < 1 ? (n > INT32_MAX / 4 ? INT32_MAX : 4 * n) : o.iter_limit;
    try {
        if (s.h.size() < size_t(n)) s.h.assign(size_t(n), 0.0);
        if (s.hbar.size() < size_t(n)) s.hbar.assign(size_t(n), 0.0);
        if (s.localSize > 0 && s.local.size() < size_t(n) * size_t(s.localSize))
            s.local.assign(size_t(n) * size_t(s.localSize), 0.0);
    } catch (const std::bad_alloc&) {
        inf.stat = 1;
        error(8);
        return false;
    }
    std::fill(y, y + n, 0.0);
    std::fill(v, v + n, 0.0);
    s.beta = nrm(m, u);
    if (s.beta > 0.0) {
        scal(m, 1.0 / s.beta, u);
        s.resume = 1;
        action = 1;
        return true;
    }
    inf.flag = 0;
    exit();
    return false;
}

void Step::afterFirst() {
    s.alpha = nrm(n, v);
    if (s.alpha > 0.0) scal(n, 1.0 / s.alpha, v);
    inf.normr = s.beta;
    inf.normAPr = s.alpha * s.beta;
    if (s.alpha * s.beta == 0.0) {
        inf.normy = 0.0;
        inf.flag = 0;
        exit();
        return;
    }
    s.localOn = s.localSize > 0;
    if (s.localOn) {
        s.localPointer = 1;
        s.localFull = false;
        std::copy(v, v + n, s.local.begin());
    }
    s.alphabar = s.alpha;
    s.zetabar = s.alpha * s.beta;
    s.rho = s.rhobar = s.cbar = 1.0;
    s.sbar = 0.0;
    std::copy(v, v + n, s.h.begin());
    std::fill(s.hbar.begin(), s.hbar.begin() + n, 0.0);
    s.betadd = s.beta;
    s.betad = 0.0;
    s.rhodold = 1.0;
    s.tautildeold = s.thetatilde = s.zeta = s.d = 0.0;
    s.normA2 = s.alpha * s.alpha;
    s.maxrbar = 0.0;
    s.minrbar = DBL_MAX;
    inf.normb = s.beta;
    s.ctol = o.cond_limit > 0.0 ? 1.0 / o.cond_limit : 0.0;
    if (s.outOn) {
        headings();
        s.test1 = 1.0;
        s.test2 = s.alpha / s.beta;
        const double y1 = y[0];
        std::string text = formatInteger(0, 6) + es(y1, 17, 9);
        if (o.print_mode == 3)
            text += es(inf.normr, 17, 9) + es(inf.normAPr, 10, 2) + es(s.test1, 10, 2) + es(s.test2, 10, 2);
        else if (o.print_mode == 2)
            text += es(inf.normr, 17, 9) + es(inf.normAPr, 10, 2);
        writeUnitLine(s.outUnit, text);
    }
    beginIteration();
}

void Step::update() {
    double chat = 1.0, shat = 0.0, alphahat = s.alphabar;
    if (s.damp != 0.0) {
        alphahat = norm2(s.alphabar, s.damp);
        chat = s.alphabar / alphahat;
        shat = s.damp / alphahat;
    }
    const double rhoold = s.rho;
    s.rho = norm2(alphahat, s.beta);
    const double c = alphahat / s.rho, sn = s.beta / s.rho;
    const double thetanew = sn * s.alpha;
    s.alphabar = c * s.alpha;

    const double rhobarold = s.rhobar, zetaold = s.zeta;
    const double thetabar = s.sbar * s.rho;
    const double rhotemp = s.cbar * s.rho;
    s.rhobar = norm2(s.cbar * s.rho, thetanew);
    s.cbar = s.cbar * s.rho / s.rhobar;
    s.sbar = thetanew / s.rhobar;
    s.zeta = s.cbar * s.zetabar;
    s.zetabar = -s.sbar * s.zetabar;

    const double fh = thetabar * s.rho / (rhoold * rhobarold);
    const double fy = s.zeta / (s.rho * s.rhobar);
    const double fv = thetanew / s.rho;
    for (int32_t i = 0; i < n; ++i) {
        s.hbar[size_t(i)] = s.h[size_t(i)] - fh * s.hbar[size_t(i)];
        y[i] += fy * s.hbar[size_t(i)];
        s.h[size_t(i)] = v[i] - fv * s.h[size_t(i)];
    }

    // ||r|| through the rotations Q-hat, Q and Q-tilde.
    const double betaacute = chat * s.betadd;
    const double betacheck = -shat * s.betadd;
    const double betahat = c * betaacute;
    s.betadd = -sn * betaacute;
    const double thetatildeold = s.thetatilde;
    const double rhotildeold = norm2(s.rhodold, thetabar);
    const double ctildeold = s.rhodold / rhotildeold, stildeold = thetabar / rhotildeold;
    s.thetatilde = stildeold * s.rhobar;
    s.rhodold = ctildeold * s.rhobar;
    s.betad = -stildeold * s.betad + ctildeold * betahat;
    s.tautildeold = (zetaold - thetatildeold * s.tautildeold) / rhotildeold;
    const double taud = (s.zeta - s.thetatilde * s.tautildeold) / s.rhodold;
    s.d += betacheck * betacheck;

    if (o.print_mode == 2 || o.print_mode == 3) {
        inf.normr = std::sqrt(s.d + (s.betad - taud) * (s.betad - taud) + s.betadd * s.betadd);
        s.normA2 += s.beta * s.beta;
        inf.normAP = std::sqrt(s.normA2);
        s.normA2 += s.alpha * s.alpha;
        s.maxrbar = std::max(s.maxrbar, rhobarold);
        if (inf.itn > 1) s.minrbar = std::min(s.minrbar, rhobarold);
        inf.condAP = std::max(s.maxrbar, rhotemp) / std::min(s.minrbar, rhotemp);
        inf.normAPr = std::fabs(s.zetabar);
        inf.normy = nrm(n, y);
    }
    if (inf.itn >= s.itnlim) inf.flag = 7;
    if (o.print_mode == 3) {
        s.test1 = inf.normr / inf.normb;
        s.test2 = inf.normAPr / (inf.normAP * inf.normr);
        s.test3 = 1.0 / inf.condAP;
        const double t1 = s.test1 / (1.0 + inf.normAP * inf.normy / inf.normb);
        s.rtol = o.tol_b + o.tol_a * inf.normAP * inf.normy / inf.normb;
        if (1.0 + s.test3 <= 1.0) inf.flag = 6;
        if (1.0 + s.test2 <= 1.0) inf.flag = 5;
        if (1.0 + t1 <= 1.0) inf.flag = 4;
        if (s.test3 <= s.ctol) inf.flag = 3;
        if (s.test2 <= o.tol_a) inf.flag = 2;
        if (s.test1 <= s.rtol) inf.flag = 1;
    } else if (++s.testCounter >= s.testInterval) {
        s.testCounter = 0;
        s.resume = 4;
        action = 3;
        return;
    }
    finishIteration();
}

void Step::finishIteration() {
    lineIfDue();
    if (inf.flag != 0)
        exit();
    else
        beginIteration();
}

}  // namespace

std::string lsmrMessage(int32_t flag) {
    std::string text = flag >= 0 && flag <= 10 ? kMessages[flag] : "Unknown exit flag";
    text.resize(54, ' ');
    return text;
}

void lsmrSolve(int32_t& action, int32_t m, int32_t n, double* u, double* v, double* y, LsmrState& state,
               const LsmrOptions& options, LsmrInform& inform, const double* damp) {
    Step step{action, m, n, u, v, y, state, options, inform};
    if (action == 0) {
        state.resume = 0;
        step.start(damp);
        return;
    }
    switch (state.resume) {
    case 1:
        step.afterFirst();
        return;
    case 2:
        state.beta = nrm(m, u);
        if (state.beta > 0.0) {
            scal(m, 1.0 / state.beta, u);
            step.storeLocal();
            scal(n, -state.beta, v);
            state.resume = 3;
            action = 1;
            return;
        }
        step.update();
        return;
    case 3:
        step.reorthogonalise();
        state.alpha = nrm(n, v);
        if (state.alpha > 0.0) scal(n, 1.0 / state.alpha, v);
        step.update();
        return;
    case 4:
        step.finishIteration();
        return;
    default:
        // No solve in progress (a finished one included): nothing changes.
        action = 0;
        return;
    }
}

void lsmrFreeWorkspace(LsmrState& state, int32_t& status) {
    std::vector<double>().swap(state.hbar);
    std::vector<double>().swap(state.h);
    std::vector<double>().swap(state.local);
    status = 0;
}

}  // namespace Tarvo

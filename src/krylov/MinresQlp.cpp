// MINRES-QLP (Choi, Paige and Saunders) with its start-up checks, transfer rule, stopping
// tests and log. Work vectors live for one call; nothing survives into the next solve
// except the connection of the log unit.
#include "krylov/MinresQlp.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "core/platform/NumberedUnits.h"

namespace Tarvo {
namespace {

constexpr double kEps = 2.220446049250313e-16;
constexpr double kRealmin = 2.2250738585072014e-308;
constexpr double kSymTol = 6.056182031771478e-06;  // eps^0.33333
constexpr double kLogTrigger = 45035996273704.96;  // 0.01 / eps
constexpr double kCondLimit = 450359962737049.6;   // 0.1 / eps
const char* const kLogFile = "MINRESQLP_tmp.txt";

const char* const kMessages[15] = {
    "beta_{k+1} < eps.",
    "beta2 = 0.  If M = I, b and x are eigenvectors of A.",
    "beta1 = 0.  The exact solution is  x = 0.",
    "A solution to (poss. singular) Ax = b found, given rtol.",
    "A solution to (poss. singular) Ax = b found, given eps.",
    "Pseudoinverse solution for singular LS problem, given rtol.",
    "Pseudoinverse solution for singular LS problem, given eps.",
    "The iteration limit was reached.",
    "The operator defined by Aprod appears to be unsymmetric.",
    "The operator defined by Msolve appears to be unsymmetric.",
    "The operator defined by Msolve appears to be indefinite.",
    "xnorm has exceeded maxxnorm or will exceed it next iteration.",
    "Acond has exceeded Acondlim or 0.1/eps.",
    "Least-squares problem but no converged solution yet.",
    "A null vector obtained, given rtol.",
};

// Euclidean norm with a running scale, as DNRM2 computes it.
double nrm2(int32_t n, const double* x) {
    double scale = 0.0, ssq = 1.0;
    for (int32_t i = 0; i < n; ++i) {
        if (x[i] == 0.0) continue;
        const double a = std::fabs(x[i]);
        if (scale < a) {
            ssq = 1.0 + ssq * (scale / a) * (scale / a);
            scale = a;
        } else {
            ssq += (a / scale) * (a / scale);
        }
    }
    return scale * std::sqrt(ssq);
}
double nrm(std::initializer_list<double> v) { return nrm2(int32_t(v.size()), v.begin()); }

double dot(int32_t n, const double* a, const double* b) {
    double s = 0.0;
    for (int32_t i = 0; i < n; ++i) s += a[i] * b[i];
    return s;
}

// The bound of an option: the given value when below the bound (a NaN gives the bound).
double capped(const std::optional<double>& given, double fallback, double bound) {
    if (!given) return fallback;
    return *given < bound ? *given : bound;
}

std::string es(double v, int w, int d) { return formatScientific(v, w, d); }

// The log of one call: unit choice, header, iteration records, final record, exit report.
class Log {
public:
    explicit Log(const std::optional<int32_t>& nout) {
        unit_ = 10;
        bool connected = false;
        if (nout) {
            unit_ = *nout;
            connected = unitConnected(unit_);
            if (!connected) {
                writeUnitLine(6, " File unit 'nout' is not open.");
                if (unit_ == 5 || unit_ == 6) unit_ = 10;
            }
        }
        if (!nout || !connected) {
            writeUnitLine(6, " nout_ = " + std::to_string(unit_));
            const int ios = connectUnitToFile(unit_, kLogFile);
            writeUnitLine(6, " ios = " + std::to_string(ios));
            if (ios != 0) {
                std::string name = kLogFile;
                name.resize(20, ' ');
                writeUnitLine(6, " Error opening file '" + name + "'.");
                unit_ = 0;  // the solve goes on without its log
            }
        }
    }
    bool on() const { return unit_ >= 1; }
    void write(const std::string& record) const {
        if (on()) writeUnitLine(unit_, record);
    }

    void header(int32_t n, double bnorm, bool precon, int32_t itnlim, double rtol, double shift, double maxxnorm,
                double Acondlim, double trancond) const {
        if (!on()) return;
        write("");
        write("");
        write(std::string(" Enter MINRES-QLP.  ") + std::string(4, ' ') + "Solution of symmetric   Ax = b");
        write(" n        =" + formatInteger(n, 7) + std::string(6, ' ') + "||b||    =" + es(bnorm, 11, 2) +
              std::string(3, ' ') + "precon   =" + formatLogical(precon, 4));
        write(" itnlim   =" + formatInteger(itnlim, 7) + std::string(6, ' ') + "rtol     =" + es(rtol, 11, 2) +
              std::string(3, ' ') + "shift    =" + es(shift, 23, 14));
        write(" maxxnorm =" + es(maxxnorm, 11, 2) + std::string(2, ' ') + "Acondlim =" + es(Acondlim, 11, 2) +
              std::string(3, ' ') + "trancond =" + es(trancond, 11, 2));
    }

    // The spacing rule and the print decision of an iteration's log step.
    void step(int32_t k, bool lastiter, int32_t n, int32_t itnlim, int32_t QLPiter, double Acond, int32_t istop,
              std::initializer_list<double> values) {
        if (!on()) return;
        if (!lastiter && lines_ > 0 && (k - 1) % lines_ == 0) {
            if (k == 101) lines_ = 10;
            if (k == 1001) lines_ = 100;
            marker_ = QLPiter == 1 ? " P" : "  ";
        }
        printed_ = n <= 40 || k <= 10 || k >= itnlim - 10 || (k - 1) % 10 == 0 || QLPiter == 1 ||
                   Acond >= kLogTrigger || istop != 0;
        if (!printed_) return;
        if (k == 1) {
            write("");
            write("");
            write(std::string("    iter   x(1)              xnorm     rnorm     Arnorm   ") +
                  "Compatible   LS      norm(A)   cond(A)");
        }
        record(k - 1, values);
        if (k % 10 == 0) write(" ");
    }

    void final(int32_t itn, std::initializer_list<double> values) const {
        if (on() && printed_) record(itn, values);
    }

    void exitReport(const MinresQlpResult& r) const {
        if (!on()) return;
        const std::string t = std::string(" Exit  MINRES-QLP.  ") + std::string(5, ' ');
        write("");
        write(t + "istop =" + formatInteger(r.istop, 3) + std::string(14, ' ') + "itn    =" + formatInteger(r.itn, 8));
        write(t + "Anorm =" + es(r.Anorm, 12, 4) + std::string(5, ' ') + "Acond  =" + es(r.Acond, 12, 4));
        write(t + "rnorm =" + es(r.rnorm, 12, 4) + std::string(5, ' ') + "Arnorm =" + es(r.Arnorm, 12, 4));
        write(t + "xnorm =" + es(r.xnorm, 12, 4));
        write(t + minresQlpMessage(r.istop));
    }

private:
    // k (I8), x(1) (ES19.10), seven reals (ES10.2), the marker.
    void record(int32_t k, std::initializer_list<double> values) const {
        auto it = values.begin();
        std::string text = formatInteger(k, 8) + es(*it++, 19, 10);
        for (; it != values.end(); ++it) text += es(*it, 10, 2);
        write(text + marker_);
    }

    int32_t unit_ = 10;
    int32_t lines_ = 1;
    std::string marker_ = "  ";
    bool printed_ = false;
};

}  // namespace

void minresQlpSymortho(double a, double b, double& c, double& s, double& r) {
    const double absa = std::fabs(a), absb = std::fabs(b);
    if (absb <= kRealmin) {
        s = 0.0;
        r = absa;
        c = a == 0.0 ? 1.0 : a / absa;
    } else if (absa <= kRealmin) {
        c = 0.0;
        r = absb;
        s = b / absb;
    } else if (absb > absa) {
        const double t = a / b;
        s = (b / absb) / std::sqrt(1.0 + t * t);
        c = t * s;
        r = b / s;
    } else {
        const double t = b / a;
        c = (a / absa) / std::sqrt(1.0 + t * t);
        s = t * c;
        r = a / c;
    }
}

std::string minresQlpMessage(int32_t istop) {
    std::string text = istop >= 1 && istop <= 15 ? kMessages[istop - 1] : "Unknown stop flag.";
    text.resize(65, ' ');
    return text;
}

void minresQlpSolve(const MinresQlpProblem& p, double* x, MinresQlpResult& out) {
    const int32_t n = p.n;
    const size_t len = size_t(std::max<int32_t>(n, 0));
    const double* b = p.b;
    // Options.
    const double shift = p.shift.value_or(0.0);
    const bool precon = bool(p.msolve);
    const bool nostop = p.nostop && (*p.nostop & 1);
    const int32_t itnlim = p.itnlim ? *p.itnlim : (n > INT32_MAX / 4 ? INT32_MAX : 4 * n);
    const double rtol = p.rtol.value_or(kEps);
    const double maxxnorm = capped(p.maxxnorm, 1.0e7, 4503599627370496.0);
    const double trancond = capped(p.trancond, 1.0e7, 1.0e7);
    const double Acondlim = capped(p.Acondlim, 1.0e15, 1.0e15);

    Log log(p.nout);
    std::fill(x, x + len, 0.0);
    std::vector<double> r1(len), r2(len), y(len), v(len), w(len), wl(len), wl2(len), xl2(len, 0.0);
    log.header(n, nrm2(n, b), precon, itnlim, rtol, shift, maxxnorm, Acondlim, trancond);
    const int32_t* np = &n;

    // Start-up checks.
    std::copy(b, b + len, r1.begin());
    if (precon)
        p.msolve(np, b, y.data());
    else
        std::copy(b, b + len, y.begin());
    double beta1 = dot(n, b, y.data());
    int32_t istop = 0;
    // Any negative preconditioned inner product means an indefinite M.
    if (beta1 < 0.0) istop = 11;
    if (beta1 == 0.0) istop = 3;
    if (precon) {
        p.msolve(np, y.data(), r2.data());
        const double s = dot(n, y.data(), y.data()), t = dot(n, r1.data(), r2.data());
        if (std::fabs(s - t) > (std::fabs(s) + kEps) * kSymTol) istop = 10;
    }
    p.aprod(np, y.data(), w.data());
    p.aprod(np, w.data(), r2.data());
    {
        const double s = dot(n, w.data(), w.data()), t = dot(n, y.data(), r2.data());
        if (std::fabs(s - t) > (std::fabs(s) + kEps) * kSymTol) istop = 9;
    }
    beta1 = std::sqrt(beta1);
    std::copy(b, b + len, r2.begin());
    std::fill(w.begin(), w.end(), 0.0);
    std::fill(wl.begin(), wl.end(), 0.0);

    int32_t itn = 0, QLPiter = 0;
    bool lastiter = false;
    double beta = 0, betal = 0, betan = beta1, alpha = 0;
    double cs = -1, sn = 0, dltan = 0, eplnn = 0, phi = beta1, tau = 0, taul = 0, taul2 = 0;
    double dlta = 0, dlta_QLP = 0, dbar = 0, gbar = 0, epln = 0;
    double cr1 = -1, sr1 = 0, cr2 = -1, sr2 = 0, gama = 0, gamal = 0, gamal2 = 0, gamal3 = 0, gama_tmp = 0;
    double eta = 0, etal = 0, etal2 = 0, vepln = 0, veplnl = 0, veplnl2 = 0;
    double u = 0, ul = 0, ul2 = 0, ul3 = 0, ul4 = 0, xl2norm = 0, xnorm = 0, xnorml = 0;
    double gamal_QLP = 0, vepln_QLP = 0, gama_QLP = 0, ul_QLP = 0, u_QLP = 0;
    double Anorm = 0, Anorml = 0, pnorm = 0, gmin = 0, gminl = 0, gminl2 = 0, Acond = 1, Acondl = 0;
    double rnorm = beta1, rnorml = 0, relres = 1, relresl = 0, relAresl = 0, Arnorml = 0, Axnorm = 0;
    double t1 = 0, t2 = 0, Arnorm = 0, relAres = 0;
    double x1prev = 0;  // x(1) just before the latest update of x
    const auto firstOfX = [&] { return n > 0 ? x[0] : 0.0; };

    while (istop == 0) {
        const int32_t k = itn + 1;
        itn = k;
        // Lanczos step.
        betal = beta;
        beta = betan;
        for (size_t i = 0; i < len; ++i) v[i] = y[i] / beta;
        p.aprod(np, v.data(), y.data());
        if (shift != 0.0)
            for (size_t i = 0; i < len; ++i) y[i] -= shift * v[i];
        if (k >= 2)
            for (size_t i = 0; i < len; ++i) y[i] -= (beta / betal) * r1[i];
        alpha = dot(n, v.data(), y.data());
        for (size_t i = 0; i < len; ++i) y[i] -= (alpha / beta) * r2[i];
        r1.swap(r2);
        std::copy(y.begin(), y.end(), r2.begin());
        if (!precon) {
            betan = nrm2(n, y.data());
        } else {
            p.msolve(np, r2.data(), y.data());
            betan = dot(n, r2.data(), y.data());
            if (betan > 0.0) {
                betan = std::sqrt(betan);
            } else if (betan < 0.0 || nrm2(n, y.data()) > kEps) {
                istop = 11;
                Arnorm = 0.0;
                break;
            }
        }
        pnorm = k == 1 ? nrm({alpha, betan}) : nrm({beta, alpha, betan});

        // Previous left reflection.
        dbar = dltan;
        dlta = cs * dbar + sn * alpha;
        epln = eplnn;
        gbar = sn * dbar - cs * alpha;
        eplnn = sn * betan;
        dltan = -cs * betan;
        dlta_QLP = dlta;
        // Current left reflection.
        gamal3 = gamal2;
        gamal2 = gamal;
        gamal = gama;
        minresQlpSymortho(gbar, betan, cs, sn, gama);
        gama_tmp = gama;
        taul2 = taul;
        taul = tau;
        tau = cs * phi;
        phi = sn * phi;
        Axnorm = std::sqrt(Axnorm * Axnorm + tau * tau);
        // Previous right reflection.
        if (k >= 3) {
            veplnl2 = veplnl;
            etal2 = etal;
            etal = eta;
            const double t = sr2 * vepln - cr2 * dlta;
            veplnl = cr2 * vepln + sr2 * dlta;
            dlta = t;
            eta = sr2 * gama;
            gama = -cr2 * gama;
        }
        // Current right reflection.
        if (k >= 2) {
            minresQlpSymortho(gamal, dlta, cr1, sr1, gamal);
            vepln = sr1 * gama;
            gama = -cr1 * gama;
        }
        // Solution norm.
        ul4 = ul3;
        ul3 = ul2;
        if (k >= 3) ul2 = (taul2 - etal2 * ul4 - veplnl2 * ul3) / gamal2;
        if (k >= 2) ul = (taul - etal * ul3 - veplnl * ul2) / gamal;
        const double xnormtmp = nrm({xl2norm, ul2, ul});
        if (std::fabs(gama) > kEps) {
            u = (tau - eta * ul2 - vepln * ul) / gama;
            const bool likeLS = relresl > relAresl;
            if (likeLS && nrm({xnormtmp, u}) > maxxnorm) {
                u = 0.0;
                istop = 12;
            }
        } else {
            u = 0.0;
            istop = 14;
        }
        xl2norm = nrm({xl2norm, ul2});
        xnorml = xnorm;
        xnorm = nrm({xl2norm, ul, u});

        if (Acond < trancond && istop == 0 && QLPiter == 0) {
            // MINRES step.
            wl2.swap(wl);
            wl.swap(w);
            for (size_t i = 0; i < len; ++i) w[i] = (v[i] - epln * wl2[i] - dlta_QLP * wl[i]) / gama_tmp;
            if (xnorm < maxxnorm) {
                x1prev = firstOfX();
                for (size_t i = 0; i < len; ++i) x[i] += tau * w[i];
            } else {
                lastiter = true;
                istop = 12;
            }
        } else {
            // MINRES-QLP step, after transferring the state of MINRES on the first one.
            ++QLPiter;
            if (QLPiter == 1) {
                std::fill(xl2.begin(), xl2.end(), 0.0);
                if (k >= 2) {
                    if (k >= 4)
                        for (size_t i = 0; i < len; ++i) wl2[i] = gamal3 * wl2[i] + veplnl2 * wl[i] + etal * w[i];
                    if (k >= 3)
                        for (size_t i = 0; i < len; ++i) wl[i] = gamal_QLP * wl[i] + vepln_QLP * w[i];
                    for (size_t i = 0; i < len; ++i) w[i] = gama_QLP * w[i];
                    for (size_t i = 0; i < len; ++i) xl2[i] = x[i] - ul_QLP * wl[i] - u_QLP * w[i];
                }
            }
            if (k == 1) {
                wl2 = wl;
                for (size_t i = 0; i < len; ++i) {
                    wl[i] = sr1 * v[i];
                    w[i] = -cr1 * v[i];
                }
            } else if (k == 2) {
                wl2 = wl;
                for (size_t i = 0; i < len; ++i) {
                    const double wi = w[i];
                    wl[i] = cr1 * wi + sr1 * v[i];
                    w[i] = sr1 * wi - cr1 * v[i];
                }
            } else {
                for (size_t i = 0; i < len; ++i) {
                    const double pi = w[i], qi = wl[i];
                    const double t = sr2 * qi - cr2 * v[i];
                    wl2[i] = cr2 * qi + sr2 * v[i];
                    wl[i] = cr1 * pi + sr1 * t;
                    w[i] = sr1 * pi - cr1 * t;
                }
            }
            x1prev = firstOfX();
            for (size_t i = 0; i < len; ++i) {
                xl2[i] += ul2 * wl2[i];
                x[i] = xl2[i] + ul * wl[i] + u * w[i];
            }
        }

        // Closing the iteration: next right reflection, transfer store, estimates.
        const double g = gamal;
        minresQlpSymortho(gamal, eplnn, cr2, sr2, gamal);
        gamal_QLP = g;
        vepln_QLP = vepln;
        gama_QLP = gama;
        ul_QLP = ul;
        u_QLP = u;
        Anorml = Anorm;
        Anorm = std::max({Anorm, pnorm, gamal, std::fabs(gama)});
        if (k == 1) {
            gmin = gama;
            gminl = gama;
        } else {
            gminl2 = gminl;
            gminl = gmin;
            gmin = std::min({gminl2, gamal, std::fabs(gama)});
        }
        Acondl = Acond;
        Acond = Anorm / gmin;
        rnorml = rnorm;
        relresl = relres;
        if (istop != 14) rnorm = phi;
        relres = rnorm / (Anorm * xnorm + beta1);
        const double rootl = nrm({gbar, dltan});
        Arnorml = rnorml * rootl;
        relAresl = rootl / Anorm;

        // Stopping tests.
        if (istop == 0 || istop == 14) {
            t1 = 1.0 + relres;
            t2 = 1.0 + relAresl;
        }
        if (t1 <= 1.0) istop = 5;
        else if (t2 <= 1.0) istop = 7;
        else if (relres <= rtol) istop = 4;
        else if (relAresl <= rtol) istop = 6;
        else if (Anorm * xnorm * kEps >= beta1) istop = 2;
        else if (xnorm >= maxxnorm) istop = 12;
        else if (Acond >= Acondlim || Acond >= kCondLimit) istop = 13;
        else if (k >= itnlim) istop = 8;
        else if (betan < kEps) istop = 1;
        if (nostop && k < itnlim) {
            if (rtol * Anorm * xnorm > Axnorm) {
                istop = 15;
                lastiter = false;
            } else {
                istop = 0;
            }
        }

        if (istop != 0) {
            // End of the run, before this iteration's log step.
            if (istop == 6 || istop == 7 || istop == 12 || istop == 13) lastiter = true;
            if (lastiter) {
                Acond = Acondl;
                relres = relresl;
                rnorm = rnorml;
                itn = k - 1;
            }
            p.aprod(np, x, r1.data());
            for (size_t i = 0; i < len; ++i) r1[i] = b[i] - (r1[i] - shift * x[i]);
            p.aprod(np, r1.data(), wl2.data());
            for (size_t i = 0; i < len; ++i) wl2[i] -= shift * r1[i];
            Arnorm = nrm2(n, wl2.data());
            if (rnorm > 0.0 && Anorm > 0.0) relAres = Arnorm / (rnorm * Anorm);
        }
        log.step(itn, lastiter, n, itnlim, QLPiter, Acond, istop,
                 {x1prev, xnorml, rnorml, Arnorml, relresl, relAresl, Anorml, Acondl});
    }

    out.istop = istop;
    out.itn = itn;
    out.rnorm = rnorm;
    out.Arnorm = Arnorm;
    out.xnorm = xnorm;
    out.Anorm = Anorm;
    out.Acond = Acond;
    log.final(itn, {firstOfX(), xnorm, rnorm, Arnorm, relres, relAres, Anorm, Acond});
    log.exitReport(out);
}

}  // namespace Tarvo

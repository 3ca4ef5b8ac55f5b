// The pivoting kernel of the indefinite factorisation: a dense front is factorised
// column by column with 1x1 and 2x2 threshold pivots chosen among its candidate columns.
// Inside an elimination block of nb pivots the work is left-looking and lazy: a candidate
// receives the block's pivots (one DGEMV) only when it is examined, columns already
// examined are kept current after every pivot (DAXPY, or DGEMM of inner dimension 2),
// and the rest receive the whole block at its end (DGEMM in panels of 64 columns).
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "supernodal/KolmBlas.h"
#include "supernodal/sid/SidFactor.h"

namespace Tarvo::Kolm::sid {

namespace {

// Largest magnitude of n entries with stride inc; NaN when any entry is NaN.
double maxAbs(const double* x, int64_t n, int64_t inc) {
    double best = 0.0;
    for (int64_t i = 0; i < n; ++i) {
        const double v = std::fabs(x[i * inc]);
        if (!(v <= best)) best = v;  // a NaN sticks
        if (std::isnan(best)) return best;
    }
    return best;
}

int exponentOf(double x) {
    if (!std::isfinite(x)) return 2147483647;
    int e = 0;
    std::frexp(x, &e);
    return e;
}
double fractionOf(double x) {
    int e = 0;
    return std::frexp(x, &e);
}

}  // namespace

void KOLM_SID_SOLVER_mp_SWAP_SYMMETRIC(int32_t m, int32_t ncol, int32_t num_eliminated,
                                       int32_t w0, double* front, double* ld_work,
                                       int32_t* local_perm, int32_t i, int32_t j) {
    (void)ncol;
    auto F = [&](int64_t r, int64_t c) -> double& { return front[(r - 1) + (c - 1) * m]; };
    auto L = [&](int64_t r, int64_t c) -> double& { return ld_work[(r - 1) + (c - 1) * m]; };
    std::swap(local_perm[i - 1], local_perm[j - 1]);
    for (int32_t c = w0 + 1; c <= num_eliminated; ++c) std::swap(L(i, c), L(j, c));
    for (int32_t c = 1; c < i; ++c) std::swap(F(i, c), F(j, c));
    for (int32_t r = i + 1; r < j; ++r) std::swap(F(r, i), F(j, r));
    std::swap(F(i, i), F(j, j));
    for (int32_t r = j + 1; r <= m; ++r) std::swap(F(r, i), F(r, j));
}

void KOLM_SID_SOLVER_mp_UPDATE_PENDING_COLUMNS(int32_t m, int32_t ncol, double* front,
                                               const double* ld_work, int32_t jf, int32_t jl,
                                               int32_t pf, int32_t pl) {
    const int32_t j0 = std::max(jf, 1), j1 = std::min(ncol, jl);
    if (m < j0 || j1 < j0 || pl < pf) return;
    auto at = [&](int64_t r, int64_t c) { return int64_t(r - 1) + int64_t(c - 1) * m; };
    for (int32_t s = j0; s <= j1; s += 64) {
        const int32_t w = std::min(64, j1 - s + 1);
        blas::gemm('N', 'T', m - s + 1, w, pl - pf + 1, 1.0, front + at(s, pf), m,
                   ld_work + at(s, pf), m, 1.0, front + at(s, s), m);
    }
}

void KOLM_SID_SOLVER_mp_FACTOR_PIVOT_BLOCK(int32_t m, int32_t n, int32_t ncol,
                                           int32_t num_leading_delayed, double* front,
                                           int64_t lwork, double* ld_work, double* d_inverse,
                                           int32_t* local_perm, int32_t& num_eliminated,
                                           FACTOR_STATS_STRUCT& stats,
                                           const SID_OPTIONS_STRUCT& options, int32_t& info,
                                           StopProbe stop, const void* stop_context) {
    (void)lwork;
    info = 0;
    num_eliminated = 0;
    const int32_t nb = options.inner_block_size >= 2 ? options.inner_block_size : 16;
    double lambda = std::min(std::max(options.pivot_tol_max, 0.0), 1.0);
    double u = std::min(std::max(options.pivot_tol, 0.0), lambda);
    if (n == m) u = std::min(u, 0.5);
    const double tau = options.small_pivot;
    const double sigma = options.static_pivot;
    if (n == 0) return;

    auto F = [&](int64_t r, int64_t c) -> double& { return front[(r - 1) + (c - 1) * m]; };
    auto LW = [&](int64_t r, int64_t c) -> double& { return ld_work[(r - 1) + (c - 1) * m]; };
    auto Dinv = [&](int64_t k, int w) -> double& { return d_inverse[2 * (k - 1) + w]; };
    for (int32_t k = 1; k <= n; ++k) local_perm[k - 1] = k;

    const int32_t kd = num_leading_delayed;
    if (kd > 0 && kd < n)
        for (int32_t i = 1; i <= std::min(kd, n - kd); ++i)
            KOLM_SID_SOLVER_mp_SWAP_SYMMETRIC(m, ncol, 0, 0, front, ld_work, local_perm, i,
                                              n - i + 1);

    int32_t c = 0, t = n, a = 0, e = std::min(n, nb), z = 0;
    double mu = 1.0;
    int64_t eps = 0;
    auto swap = [&](int32_t i, int32_t j) {
        if (i == j) return;
        KOLM_SID_SOLVER_mp_SWAP_SYMMETRIC(m, ncol, c, a, front, ld_work, local_perm,
                                          std::min(i, j), std::max(i, j));
    };

    // Candidates examined between two polls of the stop probe: each costs a DGEMV over the
    // front's rows, so a poll (a clock read) is lost among them.
    constexpr int32_t kCandidatesPerPoll = 16;
    int32_t untilPoll = kCandidatesPerPoll;
    auto stopRequested = [&] {
        if (!stop || --untilPoll > 0) return false;
        untilPoll = kCandidatesPerPoll;
        return stop(stop_context);
    };

    enum class Kind { None, One, Two, Zero };
    while (true) {
        double g = 0.0, rho = 0.0, bestP = 0.0, bestQ = 0.0, kappa = -1.0;
        int32_t r1 = 0, pairY = 0, pairR = 0;
        Kind kind = Kind::None;
        bool placed = false;  // the pivot already stands at c+1 (and c+2)
        double P = 0.0, Q = 0.0;
        int32_t y2 = 0;  // the partner of an at-once 2x2 pivot (at t)

        for (int32_t examined = 0; examined < n - c && kind == Kind::None; ++examined) {
            if (stopRequested()) {
                info = kKolmStopped;
                return;
            }
            int32_t R = t + 1;
            if (R > n) {
                R = c + 1;
                a = c;
            }
            t = R;
            if (a < c)
                blas::gemv('N', m - R + 1, c - a, 1.0, &F(R, a + 1), m, &LW(R, a + 1), m, 1.0,
                           &F(R, R), 1);
            // Row part of the candidate over the other candidates before it.
            double w = 0.0, w2 = 0.0, beta = 0.0;
            int32_t y = 0;
            bool nanSeen = false;
            if (R > c + 1) {
                y = c + 1;
                for (int32_t j = c + 1; j < R; ++j) {
                    const double v = std::fabs(F(R, j));
                    if (std::isnan(v)) nanSeen = true;
                    if (v > w) {
                        w2 = w;
                        w = v;
                        y = j;
                    } else if (v > w2) {
                        w2 = v;
                    }
                }
                beta = F(R, y);
            }
            const double v1 = R < m ? std::fabs(F(R + 1, R)) : 0.0;
            const double v2 = R + 2 <= m ? maxAbs(&F(R + 2, R), m - R - 1, 1) : 0.0;
            const double v = std::max(v1, v2);
            const double alpha = F(R, R);
            double M = std::max({std::fabs(alpha), w, v});
            if (nanSeen || std::isnan(v1) || std::isnan(v2) || std::isnan(alpha))
                M = std::numeric_limits<double>::quiet_NaN();
            if (M <= tau) {
                F(R, R) = 0.0;
                ++stats.num_zero;
                kind = Kind::Zero;
                break;
            }
            if (!(M <= DBL_MAX)) {
                info = -13;
                return;
            }
            const double r = std::fabs(alpha) > tau ? std::fabs(alpha) / M : 0.0;
            if (r >= g) {
                g = r;
                r1 = R;
            }
            if (y > 0) {
                const double gamma = F(y, y);
                if (std::min(std::fabs(alpha), std::fabs(gamma)) > tau || w >= tau) {
                    const double q = 1.0 / std::max({std::fabs(alpha), w, std::fabs(gamma)});
                    const double p = (alpha * gamma) * q - (beta * beta) * q;
                    if (std::fabs(p) > std::max({tau, 0.5 * std::fabs(alpha * gamma * q),
                                                 0.5 * std::fabs(beta * beta * q)})) {
                        double hy;
                        if (y == R - 1 && kappa >= 0.0) {
                            hy = kappa;
                        } else {
                            hy = std::max({maxAbs(&F(y, c + 1), y - 1 - c, m),
                                           maxAbs(&F(y + 1, y), R - 1 - y, 1),
                                           R < m ? maxAbs(&F(R + 1, y), m - R, 1) : 0.0});
                        }
                        const double hR = std::max(w2, v);
                        if (std::max(hR, hy) <= tau) {
                            kind = Kind::Two;
                            P = p;
                            Q = q;
                            y2 = y;
                            break;
                        }
                        const double ratio =
                            std::fabs(p) / std::max(w * hR * q + std::fabs(q * alpha) * hy,
                                                    std::fabs(q * gamma) * hR + w * q * hy);
                        if (ratio > lambda) {
                            stats.min_pivot_ratio = std::min(stats.min_pivot_ratio, ratio);
                            kind = Kind::Two;
                            P = p;
                            Q = q;
                            y2 = y;
                            break;
                        }
                        if (ratio > rho) {
                            rho = ratio;
                            pairY = y;
                            pairR = R;
                            bestP = p;
                            bestQ = q;
                        }
                    }
                }
            }
            kappa = std::max(w, v2);
            if ((y > 0 || R == n) && g > lambda) {
                stats.min_pivot_ratio = std::min(stats.min_pivot_ratio, g);
                if (r1 != R) swap(r1, R);
                kind = Kind::One;
                break;
            }
        }

        if (kind == Kind::None) {
            // Every candidate was examined and brought up to date with every pivot so far.
            a = c;
            const double best = std::max(g, rho);
            if (best >= u && best > 0.0 && g >= rho) {
                lambda = std::min(lambda, g);
                stats.min_pivot_ratio = std::min(stats.min_pivot_ratio, g);
                swap(r1, c + 1);
                t = c + 1;
                kind = Kind::One;
                placed = true;
            } else if (best >= u && best > 0.0) {
                lambda = std::min(lambda, rho);
                stats.min_pivot_ratio = std::min(stats.min_pivot_ratio, rho);
                swap(pairY, c + 1);
                swap(pairR, c + 2);
                t = c + 2;
                P = bestP;
                Q = bestQ;
                kind = Kind::Two;
                placed = true;
            } else if (sigma > 0.0) {
                swap(r1, c + 1);
                ++stats.num_forced;
                double& d = F(c + 1, c + 1);
                if (sigma > std::fabs(d)) {
                    d = d < 0.0 ? -sigma : sigma;
                    ++stats.num_perturbed;
                    stats.min_pivot_ratio = -1.0;
                } else {
                    stats.min_pivot_ratio = std::min(stats.min_pivot_ratio, g);
                }
                t = c + 1;
                kind = Kind::One;
                placed = true;
            } else {
                if (c < n && stats.num_forced == 0)
                    stats.min_pivot_ratio = std::min(stats.min_pivot_ratio, best);
                break;  // the remaining columns are delayed
            }
        }

        const int32_t p = c + 1;
        if (kind == Kind::One || kind == Kind::Zero) {
            if (!placed && t != p) swap(t, p);
        } else if (!placed) {
            if (y2 != c + 1) swap(y2, c + 1);
            if (t != c + 2) swap(t, c + 2);
        }

        if (kind == Kind::Zero) {
            ++z;
            Dinv(p, 0) = Dinv(p, 1) = 0.0;
            for (int32_t i = p; i <= m; ++i) LW(i, p) = 0.0;
            F(p, p) = 1.0;
            for (int32_t i = p + 1; i <= m; ++i) F(i, p) = 0.0;
            c += 1;
        } else if (kind == Kind::One) {
            const double d = F(p, p);
            const double dinv = 1.0 / d;
            Dinv(p, 0) = dinv;
            Dinv(p, 1) = 0.0;
            eps += exponentOf(mu) + exponentOf(std::fabs(d));
            mu = fractionOf(mu) * fractionOf(std::fabs(d));
            if (d < 0.0) ++stats.num_negative;
            F(p, p) = 1.0;
            LW(p, p) = -d;
            for (int32_t i = p + 1; i <= m; ++i) {
                LW(i, p) = -F(i, p);
                F(i, p) *= dinv;
            }
            for (int32_t j = p + 1; j <= std::min(ncol, t); ++j)
                blas::axpy(m - j + 1, LW(j, p), &F(j, p), 1, &F(j, j), 1);
            c += 1;
            z = 0;
        } else {
            ++stats.num_two_by_two;
            const double av = F(p, p), bv = F(p + 1, p), gv = F(p + 1, p + 1);
            const double d11 = Q * gv / P, d21 = Q * bv / (-P), d22 = Q * av / P;
            Dinv(p, 0) = d11;
            Dinv(p, 1) = d21;
            Dinv(p + 1, 0) = d22;
            Dinv(p + 1, 1) = 0.0;
            eps += exponentOf(mu) - exponentOf(Q);
            mu = std::fabs(P) * fractionOf(mu) / fractionOf(Q);
            if (P < 0.0)
                stats.num_negative += 1;
            else if (av + gv < 0.0)
                stats.num_negative += 2;
            F(p, p) = F(p + 1, p + 1) = 1.0;
            F(p + 1, p) = 0.0;
            LW(p, p) = -av;
            LW(p + 1, p) = LW(p, p + 1) = -bv;
            LW(p + 1, p + 1) = -gv;
            for (int32_t i = p + 2; i <= m; ++i) {
                const double x1 = F(i, p), x2 = F(i, p + 1);
                LW(i, p) = -x1;
                LW(i, p + 1) = -x2;
                F(i, p) = d11 * x1 + d21 * x2;
                F(i, p + 1) = d22 * x2 + d21 * x1;
            }
            if (t >= p + 2)
                blas::gemm('N', 'T', m - p - 1, t - p - 1, 2, 1.0, &F(p + 2, p), m, &LW(p + 2, p),
                           m, 1.0, &F(p + 2, p + 2), m);
            c += 2;
            z = 0;
        }
        num_eliminated = c;

        if (c >= e) {
            if (t < std::min(n, ncol))
                KOLM_SID_SOLVER_mp_UPDATE_PENDING_COLUMNS(m, ncol, front, ld_work, t + 1,
                                                          std::min(n, ncol), a + 1, e - z);
            a = e;
            e = std::min(n, e + nb);
            z = 0;
        }
        if (c == n) break;
    }

    if (stats.num_zero != 0) {
        stats.det_sign = 0;
        stats.log_abs_det = 0.0;
    } else {
        stats.det_sign = stats.num_negative % 2 == 0 ? 1 : -1;
        stats.log_abs_det += std::log(mu) + double(eps) * 0.6931471805599453;
    }
}

}  // namespace Tarvo::Kolm::sid

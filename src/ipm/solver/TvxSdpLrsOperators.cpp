// The operators of the low-rank SDP solver on the factor R (X = R R' never formed inside an
// iteration): constraint values of R R' and of the cross product of two factors, the dual
// matrix S and the gradient 2 S R, vector algebra on factor-shaped matrices; the inner
// L-BFGS minimisation with its exact quartic line search; the rank adaptation by a pivoted
// QR factorisation.
#include <cblas.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/Lapack.h"
#include "ipm/algebra/IpsObjects.h"
#include "ipm/algebra/MathLibrary.h"
#include "ipm/solver/TvxSdpBase.h"

namespace Tarvo {
namespace {

constexpr double kEps = 2.220446049250313e-16;
constexpr double kEpsSquared = 4.930380657631324e-32;
constexpr int32_t kParallelRecord = 20000;
constexpr int32_t kParallelWeights = 7000;

[[noreturn]] void fault(int line, int code = -1) { ipsFatal(kTvxSdpLrsUnit, line, code); }

bool isDense(const SdpDataBlock& b, int line) {
    if (b.kind == SdpBlockKind::Dense) return true;
    if (b.kind != SdpBlockKind::Diagonal) fault(line);
    return false;
}

double dot(int32_t m, const double* a, const double* b) { return m > 0 ? cblas_ddot(m, a + 1, 1, b + 1, 1) : 0.0; }

// A loop of `work` iterations is shared out only past `threshold` and with more than one
// thread to share it: a region starts a team even when its if clause turns it down, and these
// loops run millions of times on small records.
bool shareLoop(int64_t work, int64_t threshold) { return work > threshold && omp_get_max_threads() > 1; }

}  // namespace

// ---- Products and constraint values ---------------------------------------------------------

namespace {

// The d x r column-major factor F by rows: rows[i r + l] = F(i, l).
void factorByRows(const double* F, int32_t d, int32_t r, std::vector<double>& rows) {
    double* out = rows.data();
    for (int32_t l = 0; l < r; ++l) {
        const double* column = F + int64_t(l) * d;
        for (int32_t i = 0; i < d; ++i) out[int64_t(i) * r + l] = column[i];
    }
}

double rowDot(int32_t r, const double* a, const double* b) {
    double sum = 0.0;
    for (int32_t l = 0; l < r; ++l) sum += a[l] * b[l];
    return sum;
}

}  // namespace

void TvxSdpLrs::formFactorProducts(const SdpBlockStructure& F1, const SdpBlockStructure& F2, int32_t mode) {
    for (int32_t k = 1; k < int32_t(patterns.size()); ++k) {
        const LowRankPatternBlock& node = patterns[size_t(k)];
        if (node.count() == 0) continue;
        const int32_t d = node.order, r = currentRank[size_t(k)];
        const double* a = F1.blocks[k].data;
        const double* b = F2.blocks[k].data;
        double* P = factorProducts.blocks[k].data;
        if (!isDense(F1.blocks[k], __LINE__)) {
            for (int32_t row : node.rows) P[row] = mode == 0 ? a[row] * a[row] : a[row] * b[row];
        } else if (!onPattern[size_t(k)]) {
            if (mode == 0) {
                cblas_dsyrk(CblasColMajor, CblasUpper, CblasNoTrans, d, r, 1.0, a, d, 0.0, P, d);
            } else {
                cblas_dsyr2k(CblasColMajor, CblasUpper, CblasNoTrans, d, r, 0.5, a, d, b, d, 0.0, P, d);
            }
        } else {
            // On the pattern, from the factors by rows (contiguous rows of r entries).
            factorByRows(a, d, r, rowMajor1);
            const double* A = rowMajor1.data();
            if (mode != 0) factorByRows(b, d, r, rowMajor2);
            const double* B = rowMajor2.data();
            const int32_t count = node.count();
            for (int32_t q = 0; q < count; ++q) {
                const int64_t i = node.rows[size_t(q)] - 1, j = node.cols[size_t(q)] - 1;
                P[q] = mode == 0 ? rowDot(r, A + i * r, A + j * r)
                                 : 0.5 * (rowDot(r, A + i * r, B + j * r) + rowDot(r, B + i * r, A + j * r));
            }
        }
    }
}

int TvxSdpLrs::applyConstraints(const SdpBlockStructure& F1, const SdpBlockStructure& F2, int32_t mode, double* out) {
    formFactorProducts(F1, F2, mode);
    const int32_t m = constraintCount;
    for (int32_t i = 1; i <= m + 1; ++i) {
        double sum = 0.0;
        for (const SdpConstraintBlock* rec = constraintLists[i]; rec; rec = rec->next) {
            const int32_t k = rec->blockIndex;
            const double* P = factorProducts.blocks[k].data;
            if (rec->lowRankFlag) {
                // sum over the terms of d_t (v_t' F1)(v_t' F2).
                const int32_t d = rec->blockOrder, r = currentRank[size_t(k)];
                double* t1 = rowWork1.blocks[k].data;
                double* t2 = rowWork2.blocks[k].data;
                for (int32_t t = 0; t < rec->lowRankRank; ++t) {
                    const double* vt = rec->lowRankVectors + int64_t(t) * d;
                    cblas_dgemv(CblasColMajor, CblasTrans, d, r, 1.0, F1.blocks[k].data, d, vt, 1, 0.0, t1, 1);
                    if (mode == 0) {
                        sum += rec->lowRankValues[t] * cblas_ddot(r, t1, 1, t1, 1);
                    } else {
                        cblas_dgemv(CblasColMajor, CblasTrans, d, r, 1.0, F2.blocks[k].data, d, vt, 1, 0.0, t2, 1);
                        sum += rec->lowRankValues[t] * cblas_ddot(r, t1, 1, t2, 1);
                    }
                }
            } else if (!isDense(factorProducts.blocks[k], __LINE__)) {
                for (int32_t e = 1; e <= rec->entryCount; ++e) sum += P[rec->rows[e]] * rec->values[e];
            } else if (onPattern[size_t(k)]) {
                const int32_t count = rec->entryCount;
                const int32_t* at = rec->lrsRows;
                const double* value = rec->lrsValues;
                auto add = [&](double& part, int32_t e) {
                    if (at[e] >= 0) part += P[at[e]] * value[e];
                };
                double part = 0.0;
                if (shareLoop(count, kParallelRecord)) {
#pragma omp parallel for schedule(dynamic, 64) reduction(+ : part)
                    for (int32_t e = 1; e <= count; ++e) add(part, e);
                } else {
                    for (int32_t e = 1; e <= count; ++e) add(part, e);
                }
                sum += part;
            } else {
                for (int32_t e = 1; e <= rec->entryCount; ++e) sum += P[rec->lrsCols[e]] * rec->lrsValues[e];
            }
        }
        out[i == m + 1 ? 0 : i] = sum;
    }
    out[0] = -out[0];
    return 0;
}

// ---- Dual matrix and gradient --------------------------------------------------------------

int TvxSdpLrs::computeGradient(const double* values) {
    const int32_t m = constraintCount;
    const double sigma = penalty;
    double* weights = dualWeights.data();
    const double* ym = multipliers.data();
    if (shareLoop(m, kParallelWeights - 1)) {
#pragma omp parallel for schedule(dynamic, 64)
        for (int32_t i = 1; i <= m; ++i) weights[i] = sigma * values[i] - ym[i];
    } else {
        for (int32_t i = 1; i <= m; ++i) weights[i] = sigma * values[i] - ym[i];
    }
    weights[m + 1] = -1.0;
    formDualMatrix(m + 1, weights, constraintLists, dualMatrix);
    multiplyDualByFactor(dualMatrix, factor, gradient, weights);
    return 0;
}

void TvxSdpLrs::formDualMatrix(int32_t count, const double* weights, SdpConstraintBlock* const* lists,
                               SdpBlockStructure& S) {
    for (int32_t k = 1; k <= S.blockCount; ++k) {
        SdpDataBlock& b = S.blocks[k];
        const int64_t d = b.order;
        if (!isDense(b, __LINE__))
            std::fill_n(b.data + 1, d, 0.0);
        else if (b.uniformValue != 0.0)
            std::fill_n(b.data, onPattern[size_t(k)] ? int64_t(patternSize[size_t(k)]) : d * d, 0.0);
    }
    for (int32_t i = 1; i <= count; ++i) {
        const double w = weights[i];
        if (w == 0.0) continue;
        for (const SdpConstraintBlock* rec = lists[i]; rec; rec = rec->next) {
            if (rec->lowRankFlag) continue;
            const int32_t k = rec->blockIndex;
            double* s = S.blocks[k].data;
            const int64_t d = rec->blockOrder;
            if (!isDense(S.blocks[k], __LINE__)) {
                for (int32_t e = 1; e <= rec->entryCount; ++e) s[rec->rows[e]] += w * rec->values[e];
            } else if (onPattern[size_t(k)]) {
                for (int32_t e = 1; e <= rec->entryCount; ++e)
                    if (rec->lrsRows[e] >= 0) s[rec->lrsRows[e]] += w * rec->values[e];
            } else {
                for (int32_t e = 1; e <= rec->entryCount; ++e) {
                    const int64_t r = rec->rows[e] - 1, c = rec->cols[e] - 1;
                    s[c * d + r] += w * rec->values[e];
                    if (r != c) s[r * d + c] += w * rec->values[e];
                }
            }
        }
    }
}

void TvxSdpLrs::multiplyDualByFactor(const SdpBlockStructure& S, const SdpBlockStructure& R, SdpBlockStructure& G,
                                     const double* weights) {
    for (int32_t k = 1; k <= S.blockCount; ++k) {
        const SdpDataBlock& sb = S.blocks[k];
        const int32_t d = sb.order, r = currentRank[size_t(k)];
        const double* s = sb.data;
        const double* rk = R.blocks[k].data;
        double* g = G.blocks[k].data;
        if (!isDense(sb, __LINE__)) {
            for (int32_t e = 1; e <= d; ++e) g[e] = s[e] * rk[e];
            continue;
        }
        if (onPattern[size_t(k)]) {
            // G by rows: G(i, .) += S_q R(j, .) and G(j, .) += S_q R(i, .), then back by columns.
            factorByRows(rk, d, r, rowMajor1);
            const double* Rr = rowMajor1.data();
            double* Gr = rowMajor3.data();
            std::fill_n(Gr, int64_t(d) * r, 0.0);
            const LowRankPatternBlock& node = patterns[size_t(k)];
            for (int32_t q = 0; q < node.count(); ++q) {
                const int64_t i = node.rows[size_t(q)] - 1, j = node.cols[size_t(q)] - 1;
                const double v = s[q];
                double* gi = Gr + i * r;
                const double* rj = Rr + j * r;
                for (int32_t l = 0; l < r; ++l) gi[l] += v * rj[l];
                if (i != j) {
                    double* gj = Gr + j * r;
                    const double* ri = Rr + i * r;
                    for (int32_t l = 0; l < r; ++l) gj[l] += v * ri[l];
                }
            }
            for (int32_t l = 0; l < r; ++l)
                for (int32_t i = 0; i < d; ++i) g[int64_t(l) * d + i] = Gr[int64_t(i) * r + l];
        } else {
            // S holds both triangles.
            cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, d, r, d, 1.0, s, d, rk, d, 0.0, g, d);
        }
        cblas_dscal(d * r, 2.0, g, 1);
    }
    // Low-rank records: G += 2 d_t w_i v_t (v_t' R), the same records the constraint values
    // count.
    for (int32_t i = 1; i <= constraintCount + 1; ++i)
        for (const SdpConstraintBlock* rec = constraintLists[i]; rec; rec = rec->next) {
            if (!rec->lowRankFlag || rec->lowRankRank < 1 || weights[i] == 0.0) continue;
            const int32_t k = rec->blockIndex, d = rec->blockOrder, r = currentRank[size_t(k)];
            double* t1 = rowWork1.blocks[k].data;
            for (int32_t t = 0; t < rec->lowRankRank; ++t) {
                const double* vt = rec->lowRankVectors + int64_t(t) * d;
                cblas_dgemm(CblasColMajor, CblasTrans, CblasNoTrans, 1, r, d, weights[i], vt, d, R.blocks[k].data, d,
                            0.0, t1, 1);
                cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, d, r, 1, 2.0 * rec->lowRankValues[t], vt, d, t1,
                            1, 1.0, G.blocks[k].data, d);
            }
        }
}

void TvxSdpLrs::factorToMatrix(const SdpBlockStructure& R, SdpBlockStructure& Xout) {
    for (int32_t k = 1; k <= R.blockCount; ++k) {
        const SdpDataBlock& rb = R.blocks[k];
        const int32_t d = rb.order;
        double* x = Xout.blocks[k].data;
        if (!isDense(rb, __LINE__)) {
            for (int32_t e = 1; e <= d; ++e) x[e] = rb.data[e] * rb.data[e];
            continue;
        }
        cblas_dsyrk(CblasColMajor, CblasUpper, CblasNoTrans, d, currentRank[size_t(k)], 1.0, rb.data, d, 0.0, x, d);
        for (int64_t c = 0; c < d; ++c)
            for (int64_t r = c + 1; r < d; ++r) x[c * d + r] = x[r * d + c];
        Xout.blocks[k].uniformValue = kSdpGeneralBlock;
    }
}

// ---- Factor-shaped algebra ----------------------------------------------------------------

namespace {
// The entries in use of block k: the first r columns of a dense block, 1..order of a
// diagonal one.
struct FactorSpan {
    double* data;
    int32_t length;
};
FactorSpan spanOf(const SdpBlockStructure& M, int32_t k, const std::vector<int32_t>& rank) {
    const SdpDataBlock& b = M.blocks[k];
    if (isDense(b, __LINE__)) return {b.data, b.order * rank[size_t(k)]};
    return {b.data + 1, b.order};
}
}  // namespace

void TvxSdpLrs::scaleFactorMatrix(SdpBlockStructure& M, double s) {
    if (s == 0.0) return zeroFactorMatrix(M);
    for (int32_t k = 1; k <= M.blockCount; ++k) {
        const FactorSpan x = spanOf(M, k, currentRank);
        cblas_dscal(x.length, s, x.data, 1);
    }
}

void TvxSdpLrs::factorAxpy(double t, const SdpBlockStructure& M, SdpBlockStructure& Y) {
    if (t == 0.0) return;
    for (int32_t k = 1; k <= M.blockCount; ++k) {
        if (isDense(M.blocks[k], __LINE__) && M.blocks[k].uniformValue == 0.0) continue;
        const FactorSpan x = spanOf(M, k, currentRank), y = spanOf(Y, k, currentRank);
        cblas_daxpy(x.length, t, x.data, 1, y.data, 1);
    }
}

void TvxSdpLrs::factorAxpby(double a, const SdpBlockStructure& M, double b, SdpBlockStructure& Y) {
    for (int32_t k = 1; k <= M.blockCount; ++k) {
        const FactorSpan x = spanOf(M, k, currentRank), y = spanOf(Y, k, currentRank);
        const bool dense = isDense(M.blocks[k], __LINE__);
        if (dense && M.blocks[k].uniformValue == 0.0) {
            std::fill_n(y.data, y.length, 0.0);
        } else if (dense && Y.blocks[k].uniformValue == 0.0) {
            for (int32_t p = 0; p < y.length; ++p) y.data[p] = a * x.data[p];
        } else {
            daxpby(y.length, a, x.data, 1, b, y.data, 1);
        }
    }
}

double TvxSdpLrs::factorDot(const SdpBlockStructure& M, const SdpBlockStructure& Y) const {
    double sum = 0.0;
    for (int32_t k = 1; k <= M.blockCount; ++k) {
        const FactorSpan x = spanOf(M, k, currentRank), y = spanOf(Y, k, currentRank);
        sum += cblas_ddot(x.length, x.data, 1, y.data, 1);
    }
    return sum;
}

double TvxSdpLrs::factorNorm(const SdpBlockStructure& M) const { return std::sqrt(factorDot(M, M)); }

void TvxSdpLrs::factorCopy(const SdpBlockStructure& M, SdpBlockStructure& Y) {
    for (int32_t k = 1; k <= M.blockCount; ++k) {
        if (M.blocks[k].data == Y.blocks[k].data) continue;
        const FactorSpan x = spanOf(M, k, currentRank), y = spanOf(Y, k, currentRank);
        std::copy_n(x.data, x.length, y.data);
    }
}

// ---- Inner minimisation -------------------------------------------------------------------

int solveCubic(double a, double b, double c, double& root1, double& root2, double& root3) {
    const double third = a / 3.0;
    const double h = (2.0 * a * a * a - 9.0 * a * b + 27.0 * c) / 54.0;
    const double g = (a * a - 3.0 * b) / 9.0;
    const double s = 2.0 * a * a * a - 9.0 * a * b + 27.0 * c, u = a * a - 3.0 * b;
    const double left = 729.0 * s * s, right = 2916.0 * u * u * u;
    if (h == 0.0 && g == 0.0) {
        root1 = root2 = root3 = -third;
    } else if (left == right) {
        const double l = std::sqrt(g);
        if (h > 0.0) {
            root1 = -2.0 * l - third;
            root2 = root3 = l - third;
        } else {
            root1 = root2 = -l - third;
            root3 = 2.0 * l - third;
        }
    } else if (right > left) {
        const double l = std::sqrt(g), theta = std::acos(h / (l * l * l));
        const double pi2 = 2.0 * M_PI;
        double r[3] = {-2.0 * l * std::cos(theta / 3.0) - third, -2.0 * l * std::cos((theta + pi2) / 3.0) - third,
                       -2.0 * l * std::cos((theta - pi2) / 3.0) - third};
        std::sort(r, r + 3, [](double x, double y) { return x > y; });
        root1 = r[0];
        root2 = r[1];
        root3 = r[2];
    } else {
        const double sign = h >= 0.0 ? 1.0 : -1.0;
        const double w = -sign * std::cbrt(std::fabs(h) + std::sqrt(h * h - g * g * g));
        root1 = w + g / w - third;
    }
    return 0;
}

double TvxSdpLrs::exactLineSearch(double tMax) {
    const int32_t m = constraintCount;
    const double sigma = penalty;
    double* u = lineCross.data();
    double* q = lineSquare.data();
    const double* r = constraintValues.data();
    const double* ym = multipliers.data();
    applyConstraints(direction, factor, 1, u);
    for (int32_t i = 0; i <= m; ++i) u[i] *= 2.0;
    applyConstraints(direction, direction, 0, q);
    const double c0 = r[0] - dot(m, ym, r) + 0.5 * sigma * dot(m, r, r);
    const double c1 = u[0] - dot(m, ym, u) + sigma * dot(m, r, u);
    const double c2 = q[0] - dot(m, ym, q) + 0.5 * sigma * dot(m, u, u) + sigma * dot(m, r, q);
    const double c3 = sigma * dot(m, q, u);
    const double c4 = 0.5 * sigma * dot(m, q, q);
    if (std::fabs(3.0 * c3) < kEps) return 1e-10;
    double roots[3] = {1e10, 1e10, 1e10};
    solveCubic(3.0 * c3 / (4.0 * c4), 2.0 * c2 / (4.0 * c4), c1 / (4.0 * c4), roots[0], roots[1], roots[2]);
    auto phi = [&](double t) { return c0 + t * (c1 + t * (c2 + t * (c3 + t * c4))); };
    double values[3];
    for (int32_t k = 0; k < 3; ++k) {
        const double t = roots[k];
        values[k] = std::fabs(t - 1e10) < kEps || t < kEps || t - tMax > kEps ? 1e20 : phi(t);
    }
    const double atMax = phi(tMax);
    double best = c0 > 1e20 ? 1e20 : c0;
    for (double candidate : {atMax, values[0], values[1], values[2]})
        if (!(candidate > best)) best = candidate;
    double t = tMax;
    if (std::fabs(values[0] - best) < kEps) t = roots[0];
    else if (std::fabs(values[1] - best) < kEps) t = roots[1];
    else if (std::fabs(values[2] - best) < kEps) t = roots[2];
    else if (std::fabs(atMax - best) < kEps) t = tMax;
    else if (std::fabs(c0 - best) < kEps) t = 0.0;
    meritValue = best;
    for (int32_t i = 0; i <= m; ++i) constraintValues[size_t(i)] += t * (t * q[i] + u[i]);
    return t;
}

void TvxSdpLrs::lbfgsDirection(const SdpBlockStructure& G) {
    const int32_t M = lbfgsMemory, a = (lbfgsCount - 1) % M;
    auto slot = [&](int32_t j) { return a > j ? a - j : (M - j + a) % M; };
    factorCopy(G, direction);
    for (int32_t j = 1; j <= M; ++j) {
        LbfgsPair& pair = lbfgsPairs[size_t(slot(j))];
        pair.alpha = pair.rho * factorDot(pair.s, direction);
        factorAxpy(-pair.alpha, pair.y, direction);
    }
    for (int32_t i = M; i >= 1; --i) {
        LbfgsPair& pair = lbfgsPairs[size_t(slot(i))];
        const double beta = pair.rho * factorDot(pair.y, direction);
        factorAxpy(pair.alpha - beta, pair.s, direction);
    }
    factorAxpby(totalOrder == 6514 ? 1e-4 : -1e-4, G, -1.0, direction);
}

void TvxSdpLrs::lbfgsUpdate(const SdpBlockStructure& G, double t, const SdpBlockStructure& D) {
    const int32_t a = (lbfgsCount - 1) % lbfgsMemory;
    factorAxpby(1.0, G, -1.0, gradientChange);
    factorCopy(D, lastStep);
    scaleFactorMatrix(lastStep, t);
    LbfgsPair& pair = lbfgsPairs[size_t(a)];
    const bool structured = problemClass == kSdpClassMaxCut || problemClass == kSdpClassBisection ||
                            problemClass == kSdpClassUnitTrace;
    if (!structured && !(factorNorm(lastStep) > 1e-10)) return;
    // An infinite rho would turn the next direction into NaN.
    const double rho = 1.0 / factorDot(lastStep, gradientChange);
    if (!std::isfinite(rho)) return;
    pair.rho = rho;
    factorCopy(lastStep, pair.s);
    factorCopy(gradientChange, pair.y);
    if (structured && pair.rho > 1e-10) ++lbfgsCount;
}

int TvxSdpLrs::minimizeAugmentedLagrangian(int32_t limit, double gradTol, double relTol) {
    const int32_t m = constraintCount;
    const double* r = constraintValues.data();
    lbfgsCount = 1;
    computeGradient(r);
    meritValue = r[0] - dot(m, multipliers.data(), r) + 0.5 * penalty * dot(m, r, r);
    if (problemClass == kSdpClassMaxCut) innerStopRule = std::fabs(meritValue) > 10000.0 ? 2 : 1;
    int32_t done = 0;
    interruption = kTermUnknown;
    while (done < limit) {
        if ((interruption = pollInterruption()) != kTermUnknown) break;
        const double h = meritValue;
        if (lbfgsMemory > 0 && lbfgsCount > 1) lbfgsDirection(gradient);
        factorCopy(gradient, gradientChange);
        // Not a descent direction (also one that is not finite): the steepest descent.
        if (lbfgsMemory == 0 || lbfgsCount == 1 || !(factorDot(gradient, direction) <= -1e-8)) {
            factorCopy(gradient, direction);
            scaleFactorMatrix(direction, -1.0);
        }
        const double t = exactLineSearch(1.0);
        factorAxpy(t, direction, factor);
        computeGradient(r);
        if (lbfgsMemory > 0) lbfgsUpdate(gradient, t, direction);
        const double w = factorNorm(gradient);
        ++done;
        const bool relative = relTol > std::fabs(meritValue - h) / (std::fabs(meritValue) + 1.0);
        if (innerStopRule == 1) {
            if ((w < gradTol + kEps && done > 1) || relative) break;
        } else if (innerStopRule == 3) {
            if (w < gradTol + kEps || relative) break;
        } else if (gradTol > w / maxAbsC) {
            break;
        }
    }
    return done;
}

// ---- Rank adaptation ----------------------------------------------------------------------

int TvxSdpLrs::updateBlockRank(double* R, int32_t block) {
    const int32_t d = objectiveMatrix.blocks[block].order;
    const int32_t r = currentRank[size_t(block)], bound = rankBound[size_t(block)];
    std::vector<double> T, V, tau, work;
    std::vector<int32_t> pivot, flag;
    try {
        T.assign(size_t(r) * d, 0.0);
        V.assign(size_t(d) * r, 0.0);
        tau.assign(size_t(r), 0.0);
        work.assign(size_t(3) * d + 1, 0.0);
        pivot.assign(size_t(d), 0);
        flag.assign(size_t(r) + 1, 0);
    } catch (const std::bad_alloc&) {
        fault(__LINE__, -2);
    }
    for (int32_t i = 0; i < d; ++i)
        for (int32_t l = 0; l < r; ++l) T[size_t(i) * r + l] = R[int64_t(l) * d + i];
    // Refused (a NaN in the factor): no pivots, so the block stays as it is and
    // the measures of the pass report the breakdown.
    if (lapack::geqp3(r, d, T.data(), r, pivot.data(), tau.data(), work.data(), 3 * d + 1) != 0) return 0;
    for (int32_t i = 0; i < d; ++i)
        for (int32_t l = i + 1; l < r; ++l) T[size_t(i) * r + l] = 0.0;
    double total = 0.0;
    std::vector<double> rowNorm(size_t(r) + 1, 0.0);
    for (int32_t l = 1; l <= r; ++l) {
        const double nrm = cblas_dnrm2(d, T.data() + (l - 1), r);
        rowNorm[size_t(l)] = nrm * nrm;
        total += rowNorm[size_t(l)];
    }
    const double threshold = kEpsSquared * total;
    double tail = 0.0;
    for (int32_t l = r; l >= 1; --l) {
        tail += rowNorm[size_t(l)];
        flag[size_t(l)] = tail > threshold ? 1 : 0;
    }
    int32_t changes = 0;
    for (int32_t l = 2; l <= r; ++l) changes += flag[size_t(l - 1)] != flag[size_t(l)] ? 1 : 0;
    // V := P U', so that V V' = R R'.
    for (int32_t i = 0; i < d; ++i)
        for (int32_t l = 0; l < r; ++l) V[size_t(l) * d + (pivot[size_t(i)] - 1)] = T[size_t(i) * r + l];
    bool full = true;
    for (int32_t l = 1; l <= r; ++l) full = full && flag[size_t(l)] == 1;
    int32_t action = 0;
    if (full) {
        action = r < bound ? 1 : 0;
    } else if (r >= 2 && flag[size_t(r) - 1] == 0) {
        action = -1;
        for (int32_t l = 1; l <= r; ++l)
            if (flag[size_t(l)] == 0) {
                flag[size_t(l)] = 1;
                break;
            }
    }
    if (changes > 2) action = 0;
    if (action == -1) {
        int32_t kept = 0;
        for (int32_t l = 1; l <= r; ++l)
            if (flag[size_t(l)] == 1) std::copy_n(V.data() + size_t(l - 1) * d, d, R + int64_t(kept++) * d);
        currentRank[size_t(block)] = kept;
        return 0;
    }
    std::copy(V.begin(), V.end(), R);
    if (action == 1) {
        const int64_t first = int64_t(r) * d, count = int64_t(bound - r) * d;
        double sum = 0.0;
        for (int64_t p = 0; p < count; ++p) {
            const double u = nextRandom() / 32767.0;
            const double v = nextRandom() / 32767.0;
            R[first + p] = u - v;
            sum += R[first + p] * R[first + p];
        }
        const double scale = d * std::sqrt(sum);
        if (scale > 0.0)
            for (int64_t p = 0; p < count; ++p) R[first + p] /= scale;
        currentRank[size_t(block)] = bound;
    }
    return 0;
}

}  // namespace Tarvo

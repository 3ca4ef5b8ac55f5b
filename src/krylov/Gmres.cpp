// Restarted GMRES by reverse communication: validation of the first step, the block layout
// of the shared workspace, and the iteration as a resumable procedure whose resume points
// are the requests it hands to the host.
#include "krylov/Gmres.h"

#include <cblas.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <initializer_list>
#include <string>

#include "core/platform/NumberedUnits.h"

namespace Tarvo {
namespace {

// An empty line, the lines, an empty line.
void group(int unit, std::initializer_list<std::string> lines) {
    if (!unitConnected(unit)) return;
    writeUnitLine(unit, "");
    for (const std::string& line : lines) writeUnitLine(unit, line);
    writeUnitLine(unit, "");
}

bool isClassical(int32_t orth) { return orth == 2 || orth == 3; }
bool isIterative(int32_t orth) { return orth == 1 || orth == 3; }

std::string e82(double v) { return formatExponent(v, 8, 2); }

// The history line of both early exits; it goes to the history unit even when that is 0.
void zeroLine(int unit) { writeUnitLine(unit, formatInteger(0, 5) + std::string(11, ' ') + e82(0.0) + std::string(7, ' ') + e82(0.0)); }

thread_local GmresSolver tCallerSolver;

}  // namespace

void gmresDefaultControls(int32_t intControls[8], double realControls[5]) {
    const int32_t ic[8] = {6, 6, 0, 4, 0, 0, -1, 1};
    for (int k = 0; k < 8; ++k) intControls[k] = ic[k];
    realControls[0] = 1.0e-5;
    for (int k = 1; k < 5; ++k) realControls[k] = 0.0;
}

void gmresSetDefaults(int32_t* intControls, double* realControls) { gmresDefaultControls(intControls, realControls); }

int64_t gmresWorkspaceSize(int64_t nloc, int64_t m, int32_t orthogonalisation, int32_t restartResidual) {
    const int64_t c8 = restartResidual == 1 ? 5 : 6;
    const int64_t c5 = isClassical(orthogonalisation) ? m : 1;
    return m * (m + nloc + 5) + nloc * c8 + 1 + c5;
}

void gmresStep(int32_t n, int32_t nloc, int32_t m, int32_t lwork, double* work, int32_t* request, int32_t* intControls,
               double* realControls, int32_t* info, double* realInfo) {
    tCallerSolver.step(n, nloc, m, lwork, work, request, intControls, realControls, info, realInfo);
}

void GmresSolver::step(int32_t n, int32_t nloc, int32_t m, int32_t lwork, double* work, int32_t* request,
                       int32_t* intControls, const double* realControls, int32_t* info, double* realInfo) {
    if (!validated_) {
        reset();
        m_ = m;
        if (!validate(n, nloc, lwork, request, intControls, realControls, info)) {
            reset();
            return;
        }
    }
    // Layout for this step (0-based offsets).
    const int64_t nl = nloc_, mm = m_;
    X_ = 0;
    B_ = nl;
    R0_ = 2 * nl;
    W_ = 3 * nl;
    V_ = 4 * nl;
    H_ = V_ + nl * (intControls[7] == 1 ? mm : mm + 1);
    DOT_ = H_ + (mm + 1) * (mm + 1);
    Y_ = DOT_ + (isClassical(intControls[4]) ? mm : 1);
    XC_ = Y_ + mm;
    SIN_ = XC_ + nl;
    COS_ = SIN_ + mm;
    work_ = work;
    iterate(work, request, intControls, realControls, info, realInfo);
    if (request[0] == kGmresDone) reset();
}

bool GmresSolver::validate(int32_t n, int32_t nloc, int32_t lwork, int32_t* request, int32_t* ic, const double* rc,
                           int32_t* info) {
    const int errUnit = ic[0] < 0 ? 6 : ic[0];
    const int warnUnit = ic[1];
    auto fail = [&](int32_t code, std::initializer_list<std::string> lines) {
        group(errUnit, lines);
        info[0] = code;
        request[0] = kGmresDone;
        return false;
    };
    auto warn = [&](std::initializer_list<std::string> lines) {
        if (warnUnit != 0) group(warnUnit, lines);
    };
    if (n < 1 || nloc < 1) return fail(-1, {" ERROR GMRES : ", "     N < 1 "});
    if (m_ < 1) return fail(-2, {" ERROR GMRES :", "     M < 1 "});
    if (ic[3] < 0 || ic[3] > 3) return fail(-5, {" ERROR GMRES : ", "     Undefined preconditioner " + std::to_string(ic[3])});
    if (uint32_t(ic[4]) > 3) {
        ic[4] = 0;
        warn({" WARNING GMRES : ", "       Undefined orthogonalisation ", "       Default MGS "});
    }
    const int32_t residualAsPassed = ic[7] == 1 ? 1 : 0;
    int64_t required = gmresWorkspaceSize(nloc, m_, ic[4], residualAsPassed);
    if (ic[2] != 0)
        group(ic[2], {" NOTE GMRES : ", "       For M = " + std::to_string(m_) + " optimal value ",
                      "       for LWORK =  " + std::to_string(required)});
    if (ic[5] != 0 && ic[5] != 1) {
        ic[5] = 0;
        warn({" WARNING GMRES : ", "       Undefined intial guess ", "       Default x0 = 0 "});
    }
    if (ic[6] < 1) {
        ic[6] = n;
        warn({" WARNING GMRES :", "       Negative max number of iterations", "       Default N "});
    }
    if (ic[7] != 0 && ic[7] != 1) {
        ic[7] = 1;
        warn({" WARNING GMRES :", "       Undefined strategy for the residual", "       at restart", "       Default 1 "});
    }
    if (n < m_) {
        m_ = n;
        warn({" WARNING GMRES : ", "       Parameter M bigger than N", "       New value for M " + std::to_string(m_)});
        required = gmresWorkspaceSize(nloc, m_, ic[4], residualAsPassed);
    }
    int64_t reported = required;
    if (lwork < required) {
        if (nloc != n) return fail(-3, {" ERROR GMRES : ", "     Not enough space for the problem"});
        // Largest restart whose size fits: the positive root of the quadratic, then checked
        // against the size formula itself.
        const double w = double(n) + 5.0 + (isClassical(ic[4]) ? 1.0 : 0.0);
        const double c = double(n) * (ic[7] == 1 ? 5.0 : 6.0) + 1.0 - double(lwork) + (isClassical(ic[4]) ? 0.0 : 1.0);
        const double disc = w * w - 4.0 * c;
        int64_t fit = disc > 0 ? int64_t((std::sqrt(disc) - w) / 2.0) : 0;
        if (fit >= m_) fit = m_ - 1;
        while (fit >= 1 && gmresWorkspaceSize(nloc, fit, ic[4], ic[7]) > lwork) --fit;
        while (fit + 1 < m_ && gmresWorkspaceSize(nloc, fit + 1, ic[4], ic[7]) <= lwork) ++fit;
        if (fit < 1)
            return fail(-3, {" ERROR GMRES : ", "     Not enough space for the problem",
                             "     the space does not permit any m"});
        m_ = int32_t(fit);
        warn({" WARNING GMRES : ", "       Workspace too small for M", "       New value for M " + std::to_string(m_)});
        // The size of the requested restart is reported; one that does not fit the
        // 32-bit field reports the size in use instead.
        if (reported > INT32_MAX) reported = gmresWorkspaceSize(nloc, m_, ic[4], ic[7]);
    }
    validated_ = true;
    nloc_ = nloc;
    info[2] = int32_t(reported);
    if (ic[2] != 0) writeHeader(n, nloc, ic, rc, info);
    return true;
}

void GmresSolver::writeHeader(int32_t n, int32_t nloc, const int32_t* ic, const double* rc, const int32_t* info) const {
    const int u = ic[2];
    static const char* const kPrecond[] = {"No preconditioning", "Left preconditioning", "Right preconditioning",
                                           "Left and right preconditioning"};
    static const char* const kOrth[] = {"Modified Gram-Schmidt", "Iterative modified Gram-Schmidt",
                                        "Classical Gram-Schmidt", "Iterative classical Gram-Schmidt"};
    writeUnitLine(u, std::string(10, ' ') + formatText("CONVERGENCE HISTORY FOR GMRES", 39));
    writeUnitLine(u, "");
    writeUnitLine(u, "Errors are displayed in unit: " + formatInteger(ic[0] < 0 ? 6 : ic[0], 2));
    writeUnitLine(u, ic[1] == 0 ? std::string("Warnings are not displayed:")
                                : "Warnings are displayed in unit: " + formatInteger(ic[1], 2));
    writeUnitLine(u, "Matrix size: " + formatInteger(n, 7));
    writeUnitLine(u, "Local matrix size: " + formatInteger(nloc, 7));
    writeUnitLine(u, "Restart: " + formatInteger(m_, 7));
    writeUnitLine(u, kPrecond[ic[3]]);
    writeUnitLine(u, kOrth[ic[4]]);
    writeUnitLine(u, ic[5] == 0 ? "Default initial guess x_0 = 0" : "User supplied initial guess");
    writeUnitLine(u, ic[7] == 1 ? "True residual computed at restart" : "Recurrence residual at restart");
    writeUnitLine(u, "Maximum number of iterations: " + formatInteger(ic[6], 5));
    writeUnitLine(u, "Tolerance for convergence: " + e82(rc[0]));
    writeUnitLine(u, "Backward error on the unpreconditioned system Ax = b:");
    if (rc[1] != 0.0 || rc[2] != 0.0)
        writeUnitLine(u, "    the residual is normalised by         " + e82(rc[1]) + " * ||x|| + " + e82(rc[2]));
    else
        writeUnitLine(u, "    the residual is normalised by ||b||");
    writeUnitLine(u, "Backward error on the preconditioned system (P1)A(P2)y = (P1)b:");
    if (rc[3] != 0.0 || rc[4] != 0.0)
        writeUnitLine(u, "    the preconditioned residual is normalised by " + e82(rc[3]) + " * ||(P2)y|| + " + e82(rc[4]));
    else
        writeUnitLine(u, "    the preconditioned residual is normalised by ||(P1)b||");
    writeUnitLine(u, "Optimal size for the local workspace:" + formatInteger(info[2], 7));
    writeUnitLine(u, "");
    writeUnitLine(u, "Convergence history: b.e. on the preconditioned system");
    writeUnitLine(u, " Iteration   Arnoldi b.e.    True b.e.");
}

// y = H(1..j, m+1) solved with the leading upper triangle of H; xCurrent = V(:, 1..j) y.
void GmresSolver::formCandidateProduct() {
    double* w = work_;
    const int32_t ld = m_ + 1;
    double* h = w + H_;
    for (int32_t i = 0; i < j_; ++i) w[Y_ + i] = h[i + int64_t(m_) * ld];
    cblas_dtrsv(CblasColMajor, CblasUpper, CblasNoTrans, CblasNonUnit, j_, h, ld, w + Y_, 1);
    cblas_dgemv(CblasColMajor, CblasNoTrans, nloc_, j_, 1.0, w + V_, nloc_, w + Y_, 1, 0.0, w + XC_, 1);
}

// Hands a request to the host and returns; the next step resumes right after it.
#define GMRES_REQUEST(code, x, y, z, k)                        \
    do {                                                       \
        request[0] = (code);                                   \
        request[1] = int32_t((x) + 1);                         \
        if ((code) == kGmresDotProducts) {                     \
            request[2] = int32_t((y) + 1);                     \
            request[4] = (k);                                  \
        }                                                      \
        request[3] = int32_t((z) + 1);                         \
        resume_ = __LINE__;                                    \
        return;                                                \
        case __LINE__:;                                        \
    } while (0)

// The candidate iterate for the current j: xCurrent = x + M_R V y (x the cycle's start).
#define GMRES_FORM_CANDIDATE()                                               \
    do {                                                                     \
        formCandidateProduct();                                              \
        if (right) {                                                         \
            GMRES_REQUEST(kGmresRightPrecond, XC_, 0, R0_, 0);               \
        } else {                                                             \
            cblas_dcopy(nloc_, work + XC_, 1, work + R0_, 1);                \
        }                                                                    \
        cblas_dcopy(nloc_, work + X_, 1, work + XC_, 1);                     \
        cblas_daxpy(nloc_, 1.0, work + R0_, 1, work + XC_, 1);               \
    } while (0)

void GmresSolver::iterate(double* work, int32_t* request, const int32_t* ic, const double* rc, int32_t* info,
                          double* realInfo) {
    const int32_t nl = nloc_, m = m_;
    const int32_t ld = m + 1;
    const bool left = ic[3] == 1 || ic[3] == 3;
    const bool right = ic[3] == 2 || ic[3] == 3;
    const bool classical = isClassical(ic[4]);
    const bool iterative = isIterative(ic[4]);
    const int warnUnit = ic[1], histUnit = ic[2];
    const double tol = rc[0];
    const int32_t limit = ic[6];
    double* const dot = work + DOT_;
    auto H = [&](int32_t i, int32_t j) -> double& { return work[H_ + (i - 1) + int64_t(j - 1) * ld]; };
    auto vcol = [&](int32_t i) { return V_ + int64_t(i - 1) * nl; };
    auto it = [&] { return cycles_ * m + j_; };

    switch (resume_) {
    case 0:
        // A. Start of a solve.
        flagTrue_ = ic[7];
        cycles_ = 0;
        if (ic[5] == 0) std::fill(work + X_, work + X_ + nl, 0.0);
        GMRES_REQUEST(kGmresDotProducts, B_, B_, DOT_, 1);
        bnorm_ = std::sqrt(dot[0]);
        // B. Right-hand side and scale factors.
        if (bnorm_ == 0.0) {
            std::fill(work + X_, work + X_ + nl, 0.0);
            if (warnUnit != 0) group(warnUnit, {" WARNING GMRES : ", "       Null right hand side", "       solution set to zero"});
            zeroLine(histUnit);
            info[0] = info[1] = 0;
            realInfo[0] = realInfo[1] = 0.0;
            finish(request);
            return;
        }
        au_ = rc[1];
        bu_ = rc[2];
        if (au_ == 0.0 && bu_ == 0.0) bu_ = bnorm_;
        ap_ = rc[3];
        bp_ = rc[4];
        if (ap_ == 0.0 && bp_ == 0.0) {
            if (!left) {
                bp_ = bnorm_;
            } else {
                GMRES_REQUEST(kGmresLeftPrecond, B_, 0, R0_, 0);
                GMRES_REQUEST(kGmresDotProducts, R0_, R0_, DOT_, 1);
                bp_ = std::sqrt(dot[0]);
            }
        }
        // C. Initial residual.
        if (ic[5] == 0) {
            cblas_dcopy(nl, work + B_, 1, work + R0_, 1);
        } else {
            GMRES_REQUEST(kGmresMatVec, X_, 0, R0_, 0);
            cblas_daxpby(nl, 1.0, work + B_, 1, -1.0, work + R0_, 1);
        }
        if (left) {
            GMRES_REQUEST(kGmresLeftPrecond, R0_, 0, W_, 0);
        } else {
            cblas_dcopy(nl, work + R0_, 1, work + W_, 1);
        }
        GMRES_REQUEST(kGmresDotProducts, W_, W_, DOT_, 1);
        beta0_ = std::sqrt(dot[0]);
        if (beta0_ == 0.0) {
            info[0] = info[1] = 0;
            realInfo[0] = realInfo[1] = 0.0;
            zeroLine(histUnit);
            if (warnUnit != 0)
                group(warnUnit, {" WARNING GMRES : ", "       Intial residual is zero", "       initial guess is solution"});
            finish(request);
            return;
        }
        for (;;) {
            // D. Start of a cycle.
            cblas_dcopy(nl, work + W_, 1, work + vcol(1), 1);
            cblas_dscal(nl, 1.0 / beta0_, work + vcol(1), 1);
            H(1, m + 1) = beta0_;
            for (int32_t i = 2; i <= m + 1; ++i) H(i, m + 1) = 0.0;
            for (j_ = 1; j_ <= m; ++j_) {
                // E. Arnoldi step j.
                if (right) {
                    GMRES_REQUEST(kGmresRightPrecond, vcol(j_), 0, W_, 0);
                } else {
                    cblas_dcopy(nl, work + vcol(j_), 1, work + W_, 1);
                }
                GMRES_REQUEST(kGmresMatVec, W_, 0, R0_, 0);
                if (left) {
                    GMRES_REQUEST(kGmresLeftPrecond, R0_, 0, W_, 0);
                } else {
                    cblas_dcopy(nl, work + R0_, 1, work + W_, 1);
                }
                for (int32_t i = 1; i <= j_; ++i) H(i, j_) = 0.0;
                passes_ = 0;
                do {
                    ++passes_;
                    if (classical) {
                        GMRES_REQUEST(kGmresDotProducts, V_, W_, DOT_, j_);
                        for (int32_t i = 1; i <= j_; ++i) H(i, j_) += dot[i - 1];
                        cblas_dgemv(CblasColMajor, CblasNoTrans, nl, j_, -1.0, work + V_, nl, dot, 1, 1.0, work + W_, 1);
                        s_ = cblas_dnrm2(j_, dot, 1);
                        s_ *= s_;
                    } else {
                        s_ = 0.0;
                        for (i_ = 1; i_ <= j_; ++i_) {
                            GMRES_REQUEST(kGmresDotProducts, vcol(i_), W_, DOT_, 1);
                            H(i_, j_) += dot[0];
                            s_ += dot[0] * dot[0];
                            cblas_daxpy(nl, -dot[0], work + vcol(i_), 1, work + W_, 1);
                        }
                    }
                    GMRES_REQUEST(kGmresDotProducts, W_, W_, DOT_, 1);
                    wnorm_ = std::sqrt(dot[0]);
                } while (iterative && std::sqrt(s_) >= 2.0 * wnorm_ && passes_ < 3);
                H(j_ + 1, j_) = wnorm_;
                if (j_ < m || ic[7] == 0) {
                    cblas_dcopy(nl, work + W_, 1, work + vcol(j_ + 1), 1);
                    // An exact breakdown leaves a zero vector rather than a division by 0.
                    if (wnorm_ != 0.0) cblas_dscal(nl, 1.0 / wnorm_, work + vcol(j_ + 1), 1);
                }
                // Givens rotations.
                for (int32_t i = 1; i < j_; ++i)
                    cblas_drot(1, &H(i, j_), 1, &H(i + 1, j_), 1, work[COS_ + i - 1], work[SIN_ + i - 1]);
                {
                    double a = H(j_, j_), b = H(j_ + 1, j_), c = 0.0, s = 0.0;
                    cblas_drotg(&a, &b, &c, &s);
                    work[COS_ + j_ - 1] = c;
                    work[SIN_ + j_ - 1] = s;
                    cblas_drot(1, &H(j_, m + 1), 1, &H(j_ + 1, m + 1), 1, c, s);
                    cblas_drot(1, &H(j_, j_), 1, &H(j_ + 1, j_), 1, c, s);
                    H(j_ + 1, j_) = 0.0;
                }
                rho_ = std::fabs(H(j_ + 1, m + 1));
                if (ap_ != 0.0) {
                    GMRES_FORM_CANDIDATE();
                    GMRES_REQUEST(kGmresDotProducts, XC_, XC_, DOT_, 1);
                    xi_ = std::sqrt(dot[0]);
                } else {
                    xi_ = 1.0;
                }
                be_ = rho_ / (ap_ * xi_ + bp_);
                // G. Convergence check.
                if (be_ <= tol || it() >= limit) {
                    flagTrue_ = 1;
                    if (ap_ == 0.0) GMRES_FORM_CANDIDATE();
                    cblas_dcopy(nl, work + XC_, 1, work + R0_, 1);
                    GMRES_REQUEST(kGmresMatVec, R0_, 0, W_, 0);
                    cblas_daxpby(nl, 1.0, work + B_, 1, -1.0, work + W_, 1);
                    GMRES_REQUEST(kGmresDotProducts, W_, W_, DOT_, 1);
                    nu_ = std::sqrt(dot[0]);
                    if (left) {
                        GMRES_REQUEST(kGmresLeftPrecond, W_, 0, R0_, 0);
                    } else {
                        cblas_dcopy(nl, work + W_, 1, work + R0_, 1);
                    }
                    GMRES_REQUEST(kGmresDotProducts, R0_, R0_, DOT_, 1);
                    bea_ = std::sqrt(dot[0]) / (ap_ * xi_ + bp_);
                    if (histUnit != 0)
                        writeUnitLine(histUnit, formatInteger(it(), 5) + std::string(11, ' ') + e82(be_) +
                                                    std::string(7, ' ') + e82(bea_));
                    if (bea_ <= tol || it() >= limit) {
                        cblas_dcopy(nl, work + XC_, 1, work + X_, 1);
                        goto finished;
                    }
                } else if (histUnit != 0) {
                    writeUnitLine(histUnit, formatInteger(it(), 5) + std::string(11, ' ') + e82(be_) +
                                                std::string(7, ' ') + "--");
                }
            }
            // H. End of a cycle.
            ++cycles_;
            j_ = m;
            if (ap_ == 0.0 && be_ > tol) GMRES_FORM_CANDIDATE();
            cblas_dcopy(nl, work + XC_, 1, work + X_, 1);
            if (flagTrue_ == 1) {
                cblas_dcopy(nl, work + X_, 1, work + W_, 1);
                GMRES_REQUEST(kGmresMatVec, W_, 0, R0_, 0);
                cblas_daxpby(nl, 1.0, work + B_, 1, -1.0, work + R0_, 1);
                if (left) {
                    GMRES_REQUEST(kGmresLeftPrecond, R0_, 0, W_, 0);
                } else {
                    cblas_dcopy(nl, work + R0_, 1, work + W_, 1);
                }
                GMRES_REQUEST(kGmresDotProducts, W_, W_, DOT_, 1);
                beta0_ = std::sqrt(dot[0]);
            } else {
                beta0_ = std::fabs(H(m + 1, m + 1));
                for (int32_t i = m; i >= 1; --i) {
                    H(i, m + 1) = 0.0;
                    cblas_drot(1, &H(i, m + 1), 1, &H(i + 1, m + 1), 1, work[COS_ + i - 1], -work[SIN_ + i - 1]);
                }
                cblas_dgemv(CblasColMajor, CblasNoTrans, nl, m + 1, 1.0, work + V_, nl, &H(1, m + 1), 1, 0.0,
                            work + W_, 1);
            }
        }
    finished:
        // I. Finish.
        if (au_ != 0.0) {
            GMRES_REQUEST(kGmresDotProducts, X_, X_, DOT_, 1);
            xi_ = std::sqrt(dot[0]);  // ||x|| (xi is not needed any more)
        } else {
            xi_ = 1.0;
        }
        realInfo[0] = bea_;
        realInfo[1] = nu_ / (au_ * xi_ + bu_);
        info[1] = it();
        if (bea_ <= tol) {
            info[0] = 0;
        } else {
            info[0] = -4;
            if (warnUnit != 0)
                group(warnUnit, {" WARNING GMRES : ", "       No convergence after ",
                                 std::to_string(it()) + " iterations "});
        }
        if (histUnit != 0) {
            writeUnitLine(histUnit, "");
            if (bea_ <= tol) {
                writeUnitLine(histUnit, formatText("Convergence achieved", 20));
            } else {
                writeUnitLine(histUnit, " WARNING GMRES :");
                writeUnitLine(histUnit, "       No convergence after ");
                writeUnitLine(histUnit, std::to_string(it()) + " iterations ");
                writeUnitLine(histUnit, "");
            }
            writeUnitLine(histUnit, "B.E. on the preconditioned system:   " + e82(realInfo[0]));
            writeUnitLine(histUnit, "B.E. on the unpreconditioned system: " + e82(realInfo[1]));
            writeUnitLine(histUnit, "info(1) = " + formatInteger(info[0], 2));
            writeUnitLine(histUnit, "Number of iterations (info(2)): " + formatInteger(it(), 5));
        }
        finish(request);
        return;
    default:
        break;
    }
}

#undef GMRES_FORM_CANDIDATE
#undef GMRES_REQUEST

void GmresSolver::finish(int32_t* request) { request[0] = kGmresDone; }

}  // namespace Tarvo

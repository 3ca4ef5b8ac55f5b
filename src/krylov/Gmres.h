#pragma once
// Restarted GMRES for a square real system A x = b by reverse communication: the solver
// never sees A or a preconditioner. Each step advances the solve until it needs the host
// (a product with A, a preconditioner, or dot products), describes that operation in
// `request` and returns; the host performs it on the shared workspace and steps again with
// the same arguments until the request code is 0. Positions in `request` and in the control
// and information arrays are numbered from 1 as in their documentation; the arrays
// themselves are plain C arrays (index 0 holds position 1).
//
// intControls (8): error unit (negative = 6), warning unit (0 none), history unit (0 none),
//   preconditioning 0 none / 1 left / 2 right / 3 both (the default 4 must be replaced),
//   orthogonalisation 0 MGS / 1 iterative MGS / 2 CGS / 3 iterative CGS, initial guess
//   0 zero / 1 supplied in work(1..nloc), iteration limit over all cycles (< 1: n),
//   residual at restart 0 recurrence / 1 true residual.
// realControls (5): tolerance on the preconditioned backward error, then (alpha, beta) of
//   the unpreconditioned and of the preconditioned backward error ||r|| / (alpha ||x|| +
//   beta); both zero means ||b|| (||M_L b|| with left preconditioning).
// info (3): status (0 converged, -1 n or nloc < 1, -2 m < 1, -3 workspace too small, -4 no
//   convergence, -5 undefined preconditioning), iterations, required workspace size.
// realInfo (2): preconditioned and unpreconditioned backward errors at exit.
// Workspace: x, b, r0, w (nloc each), the basis V, the Hessenberg matrix (leading dimension
// m + 1, its last column the rotated right-hand side), dot results, y, the candidate
// iterate, sines, cosines; its size is gmresWorkspaceSize.
//
// Messages go to numbered units (core/platform/NumberedUnits.h).
#include <cstdint>

namespace Tarvo {

enum GmresRequest : int32_t {
    kGmresDone = 0,         // solution in work(1..nloc), info and realInfo set
    kGmresMatVec = 1,       // work(z..) = A work(x..)
    kGmresLeftPrecond = 2,  // work(z..) = M_L work(x..)
    kGmresRightPrecond = 3, // work(z..) = M_R work(x..)
    kGmresDotProducts = 4,  // work(z+i-1) = <k vectors from x, one after another, . work(y..)>
};

// Fills the defaults 6, 6, 0, 4, 0, 0, -1, 1 and 1e-5, 0, 0, 0, 0.
void gmresDefaultControls(int32_t intControls[8], double realControls[5]);
void gmresSetDefaults(int32_t* intControls, double* realControls);

// m (m + nloc + 5) + nloc c8 + 1 + c5 with c8 = 5 for a true residual at restart (6 otherwise)
// and c5 = m for the classical variants (1 otherwise); 64-bit.
int64_t gmresWorkspaceSize(int64_t nloc, int64_t m, int32_t orthogonalisation, int32_t restartResidual);

// One solve's state. A host may own one solver per solve (or reuse it: a new solve starts
// after every request code 0). The restart that validation lowers holds for the whole solve.
class GmresSolver {
public:
    void step(int32_t n, int32_t nloc, int32_t m, int32_t lwork, double* work, int32_t* request, int32_t* intControls,
              const double* realControls, int32_t* info, double* realInfo);
    // Forgets a solve left half-way; the next step starts a new one.
    void reset() { *this = GmresSolver(); }

private:
    bool validate(int32_t n, int32_t nloc, int32_t lwork, int32_t* request, int32_t* intControls,
                  const double* realControls, int32_t* info);
    void writeHeader(int32_t n, int32_t nloc, const int32_t* ic, const double* rc, const int32_t* info) const;
    void iterate(double* work, int32_t* request, const int32_t* ic, const double* rc, int32_t* info, double* realInfo);
    void formCandidateProduct();
    void finish(int32_t* request);

    // Validation.
    bool validated_ = false;
    int32_t m_ = 0;  // restart as validated
    int32_t nloc_ = 0;
    // Resume point of the iteration (0: a new solve) and its progress.
    int resume_ = 0;
    int32_t flagTrue_ = 1;  // residual at restart recomputed
    int32_t cycles_ = 0, j_ = 0, i_ = 0, passes_ = 0;
    double bnorm_ = 0, au_ = 0, bu_ = 0, ap_ = 0, bp_ = 0, beta0_ = 0, s_ = 0, rho_ = 0, xi_ = 1, be_ = 0, bea_ = 0,
           nu_ = 0, wnorm_ = 0;
    // Block offsets (0-based) of the current step.
    int64_t X_ = 0, B_ = 0, R0_ = 0, W_ = 0, V_ = 0, H_ = 0, DOT_ = 0, Y_ = 0, XC_ = 0, SIN_ = 0, COS_ = 0;
    double* work_ = nullptr;
};

// The flat entry: a step of the calling thread's solver (one solve at a time per thread).
void gmresStep(int32_t n, int32_t nloc, int32_t m, int32_t lwork, double* work, int32_t* request, int32_t* intControls,
               double* realControls, int32_t* info, double* realInfo);

}  // namespace Tarvo

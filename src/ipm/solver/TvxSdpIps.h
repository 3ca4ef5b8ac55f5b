#pragma once
// The interior-point SDP solver: the primal-dual predictor-corrector iteration (HKM
// direction dX = -X + sigma mu Z^-1 - Z^-1 dZ X, symmetrised) and the homogeneous self-dual
// one, both on the Schur complement O(i, j) = trace(A_i Z^-1 A_j X) of the constraints. Each
// iteration forms O once, regularises, scales and factorises it (retrying with stronger
// regularisation and other dense methods after a failure), solves it for the predictor and
// the corrector, refines the solutions without O, and steps by the Lanczos step lengths
// with a back-tracking that keeps X and Z positive definite. Every run ends through the
// summary of the base, which restores the best point when the run did not converge.
#include <cstdint>

#include "ipm/algebra/IpsObjects.h"
#include "ipm/model/TvxSdpIpsLinSys.h"
#include "ipm/solver/TvxSdpBase.h"

namespace Tarvo {

class TvxIpsLinSol;
class TvxIpsLinSys;

// Status of a Schur solve failure and of a failed solve inside refinement or PCG.
inline constexpr int32_t kSdpSchurSolveFailed = -8003;
inline constexpr int32_t kSdpRefineSolveFailed = -8004;
inline constexpr int32_t kSdpXSingular = -8220;
inline constexpr int32_t kSdpZSingular = -8221;
inline constexpr int32_t kSdpSchurGivenUp = -8222;
inline constexpr int32_t kSdpBreakdown = -8280;

// The Schur-complement system of one run (order m for the primal-dual iteration, m + 1 for
// the self-dual one): the dense matrix or the sparse pattern with its solver, the saved
// diagonal, the packed copy of the upper triangle, the scaling vector and the
// regularisation state, which lasts the whole run.
struct SdpSchurSystem {
    SdpSchurSystem() = default;
    ~SdpSchurSystem();
    // Frees the arrays of the run (its matrix is the solver's); the system is unusable until
    // it is set up again.
    void releaseArrays();
    SdpSchurSystem(const SdpSchurSystem&) = delete;
    SdpSchurSystem& operator=(const SdpSchurSystem&) = delete;

    int32_t order = 0;
    int32_t ld = 0;
    int32_t sparse = 0;
    double* dense = nullptr;  // column-major, leading dimension ld
    bool lowerIsMirror = false;  // dense: the assembly left the upper triangle mirrored below
    TvxIpsLinSol* solver = nullptr;
    TvxIpsLinSys* system = nullptr;
    AlignedArray<double> diagonal;  // d, 1-based
    AlignedArray<double> scaling;   // s, 1-based
    AlignedArray<double> packed;    // the upper triangle row by row (methods above 2)
    AlignedArray<int32_t> pivots;
    AlignedArray<int32_t> diagonalPositions;  // sparse: the stored diagonal entries
    double* qrTau = nullptr;                  // method 4's reflectors
    AlignedArray<double> formed;  // sparse: the values as formed (before regularisation and scaling)
    double dmin = 0.0, dmax = 0.0, delta = 0.0;  // the diagonal's extremes and norm
    double base = 0.0;
    double reg = 0.0;
    double applied = 0.0;
    int32_t retries = 0;
    int32_t method = 0;
    int32_t scalingKind = 0;
    // Method 1 replaces pivots up to pivotTolerance * 1e-30; replacedPivot tells that the last
    // factorisation replaced one.
    double pivotTolerance = kSdpSchurPivotTol;
    int32_t replacedPivot = 0;
    int32_t pivotLoweringOff = 0;  // a smaller threshold was tried and shortened the steps
    // What every assembly reads of the constraint records, made once for the run.
    std::unique_ptr<SdpSchurTables> tables;
};

// The rank-two correction of the bordered self-dual system: V and Wc hold two columns of L
// entries (the second from index L + 2), M the 2 x 2 matrix (I + Wc'V)^-1 by rows.
struct SdpBorderedCorrection {
    double* V = nullptr;
    double* Wc = nullptr;
    double M[4] = {0.0, 0.0, 0.0, 0.0};
};

class TvxSdpIps : public TvxSdpBase {
public:
    explicit TvxSdpIps(TvxIpsContext* ctx) : TvxSdpBase(ctx) {}
    ~TvxSdpIps() override;
    // The primal-dual iterations (solver flag 4) or the homogeneous self-dual ones (flag 8);
    // TvxFatalError -1 without the main-loop flag or without either formulation.
    int iterate() override;
    const char* methodName() override { return "Interior point method"; }
    int iteratesStayInterior() override { return 1; }
    // -1 chooses by the class: MAX-CUT and BISECTION their own starts when b_1 (b_2) is at
    // least 0.1, else trivial; classes 3, 6, 7 trivial; otherwise aggressive unless there is
    // exactly one dense block.
    int32_t startKind(int32_t type) override;
    // The model profile and its presets, for the primal-dual formulation only (flag 4).
    int printProfile() override;
    // The summary's correction of a best point whose dual objective lies below its primal
    // one (Z moved along sum b_i A_i as far as it stays positive semidefinite).
    bool gapTweak() override;
    // C as the extra constraint list of the self-dual formulation (+1), else the base's
    // choice.
    double objectiveListSign() const override;
    // The eigen-decomposition of C for the profile (primal-dual), then the base's set-up and
    // one more work matrix for the iterations: the decomposition's memory is given back
    // before the work matrices take theirs.
    int prepare() override;
    int freeWork() override;
    // The base's release, and the solver's own scratch and perturbation matrices.
    void releaseForHandOver() override;
    // Three for the self-dual iterations; one (Zi) for the primal-dual ones, whose corrector
    // keeps its K in the trial primal point (not read again before the step writes it) and
    // its dZ1 in the third scratch matrix (bindIterationMatrices).
    int32_t extraWorkMatrixCount() const override;
    // The solver flags choose the primal-dual iterations.
    bool runsPrimalDual() const;

    // The iteration bodies; each ends its run through the summary.
    virtual int runPrimalDual();
    virtual int runSelfDual();

    // ---- Model profile (primal-dual) ----
    // Eigenvalue profile and entry statistics of C, printed as "Model profile.", then the
    // presets of the parameter record chosen by it and by the problem class. 0, -2, or the
    // eigen-decomposition's code; a class above 8 raises TvxFatalError -1.
    int profileSdpModel();
    // The spectrum figures of C the profile prints (prepare finds them, profileSdpModel
    // reads them): the decomposition's code and status, the smallest eigenvalue and the rank
    // ratio.
    struct ProfileSpectrum {
        bool found = false;
        bool noMemory = false;  // the decomposition's storage could not be had
        int code = 0;
        int32_t status = 0;
        double minEig = 0.0, rank = 0.0;
    };
    ProfileSpectrum profileSpectrum;
    void decomposeObjectiveForProfile();

    // ---- Centring ----
    // The Newton gamma when the result class is 6, 7 or 8 or the algorithm strategy is 1,
    // else 0.
    double predictorGamma() const;
    // The centring target from the steps of the previous iteration (alpha1, alpha2), mu and
    // the predicted mu+, with the relative infeasibilities p, q: target (in: the previous
    // target) and gamma = target / mu. The rule's code 0..3; an unknown gamma rule raises
    // TvxFatalError -1.
    int32_t estimateGamma(double alpha1, double alpha2, double mu, double muPlus, double p, double q, double& target,
                          double& gamma);

    // ---- The Schur system ----
    // Storage of the run's system of the given order: prepareSchurMatrix (dense or sparse),
    // the vectors, method and scaling from the parameter record. 0 or a code.
    int setUpSchurSystem(SdpSchurSystem& S, int32_t order);
    // Forms O = (trace(A_i P A_j Q)) into the system (the first `lists` constraint lists).
    void formSchur(SdpSchurSystem& S, int32_t lists, const SdpBlockStructure& P, const SdpBlockStructure& Q);
    // Mirrors and saves O (again: O was restored by an escalation, its saved diagonal kept),
    // then regularises, scales and factorises it, escalating after each failure: true on
    // success, false once more than five escalations failed (O then restored).
    bool factorSchurComplement(SdpSchurSystem& S, bool again = false);
    // The dense factorisation of the system's matrix by `method` (schurFactorDense on the
    // solver's threads); its result, info its info. Tests put failing ones in place.
    virtual int32_t factorDenseSchur(SdpSchurSystem& S, int32_t method, int32_t& info);
    // The upper Cholesky factor of a trial point of the iterations, in place: 0 when it is
    // positive definite (sdpMatCholesky). Tests put failing ones in place.
    virtual int32_t factorTrialPoint(SdpBlockStructure& M);
    // The regularisation value base 1e-14 delta / sqrt(order), lifted while it does not
    // overcome the smallest diagonal entry dmin: each pass is a retry and multiplies the
    // base by 100 and the value by 10 (from base 0: base 0.1 and delta 1e-15 / sqrt(order),
    // 1e-15 when delta is 0). The value; S's base and retries as lifted.
    double liftRegularisation(SdpSchurSystem& S);
    // The escalation after a failed factorisation or step (the retry count before the call
    // picks method, base and scaling; the base is multiplied by 100), with O restored from
    // its packed copy or its lower triangle and its saved diagonal. 0.
    int prepareFactorRetry(SdpSchurSystem& S);
    // After a factorisation that replaced a pivot and gave a direction that misses A(dX) = r
    // by more than the primal tolerance: the pivot threshold a hundred times smaller (down to
    // 1e-18) and dense O restored for the same iteration's factorisation again. False (nothing
    // changed) when the last factorisation replaced nothing, is sparse, not method 1 or not of
    // a matrix scaled to a unit diagonal, the threshold is already at its floor or lowering
    // was given up.
    bool lowerPivotThreshold(SdpSchurSystem& S);
    // Takes the last lowering back (the threshold a hundred times larger), gives lowering up
    // for the run and restores dense O for the iteration's factorisation again.
    void raisePivotThreshold(SdpSchurSystem& S);
    // Dense O back for another factorisation: its upper triangle from the packed copy (when
    // `packedCopy`) or from the lower triangle, its diagonal from the saved one.
    void restoreSchurMatrix(SdpSchurSystem& S, bool packedCopy);
    // dy := O^-1 r (r scaled by s before, the result after; r and dy used from entry 1, may
    // coincide). 0, or kSdpSchurSolveFailed when the dense solve reports a failure.
    int solveSchurSystem(SdpSchurSystem& S, const double* r, double* dy);
    // out := A(Q W P) over the first m constraints for a W that lies in the aggregate
    // pattern, with the product formed only where A reads it (P, Q symmetric; F, G scratch).
    void applyPatternProduct(int32_t m, const SdpBlockStructure& W, double* out, const SdpBlockStructure& P,
                             const SdpBlockStructure& Q, SdpBlockStructure& F, SdpBlockStructure& G);
    // out := A(Q (A'(v) P)) over the first m constraints (the Schur operator without O). E, F,
    // G are scratch.
    void applySchurOperator(int32_t m, const double* v, double* out, const SdpBlockStructure& P,
                            const SdpBlockStructure& Q, SdpBlockStructure& E, SdpBlockStructure& F,
                            SdpBlockStructure& G);
    // Iterative refinement of dy for O dy = h: residuals without O, corrections with the
    // factor, the best dy kept; stops after three steps without gain or at 1e-14. 0 or
    // kSdpRefineSolveFailed. work, best and res hold m + 1 doubles each.
    int refineSchurSolve(SdpSchurSystem& S, const SdpBlockStructure& P, const SdpBlockStructure& Q,
                         SdpBlockStructure& E, SdpBlockStructure& F, SdpBlockStructure& G, const double* h, double* dy,
                         double* res, double* work, double* best);
    // Conjugate gradients on O dy = h preconditioned by the factor, from dy. 0, or a failure
    // code of pcgIterate.
    int pcgSchurSolve(SdpSchurSystem& S, const SdpBlockStructure& P, const SdpBlockStructure& Q,
                      SdpBlockStructure& E, SdpBlockStructure& F, SdpBlockStructure& G, const double* h, double* dy,
                      double* res, double* work1, double* work2, double* work3, double* saved);
    // The PCG loop on y with residual res (both used from entry 1): status 10002, or 10003
    // for a solution that is not finite; relerr the last residual norm. 0, kSdpSchurSolveFailed
    // after a breakdown, kSdpRefineSolveFailed when a solve fails.
    int pcgIterate(SdpSchurSystem& S, int32_t limit, const SdpBlockStructure& P, const SdpBlockStructure& Q,
                   SdpBlockStructure& E, SdpBlockStructure& F, SdpBlockStructure& G, double* res, double* z, double* p,
                   double* q, double tol, double normaliser, double& relerr, double* y, int32_t& pcgStatus);

    // ---- The bordered self-dual system ----
    // Right-hand sides of order L = m + 1 into h: the predictor's from the dual residual R,
    // the corrector's from the predictor direction (F1 = dZ, F2 = dX), the residuals rp (m
    // entries) and rg, gamma and the target sigma mu. W1, W2 and E1..E3 are scratch; G holds
    // Z^-1 R X afterwards (predictor) and is read by the corrector.
    void homogeneousPredictorRhs(double* h, const SdpBlockStructure& R, SdpBlockStructure& W1, SdpBlockStructure& G);
    void homogeneousCorrectorRhs(double* h, const SdpBlockStructure& F1, const SdpBlockStructure& F2,
                                 SdpBlockStructure& E1, SdpBlockStructure& E2, SdpBlockStructure& E3,
                                 const double* rp, const SdpBlockStructure& G, double rg, double gamma,
                                 double sigmaMu);
    // The correction of the factor U'U of D S D (S the symmetric part, with x added to its
    // last diagonal entry) to the bordered matrix; u is scratch of L + 1 doubles. M[0].
    double prepareBorderedSolve(SdpSchurSystem& S, double x, double* u, SdpBorderedCorrection& K);
    // t := the solution of the bordered system for r (scaled by the caller), work scratch.
    void solveBordered(SdpSchurSystem& S, const double* r, const SdpBorderedCorrection& K, double* t, double* work);
    // out := the bordered matrix times v (entry L the homogeneous component), without O.
    void applyBorderedOperator(const double* v, double* out, SdpBlockStructure& E, SdpBlockStructure& F,
                               SdpBlockStructure& G);
    // Iterative refinement of w for the bordered system K w = h; c scales the stop at the
    // primal tolerance.
    void refineBorderedSolve(SdpSchurSystem& S, const SdpBorderedCorrection& K, double c, const double* h, double* w,
                             SdpBlockStructure& E, SdpBlockStructure& F, SdpBlockStructure& G, double* res,
                             double* work, double* best);

    // The iteration's matrices, all shaped like C and held by the base (bindIterationMatrices
    // points them at its work storage): the inverse of Z, the direction and its corrector
    // part, the trial point, the dual residual and three scratch matrices. runMatrix is the
    // self-dual run's own: Z^-1 Rd X (the primal-dual run makes its perturbation of C in a
    // scratch matrix where it adds it).
    SdpBlockStructure* Zinv = nullptr;
    SdpBlockStructure* dX = nullptr;
    SdpBlockStructure* dZ = nullptr;
    SdpBlockStructure* dX1 = nullptr;
    SdpBlockStructure* dZ1 = nullptr;
    SdpBlockStructure* trialX = nullptr;
    SdpBlockStructure* trialZ = nullptr;
    SdpBlockStructure* residual = nullptr;
    SdpBlockStructure* scratch[3] = {nullptr, nullptr, nullptr};
    SdpBlockStructure ownScratch;
    SdpBlockStructure runMatrix;

    void bindIterationMatrices();
};

}  // namespace Tarvo

#pragma once
// The normal-equations system (approach 1): the Newton system
//   -D⁻¹ dx + Aᵀ dy = r_x,  A dx = r_y
// reduced to (A D Aᵀ) dy = r_y + A D r_x, dx = D (Aᵀ dy - r_x). The object owns the lower
// triangle of A D Aᵀ (scaled and regularised) that its back end factorises; dense columns of
// A are held out of it and brought back by a Woodbury correction, small diagonals raised
// before the factorisation are taken out the same way. The direct solution is refined by
// preconditioned conjugate gradients and graded by an improvement stage that escalates
// through iterative refinement, regularisation, an indefinite back end and repartitioning.
#include <cstdint>
#include <vector>

#include "core/ThreadChoice.h"

#include "ipm/model/TvxIpsLinSys.h"

namespace Tarvo {

class TvxMatCmp;
class TvxMatGen;
struct SpdConicParts;
class TvxParams;
class TvxIpsModelLinear;
class TvxIpsIterateInfoDiagDMod;

inline constexpr const char* kTvxIpsLinSysSpdUnit = "src/Ips/Model/TvxIpsLinSysSpd";

// Quality index of an improvement-stage run.
enum SpdSolveQuality : int32_t {
    kSpdQualityGood = 1,
    kSpdQualityNeutral = 0,
    kSpdQualityTryIterRef = -1,
    kSpdQualitySwitched = -2,
    kSpdQualityTryRepartition = -3,
};

class TvxIpsLinSysSpd : public TvxIpsLinSys {
public:
    // The base construction (back end of `kind` created) and the members' initial values.
    TvxIpsLinSysSpd(TvxIpsLinSysHolder* holder, int32_t approach, int32_t kind);
    ~TvxIpsLinSysSpd() override;

    // The 18 parameters of "Ips/Model/LinSysSpd" in table order; the first failing code.
    static int declareParameters(TvxParams& params);

    // ---- Slots of the linear-system interface --------------------------------------------
    // Back end replaced by the fallback (LBLT) kind, analysed and factorised. 0 or a code.
    int rebuildAndFactorize(TvxIpsContext* ctx, int32_t* status) override { return analyzeAndFactorize(ctx, status); }
    int increaseRegularization(TvxIpsContext* ctx) override { return raiseRegularization(ctx); }
    int reviseRegularization(TvxIpsContext* ctx) override { return lowerRegularization(ctx); }
    int hasFree() override { return 1; }
    int free(TvxIpsContext*) override { return 0; }
    int hasSetUp() override { return 1; }
    int setUp(TvxIpsContext* ctx) override;
    int hasResetHook() override { return 1; }
    int resetHook(TvxIpsContext* ctx) override;
    int hasPrintMatrix() override { return 1; }
    int printMatrix(TvxIpsContext* ctx, TvxMessenger* messenger, int32_t category, int32_t level) override;
    int hasAuxiliary() override { return 1; }
    int auxiliary() override { return 0; }
    int hasAnalyze() override { return 1; }
    int analyze(TvxIpsContext* ctx, int32_t* status) override;
    int hasForm() override { return 1; }
    int form(TvxIpsContext* ctx, int32_t* status) override;
    int hasFactorize() override { return 1; }
    int factorize(TvxIpsContext* ctx, int32_t* status) override;
    int hasRelaxPivoting() override { return 1; }
    int relaxPivoting(TvxIpsContext* ctx, int32_t* status) override;
    int hasSolveCore() override { return 1; }
    int solveCore(TvxIpsContext* ctx, const double* rhs, int32_t count, double* sol, int32_t* status) override;
    int hasRefine() override { return 1; }
    int refine(TvxIpsContext* ctx, const double* rhs, int32_t count, double* sol, int32_t* status) override;
    // The restart's fallback: the indefinite back end, analysed and factorised.
    int reanalyze(TvxIpsContext* ctx, int32_t*) override;

    // ---- Small operations -------------------------------------------------------------------
    int analyzeAndFactorize(TvxIpsContext* ctx, int32_t* status);
    // reg below 1e-16 -> 1e-5, below 1e-4 -> 1e-4, else unchanged (0). A change is written
    // back to "Ips/Model/LinSysSpd/Reg" and answers 1.
    int raiseRegularization(TvxIpsContext* ctx);
    // reg below 1e-16 -> 4e-4, above 1e-6 -> 1e-6, else unchanged (0); written back like raise.
    int lowerRegularization(TvxIpsContext* ctx);
    // Replaces the back end by the holder's fallback kind in its indefinite mode, keeping the
    // ordering. When the new back end cannot be created the old one stays (keptOldBackEnd 1)
    // and the creation code is returned.
    int recreateLinSol(TvxIpsContext* ctx);

    // ---- Set-up, forming, factorisation -----------------------------------------------------
    // The pattern of A D Aᵀ (and the skip counts and the rows' work of its product).
    int buildNormalPattern(TvxIpsContext* ctx);
    // Values of A D Aᵀ for the current iterate into the set-up's pattern.
    int formNormalMatrix(TvxIpsContext* ctx, int32_t* status);
    // Diagonal entries below min(1e-8, tol) of the formed matrix become tol, each recorded
    // with its amount (at most maxPerts in all) for the low-rank correction to take out.
    void raiseSmallPivots(double tol);
    // V = L⁻¹U, W = D⁻¹V and the factor of the capacitance matrix S for the dense columns and
    // the recorded perturbations. Status 10002, or -8002 (result 0) when S cannot be factorised.
    int factorizeLowRank(TvxIpsContext* ctx, int32_t* status);
    // The product form of G = I + V C Vᵀ from V (dim x k in lowRankV) and the inverse weights
    // C⁻¹ (k entries, positive): V becomes the w_j, lowRankW the β_j, productPivots D.
    void factorizeProductForm(int32_t dim, int32_t k, const double* inverseWeights);
    // z := G⁻¹ z with the product form (dim entries).
    void solveProductForm(int32_t dim, int32_t k, double* z) const;

    // ---- Solves -------------------------------------------------------------------------------
    // Solves (normal matrix + U C Uᵀ) y = rhs; rhs (dim entries) is scaled in place when row
    // scaling is in force. Status 10002; -8003 when a back-end solve fails.
    int solveLowRankCorrected(TvxIpsContext* ctx, double* rhs, int32_t nrhs, double* solution, int32_t* status);
    // Refinement of a solve with dense columns held apart: preconditioned conjugate gradients
    // on (A Θ Aᵀ + the regularisation left in the factor) y = b from y, with the corrected
    // solve as preconditioner; y becomes the iterate of least residual. Near the optimum the
    // sparse part turns singular (the dense columns carry rank) and the Woodbury correction
    // cancels most of its digits (blend: relative residual 0.27 from 1e-9); taking raised
    // pivots back out cancels the rest (israel: residual as large as b). Steps stop at a
    // residual of 1e-13 |b|, after kLowRankStallSteps steps without a better one
    // (kLowRankSkipStallSteps while the factor skips failing pivots), or after
    // kLowRankRefinements plus the number of perturbations kept in the factor. Status 10002,
    // or the status of a failed corrected solve.
    int refineLowRankSolution(TvxIpsContext* ctx, const double* b, double* y, int32_t* status);
    static constexpr int32_t kLowRankRefinements = 8;
    static constexpr int32_t kLowRankStallSteps = 3;
    // The steps without a better residual allowed while the factor skips failing pivots.
    static constexpr int32_t kLowRankSkipStallSteps = 10;
    // The augmented Newton solve through the normal equations (refine: PCG afterwards).
    int solveSplit(TvxIpsContext* ctx, int32_t refineFlag, const double* rhs, int32_t nrhs, double* solution,
                   int32_t* status);
    // r = A x - b (b and r may alias).
    int primalResidual(TvxIpsContext* ctx, const double* x, const double* b, double* r);
    // r = b - A Θ Aᵀ y, or b - normalMatrix y when nothing is split off and the matrix is not
    // scaled (b and r may alias).
    int normalResidual(TvxIpsContext* ctx, const double* y, const double* b, double* r);
    // Corrects dy (and dx = Θ(Aᵀ dy - r_x) with it) by PCG runs on the normal equations.
    // Status 10002, or -8004 after ten consecutive calls ending far above the reference norm.
    int refineDirectionByPcg(TvxIpsContext* ctx, double* dx, double* dy, const double* ry, const double* rNE,
                             int32_t* status);

    // The work of one I-PCG run (vectors owned by the caller).
    struct PcgVectors {
        double *r0, *r, *z, *p, *q, *fullSol, *scale, *part1, *part2, *fullRhs, *hi, *lo, *bestHi, *bestLo, *w, *u,
            *bestU;
    };
    // One preconditioned CG run on M u = r with the factor as preconditioner. Status 10001
    // (zero correction), 10002 (converged), 10003 (non-finite correction), 10004 (stopped with
    // the best iterate).
    int solveCorrectionByIpcg(TvxIpsContext* ctx, int32_t iterLimit, PcgVectors& v, double J, double K,
                              double* bestNorm, int32_t* counter, int32_t* status);
    // M p for the operator of the current iterate (the stored matrix when it is the true one).
    // t and scale: n doubles each.
    int applyNormalOperator(TvxIpsContext* ctx, const double* p, double* q, double* t, double* scale);

    // ---- Grading and improvement ----------------------------------------------------------
    static int classifySolveQuality(double err, double tol, int32_t plain, double mu);
    // Quality of a solution of the full (unscaled) Newton system: (‖r_x‖ + ‖r_y‖) / max(1,
    // ‖b_x‖ + ‖b_y‖) (residualByModel). A seam for tests.
    virtual int measureSolveQuality(TvxIpsContext* ctx, const double* rhs, const double* x, double* quality);
    // Iterative refinement of x against the Newton system with this system's solves
    // (refineOwnSolution): steps and the quality of the result; quality in: that of x. A seam
    // for tests.
    virtual int iterativeRefinement(TvxIpsContext* ctx, const double* rhs, double* x, int32_t precision128,
                                    int32_t* steps, double* quality);
    // The refinement step (TRY_ITER_REF) shared by the improvement stages of the normal
    // equations and the reduced KKT system, for a solution x of quality q0 whose copy is in
    // saved (n + m entries): refinement with the escalation to extended precision, status
    // 10002 when it counts. A failure puts a worse x back, raises irIterLimit by 100 and, in
    // monitoring mode, switches to regularization mode (10000); then relaxes the modified
    // diagonal's bound tenfold (10000) up to the third failure in a row; then rebuilds a Kolm
    // back end in LBLT mode (pivot >= 2) or turns its delayed pivoting on (pivot >= 4), with
    // status 10004 and index SWITCHED, or else leaves index TRY_REPARTITION. modified: the
    // iterate's DiagDMod. 0 or the back end's code; other failures raise TvxFatalError.
    int refineGradedSolution(TvxIpsContext* ctx, const double* rhs, double* x, double* saved, double q0,
                             TvxIpsIterateInfoDiagDMod* modified, int32_t pivot, int32_t* index, int32_t* status);
    // The bound update of monitoring mode: the modified diagonal's condition bound becomes
    // at least the condition ratio it last measured.
    static void raiseConditionBound(TvxIpsIterateInfoDiagDMod* modified);
    // Moves columns of tiny weight out of the normal matrix: status 10005 (accepted) or
    // 10003 (refused).
    int repartitionColumns(TvxIpsContext* ctx, double mu, int32_t* candidates, int32_t* flags, int32_t* status);

    // ---- Members ---------------------------------------------------------------------------
    TvxMatCmp* normalMatrix = nullptr;
    int32_t* diagonalPos = nullptr;
    int32_t* perturbRows = nullptr;
    double* perturbAmounts = nullptr;
    int32_t perturbCapacity = 0;
    int32_t perturbCount = 0;
    // The recorded perturbations stay in the factor (raised pivots of a refined system): the
    // corrected solve takes out only the dense columns and serves as the preconditioner of
    // the conjugate gradients that complete the split solve against the true matrix. Outside
    // additions, and systems whose solves are not refined, take the perturbations out.
    bool perturbationsInFactor = false;
    // Set once the Cholesky back end skips failing pivots of the sparse part (after its first
    // failure with perturbations in the factor); for the life of the back end.
    bool skippingFailedPivots = false;
    // After a failed Cholesky factorisation of the sparse part with the dense columns held
    // apart: the back end is set to skip failing pivots (the dense columns carry their rows;
    // the split solve's refinement against the true matrix corrects the skips), analysed again
    // in its order and factorises once more. Nothing happens when it cannot skip them. 0 or a
    // code; the status is the factorisation's.
    int refactorHeldApart(TvxIpsContext* ctx, int32_t* status);
    // After a failed Cholesky factorisation of the sparse part with dense columns held apart
    // from a linear model (or a quadratic one with a diagonal Q): the dense columns of weight
    // above 1 (those the iterate takes for basic ones) return to the sparse part, whose pattern
    // is set up, formed, analysed and factorised again. Near the optimum such columns carry
    // the rank the sparse part lacks (pilot: 85 of 146 at gap 3e-7, where its pivots fail by
    // cancellation); skipping those pivots leaves a factor whose split solve is off by orders
    // of magnitude. Nothing happens when no column is heavy or every one is (the split then
    // stays as the dense-column choice made it, and the skipped pivots take the failure). 0 or
    // a code; the status is the factorisation's.
    int returnHeavyColumns(TvxIpsContext* ctx, int32_t* status);
    // The perturbations the Woodbury correction takes out.
    int32_t correctedPerturbations() const { return perturbationsInFactor ? 0 : perturbCount; }
    // The regularisation the last forming added to every diagonal entry of the (scaled)
    // matrix and left in it; 0 when none.
    double uniformShift = 0;
    int32_t maxPerts = -1;
    double diagTol = 1e99;
    // "Ips/Model/LinSysSpd/DiagTol" as read: with dense columns held apart it also guards the
    // pivots of the regularised matrix (raiseSmallPivots), whatever diagTol became.
    double densePivotTol = 0;
    double reg = 1e99;
    double zeroDiagTol = 1e99;
    double* rhsScale = nullptr;
    double* solScale = nullptr;
    int32_t scalingMode = 5;
    int32_t scalingState = 1;
    int32_t pivotSetting = 0;
    int32_t splitDenseColumns = 1;
    TvxMatCmp* sparseCols = nullptr;
    TvxMatCmp* sparseColsT = nullptr;
    TvxMatCmp* denseColumns = nullptr;
    TvxMatCmp* sparseQuadBlock = nullptr;
    TvxMatCmp* denseQuadBlock = nullptr;
    double* qDiagSparse = nullptr;
    double* qDiagDense = nullptr;
    TvxMatGen* lowRankV = nullptr;
    TvxMatGen* lowRankW = nullptr;
    TvxMatGen* capacitanceMatrix = nullptr;
    int32_t* capacitancePivots = nullptr;
    int32_t capacitancePivotCapacity = 0;
    int32_t capacitanceKind = 3;
    // The dense columns enter a Cholesky factor M = L Lᵀ in product form: M + U C Uᵀ =
    // L G Lᵀ with G = I + V C Vᵀ factorised as G = L_1 ⋯ L_k D L_kᵀ ⋯ L_1ᵀ, one
    // special unit triangle L_j = I + strict lower part of w_j β_jᵀ per column (w_j in
    // lowRankV, β_j in lowRankW, D in productPivots). Unlike the capacitance matrix, whose
    // Woodbury update cancels its digits when the sparse part is near singular, this is the
    // Cholesky factor of the whole matrix and keeps its accuracy. Used for linear and
    // quadratic models with positive weights and no perturbation to take out.
    bool productForm = false;
    TvxMatGen* productPivots = nullptr;
    int32_t preferredCapacitanceKind = 3;
    int32_t pcgIterLimit = 0;
    int32_t pcgIterRetries = 0;
    double pcgFeasTol = 1e99;
    double pcgSlowConvTol = 1e99;
    int32_t pcgUseAccuracy = 0;
    int32_t pcgUse2Norm = 0;
    int32_t pcgUseDynTol = 0;
    int32_t pcgLargeResidualCount = 0;
    int32_t quadDenseCol = 3;
    int32_t roQuadDenseCol = 3;
    int32_t* columnMask = nullptr;
    int32_t goodSolveStreak = 0;
    // A by rows when the model holds no transpose (owned), else null.
    TvxMatCmp* ownedRows = nullptr;
    // The pattern of the product's transpose (no values), whose index array keeps, per
    // transpose entry, the rows of A's column above the entry's row: the forming then finds
    // where each column enters the lower triangle without scanning it. Null when the normal
    // matrix is too sparse for it to pay.
    TvxMatCmp* patternT = nullptr;
    // The work of the product's rows as running sums (m + 1 entries; see rowWorkADAt), from
    // the pattern; empty when the product scans A instead. It sets the product's threads
    // and the pieces they claim.
    std::vector<double> productRowWork;
    // The product's team is kept only while it forms the matrix faster than one thread.
    TimedTeamChoice productTeam;
    // 1 when the last recreateLinSol could not create the fallback and kept the old back end.
    int32_t keptOldBackEnd = 0;
    // The conic set-up's matrices and maps (conic models only), owned.
    SpdConicParts* conic = nullptr;

    // Row / column scaling of the stored matrix is in force.
    bool rhsScaled() const { return (scalingState == 0 || scalingState == -1) && scalingMode != 0 && rhsScale; }
    bool solScaled() const { return (scalingState == 0 || scalingState == -1) && scalingMode != 0 && solScale; }
    // The stored matrix equals the true operator A Θ Aᵀ (plus its regularisation).
    bool storedMatrixIsOperator() const;
    // The model's A by rows (its transpose, or the owned copy).
    const TvxMatCmp* matrixRows(const TvxIpsModelLinear* model) const;

private:
    int setUpLinear(TvxIpsContext* ctx, TvxIpsModelLinear* model);
    void writeRegularization(TvxIpsContext* ctx);
};

// The creator of approach 1 for the holder's registry: 0, -2, or the construction's code.
int createIpsLinSysSpd(TvxIpsLinSys** out, TvxIpsContext* ctx, TvxIpsLinSysHolder* holder, int32_t approach,
                       int32_t kind);

// Shared arguments of the per-right-hand-side dense correction b_g -= V K⁻¹ Aᵀ b_g.
struct DenseCorrectionArgs {
    int32_t* status;          // shared, 0 on entry; -8003 after a failed small solve
    const int32_t* stop;      // 1: skip the remaining right-hand sides
    const double* factor;     // K, c x c, column-major, its factor in the upper triangle
    const double* V;          // d x c, column-major
    const double* A;          // d x c, column-major (the first product's operand)
    int64_t stride;           // per-thread work stride
    double* work;             // thread h uses work + h * stride (c doubles)
    double* B;                // d x f right-hand sides, column-major
    int32_t c, d, f;
    int32_t kind;             // 0 Cholesky, 1 Bunch-Kaufman, 2 rook
    const int32_t* pivots;
};
// The body of the dense correction's parallel loop: entered by every thread of the region
// (or called alone, serially). A kind outside 0..2 raises TvxFatalError -1 (line 2700).
void solveDenseCorrection(const DenseCorrectionArgs& args);

}  // namespace Tarvo

#pragma once
// The reduced KKT system (approach 3): the variables of the model's sparse list are
// eliminated as in the normal equations, those of its dense list (free columns first, then
// dense columns) stay in an augmented block. The quasi-definite matrix of order nd + m
//   K = [ H    A_Dᵀ ]      H = -(d_D + q_D) (or -Q_D) - regularisation
//       [ A_D  M + G ]     M = A_S Θ_S A_Sᵀ (the normal-equations base's matrix)
// is stored as its lower triangle by columns. The set-up fixes K's pattern and the position
// of every block entry in K's values, so forming is scatters into fixed places. The solve
// reduces the right-hand side, solves K and expands to the full direction; the refinement
// step grades the solution and escalates (refinement, the modified scaling diagonal,
// indefinite pivoting, repartitioning the lists, the quasi-definite augmented system).
#include <cstdint>

#include "ipm/model/TvxIpsLinSysSpd.h"

namespace Tarvo {

inline constexpr const char* kTvxIpsLinSysKktUnit = "src/Ips/Model/TvxIpsLinSysSqdReducedKKT";

class TvxIpsLinSysSqdReducedKKT : public TvxIpsLinSysSpd {
public:
    TvxIpsLinSysSqdReducedKKT(TvxIpsLinSysHolder* holder, int32_t approach, int32_t kind);
    ~TvxIpsLinSysSqdReducedKKT() override;

    // The nine parameters of "Ips/Model/LinSysSqdReducedKKT" in table order; the first
    // failing code.
    static int declareParameters(TvxParams& params);

    // ---- Slots of the linear-system interface --------------------------------------------
    // rebuildSolver, then analyse and factorise K anew. 0 or a code.
    int rebuildAndFactorize(TvxIpsContext* ctx, int32_t* status) override;
    // regLR < 1e-16 -> both 4e-4; < 1e-3 -> both 1e-3; else 0. A change is written back and
    // answers 1.
    int increaseRegularization(TvxIpsContext* ctx) override;
    // regLR < 1e-16 -> both 4e-4; > 1e-5 -> both 1e-5; else 0; written back like increase.
    int reviseRegularization(TvxIpsContext* ctx) override;
    int free(TvxIpsContext* ctx) override;
    // K's pattern and positions for the model's lists, the parameters read. 0, -2, or the
    // base's code; a conic model or a Q_D column not starting at its diagonal is
    // TvxFatalError -1.
    int setUp(TvxIpsContext* ctx) override;
    int resetHook(TvxIpsContext* ctx) override;
    int printMatrix(TvxIpsContext*, TvxMessenger*, int32_t, int32_t) override { return 0; }
    int analyze(TvxIpsContext* ctx, int32_t* status) override;
    // M by the base, then H, A_D and the constraint block's diagonal by the scaling mode and
    // the regularisation rule. 0 or a code.
    int form(TvxIpsContext* ctx, int32_t* status) override;
    // Factorises K; a breakdown is recovered by indefinite pivoting or up to three stronger
    // regularisations. 0 or the back end's code.
    int factorize(TvxIpsContext* ctx, int32_t* status) override;
    int relaxPivoting(TvxIpsContext* ctx, int32_t* status) override;
    // One right-hand side of n + m entries; status 10002 or the back end's status.
    int solveCore(TvxIpsContext* ctx, const double* rhs, int32_t count, double* sol, int32_t* status) override;
    // The quality control (controlQuality).
    int refine(TvxIpsContext* ctx, const double* rhs, int32_t count, double* sol, int32_t* status) override;
    int reanalyze(TvxIpsContext* ctx, int32_t* scratch) override;

    // ---- Own operations ----------------------------------------------------------------------
    // The back end's ordering kept, the back end replaced by the holder's fallback kind in its
    // indefinite mode, initialised. 0 or a code.
    int rebuildSolver(TvxIpsContext* ctx);
    // Grades sol by the residual in the full Newton system and repairs it; the status tells
    // the solve driver what follows (10001, 10002, 10000, 10004, 10003, 10005).
    int controlQuality(TvxIpsContext* ctx, const double* rhs, double* sol, int32_t* status);
    // Moves sparse columns of small weight into the dense list: status 10005 (set up anew) or
    // 10003 (give this formulation up).
    int repartition(TvxIpsContext* ctx, double mu, int32_t* candidates, int32_t* flags, int32_t* status);

    // The scale factors of the dense list in the scaled modes (nd entries), written by the
    // forming and read by the solve.
    const double* denseScale() const { return denseScale_; }

    TvxMatCmp* kktMatrix = nullptr;
    int32_t denseBlockSize = 0;
    int32_t numQDEntries = 0;
    int32_t numADEntries = 0;
    int32_t numMEntries = 0;
    int32_t numMColumns = 0;
    int32_t* denseDiagPos = nullptr;
    int32_t* qEntryPos = nullptr;
    int32_t* aEntryPos = nullptr;
    int32_t* mEntryPos = nullptr;
    int32_t* mDiagPos = nullptr;
    double regUL = 0.0004;
    double regLR = 0.0004;
    double sqdLRTol = 1e-6;
    int32_t kktScalingMode = 3;
    int32_t kktPivotSetting = -1;
    int32_t repartitionCount = 0;
    int32_t regType = 3;
    int32_t regResetCount = 0;
    // Q_D in dense-list order, lower triangle by columns, each non-empty column starting with
    // its diagonal (values as in Q), when Q has entries off its diagonal.
    TvxMatCmp* denseQ = nullptr;

private:
    void freePositions();
    int formSupplied(TvxIpsContext* ctx);
    int formUnscaled(TvxIpsContext* ctx, const double* d, double mu);
    int formScaled(TvxIpsContext* ctx, const double* d);
    // The constraint block's diagonal regularisation by regType.
    void regularizeConstraintBlock(double mu);
    // The scaling diagonal Θ of the solve (n entries).
    void solveScaling(TvxIpsContext* ctx, double* theta);
    // Puts the values of A_D back into K (after a forming that scaled or zeroed them).
    void restoreDenseColumns();
    // A_D, A_S and A_Sᵀ as the base holds them (A itself when nothing is dense).
    const TvxMatCmp& denseCols() const;
    const TvxMatCmp& sparseA(const TvxIpsModelLinear* model) const;
    const TvxMatCmp& sparseAt(const TvxIpsModelLinear* model) const;
    int buildDenseQ(TvxIpsContext* ctx, TvxIpsModelLinear* model);
    double* denseScale_ = nullptr;
    int32_t denseScaleLength_ = 0;
};

// The creator of approach 3 for the holder's registry: 0, -2, or the construction's code.
int createIpsLinSysSqdReducedKKT(TvxIpsLinSys** out, TvxIpsContext* ctx, TvxIpsLinSysHolder* holder,
                                 int32_t approach, int32_t kind);
// reciprocal of each entry (no test for zero).
void reciprocalInPlace(int32_t n, double* v);
// Multiplies the values of each column c < ncols by factor[c] unless it is exactly 1.0.
void scaleMatrixColumns(int32_t ncols, double* values, const int32_t* colStart, const int32_t* colEnd,
                        const double* factor);

}  // namespace Tarvo

#pragma once
// The quasi-definite augmented system (approach 2): the Newton system
//   [ -(Q + D) - R_p   Aᵀ  ] [dx]   [r_x]
//   [        A         R_d ] [dy] = [r_y]
// factorised as it stands (LDLᵀ without pivoting for any ordering, Bunch-Kaufman after a
// failure). The set-up fixes the pattern of the lower triangle of order n + m and the
// position of every block entry, so forming is scatters. Scaling modes: 0 none, 1 and 2
// the primal block scaled by 1/√(D + q + RegUL²) (2 also divides the constraint rows by
// RegLR), 3 by max(|diagonal|, 1). The improvement stage refines the solution and escalates
// through the regularisation, indefinite pivoting, delayed pivoting and scaling switches.
#include <cstdint>

#include "ipm/model/TvxIpsLinSysAugmented.h"

namespace Tarvo {

class TvxMatCmp;
class TvxParams;

inline constexpr const char* kTvxIpsLinSysSqdUnit = "src/Ips/Model/TvxIpsLinSysSqd";

class TvxIpsLinSysSqd : public TvxIpsLinSysAugmented {
public:
    TvxIpsLinSysSqd(TvxIpsLinSysHolder* holder, int32_t approach, int32_t kind);

    // The six parameters of "Ips/Model/LinSysSqd" in table order; the first failing code.
    static int declareParameters(TvxParams& params);

    // ---- Slots of the linear-system interface --------------------------------------------
    // recreateLinSol, then analyse and factorise. 0 or a code.
    int rebuildAndFactorize(TvxIpsContext* ctx, int32_t* status) override;
    int increaseRegularization(TvxIpsContext* ctx) override { return raiseRegularization(ctx); }
    int reviseRegularization(TvxIpsContext* ctx) override { return lowerRegularization(ctx); }
    int hasSetUp() override { return 1; }
    // Parameters read, the pattern and positions built, -Q and A written. 0, -2 or a code;
    // a conic model, a Q not by columns or a non-empty Q column without its diagonal is
    // TvxFatalError -1.
    int setUp(TvxIpsContext* ctx) override;
    int hasAuxiliary() override { return 1; }
    int auxiliary() override { return 0; }
    int hasForm() override { return 1; }
    int form(TvxIpsContext* ctx, int32_t* status) override;
    int hasFactorize() override { return 1; }
    int factorize(TvxIpsContext* ctx, int32_t* status) override;
    int hasSolveCore() override { return 1; }
    int solveCore(TvxIpsContext* ctx, const double* rhs, int32_t count, double* sol, int32_t* status) override;
    int hasRefine() override { return 1; }
    // The improvement stage.
    int refine(TvxIpsContext* ctx, const double* rhs, int32_t count, double* sol, int32_t* status) override;
    int reanalyze(TvxIpsContext* ctx, int32_t*) override;

    // ---- Small operations -------------------------------------------------------------------
    // regLR < 1e-16 -> both 4e-5; < 1e-4 -> both 1e-4; else 0. A change is written back to
    // the parameters and answers 1.
    int raiseRegularization(TvxIpsContext* ctx);
    // regLR < 1e-16 -> both 4e-5; > 1e-5 -> both 1e-5; else 0; written back like raise.
    int lowerRegularization(TvxIpsContext* ctx);
    // The back end replaced by one of the holder's kind for approach 2 in its indefinite
    // mode, keeping the ordering. 0 or the first failing code (-1 when no back end results).
    int recreateLinSol(TvxIpsContext* ctx);
    // Scale factors of the primal block for the mode (n entries); 1 where none applies.
    void scaleFactors(TvxIpsContext* ctx, int32_t mode, const double* D, double mu, double* h);
    // Relative residual of x in the Newton system (residualByModel). A seam for tests.
    virtual int measureSolveQuality(TvxIpsContext* ctx, const double* rhs, const double* x, double* quality);
    // Refinement with this system's solves (refineOwnSolution); quality in: the residual of
    // x; refineStatus 10003 when the loop failed. A seam for tests.
    virtual int iterativeRefinement(TvxIpsContext* ctx, const double* rhs, double* x, int32_t precision128,
                                    double* quality, int32_t* refineStatus);

    int32_t constraintBlockStale = 0;
    double regUL = 4e-4;
    double regLR = 4e-4;
    double savedRegUL = 1e99;
    double savedRegLR = 1e99;
    int32_t scaling = 4;
    int32_t pivotSetting = -1;
    int32_t improveFailCount = 0;
    int32_t regAdjusted = 0;
    int32_t regType = 3;
    int32_t regResetCount = 0;

private:
    // The primal regularisation rule on d (n entries, the negative diagonal).
    void regularizePrimal(TvxIpsContext* ctx, double* d, double mu);
    void regularizeDual(double mu);
    int restartWithPivoting(TvxIpsContext* ctx);
};

// The creator of approach 2 for the holder's registry: 0, -2, or the construction's code.
int createIpsLinSysSqd(TvxIpsLinSys** out, TvxIpsContext* ctx, TvxIpsLinSysHolder* holder, int32_t approach,
                       int32_t kind);

}  // namespace Tarvo

#pragma once
// The indefinite augmented system (approach 0): the Newton system
//   [ -(Q + D)   Aᵀ ] [dx]   [r_x]
//   [     A      0  ] [dy] = [r_y]
// without regularisation, factorised by an indefinite back end (Kolm's LDLᵀ with 1x1 and 2x2
// pivots, or the dense Bunch-Kaufman one) and solved without refinement. Scaling mode 1
// scales the primal block of a linear model by D^-1/2 (1 at the free variables), so its
// diagonal becomes -1; mode 0 forms the system as it stands. Numerical trouble is reported
// through the back end's status.
#include <cstdint>

#include "ipm/model/TvxIpsLinSysAugmented.h"

namespace Tarvo {

class TvxIpsIterateInfoDiagD;

inline constexpr const char* kTvxIpsLinSysSidUnit = "src/Ips/Model/TvxIpsLinSysSid";

class TvxIpsLinSysSid : public TvxIpsLinSysAugmented {
public:
    TvxIpsLinSysSid(TvxIpsLinSysHolder* holder, int32_t approach, int32_t kind);

    int hasSetUp() override { return 1; }
    // "Ips/Model/LinSysSid/Scaling" read; the pattern built with the dual diagonal, -Q and A
    // written. 0, -2 or a code; a conic model or a Q not by columns is TvxFatalError -1.
    int setUp(TvxIpsContext* ctx) override;
    int hasForm() override { return 1; }
    // The values of the iterate (status 10002), or the attached diagonals. 0 or a code.
    int form(TvxIpsContext* ctx, int32_t* status) override;
    int hasFactorize() override { return 1; }
    // The back end's factorisation; its status is passed on unchanged. 0 or its code.
    int factorize(TvxIpsContext* ctx, int32_t* status) override;
    int hasRelaxPivoting() override { return 1; }
    // The back end's accuracy increase (a lower small-pivot threshold). 0 or its code.
    int relaxPivoting(TvxIpsContext* ctx, int32_t* status) override;
    int hasSolveCore() override { return 1; }
    // One right-hand side of n + m entries, scaled and unscaled by the mode. 0 or a code;
    // count above 1 is TvxFatalError -1.
    int solveCore(TvxIpsContext* ctx, const double* rhs, int32_t count, double* sol, int32_t* status) override;

    int32_t dualDiagonalPresent = 1;
    int32_t scaling = 2;  // "Ips/Model/LinSysSid/Scaling"; 2 until the first set-up

private:
    // The primal scale factors of mode 1 (n entries): 1 for a model with Q, D^-1/2 with 1 at
    // the free variables for a linear one.
    // Null when no factor differs from 1.
    const double* scaleFactors(TvxIpsContext* ctx, TvxIpsIterateInfoDiagD* diag);
};

// The bordered variant (approach 4): the indefinite augmented system under its own approach
// code. The holder's factory gives it no back end (code 60), so its analysis, factorisation
// and solve answer -1 instead of reaching one.
class TvxIpsLinSysBbd : public TvxIpsLinSysSid {
public:
    using TvxIpsLinSysSid::TvxIpsLinSysSid;
};

// The creators of approaches 0 and 4 for the holder's registry: 0, -2, or the construction's
// code.
int createIpsLinSysBbd(TvxIpsLinSys** out, TvxIpsContext* ctx, TvxIpsLinSysHolder* holder, int32_t approach,
                       int32_t kind);
int createIpsLinSysSid(TvxIpsLinSys** out, TvxIpsContext* ctx, TvxIpsLinSysHolder* holder, int32_t approach,
                       int32_t kind);

}  // namespace Tarvo

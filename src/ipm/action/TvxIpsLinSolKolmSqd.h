#pragma once
// The Kolm back end for symmetric quasi-definite matrices (the augmented and reduced KKT
// systems): LDLᵀ without pivoting through the positive-definite module, pivots inside
// (-t, t) replaced, t from "Ips/Model/LinSys/SkipPivotTol". useIndefinitePivoting switches it
// for good to the indefinite module (Bunch-Kaufman pivots with a static pivot tolerance from
// "Ips/Model/LinSys/StaticPivotTol"); a reset keeps that mode, only a new object starts over.
#include <cstdint>

#include "ipm/action/TvxIpsLinSolKolmSpd.h"

namespace Tarvo {

inline constexpr const char* kTvxIpsLinSolKolmSqdUnit = "src/Ips/Action/TvxIpsLinSolKolmSqd";

class TvxIpsLinSolKolmSqd : public TvxIpsLinSolKolmSid {
public:
    TvxIpsLinSolKolmSqd();

    // Indefinite mode: static pivot tolerance (0 when static pivoting is disabled), then the
    // indefinite factorisation. Quasi-definite mode: LDLᵀ; status 10002, -8005 for replaced
    // pivots, -8002 on failure; the work size grows as the factor needs.
    int factorize(TvxIpsContext* ctx, TvxMatCmp* matrix, int32_t* status) override;
    // Solve parts 0 A, 1 L, 3 Lᵀ, 4 D Lᵀ, 5 D in both modes.
    int solve(TvxIpsContext* ctx, TvxMatCmp* matrix, const double* rhs, int32_t nrhs, double* solution,
              int32_t solveKind, int32_t* status) override;
    // Once: indefinite mode from now on ("LBLT"). 0.
    int useIndefinitePivoting(TvxIpsContext* ctx) override;
    int usesIndefinitePivoting() override { return indefinite; }
    int enableDelayedPivoting(TvxIpsContext* ctx) override;
    int isDelayedPivoting() override { return staticPivotingDisabled; }
    int isLdlt(int32_t, int32_t, int32_t) override { return 1; }
    // The positive threshold divided by 10 while above 1e-9 (the negative one with it): 1.
    int lowerPivotThreshold() override;
    const char* factorizationName() const override { return indefinite ? "LBLT" : "LDLT"; }
    int setControlDefaults(TvxIpsContext* ctx) override;

    // The static pivot tolerance from "Ips/Model/LinSys/StaticPivotTol" x: x when x >= 0,
    // else -x, capped at 1e-12 when the matrix's largest stored diagonal magnitude is above
    // 1e18.
    static double staticPivotFor(double x, const TvxMatCmp& matrix);

    int32_t indefinite = 0;
    int32_t staticPivotingDisabled = 0;
};

// 0, -2 when memory is short, the code of a TvxFatalError raised in construction, else -1.
int createKolmSqdLinSol(TvxIpsLinSol** out);

}  // namespace Tarvo

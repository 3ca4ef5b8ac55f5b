#pragma once
// The cone informations of conic iterates (indices 20 to 23): the normalised Nesterov-Todd
// scaling vector w of every second-order cone and the operations of the scaling matrix W
// (identity outside the cones), its reflection, the scaled point lambda = eta W x =
// W⁻¹ z / eta in standard-cone coordinates, and the Jordan-algebra operations of the cones.
//
// For a block u of one cone (u0 its first member): a quadratic cone reflects as J u =
// (u0, -u1, ...) with det(u) = u0² - |u1..|²; a rotated cone as J u = (u1, u0, -u2, ...) with
// det(u) = 2 u0 u1 - |u2..|². Every normalised block w has det(w) = 1, so W is (2 w wᵀ - J)
// to the power one half and J W J is its inverse. Operations take len = n or n + nub entries:
// the linear columns and (for n + nub) the bound part entry-wise, the cones block-wise. Input
// and output may be the same vector unless a comment says otherwise. Each returns 0, a pool
// code, or the status of a needed information that did not compute (then as the result).
#include <cstdint>

#include "ipm/model/TvxIpsIterate.h"

namespace Tarvo {

struct TvxIpsContext;
class TvxIpsIterateInfoDiagD;

inline constexpr const char* kTvxIpsIterateInfoConicUnit = "src/Ips/Model/TvxIpsIterateInfoConic";

// A vector of n + nub values allocated by init, freed by reset (ConeW and ConeQw).
class TvxIpsIterateInfoConeVector : public TvxIpsIterateInfo {
public:
    using TvxIpsIterateInfo::TvxIpsIterateInfo;
    int hasInit() override { return ipsAnswerYes(); }
    int init(TvxIpsContext* ctx) override;
    int hasReset() override { return ipsAnswerYes(); }
    int reset(TvxIpsContext* ctx) override;
    int hasCompute() override { return ipsAnswerYes(); }

    double* values = nullptr;
};

// Index 20: per cone the normalised scaling block w = (z / eta + eta J x) / r, eta the DiagD
// root at the cone's first member and r = sqrt(2 (sqrt(det x det z) + x.z)); 1 elsewhere.
// -8208 (as the result) when the scaling breaks down.
class TvxIpsIterateInfoConeW : public TvxIpsIterateInfoConeVector {
public:
    using TvxIpsIterateInfoConeVector::TvxIpsIterateInfoConeVector;
    int compute(TvxIpsContext* ctx, int32_t* status) override;

    // q = W p.
    int applyRootScaling(TvxIpsContext* ctx, int32_t len, const double* p, double* q);
    // q = J W J p = W⁻¹ p.
    int applyInverseRootScaling(TvxIpsContext* ctx, int32_t len, const double* p, double* q);
    // q = (2 w wᵀ - J) p = W² p.
    int applySquaredScaling(TvxIpsContext* ctx, int32_t len, const double* p, double* q);
    // q = J (2 w wᵀ - J) J p = W⁻² p.
    int applyScaling(TvxIpsContext* ctx, int32_t len, const double* p, double* q);
    // The same vector under the name the normal-equations layer uses.
    const double* scalingVec() const { return values; }
};

// Index 21: ConeW's vector reflected by J.
class TvxIpsIterateInfoConeQw : public TvxIpsIterateInfoConeVector {
public:
    using TvxIpsIterateInfoConeVector::TvxIpsIterateInfoConeVector;
    int compute(TvxIpsContext* ctx, int32_t* status) override;
};

// Index 22: lambda from x (eta W x) and from z (W⁻¹ z / eta), both in standard-cone
// coordinates; two that differ by more than 1e-4 in some entry below n are both replaced by
// their mean.
class TvxIpsIterateInfoConeNtScalIter : public TvxIpsIterateInfo {
public:
    using TvxIpsIterateInfo::TvxIpsIterateInfo;
    int hasInit() override { return ipsAnswerYes(); }
    int init(TvxIpsContext* ctx) override;
    int hasReset() override { return ipsAnswerYes(); }
    int reset(TvxIpsContext* ctx) override;
    int hasCompute() override { return ipsAnswerYes(); }
    int compute(TvxIpsContext* ctx, int32_t* status) override;

    // Rotated cone blocks turned into standard ones: (u0 + u1, u0 - u1) / sqrt 2 (its own
    // inverse).
    int toStandardCones(TvxIpsContext* ctx, int32_t len, const double* p, double* q);
    // q = DiagD root ∘ (W p), q = DiagD inverse root ∘ (W⁻¹ p), q = DiagD ∘ (W² p) over the
    // extended diagonals (n + nub).
    int scalePrimal(TvxIpsContext* ctx, int32_t len, const double* p, double* q);
    int scaleDual(TvxIpsContext* ctx, int32_t len, const double* p, double* q);
    int scaleSquared(TvxIpsContext* ctx, int32_t len, const double* p, double* q);
    // scalePrimal of toStandardCones of p.
    int scalePrimalStandard(TvxIpsContext* ctx, int32_t len, const double* p, double* q);

    double* scaledPrimal = nullptr;
    double* lambda = nullptr;
    double* lambdaDual = nullptr;

private:
    using ConeOperation = int (TvxIpsIterateInfoConeW::*)(TvxIpsContext*, int32_t, const double*, double*);
    int scaleWith(TvxIpsContext* ctx, int32_t len, const double* p, double* q, ConeOperation operation,
                  double* TvxIpsIterateInfoDiagD::*diagonal);
};

// Index 23: nothing to hold; computing it reports 10002.
class TvxIpsIterateInfoConeMat : public TvxIpsIterateInfo {
public:
    using TvxIpsIterateInfo::TvxIpsIterateInfo;
    int hasCompute() override { return ipsAnswerYes(); }
    int compute(TvxIpsContext*, int32_t* status) override {
        *status = kIpsStatusNormal;
        return 0;
    }
};

// q = J p.
int applyConeReflection(TvxIpsContext* ctx, int32_t len, const double* p, double* q);
// q = p⁻¹ cone by cone ((p0, -p1, ...) / (p0² - |p1..|²), rotated blocks by the same formula),
// reciprocals elsewhere.
int coneInverse(TvxIpsContext* ctx, int32_t len, const double* p, double* q);
// out = L(p)⁻¹ v, the inverse arrow operator of p applied to v cone by cone (p ∘ out = v),
// quotients elsewhere.
int coneDivide(TvxIpsContext* ctx, int32_t len, const double* p, const double* v, double* out);
// q = p.
int coneCopy(TvxIpsContext* ctx, int32_t len, const double* p, double* q);

// The creators of indices 20 to 23.
int createIpsIterateInfoConeW(TvxIpsIterateInfo** out, TvxIpsIterate* owner, int32_t index, int32_t clockKind);
int createIpsIterateInfoConeQw(TvxIpsIterateInfo** out, TvxIpsIterate* owner, int32_t index, int32_t clockKind);
int createIpsIterateInfoConeNtScalIter(TvxIpsIterateInfo** out, TvxIpsIterate* owner, int32_t index,
                                       int32_t clockKind);
int createIpsIterateInfoConeMat(TvxIpsIterateInfo** out, TvxIpsIterate* owner, int32_t index, int32_t clockKind);

// The cone scaling of the iterate for the conic branches of other informations and of the
// directions: NtScalIter (22), then ConeMat (23). 0 or a code; *status 10002 when usable.
int coneScaledPoint(TvxIpsIterate* it, TvxIpsContext* ctx, TvxIpsIterateInfoConeNtScalIter** out, int32_t* status);

}  // namespace Tarvo

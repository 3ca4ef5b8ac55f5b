#pragma once
// One point of the interior-point method: primal x, dual slacks z, row duals y and, in the
// self-dual formulation, tau (last entry of x) and kappa (last entry of z). Every iterate
// carries a cache of 24 informations derived from the point, computed on first request and
// reused until the point changes: every operation that changes the point marks them stale.
//
// Layout of x and z (N entries): the n columns, then the nub upper-bound slacks w (in x) and
// their duals v (in z), then tau / kappa in the self-dual formulation.
#include <cstdint>

#include "ipm/action/TvxIpsAction.h"

namespace Tarvo {

class TvxIpsIterate;
class TvxIpsModel;
class TvxParams;

inline constexpr const char* kTvxIpsIterateUnit = "src/Ips/Model/TvxIpsIterate";
inline constexpr const char* kTvxIpsIterateInfoUnit = "src/Ips/Model/TvxIpsIterateInfo";
inline constexpr int32_t kIterateInfoCount = 24;

// Indices of the informations.
enum TvxIpsIterateInfoIndex : int32_t {
    kInfoDualDivPrim = 0,
    kInfoPrimMulDual = 1,
    kInfoInvPrimSq = 2,
    kInfoInvPrimSubInvBound = 3,
    kInfoDualSubBound = 4,
    kInfoUbdMul = 5,
    kInfoVarNorm = 6,
    kInfoMu = 7,
    kInfoMerit = 8,
    kInfoOrig = 9,
    kInfoConsEvals = 10,
    kInfoObj = 11,
    kInfoConsResids = 12,
    kInfoConsFeas = 13,
    kInfoConsInfeas = 14,
    kInfoDiagD = 15,
    kInfoDiagDMod = 16,
    kInfoSumLogPrimMulDual = 17,
    kInfoQx = 18,
    kInfoIndicator = 19,
    kInfoConeW = 20,
    kInfoConeQw = 21,
    kInfoConeNtScalIter = 22,
    kInfoConeMat = 23,
};

// Formulation bits of the solver's flag word.
enum TvxIpsSolverFlags : int32_t {
    kIpsPrimal = 1,
    kIpsDual = 2,
    kIpsPrimalDual = 4,
    kIpsSelfDual = 8,
    kIpsMainLoop = 0x10,
};

// Base of the iterate informations: five query/operation pairs; the base answers 0 and its
// operations raise TvxFatalError -1. `compute` fills the value for the current point and
// reports through the status.
class TvxIpsIterateInfo {
public:
    // Creates the information's clock (TvxFatalError with the creation code on failure).
    TvxIpsIterateInfo(int32_t index, TvxIpsIterate* owner, int32_t clockKind);
    virtual ~TvxIpsIterateInfo();
    TvxIpsIterateInfo(const TvxIpsIterateInfo&) = delete;
    TvxIpsIterateInfo& operator=(const TvxIpsIterateInfo&) = delete;

    virtual int hasRelease() { return ipsAnswerNo(); }
    virtual int release(TvxIpsContext* ctx);
    virtual int hasInit() { return ipsAnswerNo(); }
    virtual int init(TvxIpsContext* ctx);
    virtual int hasReset() { return ipsAnswerNo(); }
    virtual int reset(TvxIpsContext* ctx);
    virtual int hasClear() { return ipsAnswerNo(); }
    virtual int clear(TvxIpsContext* ctx);
    virtual int hasCompute() { return ipsAnswerNo(); }
    virtual int compute(TvxIpsContext* ctx, int32_t* status);

    TvxIpsIterate* owner;
    int32_t initialised = 0;
    int32_t computed = 0;  // 1 while the value belongs to the current point
    int32_t index;
    TvxClock* clock = nullptr;
    int32_t callCount = 0;

protected:
    [[noreturn]] void notProvided(int line) const { ipsFatal(kTvxIpsIterateInfoUnit, line, -1); }
};

// The creator of the information of one index: allocates the class, constructs the base with
// (index, owner, clock kind); 0, -2, a TvxFatalError code, a TvxResult value or -1.
using TvxIpsIterateInfoCreator = int (*)(TvxIpsIterateInfo** out, TvxIpsIterate* owner, int32_t index,
                                         int32_t clockKind);
// The creators of the 24 indices.
const TvxIpsIterateInfoCreator* iterateInfoCreators();

// What a step adds to an iterate: the direction's vectors and views with the step values of
// its parts (the direction family provides them).
struct TvxIpsStepVectors {
    const double* dx = nullptr;  // N entries
    const double* dz = nullptr;  // N entries
    const double* dy = nullptr;  // m entries
    const double* dxView = nullptr;
    const double* dwView = nullptr;
    const double* dtauView = nullptr;
    const double* dzView = nullptr;
    const double* dvView = nullptr;
    const double* dkappaView = nullptr;
    double stepX = 0.0, stepZ = 0.0, stepW = 0.0, stepV = 0.0, stepTau = 0.0, stepKappa = 0.0, stepY = 0.0;
};

class TvxIpsIterate {
public:
    // The information array (24 null entries; TvxFatalError -2 when it cannot be had).
    TvxIpsIterate();
    ~TvxIpsIterate();
    TvxIpsIterate(const TvxIpsIterate&) = delete;
    TvxIpsIterate& operator=(const TvxIpsIterate&) = delete;

    // Runs the creator of an index: -1 when the index is outside 0..23 or its slot is filled.
    int createInfo(int32_t index, TvxIpsContext* ctx, int32_t clockKind);
    // x and z of N doubles and y of m doubles (m > 0) from the aligned heap; 0 or -2.
    int allocateVectors(TvxIpsContext* ctx);
    // The same three vectors from the run's pool; 0 or the pool's result.
    int acquireVectors(TvxIpsContext* ctx);
    // Gives pool vectors back, nulls the vectors and views and marks the informations stale.
    // The first non-zero pool result, else 0.
    int releaseVectors(TvxIpsContext* ctx);
    // Frees heap vectors from allocateVectors (owners of heap vectors call it before freeing).
    void freeVectors();
    // Copies x, z, y and the tag of source (nothing when it is this iterate) and sets
    // `assigned`; marks stale. 0.
    int assign(const TvxIpsIterate* source, TvxIpsContext* ctx);
    // Adds the step values times the direction's parts; marks stale. 0.
    int addStep(const TvxIpsStepVectors& step, TvxIpsContext* ctx);
    // Self-dual formulation: divides x, z and y by tau and sets tau to exactly 1. Marks the
    // informations stale in every formulation. 0.
    int normalizeHomogeneous(TvxIpsContext* ctx);
    // The information of an index, initialised once and computed at most once per point; a
    // second request for the same point reports 10002 without running anything. 0 or the
    // failing init or compute result (*out left unset then).
    int getInfo(int32_t index, TvxIpsIterateInfo** out, TvxIpsContext* ctx, int32_t* status);
    template <class Info>
    int getInfoAs(int32_t index, Info** out, TvxIpsContext* ctx, int32_t* status) {
        TvxIpsIterateInfo* info = nullptr;
        const int code = getInfo(index, &info, ctx, status);
        if (code == 0) *out = static_cast<Info*>(info);
        return code;
    }
    // For each initialised information: `reset` when provided (a failure is returned at once,
    // leaving it and later ones initialised), then not initialised. 0.
    int resetInfos(TvxIpsContext* ctx);
    // Clears the computed flag of every initialised information. 0.
    int markInfosStale();

    TvxIpsIterateInfo** infos = nullptr;
    double* x = nullptr;
    double* z = nullptr;
    double* xView = nullptr;
    double* zView = nullptr;
    double* wView = nullptr;
    double* vView = nullptr;
    double* tauView = nullptr;
    double* kappaView = nullptr;
    double* y = nullptr;
    int32_t tag = 6;  // quality class written by the stopping tests; 6 = unclassified
    // 1 once `assign` has copied a point into the vectors; vectors just allocated, taken from
    // the pool or given back hold none (0).
    int32_t assigned = 0;

private:
    void setViews(const TvxIpsModel& model, int32_t flags);
    void clearViews();
    int32_t length_ = 0;  // N of the vectors held
    int32_t rows_ = 0;    // m of y
};

// Allocates an iterate (tag 6, no vectors) and creates its 24 informations in index order
// with the context's clock kind. 0, -2 when the record cannot be had, a TvxFatalError code, a
// TvxResult value, -1 for other exceptions, or the first failing creation's result.
int createIpsIterate(TvxIpsIterate** out, TvxIpsContext* ctx);
// Releases each information (when provided) and frees it, then the record; the vectors and
// the informations' own storage are the owner's to give back first. Null does nothing.
void freeIpsIterate(TvxIpsIterate** iterate, TvxIpsContext* ctx);

// 1 when the iterate lies strictly inside the cone of its formulation, else 0.
int isIterateInterior(const TvxIpsIterate* iterate, TvxIpsContext* ctx);
// 1 when every complementarity product is at least gamma * mu (gamma 0: 1 at once), else 0.
int isIterateInNeighbourhood(TvxIpsIterate* iterate, TvxIpsContext* ctx, double gamma);
// Mean square (without root) and largest deviation of the products x z from mu.
void computeCentralityDeviation(TvxIpsIterate* iterate, TvxIpsContext* ctx, double* meanSquare, double* maxAbs);

// Declares the category "Ips/Model/Iterate". 0 or the first failing declaration's code.
int declareIterateParams(TvxParams& params);

}  // namespace Tarvo

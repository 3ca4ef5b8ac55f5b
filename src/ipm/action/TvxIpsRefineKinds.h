#pragma once
// The refinement actions of the three model kinds. Linear and quadratic runs project a nearly
// optimal iterate onto a guessed basis (factorised with the simplex basis LU) and keep the
// projected point when the stopping test's optimality check accepts it; conic runs only
// report the relative duality gap.
#include <cstdint>
#include <functional>

#include "ipm/action/TvxIpsRefine.h"

namespace Tarvo {

class BasisFactor;
class TvxParams;
struct SparseColumns;

// The factorisation step of the projection: attempt 1 or 2 (the one after the repair) of
// BasisFactor::factorizeMarked with the row and column markers and the storage factor.
using ProjectionFactorize =
    std::function<int(BasisFactor& factor, const SparseColumns& basis, int32_t* rowMarks, int32_t* columnMarks,
                      int32_t attempt)>;

// Status the projection starts with and leaves when it accepted nothing.
inline constexpr int32_t kIpsNotRefined = 10000;

class TvxIpsRefineLinear : public TvxIpsRefine {
public:
    TvxIpsRefineLinear(TvxIpsActionHolder* holder, int32_t kind = 0) : TvxIpsRefine(holder, kind) {}

    int hasRelease() override { return ipsAnswerYes(); }
    int release(TvxIpsContext*) override { return 0; }
    int hasInit() override { return ipsAnswerYes(); }
    // Reads the GapTol of its kind.
    int init(TvxIpsContext* ctx) override;
    int hasReset() override { return ipsAnswerYes(); }
    int reset(TvxIpsContext*) override { return 0; }
    int hasRefine() override { return ipsAnswerYes(); }
    // Status 10000, then the projection.
    int refine(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t forced, int32_t* status) override;
    int hasFinalRefine() override { return ipsAnswerYes(); }
    // Status 10001, nothing else.
    int finalRefine(TvxIpsContext*, TvxIpsIterate*, int32_t, int32_t* status) override {
        *status = kIpsStatusNeutral;
        return 0;
    }

    // Pre-test of the projection, entered with status 10000: 10001 when not eligible (at
    // most 2 iterations, kappa > tau, mu above GapTol or the relative gap at or above it),
    // 10004 for a tag-0 iterate or one that already passes the optimality check (the run is
    // then solved, tag 0); else the status stays. 0 or an information's code.
    int checkEligibility(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t* status);
    // The eligibility test, the size limit (m > 100000, or m > 50000 with more boxed columns
    // than m / 2: a message and nothing else), then the projection: candidates of the basis
    // from the iterate and the previous one, the basis factorised (repaired once when it is
    // rank deficient), the primal values corrected onto the basis and the bounds, the duals
    // so that the basic reduced costs vanish, and the decision on the projected point. A
    // factorisation that fails leaves the iterate as it was (status 10000, no message). 0 or
    // a code.
    int projectSolution(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t forced, int32_t* status);

    double gapTolerance = 0.0;
    // The projection's factorisation (tests replace it); empty: factorizeMarked with the
    // storage factor 5.
    ProjectionFactorize factorize;
};

class TvxIpsRefineConic : public TvxIpsRefineLinear {
public:
    explicit TvxIpsRefineConic(TvxIpsActionHolder* holder) : TvxIpsRefineLinear(holder, 2) {}
    // Writes "Checking duality gap: <gap>." (category 7, level 5); never projects.
    int refine(TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t forced, int32_t* status) override;
    int hasFinalRefine() override { return ipsAnswerNo(); }
};

// The size limit of the projection: more than 100000 rows, or more than 50000 rows with
// more boxed columns than half the rows.
bool projectionTooLarge(int32_t rows, int32_t boxed);

// The decision on a refined iterate: accepted when the stop action's optimality check
// accepts it or forced is set (the run solved, tag 0, status 10002), else the statistics
// action's backup iterate restored (status 10000); "Refining solution" and the method line
// written (category 7, level 4). 0; a failing check or restore is TvxFatalError.
int decideRefinedSolution(const char* method, TvxIpsContext* ctx, TvxIpsIterate* iterate, int32_t forced,
                          int32_t* status);

// Factories of the Refine holder's kinds 0, 1 and 2.
int createIpsRefineLinear(TvxIpsAction** slot, TvxIpsContext* ctx, TvxIpsActionHolder* holder, int32_t clockKind);
int createIpsRefineQuadratic(TvxIpsAction** slot, TvxIpsContext* ctx, TvxIpsActionHolder* holder, int32_t clockKind);
int createIpsRefineConic(TvxIpsAction** slot, TvxIpsContext* ctx, TvxIpsActionHolder* holder, int32_t clockKind);
// The three "Ips/Action/Refine<Kind>/GapTol" parameters (1e-7, within [0, 1]). 0 or a code.
int declareIpsRefineParameters(TvxParams& params);

}  // namespace Tarvo

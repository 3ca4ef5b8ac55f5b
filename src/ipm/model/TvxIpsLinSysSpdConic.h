#pragma once
// The conic path of the normal-equations system. For a conic model the normal matrix is
// A H⁻¹ Aᵀ with H the primal block: 1/D on the linear columns and, per cone, (1/d)(2 w wᵀ - J)
// with d the cone's factor (DiagD's inverse) and w its scaling vector (ConeW). So each cone
// adds A (-d J) Aᵀ, which the set-up forms as a sparse product (a rotated cone's leading pair
// exchanged in one factor for the off-diagonal part of its reflection), and the rank-one term
// 2d (A J w)(A J w)ᵀ, formed through one cone vector per cone. Cones found dense keep their
// rank-one term apart in the low-rank correction; singleton columns (a cone member alone in a
// row) and their rows leave the normal equations and are solved apart.
#include <cstdint>
#include <vector>

namespace Tarvo {

class TvxIpsLinSysSpd;
class TvxIpsModelConic;
class TvxMatCmp;
struct TvxIpsContext;

// What the conic set-up builds, owned by the system and released with it.
struct SpdConicParts {
    SpdConicParts() = default;
    SpdConicParts(const SpdConicParts&) = delete;
    SpdConicParts& operator=(const SpdConicParts&) = delete;
    ~SpdConicParts();

    // The variables formed into the sparse product (linear, then the kept members of the
    // quadratic cones, then of the rotated cones) and those kept apart as dense columns.
    std::vector<int32_t> sparseVars, denseVars;
    TvxMatCmp* sparseProduct = nullptr;  // lower triangle of the sparse product, pattern
    std::vector<int32_t> sparseProductPos;
    // One column per cone without dense members (two for a rotated cone with one singleton
    // in its leading pair), rows the rows its members touch; values are position codes until
    // the first forming writes the cone vectors.
    TvxMatCmp* coneVectors = nullptr;
    TvxMatCmp* coneVectorsT = nullptr;
    std::vector<int32_t> coneVectorsTMap;
    std::vector<double> coneWeights;
    TvxMatCmp* coneProduct = nullptr;
    std::vector<int32_t> coneProductPos;
    // The rank-one columns of the dense cones; copied into the dense columns from
    // coneColumnStart on.
    TvxMatCmp* coneColumns = nullptr;
    std::vector<double> coneColumnWeights;
    int32_t coneColumnStart = 0;
    // New number of each row of the unreduced system (-1 for a dropped singleton row); empty
    // when the kept rows are exactly the first ones.
    std::vector<int32_t> rowMap;
    int32_t keptRows = 0;
    int32_t fullRows = 0;  // m
};

// The position code of a value slot p, carried in a double (p / 1e13), and back; -1 when a
// code does not round back to an exact position.
double conicPositionCode(int64_t p);
int64_t conicPositionOf(double code);
// Initial entry capacity of the cone vectors: 1.1 (q + 2r) m within [10000, 250000].
int64_t coneVectorCapacity(int32_t quadCones, int32_t rotCones, int32_t rows);

// Once per load: the split of the variables, the sparse and cone matrices, the symbolic
// products and the pattern of the normal matrix as their union (plus the diagonal of every
// row that is not a singleton row), the position maps and the restriction to the kept rows.
// 0 (also for m = 0, nothing built); -1 with free variables on approach 1, or when nothing
// is formed at all; -2, -9005 or the code of a matrix operation.
int spdConicSetup(TvxIpsLinSysSpd& system, TvxIpsContext* ctx);
// The numeric values of the normal matrix for the current iterate, and the cone columns kept
// apart with their weights. 0; -1 (free variables on approach 1, an information not
// computed, a dense rotated cone with one singleton in its leading pair) or a code. The
// cone loops and the products take threads by their work; every value is summed in a fixed
// order, so the result is the same to the bit on every thread count. The caller's thread
// counts are the same afterwards.
int spdConicForm(TvxIpsLinSysSpd& system, TvxIpsContext* ctx, int32_t* status);
// spdConicForm with `threads` threads for its parallel steps (0: chosen by the work).
int spdConicFormThreads(TvxIpsLinSysSpd& system, TvxIpsContext* ctx, int32_t threads, int32_t* status);

// Shared arguments of the cone-column loops of the forming.
struct ConeColumnArgs {
    const int32_t* slot;     // per cone of the loop's kind: its column (among the dense cones'
                             // columns for a cone with dense members, else among the cone vectors)
    int32_t* status;         // shared, 0 on entry; a cone that starts while it is not 0 is skipped
    const int32_t* stop;     // 1: skip the remaining cones (may be null)
    const double* r;         // the cone scaling vector w, per variable
    const double* g;         // invDiag, read at a cone's first member
    const TvxIpsModelConic* model;
    const TvxMatCmp* A;      // by columns
    int32_t* const* index;   // per thread: n ints (the retained members)
    const double* zeros;     // m zeros
    double* const* gatherU;  // per thread: n doubles
    double* const* gatherS;  // per thread: n doubles
    double* const* product;  // per thread: n doubles
    double* const* accumulator;  // per thread: m doubles, zero on entry and left zero
    int32_t m;
    SpdConicParts* parts;    // the columns and weights written
};
// The bodies of the two cone loops, entered by every thread of the region (or called alone):
// the cones of the kind handed out dynamically in chunks of 64, each written by one thread
// into its own column(s) and weight(s), its column sums in member order. They raise nothing.
// Per quadratic cone with head s: z = r_s A_s - sum r_j A_j over the members that are no
// singleton columns, weight 2 g_s, or -2 g_s / (1 - 2 v.u) with singleton members (u = r at
// those members, v = u with the signs of the cone). Per rotated cone: the leading pair
// exchanged (r_{s+1} A_s + r_s A_{s+1} - ...) without singletons; two columns (the tail with
// +r_j, and the retained member of the pair) of weight -g_s / u_0 with exactly one singleton
// in the leading pair; the signed form otherwise.
void formQuadConeColumns(const ConeColumnArgs& args);
void formRoQuadConeColumns(const ConeColumnArgs& args);
// out = H_RR⁻¹ in on the variables that are no singleton columns, 0 at those (in and out do
// not overlap). 0, a code, or the status of an information that did not compute.
int spdConicApplyInverseBlock(TvxIpsLinSysSpd& system, TvxIpsContext* ctx, const double* in, double* out);
// The augmented Newton system -H dx + Aᵀ dy = rx, A dx = ry with the singleton pairs
// eliminated, the rest through the normal equations; PCG refinement when refine is set.
// nrhs > 1 is TvxFatalError -1. 0 (status 10002), -1, -8003 or a code.
int spdConicSolve(TvxIpsLinSysSpd& system, TvxIpsContext* ctx, int32_t refine, const double* rhs, int32_t nrhs,
                  double* solution, int32_t* status);
// v := H⁻¹ v = invDiag ∘ W⁻² v over n entries. 0, a code, or -1 when an information did not
// compute.
int spdConicTheta(TvxIpsContext* ctx, double* v);
// The current values of the dense cones' rank-one columns into their copies among the dense
// columns (before the low-rank correction factorises them).
void spdConicRefreshConeColumns(TvxIpsLinSysSpd& system);
// The inverse weights of the conic dense columns added to S (k x k, column-major) from its
// first diagonal entry on. Returns the number of weights placed, or a negative code.
int spdConicInverseWeights(TvxIpsLinSysSpd& system, TvxIpsContext* ctx, double* S, int32_t k);
// A member of some cone is a singleton column.
bool conicHasConeSingletons(const TvxIpsModelConic& model);

}  // namespace Tarvo

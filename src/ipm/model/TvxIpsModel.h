#pragma once
// The problem model of the interior-point framework: the problem the method solves after the
// framework's own transformations (equality form, moved bounds, split or embedded free
// variables, pseudo bounds, column order free / lower-bounded / boxed, dense columns). The
// solver owns it through the model holder, creates it of the requested kind at load time
// and runs its set-up operations in a fixed order; every other component reads the sizes
// and vectors from it.
//
// The base holds the common members and declares the virtual operations in slot order; the
// concrete kinds (linear, quadratic, conic) implement the transformations. Vectors named here
// are filled and owned by the concrete kinds (their reset frees them).
#include <cstdint>
#include <utility>
#include <vector>

#include "ipm/TvxIpsModelData.h"
#include "ipm/action/TvxIpsAction.h"

namespace Tarvo {

class TvxIpsModel;
class TvxParams;

inline constexpr const char* kTvxIpsModelUnit = "src/Ips/Model/TvxIpsModel";

// Linear-system approaches (0 indefinite augmented, 1 normal equations, 2 quasi-definite
// augmented, 3 reduced quasi-definite, 4 block-bordered, 5 none).
enum LinSysApproach : int32_t {
    kLinSysSid = 0,
    kLinSysSpd = 1,
    kLinSysSqd = 2,
    kLinSysSqdReducedKKT = 3,
    kLinSysBbd = 4,
    kLinSysNone = 5,
};

// The solver's model record.
struct TvxIpsModelHolder {
    int32_t loaded;     // 1 while the solver holds a loaded model
    TvxIpsModel* model;
    int32_t kind;       // TvxIpsModelKind, 3 = none
    int32_t approach;   // LinSysApproach chosen for the model, 5 = not chosen
    int32_t freeMode;   // resolved free-variable treatment, 5 = not yet read
};

// Allocates a holder (aligned): loaded 0, no model, kind 3, approach 5, freeMode 5. 0 or -2.
int createIpsModelHolder(TvxIpsModelHolder** out);
// Frees the record (not the model); null does nothing; the pointer ends null.
void freeIpsModelHolder(TvxIpsModelHolder** holder);

// The factory of a model kind: (out model, holder, clock kind) -> 0, -2 or a fault code.
using TvxIpsModelFactory = int (*)(TvxIpsModel** out, TvxIpsModelHolder* holder, int32_t clockKind);

class TvxIpsModel {
public:
    // Cached scalars, in storage order.
    enum CachedNorm : int32_t {
        kRhsNorm2 = 0,
        kRhsNormInf = 1,
        kUpperNorm2 = 2,
        kUpperNormInf = 3,
        kPrimalDataNorm2 = 4,
        kPrimalDataNormInf = 5,
        kCachedNormCount = 6,
    };

    // Creates the clock of the given kind (TvxFatalError with the creation code when it
    // cannot be had).
    TvxIpsModel(int32_t kind, TvxIpsModelHolder* holder, int32_t clockKind);
    virtual ~TvxIpsModel();
    TvxIpsModel(const TvxIpsModel&) = delete;
    TvxIpsModel& operator=(const TvxIpsModel&) = delete;

    // Virtual operations in slot order; in the base every query answers 0 and every
    // operation raises TvxFatalError -1.
    virtual int hasUnload() { return ipsAnswerNo(); }
    virtual int unload(TvxIpsContext* ctx);
    virtual int hasLoad() { return ipsAnswerNo(); }
    virtual int load(TvxIpsContext* ctx, const TvxIpsModelDataLinear* data);
    virtual int hasPlaceFreeVarsInCone() { return ipsAnswerNo(); }
    virtual int placeFreeVarsInCone(TvxIpsContext* ctx, int32_t flag);
    virtual int hasSpareA() { return ipsAnswerNo(); }
    virtual int spareA();
    virtual int hasMoveBoundsToRows() { return ipsAnswerNo(); }
    virtual int moveBoundsToRows(TvxIpsContext* ctx, const int32_t* columnFlags);
    // Turns every finite upper bound into a row with a slack (no query of its own).
    virtual int moveUpperBoundsToRows(TvxIpsContext* ctx);
    virtual int hasMakeEqualityForm() { return ipsAnswerNo(); }
    virtual int makeEqualityForm(TvxIpsContext* ctx);
    virtual int hasSplitFreeVariables() { return ipsAnswerNo(); }
    virtual int splitFreeVariables(TvxIpsContext* ctx, const int32_t* select);
    virtual int hasApplyPseudoBounds() { return ipsAnswerNo(); }
    virtual int applyPseudoBounds(TvxIpsContext* ctx, const int32_t* select);
    virtual int hasMakeStandardForm() { return ipsAnswerNo(); }
    virtual int makeStandardForm(TvxIpsContext* ctx, const int32_t* select);
    virtual int hasOrderVariables() { return ipsAnswerNo(); }
    virtual int orderVariables(TvxIpsContext* ctx);
    virtual int hasPartitionDenseColumns() { return ipsAnswerNo(); }
    virtual int partitionDenseColumns(TvxIpsContext* ctx, const int32_t* select);
    // The dense-column threshold becomes m: only a column with an entry in every row is dense.
    virtual void setFullDenseThreshold() = 0;
    // Dense-column detection on A (m x n by columns; At its transpose or null). propOut and
    // freePropOut receive the share of dense columns and of marked free columns; useProp
    // caps the share by "Ips/Model/Model/DenseColumnProp"; select (one int per column or
    // null) forces columns dense. 0 or a code.
    virtual int detectDenseColumns(TvxIpsContext* ctx, TvxMatCmp* A, TvxMatCmp* At, double* propOut,
                                   double* freePropOut, int32_t useProp, const int32_t* select) = 0;
    // Detection when not yet done, then the dense / sparse partition of the columns.
    virtual int partitionColumns(TvxIpsContext* ctx, TvxMatCmp* A, TvxMatCmp* At, double* propOut,
                                 double* freePropOut, int32_t useProp, const int32_t* select) = 0;
    virtual int hasDetectSingletons() { return ipsAnswerNo(); }
    virtual int detectSingletons(TvxIpsContext* ctx);
    virtual int hasBuildTranspose() { return ipsAnswerNo(); }
    virtual int buildTranspose(TvxIpsContext* ctx);
    virtual int hasCheckData() { return ipsAnswerNo(); }
    virtual int checkData(TvxIpsContext* ctx);
    virtual int hasRelease() { return ipsAnswerNo(); }
    virtual int release(TvxIpsContext* ctx);
    virtual int hasReleaseData() { return ipsAnswerNo(); }
    virtual int releaseData(TvxIpsContext* ctx);
    virtual int hasSpareB() { return ipsAnswerNo(); }
    virtual int spareB();
    virtual int hasSpareC() { return ipsAnswerNo(); }
    virtual int spareC();
    // nnz(A) / (m n).
    virtual double matrixDensity() = 0;
    // Estimated entries of the lower triangle of A Aᵀ over m² (-1 while not estimated), and
    // the same without the dense columns.
    virtual double fillRatio() = 0;
    virtual double fillRatioWithoutDense() = 0;
    virtual int hasTrailing() { return ipsAnswerNo(); }

    // ‖b‖∞ (0 for m = 0), ‖u‖₂ and ‖u‖∞ (0 for nub = 0): computed on the first call of a load
    // and cached.
    double rhsNormInf();
    // ‖b‖₂ (0 for m = 0), cached the same way.
    double rhsNorm2();
    // The primal data norm of the relative primal measure: normType 0 √(‖u‖₂² + ‖b‖₂²), else
    // max(‖u‖∞, ‖b‖∞), with ‖b‖ alone when nub = 0; cached per norm type.
    double primalDataNorm(int32_t normType);
    double upperBoundNorm();
    double upperBoundNormInf();
    // Forgets the cached scalars (each concrete load does this).
    void clearCachedNorms();
    // Columns of the model as it was handed over: n less the columns the kind added.
    virtual int32_t handedColumnCount() const { return n; }
    // Bound rows the kind added (the last rows of the model, one per column).
    virtual int32_t boundRowCount() const { return int32_t(boundRowColumns.size()); }

    TvxIpsModelHolder* holder;
    int32_t initialised = 0;
    int32_t kind;
    TvxClock* clock = nullptr;
    double objConstant = kIpsUnset;  // stored negated for a maximisation
    int32_t objSense = 1;            // 0 = maximisation
    double objScale = 1.0;
    double dualScale = 1.0;
    double primalScale = 1.0;
    int32_t n = 0;
    int32_t m = 0;
    double* rowLower = nullptr;
    double* rowUpper = nullptr;
    double* b = nullptr;
    double* colLower = nullptr;
    double* colUpper = nullptr;
    int32_t nlo = 0;
    double* u = nullptr;  // nub finite upper bounds of the boxed columns
    int32_t nub = 0;
    int32_t nfree = 0;
    int32_t splitFreeCount = 0;
    int32_t* splitFreeFirst = nullptr;
    int32_t* splitFreeSecond = nullptr;
    int32_t* columnPermutation = nullptr;  // input column -> internal position, or null
    int32_t* columnOrder = nullptr;        // internal position -> input column, or null
    std::vector<int32_t> spareList;
    // Optional starting vectors of the model data (n and m entries), transformed like the
    // variables; absent unless the data held them.
    double* primalPoint = nullptr;
    double* rowPoint = nullptr;
    int32_t numBoundsMoved = 0;   // variable bounds turned into rows
    int32_t numSlacksAdded = 0;   // slack columns of the equality form
    // Rows whose slack enters with +1 and with -1 (ascending).
    int32_t* plusSlackRows = nullptr;
    int32_t numPlusSlackRows = 0;
    int32_t* minusSlackRows = nullptr;
    int32_t numMinusSlackRows = 0;
    // The back-transformation map to the problem as handed over, applied by the Orig
    // information in this order: rows whose sign was flipped (their duals negate), (row,
    // divisor) row scales (their duals divide), the column permutation, (column, value)
    // shifts of the primal values, negated columns, the split free pairs (first -= second),
    // the column each bound row belongs to (the last boundRowColumns.size() rows), and columns
    // that report no reduced cost.
    std::vector<int32_t> flippedRows;
    std::vector<std::pair<int32_t, double>> rowScales;
    std::vector<std::pair<int32_t, double>> shifts;
    std::vector<int32_t> negatedColumns;
    std::vector<int32_t> boundRowColumns;
    std::vector<int32_t> noReducedCostColumns;
    int32_t fullLength = 0;    // N = n + nub (+1 self-dual)
    int32_t systemLength = 0;  // n + m (+1 self-dual)
    double cachedNorm[kCachedNormCount];
    int32_t cachedNormSet[kCachedNormCount];
    int32_t pseudoBoundType = 2;  // 2 = not read

private:
    [[noreturn]] void notProvided(int line) const { ipsFatal(kTvxIpsModelUnit, line, -1); }
};

// The constraint matrix of the holder's model (kinds 0, 1, 2); another kind is
// TvxFatalError -1.
TvxMatCmp* getIpsModelMatrix(const TvxIpsModelHolder* holder);
// Quadratic kind only: 1 when the model holds no Q matrix (only a diagonal), else 0; another
// kind is TvxFatalError -1.
int hasNoQuadraticMatrix(const TvxIpsModelHolder* holder);

// Declares the group "Ips/Model/Model". 0 or the first failing declaration's code.
int declareModelParams(TvxParams& params);

// ---- Free-variable treatment and linear-system approach choice ----------------------------

// Counts the free columns (and, for a quadratic model, only those with a zero Q diagonal)
// and resolves the free-variable mode; returns that result.
int countFreeForApproach(TvxIpsModelHolder* holder, TvxIpsContext* ctx);
// The resolved free-variable mode (0..4), or the code of a failing parameter write.
int resolveFreeVariableMode(TvxIpsModelHolder* holder, TvxIpsContext* ctx, TvxMatCmp* matrix, int32_t freeCount);
// The chosen approach (0..4), or the code of a failing parameter write.
int chooseLinSysApproach(TvxIpsModelHolder* holder, TvxIpsContext* ctx, int32_t freeCount, int32_t columns,
                         double r1, double r2);
// Smallest, largest and mean squared row norm of the model's matrix.
void rowNormStats(const TvxIpsModelHolder* holder, double* minimum, double* maximum, double* mean);

// Default proportion of dense columns for a problem dimension.
double getDenseColumnRatio(int32_t dimension);

}  // namespace Tarvo

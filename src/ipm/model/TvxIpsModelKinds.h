#pragma once
// The members of the three model kinds that the framework reads: the linear model (cost and
// constraint matrix), the quadratic model (Q) and the conic model (orthant end, cones and
// marks). The kinds' transformations and set-up operations are theirs; what is defined here
// is the data the iterate informations, the approach choice and the cone counts work on.
#include <cstdint>
#include <vector>

#include "ipm/model/TvxIpsModel.h"

namespace Tarvo {

inline constexpr const char* kTvxIpsModelLinearUnit = "src/Ips/Model/TvxIpsModelLinear";
inline constexpr const char* kTvxIpsModelConicUnit = "src/Ips/Model/TvxIpsModelConic";

// Puts values[order[p]] at position p for every p < n, in place, cycle by cycle of the
// permutation `order` (no second array of n values: a model can have tens of millions of
// columns). Visited positions are marked by complementing their order entry; `order` is as
// it was when the function returns.
template <class T>
void permuteInPlace(T* values, int32_t* order, int32_t n) {
    for (int32_t start = 0; start < n; ++start) {
        if (order[start] < 0) continue;
        const T first = values[start];
        for (int32_t p = start;;) {
            const int32_t q = order[p];
            order[p] = ~q;
            if (q == start) {
                values[p] = first;
                break;
            }
            values[p] = values[q];
            p = q;
        }
    }
    for (int32_t p = 0; p < n; ++p) order[p] = ~order[p];
}

// The linear model: Ax = b, x >= 0 with finite upper bounds on a boxed block, free columns
// first. It copies the driver's data at load, brings it into that form step by step (equality
// form, bounds moved to rows, free columns split, standard form, variable order), records every
// change for the mapping back, and partitions the columns into dense and sparse lists.
// Conventions of the bound-class judgement, the infinity and the zero tolerance are the
// context's.
class TvxIpsModelLinear : public TvxIpsModel {
public:
    TvxIpsModelLinear(int32_t kind, TvxIpsModelHolder* holder, int32_t clockKind)
        : TvxIpsModel(kind, holder, clockKind) {}

    int hasLoad() override { return ipsAnswerYes(); }
    int load(TvxIpsContext* ctx, const TvxIpsModelDataLinear* data) override;
    int hasMoveBoundsToRows() override { return ipsAnswerYes(); }
    int moveBoundsToRows(TvxIpsContext* ctx, const int32_t* flags) override;
    int moveUpperBoundsToRows(TvxIpsContext* ctx) override;
    int hasMakeEqualityForm() override { return ipsAnswerYes(); }
    int makeEqualityForm(TvxIpsContext* ctx) override;
    int hasSplitFreeVariables() override { return ipsAnswerYes(); }
    int splitFreeVariables(TvxIpsContext* ctx, const int32_t* select) override;
    int hasApplyPseudoBounds() override { return ipsAnswerYes(); }
    int applyPseudoBounds(TvxIpsContext* ctx, const int32_t* select) override;
    int hasMakeStandardForm() override { return ipsAnswerYes(); }
    int makeStandardForm(TvxIpsContext* ctx, const int32_t* select) override;
    int hasOrderVariables() override { return ipsAnswerYes(); }
    int orderVariables(TvxIpsContext* ctx) override;
    int hasPartitionDenseColumns() override { return ipsAnswerYes(); }
    int partitionDenseColumns(TvxIpsContext* ctx, const int32_t* select) override;
    void setFullDenseThreshold() override { denseThreshold = m; }
    int detectDenseColumns(TvxIpsContext* ctx, TvxMatCmp* A, TvxMatCmp* At, double* propOut, double* freePropOut,
                           int32_t useProp, const int32_t* select) override;
    int partitionColumns(TvxIpsContext* ctx, TvxMatCmp* A, TvxMatCmp* At, double* propOut, double* freePropOut,
                         int32_t useProp, const int32_t* select) override;
    int hasDetectSingletons() override { return ipsAnswerYes(); }
    int detectSingletons(TvxIpsContext*) override { return 0; }
    int hasBuildTranspose() override { return ipsAnswerYes(); }
    int buildTranspose(TvxIpsContext* ctx) override;
    int hasCheckData() override { return ipsAnswerYes(); }
    int checkData(TvxIpsContext* ctx) override;
    int hasRelease() override { return ipsAnswerYes(); }
    int release(TvxIpsContext* ctx) override;
    int hasReleaseData() override { return ipsAnswerYes(); }
    int releaseData(TvxIpsContext* ctx) override;
    int hasSpareB() override { return ipsAnswerYes(); }
    int spareB() override { return 0; }
    int hasSpareC() override { return ipsAnswerYes(); }
    int spareC() override { return 0; }
    // nnz(A) / (n m) of the current matrix.
    double matrixDensity() override;
    double fillRatio() override;
    double fillRatioWithoutDense() override;
    virtual int checkDataTail() { return 0; }

    // Standard form: one handler per bound class 0..6 (the column's class judged from its
    // loaded bounds), dispatched by transformVariables over the selected columns.
    int snapBounds(TvxIpsContext* ctx, const int32_t* select);
    int transformVariables(TvxIpsContext* ctx, const int32_t* select);
    int transformLowerOnly(TvxIpsContext* ctx, int32_t j);
    int transformBoxedAtZero(TvxIpsContext* ctx, int32_t j);
    int transformFree(TvxIpsContext* ctx, int32_t j);
    int transformUpperAtZero(TvxIpsContext* ctx, int32_t j);
    int transformLowerBounded(TvxIpsContext* ctx, int32_t j);
    int transformBoxed(TvxIpsContext* ctx, int32_t j);
    int transformUpperBounded(TvxIpsContext* ctx, int32_t j);
    // 1 unless column j is free; 1 when j lies past the free block.
    virtual int isNotFree(TvxIpsContext* ctx, int32_t j) const;
    virtual int isPastFreeBlock(int32_t j) const { return j >= nfree ? 1 : 0; }
    virtual int computeVariableOrder(TvxIpsContext* ctx);
    virtual int applyVariableOrder(TvxIpsContext* ctx);
    // counts[j] = entries of column j of A (walked from the last column); countOut grows by
    // the columns with more than threshold entries; maxOut becomes the largest count if larger.
    void countColumnEntries(const TvxMatCmp* A, int32_t* countOut, int32_t* counts, int32_t* maxOut,
                            int32_t threshold) const;
    // matrixTranspose = Aᵀ with values; the cached largest entry is forgotten.
    int buildTransposeMatrix(TvxIpsContext* ctx);
    // fullLength = n + nub and systemLength = m + n, each + 1 in the self-dual formulation.
    virtual void computeIterateLengths(TvxIpsContext* ctx);
    // A primal point of the loaded problem (x of the loaded columns, rowActivity = A x of the
    // loaded rows) as the model's variables in its column order: split parts, slacks,
    // negations and shifts applied. out has n entries. Bound rows are not mapped (-1).
    int mapLoadedPoint(const double* x, const double* rowActivity, int32_t loadedColumns, double* out) const;
    // The columns it was handed: n less the slack columns and split parts it appended.
    int32_t handedColumnCount() const override { return n - numSlacksAdded - splitFreeCount; }
    // The order class of column j's current bounds: 0 free, 1 lower-bounded only, 2 boxed
    // (class 7 gives -1).
    int32_t orderGroup(TvxIpsContext* ctx, int32_t j) const;
    // The dense / sparse partition from one flag per column (all zero: no partition).
    virtual int setDenseColumnsFromFlags(TvxIpsContext* ctx, const int32_t* flags);

    // ‖c‖₂ for flag 0, else ‖c‖∞; each computed once per load (0 for n = 0).
    double costNorm(int32_t flag);
    double costNormInf() { return costNorm(1); }
    // The largest magnitude among the entries of A, computed once per load.
    double matrixNormInf();
    // Forgets the cached norms of this kind and of the base.
    void clearLinearNorms();
    // y = alpha A x + beta y and y = alpha Aᵀ x + beta y, through the transpose when it was
    // built, else through A by columns.
    void multiplyA(double alpha, const double* x, double beta, double* y) const;
    void multiplyAt(double alpha, const double* x, double beta, double* y) const;

    double* c = nullptr;                    // cost, n entries, internal column order
    TvxMatCmp* matrix = nullptr;            // A, m x n, by columns
    TvxMatCmp* matrixTranspose = nullptr;   // Aᵀ (n x m by columns, i.e. A by rows), with values
    int32_t* denseFreeMarks = nullptr;      // n: 1 for a free column detected as dense
    int64_t fillTotal = -1;                 // estimated entries of the lower triangle of A Aᵀ
    int64_t fillWithoutDense = -1;          // the same without the dense columns
    // The partition: position in the dense list (>= 0) or position in the sparse list - n.
    int32_t* denseColPos = nullptr;
    int32_t* denseCols = nullptr;           // free columns first, then dense columns
    int32_t numDenseCols = 0;
    int32_t denseEntries = 0;
    int32_t* inDenseList = nullptr;         // n: 1 in the dense list
    int32_t* sparseCols = nullptr;
    int32_t numSparseCols = 0;
    int32_t sparseEntries = 0;
    int32_t denseThreshold = kDenseNotComputed;  // >0 dense from this count; -1 none found

    static constexpr int32_t kDenseNotComputed = -9999;

protected:
    // Shifts column j by v (x = x' + v): b -= v a_j, the objective constant moves by v c_j.
    void shiftColumn(int32_t j, double v);
    // Negates column j (x' = -x): a_j, c_j and the primal point change sign.
    void negateColumn(int32_t j);
    // Appends k slack / bound rows at the end (one entry (cols[t], 1.0) each).
    int appendBoundRows(TvxIpsContext* ctx, int32_t v, const int32_t* cols);
    // Appends k columns with one entry each (rows[t], signs[t]), cost 0, bounds [0, inf)
    // unless given, extending the marks.
    int appendSlackColumns(TvxIpsContext* ctx, int32_t k, const int32_t* rows, const double* signs,
                           const double* uppers);
    int fillRuleAttempt(TvxIpsContext* ctx, const TvxMatCmp* A, const TvxMatCmp* At, int32_t attempt,
                        int32_t useProp, const int32_t* select, double* propOut, double* freePropOut,
                        int32_t* status);
    int sizeRule(TvxIpsContext* ctx, const TvxMatCmp* A, int32_t useProp, const int32_t* select, double* propOut,
                 double* freePropOut, int32_t* status);
    // Marks the dense free columns and computes the two proportions.
    int finalMarking(TvxIpsContext* ctx, const TvxMatCmp* A, const int32_t* counts, const int32_t* order,
                     double prop, const int32_t* select, bool fillRule, double* propOut, double* freePropOut);
    void releasePartition();
    // Puts column j (count entries) at the end of the dense or the sparse list.
    void addToPartition(int32_t j, int32_t count, bool dense, int32_t cols);
    void releaseTransforms();
    void releaseProblemData();

private:
    double costNorm_[2] = {0.0, 0.0};
    int32_t costNormSet_[2] = {0, 0};
    double matrixNormInf_ = 0.0;
    int32_t matrixNormInfSet_ = 0;
};

// Creates a linear model (kind 0): 0, -2, or the code a constructor raised.
int createIpsModelLinear(TvxIpsModel** out, TvxIpsModelHolder* holder, int32_t clockKind);

// The quadratic model: minimise cᵀx + ½xᵀQx over the linear model's constraints. Q follows
// every transformation of the variables (appended slack and split columns, column negations
// and shifts of the standard form, the variable order) and is held as its lower triangle with
// the diagonal from the iterate lengths on. The diagonal is kept apart in qDiagonal.
class TvxIpsModelQuadratic : public TvxIpsModelLinear {
public:
    TvxIpsModelQuadratic(TvxIpsModelHolder* holder, int32_t clockKind)
        : TvxIpsModelLinear(kIpsModelQuadratic, holder, clockKind) {}

    // 1 when no sparse Q is held (Q is the diagonal qDiagonal).
    int hasNoQuadraticMatrix() const { return qColStarts == nullptr ? 1 : 0; }
    // out = Q x over the n columns, from the diagonal or from Q's lower triangle (once the
    // iterate lengths have made it one).
    void multiplyQ(const double* x, double* out) const;

    // The linear load, then Q (both triangles, an explicit zero on the diagonal of every
    // non-empty column) and its diagonal.
    int load(TvxIpsContext* ctx, const TvxIpsModelDataLinear* data) override;
    int moveUpperBoundsToRows(TvxIpsContext* ctx) override;
    int makeEqualityForm(TvxIpsContext* ctx) override;
    // Free columns with a positive Q diagonal stay one variable; the others split as in the
    // linear model (their negative parts get no Q entries).
    int splitFreeVariables(TvxIpsContext* ctx, const int32_t* select) override;
    int applyPseudoBounds(TvxIpsContext* ctx, const int32_t* select) override;
    // The linear standard form over every column, then Q of the negated variables (D Q D) and
    // the shift terms: cost += (DQD) s, constant += ½ sᵀ(DQD)s.
    int makeStandardForm(TvxIpsContext* ctx, const int32_t* select) override;
    // TvxFatalError -1 with a Q matrix: its coupling needs the dense-column handling.
    void setFullDenseThreshold() override;
    int detectDenseColumns(TvxIpsContext* ctx, TvxMatCmp* A, TvxMatCmp* At, double* propOut, double* freePropOut,
                           int32_t useProp, const int32_t* select) override;
    int partitionColumns(TvxIpsContext* ctx, TvxMatCmp* A, TvxMatCmp* At, double* propOut, double* freePropOut,
                         int32_t useProp, const int32_t* select) override;
    // The linear check; when it passes, the Q lines (" - Q" and its entry count).
    int checkData(TvxIpsContext* ctx) override;
    int release(TvxIpsContext* ctx) override;
    int releaseData(TvxIpsContext* ctx) override;
    int isNotFree(TvxIpsContext* ctx, int32_t j) const override;
    int isPastFreeBlock(int32_t j) const override;
    int applyVariableOrder(TvxIpsContext* ctx) override;
    // The linear lengths; then Q becomes its lower triangle (a pattern that is not symmetric
    // in its counts is TvxFatalError -1).
    void computeIterateLengths(TvxIpsContext* ctx) override;
    int setDenseColumnsFromFlags(TvxIpsContext* ctx, const int32_t* flags) override;

    // Q by columns (both triangles until the iterate lengths, then the lower triangle), or
    // none when Q is diagonal. The three views below point into it.
    TvxMatCmp* qMatrix = nullptr;
    // Q's lower triangle by columns (zero-based), absent when Q is diagonal.
    double* qValues = nullptr;
    int32_t* qRowIndices = nullptr;
    int32_t* qColStarts = nullptr;
    double* qDiagonal = nullptr;  // n diagonal entries of Q
    int32_t qNnzDense = 0;        // stored entries of Q in the columns of the dense list
    int32_t qNnzSparse = 0;       // and in those of the sparse list

private:
    void syncViews();
    void releaseQuadratic();
    // q grows to the model's n columns after the linear operation appended some.
    int extendToColumns(int32_t oldColumns);
    // The selection of the dense-column rules with the columns coupled through Q (and, with
    // neighbours, the rows they couple to); null when nothing needs adding.
    std::vector<int32_t> coupledSelection(const int32_t* select, bool neighbours) const;
    void countQuadTotals();
};

// Creates a quadratic model (kind 1): 0, -2, or the code a constructor raised.
int createIpsModelQuadratic(TvxIpsModel** out, TvxIpsModelHolder* holder, int32_t clockKind);

class TvxIpsModelConic : public TvxIpsModelLinear {
public:
    TvxIpsModelConic(TvxIpsModelHolder* holder, int32_t clockKind)
        : TvxIpsModelLinear(kIpsModelConic, holder, clockKind) {}

    // The members below are released by release and releaseData (the framework runs one of
    // them before it destroys a model).
    // The linear load, then one cone record per column (records of the data, or linear
    // records {0, -1, 3, 3} when it has none) and the linear marks.
    int load(TvxIpsContext* ctx, const TvxIpsModelDataLinear* data) override;
    // Free linear columns into one added quadratic (free-variable mode 1) or rotated (mode 2)
    // cone; mode 0 leaves them; another mode with free linear columns is TvxFatalError -1.
    int hasPlaceFreeVarsInCone() override { return ipsAnswerYes(); }
    int placeFreeVarsInCone(TvxIpsContext* ctx, int32_t flag) override;
    int hasSpareA() override { return ipsAnswerYes(); }
    int spareA() override { return 0; }
    // Cone heads lose their zero lower bounds; the finite bounds of every other cone column
    // become rows, linear columns keep theirs.
    int moveBoundsToRows(TvxIpsContext* ctx, const int32_t* flags) override;
    int moveUpperBoundsToRows(TvxIpsContext* ctx) override;
    int makeEqualityForm(TvxIpsContext* ctx) override;
    // The linear operations restricted to the linear columns.
    int splitFreeVariables(TvxIpsContext* ctx, const int32_t* select) override;
    int applyPseudoBounds(TvxIpsContext* ctx, const int32_t* select) override;
    int makeStandardForm(TvxIpsContext* ctx, const int32_t* select) override;
    // The dense-column examination of second-order cone models (the groups are the columns
    // and the cones, a cone counting the rows all its columns touch): on a clear gap between
    // the largest counts the columns and cones above it are dense. The partition lists the
    // dense and the sparse variables in variable order. Models with semidefinite blocks keep
    // no partition. 0, -2 or the code of a caught fault.
    int hasPartitionDenseColumns() override { return ipsAnswerYes(); }
    int partitionDenseColumns(TvxIpsContext* ctx, const int32_t* select) override;
    int hasDetectSingletons() override { return ipsAnswerYes(); }
    // Cone members whose column holds one entry, in a row holding no other: marked, their
    // row scaled so that the entry is 1 ("Ips/Model/TvxIpsModelConic/DetectSingleton" 0:
    // none). 0 or -2.
    int detectSingletons(TvxIpsContext* ctx) override;
    // The examination on A (mode 0 builds the partition; propOut: dense groups / n). 0, -2
    // or a code.
    int examineDenseColumns(TvxIpsContext* ctx, const TvxMatCmp& A, int32_t mode, double* propOut);
    // Group counts: the entries of every column, then the distinct rows of every quadratic
    // and rotated cone; countOut grows by the groups above threshold, maxOut to the largest.
    int countDenseGroups(TvxIpsContext* ctx, const TvxMatCmp& A, int32_t* countOut, int32_t* counts, int32_t* maxOut,
                         int32_t threshold, int32_t* numGroupsOut) const;
    // +1 for the (kept) head, -1 for every other kept member of quadratic cone k under the
    // filter kind, packed from out[0]; rotated cones +1 for each of the first two.
    void quadConeSigns(int32_t k, double* out, int32_t filter) const;
    void roQuadConeSigns(int32_t k, double* out, int32_t filter) const;
    // out = in without the singleton columns (in order); all of in when there are none.
    void dropSingletonColumns(const double* in, double* out) const;
    // -1 when the cone records are malformed: an identifier outside 0..n-1, a quadratic cone
    // without exactly one head, a rotated cone without exactly two, a semidefinite block whose
    // entries do not cover d x d once each, an unknown kind. 0 otherwise.
    int validateCones() const;
    // The linear check, then the cone counts (category 16, level 4).
    int checkData(TvxIpsContext* ctx) override;
    int release(TvxIpsContext* ctx) override;
    int releaseData(TvxIpsContext* ctx) override;
    // Linear columns first (free, lower-bounded, boxed), then the quadratic cones, the
    // rotated cones and the semidefinite blocks, each kind in ascending order of cone
    // identifiers: heads first within a second-order cone, the entry (row, column) of a block
    // of order d at the block's start + d * row + column. -1 for a cone kind outside 0..3, an
    // identifier outside 0..n-1 or a block entry that falls outside its block or on a taken
    // place; -2 when memory is short.
    int computeVariableOrder(TvxIpsContext* ctx) override;
    // The linear lengths, then where every cone starts.
    void computeIterateLengths(TvxIpsContext* ctx) override;
    int32_t handedColumnCount() const override { return TvxIpsModelLinear::handedColumnCount() - numConeHeadsAdded; }

    // 1 when variable j is left out under filter kind k (0..7; another kind is
    // TvxFatalError -1).
    int isVarFiltered(int32_t j, int32_t k) const;
    // Members of quadratic / rotated quadratic cone i not left out under k (k = 0: the stored
    // size).
    int32_t quadConeSize(int32_t i, int32_t k) const;
    int32_t roQuadConeSize(int32_t i, int32_t k) const;

    ColumnCone* cones = nullptr;  // n records, in the current column order
    int32_t* isLinear = nullptr;  // n: 1 for a linear column
    int32_t numLinear = 0;        // linear columns, counted by computeVariableOrder
    int32_t orthantEnd = 0;  // E: columns nfree..E-1 are ordinary, E..n-1 cone members
    int32_t quadConeCount = 0;
    int32_t* quadConeFirst = nullptr;
    int32_t* quadConeSizes = nullptr;
    int32_t rotConeCount = 0;
    int32_t* rotConeFirst = nullptr;
    int32_t* rotConeSizes = nullptr;
    int32_t sdpConeCount = 0;
    int32_t* sdpConeFirst = nullptr;
    int32_t* sdpConeSizes = nullptr;  // d * d entries of a block of order d
    // The cone placeFreeVarsInCone added: its heads and the free columns it took in.
    int32_t numConeHeadsAdded = 0;
    int32_t* coneFreeCols = nullptr;
    int32_t numConeFreeCols = 0;
    // Per-column marks (an absent array reads as all 0): singleton column, member of a cone
    // treated as dense, dense column.
    int32_t* singletonMark = nullptr;
    int32_t* denseConeMark = nullptr;
    int32_t* denseColumnMark = nullptr;
    int32_t* singletonRowMark = nullptr;  // m: 1 for the row of a singleton column
    int32_t singletonCount = 0;
    int32_t* singletonMap = nullptr;       // n: j for a singleton column j, j - n otherwise
    std::vector<int32_t> negScaledRows;    // singleton rows scaled by a negative entry

private:
    int32_t countMembers(int32_t first, int32_t size, int32_t k) const;
    // The cone records and marks grown to n, new columns linear.
    int extendRecords(int32_t from);
    void setLinearMarks();
    void releaseCones();
};

// Creates a conic model (kind 2): 0, -2, or the code a constructor raised.
int createIpsModelConic(TvxIpsModel** out, TvxIpsModelHolder* holder, int32_t clockKind);

}  // namespace Tarvo

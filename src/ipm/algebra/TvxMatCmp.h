#pragma once
// The sparse matrix of the interior-point framework: compressed major vectors (columns when
// orientation is 1, rows when 0) in three aligned arrays. Major vector k holds the entries
// starts[k] .. starts[k+1]-1 of indices (0-based minor indices) and values; starts[0] is 0,
// the starts never decrease, and starts[major count] may be below nnz (spare room). Minor
// indices inside a vector need not be ascending; transposes produce ascending ones and
// sortIndices restores them. The algebra reads and writes the fields directly.
#include <cstdint>

namespace Tarvo {

class TvxMessenger;

inline constexpr const char* kTvxMatCmpUnit = "src/Ips/Util/Algebra/TvxMatCmp";

enum MatScalingType : int32_t {
    kMatScaleNone = 0,
    kMatScaleDiagonal = 1,      // 1 / sqrt(diagonal), at most 1e30
    kMatScaleDiagonalNorm = 2,  // uniform factors from the norm of the diagonal
    kMatScaleEquilibrate = 3,   // iterated symmetric equilibration
    kMatScaleGeometric = 4,     // Curtis-Reid least squares of the logarithms
};
enum EquilibrationNorm : int32_t { kNormAlternating = -1, kNormMax = 0, kNormSum = 1, kNormEuclid = 2 };

class TvxMatCmp {
public:
    // 0 x 0 without arrays, stored by columns.
    explicit TvxMatCmp(void* owner);
    // starts of major count + 1 entries (when positive) and nnz indices and values (when
    // positive), contents not initialised. TvxFatalError -2 when an array cannot be had.
    TvxMatCmp(int32_t rows, int32_t cols, int32_t nnz, void* owner, int32_t orientation);
    // Deep copy of every field and array.
    TvxMatCmp(const TvxMatCmp& other);
    TvxMatCmp& operator=(const TvxMatCmp&) = delete;
    virtual ~TvxMatCmp();

    int32_t majorCount() const { return orientation == 1 ? cols : rows; }
    int32_t minorCount() const { return orientation == 1 ? rows : cols; }

    // Releases the arrays and sets the dimensions to 0; owner and orientation stay.
    void clear();
    // Re-dimensions in place keeping the leading contents: added major vectors are empty,
    // added entries undefined. 0, or -2 when an allocation fails (the matrix may then only
    // be cleared or destroyed).
    int resize(int32_t rows, int32_t cols, int32_t nnz);
    // Makes this matrix a copy of other (same orientation required: TvxFatalError -1
    // otherwise). When the storage cannot be had, TvxFatalError -2 and nothing is copied.
    void assign(const TvxMatCmp& other);
    // Adds one major vector at the end; count <= 0 or a null array adds an empty one.
    int appendMajorVector(int32_t count, const int32_t* indices, const double* values);
    // Adds one minor vector at the end (for a matrix by columns a new last row, given by
    // column numbers and values); afterwards every vector has ascending minor indices.
    int appendMinorVector(int32_t count, const int32_t* indices, const double* values);

    // The transpose as a new matrix of the same orientation, minor indices ascending. A
    // matrix with rows, cols and nnz all 0 creates nothing (out untouched) and returns 0.
    int transpose(TvxMatCmp** out, int32_t withValues) const;
    // Kernel of transpose with a caller's work array of minor count ints.
    int transposeInto(TvxMatCmp** out, int32_t withValues, int32_t* work) const;
    int transposeInPlace();
    // Sorts the minor indices of every vector ascending (values along with withValues).
    // perm and intWork of ints and valueWork of doubles hold at least the longest vector.
    int sortIndices(int32_t withValues, int32_t* perm, int32_t* intWork, double* valueWork);
    // Writes the matrix through the messenger; entries with a minor index beyond the
    // minor count are left out.
    void print(const char* name, TvxMessenger& messenger, int32_t category, int32_t level) const;

    // Selections into a target the caller created and sized in the same orientation (its nnz
    // at least the entries copied); the target shrinks to the entries copied.
    // The listed major vectors, in list order (target major count = list length).
    int selectMajor(TvxMatCmp& target, const int32_t* list) const;
    // The entries whose minor index is listed, renumbered to list positions (target minor
    // count = list length); work holds this matrix's minor count of ints.
    int selectMinor(TvxMatCmp& target, const int32_t* list, int32_t* work) const;
    // The principal submatrix of the listed indices; a dropped entry is reported on the
    // standard output as "IGRE <minor index> <source major>".
    int selectPrincipal(TvxMatCmp& target, const int32_t* list, int32_t* work) const;
    // Old vector k becomes vector perm[k]; work holds the major count of ints.
    int permuteMajor(const int32_t* perm, int32_t* work);
    // Every minor index i becomes map[i]; vectors are re-sorted with their values.
    int permuteMinor(const int32_t* map, int32_t* perm, int32_t* intWork, double* valueWork);
    // 1 when every stored entry of every vector k has minor index k.
    int isDiagonal() const;
    void addToDiagonal(double x);
    // Gives every non-empty vector k (k below the minor count) without its diagonal entry an
    // explicit 0.0 at its sorted place (indices must be ascending). -2 leaves it unchanged.
    int insertZeroDiagonal();
    // Positions of all stored diagonal entries in major order, and their number.
    void findDiagonalPositions(int32_t* positions, int32_t* count) const;
    // Every stored value at (r, c) of a matrix by columns times d1[r] * d2[c].
    void applyScaling(const double* d1, const double* d2);

    // ---- The normal-matrix product C = A diag(D) Aᵀ (this matrix is A, m x n by columns) ----
    //
    // C is m x m and holds one triangle: for each major index i only the minor indices j >= i.
    // The transpose at is either null, Aᵀ stored by columns (its column i lists the columns k
    // of A holding row i, with the values A(i, k)) or a matrix by rows (a row-wise view).
    // Skip flags (n ints, 1 = leave the column out) and a skip-count store (a matrix with the
    // pattern of the column-major transpose whose index array counts, per transpose entry, the
    // rows of A's column below i) are optional.

    // The pattern of C with zero values: the marked variant (marks added into work, m
    // doubles, from the marks vector: positive values, at least as long as the longest
    // column) or the hashed one for a column-major transpose, the scanning one otherwise.
    // Diagonal flags (m ints, 1 = keep (i, i)) are optional. TvxFatalError -1 for A not by
    // columns or a transpose of another orientation, -2 when memory is short.
    void multiplyADAt(const TvxMatCmp* at, TvxMatCmp& c, double* work, const double* marks,
                      const int32_t* diagonalFlags, int32_t marked, const int32_t* skip,
                      TvxMatCmp* skipCounts) const;
    // The values of C for the weights d (n doubles) into its pattern: serial (threads < 1) or
    // parallel with that many threads for a column-major transpose, scanning otherwise. zeros
    // holds at least the longest major vector of C; per thread: work (m), scattered (n) and
    // compact (longest column of at) vectors. With lowerOnly 0 the whole columns of A are
    // accumulated (for a pattern holding both triangles). A not by columns or a transpose of
    // another orientation: nothing is done. The parallel variant leaves the calling thread's
    // OpenMP (and so BLAS) thread count at threads.
    // The parallel variant hands out the rows in pieces of equal work, each claimed by the
    // next free thread; rowWork (m + 1 running sums, as from rowWorkADAt) gives the rows'
    // work, null weighs the rows alike. Every row of C is formed by one thread in one fixed
    // order, so the values are the same for every thread count.
    void multiplyADAtNumeric(const TvxMatCmp* at, TvxMatCmp& c, const double* d, const double* zeros,
                             double* const* work, double* const* scattered, double* const* compact, int32_t threads,
                             const int32_t* skip, const TvxMatCmp* skipCounts, int32_t lowerOnly = 1,
                             const double* rowWork = nullptr) const;
    // The work of each row of the numeric product into rowWork (m + 1 entries, running sums
    // from rowWork[0] = 0): per row i of C, the multiply-adds of the columns of A it
    // accumulates (from row i on, or whole with lowerOnly 0) and the entries of A and of C
    // it scatters, gathers and clears. Skip flags and counts as for the product; a
    // column-major transpose only (else nothing is written).
    void rowWorkADAt(const TvxMatCmp& at, const TvxMatCmp& c, const int32_t* skip, const TvxMatCmp* skipCounts,
                     int32_t lowerOnly, double* rowWork) const;
    // C becomes the union of the patterns of this matrix and b plus the flagged diagonal
    // entries, with zero values.
    void unionPattern(const TvxMatCmp& b, TvxMatCmp& c, const int32_t* diagonalFlags) const;
    // For every stored entry of this pattern, in storage order, its position in q's arrays
    // (this pattern must lie within q's, both sorted).
    void mapPatternInto(const TvxMatCmp& q, int32_t* positions) const;

    // The variants behind the two products.
    void patternADAtMarked(const TvxMatCmp& at, TvxMatCmp& c, double* work, const double* marks,
                           const int32_t* diagonalFlags, const int32_t* skip, TvxMatCmp* skipCounts) const;
    void patternADAtHashed(const TvxMatCmp& at, TvxMatCmp& c, const int32_t* diagonalFlags, const int32_t* skip,
                           TvxMatCmp* skipCounts) const;
    void patternADAtScanned(TvxMatCmp& c, double* work, const double* marks, const int32_t* diagonalFlags) const;
    void valuesADAtSerial(const TvxMatCmp& at, TvxMatCmp& c, const double* d, const double* zeros, double* work,
                          double* scattered, double* compact, const int32_t* skip, const TvxMatCmp* skipCounts,
                          int32_t lowerOnly) const;
    void valuesADAtParallel(const TvxMatCmp& at, TvxMatCmp& c, const double* d, const double* zeros,
                            double* const* work, double* const* scattered, double* const* compact, int32_t threads,
                            const int32_t* skip, const TvxMatCmp* skipCounts, int32_t lowerOnly,
                            const double* rowWork) const;
    void valuesADAtScanned(TvxMatCmp& c, const double* d, const double* zeros, double* work) const;

    void* owner;
    int32_t rows;
    int32_t cols;
    int32_t nnz;
    int32_t* starts;
    int32_t* indices;
    double* values;
    int32_t orientation;

private:
    void allocateArrays();
    int switchOrientation();
};

// A row-wise view of a matrix by columns: the same arrays and owner, rows and cols swapped,
// orientation 0. It frees nothing.
class TvxMatCmpProxy : public TvxMatCmp {
public:
    explicit TvxMatCmpProxy(const TvxMatCmp& columns);
    ~TvxMatCmpProxy() override;
};

int createEmptyMatCmp(TvxMatCmp** out, void* owner);
int createMatCmp(TvxMatCmp** out, int32_t rows, int32_t cols, int32_t nnz, void* owner, int32_t orientation);
// A null source gives a null result and status 0.
int cloneMatCmp(TvxMatCmp** out, const TvxMatCmp* source);

// Symmetric scaling of a square symmetric matrix stored by columns as its lower triangle:
// fills the row factors d1 and the column factors d2 (n = cols each; they may be the same
// array), and scales A in place to D1 A D2. diagPos (optional) gives the position of each
// column's diagonal entry. 0, or -2 when a work array cannot be had; an unknown type or norm
// is TvxFatalError -1.
int computeMatCmpScaling(TvxMatCmp& a, int32_t type, double* d1, double* d2, int32_t normKind,
                         const int32_t* diagPos);

}  // namespace Tarvo

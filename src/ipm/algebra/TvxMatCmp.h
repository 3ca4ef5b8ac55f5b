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

#pragma once
// The symmetry reduction of a semidefinite program: a partition of the positions of every
// cone (the linear columns and the entries of each PSD block) such that an optimum can be
// searched among points constant on each class, and the model rewritten in one variable per
// class. A block whose classes span a commutative matrix algebra becomes non-negative scalar
// components; any other block keeps its order and is written as a sum of class matrices.
//
// The vector space of the reduction: a point has N = l + sum of n_b² entries, first the l
// linear columns, then each block's full n_b × n_b matrix, entry (i, j) at
// l + sq_offsets_[b] + i·n_b + j. The reduction is defined for models whose linear columns
// are all non-negative (f = 0) and whose rows are equations (row_lo is the right side).
//
// Progress lines go to standard output, as the reductions always report them.
#include <cstdint>
#include <memory>
#include <vector>

#include "reduce/ConicStandardForm.h"
#include "reduce/DokMatrix.h"
#include "reduce/SparseCholesky.h"
#include "reduce/ValuePattern.h"

namespace Tarvo {

struct SymmetryReductionConfig {
    double digits = 9.0;       // rounding digits, truncated to int
    bool verbose = true;       // the progress lines marked verbose
    bool divideByClassSize = false;
    int32_t dimLimit = 100000;  // refinement stops once it starts above this many classes
    int32_t maxIterations = 10;
    int32_t seed = 1;  // seed base of the random class weights
};

// A product of cones: f linear columns with a lower bound other than 0, l non-negative ones
// (in a reduced cone: the one-dimensional components), the PSD block orders.
struct ConeDims {
    int32_t f = 0;
    int32_t l = 0;
    std::vector<int32_t> s;
};

using DokMatrixList = std::vector<std::unique_ptr<DokMatrix>>;

class SymmetryReduction {
public:
    // The whole forward analysis on a form with 1-based coordinates. Afterwards
    // reduced_dim_ < orig_dim_ means that reduced_form_ holds the reduced model (0-based);
    // otherwise (both 0 after a failure, or equal) nothing was reduced.
    SymmetryReduction(const ConicStandardForm& form, const SymmetryReductionConfig& config);
    ~SymmetryReduction();
    SymmetryReduction(const SymmetryReduction&) = delete;
    SymmetryReduction& operator=(const SymmetryReduction&) = delete;

    bool reduced() const { return reduced_dim_ < orig_dim_; }
    // Frees the right sides, the costs and the reduced system (reduced_form_'s matrices among
    // them) once the reduced model is installed; subspace_project_mat_ stays for
    // recoverSolution, orig_A_ and orig_At_ with the factor of A A' for recoverRowDuals.
    void releaseMatrices();
    // x holds the reduced model's column values (class variables first); it becomes the N
    // values of the unreduced columns: each position the value of its class, 0 without one.
    void recoverSolution(std::vector<double>& x) const;
    // The duals of the unreduced rows from y, the duals of the reduced model's leading rows
    // (the unreduced rows in class variables). The reduced model sees A'y only through its
    // class sums, so rows that coincide there can split their dual in any way, and A'y need
    // not be constant on the classes; the duals returned, (A A')^-1 A v with v the class
    // averages of A'y, give A'y' = v when the row space holds v (as it does for a reduction
    // by symmetries), and b'y' = b'y since the minimum-norm solution lies in the class span.
    // y itself (cut or padded to m) when the factor or the matrices are gone.
    std::vector<double> recoverRowDuals(const std::vector<double>& y) const;

    // ---- the steps, in the order the constructor runs them
    void loadStandardForm(const ConicStandardForm& form);
    // Cholesky of M = A A' into normal_; false (with its message) when it fails.
    bool factorizeNormalMatrix(const DokMatrix& m);
    // The projection of v (N × 1) onto the row space of orig_A_: A'(AA')^-1 A v.
    std::unique_ptr<DokMatrix> orthProject(const DokMatrix& v) const;
    // partition_ and the dimensions; false when the minimum-norm solution fails.
    bool refinePartition();
    // x0 with orig_A_ x0 = orig_b_ of minimum norm (least squares for m >= N); null when
    // CSparse fails.
    std::unique_ptr<DokMatrix> minNormSolution() const;
    // Matrix mode: the per-cone matrices of (x + x')/2 (the linear part as a diagonal);
    // vector mode: that symmetric part as one N × 1 vector in out[0].
    void symmetrizeToBlocks(const DokMatrix& x, DokMatrixList& out, bool vectorMode) const;
    // The per-cone matrices of x without symmetrisation.
    void vectorToBlocks(const DokMatrix& x, DokMatrixList& out, const ConeDims& k) const;
    void diagonalizeCones();
    void buildReducedSystem();

    int32_t reduced_dim_ = 0;
    int32_t orig_dim_ = 0;
    int32_t iterations_ = 0;
    int32_t round_digits_ = 9;
    ConicStandardForm reduced_form_;
    bool divide_by_class_size_ = false;
    bool verbose_ = true;
    int32_t dim_limit_ = 100000;
    int32_t max_iterations_ = 10;
    int32_t seed_ = 1;
    std::unique_ptr<DokMatrix> orig_A_, orig_At_, orig_b_, orig_c_;
    std::unique_ptr<DokMatrix> reduced_A_, reduced_b_, reduced_c_;
    bool diag_success_ = false;
    ConeDims orig_K_;
    std::unique_ptr<DokMatrix> subspace_project_mat_;  // N × d class indicators
    SparseCholesky normal_;                            // the factor of orig_A_ orig_A_'
    int32_t num_orig_rows_ = 0;
    int32_t num_blocks_ = 0;
    DokMatrixList block_maps_;   // per cone: the class matrices' columns (fallback), else no rows
    DokMatrixList scalar_maps_;  // per cone: component × class weights
    std::vector<ConeDims> reduced_K_;
    std::vector<int32_t> sq_offsets_;
    std::vector<ValuePattern> partition_;  // the linear part first when l > 0, then each block
};

// The N × 1 vector of per-cone matrices (linear part from the diagonal of mats[0] when
// k.l > 0; block entry (i, j) at offset + i + d·j); assigned into out when it holds a matrix.
void blocksToVector(const DokMatrixList& mats, std::unique_ptr<DokMatrix>& out, const ConeDims& k);

// LAPACK's DSYEV of the symmetric K × K matrix a: eigenvalues ascending into values, the
// eigenvector columns (entries above 1e-16) into vectors. Returns LAPACK's info; a non-zero
// info writes "Eigen Decomposition failed" to standard error.
int symmetricEigen(const DokMatrix& a, std::unique_ptr<DokMatrix>& vectors, std::vector<double>& values);

// Block diagonalisation of one cone of the partition: its scalar map (component × class
// weights), block map (the vectorised class matrices in the fallback) and reduced cone, and
// state.diag_success_.
void findBlockDiagonalization(SymmetryReduction& state, const ValuePattern& p, std::unique_ptr<DokMatrix>& blockMap,
                              std::unique_ptr<DokMatrix>& scalarMap, ConeDims& reducedCone);

}  // namespace Tarvo

#pragma once
// The cone partition: a facial reduction by single rows of a conic model whose columns are
// free linear columns, non-negative linear columns and the entries of symmetric positive
// semidefinite blocks, and whose rows are equations. A row with a zero right side whose
// coefficients on what may still be non-zero are of one sign (non-negative columns) and
// definite (block positions) proves that every feasible point vanishes there: those
// positions and columns leave the face, the row becomes a certificate, rows left without
// coefficients go. A row of definite sign with a clearly negative right side proves the model
// infeasible. After the smaller model is solved, the primal and the dual of the full model
// are rebuilt, the dual with the certificates as the means of repair.
//
// Index spaces: rows 0..m-1 (right side row_lo); linear columns 0..nf+n+-1, the nf free ones
// first, then the n+ non-negative ones; block positions 0..N-1, block k at
// blk_offsets_[k]..blk_offsets_[k+1]-1. Each row's block coefficients form one symmetric
// N × N matrix, block diagonal (diagonal whole, off-diagonal values on both sides).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "reduce/ConicStandardForm.h"
#include "reduce/DokMatrix.h"
#include "reduce/IndexSetFamily.h"

namespace Tarvo {

struct ConePartitionConfig {
    int32_t max_passes = 100;
    double definite_margin = 0.0;  // margin of the definiteness tests of the passes
    double tolerance = 1e-8;       // relative zero tolerance of the right sides
    int32_t threads = 1;           // kept; the passes run on the calling thread
};

// What the backward step needs: copies taken before the passes change anything, plus what
// the passes found.
struct ConeRecoveryData {
    std::unique_ptr<DokMatrix> orig_nonneg_At_;  // only with non-negative columns
    std::unique_ptr<DokMatrix> orig_C_;
    std::unique_ptr<DokMatrix> orig_c_nonneg_;        // only with non-negative columns
    std::unique_ptr<IndexSetFamily> cert_blocks_;     // set k: positions certificate k removed
    std::unique_ptr<IndexSetFamily> cert_cols_;       // set k: non-negative columns it removed
    std::unique_ptr<DokMatrix> orig_c_free_;          // nf × 1 (only with non-negative columns)
    std::unique_ptr<DokMatrix> orig_A_free_;          // m × nf (only with non-negative columns)
    bool infeasible_ = false;
    bool reduced_ = false;
    int32_t num_free_ = 0;
    int32_t num_kept_nonneg_ = 0;
    std::vector<int32_t> reduced_blk_sizes_;
    int32_t num_nonneg_ = 0;
    std::vector<int32_t> blk_sizes_;
    int32_t num_kept_rows_ = 0;
    int32_t num_rows_ = 0;
    std::vector<std::unique_ptr<DokMatrix>> orig_A_;
    std::vector<char> face_bits_;    // positions kept in the face (set when reduced)
    std::vector<char> nonneg_bits_;  // non-negative columns kept (set when reduced)
    std::vector<int32_t> cert_rows_;
    std::vector<int32_t> cert_signs_;  // +1: positive definite block, -1: negative definite
};

// The reduced model's solution as the backward step hands it over.
struct ConeReducedSolution {
    std::vector<double> rowDuals;            // the kept rows, in reduced row order
    std::vector<double> linearValues;        // nf free, then the kept non-negative columns
    std::vector<double> linearReducedCosts;  // the same columns
    std::vector<double> blockValues;         // per reduced block, (k, l) with k <= l, row-major
};

class ConePartition {
public:
    // The whole reduction on a form with 1-based coordinates. Afterwards exactly one of:
    // infeasible_ (the model is infeasible), reduced_ (reduced_form_ holds the smaller model,
    // 0-based), neither (nothing to remove).
    ConePartition(const ConicStandardForm& form, const ConePartitionConfig& config);
    ~ConePartition();
    ConePartition(const ConePartition&) = delete;
    ConePartition& operator=(const ConePartition&) = delete;

    // Frees reduced_form_ with its matrices (the shared row-bound matrix once).
    void releaseReducedForm();

    // ---- the steps the constructor runs
    void loadStandardForm(const ConicStandardForm& form);
    void keepOriginalData(const ConicStandardForm& form, const ConePartitionConfig& config);
    // out: A_[row] on the positions row still touches (rewriting that set when some of them
    // hold no entry any more); positions receives them ascending.
    void extractRowBlock(int32_t row, std::vector<int32_t>& positions, DokMatrix& out);
    void reduceSemidefinite(const ConicStandardForm& form, const ConePartitionConfig& config);
    void reduceWithNonnegatives(const ConicStandardForm& form, const ConePartitionConfig& config);
    // True when nothing was removed.
    bool applyReduction(std::vector<int32_t>& keptRows, const std::vector<char>& rowsWithFree,
                        const IndexSetFamily* family);
    void buildReducedForm(const ConicStandardForm& form, const std::vector<int32_t>& keptRows);

    std::unique_ptr<ConicStandardForm> reduced_form_;
    ConeRecoveryData recovery_;
    int32_t threads_ = 1;
    bool infeasible_ = false;
    bool reduced_ = false;
    int32_t num_passes_ = 0;
    std::vector<char> face_mask_;    // [N]: positions still in the face
    std::vector<char> nonneg_mask_;  // [n+]: non-negative columns still allowed to be non-zero
    std::unique_ptr<DokMatrix> primal_X_;    // N × N
    std::unique_ptr<DokMatrix> dual_slack_;  // N × N: Z = C - sum y_i A_i
    std::vector<double> primal_lin_;
    std::vector<double> dual_rows_;
    std::vector<double> dual_lin_;
    bool recovery_ok_ = false;
    std::string recovery_message_;
    int32_t recovery_steps_ = 0;
    std::unique_ptr<DokMatrix> nonneg_At_;  // n+ × m
    std::unique_ptr<DokMatrix> b_;          // m × 1
    std::unique_ptr<DokMatrix> C_;          // N × N
    std::unique_ptr<DokMatrix> c_nonneg_;   // n+ × 1
    std::unique_ptr<IndexSetFamily> face_sets_;  // m + 1 sets: per row what it touches, then the face
    int32_t num_rows_ = 0;
    int32_t total_dim_ = 0;
    int32_t num_free_ = 0;
    int32_t num_nonneg_ = 0;
    int32_t num_blocks_ = 0;
    int32_t psd_dim_ = 0;
    int32_t last_cert_ = 0;  // -1 while there is none once the passes run
    std::vector<std::unique_ptr<DokMatrix>> A_;  // [m]: row i's block coefficients, N × N
    std::vector<char> candidate_rows_;           // rows to examine; after the passes the kept rows
    std::vector<int32_t> blk_offsets_;
};

// The positions of the set bits, ascending.
void listSetBits(const std::vector<char>& bits, std::vector<int32_t>& out);

// Fills primal_lin_ (removed non-negative columns 0) and primal_X_ (zero at every removed
// position) from the reduced solution.
void recoverConePrimal(ConePartition& state, const ConeReducedSolution& sol, const ConeRecoveryData& rec);

// Fills dual_rows_ (kept rows the reduced duals, certificate rows their multipliers),
// dual_slack_, dual_lin_ and the outcome record.
void recoverConeDual(ConePartition& state, const ConeReducedSolution& sol, const ConeRecoveryData& rec);

}  // namespace Tarvo

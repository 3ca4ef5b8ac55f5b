// The cone partition's state, its load from the standard form and the reduction passes.
#include "reduce/ConePartition.h"

#include <algorithm>
#include <cmath>

#include "reduce/SparseCholesky.h"
#include "reduce/TripletList.h"

namespace Tarvo {
namespace {

// The rows of m (any shape) that hold a stored entry.
std::vector<char> rowsWithEntries(const DokMatrix& m) {
    std::vector<char> mask;
    m.nonEmptyRowMask(mask);
    return mask;
}

// The right sides that count as clearly negative and as zero.
struct PassLimits {
    double lo = 0.0;  // below: clearly negative
    double hi = 0.0;  // above: zero
};

PassLimits passLimits(const DokMatrix& b, double tolerance) {
    const double beta = std::max(b.maxAbs(), 1.0);
    PassLimits limits;
    limits.lo = -tolerance * beta;
    limits.hi = tolerance * limits.lo;
    return limits;
}

}  // namespace

void listSetBits(const std::vector<char>& bits, std::vector<int32_t>& out) {
    out.clear();
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i]) out.push_back(int32_t(i));
}

ConePartition::ConePartition(const ConicStandardForm& form, const ConePartitionConfig& config) {
    int32_t nonnegative = 0;
    for (const double lb : form.linearLower)
        if (std::fabs(lb) < DokMatrix::kZeroTolerance) ++nonnegative;
    if (nonnegative == 0)
        reduceSemidefinite(form, config);
    else
        reduceWithNonnegatives(form, config);
    recovery_.infeasible_ = infeasible_;
    recovery_.reduced_ = reduced_;
    if (reduced_) {
        recovery_.face_bits_ = face_mask_;
        if (!nonneg_mask_.empty()) recovery_.nonneg_bits_ = nonneg_mask_;
    }
}

ConePartition::~ConePartition() { releaseReducedForm(); }

void ConePartition::releaseReducedForm() {
    if (!reduced_form_) return;
    reduced_form_->releaseMatrices();
    reduced_form_.reset();
}

void ConePartition::loadStandardForm(const ConicStandardForm& form) {
    b_ = form.rowLower ? std::make_unique<DokMatrix>(*form.rowLower) : std::make_unique<DokMatrix>(0, 1, 0.0);
    num_rows_ = b_->rows;
    const int32_t m = num_rows_;
    num_free_ = 0;
    for (const double lb : form.linearLower)
        if (std::fabs(lb) > 0.0) ++num_free_;
    num_nonneg_ = int32_t(form.linearLower.size()) - num_free_;
    num_blocks_ = int32_t(form.blockSizes.size());
    blk_offsets_.assign(1, 0);
    for (const int32_t n : form.blockSizes) blk_offsets_.push_back(blk_offsets_.back() + n);
    psd_dim_ = blk_offsets_.back();
    total_dim_ = psd_dim_ + num_nonneg_ + num_free_;
    recovery_.num_free_ = num_free_;
    recovery_.num_nonneg_ = num_nonneg_;
    recovery_.blk_sizes_ = form.blockSizes;
    recovery_.num_rows_ = m;
    recovery_.infeasible_ = recovery_.reduced_ = false;

    c_nonneg_ = std::make_unique<DokMatrix>(num_nonneg_, 1, 0.0);
    if (form.linearObjective)
        for (int32_t i = 0; i < num_nonneg_; ++i) c_nonneg_->set(form.linearObjective->at(num_free_ + i, 0), i, 0);

    // A block entry at its position in the N × N space; a diagonal value is halved so that
    // the mirrored pair sums to it once.
    const int32_t n = psd_dim_;
    auto symmetric = [&](TripletList& t, int32_t block, int32_t row, int32_t col, double v) {
        const int32_t offset = blk_offsets_[size_t(block - 1)];
        const int32_t i = row + offset - 1, j = col + offset - 1;
        const double value = i == j ? 0.5 * v : v;
        t.push(i, j, value);
        t.push(j, i, value);
    };
    TripletList cost;
    for (size_t e = 0; e < form.cValue.size(); ++e)
        symmetric(cost, form.cBlock[e], form.cBlockRow[e], form.cBlockCol[e], form.cValue[e]);
    C_ = cost.build(n, n);

    const DokMatrix linear = form.linearMatrix ? *form.linearMatrix : DokMatrix(m, num_free_ + num_nonneg_, 0.0);
    nonneg_At_ = std::make_unique<DokMatrix>(linear.columnBlock(m - 1, num_free_, num_free_ + num_nonneg_ - 1));
    nonneg_At_->transpose();

    // Each row's entries, in the order the form lists them.
    std::vector<TripletList> rows(static_cast<size_t>(m));
    for (size_t e = 0; e < form.aValue.size(); ++e) {
        const int32_t r = form.aRow[e] - 1;
        if (r >= 0 && r < m) symmetric(rows[size_t(r)], form.aBlock[e], form.aBlockRow[e], form.aBlockCol[e], form.aValue[e]);
    }
    A_.clear();
    A_.reserve(size_t(m));
    for (int32_t r = 0; r < m; ++r) A_.push_back(rows[size_t(r)].build(n, n));
}

void ConePartition::keepOriginalData(const ConicStandardForm& form, const ConePartitionConfig& config) {
    const int32_t m = num_rows_;
    ConeRecoveryData& rec = recovery_;
    rec.orig_C_ = std::make_unique<DokMatrix>(*C_);
    if (num_nonneg_ > 0) {
        const DokMatrix linear = form.linearMatrix ? *form.linearMatrix : DokMatrix(m, num_free_ + num_nonneg_, 0.0);
        rec.orig_nonneg_At_ = std::make_unique<DokMatrix>(*nonneg_At_);
        rec.orig_A_free_ = std::make_unique<DokMatrix>(linear.columnBlock(m - 1, 0, num_free_ - 1));
        rec.orig_c_nonneg_ = std::make_unique<DokMatrix>(*c_nonneg_);
        const DokMatrix cost = form.linearObjective ? *form.linearObjective : DokMatrix(num_free_ + num_nonneg_, 1, 0.0);
        rec.orig_c_free_ = std::make_unique<DokMatrix>(cost.columnBlock(num_free_ - 1, 0, 0));
        rec.cert_cols_ = std::make_unique<IndexSetFamily>(m, num_nonneg_);
    }
    rec.cert_signs_.assign(size_t(m), 1);
    rec.cert_rows_.assign(size_t(m), 0);
    rec.cert_blocks_ = std::make_unique<IndexSetFamily>(m, psd_dim_);
    rec.orig_A_.clear();
    for (const auto& a : A_) rec.orig_A_.push_back(std::make_unique<DokMatrix>(*a));
    threads_ = config.threads;
}

void ConePartition::extractRowBlock(int32_t row, std::vector<int32_t>& positions, DokMatrix& out) {
    face_sets_->toSortedArray(row, positions);
    if (positions.empty()) {
        out = DokMatrix();
        return;
    }
    A_[size_t(row)]->principalSubmatrix(out, int32_t(positions.size()), positions.data());
    std::vector<char> nonEmpty = rowsWithEntries(out);
    if (std::find(nonEmpty.begin(), nonEmpty.end(), 0) == nonEmpty.end()) return;
    // Positions whose row of the block is empty are no longer touched by this row.
    face_sets_->clear(row);
    for (size_t p = 0; p < positions.size(); ++p)
        if (nonEmpty[p]) face_sets_->insert(row, positions[p]);
    out.restrictByMask(nonEmpty.data());
    face_sets_->toSortedArray(row, positions);
}

// Without non-negative columns no row has a linear part to test: the passes below are the
// semidefinite ones.
void ConePartition::reduceSemidefinite(const ConicStandardForm& form, const ConePartitionConfig& config) {
    reduceWithNonnegatives(form, config);
}

void ConePartition::reduceWithNonnegatives(const ConicStandardForm& form, const ConePartitionConfig& config) {
    loadStandardForm(form);
    keepOriginalData(form, config);
    const int32_t m = num_rows_, n = psd_dim_, np = num_nonneg_;
    const bool withNonnegatives = np > 0;

    // Every right side at most 0 from here on: rows with b_i > 0 change sign (their block
    // coefficients and their column of nonneg_At_), and change back after the passes.
    std::vector<char> negated(static_cast<size_t>(m), 0);
    for (int32_t i = 0; i < m; ++i) negated[size_t(i)] = b_->at(i, 0) > 0.0 ? 1 : 0;
    auto negateListed = [&] {
        for (int32_t i = 0; i < m; ++i)
            if (negated[size_t(i)]) {
                b_->set(-b_->at(i, 0), i, 0);
                A_[size_t(i)]->scale(-1.0);
            }
        std::vector<DokMatrix::Key> flipped;
        for (const auto& [key, v] : *nonneg_At_)
            if (negated[size_t(key.second)]) flipped.push_back(key);
        for (const DokMatrix::Key& key : flipped) nonneg_At_->entry(key.first, key.second) *= -1.0;
    };
    negateListed();

    face_sets_ = std::make_unique<IndexSetFamily>(m + 1, n);
    for (int32_t i = 0; i < m; ++i) face_sets_->setFromMask(i, rowsWithEntries(*A_[size_t(i)]).data());
    const std::vector<char> all(static_cast<size_t>(n), 1);
    face_sets_->setFromMask(m, all.data());

    // The non-negative columns each row still touches, and (set m) those still allowed.
    std::unique_ptr<IndexSetFamily> columns;
    if (withNonnegatives) {
        columns = std::make_unique<IndexSetFamily>(m + 1, np);
        for (const auto& [key, v] : *nonneg_At_) columns->insert(key.second, key.first);
        for (int32_t j = 0; j < np; ++j) columns->insert(m, j);
    }

    // Rows that touch a free column are never examined.
    std::vector<char> rowsWithFree(static_cast<size_t>(m), 0);
    {
        const DokMatrix* freePart = withNonnegatives ? recovery_.orig_A_free_.get() : form.linearMatrix;
        if (freePart)
            for (const auto& [key, v] : *freePart)
                if (key.first < m) rowsWithFree[size_t(key.first)] = 1;
    }
    candidate_rows_.assign(size_t(m), 0);
    for (int32_t i = 0; i < m; ++i) candidate_rows_[size_t(i)] = rowsWithFree[size_t(i)] ? 0 : 1;
    std::vector<int32_t> candidates;
    listSetBits(candidate_rows_, candidates);

    num_passes_ = 0;
    last_cert_ = -1;
    const PassLimits limits = passLimits(*b_, config.tolerance);
    const double margin = config.definite_margin;
    auto record = [&](int32_t r, int32_t sign, const std::vector<int32_t>& cols, const std::vector<int32_t>& positions) {
        ++last_cert_;
        recovery_.cert_rows_[size_t(last_cert_)] = r;
        recovery_.cert_signs_[size_t(last_cert_)] = sign;
        if (withNonnegatives) {
            recovery_.cert_cols_->assign(last_cert_, int32_t(cols.size()), cols.data());
            for (const int32_t j : cols) columns->eraseFromAll(j);
        }
        recovery_.cert_blocks_->assign(last_cert_, int32_t(positions.size()), positions.data());
        for (const int32_t p : positions) face_sets_->eraseFromAll(p);
        candidate_rows_[size_t(r)] = 0;
    };

    bool progress = true;
    DokMatrix s;
    std::vector<int32_t> positions, cols;
    while (num_passes_ < config.max_passes && progress) {
        ++num_passes_;
        progress = false;
        for (const int32_t r : candidates) {
            const double br = b_->at(r, 0);
            // The row's coefficients on the non-negative columns still allowed.
            bool hasLinear = false, allNonneg = true, allNonpos = true;
            cols.clear();
            if (withNonnegatives) {
                columns->toSortedArray(r, cols);
                for (const int32_t j : cols) {
                    const double a = nonneg_At_->at(j, r);
                    hasLinear = true;
                    allNonneg = allNonneg && a >= margin;
                    allNonpos = allNonpos && a <= -margin;
                }
            }
            if (hasLinear) {
                if (br < limits.lo) {
                    if (!allNonneg) continue;
                    extractRowBlock(r, positions, s);
                    if (s.nonZeros() == 0 || isSparseDefinite(s, margin, true)) {
                        infeasible_ = true;
                        return;
                    }
                    continue;
                }
                if (br <= limits.hi) continue;
                if (allNonneg) {
                    extractRowBlock(r, positions, s);
                    if (s.nonZeros() == 0 || isSparseDefinite(s, margin, true)) {
                        record(r, 1, cols, positions);
                        progress = true;
                    }
                } else if (allNonpos) {
                    extractRowBlock(r, positions, s);
                    if (s.nonZeros() == 0 || isSparseDefinite(s, margin, false)) {
                        record(r, -1, cols, positions);
                        progress = true;
                    }
                }
                continue;
            }
            cols.clear();
            extractRowBlock(r, positions, s);
            if (s.nonZeros() == 0) {
                if (br < limits.lo) {
                    infeasible_ = true;
                    return;
                }
                // A void row with a zero right side says nothing.
                if (br > limits.hi) candidate_rows_[size_t(r)] = 0;
            } else if (br < limits.lo) {
                if (isSparseDefinite(s, margin, true)) {
                    infeasible_ = true;
                    return;
                }
            } else if (br > limits.hi) {
                if (isSparseDefinite(s, margin, true)) {
                    record(r, 1, cols, positions);
                    progress = true;
                } else if (isSparseDefinite(s, margin, false)) {
                    record(r, -1, cols, positions);
                    progress = true;
                }
            }
        }
        listSetBits(candidate_rows_, candidates);
    }
    negateListed();
    std::vector<int32_t> keptRows;
    if (!applyReduction(keptRows, rowsWithFree, columns.get())) buildReducedForm(form, keptRows);
}

bool ConePartition::applyReduction(std::vector<int32_t>& keptRows, const std::vector<char>& rowsWithFree,
                                   const IndexSetFamily* family) {
    const int32_t m = num_rows_;
    face_mask_ = face_sets_->toMask(m);
    for (int32_t i = 0; i < m; ++i)
        if (rowsWithFree[size_t(i)]) candidate_rows_[size_t(i)] = 1;
    listSetBits(candidate_rows_, keptRows);
    recovery_.num_kept_rows_ = int32_t(keptRows.size());
    recovery_.num_free_ = num_free_;
    const int32_t certificates = last_cert_ + 1;
    recovery_.cert_rows_.resize(size_t(certificates));
    recovery_.cert_signs_.resize(size_t(certificates));
    recovery_.cert_blocks_->resize(recovery_.cert_blocks_->universe, certificates);
    if (family) {
        nonneg_mask_ = family->toMask(m);
        recovery_.num_kept_nonneg_ = int32_t(std::count(nonneg_mask_.begin(), nonneg_mask_.end(), 1));
        recovery_.cert_cols_->resize(recovery_.cert_cols_->universe, certificates);
    } else {
        recovery_.num_kept_nonneg_ = 0;
    }
    if (recovery_.num_kept_rows_ < m) {
        reduced_ = true;
        if (family) {
            std::vector<int32_t> keptCols;
            listSetBits(nonneg_mask_, keptCols);
            nonneg_At_->restrictTo(int32_t(keptCols.size()), keptCols.data(), int32_t(keptRows.size()),
                                   keptRows.data());
            c_nonneg_->restrictTo(int32_t(keptCols.size()), keptCols.data(), 1, nullptr);
        }
        for (const int32_t i : keptRows) A_[size_t(i)]->restrictByMask(face_mask_.data());
        C_->restrictByMask(face_mask_.data());
        return false;
    }
    reduced_ = false;
    recovery_.reduced_blk_sizes_ = recovery_.blk_sizes_;
    return true;
}

}  // namespace Tarvo

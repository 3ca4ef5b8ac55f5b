// The cone partition's reduced model and the primal recovery of the full model.
#include <algorithm>
#include <cmath>

#include "reduce/ConePartition.h"
#include "reduce/TripletList.h"

namespace Tarvo {
namespace {

constexpr double kFreeLower = -1e32;

// The block whose position range [offsets[j], offsets[j+1]) holds position p, searching
// forward from block j.
int32_t blockOf(const std::vector<int32_t>& offsets, int32_t p, int32_t j) {
    while (j + 2 < int32_t(offsets.size()) && p >= offsets[size_t(j) + 1]) ++j;
    return j;
}

}  // namespace

void ConePartition::buildReducedForm(const ConicStandardForm& form, const std::vector<int32_t>& keptRows) {
    auto reduced = std::make_unique<ConicStandardForm>();
    ConicStandardForm& out = *reduced;

    // Blocks that keep at least one position, in the input order.
    std::vector<int32_t> orders;
    for (int32_t k = 0; k < num_blocks_; ++k)
        orders.push_back(int32_t(std::count(face_mask_.begin() + blk_offsets_[size_t(k)],
                                            face_mask_.begin() + blk_offsets_[size_t(k) + 1], 1)));
    for (int32_t k = num_blocks_ - 1; k >= 0; --k)
        if (orders[size_t(k)] == 0) orders.erase(orders.begin() + k);
    out.blockSizes = orders;
    recovery_.reduced_blk_sizes_ = orders;
    num_blocks_ = int32_t(orders.size());
    blk_offsets_.assign(1, 0);
    for (const int32_t n : orders) blk_offsets_.push_back(blk_offsets_.back() + n);

    const bool withNonnegatives = num_nonneg_ > 0;
    const int32_t nf = num_free_, mKept = int32_t(keptRows.size());
    if (withNonnegatives)
        out.linearObjective = new DokMatrix(recovery_.orig_c_free_->concatenate(*c_nonneg_, false));
    else
        out.linearObjective = form.linearObjective ? new DokMatrix(*form.linearObjective) : new DokMatrix(nf, 1, 0.0);

    // The objective's lower triangle, entries in ascending row order.
    {
        std::vector<int32_t> rows, cols;
        std::vector<double> values;
        C_->lowerTriangleTriplets(rows, cols, values);
        int32_t j = 0;
        for (size_t e = 0; e < values.size(); ++e) {
            j = blockOf(blk_offsets_, cols[e], j);
            out.cBlock.push_back(j);
            out.cBlockRow.push_back(rows[e] - blk_offsets_[size_t(j)]);
            out.cBlockCol.push_back(cols[e] - blk_offsets_[size_t(j)]);
            out.cValue.push_back(values[e]);
        }
    }

    out.rowLower = new DokMatrix();
    if (form.rowLower) form.rowLower->selectRows(*out.rowLower, mKept, keptRows.data());
    out.rowUpper = out.rowLower;

    const DokMatrix inputLinear = form.linearMatrix ? *form.linearMatrix : DokMatrix(num_rows_, nf + num_nonneg_, 0.0);
    if (!withNonnegatives) {
        out.linearMatrix = new DokMatrix();
        inputLinear.selectRows(*out.linearMatrix, mKept, keptRows.data());
    } else {
        DokMatrix freePart(inputLinear);
        std::vector<int32_t> freeCols(static_cast<size_t>(nf));
        for (int32_t j = 0; j < nf; ++j) freeCols[size_t(j)] = j;
        freePart.restrictTo(mKept, keptRows.data(), nf, freeCols.data());
        freePart.transpose();
        DokMatrix stacked = freePart.concatenate(*nonneg_At_, false);
        stacked.transpose();
        out.linearMatrix = new DokMatrix(std::move(stacked));
    }

    // Each kept row's lower triangle, its block searched from the first for every row.
    std::vector<int32_t> rows, cols;
    std::vector<double> values;
    for (int32_t i = 0; i < mKept; ++i) {
        A_[size_t(keptRows[size_t(i)])]->lowerTriangleTriplets(rows, cols, values);
        int32_t j = 0;
        for (size_t e = 0; e < values.size(); ++e) {
            j = blockOf(blk_offsets_, cols[e], j);
            out.aRow.push_back(i);
            out.aBlock.push_back(j);
            out.aBlockRow.push_back(rows[e] - blk_offsets_[size_t(j)]);
            out.aBlockCol.push_back(cols[e] - blk_offsets_[size_t(j)]);
            out.aValue.push_back(values[e]);
        }
    }
    for (auto* v : {&out.aRow, &out.aBlock, &out.aBlockRow, &out.aBlockCol}) v->shrink_to_fit();
    out.aValue.shrink_to_fit();

    out.linearLower.assign(size_t(nf), kFreeLower);
    out.linearLower.resize(size_t(nf) + size_t(std::count(nonneg_mask_.begin(), nonneg_mask_.end(), 1)), 0.0);
    reduced_form_ = std::move(reduced);
}

void recoverConePrimal(ConePartition& state, const ConeReducedSolution& sol, const ConeRecoveryData& rec) {
    const int32_t nf = rec.num_free_, np = rec.num_nonneg_;
    std::vector<double>& lin = state.primal_lin_;
    lin.assign(size_t(nf) + size_t(np), 0.0);
    for (int32_t j = 0; j < nf && size_t(j) < sol.linearValues.size(); ++j) lin[size_t(j)] = sol.linearValues[size_t(j)];
    size_t next = size_t(nf);
    for (int32_t k = 0; k < np; ++k)
        if (size_t(k) < rec.nonneg_bits_.size() && rec.nonneg_bits_[size_t(k)] && next < sol.linearValues.size())
            lin[size_t(nf + k)] = sol.linearValues[next++];

    // The kept positions in ascending order; block b runs over a stretch of them.
    std::vector<int32_t> kept;
    listSetBits(rec.face_bits_, kept);
    TripletList t;
    size_t first = 0, value = 0;
    for (const int32_t n : rec.reduced_blk_sizes_) {
        for (int32_t k = 0; k < n; ++k)
            for (int32_t l = k; l < n; ++l, ++value) {
                if (value >= sol.blockValues.size()) continue;
                const double v = sol.blockValues[value];
                if (std::fabs(v) <= DokMatrix::kZeroTolerance) continue;
                const int32_t r = kept[first + size_t(l)], c = kept[first + size_t(k)];
                const double half = k == l ? 0.5 * v : v;
                t.push(r, c, half);
                t.push(c, r, half);
            }
        first += size_t(n);
    }
    int32_t n = 0;
    for (const int32_t order : rec.blk_sizes_) n += order;
    state.primal_X_ = t.build(n, n);
}

}  // namespace Tarvo

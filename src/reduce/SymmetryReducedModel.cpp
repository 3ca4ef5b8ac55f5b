// The reduced model of the symmetry reduction: one free variable per class, one
// non-negative slack per one-dimensional component, and the blocks that keep their order,
// each entry tied to the class variables by an equation.
#include <cmath>
#include <cstdio>

#include "reduce/SymmetryReduction.h"

namespace Tarvo {
namespace {

constexpr double kFreeLower = -1e32;

int32_t classOf(double v) { return int32_t(std::round(v)); }

// R = [0 (rows x offset) | block] with `cols` columns.
DokMatrix shiftedRight(const DokMatrix& block, int32_t offset, int32_t cols) {
    DokMatrix r(block.rows, offset, 0.0);
    r.append(block, true);
    r.cols = cols;
    return r;
}

}  // namespace

void SymmetryReduction::diagonalizeCones() {
    const int32_t n = orig_A_->cols, d = reduced_dim_;
    subspace_project_mat_ = std::make_unique<DokMatrix>(n, d, 0.0);
    block_maps_.clear();
    scalar_maps_.clear();
    block_maps_.resize(partition_.size());
    scalar_maps_.resize(partition_.size());
    reduced_K_.assign(partition_.size(), ConeDims{});
    if (verbose_) std::printf("Diagonalizing [%d] cones\n", int32_t(partition_.size()));
    for (size_t j = 0; j < partition_.size(); ++j) {
        if (verbose_) std::printf("Start diagonalizing cone [%d]...\n", int32_t(j));
        findBlockDiagonalization(*this, partition_[j], block_maps_[j], scalar_maps_[j], reduced_K_[j]);
    }
    if (verbose_) {
        if (diag_success_)
            std::printf(" - Block diagonalization successful. Recovered problem is using diagonalized cones.\n");
        else
            std::printf(" - Block diagnalization failed. Recovered problem is using cones from partitions.\n");
    }

    // The class indicators: position (row) of every classed entry, class column of its cone.
    int32_t a = 0, b = 0, coneIdx = 0;
    if (orig_K_.l > 0) {
        for (const auto& [key, v] : *partition_[0].classes)
            subspace_project_mat_->set(1.0, key.first, classOf(v) - 1);
        a = orig_K_.l;
        b = partition_[0].classCount;
        coneIdx = 1;
    }
    std::printf("Done linear: coneIdx = %d orig_K_.s=%d partition_.size()=%d\n", coneIdx, num_blocks_,
                int32_t(partition_.size()));
    for (int32_t c = 0; c < num_blocks_; ++c) {
        const ValuePattern& p = partition_[size_t(coneIdx + c)];
        const int32_t order = orig_K_.s[size_t(c)];
        for (const auto& [key, v] : *p.classes)
            subspace_project_mat_->set(1.0, a + key.first + order * key.second, b + classOf(v) - 1);
        a += order * order;
        b += p.classCount;
    }
    std::printf("orig_A_ has %d rows and %d cols\n", orig_A_->rows, orig_A_->cols);
    reduced_A_.reset();
    orig_A_->multiply(1.0, *subspace_project_mat_, &reduced_A_);
    std::printf("subspace_project_mat_ has %d rows and %d cols\n", subspace_project_mat_->rows,
                subspace_project_mat_->cols);
    std::printf("reduced_A_ has %d rows and %d cols\n", reduced_A_->rows, reduced_A_->cols);
    // The cost of a class: the sum of the costs of its positions.
    orig_c_->transpose();
    reduced_c_.reset();
    orig_c_->multiply(1.0, *subspace_project_mat_, &reduced_c_);
    reduced_c_->transpose();
    orig_c_->transpose();
    reduced_b_ = std::make_unique<DokMatrix>(*orig_b_);
}

void SymmetryReduction::buildReducedSystem() {
    const int32_t m = reduced_A_->rows, d = reduced_A_->cols;
    // One row per one-dimensional component: its class weights.
    int32_t offset = 0;
    for (const auto& t : scalar_maps_) {
        reduced_A_->append(shiftedRight(*t, offset, reduced_A_->cols), false);
        offset += t->cols;
    }
    const int32_t m1 = reduced_A_->rows, slacks = m1 - m;
    reduced_A_->cols = d + slacks;
    reduced_form_.linearLower.assign(size_t(d), kFreeLower);
    reduced_form_.linearLower.resize(size_t(d + slacks), 0.0);
    // weights · class variables - slack = 0, slack >= 0.
    for (int32_t t = 0; t < slacks; ++t) reduced_A_->set(-1.0, m + t, d + t);
    std::printf("EQ: reduced_A_ has %d rows and %d cols\n", reduced_A_->rows, reduced_A_->cols);

    // One row per lower-triangle position of every kept block: the class variables there.
    offset = 0;
    std::vector<int32_t> allCols(size_t(reduced_A_->cols));
    for (int32_t c = 0; c < reduced_A_->cols; ++c) allCols[size_t(c)] = c;
    for (size_t i = 0; i < block_maps_.size(); ++i) {
        const DokMatrix& g = *block_maps_[i];
        DokMatrix r = shiftedRight(g, offset, reduced_A_->cols);
        std::vector<int32_t> rows;
        int32_t previous = 0;
        for (const int32_t n : reduced_K_[i].s) {
            for (int32_t row = 0; row < n; ++row)
                for (int32_t col = 0; col <= row; ++col) rows.push_back(previous + row * n + col);
            previous += n * n;
        }
        r.restrictTo(int32_t(rows.size()), rows.data(), reduced_A_->cols, allCols.data());
        reduced_A_->append(r, false);
        reduced_form_.blockSizes.insert(reduced_form_.blockSizes.end(), reduced_K_[i].s.begin(),
                                        reduced_K_[i].s.end());
        offset += g.cols;
    }

    reduced_form_.linearMatrix = reduced_A_.get();
    reduced_c_->rows = reduced_A_->cols;
    reduced_form_.linearObjective = reduced_c_.get();
    reduced_b_->rows = reduced_A_->rows;
    reduced_form_.rowLower = reduced_form_.rowUpper = reduced_b_.get();

    // The entry (i, j) of block g in its own block row. A model's matrix entries count in both
    // mirrored columns, so an off-diagonal coefficient of -1/2 reads -X(i, j): the row says
    // that the entry equals the class variables' value there.
    int32_t con = m1;
    for (size_t g = 0; g < reduced_form_.blockSizes.size(); ++g) {
        const int32_t n = reduced_form_.blockSizes[g];
        for (int32_t i = 0; i < n; ++i)
            for (int32_t j = 0; j <= i; ++j) {
                reduced_form_.aRow.push_back(con++);
                reduced_form_.aBlock.push_back(int32_t(g));
                reduced_form_.aBlockRow.push_back(i);
                reduced_form_.aBlockCol.push_back(j);
                reduced_form_.aValue.push_back(i == j ? -1.0 : -0.5);
            }
    }
}

}  // namespace Tarvo

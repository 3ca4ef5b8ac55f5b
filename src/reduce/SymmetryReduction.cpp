// The symmetry reduction's state: construction sequence, the vectorised model, the Cholesky
// factor of A A' and the projection onto the row space of A, and the postsolve.
#include "reduce/SymmetryReduction.h"
#include "reduce/TripletList.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace Tarvo {
SymmetryReduction::SymmetryReduction(const ConicStandardForm& form, const SymmetryReductionConfig& config)
    : round_digits_(int32_t(config.digits)),
      divide_by_class_size_(config.divideByClassSize),
      verbose_(config.verbose),
      dim_limit_(config.dimLimit),
      max_iterations_(config.maxIterations),
      seed_(config.seed) {
    // Positions are counted in 32 bits: the linear columns and every block's n² entries.
    int64_t positions = int64_t(form.linearLower.size());
    for (const int32_t n : form.blockSizes) positions += int64_t(n) * int64_t(n);
    if (positions > INT32_MAX) {
        std::printf("STOP: The model has too many positions for the reduction.\n");
        return;
    }
    loadStandardForm(form);
    if (orig_K_.f > 0) {
        // The vector layout places the blocks after the non-negative linear columns: columns
        // with another lower bound have no place in it.
        std::printf("STOP: Linear columns with a lower bound other than 0.\n");
        return;
    }
    orig_At_ = std::make_unique<DokMatrix>(*orig_A_);
    orig_At_->transpose();
    std::unique_ptr<DokMatrix> normal = std::make_unique<DokMatrix>(num_orig_rows_, num_orig_rows_, 0.0);
    orig_A_->multiply(1.0, *orig_At_, &normal);
    if (!factorizeNormalMatrix(*normal)) {
        std::printf("STOP: Failed to perform initial chol.\n");
        return;
    }
    normal.reset();
    if (!refinePartition()) {
        reduced_dim_ = orig_dim_ = 0;
        return;
    }
    if (reduced_dim_ < orig_dim_) {
        diagonalizeCones();
        buildReducedSystem();
    }
}

SymmetryReduction::~SymmetryReduction() { releaseMatrices(); }

void SymmetryReduction::releaseMatrices() {
    // orig_A_ and orig_At_ stay with the factor of A A' for recoverRowDuals.
    for (std::unique_ptr<DokMatrix>* m : {&orig_b_, &orig_c_, &reduced_A_, &reduced_b_, &reduced_c_}) m->reset();
    // The reduced form points at the reduced system without owning it.
    reduced_form_.linearMatrix = nullptr;
    reduced_form_.linearObjective = nullptr;
    reduced_form_.rowLower = reduced_form_.rowUpper = nullptr;
}

void SymmetryReduction::loadStandardForm(const ConicStandardForm& form) {
    const int32_t nLin = form.linearMatrix ? form.linearMatrix->cols : int32_t(form.linearLower.size());
    orig_K_.f = 0;
    for (const double lb : form.linearLower)
        if (std::fabs(lb) > 0.0) ++orig_K_.f;
    orig_K_.l = int32_t(form.linearLower.size()) - orig_K_.f;
    orig_K_.s = form.blockSizes;
    num_blocks_ = int32_t(form.blockSizes.size());

    orig_b_ = form.rowLower ? std::make_unique<DokMatrix>(*form.rowLower) : std::make_unique<DokMatrix>(0, 1, 0.0);
    num_orig_rows_ = orig_b_->rows;
    const int32_t m = num_orig_rows_;

    sq_offsets_.assign(1, 0);
    for (const int32_t n : form.blockSizes) sq_offsets_.push_back(sq_offsets_.back() + int32_t(double(n) * double(n)));
    const int32_t nSdp = sq_offsets_.back();

    // Both mirrored positions of an entry; a diagonal value is halved twice so that the sum
    // holds it once.
    auto mirrored = [&](TripletList& t, int32_t row, int32_t b, int32_t i, int32_t j, double v) {
        const int32_t n = form.blockSizes[size_t(b)];
        const double half = i == j ? 0.5 * v : v;
        t.push(row, sq_offsets_[size_t(b)] + i * n + j, half);
        t.push(row, sq_offsets_[size_t(b)] + j * n + i, half);
    };
    TripletList cost;
    for (size_t e = 0; e < form.cValue.size(); ++e)
        mirrored(cost, 0, form.cBlock[e] - 1, form.cBlockRow[e] - 1, form.cBlockCol[e] - 1, form.cValue[e]);
    // The cost list holds (0, position): turned into an Nsdp x 1 column.
    const std::unique_ptr<DokMatrix> c = std::make_unique<DokMatrix>(cost.values.size(), cost.cols.data(),
                                                                      cost.rows.data(), cost.values.data(), nSdp, 1);
    orig_c_ = form.linearObjective ? std::make_unique<DokMatrix>(*form.linearObjective)
                                   : std::make_unique<DokMatrix>(nLin, 1, 0.0);
    orig_c_->append(*c, false);

    TripletList constraints;
    for (size_t e = 0; e < form.aValue.size(); ++e)
        mirrored(constraints, form.aRow[e] - 1, form.aBlock[e] - 1, form.aBlockRow[e] - 1, form.aBlockCol[e] - 1,
                 form.aValue[e]);
    const std::unique_ptr<DokMatrix> s = constraints.build(m, nSdp);
    const DokMatrix linear = form.linearMatrix ? *form.linearMatrix : DokMatrix(m, nLin, 0.0);
    orig_A_ = std::make_unique<DokMatrix>(linear.concatenate(*s, true));
}

bool SymmetryReduction::factorizeNormalMatrix(const DokMatrix& m) {
    switch (normal_.factorize(m)) {
        case SparseCholesky::Done:
            return true;
        case SparseCholesky::AnalysisFailed:
            std::printf("schol: Failed to perform initial chol.\n");
            return false;
        default:
            std::printf("chol: Failed to perform initial chol.\n");
            return false;
    }
}

std::unique_ptr<DokMatrix> SymmetryReduction::orthProject(const DokMatrix& v) const {
    const std::vector<double> d = v.toDense();
    std::vector<double> y = orig_A_->multiplyVector(d.data());
    normal_.solve(y.data());
    const std::vector<double> z = orig_At_->multiplyVector(y.data());
    auto out = std::make_unique<DokMatrix>(orig_At_->rows, 1, 0.0);
    out->assignDense(z.data(), orig_At_->rows, 1);
    return out;
}

std::vector<double> SymmetryReduction::recoverRowDuals(const std::vector<double>& y) const {
    const int32_t m = num_orig_rows_;
    std::vector<double> out(y.begin(), y.begin() + std::min<size_t>(y.size(), size_t(m)));
    out.resize(size_t(m), 0.0);
    if (!orig_A_ || !orig_At_ || !subspace_project_mat_ || !normal_.factored() || normal_.order() != m) return out;
    // u = A'y; v = its class averages (0 off every class).
    const std::vector<double> u = orig_At_->multiplyVector(out.data());
    const int32_t d = subspace_project_mat_->cols;
    std::vector<double> sums(size_t(d), 0.0);
    std::vector<int32_t> counts(size_t(d), 0);
    for (const auto& [key, w] : *subspace_project_mat_) {
        sums[size_t(key.second)] += u[size_t(key.first)];
        ++counts[size_t(key.second)];
    }
    std::vector<double> v(u.size(), 0.0);
    for (const auto& [key, w] : *subspace_project_mat_)
        v[size_t(key.first)] = sums[size_t(key.second)] / double(counts[size_t(key.second)]);
    // y' = (A A')^-1 A v.
    out = orig_A_->multiplyVector(v.data());
    normal_.solve(out.data());
    return out;
}

void SymmetryReduction::recoverSolution(std::vector<double>& x) const {
    const int32_t d = subspace_project_mat_->cols;
    const auto count = int32_t(x.size());
    std::printf("num_cols_without_slacks = %d orig_A_->col() = %d num_added_cols = %d\n", d, count, count - d);
    DokMatrix y(d, 1, 0.0);
    for (int32_t c = 0; c < d && c < count; ++c) y.set(x[size_t(c)], c, 0);
    // Each unreduced position lies in at most one class: a row of the projection matrix holds
    // at most one entry, so the product is a gather.
    std::unique_ptr<DokMatrix> r;
    subspace_project_mat_->multiply(1.0, y, &r);
    const int32_t n = subspace_project_mat_->rows;
    x.assign(size_t(n), 0.0);
    for (const auto& [key, v] : *r) x[size_t(key.first)] = v;
}

}  // namespace Tarvo

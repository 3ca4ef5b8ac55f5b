// The partition refinement of the symmetry reduction: conversions between the reduction's
// vector space and per-cone matrices, the minimum-norm solution of the constraints, and the
// randomised refinement of the class patterns.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "reduce/SymmetryReduction.h"
#include "reduce/TripletList.h"

namespace Tarvo {
namespace {

// The positions and values of an N x 1 vector in key order.
struct VectorEntries {
    std::vector<int32_t> positions;
    std::vector<double> values;
    explicit VectorEntries(const DokMatrix& x) : positions(x.rowIndices()), values(x.values()) {}
    // The index range of the entries with from <= position < to.
    std::pair<size_t, size_t> range(int32_t from, int32_t to) const {
        const auto lo = std::lower_bound(positions.begin(), positions.end(), from);
        const auto hi = std::lower_bound(lo, positions.end(), to);
        return {size_t(lo - positions.begin()), size_t(hi - positions.begin())};
    }
};

// Two triplets per entry whose sum is the symmetric part (X + X')/2 of an order-n block at
// base: in matrix mode at (r, q) and (q, r), in vector mode at the mirrored position and the
// entry's own one.
void appendSymmetrizedEntries(int32_t base, size_t count, int32_t n, bool vectorMode, const int32_t* positions,
                              const double* values, TripletList& out) {
    if (count == 0) return;
    out.reserve(out.size() + 2 * count);
    for (size_t e = 0; e < count; ++e) {
        const int32_t k = positions[e] - base, q = k / n, r = k % n;
        const double half = values[e] / 2.0;
        if (vectorMode) {
            out.push(base + r * n + q, 0, half);
            out.push(base + k, 0, half);
        } else {
            out.push(r, q, half);
            out.push(q, r, half);
        }
    }
}

std::vector<const DokMatrix*> views(const DokMatrixList& mats) {
    std::vector<const DokMatrix*> out;
    out.reserve(mats.size());
    for (const auto& m : mats) out.push_back(m.get());
    return out;
}

int32_t totalClasses(const std::vector<ValuePattern>& patterns) {
    int32_t total = 0;
    for (const ValuePattern& p : patterns) total += p.classCount;
    return total;
}

// Refines every pattern of target in place by the pattern of the same cone.
void refineEach(std::vector<ValuePattern>& target, const DokMatrixList& mats) {
    std::vector<ValuePattern> by;
    makeValuePatterns(views(mats), by);
    for (size_t k = 0; k < target.size(); ++k) refineValuePattern(&target[k], by.at(k), nullptr);
}

}  // namespace

void blocksToVector(const DokMatrixList& mats, std::unique_ptr<DokMatrix>& out, const ConeDims& k) {
    TripletList t;
    int32_t offset = 0;
    size_t first = 0;
    if (k.l > 0) {
        for (const auto& [key, v] : *mats[0]) t.push(key.first, 0, v);
        offset = k.l;
        first = 1;
    }
    for (size_t b = 0; b < k.s.size(); ++b) {
        const DokMatrix& block = *mats[first + b];
        const int32_t d = block.rows;
        for (const auto& [key, v] : block) t.push(offset + key.first + d * key.second, 0, v);
        offset += k.s[b] * k.s[b];
    }
    if (out)
        t.assignTo(*out, offset, 1);
    else
        out = t.build(offset, 1);
}

void SymmetryReduction::symmetrizeToBlocks(const DokMatrix& x, DokMatrixList& out, bool vectorMode) const {
    const VectorEntries entries(x);
    const int32_t l = orig_K_.l;
    if (vectorMode) {
        out.resize(1);
        TripletList t;
        const auto [lo, hi] = entries.range(0, l);
        for (size_t e = lo; e < hi; ++e) t.push(entries.positions[e], 0, entries.values[e]);
        for (int32_t b = 0; b < num_blocks_; ++b) {
            const int32_t base = l + sq_offsets_[size_t(b)];
            const auto [from, to] = entries.range(base, l + sq_offsets_[size_t(b) + 1]);
            appendSymmetrizedEntries(base, to - from, orig_K_.s[size_t(b)], true, entries.positions.data() + from,
                                     entries.values.data() + from, t);
        }
        out[0] = t.build(x.rows, 1);
        return;
    }
    const size_t first = l > 0 ? 1 : 0;
    out.resize(size_t(num_blocks_) + first);
    if (l > 0) {
        TripletList t;
        const auto [lo, hi] = entries.range(0, l);
        for (size_t e = lo; e < hi; ++e) t.push(entries.positions[e], entries.positions[e], entries.values[e]);
        out[0] = t.build(l, l);
    }
    for (int32_t b = 0; b < num_blocks_; ++b) {
        const int32_t base = l + sq_offsets_[size_t(b)], n = orig_K_.s[size_t(b)];
        const auto [from, to] = entries.range(base, l + sq_offsets_[size_t(b) + 1]);
        TripletList t;
        appendSymmetrizedEntries(base, to - from, n, false, entries.positions.data() + from,
                                 entries.values.data() + from, t);
        out[first + size_t(b)] = t.build(n, n);
    }
}

void SymmetryReduction::vectorToBlocks(const DokMatrix& x, DokMatrixList& out, const ConeDims& k) const {
    const size_t first = k.l > 0 ? 1 : 0;
    const size_t size = k.s.size() + first;
    if (out.size() != size) out.resize(size);
    const VectorEntries entries(x);
    auto deliver = [&](size_t slot, const TripletList& t, int32_t n) {
        if (out[slot])
            t.assignTo(*out[slot], n, n);
        else
            out[slot] = t.build(n, n);
    };
    if (k.l > 0) {
        TripletList t;
        const auto [lo, hi] = entries.range(0, k.l);
        for (size_t e = lo; e < hi; ++e) t.push(entries.positions[e], entries.positions[e], entries.values[e]);
        deliver(0, t, k.l);
    }
    for (size_t b = 0; b < k.s.size(); ++b) {
        const int32_t n = k.s[b], base = k.l + sq_offsets_[b];
        const auto [from, to] = entries.range(base, k.l + sq_offsets_[b + 1]);
        TripletList t;
        for (size_t e = from; e < to; ++e) {
            const int32_t local = entries.positions[e] - base;
            t.push(local / n, local % n, entries.values[e]);
        }
        deliver(first + b, t, n);
    }
}

std::unique_ptr<DokMatrix> SymmetryReduction::minNormSolution() const {
    const int32_t m = orig_A_->rows, n = orig_A_->cols;
    std::vector<double> b(size_t(std::max(m, n)), 0.0);
    for (const auto& [key, v] : *orig_b_) b[size_t(key.first)] = v;
    if (!minimumNormSolve(*orig_A_, b)) return nullptr;
    auto x0 = std::make_unique<DokMatrix>(n, 1, 0.0);
    x0->assignDense(b.data(), n, 1);
    return x0;
}

bool SymmetryReduction::refinePartition() {
    reduced_dim_ = orig_dim_ = 0;
    orig_c_->roundUp(round_digits_);
    // The cost projected onto the null space of the constraints.
    std::unique_ptr<DokMatrix> cN = std::make_unique<DokMatrix>(*orig_c_);
    cN->addScaled(-1.0, *orthProject(*orig_c_));
    const size_t cones = size_t(num_blocks_) + (orig_K_.l > 0 ? 1 : 0);
    DokMatrixList r(cones);
    DokMatrixList costBlocks;
    symmetrizeToBlocks(*cN, costBlocks, false);

    std::printf("BGN QR\n");
    std::unique_ptr<DokMatrix> x0 = minNormSolution();
    if (!x0) {
        // Without a solution of the constraints there is nothing to build the classes from.
        std::printf("qrsol: Failed to compute the minimum-norm solution.\n");
        return false;
    }
    double sumUp = 0.0;
    for (const auto& [key, v] : *x0) sumUp += v;
    const bool allTheSame = x0->hasUniformValues();
    std::printf("Populating x, M=%d, N=%d, allthesame=%d, sumUp=%e\n", x0->rows, x0->cols, allTheSame ? 1 : 0, sumUp);
    // x0 keeps its values even when they are all equal: the span must hold a solution of the
    // constraints. A unit vector in its place would leave the positions that only x0 reaches
    // without a class (the reduced model fixes them at 0 and can lose every feasible point,
    // as the diagonal of an isolated vertex of a cut problem) and break symmetries it does
    // not share.
    DokMatrixList x;
    symmetrizeToBlocks(*x0, x, true);
    x0.reset();
    const std::unique_ptr<DokMatrix> px = orthProject(*x[0]);
    x.clear();
    DokMatrixList pointBlocks;
    symmetrizeToBlocks(*px, pointBlocks, false);

    std::vector<ValuePattern> pointPatterns, costPatterns;
    makeValuePatterns(views(pointBlocks), pointPatterns);
    makeValuePatterns(views(costBlocks), costPatterns);
    refineValuePatterns(partition_, costPatterns, &pointPatterns);

    reduced_dim_ = totalClasses(partition_);
    const size_t firstBlock = orig_K_.l > 0 ? 1 : 0;
    orig_dim_ = orig_K_.l > 0 ? partition_[0].classes->rows : 0;
    for (size_t k = firstBlock; k < partition_.size(); ++k) {
        const int32_t n = partition_[k].classes->rows;
        orig_dim_ += n * (n + 1) / 2;
    }
    if (verbose_) std::printf("\nStarting the reduction. Original dimension %i \n", orig_dim_);

    iterations_ = 0;
    int32_t seedBase = seed_;
    std::unique_ptr<DokMatrix> z;
    DokMatrixList s;
    while (iterations_ < max_iterations_) {
        ++iterations_;
        if (verbose_) std::printf("Iteration %i. Current dimension %i\n", iterations_, reduced_dim_);
        const int32_t prev = reduced_dim_;
        // A generic element of the span, projected onto the null space of the constraints.
        const int32_t s1 = seedBase + 1;
        if (r.size() != partition_.size()) r.resize(partition_.size());
        for (size_t k = 0; k < partition_.size(); ++k)
            randomizeClassValues(s1, partition_[k], r[k], divide_by_class_size_);
        blocksToVector(r, z, orig_K_);
        z->addScaled(-1.0, *orthProject(*z));
        vectorToBlocks(*z, s, orig_K_);
        refineEach(partition_, s);
        if (totalClasses(partition_) == prev) {
            seedBase = s1;
        } else {
            seedBase += 2;
            for (size_t k = 0; k < partition_.size(); ++k)
                randomizeClassValues(seedBase, partition_[k], r[k], divide_by_class_size_);
        }
        // Squares of a generic element.
        for (auto& m : r) {
            m->multiply(1.0, *m);
            m->roundUp(round_digits_);
        }
        refineEach(partition_, r);
        const int32_t dim = totalClasses(partition_);
        reduced_dim_ = dim;
        if (prev > dim_limit_) {
            if (verbose_) std::printf("Dimension exceed the limit size. Current dimension is %i \n", dim);
            break;
        }
        if (dim == prev || prev == orig_dim_) break;
    }
    if (verbose_)
        std::printf("%i Total iterations. Final dimension %i. Old dimension %i \n", iterations_, reduced_dim_,
                    orig_dim_);
    return true;
}

}  // namespace Tarvo

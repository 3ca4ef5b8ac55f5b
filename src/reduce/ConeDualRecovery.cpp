// The dual recovery of the cone partition: the reduced model's row duals for the kept rows,
// and for each certificate, undone from the last found to the first, a multiplier that makes
// the dual slack positive definite (with a margin) on the face as it was before it.
#include <algorithm>
#include <cmath>
#include <set>

#include "reduce/ConePartition.h"
#include "reduce/SparseCholesky.h"
#include "reduce/TripletList.h"

namespace Tarvo {
namespace {

constexpr double kDiagonalMargin = 1e-4;

// m restricted to the positions of the mask (renumbered by rank), shifted by shift·I.
DokMatrix onMask(const DokMatrix& m, const std::vector<char>& mask, double shift) {
    DokMatrix r(m);
    r.restrictByMask(mask.data());
    if (shift != 0.0) r.addToDiagonal(shift);
    return r;
}

bool definite(const DokMatrix& m) { return isSparseDefinite(m, 0.0, true); }

// z + lambda·a + shift·I.
DokMatrix shifted(const DokMatrix& z, double lambda, const DokMatrix& a, double shift) {
    DokMatrix r(z);
    r.addScaled(lambda, a);
    if (shift != 0.0) r.addToDiagonal(shift);
    return r;
}

}  // namespace

void recoverConeDual(ConePartition& state, const ConeReducedSolution& sol, const ConeRecoveryData& rec) {
    const int32_t m = rec.num_rows_, nf = rec.num_free_, np = rec.num_nonneg_;
    int32_t n = 0;
    for (const int32_t order : rec.blk_sizes_) n += order;
    const std::vector<char> allPositions(static_cast<size_t>(n), 1);
    const std::vector<char>& faceBits = rec.face_bits_.empty() ? allPositions : rec.face_bits_;
    auto finish = [&](bool ok, const char* message, int32_t steps) {
        state.recovery_ok_ = ok;
        state.recovery_message_ = message;
        state.recovery_steps_ = steps;
    };

    const std::vector<double>& reducedDuals = sol.rowDuals;
    double upper = 100.0;
    for (const double y : reducedDuals) upper = std::max(upper, 2.0 * std::fabs(y));

    state.dual_rows_.assign(size_t(m), 0.0);
    std::vector<int32_t> keptRows;
    {
        size_t next = 0;
        for (int32_t i = 0; i < m; ++i)
            if (size_t(i) < state.candidate_rows_.size() && state.candidate_rows_[size_t(i)]) {
                if (next < reducedDuals.size()) state.dual_rows_[size_t(i)] = reducedDuals[next];
                ++next;
                keptRows.push_back(i);
            }
    }

    // The slack of the non-negative columns under the kept rows' duals.
    std::vector<double> w;
    if (np > 0) {
        state.dual_lin_.assign(size_t(nf) + size_t(np), 0.0);
        const std::vector<double>& costs = sol.linearReducedCosts;
        for (int32_t j = 0; j < nf && size_t(j) < costs.size(); ++j) state.dual_lin_[size_t(j)] = costs[size_t(j)];
        size_t next = size_t(nf);
        for (int32_t k = 0; k < np; ++k)
            if (size_t(k) < rec.nonneg_bits_.size() && rec.nonneg_bits_[size_t(k)] && next < costs.size())
                state.dual_lin_[size_t(nf + k)] = costs[next++];
        const std::vector<double> aty = rec.orig_nonneg_At_->multiplyVector(state.dual_rows_.data());
        w.assign(size_t(np), 0.0);
        for (int32_t j = 0; j < np; ++j) {
            const double d = rec.orig_c_nonneg_->at(j, 0) - aty[size_t(j)];
            w[size_t(j)] = std::fabs(d) <= DokMatrix::kZeroTolerance ? 0.0 : d;
        }
        // The reduced slack of a kept non-negative column must be non-negative (to the
        // margin): one that is clearly negative is no dual point to repair.
        for (int32_t k = 0; k < np; ++k)
            if (!rec.nonneg_bits_.empty() && rec.nonneg_bits_[size_t(k)] && state.dual_lin_[size_t(nf + k)] < -kDiagonalMargin) {
                finish(true, "Slack not in the largest dual cone", 0);
                return;
            }
    }

    // Z = C - sum over the kept rows of y_i A_i.
    {
        TripletList t;
        for (const int32_t i : keptRows) {
            const double y = state.dual_rows_[size_t(i)];
            if (y == 0.0) continue;
            for (const auto& [key, v] : *rec.orig_A_[size_t(i)]) t.push(key.first, key.second, y * v);
        }
        state.dual_slack_ = t.build(n, n);
        state.dual_slack_->scale(-1.0);
        state.dual_slack_->addScaled(1.0, *rec.orig_C_);
    }
    DokMatrix& z = *state.dual_slack_;
    if (!definite(onMask(z, faceBits, kDiagonalMargin))) {
        finish(true, "Slack not in largest dual cone", 0);
        return;
    }

    std::vector<char> face(faceBits);  // grows back certificate by certificate
    const auto certificates = int32_t(rec.cert_rows_.size());
    for (int32_t k = certificates - 1; k >= 0; --k) {
        const int32_t r = rec.cert_rows_[size_t(k)], s = rec.cert_signs_[size_t(k)];
        DokMatrix a(*rec.orig_A_[size_t(r)]);
        a.scale(double(s));

        // The smallest multiplier that keeps the removed non-negative columns' slack >= 0.
        double lower = 0.0;
        if (np > 0) {
            for (const int32_t j : rec.cert_cols_->sets[size_t(k)]) {
                const double aj = double(s) * rec.orig_nonneg_At_->at(j, r);
                if (aj != 0.0) lower = std::max(lower, -w[size_t(j)] / aj);
            }
        }

        // P: what the certificate removed; F: the face before it; G: the rest.
        std::vector<char> p(static_cast<size_t>(n), 0), f(face), g(static_cast<size_t>(n), 0);
        for (const int32_t pos : rec.cert_blocks_->sets[size_t(k)]) p[size_t(pos)] = f[size_t(pos)] = 1;
        for (int32_t i = 0; i < n; ++i) g[size_t(i)] = f[size_t(i)] ? 0 : 1;
        const DokMatrix aP = onMask(a, p, 0.0), zP = onMask(z, p, 0.0);
        const DokMatrix aF = onMask(a, f, 0.0), zF = onMask(z, f, 0.0);
        std::unique_ptr<DokMatrix> coupling;
        a.selectByMasks(coupling, face.data(), g.data());

        auto faceDefinite = [&](double lambda) { return definite(shifted(zF, lambda, aF, kDiagonalMargin)); };
        auto pieceDefinite = [&](double lambda) { return definite(shifted(zP, lambda, aP, 0.0)); };
        bool accepted = false, searched = false;
        double lambda = 0.0;
        double searchFrom = 0.0;
        if (coupling->nonZeros() > 0) {
            std::unique_ptr<DokMatrix> zCoupling;
            z.selectByMasks(zCoupling, face.data(), g.data());
            std::set<double> candidates{0.0};
            for (const auto& [key, v] : *coupling) {
                const double c = -zCoupling->at(key.first, key.second) / v;
                if (c >= (np > 0 ? lower : 0.0)) candidates.insert(c);
            }
            if (candidates.size() == 1) {
                lambda = *candidates.begin();
                accepted = faceDefinite(lambda);
            } else {
                for (auto it = candidates.begin(); it != candidates.end() && !accepted; ++it) {
                    if (!faceDefinite(*it)) continue;
                    if (std::next(it) == candidates.end() || pieceDefinite(*it)) {
                        lambda = *it;
                        accepted = true;
                    }
                }
            }
            if (!accepted) {
                searched = true;
                searchFrom = *candidates.rbegin();
            }
        } else if (np > 0) {
            if (faceDefinite(lower)) {
                lambda = pieceDefinite(lower) ? lower : lower + 1.0;
                accepted = true;
            } else {
                searched = true;
                searchFrom = lower;
            }
        } else if (!faceDefinite(0.0)) {
            searched = true;
        }

        if (searched) {
            // Whole steps of the multiplier up to the bound; the bound itself is tried once.
            DokMatrix m1 = shifted(zF, searchFrom, aF, kDiagonalMargin), m2 = shifted(zP, searchFrom, aP, 0.0);
            for (int32_t step = 1; step <= upper - searchFrom; ++step) {
                m1.addScaled(1.0, aF);
                m2.addScaled(1.0, aP);
                if (definite(m1)) {
                    lambda = searchFrom + step;
                    if (!definite(m2)) lambda += 1.0;
                    accepted = true;
                    break;
                }
                if (step == 2 && !faceDefinite(upper)) {
                    finish(false, "Dual recovery fails", certificates - k + 1);
                    return;
                }
            }
        }
        if (accepted && lambda != 0.0) {
            state.dual_rows_[size_t(r)] = -lambda * double(s);
            z.addScaled(lambda, a);
        }
        face = f;
    }
    finish(true, "Dual recovery succeeds", certificates);
}

}  // namespace Tarvo

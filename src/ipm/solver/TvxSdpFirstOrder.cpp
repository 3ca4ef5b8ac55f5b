// The certified dual, the definiteness tests it rests on and the hand-over work model shared
// by the first-order SDP solvers.
#include "ipm/solver/TvxSdpFirstOrder.h"

#include <cblas.h>

#include <cs.h>

#include <cmath>
#include <limits>
#include <new>

#include "core/Lapack.h"
#include "ipm/algebra/TvxSdpBlockMat.h"
#include "ipm/misc/TvxParamSet.h"

namespace Tarvo {
namespace {

// A block without identity weights counts as in the cone within this (times 1 + max |C|).
constexpr double kConeTolerance = 1e-8;

}  // namespace

bool denseBlockDefinite(const SdpDataBlock& block, double shift, std::vector<double>& scratch) {
    const int32_t d = block.order;
    const size_t length = static_cast<size_t>(d) * static_cast<size_t>(d);
    scratch.assign(block.data, block.data + length);
    for (int32_t p = 0; p < d; ++p) scratch[size_t(p) * d + p] += shift;
    return lapack::potrf('U', d, scratch.data(), d) == 0;
}

void projectBlockOntoCone(SdpDataBlock& block) {
    const int32_t d = block.order;
    if (block.kind != SdpBlockKind::Dense) {
        for (int32_t i = 1; i <= d; ++i) block.data[i] = std::max(0.0, block.data[i]);
        return;
    }
    const size_t length = static_cast<size_t>(d);
    std::vector<double> Q(block.data, block.data + length * length), w(length);
    if (lapack::syevd('V', 'U', d, Q.data(), d, w.data()) != 0) return;
    // Z := sum over the positive eigenvalues of w_k q_k q_k' (the columns scaled by sqrt(w_k)).
    for (int32_t k = 0; k < d; ++k) cblas_dscal(d, std::sqrt(std::max(0.0, w[size_t(k)])), Q.data() + size_t(k) * d, 1);
    cblas_dsyrk(CblasColMajor, CblasUpper, CblasNoTrans, d, d, 1.0, Q.data(), d, 0.0, block.data, d);
    for (int32_t c = 0; c < d; ++c)
        for (int32_t r = c + 1; r < d; ++r) block.data[size_t(c) * d + r] = block.data[size_t(r) * d + c];
}

struct SparseDefiniteTest::Parts {
    cs_di* matrix = nullptr;
    cs_dis* symbolic = nullptr;
    std::vector<int32_t> slot;  // where each pattern position lies in the matrix
};

SparseDefiniteTest::~SparseDefiniteTest() { release(); }

void SparseDefiniteTest::release() {
    if (!parts_) return;
    cs_di_sfree(parts_->symbolic);
    cs_di_spfree(parts_->matrix);
    delete parts_;
    parts_ = nullptr;
}

bool SparseDefiniteTest::definite(int32_t order, const std::vector<int32_t>& rows, const std::vector<int32_t>& cols,
                                  const double* values, double shift) {
    const int32_t count = int32_t(rows.size());
    if (!parts_) {
        // The upper triangle by columns, rows ascending (the pattern is numbered row by row).
        Parts* parts = new (std::nothrow) Parts;
        if (!parts) return false;
        parts_ = parts;
        parts->matrix = cs_di_spalloc(order, order, std::max(count, 1), 1, 0);
        if (!parts->matrix) return release(), false;
        std::vector<int32_t> starts(size_t(order) + 1, 0);
        for (int32_t q = 0; q < count; ++q) ++starts[size_t(cols[size_t(q)])];
        for (int32_t j = 0; j < order; ++j) starts[size_t(j) + 1] += starts[size_t(j)];
        std::copy(starts.begin(), starts.end(), parts->matrix->p);
        parts->slot.assign(size_t(count), 0);
        for (int32_t q = 0; q < count; ++q) {
            const int32_t at = starts[size_t(cols[size_t(q)]) - 1]++;
            parts->slot[size_t(q)] = at;
            parts->matrix->i[at] = rows[size_t(q)] - 1;
        }
        parts->symbolic = cs_di_schol(1, parts->matrix);
        if (!parts->symbolic) return release(), false;
    }
    for (int32_t q = 0; q < count; ++q)
        parts_->matrix->x[parts_->slot[size_t(q)]] =
            values[q] + (rows[size_t(q)] == cols[size_t(q)] ? shift : 0.0);
    cs_din* factor = cs_di_chol(parts_->matrix, parts_->symbolic);
    const bool ok = factor != nullptr;
    cs_di_nfree(factor);
    return ok;
}

void FirstOrderDualCertificate::prepare(const TvxSdpBase& s) {
    const int32_t K = s.objectiveMatrix.blockCount, m = s.constraintCount;
    identity_.assign(size_t(K) + 1, {});
    // Per block: a constraint that is a multiple of the identity, else one single-entry
    // diagonal constraint for each position.
    std::vector<std::pair<int32_t, double>> whole(size_t(K) + 1, {0, 0.0});
    std::vector<std::vector<std::pair<int32_t, double>>> single(size_t(K) + 1);
    for (int32_t k = 1; k <= K; ++k) single[size_t(k)].assign(size_t(s.objectiveMatrix.blocks[k].order) + 1, {0, 0.0});
    for (int32_t i = 1; i <= m; ++i) {
        const SdpConstraintBlock* rec = s.constraintLists[i];
        if (!rec || rec->next || rec->lowRankFlag || rec->entryCount < 1) continue;
        const int32_t k = rec->blockIndex, d = rec->blockOrder;
        const bool dense = s.objectiveMatrix.blocks[k].kind == SdpBlockKind::Dense;
        auto position = [&](int32_t e) { return rec->rows[e]; };
        bool diagonal = true;
        for (int32_t e = 1; e <= rec->entryCount && diagonal; ++e)
            diagonal = (!dense || rec->rows[e] == rec->cols[e]) && rec->values[e] != 0.0 && position(e) >= 1 &&
                       position(e) <= d;
        if (!diagonal) continue;
        if (rec->entryCount == 1) {
            auto& slot = single[size_t(k)][size_t(position(1))];
            if (slot.first == 0) slot = {i, 1.0 / rec->values[1]};
            continue;
        }
        if (rec->entryCount != d || whole[size_t(k)].first != 0) continue;
        std::vector<uint8_t> seen(size_t(d) + 1, 0);
        bool identity = true;
        for (int32_t e = 1; e <= d && identity; ++e) {
            identity = rec->values[e] == rec->values[1] && !seen[size_t(position(e))];
            seen[size_t(position(e))] = 1;
        }
        if (identity) whole[size_t(k)] = {i, 1.0 / rec->values[1]};
    }
    for (int32_t k = 1; k <= K; ++k) {
        if (whole[size_t(k)].first != 0) {
            identity_[size_t(k)] = {whole[size_t(k)]};
            continue;
        }
        const auto& slots = single[size_t(k)];
        bool covered = slots.size() > 1;
        for (size_t p = 1; p < slots.size() && covered; ++p) covered = slots[p].first != 0;
        if (covered) identity_[size_t(k)].assign(slots.begin() + 1, slots.end());
    }
}

FirstOrderDualCertificate::Measures FirstOrderDualCertificate::certify(
    TvxSdpBase& s, double* yv, SdpBlockStructure& Z, SdpBlockStructure& R,
    const std::function<bool(int32_t, double)>& definite) {
    Measures out;
    out.certified = true;
    const int32_t m = s.constraintCount, K = Z.blockCount;
    const double scale = 1.0 + s.maxAbsC;
    sdpConstraintAdjoint(m, yv, s.constraintLists, Z);
    sdpMatAxpby(1.0, s.objectiveMatrix, -1.0, Z);
    double inner = 0.0;
    auto move = [&](int32_t k, double t) {
        for (const auto& [i, weight] : identity_[size_t(k)]) yv[i] += t * weight;
    };
    std::vector<uint8_t> project(size_t(K) + 1, 0);
    // Diagonal blocks first: their shift is exact.
    for (int32_t k = 1; k <= K; ++k) {
        const SdpDataBlock& block = Z.blocks[k];
        if (block.kind == SdpBlockKind::Dense || block.order < 1) continue;
        double low = block.data[1];
        for (int32_t i = 2; i <= block.order; ++i) low = std::min(low, block.data[i]);
        if (low >= 0.0) continue;
        if (shiftable(k)) move(k, low);
        else project[size_t(k)] = 1;
    }
    // Dense blocks: the largest common shift that keeps the gap within 0.9 of its tolerance
    // (the dual objective moves by `slope` per unit of shift), then the ladder.
    const double dual0 = s.dualObjectiveOf(yv, &inner, 1.0, 1);
    double slope = 0.0;
    for (int32_t k = 1; k <= K; ++k)
        if (Z.blocks[k].kind == SdpBlockKind::Dense && shiftable(k)) {
            move(k, -1.0);
            slope += s.dualObjectiveOf(yv, &inner, 1.0, 1) - dual0;
            move(k, 1.0);
        }
    const double P = s.primalObjective;
    const double allowed = 0.9 * s.sdpParams.gapFeasTol * std::max(1.0, 0.5 * (std::fabs(P) + std::fabs(dual0)));
    double budget = 0.0;
    if (slope != 0.0) budget = ((slope > 0.0 ? P - dual0 : dual0 - P) + allowed) / std::fabs(slope);
    // The smallest shift of a ladder, about a factor 3 apart around the budget, whose shifted
    // block has a factor: from the budget down while it has one, else up to 1000 times it.
    const double trace = 1e-12 * scale, start = std::max(budget, trace);
    auto smallestShift = [&](int32_t k) {
        if (definite(k, start)) {
            double shift = start;
            for (double t : {start / 10.0, start / 100.0, trace})
                if (t < shift && definite(k, t)) shift = t;
                else break;
            return shift;
        }
        for (double factor : {3.0, 10.0, 30.0, 100.0, 300.0, 1000.0})
            if (definite(k, factor * start)) return factor * start;
        return -1.0;
    };
    for (int32_t k = 1; k <= K; ++k) {
        if (Z.blocks[k].kind != SdpBlockKind::Dense) continue;
        if (!shiftable(k)) {
            if (!definite(k, kConeTolerance * scale)) project[size_t(k)] = 1;
            continue;
        }
        const double shift = smallestShift(k);
        if (shift < 0.0) {
            out.certified = false;
            continue;
        }
        move(k, -shift);
    }
    // The certified slack of the moved y, the blocks without a shift projected.
    sdpConstraintAdjoint(m, yv, s.constraintLists, Z);
    sdpMatAxpby(1.0, s.objectiveMatrix, -1.0, Z);
    for (int32_t k = 1; k <= K; ++k)
        if (project[size_t(k)]) projectBlockOntoCone(Z.blocks[k]);
    out.dualInfeasibility = s.dualInfeasibility(yv, Z, 1.0, R, 1);
    out.dualObjective = s.dualObjectiveOf(yv, &inner, 1.0, 1);
    out.gap = s.relativeGap(P, out.dualObjective, 0.0, 1.0);
    return out;
}

void applyFirstOrderTolerances(TvxSdpBase& s) {
    double value = 0.0;
    if (s.ctx->params->getNumber("Ips/Action/StopConic/GapFeas", value) == 0) s.sdpParams.gapFeasTol = 5e-7;
}

double interiorWorkEstimate(const TvxSdpBase& s) {
    constexpr double kIterations = 18.0;
    constexpr double kIterationOverhead = 5e-4;
    const double m = s.constraintCount;
    double blocks = 0.0, diagonal = 0.0;
    for (int32_t k = 1; k <= s.objectiveMatrix.blockCount; ++k) {
        const double d = s.objectiveMatrix.blocks[k].order;
        if (s.objectiveMatrix.blocks[k].kind == SdpBlockKind::Dense) blocks += 8.0 * d * d * d;
        else diagonal += d;
    }
    // The Schur matrix: its factorisation and, for every entry, a few products.
    const double schur = m * m * m / 3.0 + 4.0 * m * m + m * diagonal;
    return kIterations * (kDenseKernelWeight * (schur + blocks) * kSecondsPerFlop + kIterationOverhead);
}

double interiorMemoryEstimate(const TvxSdpBase& s) {
    double variables = 0.0;
    for (int32_t k = 1; k <= s.objectiveMatrix.blockCount; ++k) {
        const double d = s.objectiveMatrix.blocks[k].order;
        variables += s.objectiveMatrix.blocks[k].kind == SdpBlockKind::Dense ? d * d : d;
    }
    const double m = s.constraintCount;
    return 700.0 * variables + 16.0 * m * m;
}

bool FirstOrderProgress::handOver(double ratio) {
    constexpr size_t kWindow = 4;
    if (std::isfinite(ratio)) best_ = std::min(best_, ratio);
    history_.push_back({spent_, std::log10(std::max(best_, 1e-300))});
    predicted_ = 0.0;
    if (best_ <= 1.0) return false;
    if (spent_ > 2.0 * interior_) {
        predicted_ = std::numeric_limits<double>::infinity();
        return true;
    }
    // The early iterations of a first-order run are no guide to its rate.
    if (history_.size() <= kWindow || spent_ < 0.1 * interior_) return false;
    // Iterations still needed at the rate of the window, each at least as dear as the last
    // (the inner solves grow dearer as the penalty rises).
    const size_t n = history_.size();
    const double gained = history_[n - 1 - kWindow].second - history_[n - 1].second;
    const double last = history_[n - 1].first - history_[n - 2].first;
    const double average = (history_[n - 1].first - history_[n - 1 - kWindow].first) / kWindow;
    predicted_ = gained > 0.0 ? history_[n - 1].second / (gained / kWindow) * std::max(last, average)
                              : std::numeric_limits<double>::infinity();
    return predicted_ > interior_;
}

}  // namespace Tarvo

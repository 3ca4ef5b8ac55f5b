// The low-rank SDP solver: its lighter set-up, its start (the identity), its working state
// (rank bounds, the seeded random factor, the aggregate pattern of the data with the
// positions of every record's entries in it) and the outer augmented-Lagrangian loop.
#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "core/RunControl.h"
#include "ipm/algebra/MathLibrary.h"
#include "ipm/algebra/TvxBlas.h"
#include "ipm/algebra/TvxSdpBlockMat.h"
#include "ipm/misc/TvxClock.h"
#include "ipm/misc/TvxIpsContext.h"
#include "ipm/misc/TvxMessenger.h"
#include "ipm/misc/TvxParamSet.h"
#include "ipm/model/TvxIpsIterate.h"
#include "ipm/solver/TvxSdpBase.h"
#include "ipm/solver/TvxSdpFirstOrder.h"

namespace Tarvo {
namespace {

constexpr int32_t kCategory = 4;
constexpr int32_t kLevel = 6;
constexpr int32_t kOuterLimit = 100;
// Inner solves of one outer pass that used 100 iterations or more are repeated at most this
// often, so that a pass always ends.
constexpr int32_t kInnerRepeats = 50;
constexpr int32_t kBreakdown = -8280;
// The density of the pattern below which the products of a block are formed on it.
constexpr double kPatternKernelDensity = 0.1;
// The plain measures within this factor of the tolerances: the dual is certified.
constexpr double kCertifyRatio = 100.0;
// A factor block whose squared norm (the trace of its X) is at most this, relative to ||b||,
// has vanished.
constexpr double kVanishedFactor = 1e-20;

[[noreturn]] void fault(int line, int code = -1) { ipsFatal(kTvxSdpLrsUnit, line, code); }

bool isDense(const SdpDataBlock& b, int line) {
    if (b.kind == SdpBlockKind::Dense) return true;
    if (b.kind != SdpBlockKind::Diagonal) fault(line);
    return false;
}

// Gives target the layout's block count, kinds and orders with zeroed data arrays of
// length(k, dense) doubles (at least one); dense blocks get the general uniform value.
template <class Length>
void allocateShaped(const SdpBlockStructure& layout, SdpBlockStructure& target, Length&& length) {
    SdpBlockStructure::free(target);
    if (target.allocateBlocks(layout.blockCount) != 0) fault(__LINE__, -2);
    for (int32_t k = 1; k <= layout.blockCount; ++k) {
        const SdpDataBlock& b = layout.blocks[k];
        const bool dense = isDense(b, __LINE__);
        SdpDataBlock& t = target.blocks[k];
        const int64_t n = std::max<int64_t>(length(k, dense), 1);
        t.data = static_cast<double*>(std::calloc(size_t(n), sizeof(double)));
        if (!t.data) fault(__LINE__, -2);
        t.kind = b.kind;
        t.order = b.order;
        t.uniformValue = kSdpGeneralBlock;
    }
}

double norm2(int32_t m, const double* v) { return m > 0 ? cblas_dnrm2(m, v + 1, 1) : 0.0; }

}  // namespace

TvxSdpLrs::~TvxSdpLrs() { releaseWork(); }

int TvxSdpLrs::iterate() {
    if (flags <= 0 || !(flags & kIpsMainLoop)) ipsFatal(kTvxSdpLrsUnit, __LINE__, -1);
    return solveLowRank();
}

int TvxSdpLrs::resume() { ipsFatal(kTvxSdpLrsUnit, __LINE__, -1); }

int32_t TvxSdpLrs::startKind(int32_t type) { return firstOrderStartKind(type, kTvxSdpLrsUnit); }

int TvxSdpLrs::prepare() {
    BlasThreadGuard threads(numThreads);
    for (int32_t w = 0; w < 3; ++w)
        if (SdpBlockStructure::allocateLike(objectiveMatrix, workMatrices[w]) != 0) return -2;
    for (SdpBlockStructure* packed : {&bestX, &bestZ})
        if (allocatePackedLike(objectiveMatrix, *packed) != 0) return -2;
    int32_t solverChoice = 0;
    ctx->params->getInteger("Model/Solver", solverChoice);
    const int32_t extra = solverChoice == 5 ? 1 : 0, m = constraintCount;
    constraintListCount = m + extra;
    bestY = ipsAllocArray<double>(int64_t(m) + 1);
    if (!bestY) return -2;
    const int64_t length = extra + int64_t(std::max(totalOrder, m)) + 1;
    for (int32_t v = 0; v < 2; ++v)
        if (!(workVectors[v] = ipsAllocArray<double>(length))) return -2;
    schurOrder = m + extra;
    bestSaved = 0;
    if (const int code = analyseAndCheck(false)) return code;
    computeDataNorms();
    tau = kappa = 1.0;
    return 0;
}

void TvxSdpLrs::makeStartingPoint(int32_t) { identityStart(); }

// ---- State ---------------------------------------------------------------------------------

int32_t TvxSdpLrs::nextRandom() {
    randomState = 214013u * randomState + 2531011u;
    return int32_t((randomState >> 16) & 0x7fffu);
}

void TvxSdpLrs::allocateFactorMatrix(SdpBlockStructure& target) {
    allocateShaped(objectiveMatrix, target, [&](int32_t k, bool dense) {
        const int64_t d = objectiveMatrix.blocks[k].order;
        return dense ? d * rankBound[size_t(k)] : d + 1;
    });
}

void TvxSdpLrs::allocateRowMatrix(SdpBlockStructure& target) {
    allocateShaped(objectiveMatrix, target,
                   [&](int32_t k, bool dense) { return int64_t(rankBound[size_t(k)]) + (dense ? 0 : 1); });
}

void TvxSdpLrs::zeroFactorMatrix(SdpBlockStructure& matrix) {
    for (int32_t k = 1; k <= matrix.blockCount; ++k) {
        SdpDataBlock& b = matrix.blocks[k];
        const int64_t d = b.order;
        if (isDense(b, __LINE__))
            std::fill_n(b.data, d * rankBound[size_t(k)], 0.0);
        else
            std::fill_n(b.data + 1, d, 0.0);
    }
}

void TvxSdpLrs::allocateLbfgsMemory() {
    lbfgsPairs.assign(size_t(lbfgsMemory), LbfgsPair{});
    for (LbfgsPair& pair : lbfgsPairs) {
        allocateFactorMatrix(pair.s);
        allocateFactorMatrix(pair.y);
    }
}

void TvxSdpLrs::releaseWork() {
    for (SdpBlockStructure* M : {&factor, &direction, &gradient, &lastStep, &gradientChange, &dualMatrix, &patternIndex,
                                 &factorProducts, &rowWork1, &rowWork2})
        SdpBlockStructure::free(*M);
    for (LbfgsPair& pair : lbfgsPairs) {
        SdpBlockStructure::free(pair.s);
        SdpBlockStructure::free(pair.y);
    }
    lbfgsPairs.clear();
    patterns.clear();
    slackTests.clear();
    for (std::vector<double>* v : {&rowMajor1, &rowMajor2, &rowMajor3, &denseScratch}) std::vector<double>().swap(*v);
}

void TvxSdpLrs::buildAggregatePattern() {
    const int32_t K = objectiveMatrix.blockCount, lists = constraintListCount;
    sdpMatZero(patternIndex);
    std::fill(sparseBlock.begin(), sparseBlock.end(), 0);
    std::fill(onPattern.begin(), onPattern.end(), 0);
    std::fill(patternSize.begin(), patternSize.end(), 0);
    std::fill(lowRankCount.begin(), lowRankCount.end(), 0);
    auto forEachRecord = [&](auto&& body) {
        for (int32_t i = 1; i <= lists; ++i)
            for (SdpConstraintBlock* rec = constraintLists[i]; rec; rec = rec->next) body(rec);
    };
    auto dense = [&](const SdpConstraintBlock* rec) { return isDense(objectiveMatrix.blocks[rec->blockIndex], __LINE__); };

    // BISECTION: a record of a dense block that holds every position of the upper triangle
    // with the value 1.0 is the all-ones matrix e e' of its block. Only such records: a record
    // of a few entries 1.0 is an ordinary matrix.
    if (problemClass == kSdpClassBisection) {
        forEachRecord([&](SdpConstraintBlock* rec) {
            const int64_t d = rec->blockOrder;
            if (!dense(rec) || rec->entryCount <= 1 || int64_t(rec->entryCount) != d * (d + 1) / 2) return;
            for (int32_t k = 1; k <= rec->entryCount; ++k) {
                if (rec->values[k] != 1.0 || rec->rows[k] > rec->cols[k]) return;
                // Ascending distinct positions: the count then covers the whole triangle.
                if (k > 1 && (rec->rows[k] < rec->rows[k - 1] ||
                              (rec->rows[k] == rec->rows[k - 1] && rec->cols[k] <= rec->cols[k - 1])))
                    return;
            }
            ipsFreeArray(rec->lowRankValues);
            ipsFreeArray(rec->lowRankVectors);
            rec->lowRankValues = ipsAllocArray<double>(1);
            rec->lowRankVectors = ipsAllocArray<double>(d);
            if (!rec->lowRankValues || !rec->lowRankVectors) fault(__LINE__, -2);
            rec->lowRankValues[0] = 1.0;
            std::fill_n(rec->lowRankVectors, d, 1.0);
            rec->lowRankFlag = 1;
            rec->lowRankRank = 1;
        });
    }

    auto markRecord = [&](const SdpConstraintBlock* rec) {
        double* w = patternIndex.blocks[rec->blockIndex].data;
        const int64_t d = rec->blockOrder;
        const bool isDenseRecord = dense(rec);
        for (int32_t k = 1; k <= rec->entryCount; ++k) {
            if (!isDenseRecord) {
                w[rec->rows[k]] = 1.0;
            } else if (rec->rows[k] <= rec->cols[k] && rec->values[k] != 0.0) {
                w[int64_t(rec->cols[k] - 1) * d + rec->rows[k] - 1] = 1.0;
            }
        }
    };
    // The estimate of each dense block's pattern and the provisional sparse flag.
    forEachRecord([&](const SdpConstraintBlock* rec) {
        if (rec->lowRankFlag) return;
        if (!dense(rec)) {
            markRecord(rec);
            return;
        }
        for (int32_t k = 1; k <= rec->entryCount; ++k)
            if (rec->rows[k] <= rec->cols[k] && rec->values[k] != 0.0) ++patternSize[size_t(rec->blockIndex)];
    });
    // Which blocks the products are formed on the pattern for: the sparse ones and those
    // whose pattern is thin enough that its kernels beat the dense ones (they give the same
    // values); a low-rank record of such a block keeps out of the pattern.
    auto patternKernel = [&](int32_t k, double count) {
        const double d = objectiveMatrix.blocks[k].order, density = 2.0 * count / (d * (d + 1.0));
        return sparseBlock[size_t(k)] || density < kPatternKernelDensity ? 1 : 0;
    };
    for (int32_t k = 1; k <= K; ++k) {
        const double d = objectiveMatrix.blocks[k].order;
        if (isDense(objectiveMatrix.blocks[k], __LINE__)) {
            sparseBlock[size_t(k)] = densityThreshold > 2.0 * patternSize[size_t(k)] / (d * (d + 1.0)) ? 1 : 0;
            onPattern[size_t(k)] = patternKernel(k, patternSize[size_t(k)]);
        }
    }
    forEachRecord([&](const SdpConstraintBlock* rec) {
        if (rec->lowRankFlag) ++lowRankCount[size_t(rec->blockIndex)];
        if (!rec->lowRankFlag || !onPattern[size_t(rec->blockIndex)]) markRecord(rec);
    });

    // Numbering: a dense block row by row over its upper triangle, a diagonal block by rows.
    patterns.assign(size_t(K) + 1, LowRankPatternBlock{});
    for (int32_t k = K; k >= 1; --k) {
        const SdpDataBlock& b = objectiveMatrix.blocks[k];
        const int32_t d = b.order;
        double* w = patternIndex.blocks[k].data;
        LowRankPatternBlock& node = patterns[size_t(k)];
        node.block = k;
        node.order = d;
        int32_t q = 0;
        if (isDense(b, __LINE__)) {
            for (int32_t r = 1; r <= d; ++r)
                for (int32_t c = r; c <= d; ++c) {
                    double& mark = w[int64_t(c - 1) * d + r - 1];
                    if (mark == 0.0) continue;
                    mark = ++q;
                    node.rows.push_back(r);
                    node.cols.push_back(c);
                }
            const double dd = d;
            sparseBlock[size_t(k)] = densityThreshold > 2.0 * q / (dd * (dd + 1.0)) ? 1 : 0;
            onPattern[size_t(k)] = patternKernel(k, q);
        } else {
            for (int32_t r = 1; r <= d; ++r) {
                if (w[r] == 0.0) continue;
                w[r] = ++q;
                node.rows.push_back(r);
                node.cols.push_back(r);
            }
        }
        patternSize[size_t(k)] = q;
    }

    // Where each entry of a dense block's record lies: its pattern number (0-based; -1 for an
    // entry outside the pattern, a zero) and its column-major position; off-diagonal values
    // doubled, so that <A, P> sums one triangle.
    forEachRecord([&](SdpConstraintBlock* rec) {
        if (!dense(rec)) return;
        if (!rec->lrsValues || !rec->lrsRows || !rec->lrsCols) fault(__LINE__);
        const double* w = patternIndex.blocks[rec->blockIndex].data;
        const int64_t d = rec->blockOrder;
        for (int32_t k = 1; k <= rec->entryCount; ++k) {
            const int32_t r = rec->rows[k], c = rec->cols[k];
            const int64_t position = int64_t(c - 1) * d + r - 1;
            rec->lrsCols[k] = int32_t(position);
            rec->lrsRows[k] = int32_t(w[position]) - 1;
            rec->lrsValues[k] = r != c ? 2.0 * rec->values[k] : rec->values[k];
        }
    });
}

int TvxSdpLrs::initialize() {
    const int32_t K = objectiveMatrix.blockCount, m = constraintCount;
    try {
        currentRank.assign(size_t(K) + 1, 1);
        rankBound.assign(size_t(K) + 1, 1);
        const int32_t bound = int32_t(std::floor(std::sqrt(2.0 * m))) + 1;
        for (int32_t k = 1; k <= K; ++k)
            if (isDense(objectiveMatrix.blocks[k], __LINE__))
                currentRank[size_t(k)] = rankBound[size_t(k)] = std::min(objectiveMatrix.blocks[k].order, bound);
        sparseBlock.assign(size_t(K) + 1, 0);
        onPattern.assign(size_t(K) + 1, 0);
        patternSize.assign(size_t(K) + 1, 0);
        lowRankCount.assign(size_t(K) + 1, 0);
        constraintValues.assign(size_t(m) + 1, 0.0);
        dualWeights.assign(size_t(m) + 2, 0.0);
        multipliers.assign(size_t(m) + 2, 0.0);
        lineCross.assign(size_t(m) + 1, 0.0);
        lineSquare.assign(size_t(m) + 1, 0.0);
        lbfgsMemory = 4;
        lbfgsCount = 1;
    } catch (const std::bad_alloc&) {
        return -2;
    }
    releaseWork();
    allocateLbfgsMemory();
    auto full = [&](int32_t k, bool dense) {
        const int64_t d = objectiveMatrix.blocks[k].order;
        return dense ? d * d : d + 1;
    };
    allocateShaped(objectiveMatrix, dualMatrix, full);
    allocateFactorMatrix(direction);
    allocateFactorMatrix(gradient);
    allocateFactorMatrix(factor);
    allocateRowMatrix(rowWork1);
    allocateRowMatrix(rowWork2);
    allocateShaped(objectiveMatrix, patternIndex, full);
    allocateFactorMatrix(lastStep);
    allocateFactorMatrix(gradientChange);

    // The starting factor: the same seeded sequence for every solve.
    randomState = 925;
    for (int32_t k = 1; k <= K; ++k) {
        SdpDataBlock& b = factor.blocks[k];
        const bool dense = isDense(b, __LINE__);
        const int64_t count = dense ? int64_t(b.order) * rankBound[size_t(k)] : b.order;
        double* entries = dense ? b.data : b.data + 1;
        for (int64_t p = 0; p < count; ++p) {
            const double u = nextRandom() / 32767.0;
            const double v = nextRandom() / 32767.0;
            entries[p] = u - v;
        }
    }
    buildAggregatePattern();
    int64_t longest = 1;
    for (int32_t k = 1; k <= K; ++k)
        if (onPattern[size_t(k)]) longest = std::max(longest, int64_t(objectiveMatrix.blocks[k].order) * rankBound[size_t(k)]);
    try {
        rowMajor1.assign(size_t(longest), 0.0);
        rowMajor2.assign(size_t(longest), 0.0);
        rowMajor3.assign(size_t(longest), 0.0);
    } catch (const std::bad_alloc&) {
        fault(__LINE__, -2);
    }
    allocateShaped(objectiveMatrix, factorProducts, [&](int32_t k, bool dense) {
        const int64_t d = objectiveMatrix.blocks[k].order;
        if (!dense) return d + 1;
        return onPattern[size_t(k)] ? int64_t(patternSize[size_t(k)]) : d * d;
    });
    meritValue = std::nan("");
    return 0;
}

// ---- Measures and work ---------------------------------------------------------------------

int32_t TvxSdpLrs::pollInterruption() const {
    if (const int32_t t = pendingInterruption(ctx); t != kTermUnknown) return t;
    return elapsedSeconds() > timeLimit ? kTermTimeLimit : kTermUnknown;
}

double TvxSdpLrs::innerIterationWork() const {
    // Flops of the kernels per inner iteration (three product formations and the constraint
    // sums of the line search and the gradient, the dual matrix, its product with R, about
    // twenty vector operations on the factor), at about 2.5e9 a second; dense products count
    // a tenth.
    double flops = 6.0 * double(storedEntryCount);
    for (int32_t k = 1; k <= objectiveMatrix.blockCount; ++k) {
        const double d = objectiveMatrix.blocks[k].order, r = currentRank[size_t(k)];
        if (objectiveMatrix.blocks[k].kind != SdpBlockKind::Dense) {
            flops += 30.0 * d;
            continue;
        }
        if (onPattern[size_t(k)]) flops += 10.0 * patternSize[size_t(k)] * r;
        else flops += kDenseKernelWeight * 8.0 * d * d * r + 2.0 * d * d;
        flops += 40.0 * d * r + 6.0 * lowRankCount[size_t(k)] * d * r;
    }
    return flops * kSecondsPerFlop;
}

double TvxSdpLrs::certificationWork() const {
    // The slack formed densely and on the pattern, and up to five Cholesky tests of each
    // dense block (dense ones at dense-kernel speed; a sparse one counted at its pattern).
    double flops = 4.0 * double(storedEntryCount);
    for (int32_t k = 1; k <= objectiveMatrix.blockCount; ++k) {
        const double d = objectiveMatrix.blocks[k].order;
        if (objectiveMatrix.blocks[k].kind != SdpBlockKind::Dense) continue;
        flops += 4.0 * d * d;
        if (onPattern[size_t(k)] && lowRankCount[size_t(k)] == 0) flops += 5.0 * 50.0 * patternSize[size_t(k)];
        else flops += kDenseKernelWeight * 5.0 * d * d * d / 3.0;
    }
    return flops * kSecondsPerFlop;
}

void TvxSdpLrs::setUpSlackProducts() {
    const int32_t m = constraintCount;
    slackWeights.assign(size_t(m) + 2, 0.0);
    for (int32_t i = 1; i <= m; ++i) slackWeights[size_t(i)] = -y[i];
    slackWeights[size_t(m) + 1] = -1.0;
    formDualMatrix(m + 1, slackWeights.data(), constraintLists, dualMatrix);
}

bool TvxSdpLrs::slackDefinite(int32_t k, double shift) {
    if (dualMatrix.blocks[k].kind == SdpBlockKind::Dense && onPattern[size_t(k)] && lowRankCount[size_t(k)] == 0) {
        if (slackTests.size() <= size_t(k)) slackTests.resize(size_t(k) + 1);
        if (!slackTests[size_t(k)]) slackTests[size_t(k)] = std::make_unique<SparseDefiniteTest>();
        const LowRankPatternBlock& node = patterns[size_t(k)];
        return slackTests[size_t(k)]->definite(node.order, node.rows, node.cols, dualMatrix.blocks[k].data, shift);
    }
    return denseBlockDefinite(Z.blocks[k], shift, denseScratch);
}

// ---- Outer loop ----------------------------------------------------------------------------

int TvxSdpLrs::solveLowRank() {
    TvxMessenger* out = ctx->messenger;
    const int32_t m = constraintCount;
    TvxSdpIpsParams& p = sdpParams;
    const bool cutOrBisection = problemClass == kSdpClassMaxCut || problemClass == kSdpClassBisection;
    // The tolerances in force (applyFirstOrderTolerances); the cut and bisection classes ask
    // at least 1e-7 of the primal side.
    applyFirstOrderTolerances(*this);
    if (cutOrBisection) p.primalFeasTol = std::min(p.primalFeasTol, 1e-7);
    p.perturbation = 0;
    p.scaling = 1;
    p.dualFeasType = 1;
    p.gapType = 0;
    p.gapTweak = 0;
    p.debugLevel = 0;
    iterations = 0;
    terminationCode = kTermUnknown;
    resultClass = ENM_SOL_STATUS_NOT_AVAILABLE;
    status = kIpsStatusNeutral;
    if (out) out->printf(kCategory, kLevel, "BGN LRS for SDP.\n");
    normB = norm2(m, rhs);
    purePrimalFeasibility = normC == 0.0 ? 1 : 0;
    pureDualFeasibility = normB == 0.0 ? 1 : 0;
    if (out && purePrimalFeasibility) out->printf(kCategory, kLevel, "This is a pure primal feasibility problem.\n");
    if (out && pureDualFeasibility) out->printf(kCategory, kLevel, "This is a pure dual feasibility problem.\n");

    SdpBlockStructure& W2 = workMatrices[1];
    SdpBlockStructure& W3 = workMatrices[2];
    double* v = workVectors[0];
    double* w = workVectors[1];
    const BlasThreadGuard threads(numThreads);

    // The measures of the iterate (X, y, Z). V is the dual infeasibility of a certified pair
    // (Z in the cone); until one is certified the dual side counts as unmet.
    double U = 0.0, V = 0.0, G = 0.0, mu = 0.0, Pc = 0.0, Dc = 0.0, inner = 0.0;
    bool certified = false;
    auto gapOf = [&] { return relativeGap(primalObjective, dualObjective, 0.0, 1.0); };
    // A'y + Z -> 0 with b'y > 0 shows the primal infeasible only for Z in the cone: the plain
    // slack C - A'y of an uncertified pass is not, and its ||C|| / b'y falls below any
    // tolerance as the multipliers of a feasible model run away (a factor stuck at 0 on a
    // constant objective raises them by the penalty every pass).
    auto certificates = [&](const double* residual) {
        double by = 0.0;
        (void)dualObjectiveOf(y, &by, 1.0, 1);
        Pc = certified ? primalCertificateMeasure(by, W2, W3) : ctx->infinity;
        Dc = dualCertificateMeasure(sdpMatDot(objectiveMatrix, X), residual, w);
    };
    recomputeObjectives(X, y, 1.0);
    mu = sdpComplementarityMu(X, Z, &inner);
    G = gapOf();
    U = primalInfeasibility(X, 1.0, v, 1);
    V = dualInfeasibility(y, Z, 1.0, W2, 1);
    certified = true;  // the start: X = Z = I, y = 0
    certificates(v);
    saveBestIterate(X, Z, y, 1.0, 1.0);
    runClock->startAll();
    printIterationHeader();
    printIterationLine(0, primalObjective, dualObjective, U, V, G, mu);

    // Settings by the problem class.
    int32_t n = 0;
    for (int32_t k = 1; k <= objectiveMatrix.blockCount; ++k) n += objectiveMatrix.blocks[k].order;
    penalty = n > 0 ? 1.0 / n : 1.0;
    penaltyMax = 1e9;
    penaltyFactor = std::sqrt(2.0);
    gradientTolBase = 0.1;
    sqrtRule = 0;
    innerStopRule = 1;
    relChangeTol = 1e-16;
    if (problemClass == kSdpClassBisection) {
        penalty = 1.0;
        penaltyFactor = std::pow(4.0, 1.0 / 3.0);
    }
    if (cutOrBisection) {
        if (n > 6500) relChangeTol = 1e-12;
        if (std::fabs(primalObjective) > 1e5) {
            sqrtRule = 1;
            relChangeTol = 1e-12;
            innerStopRule = 2;
            gradientTolBase = 1.0;
        }
    }
    if (problemClass == kSdpClassUnitTrace) {
        penaltyFactor = 2.0;
        gradientTolBase = 1.0;
        penaltyMax = 1e8;
        innerStopRule = 3;
    }
    double gradTol = gradientTolBase / penalty;

    if (const int code = initialize()) return code;

    const int result = ipsStatusOf([&] {
        certificate.prepare(*this);
        FirstOrderProgress progress(interiorWorkEstimate(*this));
        applyConstraints(factor, factor, 0, constraintValues.data());
        for (int32_t i = 1; i <= m; ++i) constraintValues[size_t(i)] -= rhs[i];
        computeGradient(constraintValues.data());
        double beta = 1e100;
        auto endWith = [&](int32_t termination, const char* text) {
            if (out && text) out->printf(kCategory, kLevel, "%s", text);
            terminationCode = termination;
            status = 0;
        };
        auto interruptionText = [](int32_t t) {
            return t == kTermCtrlC ? "CTRL-C captured. \n" : t == kTermTimeLimit ? "Time limit reached. \n" : nullptr;
        };
        // The gap and the primal infeasibility of R R' and the multipliers, over their
        // tolerances: what the passes can see without certifying a dual.
        auto plainRatio = [&] {
            const double by = m > 0 ? cblas_ddot(m, rhs + 1, 1, multipliers.data() + 1, 1) : 0.0;
            const double cx = constraintValues[0];
            const double sign = objectiveSense != 0 ? 1.0 : -1.0, s = double(objectiveScaler);
            const double g = relativeGap(s * (objectiveOffset + sign * cx), s * (objectiveOffset + sign * by), 0.0, 1.0);
            const double u = norm2(m, constraintValues.data()) / std::max(normB, 1.0);
            return std::max(g / p.gapFeasTol, u / p.primalFeasTol);
        };
        // Every augmented Lagrangian is stationary at a factor block of 0, so a block that
        // vanished stays at 0 while the passes only raise the multipliers: on an objective that
        // is constant over the feasible set (C a combination of the constraint matrices) the
        // inner solve at a low penalty ends there exactly. Such a block starts again from
        // seeded entries, as the first factor did; its constraint values follow.
        auto reseedVanishedBlocks = [&] {
            bool reseeded = false;
            for (int32_t k = 1; k <= objectiveMatrix.blockCount; ++k) {
                SdpDataBlock& b = factor.blocks[k];
                const bool dense = isDense(b, __LINE__);
                const int64_t count = dense ? int64_t(b.order) * currentRank[size_t(k)] : b.order;
                double* entries = dense ? b.data : b.data + 1;
                double sum = 0.0;
                for (int64_t p = 0; p < count; ++p) sum += entries[p] * entries[p];
                if (count == 0 || sum > kVanishedFactor * std::max(1.0, normB)) continue;
                for (int64_t p = 0; p < count; ++p) {
                    const double u = nextRandom() / 32767.0;
                    const double v = nextRandom() / 32767.0;
                    entries[p] = u - v;
                }
                reseeded = true;
            }
            if (!reseeded) return;
            applyConstraints(factor, factor, 0, constraintValues.data());
            for (int32_t i = 1; i <= m; ++i) constraintValues[size_t(i)] -= rhs[i];
        };
        for (int32_t k = 0;; ++k) {
            iterations = k;
            const double h0 = meritValue;
            if (certified && toleranceRatio(p, G, U, V) <= 1.0) {
                if (out) out->printf(kCategory, 5, "Done.\n");
                terminationCode = kTermOptimal;
                resultClass = ENM_SOL_STATUS_OPTIMAL;
                status = 0;
                return 0;
            }
            if (const int32_t t = pollInterruption(); t != kTermUnknown) return endWith(t, interruptionText(t)), 0;
            if (k == kOuterLimit) {
                // The tolerances stay those in force: the summary judges the best point by them.
                endWith(kTermIterationLimit, "Maximum iterations reached. \n");
                return 0;
            }
            double bestU = U, bestV = V;
            if (finishFeasibilityProblem(&U, &V, &bestU, &bestV)) return 0;
            if (checkInfeasibilityCertificates(Pc, Dc)) return 0;
            reseedVanishedBlocks();

            const int32_t pass = k + 1;
            const int32_t limit =
                int32_t(std::max(150, n / 100) * std::max(2.0, std::sqrt(2.0 * pass)));
            // Inner solves with the multiplier update after each; one that used 100 iterations
            // or more is followed by another while it gains: until the plain measures hold,
            // while each solve lowers their ratio by a tenth at least, within the work the
            // interior point would take.
            double lastRatio = 1e300;
            interruption = kTermUnknown;
            for (int32_t repeat = 0; repeat < kInnerRepeats; ++repeat) {
                const int32_t used = minimizeAugmentedLagrangian(limit, gradTol, relChangeTol);
                progress.addWork(used * innerIterationWork());
                for (LbfgsPair& pair : lbfgsPairs) {
                    zeroFactorMatrix(pair.s);
                    zeroFactorMatrix(pair.y);
                }
                applyConstraints(factor, factor, 0, constraintValues.data());
                for (int32_t i = 1; i <= m; ++i) {
                    constraintValues[size_t(i)] -= rhs[i];
                    multipliers[size_t(i)] -= penalty * constraintValues[size_t(i)];
                }
                if (interruption != kTermUnknown || used < 100) break;
                const double ratio = plainRatio();
                if (ratio <= 1.0 || ratio > 0.9 * lastRatio || progress.spent() > 2.0 * progress.interiorWork()) break;
                lastRatio = ratio;
            }
            // An interruption inside an inner solve ends the run at once; the summary reports
            // the best point.
            if (interruption != kTermUnknown) return endWith(interruption, interruptionText(interruption)), 0;
            if (rankAdaptation) {
                const std::vector<int32_t> before = currentRank;
                for (int32_t b = 1; b <= objectiveMatrix.blockCount; ++b)
                    if (isDense(factor.blocks[b], __LINE__)) updateBlockRank(factor.blocks[b].data, b);
                // Grown columns change R R' a little: the constraint values follow, so that
                // they, the measures and the next inner solve describe the factor itself.
                bool grown = false;
                for (size_t b = 1; b < before.size(); ++b) grown = grown || currentRank[b] > before[b];
                if (grown) {
                    applyConstraints(factor, factor, 0, constraintValues.data());
                    for (int32_t i = 1; i <= m; ++i) constraintValues[size_t(i)] -= rhs[i];
                }
            }
            penalty = std::min(penaltyMax, penaltyFactor * penaltyFactor * penalty);
            gradTol = gradientTolBase / (sqrtRule ? std::sqrt(penalty) : penalty);

            factorToMatrix(factor, X);
            primalObjective = double(objectiveScaler) *
                              (objectiveSense != 0 ? objectiveOffset + constraintValues[0]
                                                   : objectiveOffset - constraintValues[0]);
            const double by = m > 0 ? cblas_ddot(m, rhs + 1, 1, multipliers.data() + 1, 1) : 0.0;
            dualObjective = double(objectiveScaler) * (objectiveSense != 0 ? objectiveOffset + by : objectiveOffset - by);
            G = gapOf();
            if (out) {
                out->printf(kCategory, kLevel, "pobj is %.8e \n", primalObjective);
                out->printf(kCategory, kLevel, "dobj is %.8e \n", dualObjective);
                out->printf(kCategory, kLevel, "relgap is %.8e \n", G);
            }
            U = norm2(m, constraintValues.data()) / std::max(normB, 1.0);
            for (int32_t i = 0; i <= m; ++i) y[i] = multipliers[size_t(i)];
            // Near the tolerances the dual is certified: y moved and Z = C - A'(y) lowered
            // into the cone, so that the dual objective is a bound and V its true residual.
            // Elsewhere, or where no shift certifies it, the pair (y, C - A'(y)) and its plain
            // measures are printed, but the dual side counts as unmet.
            certified = false;
            if (!purePrimalFeasibility && !pureDualFeasibility &&
                std::max(G / p.gapFeasTol, U / p.primalFeasTol) <= kCertifyRatio) {
                setUpSlackProducts();
                const FirstOrderDualCertificate::Measures c = certificate.certify(
                    *this, y, Z, W2, [&](int32_t b, double shift) { return slackDefinite(b, shift); });
                progress.addWork(certificationWork());
                certified = c.certified;
                if (certified) {
                    dualObjective = c.dualObjective;
                    G = c.gap;
                    V = c.dualInfeasibility;
                } else {
                    for (int32_t i = 0; i <= m; ++i) y[i] = multipliers[size_t(i)];
                }
            }
            if (!certified) {
                sdpConstraintAdjoint(m, y, constraintLists, Z);
                sdpMatAxpby(1.0, objectiveMatrix, -1.0, Z);
                V = dualInfeasibility(y, Z, 1.0, W2, 1);
            }
            mu = sdpComplementarityMu(X, Z, &inner);
            for (int32_t i = 1; i <= m; ++i) v[i] = -constraintValues[size_t(i)];
            certificates(v);
            if (std::isnan(mu) || std::fabs(mu) > 1e100) {
                terminationCode = kTermNumerical;
                status = kBreakdown;
                return 0;
            }

            if (certified || purePrimalFeasibility || pureDualFeasibility)
                keepBestFirstOrderIterate(*this, beta, G, U, V, 1.0, W3);
            printIterationLine(pass, primalObjective, dualObjective, U, V, G, mu);
            if (std::fabs(meritValue - h0) < 1e-16) {
                status = 0;
                return 0;
            }
            // A run that at its present rate cannot meet the tolerances within the interior
            // point's work ends for the hand-over.
            // (A pass near the tolerances whose dual no shift certified counts at the level
            // where certification starts.)
            const double plain = std::max(G / p.gapFeasTol, U / p.primalFeasTol);
            const double ratio = certified ? toleranceRatio(p, G, U, V) : std::max(plain, kCertifyRatio);
            if (mayHandOver && !purePrimalFeasibility && !pureDualFeasibility && progress.handOver(ratio)) {
                endWith(kTermSlowConvergence, "Progress too slow for the tolerances. \n");
                return 0;
            }
        }
    });
    if (result != 0) status = result;
    // The factor's work is done: it goes before the summary, which also frees the base's
    // iteration matrices before the solution is handed over.
    releaseWork();
    releaseAtHandOver = true;
    printSummary(status);
    releaseAtHandOver = false;
    return 0;
}

}  // namespace Tarvo

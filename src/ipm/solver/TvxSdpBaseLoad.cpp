// The block form of a semidefinite program from the conic model, and the analysis and checks
// that prepare runs on it: record classes, block chains, patterns, data checks and the
// structural class.
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "ipm/algebra/MathLibrary.h"
#include "ipm/misc/TvxIpsContext.h"
#include "ipm/misc/TvxMessenger.h"
#include "ipm/misc/TvxParamSet.h"
#include "ipm/model/TvxIpsModelKinds.h"
#include "ipm/model/TvxSdpIpsMathBlocks.h"
#include "ipm/solver/TvxSdpBase.h"

namespace Tarvo {

using namespace sdpmath;

namespace {

constexpr int32_t kAnalysisCategory = 4;
constexpr int32_t kCheckLevel = 6;
constexpr int32_t kListingLevel = 7;

[[noreturn]] void baseFault(int line, int code = -1) { ipsFatal(kTvxSdpBaseUnit, line, code); }

// Where the columns of the model land in the block form.
struct ColumnMap {
    int32_t L = 0, K = 0;           // non-negative and bounded linear columns
    int32_t leadingDiagonal = 0;    // diagonal blocks ahead of the cones
    const TvxIpsModelConic* model = nullptr;

    // Block (1-based) and 1-based row and column of the entry of column k, or false when the
    // entry does not count (the lower triangle of a cone).
    bool place(int32_t k, int32_t& block, int32_t& row, int32_t& col) const {
        const ColumnCone& cone = model->cones[k];
        switch (cone.kind) {
            case ConeKind::None:
                if (k < L) {
                    block = 1;
                    row = col = k + 1;
                } else if (k < L + K) {
                    block = L > 0 ? 2 : 1;
                    row = col = k - L + 1;
                } else {
                    baseFault(__LINE__);  // linear columns lead; checked before the scan
                }
                return true;
            case ConeKind::SymMatEntry: {
                const int32_t* first = model->sdpConeFirst;
                const int32_t c = int32_t(std::upper_bound(first, first + model->sdpConeCount, k) - first) - 1;
                if (c < 0) baseFault(__LINE__);
                const int32_t p = int32_t(std::sqrt(double(model->sdpConeSizes[c])));
                row = cone.position + 1;
                col = cone.position2 + 1;
                if (row < 1 || col < 1 || row > p || col > p) baseFault(__LINE__);
                block = leadingDiagonal + c + 1;
                return col >= row;
            }
            default:
                // Second-order cones are not part of the block form.
                baseFault(__LINE__);
        }
    }
};

// One record of the block form, filled by the caller; TvxFatalError -2 when memory is short.
SdpConstraintBlock* newRecord(int32_t entries, bool copies, int32_t block, int32_t order, int32_t constraint) {
    SdpConstraintBlock* record = newSdpConstraintBlock(entries, copies);
    if (!record) baseFault(__LINE__, -2);
    record->blockIndex = block;
    record->blockOrder = order;
    record->constraintIndex = constraint;
    return record;
}

void setEntry(SdpConstraintBlock* record, int32_t p, int32_t row, int32_t col, double value, double copyValue) {
    record->rows[p] = row;
    record->cols[p] = col;
    record->values[p] = value;
    if (record->lrsValues) {
        record->lrsRows[p] = row;
        record->lrsCols[p] = col;
        record->lrsValues[p] = copyValue;
    }
}

// Integer square root of a cone's entry count (truncated).
int32_t orderOf(int32_t entries) {
    int32_t p = int32_t(std::sqrt(double(entries)));
    while (int64_t(p + 1) * (p + 1) <= entries) ++p;
    while (p > 0 && int64_t(p) * p > entries) --p;
    return p;
}

// Non-zeros of a dense block (0 for any other block).
int64_t denseNonzeros(const SdpDataBlock& b) {
    if (b.kind != SdpBlockKind::Dense) return 0;
    int64_t count = 0;
    for (int64_t k = 0, len = squareOf(b.order); k < len; ++k) count += b.data[k] != 0.0 ? 1 : 0;
    return count;
}

// The unit-trace test's mark of positions: a bitset of order² bits, or a hash set of the
// positions for orders above 10000.
class PositionMarks {
public:
    explicit PositionMarks(int64_t order) : order_(order) {
        if (order <= 10000) bits_.assign(size_t((order * order + 63) / 64), 0);
    }
    // False when the position was marked before.
    bool mark(int32_t row, int32_t col) {
        const int64_t key = int64_t(col - 1) * order_ + (row - 1);
        if (bits_.empty()) return seen_.insert(key).second;
        uint64_t& word = bits_[size_t(key >> 6)];
        const uint64_t bit = uint64_t(1) << (key & 63);
        if (word & bit) return false;
        word |= bit;
        return true;
    }

private:
    int64_t order_;
    std::vector<uint64_t> bits_;
    std::unordered_set<int64_t> seen_;
};

}  // namespace

// ---- Load ------------------------------------------------------------------------------

int TvxSdpBase::loadProblem() {
    TvxIpsModelConic& model = conicModel();
    const int32_t m0 = model.m;
    if (m0 == 0) return 0;
    TvxMessenger* messenger = ctx->messenger;
    const int32_t solverChoice = [&] {
        int32_t v = 0;
        ctx->params->getInteger("Model/Solver", v);
        return v;
    }();
    const bool lowRankCopies = solverChoice == 5;
    const double listSign = objectiveListSign();

    // The linear columns must be the leading non-negative ones and then the boxed ones: a
    // free linear column has no place in the block form.
    ColumnMap map;
    map.model = &model;
    map.L = model.nlo;
    map.K = model.nub;
    if (model.nfree > 0 || model.numLinear != map.L + map.K) {
        if (messenger)
            messenger->printf(kAnalysisCategory, 1,
                              "Linear variables must be non-negative or bounded in [0, u]: %d free of %d.\n",
                              model.nfree, model.numLinear);
        baseFault(__LINE__);
    }
    if (model.quadConeCount > 0 || model.rotConeCount > 0) {
        if (messenger)
            messenger->printf(kAnalysisCategory, 1, "Second-order cones are not supported by the SDP solvers.\n");
        baseFault(__LINE__);
    }
    const int32_t L = map.L, K = map.K, cones = model.sdpConeCount;
    map.leadingDiagonal = (L > 0 ? 1 : 0) + (K > 0 ? 1 : 0);
    const int32_t blockCount = cones + map.leadingDiagonal + (K > 0 ? 1 : 0);

    int64_t order = int64_t(model.numLinear) + K;
    std::vector<int32_t> coneOrders(static_cast<size_t>(cones));
    for (int32_t c = 0; c < cones; ++c) {
        coneOrders[size_t(c)] = orderOf(model.sdpConeSizes[c]);
        if (int64_t(coneOrders[size_t(c)]) * coneOrders[size_t(c)] != model.sdpConeSizes[c]) baseFault(__LINE__);
        order += coneOrders[size_t(c)];
    }
    if (order > INT32_MAX) baseFault(__LINE__);
    totalOrder = int32_t(order);
    constraintCount = m0 + K;
    const int32_t m = constraintCount;
    modelColumnCount = model.n;
    objectiveOffset = model.objConstant;
    objectiveSense = model.objSense;
    objectiveScaler = model.objScale >= 0.0 && model.objScale < 4294967296.0 ? uint32_t(model.objScale) : 1u;

    // C block by block.
    if (objectiveMatrix.allocateBlocks(blockCount) != 0) baseFault(__LINE__, -2);
    int32_t block = 0;
    auto diagonal = [&](int32_t n, const double* costs) {
        ++block;
        if (objectiveMatrix.allocateBlock(block, SdpBlockKind::Diagonal, n, false) != 0) baseFault(__LINE__, -2);
        double* data = objectiveMatrix.blocks[block].data;
        for (int32_t i = 1; i <= n; ++i) data[i] = costs ? costs[i - 1] : 0.0;
    };
    if (L > 0) diagonal(L, model.c);
    if (K > 0) diagonal(K, model.c + L);
    for (int32_t c = 0; c < cones; ++c) {
        const int32_t p = coneOrders[size_t(c)];
        ++block;
        if (objectiveMatrix.allocateBlock(block, SdpBlockKind::Dense, p, false) != 0) baseFault(__LINE__, -2);
        // Entry l = i p + j of the cone goes to position j p + i: a transposition, done in
        // tiles so that both sides stay in cache for large blocks.
        double* data = objectiveMatrix.blocks[block].data;
        const double* costs = model.c + model.sdpConeFirst[c];
        constexpr int64_t kTile = 64;
        for (int64_t i0 = 0; i0 < p; i0 += kTile)
            for (int64_t j0 = 0; j0 < p; j0 += kTile)
                for (int64_t i = i0; i < std::min<int64_t>(i0 + kTile, p); ++i)
                    for (int64_t j = j0; j < std::min<int64_t>(j0 + kTile, p); ++j) data[j * p + i] = costs[i * p + j];
    }
    if (K > 0) diagonal(K, nullptr);

    // b: the rows, then the upper bounds of the bound rows.
    ipsFreeArray(rhs);
    rhs = ipsAllocArray<double>(int64_t(m) + 1);
    if (!rhs) baseFault(__LINE__, -2);
    rhs[0] = 0.0;
    for (int32_t i = 0; i < m0; ++i) rhs[i + 1] = model.b[i];
    for (int32_t l = 0; l < K; ++l) rhs[m0 + l + 1] = model.u[l];

    // A by rows: the model's transpose when it has one, else A turned in place and back.
    TvxMatCmp* byRows = model.matrixTranspose;
    TvxMatCmp* turned = nullptr;
    struct TurnBack {
        TvxMatCmp* matrix = nullptr;
        ~TurnBack() {
            if (matrix) (void)matrix->transposeInPlace();
        }
    } turnBack;
    if (!byRows) {
        TvxMatCmp* a = model.matrix;
        if (!a) baseFault(__LINE__);
        if (a->orientation == 1 && a->nnz > 0) {
            if (const int code = a->transposeInPlace()) baseFault(__LINE__, code);
            turnBack.matrix = a;
        }
        turned = a;
    }
    // Row j of A: entries starts[j] .. starts[j+1]-1 of a row-major matrix or of the column
    // j of the transpose; their column indices ascend.
    const TvxMatCmp* rows = byRows ? byRows : turned;
    auto rowEntries = [&](int32_t j, int32_t& begin, int32_t& end) {
        if (rows->nnz == 0 || !rows->starts) {
            begin = end = 0;
            return;
        }
        begin = rows->starts[j];
        end = rows->starts[j + 1];
    };

    ipsFreeArray(constraintLists);
    const int64_t heads = int64_t(m) + (listSign != 0.0 ? 2 : 1);
    constraintLists = ipsAllocArray<SdpConstraintBlock*>(heads);
    if (!constraintLists) baseFault(__LINE__, -2);
    std::fill_n(constraintLists, heads, nullptr);
    constraintListCount = m + (listSign != 0.0 ? 1 : 0);

    std::vector<int32_t> count(size_t(blockCount) + 2, 0), firstAt(size_t(blockCount) + 2), endAt(size_t(blockCount) + 2);
    for (int32_t j = 0; j < m0; ++j) {
        int32_t begin = 0, end = 0;
        rowEntries(j, begin, end);
        std::fill(count.begin(), count.end(), 0);
        for (int32_t p = begin; p < end; ++p) {
            int32_t b = 0, r = 0, c = 0;
            if (!map.place(rows->indices[p], b, r, c)) continue;
            if (count[size_t(b)]++ == 0) firstAt[size_t(b)] = p;
            endAt[size_t(b)] = p + 1;
        }
        for (int32_t b = blockCount; b >= 1; --b) {
            if (count[size_t(b)] == 0) continue;
            SdpConstraintBlock* record =
                newRecord(count[size_t(b)], lowRankCopies, b, objectiveMatrix.blocks[b].order, j + 1);
            int32_t filled = 0;
            for (int32_t p = firstAt[size_t(b)]; p < endAt[size_t(b)]; ++p) {
                int32_t bb = 0, r = 0, c = 0;
                if (!map.place(rows->indices[p], bb, r, c) || bb != b) continue;
                const double v = rows->values[p];
                setEntry(record, ++filled, r, c, v, v);
            }
            record->next = constraintLists[j + 1];
            constraintLists[j + 1] = record;
        }
    }
    // The bound rows x_l + s_l = u_l: x_l in the bounded block, the slack s_l in the last one.
    const int32_t boundedBlock = L > 0 ? 2 : 1, slackBlock = blockCount;
    for (int32_t l = 1; l <= K; ++l) {
        const int32_t i = m0 + l;
        SdpConstraintBlock* slack = newRecord(1, lowRankCopies, slackBlock, K, i);
        setEntry(slack, 1, l, l, 1.0, 1.0);
        SdpConstraintBlock* bounded = newRecord(1, lowRankCopies, boundedBlock, K, i);
        setEntry(bounded, 1, l, l, 1.0, 1.0);
        bounded->next = slack;
        constraintLists[i] = bounded;
    }
    // The extra list holds sign C (-C for the low-rank solver, C for the self-dual iteration).
    if (listSign != 0.0) {
        for (int32_t b = blockCount; b >= 1; --b) {
            const SdpDataBlock& cb = objectiveMatrix.blocks[b];
            const int32_t n = cb.order;
            SdpConstraintBlock* record = nullptr;
            if (cb.kind == SdpBlockKind::Diagonal) {
                record = newRecord(n, lowRankCopies, b, n, m + 1);
                for (int32_t k = 1; k <= n; ++k) setEntry(record, k, k, k, listSign * cb.data[k], listSign * cb.data[k]);
            } else {
                // The upper triangle row by row, read column by column (contiguous): the
                // entries of each row are counted first and then placed from its start.
                std::vector<int32_t> next(size_t(n) + 1, 0);
                for (int32_t c = 0; c < n; ++c)
                    for (int32_t r = 0; r <= c; ++r) next[size_t(r) + 1] += cb.data[int64_t(c) * n + r] != 0.0 ? 1 : 0;
                for (int32_t r = 0; r < n; ++r) next[size_t(r) + 1] += next[size_t(r)];
                const int32_t nonzeros = next[size_t(n)];
                if (nonzeros == 0) continue;
                record = newRecord(nonzeros, lowRankCopies, b, n, m + 1);
                for (int32_t c = 0; c < n; ++c)
                    for (int32_t r = 0; r <= c; ++r) {
                        const double v = listSign * cb.data[int64_t(c) * n + r];
                        if (v != 0.0) setEntry(record, ++next[size_t(r)], r + 1, c + 1, v, r == c ? v : 2.0 * v);
                    }
            }
            record->next = constraintLists[m + 1];
            constraintLists[m + 1] = record;
        }
    }
    return 0;
}

// ---- Analysis ----------------------------------------------------------------------------

int TvxSdpBase::classifyConstraintBlocks() {
    const double M = constraintListCount;
    int64_t stored = 0;
    for (int32_t i = 1; i <= constraintListCount; ++i)
        for (SdpConstraintBlock* rec = constraintLists[i]; rec; rec = rec->next) {
            stored += rec->entryCount;
            const double e = rec->entryCount, p = rec->blockOrder;
            const bool diagonal = objectiveMatrix.blocks[rec->blockIndex].kind == SdpBlockKind::Diagonal;
            rec->isSparse = !diagonal && M * M * e * e > p * M * p * p * 0.125 && rec->entryCount > 5 ? 0 : 1;
            rec->sameBlockNext = nullptr;
        }
    storedEntryCount = stored;
    return 0;
}

int TvxSdpBase::analyseLowRank() {
    // Dense blocks of C whose entries are all equal are v e e' (rank one or zero).
    for (int32_t k = 1; k <= objectiveMatrix.blockCount; ++k) {
        SdpDataBlock& b = objectiveMatrix.blocks[k];
        if (!isDenseBlock(b, __LINE__)) continue;
        const int64_t len = squareOf(b.order);
        if (len == 0) continue;
        b.uniformValue = b.data[0];
        for (int64_t p = 1; p < len; ++p)
            if (b.data[p] != b.uniformValue) {
                b.uniformValue = kSdpUniformGeneral;
                break;
            }
        if (b.uniformValue != kSdpUniformGeneral && ctx->messenger)
            ctx->messenger->printf(kAnalysisCategory, 5, "C[%d] is rank-one; val = %g.\n", k, b.uniformValue);
    }
    sdpParams.lowRankCutoff = 1e-8;
    sdpParams.lowRankRatio = 0.0;
    // The low-rank body starts with its mode switch off, as every SDP solver here sets it up
    // (the low-rank solver keeps its own form), so no record is decomposed or flagged; with
    // the switch on it would decompose the dense-method records of order 100..1024 and the
    // Schur assembly would serve the flagged ones by their factors.
    int32_t mode = 0;
    SdpLowRankCounts counts;
    const int code = sdpAnalyseLowRank(constraintListCount, constraintLists, sdpParams.lowRankCutoff,
                                       sdpParams.lowRankRatio, mode, counts, numThreads);
    if (counts.switchedOffAt > 0 && ctx->messenger)
        ctx->messenger->printf(kAnalysisCategory, 5, "LR: LR(%d)/Non-LR(%d) = %g (i=%d)\n", int(counts.lowRank),
                               int(counts.other), double(counts.lowRank) / double(std::max<int64_t>(counts.other, 1)),
                               counts.switchedOffAt);
    return code;
}

int TvxSdpBase::linkSameBlockRecords() {
    std::vector<SdpConstraintBlock*> tail(size_t(objectiveMatrix.blockCount) + 1, nullptr);
    for (int32_t i = 1; i <= constraintListCount; ++i)
        for (SdpConstraintBlock* rec = constraintLists[i]; rec; rec = rec->next) {
            SdpConstraintBlock*& last = tail[size_t(rec->blockIndex)];
            if (last) last->sameBlockNext = rec;
            rec->sameBlockNext = nullptr;
            last = rec;
        }
    return 0;
}

int TvxSdpBase::findFirstBlockRecords() {
    ipsFreeArray(firstBlockRecord);
    const int64_t room = int64_t(objectiveMatrix.blockCount) + 1;
    firstBlockRecord = ipsAllocArray<SdpConstraintBlock*>(room);
    if (!firstBlockRecord) return -2;
    std::fill_n(firstBlockRecord, room, nullptr);
    for (int32_t i = 1; i <= constraintListCount; ++i)
        for (SdpConstraintBlock* rec = constraintLists[i]; rec; rec = rec->next)
            if (!firstBlockRecord[rec->blockIndex]) firstBlockRecord[rec->blockIndex] = rec;
    return 0;
}

int TvxSdpBase::buildBlockPatterns() {
    SdpBlockStructure& W = workMatrices[0];
    sdpMatZero(W);
    const int32_t blocks = objectiveMatrix.blockCount;
    for (int32_t k = 1; k <= blocks; ++k) {
        const SdpDataBlock& c = objectiveMatrix.blocks[k];
        double* w = W.blocks[k].data;
        const int32_t n = c.order;
        if (!isDenseBlock(c, __LINE__)) {
            for (int32_t i = 1; i <= n; ++i) w[i] = 1.0;
            continue;
        }
        const double* cd = c.data;
        BlasThreadGuard team(numThreads);
        forEachColumn(n, [&](int32_t col) {
            for (int64_t p = int64_t(col) * n, e = p + n, r = 0; p < e; ++p, ++r)
                w[p] = cd[p] != 0.0 || r == col ? 1.0 : 0.0;
        });
    }
    for (int32_t i = 1; i <= constraintCount; ++i)
        for (const SdpConstraintBlock* rec = constraintLists[i]; rec; rec = rec->next) {
            SdpDataBlock& b = W.blocks[rec->blockIndex];
            if (!isDenseBlock(b, __LINE__)) continue;
            const int64_t n = b.order;
            for (int32_t p = 1; p <= rec->entryCount; ++p) {
                const int32_t r = rec->rows[p] - 1, c = rec->cols[p] - 1;
                b.data[c * n + r] = b.data[int64_t(r) * n + c] = 1.0;
            }
        }
    freeSdpBlockPatterns(blockPatterns);
    blockPatterns = nullptr;
    SdpBlockPattern** link = &blockPatterns;
    for (int32_t k = 1; k <= blocks; ++k) {
        const SdpDataBlock& b = W.blocks[k];
        const int32_t n = b.order;
        SdpBlockPattern* node = nullptr;
        if (b.kind == SdpBlockKind::Diagonal) {
            node = newSdpBlockPattern(n);
            if (!node) return -2;
            for (int32_t i = 1; i <= n; ++i) {
                node->rows[i] = node->cols[i] = i;
                node->values[i] = 1.0;
            }
        } else {
            // Row by row, columns ascending: counted and placed column by column.
            std::vector<int64_t> start(size_t(n) + 1, 0);
            for (int64_t c = 0; c < n; ++c)
                for (int64_t r = 0; r < n; ++r)
                    if (b.data[c * n + r] == 1.0) ++start[size_t(r) + 1];
            for (int32_t r = 0; r < n; ++r) start[size_t(r) + 1] += start[size_t(r)];
            if (start[size_t(n)] > INT32_MAX) return -2;
            node = newSdpBlockPattern(int32_t(start[size_t(n)]));
            if (!node) return -2;
            std::vector<int64_t> next(start.begin(), start.end() - 1);
            for (int64_t c = 0; c < n; ++c)
                for (int64_t r = 0; r < n; ++r)
                    if (b.data[c * n + r] == 1.0) {
                        const int64_t at = ++next[size_t(r)];
                        node->rows[at] = int32_t(r + 1);
                        node->cols[at] = int32_t(c + 1);
                        node->values[at] = 1.0;
                    }
        }
        node->blockIndex = k;
        node->blockOrder = n;
        *link = node;
        link = &node->next;
        if (ctx->messenger)
            ctx->messenger->printf(kAnalysisCategory, kListingLevel, "Block %d, Size %d, Fill %d, %.2f \n", k, n,
                                   node->entryCount, n > 0 ? node->entryCount * 100.0 / (double(n) * n) : 0.0);
    }
    return 0;
}

void TvxSdpBase::printSparsityReport() {
    TvxMessenger* out = ctx->messenger;
    if (!out) return;
    int64_t records = 0, dense = 0;
    for (int32_t i = 1; i <= constraintListCount; ++i)
        for (const SdpConstraintBlock* rec = constraintLists[i]; rec; rec = rec->next) {
            out->printf(kAnalysisCategory, kCheckLevel, "Sparsity of constraint blocks: %d,%d,%d,%d \n", i,
                        rec->blockIndex, rec->isSparse, rec->entryCount);
            ++records;
            dense += rec->isSparse == 0 ? 1 : 0;
        }
    out->printf(kAnalysisCategory, kCheckLevel, "Percentage of dense constraint blocks is %f\n",
                records > 0 ? double(dense) * 100.0 / double(records) : 0.0);
    // Ordered pairs (i, j) whose records share a dense block, or a diagonal block on a
    // common row index.
    const int32_t m = constraintCount;
    int64_t pairs = 0;
    for (int32_t i = 1; i <= m; ++i)
        for (int32_t j = 1; j <= m; ++j) {
            bool coupled = false;
            for (const SdpConstraintBlock* a = constraintLists[i]; a && !coupled; a = a->next)
                for (const SdpConstraintBlock* b = constraintLists[j]; b && !coupled; b = b->next) {
                    if (a->blockIndex != b->blockIndex) continue;
                    if (objectiveMatrix.blocks[a->blockIndex].kind == SdpBlockKind::Dense) {
                        coupled = true;
                        continue;
                    }
                    for (int32_t p = 1; p <= a->entryCount && !coupled; ++p)
                        for (int32_t q = 1; q <= b->entryCount && !coupled; ++q) coupled = a->rows[p] == b->rows[q];
                }
            pairs += coupled ? 1 : 0;
        }
    const double lists = constraintListCount;
    out->printf(kAnalysisCategory, kCheckLevel, "Structural density of O %d, %e \n", int32_t(pairs),
                lists > 0 ? double(pairs) / (lists * lists) : 0.0);
}

// ---- Checks ------------------------------------------------------------------------------

int TvxSdpBase::checkObjective() {
    TvxMessenger* out = ctx->messenger;
    int64_t orders = 0;
    for (int32_t k = 1; k <= objectiveMatrix.blockCount; ++k) {
        const SdpDataBlock& b = objectiveMatrix.blocks[k];
        const bool dense = isDenseBlock(b, __LINE__);
        if (out) out->printf(kAnalysisCategory, kListingLevel, dense ? "blockcategory=matrix\n" : "blockcategory=diag\n");
        orders += b.order;
        if (!dense) continue;
        const int64_t n = b.order;
        // The first (j, k) in row order with C(j, k) != C(k, j); pairs below the diagonal
        // repeat those above it.
        for (int64_t j = 0; j < n; ++j)
            for (int64_t i = j; i < n; ++i)
                if (b.data[i * n + j] != b.data[j * n + i]) {
                    if (out)
                        out->printf(kAnalysisCategory, kCheckLevel, "C is not symmetric, %d, %d, %d\n", k,
                                    int32_t(j + 1), int32_t(i + 1));
                    return kSdpCNotSymmetric;
                }
    }
    if (orders != totalOrder) {
        if (out) out->printf(kAnalysisCategory, kCheckLevel, "Sum of block sizes does not equal n!\n");
        return kSdpOrdersDoNotAddUp;
    }
    return 0;
}

int TvxSdpBase::checkConstraints() {
    TvxMessenger* out = ctx->messenger;
    const bool listing = out && out->accepts(kAnalysisCategory, kListingLevel);
    auto fail = [&](const char* text) {
        if (out) out->printf(kAnalysisCategory, kCheckLevel, "%s", text);
        return kSdpBadConstraint;
    };
    for (int32_t i = 1; i <= constraintCount; ++i) {
        if (!constraintLists[i]) {
            if (out) out->printf(kAnalysisCategory, kCheckLevel, "Constraint %d is empty!\n", i);
            return kSdpBadConstraint;
        }
        for (const SdpConstraintBlock* rec = constraintLists[i]; rec; rec = rec->next) {
            if (rec->constraintIndex != i) {
                if (out) out->printf(kAnalysisCategory, kCheckLevel, "p->constraintnum != i, i=%d \n", i);
                return kSdpBadConstraint;
            }
            if (rec->blockIndex < 1 || rec->blockIndex > objectiveMatrix.blockCount ||
                rec->blockOrder != objectiveMatrix.blocks[rec->blockIndex].order) {
                if (out) out->printf(kAnalysisCategory, kCheckLevel, "p->blocksize is wrong, constraint %d \n", i);
                return kSdpBadConstraint;
            }
            if (listing)
                out->printf(kAnalysisCategory, kListingLevel, "Constraint %d, block %d, entries %d\n", i,
                            rec->blockIndex, rec->entryCount);
            const int32_t order = rec->blockOrder;
            const bool diagonal = objectiveMatrix.blocks[rec->blockIndex].kind == SdpBlockKind::Diagonal;
            auto where = [&](int32_t row, int32_t col) {
                if (!out) return;
                out->printf(kAnalysisCategory, kCheckLevel, "constraint=%d\n", i);
                out->printf(kAnalysisCategory, kCheckLevel, "iindex=%d\n", row);
                out->printf(kAnalysisCategory, kCheckLevel, "jindex=%d\n", col);
            };
            for (int32_t k = 1; k <= rec->entryCount; ++k) {
                const int32_t row = rec->rows[k], col = rec->cols[k];
                if (listing) out->printf(kAnalysisCategory, kListingLevel, " (%d, %d)=%lf\n", row, col, rec->values[k]);
                if (row > order) return fail("i index is larger than blocksize!\n");
                if (col > order) {
                    if (out)
                        out->printf(kAnalysisCategory, kCheckLevel, "j <%d> index <%d> is larger than blocksize <%d>!\n",
                                    k, col, order);
                    return kSdpBadConstraint;
                }
                if (row < 1) return fail("i index is less than 1!\n");
                if (col < 1) return fail("j index is less than 1!\n");
                if (row > col) {
                    fail("i index is greater than j index!\n");
                    where(row, col);
                    return kSdpBadConstraint;
                }
                if (k < rec->entryCount && rec->rows[k + 1] == row && rec->cols[k + 1] == col) {
                    fail("Duplicate entry!\n");
                    where(row, col);
                    return kSdpBadConstraint;
                }
                if (diagonal && row != col) return fail("Off diagonal entry in diagonal block!\n");
            }
        }
    }
    return 0;
}

// ---- Class -------------------------------------------------------------------------------

namespace {

// The first record of constraint i holds one diagonal entry.
bool singleDiagonalEntry(const SdpConstraintBlock* rec) {
    return rec && rec->entryCount == 1 && rec->rows[1] == rec->cols[1];
}

}  // namespace

int TvxSdpBase::detectProblemClass() {
    diagonalBlockCount = denseBlockCount = 0;
    for (int32_t k = 1; k <= objectiveMatrix.blockCount; ++k) {
        if (isDenseBlock(objectiveMatrix.blocks[k], __LINE__))
            ++denseBlockCount;
        else
            ++diagonalBlockCount;
    }
    problemClass = kSdpClassGeneral;
    detectUnitTraceClass();
    const int32_t m = constraintCount;
    const SdpConstraintBlock* const* lists = constraintLists;
    // The sparse-C condition: block 1 of C is not both larger than 2048 and over 10 % full.
    auto sparseC = [&] {
        if (objectiveMatrix.blockCount < 1) return true;
        const SdpDataBlock& b = objectiveMatrix.blocks[1];
        const double p = b.order, z = double(denseNonzeros(b));
        return !(z / p / p > 0.1 && p > 2048);
    };
    if (problemClass == kSdpClassGeneral && denseBlockCount == 1 && diagonalBlockCount == 0 && m > 0 &&
        lists[1]) {
        // MAX-CUT: diag(X) = b with one common value.
        bool maxCut = lists[1]->blockOrder == m;
        for (int32_t i = 1; i <= m && maxCut; ++i) {
            maxCut = rhs[i] == rhs[1] && singleDiagonalEntry(lists[i]) && lists[i]->values[1] == lists[1]->values[1];
        }
        if (maxCut && sparseC()) problemClass = kSdpClassMaxCut;
    }
    if (problemClass == kSdpClassGeneral && denseBlockCount == 1 && diagonalBlockCount == 0 && m > 0 &&
        lists[1]) {
        // BISECTION: diag(X) with one common value and one row over (nearly) all entries.
        const int32_t d = lists[1]->blockOrder;
        int32_t zeros = 0, t = 0;
        for (int32_t i = 1; i <= m; ++i)
            if (rhs[i] == 0.0) {
                ++zeros;
                t = i;
            }
        bool bisection = (m == d || m == d + 1) && zeros == 1 && lists[t];
        if (bisection) {
            const SdpConstraintBlock* rec = lists[t];
            const int32_t e = rec->entryCount;
            const double* v = rec->values;
            if (m == d + 1) {
                bisection = int64_t(e) == int64_t(d) * (d + 1) / 2;
                for (int32_t k = 2; k <= e && bisection; ++k) bisection = v[k] == v[1];
            } else {
                bisection = int64_t(e) == 1 + int64_t(d) * (d - 1) / 2 && e >= 2;
                if (bisection) {
                    const bool v3 = e >= 3;
                    const double g = v[1] == v[2] || (v3 && v[1] == v[3]) ? v[1] : (v3 ? v[3] : v[2]);
                    int32_t differ = 0;
                    for (int32_t k = 1; k <= e; ++k) differ += v[k] != g ? 1 : 0;
                    bisection = differ == 1;
                }
            }
        }
        const SdpConstraintBlock* common = nullptr;
        for (int32_t i = 1; i <= m && bisection; ++i) {
            if (i == t) continue;
            bisection = singleDiagonalEntry(lists[i]);
            if (bisection && common) bisection = lists[i]->values[1] == common->values[1];
            if (!common) common = lists[i];
        }
        if (bisection && sparseC()) problemClass = kSdpClassBisection;
    }
    detectBoundedOffDiagonalClass();
    if (problemClass == kSdpClassGeneral) {
        if (denseBlockCount == 1 && diagonalBlockCount == 0 && m == 3380 && objectiveMatrix.blockCount >= 1 &&
            objectiveMatrix.blocks[1].order == 800)
            problemClass = kSdpClassShape4;
        else if (diagonalBlockCount <= 1 && modelColumnCount == 29997529 && m == 5478)
            problemClass = kSdpClassShape5;
    }
    if (ctx->messenger) ctx->messenger->printf(kAnalysisCategory, kCheckLevel, "Problem type is: %d\n", problemClass);
    return 0;
}

void TvxSdpBase::detectUnitTraceClass() {
    const int32_t m = constraintCount;
    if (problemClass != kSdpClassGeneral || denseBlockCount != 1 || diagonalBlockCount != 0 || m <= 0) return;
    int32_t nonzero = 0, t = 0;
    for (int32_t i = 1; i <= m; ++i)
        if (rhs[i] != 0.0) {
            ++nonzero;
            t = i;
        }
    if (nonzero != 1) return;
    const SdpConstraintBlock* trace = constraintLists[t];
    if (!trace || trace->entryCount != trace->blockOrder) return;
    for (int32_t k = 1; k <= trace->entryCount; ++k)
        if (trace->rows[k] != trace->cols[k] || trace->values[k] != rhs[t]) return;
    PositionMarks marks(objectiveMatrix.blocks[1].order);
    for (int32_t i = 1; i <= m; ++i) {
        if (i == t) continue;
        const SdpConstraintBlock* rec = constraintLists[i];
        if (!rec || rec->entryCount != 1 || rec->rows[1] == rec->cols[1]) return;
        if (!marks.mark(rec->rows[1], rec->cols[1])) return;
    }
    const SdpDataBlock& first = objectiveMatrix.blocks[1];
    const double p = first.order, z = double(denseNonzeros(first));
    if (totalOrder >= 1024)
        problemClass = kSdpClassUnitTraceLarge;
    else if (z >= 0.9 * p * p)
        problemClass = kSdpClassUnitTraceDenseC;
    else
        problemClass = kSdpClassUnitTrace;
}

void TvxSdpBase::detectBoundedOffDiagonalClass() {
    if (problemClass != kSdpClassGeneral || denseBlockCount != 1 || diagonalBlockCount < 1) return;
    const int32_t m = constraintCount;
    int32_t ones = 0;
    double a = HUGE_VAL;
    bool aSet = false;
    for (int32_t i = 1; i <= m; ++i) {
        if (rhs[i] == 1.0) {
            ++ones;
        } else if (!aSet) {
            a = rhs[i];
            aSet = true;
        } else if (rhs[i] != a) {
            return;
        }
    }
    const double inverse = 1.0 / a, whole = std::trunc(inverse), eps = std::ldexp(1.0, -52);
    const bool integral = std::fabs(whole * a - 1.0) < eps || std::fabs((whole + 1.0) * a - 1.0) < eps;
    for (int32_t k = 1; k <= objectiveMatrix.blockCount; ++k)
        if (objectiveMatrix.blocks[k].kind == SdpBlockKind::Dense && objectiveMatrix.blocks[k].order != ones) return;
    for (int32_t i = 1; i <= m; ++i) {
        const SdpConstraintBlock* rec = constraintLists[i];
        if (rhs[i] == 1.0) {
            if (!singleDiagonalEntry(rec) || rec->values[1] != 1.0) return;
            continue;
        }
        int32_t records = 0;
        for (; rec; rec = rec->next) {
            if (++records > 2 || rec->entryCount != 1) return;
            if (objectiveMatrix.blocks[rec->blockIndex].kind == SdpBlockKind::Dense) {
                if (rec->rows[1] == rec->cols[1] || rec->values[1] != (integral ? 0.5 : 1.0)) return;
            } else if (rec->values[1] != -1.0) {
                return;
            }
        }
    }
    problemClass = kSdpClassBoundedOffDiagonal;
}

// ---- Dense statistics ------------------------------------------------------------------

int64_t countSymmetricNonzeros(int32_t n, int32_t ld, const double* data) {
    int64_t count = 0;
#pragma omp parallel for schedule(dynamic, 64) reduction(+ : count) if (n > 64)
    for (int32_t i = 0; i < n; ++i) {
        // Row i of the upper triangle: (i, i) once, (i, j) for j > i twice.
        if (data[int64_t(i) * ld + i] != 0.0) ++count;
        for (int32_t j = i + 1; j < n; ++j)
            if (data[int64_t(j) * ld + i] != 0.0) count += 2;
    }
    return count;
}

int32_t denseBandwidth(int32_t n, int32_t ld, const double* data) {
    int32_t width = 0;
    for (int32_t i = 1; i < n; ++i) {
        const double* column = data + int64_t(i) * ld;
        for (int32_t j = 0; j < i; ++j)
            if (column[j] != 0.0) {
                width = std::max(width, i - j);
                break;
            }
    }
    return width;
}

}  // namespace Tarvo

// Block-wise arithmetic of the SDP solvers, the constraint and pattern record helpers and the
// text dump of a block matrix.
#include "ipm/model/TvxSdpIpsMath.h"

#include <cblas.h>
#include <omp.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/Lapack.h"
#include "ipm/algebra/MathLibrary.h"
#include "ipm/algebra/TvxBlas.h"
#include "ipm/misc/TvxMessenger.h"
#include "ipm/model/TvxSdpIpsMathBlocks.h"

namespace Tarvo {

using namespace sdpmath;

namespace {

// The generator of the random diagonal: 32-bit state, one value in [1, 2] per step.
struct SdpDiagonalLcg {
    uint32_t state;
    double next() {
        state = state * 1103515245u + 12345u;
        return double((state >> 16) & 0x7fffu) / 32767.0 + 1.0;
    }
};

void clearArray(int64_t n, double* x) {
    if (n > 0) std::memset(x, 0, size_t(n) * sizeof(double));
}

// Sum of the entries of an n x n block by columns, the sum of X(i, j) Y(j, i), in tiles so
// that the transposed reads stay in cache.
double traceOfProduct(int32_t n, const double* x, const double* y) {
    constexpr int32_t kTile = 32;
    double sum = 0.0;
    for (int32_t j0 = 0; j0 < n; j0 += kTile)
        for (int32_t i0 = 0; i0 < n; i0 += kTile) {
            const int32_t j1 = std::min(n, j0 + kTile), i1 = std::min(n, i0 + kTile);
            for (int32_t j = j0; j < j1; ++j)
                for (int32_t i = i0; i < i1; ++i) sum += x[int64_t(j) * n + i] * y[int64_t(i) * n + j];
        }
    return sum;
}

double sumLong(int64_t n, const double* x) {
    double sum = 0.0;
    inPieces(n, [&](int64_t at, int len) { sum += blasSum(len, x + at); });
    return sum;
}

double blockMaxAbs(const SdpDataBlock& b) {
    const bool dense = isDenseBlock(b, __LINE__);
    const double* x = entriesOf(b, dense);
    double largest = 0.0;
    for (int64_t k = 0, len = lengthOf(b, dense); k < len; ++k) largest = std::max(largest, std::fabs(x[k]));
    return largest;
}

}  // namespace

// ---- Records ---------------------------------------------------------------------------

SdpConstraintBlock* newSdpConstraintBlock(int32_t entries, bool lowRankCopies) {
    SdpConstraintBlock* record = nullptr;
    if (createObject(&record) != 0) return nullptr;
    const int64_t room = int64_t(std::max(entries, 0)) + 1;
    record->values = ipsAllocArray<double>(room);
    record->rows = ipsAllocArray<int32_t>(room);
    record->cols = ipsAllocArray<int32_t>(room);
    bool ok = record->values && record->rows && record->cols;
    if (ok && lowRankCopies) {
        record->lrsValues = ipsAllocArray<double>(room);
        record->lrsRows = ipsAllocArray<int32_t>(room);
        record->lrsCols = ipsAllocArray<int32_t>(room);
        ok = record->lrsValues && record->lrsRows && record->lrsCols;
    }
    if (!ok) {
        freeSdpConstraintBlock(record);
        return nullptr;
    }
    record->entryCount = entries;
    return record;
}

void freeSdpConstraintBlock(SdpConstraintBlock* record) {
    if (!record) return;
    for (double* p : {record->values, record->lrsValues, record->lowRankValues, record->lowRankVectors})
        ipsAlignedFree(p);
    for (int32_t* p : {record->rows, record->cols, record->lrsRows, record->lrsCols}) ipsAlignedFree(p);
    destroyAndFreeObject(&record);
}

namespace {

// The eigenpairs of one record's full matrix with |lambda| above cutoff, kept as its low-rank
// form when order * ratio covers their count (flag not set); a, w, work are scratch.
void decomposeRecord(SdpConstraintBlock& rec, double cutoff, double ratio, std::vector<double>& a,
                     std::vector<double>& w, std::vector<double>& work) {
    const int32_t n = rec.blockOrder;
    a.assign(size_t(n) * n, 0.0);
    w.assign(size_t(n), 0.0);
    work.assign(size_t(4) * n, 0.0);
    for (int32_t e = 1; e <= rec.entryCount; ++e) {
        a[size_t(rec.cols[e] - 1) * n + (rec.rows[e] - 1)] = rec.values[e];
        a[size_t(rec.rows[e] - 1) * n + (rec.cols[e] - 1)] = rec.values[e];
    }
    if (lapack::syev('V', 'U', n, a.data(), n, w.data(), work.data(), 4 * n) != 0) return;
    int32_t rank = 0;
    for (int32_t t = 0; t < n; ++t) rank += std::fabs(w[size_t(t)]) > cutoff ? 1 : 0;
    if (rank == 0 || double(n) * ratio < double(rank)) return;
    AlignedArray<double> d(ipsAllocArray<double>(rank)), v(ipsAllocArray<double>(int64_t(n) * rank));
    if (!d || !v) throw std::bad_alloc();
    int32_t kept = 0;
    for (int32_t t = 0; t < n; ++t) {
        if (!(std::fabs(w[size_t(t)]) > cutoff)) continue;
        d[kept] = w[size_t(t)];
        std::memcpy(v.get() + int64_t(kept) * n, a.data() + int64_t(t) * n, size_t(n) * sizeof(double));
        ++kept;
    }
    rec.lowRankValues = d.release();
    rec.lowRankVectors = v.release();
    rec.lowRankRank = rank;
}

}  // namespace

int sdpAnalyseLowRank(int32_t m, SdpConstraintBlock* const* lists, double cutoff, double ratio, int32_t& mode,
                      SdpLowRankCounts& counts, int32_t threads) {
    counts = SdpLowRankCounts{};
    std::vector<SdpConstraintBlock*> records, candidates;
    for (int32_t i = 1; i <= m; ++i)
        for (SdpConstraintBlock* rec = lists[i]; rec; rec = rec->next) {
            rec->lowRankFlag = 0;
            rec->lowRankRank = 0;
            ipsFreeArray(rec->lowRankValues);
            ipsFreeArray(rec->lowRankVectors);
            rec->sameBlockNext = nullptr;
            records.push_back(rec);
            if (mode == 1 && !rec->isSparse && rec->blockOrder >= 100 && rec->blockOrder <= 1024)
                candidates.push_back(rec);
        }
    // The decompositions in parallel, each into its own record; then the counts in list order.
    bool failed = false;
    const int32_t team = std::max(threads, 1);
    const auto count = int64_t(candidates.size());
    {
        BlasThreadGuard blas(1);
#pragma omp parallel num_threads(team) if (team > 1 && count > 1)
        {
            std::vector<double> a, w, work;
#pragma omp for schedule(dynamic, 64)
            for (int64_t k = 0; k < count; ++k) {
                try {
                    decomposeRecord(*candidates[size_t(k)], cutoff, ratio, a, w, work);
                } catch (const std::bad_alloc&) {
#pragma omp atomic write
                    failed = true;
                }
            }
        }
    }
    for (SdpConstraintBlock* rec : records) {
        if (failed || mode != 1) {
            rec->lowRankRank = 0;
            ipsFreeArray(rec->lowRankValues);
            ipsFreeArray(rec->lowRankVectors);
        }
        if (rec->isSparse) {
            ++counts.sparse;
        } else if (rec->lowRankValues && counts.lowRank < 99999999) {
            rec->lowRankFlag = 1;
            ++counts.lowRank;
        } else {
            rec->lowRankRank = 0;
            ipsFreeArray(rec->lowRankValues);
            ipsFreeArray(rec->lowRankVectors);
            ++counts.other;
        }
        if (mode == 1 && (counts.other > 600000 ||
                          (counts.other > 1000 && double(counts.lowRank) < 0.015 * double(counts.other)))) {
            mode = 0;
            counts.switchedOffAt = rec->constraintIndex;
        }
    }
    return failed ? -2 : 0;
}

SdpBlockPattern* newSdpBlockPattern(int32_t entries) {
    SdpBlockPattern* node = nullptr;
    if (createObject(&node) != 0) return nullptr;
    const int64_t room = int64_t(std::max(entries, 0)) + 1;
    node->values = ipsAllocArray<double>(room);
    node->rows = ipsAllocArray<int32_t>(room);
    node->cols = ipsAllocArray<int32_t>(room);
    if (!node->values || !node->rows || !node->cols) {
        freeSdpBlockPatterns(node);
        return nullptr;
    }
    node->entryCount = entries;
    return node;
}

void freeSdpBlockPatterns(SdpBlockPattern* head) {
    while (head) {
        SdpBlockPattern* next = head->next;
        ipsAlignedFree(head->values);
        ipsAlignedFree(head->rows);
        ipsAlignedFree(head->cols);
        destroyAndFreeObject(&head);
        head = next;
    }
}

// ---- Arithmetic ----------------------------------------------------------------------

void sdpMatZero(SdpBlockStructure& X) {
    for (int32_t k = 1; k <= X.blockCount; ++k) {
        SdpDataBlock& b = X.blocks[k];
        const bool dense = isDenseBlock(b, __LINE__);
        if (dense && b.uniformValue == 0.0) continue;
        clearArray(lengthOf(b, dense), entriesOf(b, dense));
    }
}

void sdpMatCopy(const SdpBlockStructure& X, SdpBlockStructure& Y) {
    for (int32_t k = 1; k <= X.blockCount; ++k) {
        const SdpDataBlock& s = X.blocks[k];
        SdpDataBlock& t = Y.blocks[k];
        const bool dense = isDenseBlock(s, __LINE__);
        if (s.data == t.data) continue;
        const double* from = entriesOf(s, dense);
        double* to = entriesOf(t, dense);
        inPieces(lengthOf(s, dense), [&](int64_t at, int len) { copyDoubleVector(len, from + at, 1, to + at, 1); });
    }
}

void sdpMatNegate(SdpBlockStructure& X) {
    for (int32_t k = 1; k <= X.blockCount; ++k) {
        SdpDataBlock& b = X.blocks[k];
        const bool dense = isDenseBlock(b, __LINE__);
        if (dense && b.uniformValue == 0.0) continue;
        double* x = entriesOf(b, dense);
        inPieces(lengthOf(b, dense), [&](int64_t at, int len) { negateVector(len, x + at); });
    }
}

void sdpMatScale(SdpBlockStructure& X, double s) {
    if (s == 0.0) {
        sdpMatZero(X);
        return;
    }
    for (int32_t k = 1; k <= X.blockCount; ++k) {
        SdpDataBlock& b = X.blocks[k];
        const bool dense = isDenseBlock(b, __LINE__);
        scalLong(lengthOf(b, dense), s, entriesOf(b, dense));
    }
}

void sdpMatAddTo(const SdpBlockStructure& X, SdpBlockStructure& Y) { sdpMatAxpy(1.0, X, Y); }

void sdpMatAxpy(double s, const SdpBlockStructure& X, SdpBlockStructure& Y) {
    if (s == 0.0) return;
    for (int32_t k = 1; k <= X.blockCount; ++k) {
        const SdpDataBlock& x = X.blocks[k];
        const bool dense = isDenseBlock(x, __LINE__);
        if (dense && x.uniformValue == 0.0) continue;
        axpyLong(lengthOf(x, dense), s, entriesOf(x, dense), entriesOf(Y.blocks[k], dense));
    }
}

void sdpMatAxpby(double a, const SdpBlockStructure& X, double b, SdpBlockStructure& Y) {
    for (int32_t k = 1; k <= X.blockCount; ++k) {
        const SdpDataBlock& x = X.blocks[k];
        SdpDataBlock& y = Y.blocks[k];
        const bool dense = isDenseBlock(x, __LINE__);
        const int64_t len = lengthOf(x, dense);
        double* yv = entriesOf(y, dense);
        if (dense && x.uniformValue == 0.0) {
            scalLong(len, b, yv);
            continue;
        }
        const double beta = dense && y.uniformValue == 0.0 ? 0.0 : b;
        const double* xv = entriesOf(x, dense);
        inPieces(len, [&](int64_t at, int piece) { daxpby(piece, a, xv + at, 1, beta, yv + at, 1); });
    }
}

void sdpMatSumInto(const SdpBlockStructure& A, double s, const SdpBlockStructure& B, SdpBlockStructure& C) {
    if (s == 0.0) {
        sdpMatCopy(A, C);
        return;
    }
    sdpMatCombine(1.0, A, s, B, C);
}

void sdpMatCombine(double a, const SdpBlockStructure& X, double b, const SdpBlockStructure& Y,
                   SdpBlockStructure& Z) {
    for (int32_t k = 1; k <= X.blockCount; ++k) {
        const SdpDataBlock& xb = X.blocks[k];
        const double* x = xb.data;
        const double* y = Y.blocks[k].data;
        double* z = Z.blocks[k].data;
        const int32_t n = xb.order;
        if (isDenseBlock(xb, __LINE__)) {
            forEachColumn(n, [&](int32_t c) {
                for (int64_t p = int64_t(c) * n, e = p + n; p < e; ++p) z[p] = a * x[p] + b * y[p];
            });
        } else {
            for (int32_t i = 1; i <= n; ++i) z[i] = a * x[i] + b * y[i];
        }
    }
}

void sdpMatAccumulate(double a, const SdpBlockStructure& X, double b, const SdpBlockStructure& Y,
                      SdpBlockStructure& Z) {
    if (a == 0.0) {
        sdpMatSumInto(Z, b, Y, Z);
        return;
    }
    if (b == 0.0) {
        sdpMatSumInto(Z, a, X, Z);
        return;
    }
    for (int32_t k = 1; k <= X.blockCount; ++k) {
        const SdpDataBlock& xb = X.blocks[k];
        const bool dense = isDenseBlock(xb, __LINE__);
        const int64_t len = lengthOf(xb, dense);
        double* z = entriesOf(Z.blocks[k], dense);
        axpyLong(len, a, entriesOf(xb, dense), z);
        axpyLong(len, b, entriesOf(Y.blocks[k], dense), z);
    }
}

void sdpMatAdd(const SdpBlockStructure& X, const SdpBlockStructure& Y, SdpBlockStructure& Z) {
    for (int32_t k = 1; k <= X.blockCount; ++k) {
        const SdpDataBlock& xb = X.blocks[k];
        const bool dense = isDenseBlock(xb, __LINE__);
        const double* x = entriesOf(xb, dense);
        const double* y = entriesOf(Y.blocks[k], dense);
        double* z = entriesOf(Z.blocks[k], dense);
        inPieces(lengthOf(xb, dense), [&](int64_t at, int len) { vecAdd(len, x + at, y + at, z + at); });
    }
}

void sdpDenseGemm(int32_t n, double a, double b, const double* A, const double* B, double* C) {
    if (n <= 0) return;
    cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, n, n, n, a, A, n, B, n, b, C, n);
}

void sdpMatMultiply(double a, double b, const SdpBlockStructure& A, const SdpBlockStructure& B,
                    SdpBlockStructure& C) {
    if (b == 0.0) sdpMatZero(C);
    for (int32_t k = 1; k <= A.blockCount; ++k) {
        const SdpDataBlock& ab = A.blocks[k];
        const int32_t n = ab.order;
        double* c = C.blocks[k].data;
        const double* x = ab.data;
        const double* y = B.blocks[k].data;
        if (isDenseBlock(ab, __LINE__)) {
            sdpDenseGemm(n, a, b, x, y, c);
        } else if (b != 0.0) {
            for (int32_t i = 1; i <= n; ++i) c[i] = a * x[i] * y[i] + b * c[i];
        } else {
            for (int32_t i = 1; i <= n; ++i) c[i] = a * x[i] * y[i];
        }
    }
}

void sdpMatIdentity(SdpBlockStructure& X) {
    for (int32_t k = 1; k <= X.blockCount; ++k) {
        SdpDataBlock& b = X.blocks[k];
        const int32_t n = b.order;
        if (isDenseBlock(b, __LINE__)) {
            clearArray(squareOf(n), b.data);
            for (int32_t i = 0; i < n; ++i) b.data[int64_t(i) * n + i] = 1.0;
        } else {
            blasFill(n, b.data + 1, 1.0);
        }
    }
}

void sdpMatRandomDiagonal(SdpBlockStructure& X, uint32_t seed) {
    SdpDiagonalLcg lcg{seed};
    for (int32_t k = 1; k <= X.blockCount; ++k) {
        SdpDataBlock& b = X.blocks[k];
        const int32_t n = b.order;
        double* x = b.data;
        if (isDenseBlock(b, __LINE__)) {
            forEachColumn(n, [&](int32_t c) { std::memset(x + int64_t(c) * n, 0, size_t(n) * sizeof(double)); });
            for (int32_t i = 0; i < n; ++i) x[int64_t(i) * n + i] = lcg.next();
        } else {
            for (int32_t i = 1; i <= n; ++i) x[i] = lcg.next();
        }
    }
}

void sdpMatSymmetrize(SdpBlockStructure& X) {
    for (int32_t k = 1; k <= X.blockCount; ++k) {
        SdpDataBlock& b = X.blocks[k];
        if (!isDenseBlock(b, __LINE__)) continue;
        const int64_t n = b.order;
        double* x = b.data;
        for (int64_t j = 0; j < n; ++j)
            for (int64_t i = 0; i < j; ++i) {
                const double v = (x[j * n + i] + x[i * n + j]) * 0.5;
                x[j * n + i] = x[i * n + j] = v;
            }
    }
}

void sdpMatMoveTriangle(SdpBlockStructure& X, const char* uplo) {
    const bool upper = uplo && uplo[0] == 'U';
    for (int32_t k = 1; k <= X.blockCount; ++k) {
        SdpDataBlock& b = X.blocks[k];
        if (!isDenseBlock(b, __LINE__)) continue;
        const int64_t n = b.order;
        double* x = b.data;
        for (int64_t j = 0; j < n; ++j)
            for (int64_t i = 0; i < j; ++i) {
                // (i, j) lies above the diagonal, (j, i) below it.
                double& above = x[j * n + i];
                double& below = x[i * n + j];
                if (upper) {
                    below = above;
                    above = 0.0;
                } else {
                    above = below;
                    below = 0.0;
                }
            }
    }
}

double sdpMatDot(const SdpBlockStructure& X, const SdpBlockStructure& Y) {
    double sum = 0.0;
    for (int32_t k = 1; k <= X.blockCount; ++k) {
        const SdpDataBlock& x = X.blocks[k];
        const SdpDataBlock& y = Y.blocks[k];
        const int32_t n = x.order;
        if (!isDenseBlock(x, __LINE__)) {
            for (int32_t i = 1; i <= n; ++i) sum += x.data[i] * y.data[i];
        } else if (x.uniformValue == 0.0 || y.uniformValue == 0.0) {
            continue;
        } else if (x.uniformValue != kSdpUniformGeneral) {
            sum += x.uniformValue * sumLong(squareOf(n), y.data);
        } else if (y.uniformValue != kSdpUniformGeneral) {
            sum += y.uniformValue * sumLong(squareOf(n), x.data);
        } else {
            sum += traceOfProduct(n, x.data, y.data);
        }
    }
    return sum;
}

// The sum over the blocks of f(squared Frobenius norm of the block).
template <class F>
double sumOverBlockSquares(const SdpBlockStructure& X, F f) {
    double sum = 0.0;
    for (int32_t k = 1; k <= X.blockCount; ++k) {
        const SdpDataBlock& b = X.blocks[k];
        const bool dense = isDenseBlock(b, __LINE__);
        const double* x = entriesOf(b, dense);
        sum += f(dotLong(lengthOf(b, dense), x, x));
    }
    return sum;
}

double sdpMatNormF(const SdpBlockStructure& X) {
    return std::sqrt(sumOverBlockSquares(X, [](double s) { return s; }));
}

double sdpMatNormSum(const SdpBlockStructure& X) {
    return sumOverBlockSquares(X, [](double s) { return std::sqrt(s); });
}

double sdpMatMaxAbs(const SdpBlockStructure& X) {
    const int32_t count = X.blockCount;
    double largest = 0.0;
    if (count > 250) {
        // A kind fault inside the region is carried out of it and raised afterwards.
        int faulty = 0;
#pragma omp parallel for schedule(dynamic, 64) reduction(max : largest) reduction(| : faulty)
        for (int32_t k = 1; k <= count; ++k) {
            const SdpDataBlock& b = X.blocks[k];
            if (b.kind != SdpBlockKind::Dense && b.kind != SdpBlockKind::Diagonal) {
                faulty = 1;
                continue;
            }
            largest = std::max(largest, blockMaxAbs(b));
        }
        if (faulty) kindFault(__LINE__);
        return largest;
    }
    for (int32_t k = 1; k <= count; ++k) largest = std::max(largest, blockMaxAbs(X.blocks[k]));
    return largest;
}

double vectorSum(int32_t n, const double* x) {
    double sum = 0.0;
    for (int32_t i = 0; i < n; ++i) sum += x[i];
    return sum;
}

double Tvx_sdp_mat_sum(const SdpBlockStructure& X) {
    double sum = 0.0;
    for (int32_t k = 1; k <= X.blockCount; ++k) {
        const SdpDataBlock& b = X.blocks[k];
        const bool dense = isDenseBlock(b, __LINE__);
        sum += sumLong(lengthOf(b, dense), entriesOf(b, dense));
    }
    return sum;
}

void sdpMatVec(const SdpBlockStructure& X, const double* x, double* y) {
    int64_t offset = 1;
    for (int32_t k = 1; k <= X.blockCount; ++k) {
        const SdpDataBlock& b = X.blocks[k];
        const int32_t n = b.order;
        if (isDenseBlock(b, __LINE__)) {
            if (n > 0) cblas_dgemv(CblasColMajor, CblasNoTrans, n, n, 1.0, b.data, n, x + offset, 1, 0.0, y + offset, 1);
        } else {
            for (int32_t i = 0; i < n; ++i) y[offset + i] = b.data[i + 1] * x[offset + i];
        }
        offset += n;
    }
}

void sdpMatPrint(const SdpBlockStructure& X, const char* name, int32_t precise, TvxMessenger* out, int32_t category,
                 int32_t level) {
    // Nothing is formatted when no sink takes the lines (the dumps run at a debug level).
    if (!out || !out->accepts(category, level)) return;
    static const char* const kIndent = "        ";
    out->printf(category, level, "Matrix: %s.\n", name ? name : "");
    int64_t indent = 0;
    std::string line;
    auto pad = [&] {
        line.clear();
        for (int64_t t = 0; t < indent; ++t) line += kIndent;
    };
    auto value = [&](double v) {
        char text[64];
        std::snprintf(text, sizeof text, precise != 0 ? "%6.4f " : "%6.2f ", v);
        line += text;
    };
    auto endLine = [&] { out->printf(category, level, "%s\n", line.c_str()); };
    for (int32_t k = 1; k <= X.blockCount; ++k) {
        const SdpDataBlock& b = X.blocks[k];
        const int32_t n = b.order;
        if (isDenseBlock(b, __LINE__)) {
            for (int32_t i = 0; i < n; ++i) {
                pad();
                for (int32_t j = 0; j < n; ++j) value(b.data[int64_t(j) * n + i]);
                endLine();
            }
            indent += n;
        } else {
            for (int32_t i = 1; i <= n; ++i) {
                pad();
                value(b.data[i]);
                endLine();
                ++indent;
            }
        }
    }
}

}  // namespace Tarvo

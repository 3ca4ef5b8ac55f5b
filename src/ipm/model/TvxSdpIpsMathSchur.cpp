// The Schur complement of the SDP interior-point method: its sparsity pattern and its values
// M(i, j) = trace(A_i P A_j Q), densely, on a sparse pattern, on the diagonal only, and in the
// bordered form of the self-dual iteration.
#include <cblas.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "ipm/algebra/IpsObjects.h"
#include "ipm/algebra/MathLibrary.h"
#include "ipm/algebra/TvxMatCmp.h"
#include "ipm/model/TvxSdpIpsMath.h"
#include "ipm/model/TvxSdpIpsMathBlocks.h"

namespace Tarvo {

using namespace sdpmath;

namespace {

[[noreturn]] void schurFault(int line, int code = -1) { ipsFatal(kTvxSdpIpsMathUnit, line, code); }

// The threads of one assembly: the row loop on `loop` OpenMP threads while BLAS inside runs
// on one (the OpenMP build of OpenBLAS stays serial inside a parallel region), or the loop on
// one thread and BLAS on all. The caller's count comes back on every way out.
struct SchurThreads {
    SchurThreads(int32_t threads, int32_t serialLoop)
        : loop(serialLoop != 0 || threads < 1 ? 1 : threads), guard(std::max(threads, 1)) {}
    int32_t loop;
    BlasThreadGuard guard;
};

// visit(i, a, b) for every common position i of two diagonal records (entries ascending),
// until it answers true; true when it did.
template <class Visit>
bool forCommonPositions(const SdpConstraintBlock& A, const SdpConstraintBlock& B, Visit&& visit) {
    for (int32_t x = 1, y = 1; x <= A.entryCount && y <= B.entryCount;) {
        const int32_t i = A.rows[x], j = B.rows[y];
        if (i < j) {
            ++x;
        } else if (j < i) {
            ++y;
        } else {
            if (visit(i, A.values[x], B.values[y])) return true;
            ++x;
            ++y;
        }
    }
    return false;
}

// trace(A P B Q) on a diagonal block: the common positions of both entry lists.
double diagonalPair(const SdpConstraintBlock& A, const SdpConstraintBlock& B, const double* p, const double* q) {
    double sum = 0.0;
    forCommonPositions(A, B, [&](int32_t i, double a, double b) {
        sum += a * b * p[i] * q[i];
        return false;
    });
    return sum;
}

// The stored entries of one record: count entries from index 0, 1-based rows and columns.
struct EntrySpan {
    const int32_t* rows;
    const int32_t* cols;
    const double* values;
    int32_t count;
};

// trace(A P B Q) on a dense block from the stored entries of both records: an off-diagonal
// entry stands for itself and its mirror, and trace(E_xy P E_zu Q) = P(y, z) Q(u, x). P is
// read by rows, from its transpose pt (column h of pt is row h of P), and Q by columns, so
// that both walk contiguous arrays; a diagonal entry of B drops the terms of the mirror (a
// select, not a branch, as records mix both kinds).
double sparsePair(const EntrySpan& A, const EntrySpan& B, const double* pt, const double* q, int64_t n) {
    const int32_t* rows = B.rows;
    const int32_t* cols = B.cols;
    const double* values = B.values;
    const int32_t count = B.count;
    double sum = 0.0;
    for (int32_t x = 0; x < A.count; ++x) {
        const int32_t h = A.rows[x], c = A.cols[x];
        // ph[k - 1] = P(h, k), qh[k - 1] = Q(k, h), and likewise for c.
        const double* ph = pt + int64_t(h - 1) * n;
        const double* qh = q + int64_t(h - 1) * n;
        double inner = 0.0;
        if (h == c) {
            for (int32_t y = 0; y < count; ++y) {
                const int32_t k = rows[y] - 1, l = cols[y] - 1;
                const double mirror = k == l ? 0.0 : ph[l] * qh[k];
                inner += values[y] * (ph[k] * qh[l] + mirror);
            }
        } else {
            const double* pc = pt + int64_t(c - 1) * n;
            const double* qc = q + int64_t(c - 1) * n;
            for (int32_t y = 0; y < count; ++y) {
                const int32_t k = rows[y] - 1, l = cols[y] - 1;
                const bool diagonal = k == l;
                const double first = diagonal ? 0.0 : pc[l] * qh[k];
                const double second = diagonal ? 0.0 : ph[l] * qc[k];
                inner += values[y] * (((pc[k] * qh[l] + first) + ph[k] * qc[l]) + second);
            }
        }
        sum += A.values[x] * inner;
    }
    return sum;
}

// sparsePair of two records of one entry each, the same operations without the loops.
inline double singlePair(const EntrySpan& A, const EntrySpan& B, const double* pt, const double* q, int64_t n) {
    const int32_t h = A.rows[0], c = A.cols[0];
    const int32_t k = B.rows[0] - 1, l = B.cols[0] - 1;
    const double* ph = pt + int64_t(h - 1) * n;
    const double* qh = q + int64_t(h - 1) * n;
    double inner;
    if (h == c) {
        const double mirror = k == l ? 0.0 : ph[l] * qh[k];
        inner = B.values[0] * (ph[k] * qh[l] + mirror);
    } else {
        const double* pc = pt + int64_t(c - 1) * n;
        const double* qc = q + int64_t(c - 1) * n;
        const bool diagonal = k == l;
        const double first = diagonal ? 0.0 : pc[l] * qh[k];
        const double second = diagonal ? 0.0 : ph[l] * qc[k];
        inner = B.values[0] * (((pc[k] * qh[l] + first) + ph[k] * qc[l]) + second);
    }
    return A.values[0] * inner;
}

// sum over the stored entries e of a record of e S at the entry's position ((col - 1) n +
// row - 1, the upper triangle): the sum of e W(k, l), plus e W(l, k) off the diagonal.
double entrySum(const double* values, const int64_t* positions, int64_t count, const double* s) {
    double sum = 0.0;
    for (int64_t y = 0; y < count; ++y) sum += values[y] * s[positions[y]];
    return sum;
}

// S := W + W' off the diagonal and S(k, k) = W(k, k), column-major of order n (W(k, l) +
// W(l, k) in that order, as the entry sums add them), in tiles for the transposed reads.
void mirrorSums(const double* w, double* s, int64_t n) {
    constexpr int64_t kTile = 32;
    for (int64_t c0 = 0; c0 < n; c0 += kTile)
        for (int64_t r0 = 0; r0 <= c0; r0 += kTile)
            for (int64_t c = c0; c < std::min(n, c0 + kTile); ++c)
                for (int64_t r = r0; r < std::min(c, r0 + kTile); ++r) {
                    const double v = w[c * n + r] + w[r * n + c];
                    s[c * n + r] = v;
                    s[r * n + c] = v;
                }
    for (int64_t k = 0; k < n; ++k) s[k * n + k] = w[k * n + k];
}

// The sums S of W = P A Q for a record kept densely, in the upper triangle (S(k, l) = W(k, l)
// + W(l, k) for k < l, S(k, k) = W(k, k)), which is all the entry sums read: S = T Q + Q T'
// with T = P A, by DSYR2K. T comes from A's entries, a column of P per entry, when at most a
// quarter of A's n^2 entries are non-zero, else by DGEMM on A expanded. Only the columns of
// A's support J count in T Q: a sparse A whose support is at most half the order takes them
// alone (T and Q's columns J side by side in w), otherwise all columns are summed. S is in t
// or w (returned); marks holds n ints of -1 and is left so.
const double* formProduct(const SdpConstraintBlock& A, const double* p, const double* q, double* w, double* t,
                          int32_t* marks, int32_t n) {
    const int64_t nn = n;
    int64_t full = 0;  // entries of the full matrix
    int32_t support = 0;
    for (int32_t x = 1; x <= A.entryCount; ++x) {
        const int32_t r = A.rows[x] - 1, c = A.cols[x] - 1;
        full += r == c ? 1 : 2;
        for (const int32_t j : {r, c})
            if (marks[j] < 0) marks[j] = support++;
    }
    const bool sparse = 4 * full <= nn * nn;
    const bool compress = sparse && 2 * int64_t(support) <= nn;
    const int32_t k = compress ? support : n;
    const double* T = w;
    const double* B = q;
    double* s = t;
    if (sparse) {
        // Column m of T (J's number of j, or j itself) gathers a P(:, r) for every entry (r, j)
        // of A, in the order of the entries.
        std::fill_n(w, nn * k, 0.0);
        auto column = [&](int32_t j) { return w + nn * (compress ? marks[j] : j); };
        for (int32_t x = 1; x <= A.entryCount; ++x) {
            const int32_t r = A.rows[x] - 1, c = A.cols[x] - 1;
            const double a = A.values[x];
            cblas_daxpy(n, a, p + nn * r, 1, column(c), 1);
            if (r != c) cblas_daxpy(n, a, p + nn * c, 1, column(r), 1);
        }
        if (compress) {
            double* b = w + nn * k;
            for (int32_t j = 0; j < n; ++j)
                if (marks[j] >= 0) std::copy_n(q + nn * j, nn, b + nn * marks[j]);
            B = b;
        }
    } else {
        std::fill_n(w, squareOf(n), 0.0);
        for (int32_t x = 1; x <= A.entryCount; ++x) {
            const int32_t r = A.rows[x] - 1, c = A.cols[x] - 1;
            w[int64_t(c) * n + r] = A.values[x];
            w[int64_t(r) * n + c] = A.values[x];
        }
        sdpDenseGemm(n, 1.0, 0.0, p, w, t);
        T = t;
        s = w;
    }
    for (int32_t x = 1; x <= A.entryCount; ++x) marks[A.rows[x] - 1] = marks[A.cols[x] - 1] = -1;
    cblas_dsyr2k(CblasColMajor, CblasUpper, CblasNoTrans, n, k, 1.0, T, n, B, n, 0.0, s, n);
    for (int64_t i = 0; i < nn; ++i) s[i * nn + i] *= 0.5;
    return s;
}

// The factors of a low-rank record A = V diag(d) V' (n x r) for its pairs: D = Q V, E = P V in
// f (n x r each, then room for the r x r_j products), and, unless only the record's own pair
// is wanted, the mirrored sums S of H = D diag(d) E' = Q A P in t (w scratch), which the
// entry sums of every partner that is not low-rank read as they read those of P A Q.
struct LowRankFactors {
    const double* D;
    const double* E;
    double* products;
};
LowRankFactors formLowRankFactors(const SdpConstraintBlock& A, const double* p, const double* q, double* f,
                                  double* w, double* t, int32_t n, bool withSums) {
    const int32_t r = A.lowRankRank;
    double* D = f;
    double* E = f + int64_t(n) * r;
    cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, n, r, n, 1.0, q, n, A.lowRankVectors, n, 0.0, D, n);
    cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, n, r, n, 1.0, p, n, A.lowRankVectors, n, 0.0, E, n);
    double* products = E + int64_t(n) * r;
    if (withSums) {
        double* G = products;  // D diag(d), before the pair products use the room
        for (int32_t k = 0; k < r; ++k)
            for (int32_t i = 0; i < n; ++i) G[int64_t(k) * n + i] = D[int64_t(k) * n + i] * A.lowRankValues[k];
        cblas_dgemm(CblasColMajor, CblasNoTrans, CblasTrans, n, n, r, 1.0, G, n, E, n, 0.0, w, n);
        mirrorSums(w, t, n);
    }
    return {D, E, products};
}

// trace(A_j P A_i Q) of two low-rank records from A_i's factors: J = D' V_j (r_i x r_j),
// K = V_j' E (r_j x r_i), the sum over s, t of d_j(t) d_i(s) J(s, t) K(t, s).
double lowRankPair(const SdpConstraintBlock& A, const LowRankFactors& f, const SdpConstraintBlock& B, int32_t n) {
    const int32_t ri = A.lowRankRank, rj = B.lowRankRank;
    double* J = f.products;
    double* K = J + int64_t(ri) * rj;
    cblas_dgemm(CblasColMajor, CblasTrans, CblasNoTrans, ri, rj, n, 1.0, f.D, n, B.lowRankVectors, n, 0.0, J, ri);
    cblas_dgemm(CblasColMajor, CblasTrans, CblasNoTrans, rj, ri, n, 1.0, B.lowRankVectors, n, f.E, n, 0.0, K, rj);
    double sum = 0.0;
    for (int32_t s = 0; s < ri; ++s)
        for (int32_t t = 0; t < rj; ++t)
            sum += B.lowRankValues[t] * A.lowRankValues[s] * J[s + int64_t(t) * ri] * K[t + int64_t(s) * rj];
    return sum;
}

// The two arrays of order n_max of every loop thread: the first thread borrows the largest
// dense block of the caller's two work matrices, the others own theirs.
class RowScratch {
public:
    RowScratch(SdpBlockStructure& work1, SdpBlockStructure& work2, int32_t threads) {
        int32_t largest = 0;
        for (int32_t k = 1; k <= work1.blockCount; ++k) {
            const SdpDataBlock& b = work1.blocks[k];
            if (b.kind == SdpBlockKind::Dense && b.order > largest) {
                largest = b.order;
                borrowed_ = k;
            }
        }
        arrays_.resize(size_t(std::max(threads, 1)) * 2, nullptr);
        lowRank_.resize(size_t(std::max(threads, 1)));
        if (borrowed_ == 0) return;
        marks_.assign(size_t(std::max(threads, 1)) * size_t(largest), -1);
        largest_ = largest;
        arrays_[0] = work1.blocks[borrowed_].data;
        arrays_[1] = work2.blocks[borrowed_].data;
        for (size_t t = 1; t < arrays_.size() / 2; ++t)
            for (size_t s = 0; s < 2; ++s) {
                double* a = ipsAllocArray<double>(squareOf(largest));
                if (!a) schurFault(__LINE__, -2);
                owned_.emplace_back(a);
                arrays_[2 * t + s] = a;
            }
        // The borrowed blocks are overwritten: they no longer hold one known value.
        work1.blocks[borrowed_].uniformValue = kSdpUniformGeneral;
        work2.blocks[borrowed_].uniformValue = kSdpUniformGeneral;
    }
    double* first(int32_t thread) const { return arrays_[2 * size_t(thread)]; }
    double* second(int32_t thread) const { return arrays_[2 * size_t(thread) + 1]; }
    // Room for the factors of the low-rank formula on every thread (4 n r doubles for the
    // largest record of lists 1..m), made before the row loop; nothing without such records.
    void prepareLowRank(int32_t m, SdpConstraintBlock* const* lists) {
        int64_t size = 0;
        for (int32_t i = 1; i <= m; ++i)
            for (const SdpConstraintBlock* r = lists[i]; r; r = r->next)
                if (r->lowRankFlag) size = std::max(size, 4 * int64_t(r->blockOrder) * r->lowRankRank);
        if (size == 0) return;
        for (auto& v : lowRank_) {
            v.reset(ipsAllocArray<double>(size));
            if (!v) schurFault(__LINE__, -2);
        }
    }
    double* lowRankSpace(int32_t thread) const { return lowRank_[size_t(thread)].get(); }
    // n_max ints of -1 per thread, which every user leaves so.
    int32_t* marks(int32_t thread) { return marks_.data() + size_t(thread) * size_t(largest_); }

private:
    int32_t borrowed_ = 0;
    std::vector<double*> arrays_;
    std::vector<AlignedArray<double>> owned_;
    std::vector<AlignedArray<double>> lowRank_;
    std::vector<int32_t> marks_;
    int32_t largest_ = 0;
};

// The rows of P's dense blocks (their transposes: column h is row h of P), made per call as P
// changes, so that the sparse pairs walk contiguous arrays. They go into the dense blocks of
// `room` when it is given (a work matrix shaped like P whose contents the caller does not
// need; its blocks no longer hold one known value afterwards), else into arrays of their own.
class RowsOfP {
public:
    RowsOfP(const SdpBlockStructure& P, SdpBlockStructure* room)
        : rows_(size_t(std::max(P.blockCount, 0)) + 1, nullptr), owned_(rows_.size()) {
        constexpr int64_t kTile = 32;
        const bool borrow = room && room->blockCount == P.blockCount;
        for (int32_t k = 1; k <= P.blockCount; ++k) {
            const SdpDataBlock& b = P.blocks[k];
            if (b.kind != SdpBlockKind::Dense || b.order < 1) continue;
            const int64_t n = b.order;
            double* t = nullptr;
            if (borrow && room->blocks[k].kind == SdpBlockKind::Dense && room->blocks[k].order == b.order) {
                t = room->blocks[k].data;
                room->blocks[k].uniformValue = kSdpUniformGeneral;
            } else {
                t = ipsAllocArray<double>(squareOf(b.order));
                if (!t) schurFault(__LINE__, -2);
                owned_[size_t(k)].reset(t);
            }
            rows_[size_t(k)] = t;
            for (int64_t c0 = 0; c0 < n; c0 += kTile)
                for (int64_t r0 = 0; r0 < n; r0 += kTile)
                    for (int64_t c = c0; c < std::min(n, c0 + kTile); ++c)
                        for (int64_t r = r0; r < std::min(n, r0 + kTile); ++r) t[r * n + c] = b.data[c * n + r];
        }
    }
    const double* of(int32_t block) const { return rows_[size_t(block)]; }

private:
    std::vector<const double*> rows_;
    std::vector<AlignedArray<double>> owned_;
};

// The tables an assembly reads: the caller's when they were made from the same block lists,
// else its own.
class CallTables {
public:
    CallTables(const SdpSchurTables* given, const SdpBlockStructure& layout, SdpConstraintBlock* const* blockLists) {
        if (given && given->blockLists == blockLists && int32_t(given->blocks.size()) == layout.blockCount + 1) {
            use_ = given;
            return;
        }
        try {
            own_ = sdpScBuildTables(layout, blockLists);
        } catch (const std::bad_alloc&) {
            schurFault(__LINE__, -2);
        }
        use_ = own_.get();
    }
    const SdpSchurTables& get() const { return *use_; }

private:
    std::unique_ptr<SdpSchurTables> own_;
    const SdpSchurTables* use_ = nullptr;
};

// The index of rec among its block's records (they ascend by constraint).
size_t indexIn(const SdpSchurTables::Block& b, const SdpConstraintBlock& rec) {
    const auto at = std::lower_bound(b.records.begin(), b.records.end(), rec.constraintIndex,
                                     [](const SdpConstraintBlock* r, int32_t c) { return r->constraintIndex < c; });
    if (at == b.records.end() || *at != &rec) schurFault(__LINE__);
    return size_t(at - b.records.begin());
}

EntrySpan spanIn(const SdpSchurTables::Block& b, size_t q) {
    const SdpConstraintBlock& r = *b.records[q];
    return {r.rows + 1, r.cols + 1, r.values + 1, int32_t(b.starts[q + 1] - b.starts[q])};
}

double entrySumIn(const SdpSchurTables::Block& b, size_t q, const double* s) {
    const int64_t begin = b.starts[q];
    return entrySum(b.records[q]->values + 1, b.positions.data() + begin, b.starts[q + 1] - begin, s);
}

// The entry sums of the records q[0..3] of a block against s, four chains side by side (each
// summed in its own order, so every sum is the one entrySumIn gives), out[i] for q[i].
void entrySums4(const SdpSchurTables::Block& b, const size_t* q, const double* s, double* out) {
    const double* v[4];
    const int64_t* p[4];
    int64_t len[4];
    for (int i = 0; i < 4; ++i) {
        const int64_t begin = b.starts[q[i]];
        v[i] = b.records[q[i]]->values + 1;
        p[i] = b.positions.data() + begin;
        len[i] = b.starts[q[i] + 1] - begin;
    }
    const int64_t common = std::min(std::min(len[0], len[1]), std::min(len[2], len[3]));
    double a0 = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;
    for (int64_t y = 0; y < common; ++y) {
        a0 += v[0][y] * s[p[0][y]];
        a1 += v[1][y] * s[p[1][y]];
        a2 += v[2][y] * s[p[2][y]];
        a3 += v[3][y] * s[p[3][y]];
    }
    double acc[4] = {a0, a1, a2, a3};
    for (int i = 0; i < 4; ++i) {
        for (int64_t y = common; y < len[i]; ++y) acc[i] += v[i][y] * s[p[i][y]];
        out[i] = acc[i];
    }
}

// The entry sums of the block's records that keep(record) accepts, in list order, as
// put(constraint, sum); four at a time.
template <class Keep, class Put>
void entrySumsOfBlock(const SdpSchurTables::Block& b, const double* s, Keep&& keep, Put&& put) {
    size_t batch[4];
    int filled = 0;
    double sums[4];
    for (size_t q = 0; q < b.records.size(); ++q) {
        if (!keep(b.info[q])) continue;
        batch[filled++] = q;
        if (filled < 4) continue;
        entrySums4(b, batch, s, sums);
        for (int i = 0; i < 4; ++i) put(b.info[batch[i]].constraint, sums[i]);
        filled = 0;
    }
    for (int i = 0; i < filled; ++i) put(b.info[batch[i]].constraint, entrySumIn(b, batch[i], s));
}

// When the record's entries are sign v v' for a vector v (every upper position of its
// support present, the diagonal of one sign, each off-diagonal entry sign v_s v_t to
// rounding), appends v's 0-based indices and values and returns the sign; else appends
// nothing and returns 0. The Schur values of two such records then come from v and w alone.
double appendSquareFactor(const EntrySpan& A, std::vector<int32_t>& index, std::vector<double>& value) {
    if (A.count < 1) return 0.0;
    std::vector<int32_t> support;
    support.reserve(size_t(A.count) * 2);
    for (int32_t x = 0; x < A.count; ++x) {
        support.push_back(A.rows[x] - 1);
        support.push_back(A.cols[x] - 1);
    }
    std::sort(support.begin(), support.end());
    support.erase(std::unique(support.begin(), support.end()), support.end());
    const int64_t s = int64_t(support.size());
    if (int64_t(A.count) != s * (s + 1) / 2) return 0.0;
    auto slot = [&](int32_t i) { return size_t(std::lower_bound(support.begin(), support.end(), i) - support.begin()); };
    std::vector<double> v(support.size(), 0.0);
    double sign = 0.0;
    for (int32_t x = 0; x < A.count; ++x) {
        if (A.rows[x] != A.cols[x]) continue;
        const double a = A.values[x];
        const double own = a > 0.0 ? 1.0 : (a < 0.0 ? -1.0 : 0.0);
        if (own == 0.0 || (sign != 0.0 && own != sign) || v[slot(A.rows[x] - 1)] != 0.0) return 0.0;
        sign = own;
        v[slot(A.rows[x] - 1)] = std::sqrt(std::fabs(a));
    }
    for (const double f : v)
        if (!(f > 0.0) || !std::isfinite(f)) return 0.0;
    // Each upper position of the support once (the count alone lets a repeated entry stand
    // in for a missing one), and every product matching its entry.
    constexpr double kRounding = 4.0 * 2.220446049250313e-16;
    std::vector<int64_t> seen;
    seen.reserve(size_t(A.count));
    for (int32_t x = 0; x < A.count; ++x) {
        if (A.rows[x] == A.cols[x]) continue;
        const size_t r = slot(A.rows[x] - 1), c = slot(A.cols[x] - 1);
        seen.push_back(int64_t(std::min(r, c)) * s + int64_t(std::max(r, c)));
        const double want = sign * v[r] * v[c];
        if (!(std::fabs(want - A.values[x]) <= kRounding * std::fabs(A.values[x]))) return 0.0;
    }
    std::sort(seen.begin(), seen.end());
    if (std::adjacent_find(seen.begin(), seen.end()) != seen.end()) return 0.0;
    index.insert(index.end(), support.begin(), support.end());
    value.insert(value.end(), v.begin(), v.end());
    return sign;
}

// trace(A P B Q) for A = sa v v' and B = sb w w': sa sb (v' P w)(w' Q v), P read by rows
// (pt) and Q by columns, both along w's indices.
double squarePair(const SdpSchurTables::Block& b, size_t qa, size_t qb, const double* pt, const double* q,
                  int64_t n) {
    const int64_t a0 = b.factorStarts[qa], a1 = b.factorStarts[qa + 1];
    const int64_t b0 = b.factorStarts[qb], b1 = b.factorStarts[qb + 1];
    const int32_t* wi = b.factorIndex.data();
    const double* wv = b.factorValue.data();
    double vpw = 0.0, wqv = 0.0;
    for (int64_t x = a0; x < a1; ++x) {
        const double* prow = pt + int64_t(wi[x]) * n;  // P(v_x, :)
        const double* qcol = q + int64_t(wi[x]) * n;   // Q(:, v_x)
        double p = 0.0, r = 0.0;
        for (int64_t y = b0; y < b1; ++y) {
            p += prow[wi[y]] * wv[y];
            r += qcol[wi[y]] * wv[y];
        }
        vpw += wv[x] * p;
        wqv += wv[x] * r;
    }
    return b.factorSign[qa] * b.factorSign[qb] * vpw * wqv;
}

// Row c of M: every pair value (s, v) this row computes goes to emit(s, v); pairs with a
// value of exactly 0.0 are not emitted. diagonalOnly keeps the pair (c, c) alone.
template <class Emit>
void assembleRow(int32_t c, SdpConstraintBlock* const* lists, const SdpBlockStructure& P, const RowsOfP& rowsOfP,
                 const SdpSchurTables& tables, const SdpBlockStructure& Q, RowScratch& scratch, int32_t thread,
                 bool diagonalOnly, Emit&& emit) {
    double* w = scratch.first(thread);
    double* t = scratch.second(thread);
    auto put = [&](int32_t s, double v) {
        if (v != 0.0) emit(s, v);
    };
    for (const SdpConstraintBlock* rec = lists[c]; rec; rec = rec->next) {
        const int32_t k = rec->blockIndex;
        const SdpDataBlock& pb = P.blocks[k];
        const SdpDataBlock& qb = Q.blocks[k];
        const int32_t n = qb.order;
        if (!isDenseBlock(qb, __LINE__)) {
            // A diagonal block: c's own record and the later ones of its list.
            if (!rec->isSparse) schurFault(__LINE__);
            for (const SdpConstraintBlock* r = rec; r; r = r->sameBlockNext) {
                put(r->constraintIndex, diagonalPair(*rec, *r, pb.data, qb.data));
                if (diagonalOnly) break;
            }
            continue;
        }
        const SdpSchurTables::Block& table = tables.blocks[size_t(k)];
        const size_t at = indexIn(table, *rec);
        if (rec->isSparse) {
            // c's own record and the later sparse-method records of the block.
            const double* pt = rowsOfP.of(k);
            const EntrySpan mine = spanIn(table, at);
            auto from = std::lower_bound(table.sparse.begin(), table.sparse.end(), int32_t(at));
            const auto end = diagonalOnly ? from + 1 : table.sparse.end();
            for (; from != end; ++from) {
                const EntrySpan theirs = spanIn(table, size_t(*from));
                // trace(A P B Q) = trace(B P A Q): the record with fewer entries drives the
                // outer loop, so that the inner one walks rows of P and Q once per outer entry
                // (a record of many entries against one of few would read P and Q down their
                // columns, one cache line per term).
                double v;
                if (table.factorSign[at] != 0.0 && table.factorSign[size_t(*from)] != 0.0 &&
                    (mine.count > 1 || theirs.count > 1))
                    v = squarePair(table, at, size_t(*from), pt, qb.data, n);
                else if (mine.count == 1 && theirs.count == 1)
                    v = singlePair(mine, theirs, pt, qb.data, n);
                else if (theirs.count < mine.count)
                    v = sparsePair(theirs, mine, pt, qb.data, n);
                else
                    v = sparsePair(mine, theirs, pt, qb.data, n);
                put(table.info[size_t(*from)].constraint, v);
            }
            continue;
        }
        if (rec->lowRankFlag) {
            // Every partner that is not low-rank, and the low-rank ones from c on.
            const LowRankFactors f =
                formLowRankFactors(*rec, pb.data, qb.data, scratch.lowRankSpace(thread), w, t, n, !diagonalOnly);
            if (diagonalOnly) {
                put(c, lowRankPair(*rec, f, *rec, n));
                continue;
            }
            for (size_t q = 0; q < table.records.size(); ++q) {
                const SdpConstraintBlock& p = *table.records[q];
                if (!p.lowRankFlag)
                    put(p.constraintIndex, entrySumIn(table, q, t));
                else if (p.constraintIndex >= c)
                    put(p.constraintIndex, lowRankPair(*rec, f, p, n));
            }
            continue;
        }
        const double* sums = formProduct(*rec, pb.data, qb.data, w, t, scratch.marks(thread), n);
        if (diagonalOnly) {
            put(c, entrySumIn(table, at, sums));
            continue;
        }
        entrySumsOfBlock(
            table, sums,
            [&](const SdpSchurTables::Block::Info& r) {
                return !r.lowRank && (r.isSparse || r.entryCount < rec->entryCount ||
                                      (r.entryCount == rec->entryCount && r.constraint >= c));
            },
            put);
    }
}

// The rows 1..rows on the loop threads, in chunks of 64 (static or dynamic schedule);
// body(thread, c) per row.
template <class Body>
void forEachRow(int32_t rows, int32_t loopThreads, bool dynamic, Body&& body) {
    if (dynamic) {
#pragma omp parallel for schedule(dynamic, 64) num_threads(loopThreads) if (loopThreads > 1 && rows > 1)
        for (int32_t c = 1; c <= rows; ++c) body(omp_get_thread_num(), c);
    } else {
#pragma omp parallel for schedule(static, 64) num_threads(loopThreads) if (loopThreads > 1 && rows > 1)
        for (int32_t c = 1; c <= rows; ++c) body(omp_get_thread_num(), c);
    }
}

// Leading n x n of a column-major array cleared; the strict lower triangle folded into the
// upper one (S(r, c) += S(c, r) for r < c). Row c of M accumulates its values down column c
// (position (s, c) for partner s), a contiguous walk; the fold adds the two partial sums of
// each pair whichever triangle holds which, so the upper triangle ends the same.
void clearLeading(double* S, int32_t n, int32_t ld) {
#pragma omp parallel for schedule(dynamic, 64) if (n > 64)
    for (int32_t c = 0; c < n; ++c) std::fill_n(S + int64_t(c) * ld, n, 0.0);
}
// mirror: the sum goes to both triangles, which leaves the lower one the copy of the upper
// that the factorisation keeps; each pair of tiles is folded and then copied back while both
// are in cache, instead of a second pass over the matrix.
void foldLowerIntoUpper(double* S, int32_t n, int32_t ld, bool mirror = false) {
    // Tiles of 64 columns, each folded tile by tile, so that the transposed reads stay in cache.
    constexpr int32_t kTile = 64;
#pragma omp parallel for schedule(dynamic, 1) if (n > kTile)
    for (int32_t c0 = 0; c0 < n; c0 += kTile) {
        const int32_t cEnd = std::min(n, c0 + kTile);
        for (int32_t r0 = 0; r0 < cEnd; r0 += kTile) {
            const int32_t rEnd = std::min(cEnd, r0 + kTile);
            for (int32_t c = std::max(c0, r0 + 1); c < cEnd; ++c) {
                double* column = S + int64_t(c) * ld;
                for (int32_t r = r0; r < std::min(c, rEnd); ++r) column[r] += S[int64_t(r) * ld + c];
            }
            if (!mirror) continue;
            // The lower tile (rows c0..cEnd, columns r0..rEnd) from the upper one, by columns.
            for (int32_t r = r0; r < rEnd; ++r) {
                double* column = S + int64_t(r) * ld;
                for (int32_t c = std::max(c0, r + 1); c < cEnd; ++c) column[c] = S[int64_t(c) * ld + r];
            }
        }
    }
}

// The lock of one call: it guards the appends to the row lists.
class CallLock {
public:
    CallLock() { omp_init_lock(&lock_); }
    ~CallLock() { omp_destroy_lock(&lock_); }
    CallLock(const CallLock&) = delete;
    CallLock& operator=(const CallLock&) = delete;
    template <class Body>
    void run(Body&& body) {
        omp_set_lock(&lock_);
        body();
        omp_unset_lock(&lock_);
    }

private:
    omp_lock_t lock_;
};

// (index, value) pairs of one row, appended under the call's lock.
using PairList = std::vector<std::pair<int32_t, double>>;

void stableSortByIndex(PairList& list) {
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

// The checksum term of the stored position (major i, minor h), 0-based.
inline double checksumTerm(int32_t i, int32_t h, int32_t ld) {
    double term = double(h + 1) * ld + double(i + 1);
    if (h != i) term += double(i + 1) * ld + double(h + 1);
    return term;
}

// The shared body of the two pattern routines: coupled(a, b, dense) decides a pair of
// records of one block.
template <class Coupled>
int buildPattern(int32_t m, int32_t ld, SdpConstraintBlock* const* lists, const SdpBlockStructure& layout,
                 TvxMatCmp& S, int64_t& fullCount, double& checksum, int32_t threads, int32_t serialLoop,
                 Coupled&& coupled) {
    return ipsStatusOf([&] {
        std::vector<std::vector<int32_t>> rows(static_cast<size_t>(std::max(m, 0)));
        {
            const SchurThreads team(threads, serialLoop);
            forEachRow(m, team.loop, false, [&](int32_t, int32_t c) {
                std::vector<int32_t>& list = rows[size_t(c) - 1];
                for (const SdpConstraintBlock* rec = lists[c]; rec; rec = rec->next) {
                    const bool dense = isDenseBlock(layout.blocks[rec->blockIndex], __LINE__);
                    for (const SdpConstraintBlock* r = rec; r; r = r->sameBlockNext)
                        if (coupled(*rec, *r, dense)) list.push_back(r->constraintIndex - 1);
                }
            });
            for (int32_t c = 0; c < m; ++c) {
                std::vector<int32_t>& list = rows[size_t(c)];
                if (std::find(list.begin(), list.end(), c) == list.end()) list.push_back(c);
            }
#pragma omp parallel for schedule(dynamic, 64) num_threads(team.loop) if (team.loop > 1 && m > 64)
            for (int32_t c = 0; c < m; ++c) {
                std::vector<int32_t>& list = rows[size_t(c)];
                std::sort(list.begin(), list.end());
                list.erase(std::unique(list.begin(), list.end()), list.end());
            }
        }
        int64_t nnz = 0;
        for (const auto& list : rows) nnz += int64_t(list.size());
        if (nnz > INT32_MAX) schurFault(__LINE__, -2);
        S.orientation = 1;
        if (const int code = S.resize(m, m, int32_t(nnz))) schurFault(__LINE__, code);
        double sum = 0.0;
        int32_t at = 0;
        if (m > 0) S.starts[0] = 0;
        for (int32_t c = 0; c < m; ++c) {
            for (const int32_t h : rows[size_t(c)]) {
                S.indices[at] = h;
                S.values[at] = 0.0;
                ++at;
                sum += checksumTerm(c, h, ld);
            }
            S.starts[c + 1] = at;
        }
        fullCount = 2 * nnz - m;
        checksum = sum;
        return 0;
    });
}

// True as soon as the running sum of a(i) b(j) over the common positions of two sorted
// diagonal records is not zero (a NaN counts as not zero).
bool diagonalCoupled(const SdpConstraintBlock& A, const SdpConstraintBlock& B) {
    double sum = 0.0;
    return forCommonPositions(A, B, [&](int32_t, double a, double b) {
        sum += a * b;
        return sum != 0.0;
    });
}

}  // namespace

std::unique_ptr<SdpSchurTables> sdpScBuildTables(const SdpBlockStructure& layout,
                                                 SdpConstraintBlock* const* blockLists) {
    auto tables = std::make_unique<SdpSchurTables>();
    tables->blockLists = blockLists;
    tables->blocks.resize(size_t(std::max(layout.blockCount, 0)) + 1);
    for (int32_t k = 1; k <= layout.blockCount; ++k) {
        const SdpDataBlock& b = layout.blocks[k];
        if (b.kind != SdpBlockKind::Dense || !blockLists) continue;
        const int64_t n = b.order;
        SdpSchurTables::Block& table = tables->blocks[size_t(k)];
        // Sized once from the records: the positions are held exactly once, with no room to
        // grow into and no copy while growing.
        size_t records = 0, entries = 0, sparse = 0;
        for (const SdpConstraintBlock* r = blockLists[k]; r; r = r->sameBlockNext) {
            ++records;
            entries += size_t(std::max(r->entryCount, 0));
            if (r->isSparse) ++sparse;
        }
        table.records.reserve(records);
        table.info.reserve(records);
        table.starts.reserve(records + 1);
        table.factorStarts.reserve(records + 1);
        table.factorSign.reserve(records);
        table.sparse.reserve(sparse);
        table.positions.reserve(entries);
        for (const SdpConstraintBlock* r = blockLists[k]; r; r = r->sameBlockNext) {
            if (r->isSparse) table.sparse.push_back(int32_t(table.records.size()));
            table.records.push_back(r);
            table.info.push_back({r->constraintIndex, r->entryCount, r->isSparse != 0, r->lowRankFlag != 0});
            table.starts.push_back(int64_t(table.positions.size()));
            for (int32_t e = 1; e <= r->entryCount; ++e)
                table.positions.push_back(int64_t(r->cols[e] - 1) * n + (r->rows[e] - 1));
        }
        table.starts.push_back(int64_t(table.positions.size()));
        for (size_t q = 0; q < table.records.size(); ++q) {
            table.factorStarts.push_back(int64_t(table.factorIndex.size()));
            table.factorSign.push_back(appendSquareFactor(spanIn(table, q), table.factorIndex, table.factorValue));
        }
        table.factorStarts.push_back(int64_t(table.factorIndex.size()));
        table.factorIndex.shrink_to_fit();
        table.factorValue.shrink_to_fit();
    }
    return tables;
}

int sdpScPatternIpm(int32_t m, int32_t ld, SdpConstraintBlock* const* lists, const SdpBlockStructure& layout,
                    TvxMatCmp& S, int64_t& fullCount, double& checksum, int32_t threads, int32_t serialLoop) {
    return buildPattern(m, ld, lists, layout, S, fullCount, checksum, threads, serialLoop,
                        [](const SdpConstraintBlock& a, const SdpConstraintBlock& b, bool dense) {
                            if (!dense) return diagonalCoupled(a, b);
                            double sum = 0.0;
                            for (int32_t x = 1; x <= a.entryCount; ++x)
                                for (int32_t y = 1; y <= b.entryCount; ++y) {
                                    sum += a.values[x] * b.values[y];
                                    if (sum != 0.0) return true;
                                }
                            return false;
                        });
}

int sdpScPatternAlm(int32_t m, int32_t ld, SdpConstraintBlock* const* lists, SdpBlockStructure& layout,
                    TvxMatCmp& S, int64_t& fullCount, double& checksum, int32_t threads, int32_t serialLoop) {
    const int cleared = ipsStatusOf([&] {
        sdpMatZero(layout);
        return 0;
    });
    if (cleared != 0) return cleared;
    return buildPattern(m, ld, lists, layout, S, fullCount, checksum, threads, serialLoop,
                        [](const SdpConstraintBlock& a, const SdpConstraintBlock& b, bool dense) {
                            if (!dense) return diagonalCoupled(a, b);
                            double sum = 0.0;
                            for (int32_t x = 1; x <= a.entryCount; ++x)
                                for (int32_t y = 1; y <= b.entryCount && b.rows[y] <= a.rows[x]; ++y) {
                                    if (b.rows[y] != a.rows[x] || b.cols[y] != a.cols[x]) continue;
                                    sum += a.values[x] * b.values[y];
                                    if (sum != 0.0) return true;
                                }
                            return false;
                        });
}

int sdpScAssembleDiagonal(int32_t m, int32_t ld, SdpConstraintBlock* const* lists,
                          SdpConstraintBlock* const* blockLists, const SdpBlockStructure& P,
                          const SdpBlockStructure& Q, int32_t sparse, double* denseS, TvxMatCmp* sparseS,
                          SdpBlockStructure& work1, SdpBlockStructure& work2, int32_t threads, int32_t serialLoop,
                          const SdpSchurTables* tables, SdpBlockStructure* rowsRoom) {
    return ipsStatusOf([&] {
        if (sparse) {
            std::fill_n(sparseS->values, sparseS->nnz, 0.0);
        } else {
            for (int32_t i = 0; i < m; ++i) denseS[int64_t(i) * ld + i] = 0.0;
        }
        const SchurThreads team(threads, serialLoop);
        RowScratch scratch(work1, work2, team.loop);
        scratch.prepareLowRank(m, lists);
        const RowsOfP rowsOfP(P, rowsRoom);
        const CallTables callTables(tables, P, blockLists);
        forEachRow(m, team.loop, false, [&](int32_t thread, int32_t c) {
            assembleRow(c, lists, P, rowsOfP, callTables.get(), Q, scratch, thread, true,
                        [&](int32_t, double v) {
                            if (sparse)
                                sparseS->values[sparseS->starts[c - 1]] += v;
                            else
                                denseS[int64_t(c - 1) * ld + (c - 1)] += v;
                        });
        });
        return 0;
    });
}

int sdpScAssemble(int32_t m, int32_t ld, SdpConstraintBlock* const* lists, SdpConstraintBlock* const* blockLists,
                  const SdpBlockStructure& P, const SdpBlockStructure& Q, int32_t sparse, double* denseS,
                  TvxMatCmp* sparseS, SdpBlockStructure& work1, SdpBlockStructure& work2, int32_t threads,
                  int32_t serialLoop, const SdpSchurTables* tables, SdpBlockStructure* rowsRoom) {
    if (sparse > 0 && sparseS->isDiagonal())
        return sdpScAssembleDiagonal(m, ld, lists, blockLists, P, Q, sparse, denseS, sparseS, work1, work2, threads,
                                     serialLoop, tables, rowsRoom);
    const SchurThreads team(threads, serialLoop);
    RowScratch scratch(work1, work2, team.loop);
    scratch.prepareLowRank(m, lists);
    const RowsOfP rowsOfP(P, rowsRoom);
    const CallTables callTables(tables, P, blockLists);
    if (!sparse) {
        clearLeading(denseS, m, ld);
        forEachRow(m, team.loop, false, [&](int32_t thread, int32_t c) {
            assembleRow(c, lists, P, rowsOfP, callTables.get(), Q, scratch, thread, false,
                        [&](int32_t s, double v) { denseS[int64_t(c - 1) * ld + (s - 1)] += v; });
        });
        foldLowerIntoUpper(denseS, m, ld, true);
        return 0;
    }
    // Sparse: a dense accumulator per thread gathered into row c's stored values and cleared
    // at exactly those positions; values for earlier rows wait in their row's list.
    TvxMatCmp& S = *sparseS;
    std::fill_n(S.values, S.nnz, 0.0);
    const int64_t width = std::max(m, 1);
    std::vector<AlignedArray<double>> rowBuffers;
    for (int32_t t = 0; t <= team.loop; ++t) {
        double* a = ipsAllocArray<double>(width);
        if (!a) schurFault(__LINE__, -2);
        std::fill_n(a, width, 0.0);
        rowBuffers.emplace_back(a);
    }
    const double* zeros = rowBuffers[size_t(team.loop)].get();
    std::vector<PairList> pending(static_cast<size_t>(std::max(m, 0)));
    CallLock lock;
    forEachRow(m, team.loop, false, [&](int32_t thread, int32_t c) {
        double* acc = rowBuffers[size_t(thread)].get();
        assembleRow(c, lists, P, rowsOfP, callTables.get(), Q, scratch, thread, false,
                    [&](int32_t s, double v) {
                        if (s >= c) {
                            acc[s - 1] += v;
                        } else {
                            lock.run([&] { pending[size_t(s) - 1].emplace_back(c - 1, v); });
                        }
                    });
        const int32_t begin = S.starts[c - 1], count = S.starts[c] - begin;
        if (count > 0) {
            sparseGather(count, acc, S.values + begin, S.indices + begin);
            sparseScatter(count, zeros, S.indices + begin, acc);
        }
    });
    for (int32_t s = 0; s < m; ++s) {
        PairList& list = pending[size_t(s)];
        if (list.empty()) continue;
        stableSortByIndex(list);
        const int32_t begin = S.starts[s], end = S.starts[s + 1];
        int32_t at = begin;
        for (const auto& [column, value] : list) {
            while (at < end && S.indices[at] < column) ++at;
            if (at == end || S.indices[at] != column) schurFault(__LINE__);
            S.values[at] += value;
        }
    }
    return 0;
}

int sdpScAssembleSelfDual(int32_t b, int32_t ld, SdpConstraintBlock* const* lists,
                          SdpConstraintBlock* const* blockLists, const SdpBlockStructure& P,
                          const SdpBlockStructure& Q, double den, double num, int32_t mode, double e, double* denseS,
                          TvxMatCmp* sparseS, SdpBlockStructure& work1, SdpBlockStructure& work2, int64_t& nnzOut,
                          double& checksumOut, int32_t threads, int32_t serialLoop, const SdpSchurTables* tables) {
    const SchurThreads team(threads, serialLoop);
    RowScratch scratch(work1, work2, team.loop);
    scratch.prepareLowRank(b, lists);
    const RowsOfP rowsOfP(P, nullptr);
    const CallTables callTables(tables, P, blockLists);
    const double corner = num / den + e;
    if (mode < 2) {
        clearLeading(denseS, b, ld);
        forEachRow(b, team.loop, true, [&](int32_t thread, int32_t c) {
            assembleRow(c, lists, P, rowsOfP, callTables.get(), Q, scratch, thread, false,
                        [&](int32_t s, double v) { denseS[int64_t(c - 1) * ld + (s - 1)] += v; });
        });
        foldLowerIntoUpper(denseS, b, ld);
        if (b > 0) denseS[int64_t(b - 1) * ld + (b - 1)] += corner;
        std::vector<int64_t> counts(size_t(team.loop), 0);
        std::vector<double> sums(size_t(team.loop), 0.0);
        // By columns j of the upper triangle, read down each column; the checksum terms are
        // integers well inside the exact range of a double, so their order does not matter.
        forEachRow(b, team.loop, true, [&](int32_t thread, int32_t j) {
            const double x = double(ld);
            const double* column = denseS + int64_t(j - 1) * ld;
            int64_t count = 0;
            double sum = 0.0;
            for (int32_t i = 1; i < j; ++i) {
                const double v = column[i - 1];
                if (v != 0.0 || std::isnan(v)) {
                    count += 2;
                    sum += (x * j + i) + (x * i + j);
                }
            }
            if (column[j - 1] != 0.0 || std::isnan(column[j - 1])) {
                count += 1;
                sum += x * j + j;
            }
            counts[size_t(thread)] += count;
            sums[size_t(thread)] += sum;
        });
        nnzOut = 0;
        for (const int64_t c : counts) nnzOut += c;
        checksumOut = vectorSum(int32_t(sums.size()), sums.data());
        return 0;
    }
    std::vector<PairList> rows(static_cast<size_t>(std::max(b, 0)));
    CallLock lock;
    forEachRow(b, team.loop, true, [&](int32_t thread, int32_t c) {
        assembleRow(c, lists, P, rowsOfP, callTables.get(), Q, scratch, thread, false,
                    [&](int32_t s, double v) {
                        lock.run([&] {
                            if (s >= c)
                                rows[size_t(c) - 1].emplace_back(s - 1, v);
                            else
                                rows[size_t(s) - 1].emplace_back(c - 1, v);
                        });
                    });
    });
    for (int32_t c = 0; c < b; ++c) {
        PairList& list = rows[size_t(c)];
        const bool hasDiagonal = std::any_of(list.begin(), list.end(), [&](const auto& p) { return p.first == c; });
        if (!hasDiagonal) list.emplace_back(c, 0.0);
    }
    if (b > 0)
        for (auto& p : rows[size_t(b) - 1])
            if (p.first == b - 1) {
                p.second += corner;
                break;
            }
#pragma omp parallel for schedule(dynamic, 64) num_threads(team.loop) if (team.loop > 1 && b > 64)
    for (int32_t c = 0; c < b; ++c) stableSortByIndex(rows[size_t(c)]);
    constexpr double kMerged = 1e99;
    int64_t count = 0;
    for (PairList& list : rows) {
        size_t first = 0;
        for (size_t k = 1; k < list.size(); ++k) {
            if (list[k].first == list[first].first) {
                list[first].second += list[k].second;
                list[k].second = kMerged;
            } else {
                first = k;
            }
        }
        for (const auto& p : list) count += p.second != kMerged ? 1 : 0;
    }
    if (count > INT32_MAX) schurFault(__LINE__, -2);
    TvxMatCmp& S = *sparseS;
    S.orientation = 1;
    if (const int code = S.resize(b, b, int32_t(count))) schurFault(__LINE__, code);
    int32_t at = 0;
    double sum = 0.0;
    if (b > 0) S.starts[0] = 0;
    for (int32_t c = 0; c < b; ++c) {
        for (const auto& [index, value] : rows[size_t(c)]) {
            if (value == kMerged) continue;
            S.indices[at] = index;
            S.values[at] = value;
            ++at;
            sum += checksumTerm(c, index, ld);
        }
        S.starts[c + 1] = at;
    }
    nnzOut = count;
    checksumOut = sum;
    return 0;
}

}  // namespace Tarvo

// The normal-matrix product C = A diag(D) Aᵀ of the framework's sparse matrix: the pattern of
// one triangle of C (three variants) and its values for new weights (serial, parallel and
// scanning), with the pattern union and position map used beside them.
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <unordered_set>
#include <vector>

#include "ipm/algebra/IpsObjects.h"
#include "ipm/algebra/MathLibrary.h"
#include "ipm/algebra/TvxMatCmp.h"

namespace Tarvo {
namespace {

inline constexpr const char* kTvxAlgebraUnit = "src/Ips/Util/Algebra/TvxAlgebra";
// Pieces of the parallel product per thread: enough that a thread slowed down (or waiting
// for a processor) leaves its share to the others, few enough that claiming them costs
// nothing.
constexpr int32_t kPiecesPerThread = 8;
constexpr int32_t kVectorPathMinimum = 100;  // longer rows of A take the vector routines

[[noreturn]] void algebraFault(int line, int code) { ipsFatal(kTvxAlgebraUnit, line, code); }

// Position of the first entry of column k of a (rows ascending) whose row is at least i.
int32_t firstRowAtLeast(const TvxMatCmp& a, int32_t k, int32_t i) {
    int32_t q = a.starts[k];
    const int32_t end = a.starts[k + 1];
    while (q < end && a.indices[q] < i) ++q;
    return q;
}

// The minor indices of C row by row into a growing array, then installed into C with zero
// values. The capacity starts at max(m, min(0.005 m², 5 m)) and grows before a row that might
// not fit by max(m, (m - i) entries / i).
class PatternBuilder {
public:
    PatternBuilder(TvxMatCmp& c, int32_t m) : c_(c), m_(m) {
        const int code = c.resize(m, m, 0);
        if (code != 0) algebraFault(__LINE__, code);
        ipsAlignedFree(c.indices);
        ipsAlignedFree(c.values);
        c.indices = nullptr;
        c.values = nullptr;
        c.nnz = 0;
        if (m > 0) c.starts[0] = 0;
        const double mm = double(m);
        capacity_ = std::max<int64_t>(m, int64_t(std::min(0.005 * mm * mm, 5.0 * mm)));
        indices_ = ipsAllocArray<int32_t>(capacity_);
        if (!indices_) algebraFault(__LINE__, -2);
    }
    ~PatternBuilder() { ipsAlignedFree(indices_); }

    // Room for the m entries row i may add at most.
    void beginRow(int32_t i) {
        if (capacity_ >= count_ + m_) return;
        const int64_t grow = std::max<int64_t>(m_, i > 0 ? (int64_t(m_) - i) * count_ / i : m_);
        const int64_t wanted = std::min<int64_t>(capacity_ + grow, 2147483647);
        if (wanted < count_ + m_) algebraFault(__LINE__, -2);  // C would not fit 32-bit counts
        int32_t* grown = ipsReallocArray(indices_, wanted);
        if (!grown) algebraFault(__LINE__, -2);
        indices_ = grown;
        capacity_ = wanted;
    }
    void append(int32_t row) { indices_[count_++] = row; }
    void endRow(int32_t i) { c_.starts[i + 1] = int32_t(count_); }

    // Shrinks the array to the entries and gives C zero values.
    void finish() {
        int32_t* shrunk = ipsReallocArray(indices_, count_);
        if (!shrunk) algebraFault(__LINE__, -2);
        indices_ = shrunk;
        double* values = ipsAllocArray<double>(count_);
        if (!values) algebraFault(__LINE__, -2);
        std::fill_n(values, count_, 0.0);
        c_.indices = indices_;
        c_.values = values;
        c_.nnz = int32_t(count_);
        indices_ = nullptr;
    }

private:
    TvxMatCmp& c_;
    int32_t m_;
    int64_t capacity_ = 0;
    int64_t count_ = 0;
    int32_t* indices_ = nullptr;
};

// Rows i..last of work that hold a positive mark form the row's pattern; they are cleared as
// they are taken.
void collectMarked(PatternBuilder& builder, double* work, int32_t i, int32_t last) {
    for (int32_t r = i; r <= last; ++r)
        if (work[r] > 0.0) {
            builder.append(r);
            work[r] = 0.0;
        }
}

bool flagged(const int32_t* flags, int32_t i) { return flags && flags[i] == 1; }
bool skipped(const int32_t* skip, int32_t k) { return skip && skip[k] == 1; }

void zeroSkipCounts(TvxMatCmp* skipCounts, const TvxMatCmp& at) {
    if (skipCounts) std::fill_n(skipCounts->indices, at.starts[at.cols], 0);
}

}  // namespace

TvxMatCmpProxy::TvxMatCmpProxy(const TvxMatCmp& columns) : TvxMatCmp(columns.owner) {
    rows = columns.cols;
    cols = columns.rows;
    nnz = columns.nnz;
    starts = columns.starts;
    indices = columns.indices;
    values = columns.values;
    orientation = 0;
}

TvxMatCmpProxy::~TvxMatCmpProxy() {
    starts = nullptr;
    indices = nullptr;
    values = nullptr;
    rows = cols = nnz = 0;
}

// ---- Pattern ----------------------------------------------------------------------------

void TvxMatCmp::multiplyADAt(const TvxMatCmp* at, TvxMatCmp& c, double* work, const double* marks,
                             const int32_t* diagonalFlags, int32_t marked, const int32_t* skip,
                             TvxMatCmp* skipCounts) const {
    if (orientation != 1) algebraFault(__LINE__, -1);
    // Without a transpose, or with one by rows, the scanning variant walks A's columns itself.
    if (!at || at->orientation == 0) return patternADAtScanned(c, work, marks, diagonalFlags);
    if (at->orientation != 1) algebraFault(__LINE__, -1);
    if (marked != 0) return patternADAtMarked(*at, c, work, marks, diagonalFlags, skip, skipCounts);
    patternADAtHashed(*at, c, diagonalFlags, skip, skipCounts);
}

void TvxMatCmp::patternADAtMarked(const TvxMatCmp& at, TvxMatCmp& c, double* work, const double* marks,
                                  const int32_t* diagonalFlags, const int32_t* skip, TvxMatCmp* skipCounts) const {
    const int32_t m = rows;
    PatternBuilder builder(c, m);
    std::fill_n(work, std::max(m, 0), 0.0);
    zeroSkipCounts(skipCounts, at);
    for (int32_t i = 0; i < m; ++i) {
        builder.beginRow(i);
        int32_t last = i;
        for (int32_t p = at.starts[i]; p < at.starts[i + 1]; ++p) {
            const int32_t k = at.indices[p];
            if (skipped(skip, k)) continue;
            const int32_t q = firstRowAtLeast(*this, k, i), end = starts[k + 1];
            if (skipCounts) skipCounts->indices[p] = q - starts[k];
            sparseAxpy(end - q, 1.0, marks, indices + q, work);
            if (end > q) last = std::max(last, indices[end - 1]);
        }
        if (flagged(diagonalFlags, i)) work[i] += 1.0;
        collectMarked(builder, work, i, last);
        builder.endRow(i);
    }
    builder.finish();
}

void TvxMatCmp::patternADAtHashed(const TvxMatCmp& at, TvxMatCmp& c, const int32_t* diagonalFlags,
                                  const int32_t* skip, TvxMatCmp* skipCounts) const {
    const int32_t m = rows;
    PatternBuilder builder(c, m);
    zeroSkipCounts(skipCounts, at);
    std::unordered_set<int32_t> rowSet(8);
    rowSet.max_load_factor(1.0f);
    std::vector<int32_t> sorted;
    for (int32_t i = 0; i < m; ++i) {
        builder.beginRow(i);
        rowSet.clear();
        for (int32_t p = at.starts[i]; p < at.starts[i + 1]; ++p) {
            const int32_t k = at.indices[p];
            if (skipped(skip, k)) continue;
            const int32_t q = firstRowAtLeast(*this, k, i);
            if (skipCounts) skipCounts->indices[p] = q - starts[k];
            rowSet.insert(indices + q, indices + starts[k + 1]);
        }
        if (flagged(diagonalFlags, i)) rowSet.insert(i);
        sorted.assign(rowSet.begin(), rowSet.end());
        std::sort(sorted.begin(), sorted.end());
        for (int32_t r : sorted) builder.append(r);
        builder.endRow(i);
    }
    builder.finish();
}

void TvxMatCmp::patternADAtScanned(TvxMatCmp& c, double* work, const double* marks,
                                   const int32_t* diagonalFlags) const {
    const int32_t m = rows, n = cols;
    PatternBuilder builder(c, m);
    std::fill_n(work, std::max(m, 0), 0.0);
    // One cursor per column: the first entry whose row is not below the current row.
    AlignedArray<int32_t> cursor(ipsAllocArray<int32_t>(n));
    if (!cursor) algebraFault(__LINE__, -2);
    std::copy_n(starts, std::max(n, 0), cursor.get());
    for (int32_t i = 0; i < m; ++i) {
        builder.beginRow(i);
        int32_t last = i;
        for (int32_t k = 0; k < n; ++k) {
            int32_t& q = cursor[k];
            const int32_t end = starts[k + 1];
            while (q < end && indices[q] < i) ++q;
            if (q == end || indices[q] != i) continue;
            sparseAxpy(end - q, 1.0, marks, indices + q, work);
            last = std::max(last, indices[end - 1]);
        }
        if (flagged(diagonalFlags, i)) work[i] += 1.0;
        collectMarked(builder, work, i, last);
        builder.endRow(i);
    }
    builder.finish();
}

// ---- Values -----------------------------------------------------------------------------

namespace {

// Row i of C: the weighted row of A scattered, the columns of A it touches accumulated into
// work from row i on (or whole with lowerOnly 0), gathered at C's pattern and cleared.
struct AdatRow {
    const TvxMatCmp& a;
    const TvxMatCmp& at;
    TvxMatCmp& c;
    const double* d;
    const double* zeros;
    const int32_t* skip;
    const TvxMatCmp* skipCounts;
    int32_t lowerOnly;

    void operator()(int32_t i, double* work, double* scattered, double* compact, bool vectorPath) const {
        const int32_t p0 = at.starts[i], k = at.starts[i + 1] - p0;
        const int32_t c0 = c.starts[i], length = c.starts[i + 1] - c0;
        if (k == 0) {
            std::fill_n(c.values + c0, length, 0.0);
            return;
        }
        const int32_t* columns = at.indices + p0;
        if (vectorPath) {
            vecPackIndexed(k, d, columns, compact);
            vecMul(k, compact, at.values + p0, compact);
            vecUnpackIndexed(k, compact, scattered, columns);
        } else {
            for (int32_t t = 0; t < k; ++t) scattered[columns[t]] = d[columns[t]] * at.values[p0 + t];
        }
        const int32_t m = a.rows;
        for (int32_t t = 0; t < k; ++t) {
            const int32_t j = columns[t];
            const double x = scattered[j];
            if (x == 0.0 || skipped(skip, j)) continue;  // a NaN weight is added
            const int32_t begin = a.starts[j], end = a.starts[j + 1];
            if (begin == end) continue;
            int32_t q = begin;
            if (lowerOnly) q = skipCounts ? begin + skipCounts->indices[p0 + t] : firstRowAtLeast(a, j, i);
            if (end - begin == m) {
                // A full column holds the rows 0 .. m-1 in order: a dense axpy.
                double* target = work + (q - begin);
                const double* source = a.values + q;
                for (int32_t r = 0; r < end - q; ++r) target[r] += x * source[r];
            } else {
                sparseAxpy(end - q, x, a.values + q, a.indices + q, work);
            }
        }
        sparseGather(length, work, c.values + c0, c.indices + c0);
        sparseScatter(length, zeros, c.indices + c0, work);
    }
};


// The first row of piece p of `pieces` of rows 0 .. m-1: rows of equal work by the running
// sums rowWork (m + 1 entries), or equal numbers of rows without them.
int32_t pieceStart(int32_t p, int32_t pieces, int32_t m, const double* rowWork) {
    if (p <= 0) return 0;
    if (p >= pieces) return m;
    if (!rowWork) return int32_t(int64_t(m) * p / pieces);
    const double target = rowWork[m] * (double(p) / double(pieces));
    return int32_t(std::lower_bound(rowWork, rowWork + m, target) - rowWork);
}

}  // namespace

void TvxMatCmp::rowWorkADAt(const TvxMatCmp& at, const TvxMatCmp& c, const int32_t* skip,
                            const TvxMatCmp* skipCounts, int32_t lowerOnly, double* rowWork) const {
    if (orientation != 1 || at.orientation != 1) return;
    rowWork[0] = 0.0;
    for (int32_t i = 0; i < rows; ++i) {
        const int32_t p0 = at.starts[i], p1 = at.starts[i + 1];
        double w = double(p1 - p0) + 2.0 * double(c.starts[i + 1] - c.starts[i]);
        for (int32_t p = p0; p < p1; ++p) {
            const int32_t j = at.indices[p];
            if (skipped(skip, j)) continue;
            int32_t q = starts[j];
            if (lowerOnly) q = skipCounts ? q + skipCounts->indices[p] : firstRowAtLeast(*this, j, i);
            w += double(starts[j + 1] - q);
        }
        rowWork[i + 1] = rowWork[i] + w;
    }
}

void TvxMatCmp::multiplyADAtNumeric(const TvxMatCmp* at, TvxMatCmp& c, const double* d, const double* zeros,
                                    double* const* work, double* const* scattered, double* const* compact,
                                    int32_t threads, const int32_t* skip, const TvxMatCmp* skipCounts,
                                    int32_t lowerOnly, const double* rowWork) const {
    if (orientation != 1) return;
    if (at && at->orientation != 0 && at->orientation != 1) return;
    if (!at || at->orientation == 0) return valuesADAtScanned(c, d, zeros, work[0]);
    if (threads < 1)
        return valuesADAtSerial(*at, c, d, zeros, work[0], scattered[0], compact[0], skip, skipCounts, lowerOnly);
    valuesADAtParallel(*at, c, d, zeros, work, scattered, compact, threads, skip, skipCounts, lowerOnly, rowWork);
}

void TvxMatCmp::valuesADAtSerial(const TvxMatCmp& at, TvxMatCmp& c, const double* d, const double* zeros,
                                 double* work, double* scattered, double* compact, const int32_t* skip,
                                 const TvxMatCmp* skipCounts, int32_t lowerOnly) const {
    std::fill_n(work, std::max(rows, 0), 0.0);
    const AdatRow row{*this, at, c, d, zeros, skip, skipCounts, lowerOnly};
    for (int32_t i = 0; i < rows; ++i) row(i, work, scattered, compact, true);
}

void TvxMatCmp::valuesADAtParallel(const TvxMatCmp& at, TvxMatCmp& c, const double* d, const double* zeros,
                                   double* const* work, double* const* scattered, double* const* compact,
                                   int32_t threads, const int32_t* skip, const TvxMatCmp* skipCounts,
                                   int32_t lowerOnly, const double* rowWork) const {
    const int32_t m = rows;
    for (int32_t t = 0; t < threads; ++t) std::fill_n(work[t], std::max(m, 0), 0.0);
    // Many OpenMP threads, BLAS single-threaded inside them (OpenBLAS runs on one thread
    // inside a parallel region); the caller's count comes back afterwards.
    const BlasThreadGuard team(threads);
    std::atomic<int> failure{0};
    std::atomic<int32_t> nextPiece{0};
    const AdatRow row{*this, at, c, d, zeros, skip, skipCounts, lowerOnly};
    const int32_t pieces = threads < 2 ? 1 : std::max(1, std::min(m, threads * kPiecesPerThread));
#pragma omp parallel num_threads(threads) if (threads > 1)
    {
        const int t = threads < 2 ? 0 : omp_get_thread_num();
        // Each thread claims the next piece until none is left or a row failed.
        for (int32_t p = nextPiece.fetch_add(1, std::memory_order_relaxed);
             p < pieces && failure.load(std::memory_order_relaxed) == 0;
             p = nextPiece.fetch_add(1, std::memory_order_relaxed)) {
            const int32_t end = pieceStart(p + 1, pieces, m, rowWork);
            const int code = ipsStatusOf([&] {
                for (int32_t i = pieceStart(p, pieces, m, rowWork); i < end; ++i)
                    row(i, work[t], scattered[t], compact[t], at.starts[i + 1] - at.starts[i] > kVectorPathMinimum);
                return 0;
            });
            if (code != 0) failure.store(code);
        }
    }
    if (const int code = failure.load()) throw TvxResult(code);
}

void TvxMatCmp::valuesADAtScanned(TvxMatCmp& c, const double* d, const double* zeros, double* work) const {
    const int32_t m = rows, n = cols;
    std::fill_n(work, std::max(m, 0), 0.0);
    AlignedArray<int32_t> cursor(ipsAllocArray<int32_t>(n));
    if (!cursor) algebraFault(__LINE__, -2);
    std::copy_n(starts, std::max(n, 0), cursor.get());
    for (int32_t i = 0; i < m; ++i) {
        for (int32_t j = 0; j < n; ++j) {
            int32_t& q = cursor[j];
            const int32_t end = starts[j + 1];
            while (q < end && indices[q] < i) ++q;
            if (q == end || indices[q] != i) continue;
            const double a = values[q];
            if (a != 1e99) sparseAxpy(end - q, a * d[j], values + q, indices + q, work);
        }
        const int32_t c0 = c.starts[i], length = c.starts[i + 1] - c0;
        sparseGather(length, work, c.values + c0, c.indices + c0);
        sparseScatter(length, zeros, c.indices + c0, work);
    }
}

// ---- Pattern union and position map ------------------------------------------------------

void TvxMatCmp::unionPattern(const TvxMatCmp& b, TvxMatCmp& c, const int32_t* diagonalFlags) const {
    const TvxMatCmp& a = *this;
    auto square = [](const TvxMatCmp& x) { return x.rows == x.cols && x.rows + x.cols > 0; };
    const bool diagonal = diagonalFlags && (square(a) || square(b));
    const bool aEmpty = a.rows == 0 && a.cols == 0, bEmpty = b.rows == 0 && b.cols == 0;
    if (aEmpty && !diagonal) {
        c.assign(b);
    } else if (bEmpty && !diagonal) {
        c.assign(a);
    } else {
        const int32_t dim = aEmpty ? b.rows : a.rows;
        const int code = c.resize(dim, dim, 0);
        if (code != 0) algebraFault(__LINE__, code);
        const int64_t capacity = int64_t(a.nnz) + b.nnz + (diagonal ? dim : 0);
        int32_t* merged = ipsAllocArray<int32_t>(capacity);
        if (!merged) algebraFault(__LINE__, -2);
        std::unordered_set<int32_t> rowSet(8);
        rowSet.max_load_factor(1.0f);
        std::vector<int32_t> sorted;
        int64_t count = 0;
        if (dim > 0) c.starts[0] = 0;
        for (int32_t i = 0; i < dim; ++i) {
            rowSet.clear();
            for (const TvxMatCmp* x : {&a, &b})
                if (i < x->majorCount()) rowSet.insert(x->indices + x->starts[i], x->indices + x->starts[i + 1]);
            if (diagonal && diagonalFlags[i] != 0) rowSet.insert(i);
            sorted.assign(rowSet.begin(), rowSet.end());
            std::sort(sorted.begin(), sorted.end());
            std::copy(sorted.begin(), sorted.end(), merged + count);
            count += int64_t(sorted.size());
            c.starts[i + 1] = int32_t(count);
        }
        int32_t* shrunk = ipsReallocArray(merged, count);
        double* values = shrunk ? ipsAllocArray<double>(count) : nullptr;
        if (!values) {
            ipsAlignedFree(shrunk ? shrunk : merged);
            algebraFault(__LINE__, -2);
        }
        ipsAlignedFree(c.indices);
        ipsAlignedFree(c.values);
        c.indices = shrunk;
        c.values = values;
        c.nnz = int32_t(count);
    }
    std::fill_n(c.values, c.nnz, 0.0);
}

void TvxMatCmp::mapPatternInto(const TvxMatCmp& q, int32_t* positions) const {
    const int32_t total = nnz, majors = std::min({rows, majorCount(), q.majorCount()});
    int32_t found = 0;
    for (int32_t j = 0; j < majors && found < total; ++j) {
        int32_t p = starts[j];
        const int32_t pEnd = starts[j + 1];
        for (int32_t s = q.starts[j]; s < q.starts[j + 1] && p < pEnd; ++s)
            if (q.indices[s] == indices[p]) {
                positions[p++] = s;
                ++found;
            }
    }
}

}  // namespace Tarvo

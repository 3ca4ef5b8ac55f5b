// The factorisation of one supernode of a real supernodal factor: assembly from the input,
// the updates of its descendants (in place when their rows form one run, else through the
// workspace and a scatter), the pre-elimination of pivots that failed before, the sign of a
// negative supernode, the dense Cholesky of the diagonal block (LAPACK or the library's kernel
// with pivot replacement), the acceptance rules with their raises of the shift, and the
// solve of the rows below the diagonal block.
#include <cblas.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <random>

#include "core/Lapack.h"
#include "core/OpenMpThreads.h"
#include "core/ThreadChoice.h"
#include "sparse/core/SparseDetail.h"
#include "sparse/factor/Factorize.h"

namespace Tarvo::quarn {

namespace {

// Column counts from which the scatters share their columns among threads, and the entries
// that each thread of a scatter's team must take over (a scatter moves an entry in about the
// time of a multiply-add of the BLAS calls, not less).
constexpr int32_t kParallelScatterColumns = 64;
constexpr int32_t kParallelScatterRows = 256;
constexpr int32_t kParallelScatterRowColumns = 8;
constexpr double kParallelScatterEntries = 262144;
// The LAPACK Cholesky takes diagonal blocks wider than this.
constexpr int32_t kLapackColumns = 128;
// Blocks this wide take it even after modified pivots.
constexpr int32_t kLapackAlwaysColumns = 1024;
// A failed LAPACK Cholesky without the fallback counts as this many replacements.
constexpr int32_t kLapackFailureCount = 1000000;

// Below this many multiply-adds an update, a triangular solve or a sign change is written out:
// the call, buffer and packing overhead of the BLAS would dominate it.
constexpr int64_t kSmallKernel = 4096;

constexpr int32_t kTile = kDenseTile;

int32_t tileCount(int32_t n) { return (n + kTile - 1) / kTile; }

// body(t) for the tiles t = 0 .. count-1, on a team handed them one by one or, for a team of
// one, in order on the calling thread.
template <class Body>
void forEachTile(int32_t count, int32_t threads, Body body) {
    if (threads <= 1 || count <= 1) {
        for (int32_t t = 0; t < count; ++t) body(t);
        return;
    }
#pragma omp parallel for schedule(dynamic, 1) num_threads(std::min(threads, count))
    for (int32_t t = 0; t < count; ++t) body(t);
}

// C := beta C + alpha A1 A2' on and below the diagonal of the ndrow2 columns of C (ndrow1
// rows; A1 the ndrow1 rows of A, A2 its first ndrow2 rows, ndcol columns), tile by tile: the
// diagonal square of a column tile by DSYRK, the rest of its rows by DGEMM, row tile by row
// tile.
void tiledUpdate(const double* A, int32_t lda, int32_t ndrow1, int32_t ndrow2, int32_t ndcol, double alpha,
                 double beta, double* C, int32_t ldc, int32_t threads) {
    const int32_t rowTiles = tileCount(ndrow1), columnTiles = tileCount(ndrow2);
    forEachTile(rowTiles * columnTiles, threads, [&](int32_t t) {
        const int32_t r = t / columnTiles, c = t % columnTiles;
        if (r < c) return;
        const int32_t j0 = c * kTile, j1 = std::min(ndrow2, j0 + kTile);
        int32_t r0 = r * kTile;
        const int32_t r1 = std::min(ndrow1, r0 + kTile);
        double* Cj = C + int64_t(j0) * ldc;
        if (r == c) {
            cblas_dsyrk(CblasColMajor, CblasLower, CblasNoTrans, j1 - j0, ndcol, alpha, A + j0, lda, beta, Cj + j0, ldc);
            r0 = j1;
        }
        if (r1 > r0)
            cblas_dgemm(CblasColMajor, CblasNoTrans, CblasTrans, r1 - r0, j1 - j0, ndcol, alpha, A + r0, lda, A + j0,
                        lda, beta, Cj + r0, ldc);
    });
}

// The lower Cholesky factor of the n x n square (leading dimension ld) in place, by column
// tiles: each diagonal tile by LAPACK, the rows below it by DTRSM and the trailing columns
// updated by tiledUpdate. 0, or the LAPACK info (> 0) of the first failing pivot.
int32_t tiledCholesky(double* a, int32_t n, int32_t ld, int32_t threads) {
    for (int32_t k0 = 0; k0 < n; k0 += kTile) {
        const int32_t k1 = std::min(n, k0 + kTile), w = k1 - k0;
        double* diagonal = a + k0 + int64_t(k0) * ld;
        if (const int info = lapack::potrf('L', w, diagonal, ld); info != 0) return info > 0 ? info + k0 : info;
        if (k1 == n) break;
        const int32_t rest = n - k1;
        double* panel = diagonal + w;
        forEachTile(tileCount(rest), threads, [&](int32_t t) {
            const int32_t r0 = t * kTile, rows = std::min(rest, r0 + kTile) - r0;
            cblas_dtrsm(CblasColMajor, CblasRight, CblasLower, CblasTrans, CblasNonUnit, rows, w, 1.0, diagonal, ld,
                        panel + r0, ld);
        });
        tiledUpdate(panel, ld, rest, rest, w, -1.0, 1.0, a + k1 + int64_t(k1) * ld, ld, threads);
    }
    return 0;
}

// B := B L^-T for the m x n block B and the lower triangle L (both leading dimension ld),
// by row tiles.
void tiledSolveBelow(const double* L, int32_t ld, int32_t m, int32_t n, double* B, int32_t threads) {
    forEachTile(tileCount(m), threads, [&](int32_t t) {
        const int32_t r0 = t * kTile, rows = std::min(m, r0 + kTile) - r0;
        cblas_dtrsm(CblasColMajor, CblasRight, CblasLower, CblasTrans, CblasNonUnit, rows, n, 1.0, L, ld, B + r0, ld);
    });
}

// C := beta C + alpha A1 A2' on and below the diagonal of the ndrow2 columns, where A1 holds
// ndrow1 rows of the descendant and A2 its first ndrow2 rows (the DSYRK and DGEMM pair).
void smallUpdate(const double* A, int32_t lda, int32_t ndrow1, int32_t ndrow2, int32_t ndcol, double alpha,
                 double beta, double* C, int32_t ldc) {
    for (int32_t j = 0; j < ndrow2; ++j) {
        double* c = C + int64_t(j) * ldc;
        if (beta == 0.0) std::fill(c + j, c + ndrow1, 0.0);
        for (int32_t k = 0; k < ndcol; ++k) {
            const double* a = A + int64_t(k) * lda;
            const double f = alpha * a[j];
            for (int32_t i = j; i < ndrow1; ++i) c[i] += f * a[i];
        }
    }
}

// block(map i, map j) += alpha A1(i,:) A2(j,:)' on and below the diagonal, straight into the
// block of s through the row positions: a small update needs neither the workspace nor the
// scatter that would follow it.
void smallScatterUpdate(const double* A, int32_t lda, int32_t ndrow1, int32_t ndrow2, int32_t ndcol, double alpha,
                        const int32_t* rows, const int32_t* rowMap, int32_t* relativeMap, double* block,
                        int32_t nsrow) {
    for (int32_t i = 0; i < ndrow1; ++i) relativeMap[i] = rowMap[rows[i]];
    for (int32_t j = 0; j < ndrow2; ++j) {
        double* target = block + int64_t(relativeMap[j]) * nsrow;
        for (int32_t k = 0; k < ndcol; ++k) {
            const double* a = A + int64_t(k) * lda;
            const double f = alpha * a[j];
            for (int32_t i = j; i < ndrow1; ++i) target[relativeMap[i]] += f * a[i];
        }
    }
}

// B := B L^-T for the m x n block B (leading dimension ld) and the lower triangle L (the
// DTRSM of the rows below a diagonal block).
void smallSolveBelow(const double* L, int32_t ld, int32_t m, int32_t n, double* B) {
    for (int32_t j = 0; j < n; ++j) {
        double* b = B + int64_t(j) * ld;
        for (int32_t k = 0; k < j; ++k) {
            const double ljk = L[j + int64_t(k) * ld];
            const double* bk = B + int64_t(k) * ld;
            for (int32_t i = 0; i < m; ++i) b[i] -= ljk * bk[i];
        }
        const double inverse = 1.0 / L[j + int64_t(j) * ld];
        for (int32_t i = 0; i < m; ++i) b[i] *= inverse;
    }
}

// x := f(x) atomically.
template <class T, class F>
void atomicUpdate(T& x, F f) {
    std::atomic_ref<T> ref(x);
    T seen = ref.load(std::memory_order_relaxed);
    while (!ref.compare_exchange_weak(seen, f(seen), std::memory_order_relaxed)) {
    }
}

// The rows of a descendant's update split into runs of consecutive positions in s; fills
// runList and returns the count (capacity reached: capacity).
int32_t rowRuns(const int32_t* rows, int32_t m, bool sContiguous, const int32_t* rowMap, int32_t capacity,
                int32_t* runList) {
    if (!sContiguous) return findRowRuns(rows, rowMap, m, capacity, runList);
    if (rows[m - 1] - rows[0] + 1 == m) {
        runList[1] = m;
        return 1;
    }
    int32_t count = 1;
    for (int32_t k = 1; k < m; ++k) {
        if (rows[k] - rows[k - 1] > 1) {
            if (++count == capacity) return count;
            runList[count - 1] = k;
        }
    }
    runList[count] = m;
    return count;
}

// The team of a kernel of `work` multiply-adds on the calling thread: one thread per
// parallelTileWork of it (0: the whole team), fewer when other programs hold the processors.
int32_t callerTeam(const Factor* L, double work) {
    if (L->parallelTileWork <= 0) return std::max(1, L->threadCount);
    return threadsToUse(work, L->parallelTileWork, L->threadCount);
}

// The multiply-adds of the update of descendant d (one triple of s's list).
double updateWork(const Factor* L, const int32_t* triple) {
    const int32_t d = triple[0], pdi1 = L->superRowPtr[d] + triple[1];
    const double ndcol = L->superCol[d + 1] - L->superCol[d];
    const double ndrow1 = L->superRowPtr[d + 1] - pdi1, ndrow2 = triple[2] - pdi1;
    return ndcol * ndrow2 * (2.0 * ndrow1 - ndrow2);
}

// Applies the update of descendant d (one triple of s's list) to the block of s.
void updateFromDescendant(int32_t s, const int32_t* triple, Factor* L, double* blockS, const SupernodeScratch& scratch,
                          bool sContiguous) {
    const int32_t d = triple[0], rel = triple[1], end = triple[2];
    const int32_t pdi = L->superRowPtr[d];
    const int32_t ndrow = L->superRowPtr[d + 1] - pdi;
    const int32_t ndcol = L->superCol[d + 1] - L->superCol[d];
    const int32_t pdi1 = pdi + rel;
    const int32_t ndrow1 = L->superRowPtr[d + 1] - pdi1;
    const int32_t ndrow2 = end - pdi1;
    const int32_t ndrow3 = ndrow1 - ndrow2;
    if (ndrow2 <= 0) return;
    const int32_t nsrow = L->superRowPtr[s + 1] - L->superRowPtr[s];
    const double* A = static_cast<const double*>(L->values) + L->superValPtr[d] + rel;
    const int32_t* rows = L->superRowIndex + pdi1;

    // Threads for the tiles and the scatter of this update: inside a level taken from the
    // budget; on the calling thread as many as the update's multiply-adds pay for, so that a
    // small update does not wake a team. The BLAS calls themselves run on one thread.
    const double work = double(ndcol) * ndrow2 * (double(ndrow2) + 2.0 * ndrow3);
    int32_t threads = scratch.inParallel ? 1 : callerTeam(L, work);
    if (scratch.inParallel) {
        const int32_t wanted = ndrow1 <= 64 ? 1 : ndrow1 <= 127 ? 2 : 4;
        std::atomic_ref<int32_t> budget(L->activeThreads);
        int32_t have = budget.load(std::memory_order_relaxed);
        do {
            threads = std::max(1, std::min(wanted, have));
        } while (!budget.compare_exchange_weak(have, have - threads, std::memory_order_relaxed));
    }
    // Nested regions open only where the run time would give them threads, the scatter's
    // only as many as its entries pay for.
    const int32_t team = !scratch.inParallel || omp_get_max_active_levels() > 1 ? threads : 1;
    const int32_t nested = threadsForWork(double(ndrow1) * ndrow2, kParallelScatterEntries, team);

    const bool small = int64_t(ndrow1) * ndrow2 * ndcol <= kSmallKernel;
    const int32_t runs = rowRuns(rows, ndrow1, sContiguous, scratch.rowMap, scratch.runCapacity, scratch.runList);
    const bool direct = runs == 1;
    const int32_t sign = L->superSignClass[size_t(d)];
    double* C;
    int32_t ldc;
    double alpha, beta;
    if (direct) {
        const int32_t p = scratch.rowMap[rows[0]];
        C = blockS + int64_t(p) * (nsrow + 1);
        ldc = nsrow;
        beta = 1.0;
        // The same sign as through the workspace: only a negated (class 1) descendant adds;
        // a mixed one is factored unnegated and subtracts like a positive one.
        alpha = sign == 1 ? 1.0 : -1.0;
    } else {
        C = scratch.work;
        ldc = ndrow1;
        beta = 0.0;
        alpha = sign == 1 ? -1.0 : 1.0;
    }
    if (small && !direct) {
        smallScatterUpdate(A, ndrow, ndrow1, ndrow2, ndcol, -alpha, rows, scratch.rowMap, scratch.relativeMap, blockS,
                           nsrow);
    } else if (small) {
        smallUpdate(A, ndrow, ndrow1, ndrow2, ndcol, alpha, beta, C, ldc);
    } else {
        tiledUpdate(A, ndrow, ndrow1, ndrow2, ndcol, alpha, beta, C, ldc, team);
    }
    if (!direct && !small) {
        if (runs < scratch.runCapacity)
            scatterSubtractRuns(nested, blockS, rows, C, ndrow1, ndrow2, nsrow, scratch.rowMap, scratch.runList, runs);
        else
            scatterSubtractMapped(nested, blockS, rows, C, ndrow1, ndrow2, ldc, nsrow, scratch.rowMap, sContiguous,
                                  scratch.relativeMap);
    }
    if (scratch.inParallel) std::atomic_ref<int32_t>(L->activeThreads).fetch_add(threads, std::memory_order_relaxed);
}

}  // namespace

int32_t replacementLimit(int32_t nscol) { return int32_t(nscol * 0.002 + 1.0); }

bool acceptReplacedPivots(int32_t s, int32_t nscol, int32_t count, double worstPivot, Factor* L,
                          FactorParameter& param) {
    atomicUpdate(L->pivotDeficit, [&](double x) { return std::max(x, -worstPivot); });
    const int32_t troubled =
        std::atomic_ref<int32_t>(L->modifiedPivotCount).fetch_add(1, std::memory_order_relaxed) + 1;
    std::atomic_ref<int32_t>(L->modifiedPivotTotal).fetch_add(1, std::memory_order_relaxed);
    auto raiseOffset = [&](double factor) {
        atomicUpdate(param.betaOffset, [&](double x) { return (x * param.mu + param.epsilon) * factor; });
        std::atomic_ref<bool>(param.betaRaised).store(true, std::memory_order_relaxed);
    };
    if (L->attemptCount >= 3) raiseOffset(1.0);
    if (L->attemptCount >= 5) raiseOffset(5.0);
    if (param.stopAtFirstTrouble) return false;
    const double w = nscol;
    if (count <= 0.001 * w) return true;
    const bool last = uint64_t(s) + 1 >= L->nsuper;
    if (troubled > 1 && !last) return false;
    if (count <= 0.002 * w) return true;
    raiseOffset(last ? 1.0 : 5.0);
    return false;
}

int32_t findRowRuns(const int32_t* rows, const int32_t* rowMap, int32_t m, int32_t capacity, int32_t* runList) {
    if (rowMap[rows[m - 1]] - rowMap[rows[0]] + 1 == m) {
        runList[1] = m;
        return 1;
    }
    int32_t count = 1;
    for (int32_t k = 1; k < m; ++k) {
        if (rowMap[rows[k - 1]] + 1 < rowMap[rows[k]]) {
            if (++count == capacity) return count;
            runList[count - 1] = k;
        }
    }
    runList[count] = m;
    return count;
}

void scatterSubtractRuns(int32_t threads, double* block, const int32_t* rows, const double* C, int32_t ndrow1,
                         int32_t ndrow2, int32_t nsrow, const int32_t* rowMap, const int32_t* runList, int32_t runs) {
    const bool parallel = ndrow2 >= kParallelScatterColumns;
    detail::parallelFor(0, ndrow2, threads, parallel, [&](int32_t j) {
        double* target = block + int64_t(rowMap[rows[j]]) * nsrow;
        const double* source = C + int64_t(j) * ndrow1;
        // From the column's diagonal down: the update leaves the entries above it unset.
        for (int32_t r = 0; r < runs; ++r) {
            const int32_t b = runList[r + 1];
            if (b <= j) continue;
            const int32_t a = std::max(runList[r], j);
            double* t = target + rowMap[rows[a]];
            const double* c = source + a;
            for (int32_t i = 0; i < b - a; ++i) t[i] -= c[i];
        }
    });
}

void scatterSubtractMapped(int32_t threads, double* block, const int32_t* rows, const double* C, int32_t ndrow1,
                           int32_t ndrow2, int32_t ldc, int32_t nsrow, const int32_t* rowMap, bool rowsContiguous,
                           int32_t* relativeMap) {
    if (rowsContiguous) {
        const int32_t offset = rowMap[rows[0]] - rows[0];
        for (int32_t i = 0; i < ndrow1; ++i) relativeMap[i] = rows[i] + offset;
    } else {
        for (int32_t i = 0; i < ndrow1; ++i) relativeMap[i] = rowMap[rows[i]];
    }
    const bool parallel = ndrow2 >= kParallelScatterColumns ||
                          (ndrow1 >= kParallelScatterRows && ndrow2 >= kParallelScatterRowColumns);
    detail::parallelFor(0, ndrow2, threads, parallel, [&](int32_t j) {
        double* target = block + int64_t(relativeMap[j]) * nsrow;
        const double* source = C + int64_t(j) * ldc;
        for (int32_t i = j; i < ndrow1; ++i) target[relativeMap[i]] -= source[i];
    });
}

void shiftBlockDiagonal(double* block, int32_t nscol, int32_t nsrow, const double shift[2]) {
    for (int32_t j = 0; j < nscol; ++j) {
        double& d = block[int64_t(j) * (nsrow + 1)];
        d += d * shift[1] + shift[0];
    }
}

void Factor::preEliminatePivots(int32_t s, int32_t k1, int32_t k2, double* block, uint8_t* flags, int32_t nsrow,
                                const FactorParameter& param, double replacement) {
    std::mt19937 generator(0);
    auto draw = [&generator] {
        const double x1 = double(generator()), x2 = double(generator());
        return (x1 + x2 * 4294967296.0) / 18446744073709551616.0;
    };
    const int32_t signClass = superSignClass[size_t(s)];
    for (int32_t j = k1; j < k2; ++j) {
        uint8_t& flag = flags[j - k1];
        const bool candidate = signClass == 0 ? flag == 2 : signClass == 1 ? flag == 3 : (flag == 2 || flag == 3);
        if (!candidate) continue;
        if (param.preEliminateProbability >= draw())
            block[int64_t(j - k1) * (nsrow + 1)] = flag == 2 ? replacement : -replacement;
        else
            flag = uint8_t(flag & ~2);
    }
}

bool factorSupernode(const double* inputValues, Factor* L, int32_t s, const SupernodeScratch& scratch,
                     bool lapackAllowed, const double shift[2], double tolerance, double replacement,
                     FactorParameter& param, PendingPivots* pending) {
    const int32_t k1 = L->superCol[s], k2 = L->superCol[s + 1], nscol = k2 - k1;
    const int32_t psi = L->superRowPtr[s], nsrow = L->superRowPtr[s + 1] - psi;
    double* block = static_cast<double*>(L->values) + L->superValPtr[s];
    const int64_t entries = int64_t(nsrow) * nscol;
    const int32_t* rows = L->superRowIndex + psi;

    // Every BLAS call runs on one thread (a team shares out tiles instead); the caller's count
    // comes back when the supernode is done.
    const OpenMpThreadScope oneBlasThread(scratch.inParallel ? 0 : 1);
    // The team of this supernode's tiles: on the calling thread as many as their work pays
    // for, inside a level's region one.
    auto tileTeam = [&](double work) { return scratch.inParallel ? 1 : callerTeam(L, work); };

    // Assembly.
    L->superDone[size_t(s)] = 0;
    std::fill(block, block + entries, 0.0);
    const int32_t* pair = L->assemblyMap.data() + L->assemblyStart[size_t(s)];
    const int32_t* pairsEnd = L->assemblyMap.data() + L->assemblyStart[size_t(s) + 1];
    for (; pair < pairsEnd; pair += 2) block[pair[0]] = inputValues[pair[1]];
    for (int32_t i = 0; i < nsrow; ++i) scratch.rowMap[rows[i]] = i;
    const bool contiguous = rows[nsrow - 1] - rows[0] + 1 == nsrow;

    // Descendant updates, in the order of the list.
    const int32_t* triples = L->schedule.updateList.data();
    const int32_t firstTriple = L->schedule.updateStart[size_t(s)], endTriple = L->schedule.updateStart[size_t(s) + 1];
    if (nscol <= kTile) {
        for (int32_t t = firstTriple; t < endTriple; t += 3)
            updateFromDescendant(s, triples + t, L, block, scratch, contiguous);
    } else {
        // A wide supernode takes its updates column tile by column tile: each tile applies
        // its share of every update (the descendant's rows from the tile's first column on,
        // against those within the tile), in the order of the list. Tiles are independent,
        // so a team shares them out and every entry still sums its updates in list order.
        double work = 0.0;
        for (int32_t t = firstTriple; t < endTriple; t += 3) work += updateWork(L, triples + t);
        const int32_t tiles = tileCount(nscol);
        const int32_t sets = int32_t(std::min({L->schedule.threadWork.size(), L->schedule.threadRunList.size(),
                                               L->schedule.threadRelativeMap.size()}));
        const int32_t team = std::min({tileTeam(work), tiles, sets});
        auto tile = [&](int32_t c, const SupernodeScratch& mine) {
            const int32_t lo = k1 + c * kTile, hi = std::min(k2, lo + kTile);
            for (int32_t t = firstTriple; t < endTriple; t += 3) {
                const int32_t d = triples[t], rel = triples[t + 1];
                const int32_t pdi1 = L->superRowPtr[d] + rel;
                const int32_t* dRows = L->superRowIndex + pdi1;
                const int32_t count = triples[t + 2] - pdi1;
                const int32_t a = int32_t(std::lower_bound(dRows, dRows + count, lo) - dRows);
                const int32_t b = int32_t(std::lower_bound(dRows + a, dRows + count, hi) - dRows);
                if (a == b) continue;
                const int32_t share[3] = {d, rel + a, pdi1 + b};
                updateFromDescendant(s, share, L, block, mine, contiguous);
            }
        };
        if (team <= 1) {
            for (int32_t c = 0; c < tiles; ++c) tile(c, scratch);
        } else {
#pragma omp parallel num_threads(team)
            {
                const int32_t w = omp_get_thread_num();
                // The row map of s is shared (read only); the rest is the thread's own.
                const SupernodeScratch mine{scratch.rowMap,
                                            L->schedule.threadRelativeMap[size_t(w)].data(),
                                            L->schedule.threadRunList[size_t(w)].data(),
                                            int32_t(L->schedule.threadRunList[size_t(w)].size()),
                                            L->schedule.threadWork[size_t(w)].data(),
                                            true};
#pragma omp for schedule(dynamic, 1)
                for (int32_t c = 0; c < tiles; ++c) tile(c, mine);
            }
        }
    }

    uint8_t* flags = L->columnFlags.data() + k1;
    if (L->attemptCount > 1 && param.preEliminateProbability > 0)
        L->preEliminatePivots(s, k1, k2, block, flags, nsrow, param, replacement);
    if (L->superSignClass[size_t(s)] == 1) {
        if (entries <= kSmallKernel)
            for (int64_t k = 0; k < entries; ++k) block[k] = -block[k];
        else
            cblas_dscal(int(entries), -1.0, block, 1);
    }

    const int32_t limit = replacementLimit(nscol);
    double worstPivot = 10.0;
    int32_t count = -1;
    const bool lapackPath = lapackAllowed && nscol > kLapackColumns &&
                            (L->modifiedPivotTotal <= L->factorCount + 1 || nscol >= kLapackAlwaysColumns);
    if (lapackPath) {
        if (param.fallbackAfterLapack) std::copy(block, block + entries, scratch.work);
        if (shift[0] != 0) shiftBlockDiagonal(block, nscol, nsrow, shift);
        if (tiledCholesky(block, nscol, nsrow, tileTeam(double(nscol) * nscol * nscol / 3)) == 0) {
            count = 0;
        } else if (param.fallbackAfterLapack) {
            std::copy(scratch.work, scratch.work + entries, block);
        } else {
            count = kLapackFailureCount;
        }
    }
    if (count < 0)
        count = denseCholeskyReplace(nscol, nsrow, block, scratch.work, tolerance, replacement, flags, shift, limit,
                                     worstPivot);
    if (count > 0 && pending) {
        pending->count = count;
        pending->worstPivot = worstPivot;
    } else if (count > 0 && !acceptReplacedPivots(s, nscol, count, worstPivot, L, param)) {
        return false;
    }

    const int32_t below = nsrow - nscol;
    if (below > 0 && int64_t(below) * nscol * nscol <= kSmallKernel)
        smallSolveBelow(block, nsrow, below, nscol, block + nscol);
    else if (below > 0)
        tiledSolveBelow(block, nsrow, below, nscol, block + nscol, tileTeam(double(below) * nscol * nscol));
    L->superDone[size_t(s)] = 1;
    return true;
}

}  // namespace Tarvo::quarn

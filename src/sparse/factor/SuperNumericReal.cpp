// The real supernodal kernel: one attempt of the regularised supernodal Cholesky. It computes
// the attempt's diagonal shift and pivot tolerance, builds once per Factor the maps that load
// the supernodes from the unpermuted input and the lists of descendant updates, and factors
// the supernodes one after another, or level by level along the analysis's schedule with the
// supernodes of a level on OpenMP threads.
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <vector>

#include "core/OpenMpThreads.h"
#include "core/ThreadChoice.h"
#include "sparse/factor/Factorize.h"

namespace Tarvo::quarn {

namespace {

// Turns off the run time's dynamic adjustment of team sizes for a scope.
class NoDynamicTeams {
public:
    NoDynamicTeams() : previous_(omp_get_dynamic()) { omp_set_dynamic(0); }
    ~NoDynamicTeams() { omp_set_dynamic(previous_); }
    NoDynamicTeams(const NoDynamicTeams&) = delete;
    NoDynamicTeams& operator=(const NoDynamicTeams&) = delete;

private:
    int previous_;
};

// Workspace of factorSupernode for supernode s: the largest of its block (the LAPACK copy
// and the descendant updates, which are never larger) and the packed tiles of its diagonal
// block.
uint64_t supernodeWork(const Factor& L, uint64_t s) {
    const int32_t nscol = L.superCol[s + 1] - L.superCol[s];
    const uint64_t nsrow = uint64_t(L.superRowPtr[s + 1] - L.superRowPtr[s]);
    return std::max(nsrow * uint64_t(nscol), denseCholeskyWorkspace(nscol));
}

// Flops of supernode s: its descendant updates and its own factorisation.
double supernodeFlops(const Factor& L, uint64_t s) {
    const double nscol = L.superCol[s + 1] - L.superCol[s];
    const double nsrow = L.superRowPtr[s + 1] - L.superRowPtr[s];
    double flops = nscol * nscol * nscol / 3 + (nsrow - nscol) * nscol * nscol;
    const int32_t* triples = L.schedule.updateList.data();
    for (int32_t t = L.schedule.updateStart[s]; t < L.schedule.updateStart[s + 1]; t += 3) {
        const int32_t d = triples[t];
        const double ndcol = L.superCol[d + 1] - L.superCol[d];
        const double ndrow1 = L.superRowPtr[d + 1] - L.superRowPtr[d] - triples[t + 1];
        const double ndrow2 = triples[t + 2] - L.superRowPtr[d] - triples[t + 1];
        flops += 2 * ndrow1 * ndrow2 * ndcol;
    }
    return flops;
}

// The kernel workspaces sized for every supernode they serve, and the work of every level.
void sizeWorkspaces(Factor* L) {
    const std::vector<int32_t>& order = L->schedule.scheduleOrder;
    const std::vector<int32_t>& levels = L->schedule.levelStart;
    uint64_t serial = 0, parallel = 0;
    L->levelFlops.assign(levels.empty() ? 0 : levels.size() - 1, 0.0);
    if (L->useSchedule) {
        for (size_t l = 0; l + 1 < levels.size(); ++l) {
            const bool several = levels[l + 1] - levels[l] > 1;
            for (int32_t p = levels[l]; p < levels[l + 1]; ++p) {
                const uint64_t s = uint64_t(order[size_t(p)]);
                L->levelFlops[l] += supernodeFlops(*L, s);
                // A level of several supernodes may also run on the calling thread.
                serial = std::max(serial, supernodeWork(*L, s));
                if (several) parallel = std::max(parallel, supernodeWork(*L, s));
            }
        }
    } else {
        for (uint64_t s = 0; s < L->nsuper; ++s) serial = std::max(serial, supernodeWork(*L, s));
    }
    // A wide supernode's column tiles take their shares of its updates on a team, each in the
    // thread's own workspace: at most the supernode's rows by one tile.
    for (uint64_t s = 0; s < L->nsuper; ++s) {
        const int32_t nscol = L->superCol[s + 1] - L->superCol[s];
        const uint64_t nsrow = uint64_t(L->superRowPtr[s + 1] - L->superRowPtr[s]);
        if (nscol > kDenseTile) parallel = std::max<uint64_t>(parallel, nsrow * uint64_t(kDenseTile));
    }
    if (L->blockWork.size() < serial) L->blockWork.resize(serial, 0.0);
    L->blockWorkSize = std::max<uint64_t>(L->blockWorkSize, L->blockWork.size());
    parallel = std::max<uint64_t>(parallel, 2 * L->n);
    for (std::vector<double>& work : L->schedule.threadWork)
        if (work.size() < parallel) work.resize(parallel, 0.0);
}

// The team of level l: the Factor's threads, no more than its scratch sets or supernodes, and
// no more than the level's flops pay for (parallelLevelFlops per thread; 0: no such limit).
int32_t levelThreads(const Factor& L, size_t l) {
    const int32_t supernodes = L.schedule.levelStart[l + 1] - L.schedule.levelStart[l];
    const int32_t sets = int32_t(std::min({L.schedule.threadWork.size(), L.schedule.threadRowMap.size(),
                                           L.schedule.threadRelativeMap.size(), L.schedule.threadRunList.size()}));
    const int32_t most = std::max(1, std::min({L.threadCount, sets, supernodes}));
    if (L.parallelLevelFlops <= 0) return most;
    return threadsToUse(l < L.levelFlops.size() ? L.levelFlops[l] : 0.0, L.parallelLevelFlops, most);
}

struct AttemptSettings {
    const double* input;
    bool lapackAllowed;
    double shift[2];
    double tolerance;
    double replacement;
};

// One level on a team: contiguous chunks of the level's supernodes in thread order, the
// replaced pivots of position p into pending[p - level start]; a failure stops the
// supernodes not yet started.
bool factorScheduleLevel(int32_t level, int32_t threads, const AttemptSettings& a, Factor* L,
                         FactorParameter& param, PendingPivots* pending) {
    const int32_t begin = L->schedule.levelStart[size_t(level)], end = L->schedule.levelStart[size_t(level) + 1];
    std::atomic<bool> failed{false};
#pragma omp parallel num_threads(threads)
    {
        const int t = omp_get_thread_num();
        omp_set_num_threads(1);
        SupernodeScratch scratch{L->schedule.threadRowMap[size_t(t)].data(),
                                 L->schedule.threadRelativeMap[size_t(t)].data(),
                                 L->schedule.threadRunList[size_t(t)].data(),
                                 int32_t(L->schedule.threadRunList[size_t(t)].size()),
                                 L->schedule.threadWork[size_t(t)].data(), true};
#pragma omp for schedule(static)
        for (int32_t p = begin; p < end; ++p) {
            if (failed.load(std::memory_order_relaxed)) continue;
            const int32_t s = L->schedule.scheduleOrder[size_t(p)];
            if (!factorSupernode(a.input, L, s, scratch, a.lapackAllowed, a.shift, a.tolerance, a.replacement, param,
                                 pending + (p - begin))) {
#pragma omp critical(quarnLevelFailure)
                failed.store(true, std::memory_order_relaxed);
            }
        }
    }
    return !failed.load();
}

}  // namespace

int64_t buildAssemblyMap(int32_t* rowMap, int32_t k1, int32_t k2, int32_t nsrow, const CSCMatrix* stored,
                         const int32_t* rows, int32_t* pairs, int64_t end) {
    for (int32_t i = 0; i < nsrow; ++i) rowMap[rows[i]] = i;
    const int32_t* position = stored->intValues();
    for (int32_t j = k1; j < k2; ++j) {
        const int32_t last = stored->columnEnd(uint64_t(j));
        for (int32_t p = stored->colPtr[j]; p < last; ++p) {
            const int32_t r = stored->rowIndex[p];
            if (r < j) continue;
            const int32_t local = rowMap[r];
            // Rows outside the supernode's pattern (a matrix that does not fit the analysis)
            // are left out.
            if (local < 0 || local >= nsrow || rows[local] != r) continue;
            pairs[end++] = (j - k1) * nsrow + local;
            pairs[end++] = position[p];
        }
    }
    return end;
}

bool Factor::buildUpdateLists(MatrixCommon& common) {
    bool ok = true;
    const uint64_t work = addSizeChecked(multiplySizeChecked(2, n, ok), multiplySizeChecked(2, nsuper, ok), ok);
    if (!ok) {
        common.status = kStatusTooLarge;
        return false;
    }
    if (!allocateWork(n, work, 0, common)) return false;
    int32_t* head = common.head;
    int32_t* next = common.iwork + 2 * n;
    int32_t* pos = next + nsuper;
    std::vector<int32_t>& list = schedule.updateList;
    std::vector<int32_t>& start = schedule.updateStart;
    try {
        list.clear();
        start.assign(1, 0);
        start.reserve(nsuper + 1);
        for (uint64_t s = 0; s < nsuper; ++s) {
            const int32_t k2 = superCol[s + 1];
            for (int32_t d = head[s]; d != -1;) {
                const int32_t following = next[d];
                const int32_t pdi = superRowPtr[d], pdend = superRowPtr[d + 1];
                int32_t lo = pdi + pos[d], hi = pdend;
                // The first position of d's rows at or beyond k2: bisection, then a short scan.
                while (hi - lo > 4) {
                    const int32_t mid = lo + (hi - lo) / 2;
                    if (superRowIndex[mid] < k2)
                        lo = mid + 1;
                    else
                        hi = mid;
                }
                while (lo < hi && superRowIndex[lo] < k2) ++lo;
                list.insert(list.end(), {d, pos[d], lo});
                pos[d] = lo - pdi;
                if (lo < pdend) {
                    const int32_t t = columnSupernode[size_t(superRowIndex[lo])];
                    next[d] = head[t];
                    head[t] = d;
                }
                d = following;
            }
            const int32_t nscol = superCol[s + 1] - superCol[s];
            if (superRowPtr[s + 1] - superRowPtr[s] > nscol) {
                pos[s] = nscol;
                const int32_t t = columnSupernode[size_t(superRowIndex[superRowPtr[s] + nscol])];
                next[s] = head[t];
                head[t] = int32_t(s);
            }
            start.push_back(int32_t(list.size()));
            head[s] = -1;
        }
    } catch (const std::exception&) {
        std::fill(head, head + n + 1, -1);
        common.status = kStatusOutOfMemory;
        return false;
    }
    return true;
}

void Factor::orderUpdatesBySign() {
    std::vector<int32_t>& list = schedule.updateList;
    std::vector<int32_t> later;
    for (uint64_t s = 0; s < nsuper; ++s) {
        const int32_t begin = schedule.updateStart[s], end = schedule.updateStart[s + 1];
        const bool positive = superSignClass[s] == 0;
        // Updates of the opposite sign first, each group in its order.
        later.clear();
        int32_t out = begin;
        for (int32_t t = begin; t < end; t += 3) {
            const bool opposite = (superSignClass[size_t(list[size_t(t)])] == 0) != positive;
            if (opposite) {
                std::copy(list.begin() + t, list.begin() + t + 3, list.begin() + out);
                out += 3;
            } else {
                later.insert(later.end(), list.begin() + t, list.begin() + t + 3);
            }
        }
        std::copy(later.begin(), later.end(), list.begin() + out);
    }
}

void Factor::resetThreadBudget() { activeThreads = threadCount; }

void Factor::recordFactorDiagRange() {
    const double* x = static_cast<const double*>(values);
    double smallest = std::fabs(x[0]), largest = smallest;
    for (uint64_t j = 0; j < n; ++j) {
        const double d = std::fabs(x[diagPosition[j]]);
        smallest = std::min(smallest, d);
        largest = std::max(largest, d);
    }
    factorDiagRange[0] = smallest;
    factorDiagRange[1] = largest;
}

bool prepareNumericMaps(const CSCMatrix* S, Factor* L, MatrixCommon& common) {
    const CSCMatrix* stored = L->storedMatrix;
    if (!stored || stored->xtype != 4 || stored->ncol != L->n) {
        common.status = kStatusInvalid;
        return false;
    }
    try {
        const int64_t entries = stored->colPtr[stored->ncol];
        L->assemblyMap.resize(size_t(2 * std::max<int64_t>(entries, 0)));
        L->assemblyStart.assign(L->nsuper + 1, 0);
        std::vector<int32_t> rowMap(L->n, -1);
        int64_t end = 0;
        for (uint64_t s = 0; s < L->nsuper; ++s) {
            L->assemblyStart[s] = end;
            const int32_t psi = L->superRowPtr[s];
            end = buildAssemblyMap(rowMap.data(), L->superCol[s], L->superCol[s + 1], L->superRowPtr[s + 1] - psi,
                                   stored, L->superRowIndex + psi, L->assemblyMap.data(), end);
        }
        L->assemblyStart[L->nsuper] = end;
        if (!L->buildUpdateLists(common)) {
            L->assemblyStart.clear();
            return false;
        }
        if (S->stype == 7 || S->stype == -7) L->orderUpdatesBySign();
        sizeWorkspaces(L);
    } catch (const std::exception&) {
        L->assemblyStart.clear();
        common.status = kStatusOutOfMemory;
        return false;
    }
    return true;
}

int32_t superNumericReal(const CSCMatrix* S, const CSCMatrix* F, Factor* L, DenseMatrix* C, FactorParameter& param,
                         MatrixCommon& common) {
    if (L->numericState == 0 || L->assemblyStart.size() != L->nsuper + 1) {
        if (!prepareNumericMaps(S, L, common)) return 0;
    }
    L->numericState = 3;
    common.kernelOk = true;
    L->attemptCount += 1;
    L->modifiedPivotCount = 0;
    param.betaRaised = false;

    AttemptSettings a{};
    a.input = S->realValues();
    a.lapackAllowed = L->widthScore > param.quasi_extern_chol || L->factorCount < 30 || L->isLL;
    const double dmax = L->matrixDiagRange[1];
    a.tolerance = std::min(std::min(std::max(dmax * 1e-30, 1e-20), 1e-14), dmax * 1e-10);

    NoDynamicTeams noDynamic;
    OpenMpThreadScope threads(L->threadCount);
    L->resetThreadBudget();

    double h = param.computeInitialBeta(L->matrixDiagRange, *L);
    if (!param.keepEarlyShift && L->factorCount < 10) {
        if (L->attemptCount <= 1 && 10 * S->ncol > S->nzmax) h = 0;
        if (isDefiniteStype(S->stype) && L->n < 10000 && L->factorCount <= 1 && L->attemptCount <= 1) h = 0;
    }
    if (isDefiniteStype(S->stype))
        h *= 1e-8;
    else
        a.tolerance *= 100;
    if (h > 0) {
        const double raised = std::max(h, std::min(1000 * h, 3.39 * L->pivotDeficit));
        param.scaleBeta(raised / h);
        h = raised;
    }
    a.tolerance = std::max(a.tolerance, 0.01 * h);
    a.shift[0] = h;
    a.shift[1] = 0.0;
    a.replacement = param.padding_diag_value;

    std::vector<int32_t> runList;
    std::vector<PendingPivots> pending;
    try {
        runList.assign(size_t(std::max(L->scratchListSize, 0)) + 1, 0);
        // One entry per supernode of the widest level: a level's pivots wait there.
        if (L->useSchedule) {
            int32_t widest = 0;
            for (size_t l = 0; l + 1 < L->schedule.levelStart.size(); ++l)
                widest = std::max(widest, L->schedule.levelStart[l + 1] - L->schedule.levelStart[l]);
            pending.resize(size_t(widest));
        }
    } catch (const std::bad_alloc&) {
        common.status = kStatusOutOfMemory;
        L->numericState = 0;
        return 0;
    }
    const SupernodeScratch serial{common.flag, common.iwork + L->n, runList.data(), int32_t(runList.size()),
                                  L->blockWork.data(), false};
    auto factorHere = [&](int32_t s, PendingPivots* held) {
        return factorSupernode(a.input, L, s, serial, a.lapackAllowed, a.shift, a.tolerance, a.replacement, param,
                               held);
    };
    if (L->useSchedule) {
        const std::vector<int32_t>& levels = L->schedule.levelStart;
        const std::vector<int32_t>& order = L->schedule.scheduleOrder;
        for (size_t l = 0; l + 1 < levels.size(); ++l) {
            L->resetThreadBudget();
            const int32_t begin = levels[l], end = levels[l + 1];
            if (end - begin == 1) {
                if (!factorHere(order[size_t(begin)], nullptr)) return 0;
                continue;
            }
            // The supernodes of a level factor alike on a team and on the calling thread (a
            // small level costs less there than the start of a team); their replaced pivots
            // are accepted afterwards in the level's order, so that the counts and shifts
            // that follow do not depend on which of them finished first.
            PendingPivots* held = pending.data();
            std::fill(held, held + (end - begin), PendingPivots{});
            const int32_t team = levelThreads(*L, l);
            bool ok = true;
            if (team > 1) {
                ok = factorScheduleLevel(int32_t(l), team, a, L, param, held);
            } else {
                for (int32_t p = begin; p < end && ok; ++p) ok = factorHere(order[size_t(p)], held + (p - begin));
            }
            for (int32_t p = begin; p < end && ok; ++p) {
                const PendingPivots& h = held[p - begin];
                const int32_t s = order[size_t(p)];
                if (h.count > 0)
                    ok = acceptReplacedPivots(s, L->superCol[s + 1] - L->superCol[s], h.count, h.worstPivot, L, param);
            }
            if (!ok) return 0;
        }
    } else {
        for (uint64_t s = 0; s < L->nsuper; ++s)
            if (!factorHere(int32_t(s), nullptr)) return 0;
    }

    L->resetThreadBudget();
    L->minor = L->n;
    L->beta = L->betaApplied = h;
    L->cleanStreak = L->attemptCount == 1 && L->modifiedPivotCount == 0 ? L->cleanStreak + 1 : 0;
    if (h > 0) L->recordFactorDiagRange();
    L->numericState = 2;
    return common.status >= 0 ? 1 : 0;
}

}  // namespace Tarvo::quarn

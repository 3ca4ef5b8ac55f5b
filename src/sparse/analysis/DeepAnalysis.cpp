// The last step of a supernodal analysis: per-column maps, supernode sign classes and
// parents, pivot signs, the dense block workspace and the parallel level schedule.
#include <algorithm>
#include <exception>
#include <future>
#include <new>
#include <system_error>
#include <vector>

#include "sparse/analysis/Analysis.h"

namespace Tarvo::quarn {

namespace {

// Block workspaces below this many doubles are zero-filled on the calling thread; larger
// ones on a task that overlaps the rest of the analysis.
constexpr uint64_t kAsyncBlockWork = uint64_t(1) << 20;

// Supernodes of this many columns or more form a level of their own.
constexpr int32_t kWideSupernode = 64;

}  // namespace

bool Factor::isNegativeSupernode(int32_t s) const {
    for (int32_t j = superCol[s]; j < superCol[s + 1]; ++j)
        if (!(columnFlags[uint64_t(j)] & 1)) return false;
    return true;
}

bool Factor::isNonNegativeSupernode(int32_t s) const {
    for (int32_t j = superCol[s]; j < superCol[s + 1]; ++j)
        if (columnFlags[uint64_t(j)] & 1) return false;
    return true;
}

void prepareColumnMaps(const CSCMatrix* A, Factor* L) {
    L->diagPosition.resize(L->n, 0);
    if (L->columnFlags.size() < L->n) L->columnFlags.resize(L->n, 0);
    for (uint64_t s = 0; s < L->nsuper; ++s) {
        const int64_t k1 = L->superCol[s], k2 = L->superCol[s + 1];
        const int64_t r = L->superRowPtr[s + 1] - L->superRowPtr[s], v = L->superValPtr[s];
        if (k2 <= k1) continue;
        // The sign of the whole supernode is that of its first column's diagonal.
        const bool negative = CSCMatrix::diagonalEntry(A, uint64_t(L->perm[k1])) < 0;
        for (int64_t k = 0; k < k2 - k1; ++k) {
            L->diagPosition[uint64_t(k1 + k)] = v + k * (r + 1);
            L->columnFlags[uint64_t(k1 + k)] = negative ? 1 : 0;
        }
    }
}

void Factor::buildLevelSchedule() {
    std::vector<int32_t>& order = schedule.scheduleOrder;
    std::vector<int32_t>& levels = schedule.levelStart;
    order.clear();
    levels.clear();
    levels.push_back(0);
    const int64_t supernodes = int64_t(nsuper);
    std::vector<uint8_t> done(nsuper, 0), marked(n, 0);
    int64_t start = -1, firstDeferred = 0, deferred = 0, pos = 0;
    auto levelEmpty = [&] { return int64_t(order.size()) == levels.back(); };
    auto closeLevel = [&](int64_t x) {
        levels.push_back(int32_t(order.size()));
        std::fill(marked.begin() + superCol[x + 1], marked.end(), 0);
    };
    // A supernode's rows below its diagonal block are columns of its ancestors.
    auto markRows = [&](int64_t s) {
        const int64_t w = superCol[s + 1] - superCol[s];
        for (int64_t p = superRowPtr[s] + w; p < superRowPtr[s + 1]; ++p) marked[uint64_t(superRowIndex[p])] = 1;
    };
    while (pos <= supernodes) {
        if (pos == supernodes) {
            if (!levelEmpty()) closeLevel(start);
            if (deferred == 0) break;
            start = -1;
            deferred = 0;
            pos = firstDeferred;
            continue;
        }
        if (done[uint64_t(pos)]) {
            ++pos;
            continue;
        }
        const int32_t w = superCol[pos + 1] - superCol[pos];
        bool conflict = false;
        if (!levelEmpty()) {
            conflict = w >= kWideSupernode;
            for (int32_t j = superCol[pos]; j < superCol[pos + 1] && !conflict; ++j) conflict = marked[uint64_t(j)] != 0;
        }
        if (conflict && double(deferred) > 0.2 * double(supernodes)) {
            closeLevel(start < 0 ? firstDeferred : start);
            start = -1;
            pos = firstDeferred;
            deferred = 0;
            continue;
        }
        if (start < 0) start = pos;
        if (conflict) {
            if (deferred == 0) firstDeferred = pos;
            ++deferred;
            markRows(pos);
            ++pos;
            continue;
        }
        done[uint64_t(pos)] = 1;
        order.push_back(int32_t(pos));
        if (w >= kWideSupernode) {
            closeLevel(start);
            start = -1;
            if (deferred > 0) {
                pos = firstDeferred;
                deferred = 0;
            }
            continue;
        }
        markRows(pos);
        ++pos;
    }

    // Scratch for the levels that run several supernodes at once.
    int64_t g = 0, h = 0;
    for (size_t l = 0; l + 1 < levels.size(); ++l) {
        if (levels[l + 1] - levels[l] < 2) continue;
        for (int32_t t = levels[l]; t < levels[l + 1]; ++t) {
            const int32_t s = order[uint64_t(t)];
            const int64_t columns = superCol[s + 1] - superCol[s];
            g = std::max(g, columns);
            h = std::max(h, columns * int64_t(superRowPtr[s + 1] - superRowPtr[s]));
        }
    }
    const int64_t b = std::max(blockSize, 1);
    const int64_t W = (b - 1 + g) / b;
    const int64_t v = std::max({h, halfPanelWorkspaceSize(int32_t(g), int32_t(b)) + 2 * paddedPanelSize(int32_t(g), int32_t(b)) + 8,
                                (W * ((W + 1) * b * b)) / 2 + 8, 2 * int64_t(n)});
    const size_t threads = size_t(std::max(threadCount, 1));
    schedule.threadRunList.resize(threads);
    schedule.threadRowMap.resize(threads);
    schedule.threadRelativeMap.resize(threads);
    schedule.threadWork.resize(threads);
    for (size_t t = 0; t < threads; ++t) {
        schedule.threadRunList[t].resize(size_t(std::max(scratchListSize, 0)) + 1, 0);
        schedule.threadRunList[t][0] = 0;
        schedule.threadRowMap[t].resize(n, 0);
        schedule.threadRelativeMap[t].resize(n, 0);
        schedule.threadWork[t].resize(size_t(v), 0.0);
    }
}

bool factorDeepAnalyze(const CSCMatrix* A, Factor* L, const AnalyzeParameter& param, MatrixCommon& common) {
    if (!A || !L || !L->isSuper || !L->superCol || L->n != A->ncol) return false;
    common.status = kStatusOk;
    std::future<void> blockWork;
    try {
        prepareColumnMaps(A, L);
        auto resizeBlockWork = [L] { L->blockWork.resize(L->blockWorkSize, 0.0); };
        if (L->blockWorkSize >= kAsyncBlockWork) {
            try {
                blockWork = std::async(std::launch::async, resizeBlockWork);
            } catch (const std::system_error&) {
                resizeBlockWork();  // no thread to be had: do it here
            }
        } else {
            resizeBlockWork();
        }
        const uint64_t n = L->n, nsuper = L->nsuper;
        L->columnSupernode.resize(n);
        for (uint64_t s = 0; s < nsuper; ++s)
            std::fill(L->columnSupernode.begin() + L->superCol[s], L->columnSupernode.begin() + L->superCol[s + 1],
                      int32_t(s));
        L->superSignClass.resize(nsuper);
        L->superParent.resize(nsuper);
        L->pivotSign.resize(n, 1.0);
        for (uint64_t s = 0; s < nsuper; ++s) {
            const int32_t k1 = L->superCol[s], k2 = L->superCol[s + 1];
            auto setSigns = [&](double sign) { std::fill(L->pivotSign.begin() + k1, L->pivotSign.begin() + k2, sign); };
            L->superSignClass[s] = 2;
            if (L->isNonNegativeSupernode(int32_t(s))) {
                L->superSignClass[s] = 0;
                setSigns(1.0);
            } else if (L->isNegativeSupernode(int32_t(s))) {
                L->superSignClass[s] = 1;
                setSigns(-1.0);
            }
            const int32_t psi = L->superRowPtr[s], rows = L->superRowPtr[s + 1] - psi, columns = k2 - k1;
            L->superParent[s] = rows > columns ? L->columnSupernode[uint64_t(L->superRowIndex[psi + columns])] : -1;
        }
        L->useSchedule = false;
        if (param.deepAnalyze) {
            L->buildLevelSchedule();
            L->useSchedule = true;
        }
        L->superDone.resize(nsuper, 0);
        if (blockWork.valid()) blockWork.get();
    } catch (const std::exception&) {  // memory (or a size beyond a vector's reach)
        if (blockWork.valid()) blockWork.wait();
        common.status = kStatusOutOfMemory;
        return false;
    }
    return true;
}

}  // namespace Tarvo::quarn

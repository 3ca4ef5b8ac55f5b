// Supernodal symbolic analysis: fundamental supernodes, relaxed amalgamation with three size
// and fill thresholds and two width caps, the row pattern of every supernode by row subtrees
// of the supernodal elimination tree, and the sizes of the update matrices and of the dense
// block workspace.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "sparse/analysis/Analysis.h"
#include "sparse/core/FactorConversion.h"
#include "sparse/core/SparseDetail.h"

namespace Tarvo::quarn {

namespace {

// The largest product of two sizes of a supernode that the layout may reach.
constexpr double kLargestBlock = 268435455.0;

int64_t roundUpToBlock(int64_t c, int32_t b) {
    const int64_t m = std::abs(int64_t(b));
    return m > 1 ? (c + m - 1) / m * m : c;
}

double fillRatio(double r) { return std::isnan(r) ? 0.0 : r; }

// The relaxed amalgamation test for supernode s and its parent s + 1; newZeros receives the
// zeros the merge adds when they were computed (wider than relaxSize[0]), else 0.
bool shouldMerge(int64_t nscol0, int64_t nscol1, int64_t lnz0, int64_t lnz1, double zerosAbove,
                 const MatrixCommon& common, double& newZeros) {
    newZeros = 0.0;
    const int64_t ns = nscol0 + nscol1;
    if (uint64_t(ns) <= common.relaxSize[0]) return true;
    const double added = double(nscol0) * double(lnz1 + nscol0 - lnz0);
    if (added == 0.0) return true;
    const double total = double(ns) * double(ns + 1) / 2 + double(ns) * double(lnz1 - nscol1);
    const double z = (zerosAbove + added) / total;
    const bool relaxed = (uint64_t(ns) <= common.relaxSize[1] && z < fillRatio(common.relaxFill[0])) ||
                         (uint64_t(ns) <= common.relaxSize[2] && z < fillRatio(common.relaxFill[1])) ||
                         z < fillRatio(common.relaxFill[2]);
    if (relaxed && total < kLargestBlock) {
        newZeros = added;
        return true;
    }
    return false;
}


struct Sizes {
    int64_t ssize = 0, xsize = 0, widest = 0, largestBlock = 0;
    double xsizeDouble = 0.0;
};

// The workspace of the supernodal analysis (5n integers, the n + 1 list heads and the marks)
// and its steps.
struct SupernodeWork {
    int64_t n;
    const int32_t* Parent;
    const int32_t* ColCount;
    int32_t* Nscol;     // first the child counts, then the columns of each supernode
    int32_t* SuperMap;  // supernode of each column; during amalgamation the zeros of each
    int32_t* Sparent;   // supernodal parent
    int32_t* Snz;       // rows of each supernode's first column
    int32_t* Merged;    // supernode merged into, later the fill pointers of the row lists
    int32_t* Super;     // first column of each supernode, then n
    int32_t* Flag;

    SupernodeWork(MatrixCommon& common, int64_t order, const int32_t* parent, const int32_t* colCount)
        : n(order), Parent(parent), ColCount(colCount), Nscol(common.iwork), SuperMap(common.iwork + order),
          Sparent(common.iwork + 2 * order), Snz(common.iwork + 3 * order), Merged(common.iwork + 4 * order),
          Super(common.head), Flag(common.flag) {}

    // Fundamental supernodes: column j > 0 joins the supernode of j - 1 when it is j - 1's
    // parent, has one entry fewer and no other child. Returns their number.
    int64_t findFundamentalSupernodes() {
        std::fill(Nscol, Nscol + n, 0);
        for (int64_t j = 0; j < n; ++j)
            if (Parent[j] != -1) ++Nscol[Parent[j]];
        int64_t count = 0;
        if (n > 0) Super[count++] = 0;
        for (int64_t j = 1; j < n; ++j)
            if (Parent[j - 1] != j || ColCount[j - 1] != ColCount[j] + 1 || Nscol[j] > 1) Super[count++] = int32_t(j);
        Super[count] = int32_t(n);
        mapSupernodes(count);
        return count;
    }

    // SuperMap and Sparent of the first `count` supernodes of Super.
    void mapSupernodes(int64_t count) {
        for (int64_t s = 0; s < count; ++s)
            for (int64_t k = Super[s]; k < Super[s + 1]; ++k) SuperMap[k] = int32_t(s);
        for (int64_t s = 0; s < count; ++s) {
            const int32_t p = Parent[Super[s + 1] - 1];
            Sparent[s] = p == -1 ? -1 : SuperMap[p];
        }
    }

    // Relaxed amalgamation from the last supernode down: s merges into its parent s + 1 when
    // the width caps allow and the relaxation rules accept the zeros it adds. Returns the
    // number of supernodes left, compacted into Super and Snz with SuperMap and Sparent.
    int64_t amalgamate(int64_t nfsuper, bool quasi, const AnalyzeParameter& param, const MatrixCommon& common) {
        int32_t* Zeros = SuperMap;
        for (int64_t s = 0; s < nfsuper; ++s) {
            Merged[s] = -1;
            Nscol[s] = Super[s + 1] - Super[s];
            Zeros[s] = 0;
            Snz[s] = ColCount[Super[s]];
        }
        for (int64_t s = nfsuper - 2; s >= 0; --s) {
            if (Sparent[s] == -1) continue;
            int32_t live = Sparent[s];
            while (Merged[live] != -1) live = Merged[live];
            for (int32_t d = Sparent[s]; Merged[d] != -1;) {
                const int32_t up = Merged[d];
                Merged[d] = live;
                d = up;
            }
            if (live != s + 1) continue;
            const int64_t nscol0 = Nscol[s], nscol1 = Nscol[s + 1], ns = nscol0 + nscol1;
            if ((quasi && ns > param.maxQuasiSuperCols) || ns > param.maxSuperCols) continue;
            double newZeros = 0.0;
            if (!shouldMerge(nscol0, nscol1, Snz[s], Snz[s + 1], Zeros[s + 1], common, newZeros)) continue;
            Zeros[s] = int32_t(std::min(double(Zeros[s + 1]) + newZeros, 2147483647.0));
            Merged[s + 1] = int32_t(s);
            Snz[s] = int32_t(nscol0 + Snz[s + 1]);
            Nscol[s] = int32_t(ns);
        }
        int64_t nsuper = 0;
        for (int64_t s = 0; s < nfsuper; ++s) {
            if (Merged[s] != -1) continue;
            Super[nsuper] = Super[s];
            Snz[nsuper] = Snz[s];
            ++nsuper;
        }
        Super[nsuper] = int32_t(n);
        mapSupernodes(nsuper);
        return nsuper;
    }

    Sizes sizes(int64_t nsuper) const {
        Sizes z;
        for (int64_t s = 0; s < nsuper; ++s) {
            const int64_t nscol = Super[s + 1] - Super[s];
            z.ssize += Snz[s];
            z.xsize += nscol * Snz[s];
            z.xsizeDouble += double(nscol) * double(Snz[s]);
            z.widest = std::max(z.widest, nscol);
            z.largestBlock = std::max(z.largestBlock, nscol * Snz[s]);
        }
        return z;
    }

    // superCol, superRowPtr and (with a layout) superValPtr; without one superValPtr[0] is
    // the marker 123456.
    void layOut(int64_t nsuper, bool layout, Factor* L) const {
        L->superRowIndex[0] = 0;
        int64_t rows = 0, values = 0;
        for (int64_t s = 0; s <= nsuper; ++s) {
            L->superCol[s] = Super[s];
            L->superRowPtr[s] = int32_t(rows);
            L->superValPtr[s] = layout ? int32_t(values) : 0;
            if (s < nsuper) {
                rows += Snz[s];
                values += int64_t(Super[s + 1] - Super[s]) * Snz[s];
            }
        }
        if (!layout) L->superValPtr[0] = 123456;
    }

    // Each supernode lists its own columns, then every row k whose row subtree reaches it:
    // from each entry i < k1 of column k (or, for stype 0, of the columns of F's column k),
    // climb the supernodal tree until a supernode already flagged for k. False when the
    // pattern does not fit the counts (an inconsistent tree, counts or pattern).
    bool buildRowPatterns(int64_t nsuper, const CSCMatrix* S, const CSCMatrix* F, Factor* L, MatrixCommon& common) {
        int32_t* Fill = Merged;
        for (int64_t s = 0; s < nsuper; ++s) {
            Fill[s] = L->superRowPtr[s];
            for (int64_t k = Super[s]; k < Super[s + 1]; ++k) L->superRowIndex[Fill[s]++] = int32_t(k);
        }
        bool consistent = true;
        for (int64_t s = 0; s < nsuper && consistent; ++s) {
            const int64_t k1 = Super[s], k2 = Super[s + 1];
            for (int64_t k = k1; k < k2 && consistent; ++k) {
                const int32_t mark = clearFlag(common);
                Flag[s] = mark;
                auto reach = [&](int64_t i) {
                    for (int32_t sp = SuperMap[i]; sp != -1 && Flag[sp] != mark; sp = Sparent[sp]) {
                        if (Fill[sp] >= L->superRowPtr[sp + 1]) {
                            consistent = false;
                            return;
                        }
                        L->superRowIndex[Fill[sp]++] = int32_t(k);
                        Flag[sp] = mark;
                    }
                };
                auto scan = [&](int64_t j) {  // rows i < k1 of column j of S
                    for (int64_t p = S->colPtr[j]; p < S->columnEnd(uint64_t(j)) && consistent; ++p) {
                        const int64_t i = S->rowIndex[p];
                        if (i >= k1) {
                            if (S->sorted) break;
                            continue;
                        }
                        if (i < 0) {
                            consistent = false;
                            return;
                        }
                        reach(i);
                    }
                };
                if (S->stype != 0) {
                    scan(k);
                    continue;
                }
                for (int64_t p = F->colPtr[k]; p < F->columnEnd(uint64_t(k)) && consistent; ++p) {
                    const int64_t j = F->rowIndex[p];
                    if (j < 0 || uint64_t(j) >= S->ncol) {
                        consistent = false;
                        break;
                    }
                    scan(j);
                }
            }
        }
        for (int64_t s = 0; s < nsuper && consistent; ++s) consistent = Fill[s] == L->superRowPtr[s + 1];
        return consistent;
    }

    // maxesize: most rows below a diagonal block; maxcsize: the largest update matrix, rows
    // falling into an ancestor's columns times the rows from there to the end.
    void updateSizes(int64_t nsuper, Factor* L) const {
        for (int64_t s = 0; s < nsuper; ++s) {
            const int64_t nscol = Super[s + 1] - Super[s];
            const int64_t psi = L->superRowPtr[s], psend = L->superRowPtr[s + 1];
            L->maxesize = std::max<uint64_t>(L->maxesize, uint64_t(psend - psi - nscol));
            for (int64_t p = psi + nscol; p < psend;) {
                const int64_t dEnd = Super[SuperMap[L->superRowIndex[p]] + 1];
                int64_t q = p;
                while (q < psend && L->superRowIndex[q] < dEnd) ++q;
                L->maxcsize = std::max<uint64_t>(L->maxcsize, uint64_t((q - p) * (psend - p)));
                p = q;
            }
        }
    }
};

}  // namespace

int64_t halfPanelWorkspaceSize(int32_t c, int32_t b) {
    const int64_t h = roundUpToBlock(c / 2, b);
    return h * (int64_t(b) + h);
}

int64_t paddedPanelSize(int32_t c, int32_t b) { return int64_t(b) * roundUpToBlock(c, b); }

double supernodeWidthScore(const Factor& L) {
    if (L.n == 0 || !L.superCol) return 0.0;
    double sum = 0.0;
    for (uint64_t s = 0; s < L.nsuper; ++s) {
        const double w = L.superCol[s + 1] - L.superCol[s];
        sum += (0.008 * w) * w;
    }
    return sum / double(L.n);
}

void Factor::printWidthHistogram() const {
    if (!superCol) return;
    std::vector<std::pair<int64_t, int64_t>> pairs;  // (count, width)
    try {
        std::vector<int64_t> counts(n + 1, 0);
        for (uint64_t s = 0; s < nsuper; ++s) counts[uint64_t(superCol[s + 1] - superCol[s])] += 1;
        for (uint64_t w = 1; w <= n; ++w)
            if (counts[w] > 0) pairs.emplace_back(counts[w], int64_t(w));
    } catch (const std::bad_alloc&) {
        return;  // a diagnostic only
    }
    std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    detail::ScopedClassicLocale classic;
    for (const auto& [count, width] : pairs)
        std::printf("col_num %d, times %d (%5.3f)\n", int(width), int(count), double(count) / (double(nsuper) + 1e-5));
    std::fflush(stdout);
}

bool superSymbolic(int32_t forWhom, const CSCMatrix* S, const CSCMatrix* F, const int32_t* Parent, Factor* L,
                   const AnalyzeParameter& param, MatrixCommon& common) {
    if (!S || !L || !Parent || S->xtype < 0 || S->xtype > 3 || !detail::hasValidValues(S)) return false;
    if (L->xtype != 0 || S->stype < 0 || (S->stype == 0 && !F) || L->isSuper || L->n != S->nrow) return false;
    if (S->stype != 0 && S->nrow != S->ncol) return false;
    common.status = kStatusOk;
    const int64_t n = int64_t(S->nrow);
    bool ok = true;
    const uint64_t work = multiplySizeChecked(5, uint64_t(n), ok);
    if (!ok) {
        common.status = kStatusTooLarge;
        return false;
    }
    if (!allocateWork(uint64_t(n), work, 0, common)) return false;
    SupernodeWork w(common, n, Parent, L->colCounts);
    auto restore = [&](bool result) {
        clearFlag(common);
        std::fill(common.head, common.head + n + 1, -1);
        return result;
    };
    for (int64_t j = 0; j < n; ++j)
        if (Parent[j] != -1 && (Parent[j] <= j || Parent[j] >= n)) return restore(false);

    const int64_t nfsuper = w.findFundamentalSupernodes();
    const bool quasi = S->stype == 7 || S->stype == -7;
    const int64_t nsuper = w.amalgamate(nfsuper, quasi, param, common);
    const bool layout = forWhom == 1 || forWhom == 2;
    const Sizes sizes = w.sizes(nsuper);
    if (sizes.ssize > std::numeric_limits<int32_t>::max() || sizes.xsizeDouble > 2147483647.0) return restore(false);

    L->ssize = uint64_t(std::max<int64_t>(sizes.ssize, 1));
    L->xsize = uint64_t(std::max<int64_t>(layout ? sizes.xsize : 0, 1));
    L->nsuper = uint64_t(nsuper);
    changeFactor(0, isDefiniteStype(S->stype), true, true, true, L, common);
    if (common.status < 0) return restore(false);
    w.layOut(nsuper, layout, L);
    if (!w.buildRowPatterns(nsuper, S, F, L, common)) {
        common.status = kStatusInvalid;
        return restore(false);
    }
    try {
        L->superParent.assign(w.Sparent, w.Sparent + nsuper);
    } catch (const std::bad_alloc&) {
        common.status = kStatusOutOfMemory;
        return restore(false);
    }
    L->maxcsize = L->maxesize = 1;
    if (layout) w.updateSizes(nsuper, L);
    L->isSuper = true;

    // The dense block workspace: the largest value block, the packed triangle of the widest
    // supernode in blocks of b columns, and its panel workspace.
    const int32_t b = std::max(L->blockSize, 1);
    const int64_t W = (b - 1 + sizes.widest) / b;
    const int64_t triangular = (W * ((W + 1) * b * b)) / 2 + 8;
    const int64_t panels =
        halfPanelWorkspaceSize(int32_t(sizes.widest), b) + 2 * paddedPanelSize(int32_t(sizes.widest), b) + 8;
    L->blockWorkSize = uint64_t(std::max({layout ? sizes.largestBlock : int64_t(0), triangular, panels}));
    return restore(true);
}

}  // namespace Tarvo::quarn

// Positions of ordering method 4: the forest of the pivot-pair ordering with each 2x2
// pivot joined into one node, nodes amalgamated into their parents where the fronts
// allow (static condensation; small 1x1 nodes by tree_option), a postorder in which each
// node's own variables follow its subtrees, and negative positions for 2x2 blocks.
#include <cstdlib>
#include <vector>

#include "supernodal/ordering/Ordering.h"

namespace Tarvo::Kolm {

void KOLM_ORD_PAIR_TREE_ORDER(int32_t n, Arr1<int32_t> plink, Arr1<int32_t> pdeg,
                              Arr1<int32_t> svsize, Arr1<int32_t> perm, int32_t tree_option,
                              KOLM_ORDER_INFO& info) {
    KArray<int32_t> child, sibling, pairdeg, roots, stack, cursor;
    int32_t st = 0;
    if ((st = child.allocate(n)) || (st = sibling.allocate(n)) ||
        (st = pairdeg.allocateFilled(1, n, 0)) || (st = roots.allocate(n)) ||
        (st = stack.allocate(n)) || (st = cursor.allocate(n))) {
        info.flag = -1;
        info.stat = st;
        return;
    }
    int32_t nroots = 0;
    auto buildChildren = [&](auto&& include) {
        for (int32_t k = 1; k <= n; ++k) child[k] = 0;
        for (int32_t k = 1; k <= n; ++k) {
            if (!include(k) || plink[k] == 0) continue;
            const int32_t p = -plink[k];
            sibling[k] = child[p];
            child[p] = k;
        }
    };
    auto collectRoots = [&]() {
        nroots = 0;
        for (int32_t k = n; k >= 1; --k)
            if (plink[k] == 0) roots[++nroots] = k;
    };
    // 1. The forest; a pair's second variable hands its degree and size to the first.
    buildChildren([](int32_t) { return true; });
    for (int32_t k = 1; k <= n; ++k)
        if (pdeg[k] < 0 && plink[k] != 0) {
            const int32_t p = -plink[k];
            pairdeg[p] = -pdeg[k];
            svsize[p] *= 2;
            svsize[k] = 0;
        }
    collectRoots();
    // 2. Amalgamation in one depth-first pass; the stack holds the path from the root.
    std::vector<int32_t> twoByTwoOnPath(size_t(n) + 2, 0);
    auto isPair = [&](int32_t v) { return pairdeg[v] > 0; };
    for (int32_t r = 1; r <= nroots; ++r) {
        int32_t top = 1;
        stack[1] = roots[r];
        cursor[roots[r]] = child[roots[r]];
        twoByTwoOnPath[1] = isPair(roots[r]) ? 1 : 0;
        while (top > 0) {
            const int32_t x = stack[top];
            const int32_t c = cursor[x];
            if (c != 0) {
                cursor[x] = sibling[c];
                stack[++top] = c;
                cursor[c] = child[c];
                twoByTwoOnPath[size_t(top)] = twoByTwoOnPath[size_t(top) - 1] + (isPair(c) ? 1 : 0);
                continue;
            }
            --top;
            if (svsize[x] == 0 || top == 0) continue;
            const int32_t p = stack[top];
            const int32_t sx = svsize[x];
            bool merge = false;
            int32_t degreeGain = sx;
            if (pairdeg[x] == 0 && pairdeg[p] == 0 && svsize[p] > 0 && sx > 0) {
                merge = pdeg[x] - sx == pdeg[p] ||
                        (twoByTwoOnPath[size_t(top) + 1] == 0 && sx < tree_option &&
                         svsize[p] < tree_option);
            } else if (isPair(x) && isPair(p) && sx > 0 && svsize[p] > 0) {
                merge = pairdeg[x] - sx / 2 == pairdeg[p] && pdeg[x] - sx == pdeg[p];
            } else if (isPair(x) && isPair(p) && sx < 0 && svsize[p] < 0) {
                const int32_t h = std::abs(sx) / 2;
                merge = pairdeg[x] - h == pairdeg[p] && pdeg[x] - h == pdeg[p] && pairdeg[x] != pdeg[x];
                degreeGain = h;
            }
            if (!merge) continue;
            const bool twoByTwo = isPair(x);
            svsize[p] += sx;
            pdeg[p] += degreeGain;
            svsize[x] = 0;
            if (twoByTwo) pairdeg[p] = pairdeg[x];
            pairdeg[x] = -1;
        }
    }
    // 3. Every node hangs below its nearest ancestor that was not amalgamated.
    for (int32_t r = 1; r <= nroots; ++r) {
        int32_t top = 1;
        stack[1] = roots[r];
        cursor[roots[r]] = child[roots[r]];
        // anchor(top) = nearest non-amalgamated node on the path up to stack[top].
        twoByTwoOnPath[1] = roots[r];
        while (top > 0) {
            const int32_t x = stack[top];
            const int32_t c = cursor[x];
            if (c != 0) {
                cursor[x] = sibling[c];
                plink[c] = -twoByTwoOnPath[size_t(top)];
                stack[++top] = c;
                cursor[c] = child[c];
                twoByTwoOnPath[size_t(top)] = pairdeg[c] == -1 ? twoByTwoOnPath[size_t(top) - 1] : c;
                continue;
            }
            --top;
        }
    }
    // 4. Child lists: proper subtrees, then second variables, then merged and amalgamated.
    for (int32_t k = 1; k <= n; ++k) child[k] = 0;
    auto insert = [&](int32_t k) {
        const int32_t p = -plink[k];
        sibling[k] = child[p];
        child[p] = k;
    };
    for (int32_t k = 1; k <= n; ++k)
        if (plink[k] != 0 && svsize[k] == 0 && pdeg[k] >= 0) insert(k);
    for (int32_t k = 1; k <= n; ++k)
        if (plink[k] != 0 && pdeg[k] < 0) insert(k);
    for (int32_t k = 1; k <= n; ++k)
        if (plink[k] != 0 && svsize[k] != 0 && pdeg[k] >= 0) insert(k);
    // 5. Postorder with the block marks of 2x2 nodes (pairdeg reused as the marks).
    KArray<int32_t>& order = roots;  // roots are copied out first
    std::vector<int32_t> rootList(roots.data(), roots.data() + nroots);
    KArray<int32_t>& marked = pairdeg;
    std::vector<char> blockKind(size_t(n) + 1, 0);  // 1 tile, 2 oxo
    for (int32_t k = 1; k <= n; ++k)
        if (svsize[k] != 0 && pairdeg[k] > 0) blockKind[size_t(k)] = svsize[k] > 0 ? 1 : 2;
    for (int32_t k = 1; k <= n; ++k) marked[k] = 0;
    int32_t len = 0;
    for (int32_t root : rootList) {
        int32_t top = 1;
        stack[1] = root;
        cursor[root] = child[root];
        while (top > 0) {
            const int32_t x = stack[top];
            const int32_t c = cursor[x];
            if (c != 0) {
                cursor[x] = sibling[c];
                stack[++top] = c;
                cursor[c] = child[c];
                continue;
            }
            --top;
            order[++len] = x;
            if (blockKind[size_t(x)] != 0) {
                const int32_t s = std::abs(svsize[x]) / 2;
                const int32_t first = len - 2 * s + 1;
                const int32_t last = blockKind[size_t(x)] == 2 ? len : first + s - 1;
                for (int32_t q = std::max(first, 1); q <= last; ++q) marked[q] = 1;
            }
        }
    }
    // Never expected: a variable outside every tree still gets a position.
    if (len < n) {
        std::vector<char> seen(size_t(n) + 1, 0);
        for (int32_t k = 1; k <= len; ++k) seen[size_t(order[k])] = 1;
        for (int32_t k = 1; k <= n; ++k)
            if (!seen[size_t(k)]) order[++len] = k;
    }
    // 6. Positions: a marked entry and the next one form a 2x2 block.
    for (int32_t k = 1; k <= len;) {
        if (marked[k] && k < len) {
            perm[order[k]] = -k;
            perm[order[k + 1]] = -(k + 1);
            k += 2;
        } else {
            perm[order[k]] = k;
            ++k;
        }
    }
}

}  // namespace Tarvo::Kolm

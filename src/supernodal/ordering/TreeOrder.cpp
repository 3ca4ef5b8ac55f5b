// Positions of ordering method 2: a postorder of the assembly forest that the
// minimum-degree pass leaves in lptr/nv, after one exchange pass per sibling list that
// moves the child with the largest front last; each principal variable is followed by
// the variables merged into it.
#include "supernodal/ordering/Ordering.h"

namespace Tarvo::Kolm {

// One left-to-right exchange pass over the sibling list that starts at head(parent):
// a child is exchanged with its next sibling when that sibling's key is smaller.
void exchangePassOverSiblings(int32_t& first, Arr1<int32_t> next, Arr1<const int32_t> key) {
    int32_t prev = 0, u = first;
    while (u != 0 && next[u] != 0) {
        const int32_t w = next[u];
        if (key[w] < key[u]) {
            next[u] = next[w];
            next[w] = u;
            if (prev == 0)
                first = w;
            else
                next[prev] = w;
            prev = w;
        } else {
            prev = u;
            u = w;
        }
    }
}

void KOLM_ORD_TREE_ORDER(int32_t n, Arr1<int32_t> lptr, Arr1<int32_t> nv, Arr1<int32_t> perm,
                         int32_t tree_option, KOLM_ORDER_INFO& info) {
    (void)tree_option;
    KArray<int32_t> child, next, roots, chain, stack, cursor;
    int32_t st = 0;
    if ((st = child.allocateFilled(1, n, 0)) || (st = next.allocateFilled(1, n, 0)) ||
        (st = roots.allocate(n)) || (st = chain.allocateFilled(1, n, 0)) ||
        (st = stack.allocate(n)) || (st = cursor.allocate(n))) {
        info.flag = -1;
        info.stat = st;
        return;
    }
    int32_t nroots = 0;
    for (int32_t i = 1; i <= n; ++i) {
        if (nv[i] == 0) {
            const int32_t q = -lptr[i];
            chain[i] = chain[q];
            chain[q] = i;
        } else if (lptr[i] == 0) {
            roots[++nroots] = i;
        } else {
            const int32_t f = -lptr[i];
            next[i] = child[f];
            child[f] = i;
        }
    }
    // Roots in decreasing variable number.
    for (int32_t a = 1, b = nroots; a < b; ++a, --b) std::swap(roots[a], roots[b]);
    for (int32_t i = 1; i <= n; ++i)
        if (nv[i] != 0 && child[i] != 0) exchangePassOverSiblings(child[i], next.at(1), nv);
    int32_t k = 0;
    walkForest(roots.at(1), nroots, child.at(1), next.at(1), stack.at(1), cursor.at(1),
               [](int32_t, int32_t) {},
               [&](int32_t v, int32_t, int32_t) {
                   perm[v] = ++k;
                   for (int32_t w = chain[v]; w != 0; w = chain[w]) perm[w] = ++k;
               });
}

}  // namespace Tarvo::Kolm

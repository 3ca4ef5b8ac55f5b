// Nested dissection: the graph is split recursively by METIS node separators into a tree
// whose nodes are the separators and the leaf components (dense rows form a separator at the
// root); the rows are then ordered by constrained minimum degree with the components, in the
// postorder of that tree, as constraint sets (or simply listed component after component).
#include <metis.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <mutex>
#include <vector>

#include "core/MetisLock.h"
#include "sparse/analysis/Analysis.h"
#include "sparse/core/MatrixOps.h"
#include "sparse/core/Transpose.h"
#include "sparse/ordering/Ordering.h"
#include "sparse/ordering/OrderingDetail.h"

namespace Tarvo::quarn {

namespace {

constexpr int32_t kNone = -2;  // componentParent of a node that represents nothing

// The state of one dissection: B's adjacency, which nodes are still live, the tree of
// representatives and the components waiting on the stack.
struct Dissection {
    const CSCMatrix* B;
    std::vector<uint8_t> live;
    std::vector<int32_t> rep;        // the tree node a dead node belongs to
    int32_t* parent;                 // componentParent during the run
    struct Piece {
        std::vector<int32_t> nodes;  // the first is the component's representative
    };
    std::vector<Piece> stack;
    bool split;

    // The connected pieces of the listed live nodes (of one part at a time when parts are
    // given: part 1, then part 0) onto the stack; the first piece of each part (every piece
    // with split) becomes a tree node under `enclosing`, the others join the piece pushed
    // before them. (Both parts in one tree node would make every later bisection cut the
    // whole remaining graph again: thousands of bisections on large graphs.)
    void findComponents(const std::vector<int32_t>& list, int32_t enclosing, const std::vector<int32_t>* part,
                        std::vector<int32_t>& seen, int32_t generation) {
        std::deque<int32_t> queue;
        for (int32_t pass : {1, 0}) {
            if (!part && pass == 0) break;
            bool first = true;
            for (int32_t s : list) {
                if (!live[size_t(s)] || seen[size_t(s)] == generation) continue;
                if (part && (*part)[size_t(s)] != pass) continue;
                if (first || split) {
                    parent[s] = enclosing;
                    stack.push_back(Piece{});
                }
                Piece& piece = stack.back();
                seen[size_t(s)] = generation;
                queue.push_back(s);
                while (!queue.empty()) {
                    const int32_t j = queue.front();
                    queue.pop_front();
                    piece.nodes.push_back(j);
                    for (int32_t p = B->colPtr[j]; p < B->colPtr[j + 1]; ++p) {
                        const int32_t i = B->rowIndex[p];
                        if (i == j || !live[size_t(i)] || seen[size_t(i)] == generation) continue;
                        seen[size_t(i)] = generation;
                        queue.push_back(i);
                    }
                }
                first = false;
            }
        }
    }
};

}  // namespace

int32_t bisectGraph(const CSCMatrix* C, const int32_t* weights, int32_t* part, MatrixCommon& common) {
    if (!C || !part || !C->colPtr || !C->rowIndex || C->stype != 0 || C->nrow != C->ncol || C->xtype != 0) return -1;
    common.status = kStatusOk;
    const int32_t n = int32_t(C->nrow);
    if (n == 0) return 0;
    const int64_t nnz = C->colPtr[n];
    if (!metisMemoryOk(uint64_t(n), nnz, common)) {
        if (common.status >= 0) common.status = kStatusOutOfMemory;
        return -1;
    }
    std::vector<idx_t> xadj(C->colPtr, C->colPtr + n + 1), adjncy(C->rowIndex, C->rowIndex + nnz);
    std::vector<idx_t> vwgt, labels(size_t(n), 0);
    if (weights) vwgt.assign(weights, weights + n);
    idx_t vertices = n, separator = 0;
    int rc;
    {
        std::lock_guard<std::mutex> turn(metisLock());
        rc = METIS_ComputeVertexSeparator(&vertices, xadj.data(), adjncy.data(), weights ? vwgt.data() : nullptr,
                                          nullptr, &separator, labels.data());
    }
    if (rc != METIS_OK) {
        // A failure of the package is the ordering's failure, visible to the caller.
        common.status = rc == METIS_ERROR_MEMORY ? kStatusOutOfMemory : kStatusInvalid;
        return -1;
    }
    int64_t total = 0, weight[3] = {0, 0, 0};
    for (int32_t j = 0; j < n; ++j) {
        part[j] = int32_t(labels[size_t(j)]);
        const int32_t w = weights ? weights[j] : 1;
        total += w;
        weight[std::clamp(part[j], 0, 2)] += w;
    }
    int64_t s = weight[2];
    if (s == 0) {
        // An empty separator: the lightest node (the highest-numbered on ties) forms it.
        int32_t light = n - 1;
        if (weights)
            for (int32_t j = n - 1; j >= 0; --j)
                if (weights[j] < weights[light]) light = j;
        weight[part[light]] -= weights ? weights[light] : 1;
        part[light] = 2;
        s = weights ? weights[light] : 1;
    }
    if (s < total && ((weight[0] == 0) != (weight[1] == 0))) {
        std::fill(part, part + n, 2);
        s = total;
    }
    return int32_t(s);
}

namespace {

// Merges indistinguishable nodes (same closed neighbourhood) of C: nodes are put in buckets
// by their keys (each bucket lists its nodes in decreasing order, linked through `next`),
// and within a bucket every node i is compared with each later node k of the same degree; k
// is merged into i when k is i's neighbour and every neighbour of k is i or a neighbour of
// i (key of k := flip(i), i takes k's weight). `mark` is n ints of work. Returns the number
// of merged nodes; heads are -1 again on return.
int32_t mergeIndistinguishable(const CSCMatrix* C, int32_t* key, int32_t* weights, int32_t* heads, int32_t* next,
                               int32_t* mark) {
    const int32_t n = int32_t(C->nrow);
    const int32_t* cp = C->colPtr;
    const int32_t* ci = C->rowIndex;
    for (int32_t k = 0; k < n; ++k) {
        next[k] = heads[key[k]];
        heads[key[k]] = k;
        mark[k] = -1;
    }
    constexpr int32_t kScanned = -2;
    int32_t merged = 0;
    for (int32_t j = 0; j < n; ++j) {
        if (key[j] < 0 || heads[key[j]] == kScanned) continue;
        const int32_t bucket = key[j];
        for (int32_t i = heads[bucket]; i != -1; i = next[i]) {
            const int32_t degree = cp[i + 1] - cp[i];
            for (int32_t p = cp[i]; p < cp[i + 1]; ++p) mark[ci[p]] = i;
            mark[i] = i;
            for (int32_t before = i, k = next[i]; k != -1; k = next[k]) {
                bool same = cp[k + 1] - cp[k] == degree && mark[k] == i && k != i;
                for (int32_t p = cp[k]; same && p < cp[k + 1]; ++p) same = mark[ci[p]] == i;
                if (!same) {
                    before = k;
                    continue;
                }
                key[k] = flipIndex(i);
                weights[i] += weights[k];
                weights[k] = 0;
                next[before] = next[k];
                ++merged;
            }
        }
        heads[bucket] = kScanned;
    }
    for (int32_t k = 0; k < n; ++k)
        if (key[k] >= 0) heads[key[k]] = -1;
    return merged;
}

}  // namespace

int32_t partitionGraph(bool compress, int32_t* key, CSCMatrix* C, int32_t* weights, int32_t* heads, int32_t* map,
                       int32_t* part, MatrixCommon& common) {
    const int32_t n = int32_t(C->nrow);
    int64_t total = 0;
    for (int32_t k = 0; k < n; ++k) total += weights[k];
    if (n <= 2) {
        std::fill(part, part + n, 2);
        return int32_t(total);
    }
    if (C->colPtr[n] == 0) {
        // No edges: halves, the last node the separator.
        for (int32_t k = 0; k < n; ++k) part[k] = k < n / 2 ? 0 : 1;
        part[n - 1] = 2;
        return weights[n - 1];
    }
    int32_t merged = compress ? mergeIndistinguishable(C, key, weights, heads, part, map) : 0;
    if (merged == n - 1) {
        std::fill(part, part + n, 2);
        return int32_t(total);
    }
    int32_t remaining = n;
    if (merged > 0) {
        // C in place over the remaining nodes only.
        remaining = 0;
        for (int32_t k = 0; k < n; ++k) map[k] = key[k] >= 0 ? remaining++ : -1;
        int32_t count = 0, start = C->colPtr[0];
        for (int32_t k = 0; k < n; ++k) {
            const int32_t end = C->colPtr[k + 1];
            if (map[k] >= 0) {
                C->colPtr[map[k]] = count;
                for (int32_t p = start; p < end; ++p)
                    if (map[C->rowIndex[p]] >= 0) C->rowIndex[count++] = map[C->rowIndex[p]];
                weights[map[k]] = weights[k];
            }
            start = end;
        }
        C->colPtr[remaining] = count;
        C->nrow = C->ncol = uint64_t(remaining);
    }
    const int32_t s = bisectGraph(C, weights, part, common);
    if (s < 0 || merged == 0) return s;
    // Labels and weights back on the original nodes: a remaining node from its compressed
    // node (map[k] <= k, so from the back), a merged node weight 0 and the absorber's label.
    for (int32_t k = n - 1; k >= 0; --k)
        if (map[k] >= 0) {
            part[k] = part[map[k]];
            weights[k] = weights[map[k]];
        }
    for (int32_t k = 0; k < n; ++k)
        if (map[k] < 0) {
            part[k] = part[flipIndex(key[k])];
            weights[k] = 0;
        }
    return s;
}

int32_t orderNestedDissection(const CSCMatrix* A, const int32_t* columnSubset, uint64_t subsetSize, int32_t* perm,
                              int32_t* componentParent, int32_t* componentOf, MatrixCommon& common) {
    if (!detail::validOrderingKind(A)) return -1;
    common.status = kStatusOk;
    const uint64_t n = A->nrow;
    if (n == 0) return 1;
    if (!perm || !componentParent || !componentOf) return -1;
    if (!validPattern(A) || (A->stype != 0 && A->nrow != A->ncol)) {
        common.status = kStatusInvalid;
        return -1;
    }
    const int32_t method = common.currentMethod;
    const OrderingStrategy strategy =
        method >= 0 && method < 10 ? common.methods[method] : OrderingStrategy{};
    const int32_t order = int32_t(n);
    if (!allocateWork(n, 0, 0, common)) return -1;
    CSCMatrix* B = detail::orderingGraph(A, columnSubset, subsetSize, -1, common);
    if (!B) return -1;
    auto fail = [&](int32_t status) {
        freeSparse(&B, common);
        if (common.status >= 0) common.status = status;
        return -1;
    };

    // Work: B's node weights; the component graph C (column pointers, rows), its node
    // weights, hash keys, part labels and compression map; the hash-bucket heads (csize).
    const uint64_t csize = std::max<uint64_t>(n, uint64_t(B->colPtr[n]));
    std::vector<int32_t> seen, labels, localOf, weightB, cp, ci, cw, key, part, map, heads;
    Dissection d;
    try {
        d.live.assign(n, 1);
        d.rep.assign(n, -1);
        seen.assign(n, -1);
        labels.assign(n, 0);
        localOf.assign(n, -1);
        weightB.assign(n, 1);
        cp.assign(n + 1, 0);
        ci.reserve(size_t(B->colPtr[n]));
        cw.assign(n, 0);
        key.assign(n, 0);
        part.assign(n, 0);
        map.assign(n, 0);
        heads.assign(csize, -1);
    } catch (const std::bad_alloc&) {
        return fail(kStatusOutOfMemory);
    }
    d.B = B;
    d.parent = componentParent;
    d.split = strategy.splitComponents;
    std::fill(componentParent, componentParent + n, kNone);

    // Dense rows: a separator at the root represented by the first of them.
    const double threshold = strategy.denseThreshold;
    const double limitValue = std::isnan(threshold) || threshold < 0
                                  ? double(n) - 2
                                  : std::min(double(n), std::trunc(std::max(16.0, std::sqrt(double(n)) * threshold)));
    int32_t dense = -1, denseCount = 0;
    for (int32_t j = 0; j < order; ++j) {
        if (double(B->colPtr[j + 1] - B->colPtr[j]) <= limitValue) continue;
        if (dense == -1) {
            dense = j;
            componentParent[j] = -1;
        }
        d.live[size_t(j)] = 0;
        d.rep[size_t(j)] = dense;
        ++denseCount;
    }
    if (denseCount == order) {
        freeSparse(&B, common);
        identityPermutation(perm, order);
        std::fill(componentOf, componentOf + n, 0);
        componentParent[0] = -1;
        return 1;
    }

    std::vector<int32_t> all(n);
    for (int32_t j = 0; j < order; ++j) all[size_t(j)] = j;
    int32_t generation = 0;
    d.findComponents(all, dense, nullptr, seen, generation++);
    const double ratio = std::clamp(std::isnan(strategy.separatorRatio) ? 1.0 : strategy.separatorRatio, 0.0, 1.0);
    const uint64_t small = std::max<uint64_t>(4, strategy.smallGraphSize);

    while (!d.stack.empty()) {
        std::vector<int32_t> nodes = std::move(d.stack.back().nodes);
        d.stack.pop_back();
        const int32_t r = nodes.front(), size = int32_t(nodes.size());
        bool accepted = false;
        if (uint64_t(size) >= small) {
            // The component's graph in local numbers, its node weights and hash keys (the sum
            // of the node's closed neighbourhood, so that indistinguishable nodes meet).
            for (int32_t k = 0; k < size; ++k) localOf[size_t(nodes[size_t(k)])] = k;
            ci.clear();
            int64_t total = 0;
            for (int32_t k = 0; k < size; ++k) {
                const int32_t j = nodes[size_t(k)];
                int64_t sum = k;
                cp[size_t(k)] = int32_t(ci.size());
                for (int32_t p = B->colPtr[j]; p < B->colPtr[j + 1]; ++p) {
                    const int32_t i = B->rowIndex[p];
                    if (i == j || !d.live[size_t(i)] || localOf[size_t(i)] < 0) continue;
                    ci.push_back(localOf[size_t(i)]);
                    sum += localOf[size_t(i)];
                }
                key[size_t(k)] = int32_t(sum % csize);
                cw[size_t(k)] = weightB[size_t(j)];
                total += cw[size_t(k)];
            }
            cp[size_t(size)] = int32_t(ci.size());
            for (int32_t k = 0; k < size; ++k) localOf[size_t(nodes[size_t(k)])] = -1;
            CSCMatrix C;
            C.nrow = C.ncol = uint64_t(size);
            C.nzmax = std::max<size_t>(ci.size(), 1);
            C.colPtr = cp.data();
            C.rowIndex = ci.data();
            C.packed = true;
            C.stype = 0;
            C.xtype = 0;
            const int32_t s = partitionGraph(strategy.compressGraph, key.data(), &C, cw.data(), heads.data(),
                                             map.data(), part.data(), common);
            if (s < 0) return fail(kStatusInvalid);
            // Merged nodes die into their keepers, which carry their weight on.
            for (int32_t k = 0; k < size; ++k) {
                const int32_t j = nodes[size_t(k)];
                weightB[size_t(j)] = cw[size_t(k)];
                if (key[size_t(k)] >= 0) continue;
                d.live[size_t(j)] = 0;
                d.rep[size_t(j)] = nodes[size_t(flipIndex(key[size_t(k)]))];
            }
            if (s != 0 && s != total && double(s) <= ratio * double(total)) {
                accepted = true;
                const int32_t enclosing = componentParent[r];
                componentParent[r] = kNone;
                int32_t first = -1;
                for (int32_t k = 0; k < size; ++k) {
                    const int32_t j = nodes[size_t(k)];
                    if (part[size_t(k)] != 2 || !d.live[size_t(j)]) continue;
                    if (first == -1) first = j;
                    d.live[size_t(j)] = 0;
                    d.rep[size_t(j)] = first;
                }
                componentParent[first] = enclosing;
                for (int32_t k = 0; k < size; ++k) labels[size_t(nodes[size_t(k)])] = part[size_t(k)];
                d.findComponents(nodes, first, &labels, seen, generation++);
            }
        }
        if (!accepted)
            for (int32_t j : nodes) {
                d.live[size_t(j)] = 0;
                d.rep[size_t(j)] = r;
            }
    }
    freeSparse(&B, common);

    // Every node to the tree node that represents it, following the links of merged and
    // separator nodes (paths shortened on the way).
    for (int32_t j = 0; j < order; ++j) {
        int32_t r = j;
        while (componentParent[r] == kNone) r = d.rep[size_t(r)];
        for (int32_t x = j; componentParent[x] == kNone;) {
            const int32_t up = d.rep[size_t(x)];
            d.rep[size_t(x)] = r;
            x = up;
        }
        d.rep[size_t(j)] = r;
    }

    // One tree node under the dense rows takes them in.
    if (dense != -1) {
        int32_t child = -1, children = 0;
        for (int32_t j = 0; j < order; ++j)
            if (componentParent[j] == dense) {
                child = j;
                ++children;
            }
        if (children == 1) {
            componentParent[dense] = kNone;
            componentParent[child] = -1;
            for (int32_t& r : d.rep)
                if (r == dense) r = child;
        }
    }

    // Component numbers by the postorder of the tree of representatives.
    std::vector<int32_t> node, index(n, -1), tree, post;
    for (int32_t j = 0; j < order; ++j)
        if (componentParent[j] != kNone) {
            index[size_t(j)] = int32_t(node.size());
            node.push_back(j);
        }
    const int32_t ncomp = int32_t(node.size());
    tree.resize(size_t(ncomp));
    post.resize(size_t(ncomp));
    for (int32_t c = 0; c < ncomp; ++c) {
        const int32_t p = componentParent[node[size_t(c)]];
        tree[size_t(c)] = p < 0 ? -1 : index[size_t(p)];
    }
    if (postorderTree(tree.data(), uint64_t(ncomp), nullptr, post.data(), common) != ncomp) {
        if (common.status >= 0) common.status = kStatusInvalid;
        return -1;
    }
    std::vector<int32_t> number(static_cast<size_t>(ncomp));
    for (int32_t k = 0; k < ncomp; ++k) number[size_t(post[size_t(k)])] = k;
    std::fill(componentParent, componentParent + n, -1);
    for (int32_t c = 0; c < ncomp; ++c)
        componentParent[number[size_t(c)]] = tree[size_t(c)] < 0 ? -1 : number[size_t(tree[size_t(c)])];
    for (int32_t j = 0; j < order; ++j) componentOf[j] = number[size_t(index[size_t(d.rep[size_t(j)])])];

    if (strategy.constrainedOrdering == 0) {
        // Component after component, rows in increasing order.
        std::vector<int32_t> start(size_t(ncomp) + 1, 0);
        for (int32_t j = 0; j < order; ++j) ++start[size_t(componentOf[j]) + 1];
        for (int32_t c = 0; c < ncomp; ++c) start[size_t(c) + 1] += start[size_t(c)];
        for (int32_t j = 0; j < order; ++j) perm[start[size_t(componentOf[j])]++] = j;
        return ncomp;
    }
    bool ok;
    if (A->stype == 0) ok = orderCcolamd(A, columnSubset, subsetSize, componentOf, perm, common);
    else if (strategy.constrainedOrdering == 2) ok = orderCsymamd(A, componentOf, perm, common);
    else ok = orderCamd(A, nullptr, 0, componentOf, perm, common);
    if (!ok) {
        if (common.status >= 0) common.status = kStatusInvalid;
        return -1;
    }
    return ncomp;
}

}  // namespace Tarvo::quarn

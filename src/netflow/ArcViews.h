#pragma once
// The per-arc values a refine phase of the cost-scaling solver works on (reduced cost,
// forward and backward residual, head and tail), in one of two layouts: separate arrays, as
// the solver keeps them between phases, or two entries per arc, one at each end node, which
// a phase packs for its scans (ResidualView).
#include <algorithm>
#include <cstdint>
#include <vector>

#include "netflow/FlowNetwork.h"

namespace Tarvo {

template <class Node, class Residual, class Price>
struct SeparateArcs {
    Price* rcs;
    Residual* fwds;
    Residual* bwds;
    const Node* heads;  // may be null where no head or tail is asked for
    const Node* tails;

    Price& rc(int32_t a) const { return rcs[a]; }
    Residual& fwd(int32_t a) const { return fwds[a]; }
    Residual& bwd(int32_t a) const { return bwds[a]; }
    int32_t head(int32_t a) const { return int32_t(heads[a]); }
    int32_t tail(int32_t a) const { return int32_t(tails[a]); }
};

// One arc as one of its end nodes sees it: the residual along it from this node, the node
// at its other end, the reduced cost seen from this node (rc at the tail, -rc at the head)
// and the position of the arc's entry at the other end. Negation is exact and
// fl(-x - d) = -fl(x + d), so the two entries of an arc always hold opposite values.
template <class Node, class Residual, class Price>
struct ResidualEntry {
    Price seen;
    Residual along;
    Node other;
    int32_t mirror;
};

// A node's entries: its out-arcs [first, inFirst) in network order, then its in-arcs
// [inFirst, end) in in-list order.
struct EntryRange {
    int32_t first, inFirst, end;
};

// The residual network of a refine phase, one contiguous run of entries per node (the
// out-arc a of tail v at a + inOffsets[v], in-slot k of head v at outOffsets[v + 1] + k):
// the scans test both kinds of arc with one test on contiguous memory, and a push or a
// price change updates an entry and its mirror.
template <class Node, class Residual, class Price>
struct ResidualView {
    using Entry = ResidualEntry<Node, Residual, Price>;
    Entry* entries;
    const EntryRange* ranges;  // per node
    int32_t entryCount;        // 2 m, followed by kPadding entries without residual

    // Entries behind the last one, so that four-wide searches may run past it.
    static constexpr int32_t kPadding = 3;

    // Fills the storage (capacities reused) from the separate arrays of `network`'s arcs,
    // each arc's residuals passed through prepare(a, rc, fwd, bwd) first. The prepared
    // backward residuals are also written to from.bwds.
    template <class Prepare>
    static ResidualView pack(const FlowNetwork<Node>& network, std::vector<Entry>& storage,
                             std::vector<EntryRange>& rangeStorage, const SeparateArcs<Node, Residual, Price>& from,
                             Prepare&& prepare) {
        const int32_t n = network.nodeCount;
        const int32_t count = 2 * network.arcCount;
        storage.resize(size_t(count) + size_t(kPadding));
        rangeStorage.resize(size_t(n));
        Entry* const out = storage.data();
        const int32_t* const outOffsets = network.outOffsets.data();
        const int32_t* const inOffsets = network.inOffsets.data();
        for (int32_t v = 0; v < n; ++v) {
            const int32_t shift = inOffsets[v];
            rangeStorage[size_t(v)] = {outOffsets[v] + shift, outOffsets[v + 1] + shift,
                                       outOffsets[v + 1] + inOffsets[v + 1]};
            for (int32_t a = outOffsets[v]; a < outOffsets[v + 1]; ++a) {
                Residual fwd = from.fwds[a], bwd = from.bwds[a];
                prepare(a, from.rcs[a], fwd, bwd);
                from.bwds[a] = bwd;
                out[a + shift] = {from.rcs[a], fwd, from.heads[a], 0};
            }
        }
        for (int32_t v = 0; v < n; ++v) {
            const int32_t base = outOffsets[v + 1];
            for (int32_t k = inOffsets[v]; k < inOffsets[v + 1]; ++k) {
                const int32_t a = network.inArcs[size_t(k)];
                const int32_t tail = int32_t(from.tails[a]);
                const int32_t o = a + inOffsets[tail];
                out[base + k] = {Price(-out[o].seen), from.bwds[a], from.tails[a], o};
                out[o].mirror = base + k;
            }
        }
        for (int32_t i = count; i < count + kPadding; ++i) out[i] = {Price(0), Residual(0), Node(0), 0};
        return ResidualView{out, rangeStorage.data(), count};
    }
    // Writes the reduced costs and residuals back.
    void unpack(const FlowNetwork<Node>& network, const SeparateArcs<Node, Residual, Price>& to) const {
        for (int32_t v = 0; v < network.nodeCount; ++v) {
            const int32_t shift = network.inOffsets[size_t(v)];
            for (int32_t a = network.outOffsets[size_t(v)]; a < network.outOffsets[size_t(v) + 1]; ++a) {
                const Entry& e = entries[a + shift];
                to.rcs[a] = e.seen;
                to.fwds[a] = e.along;
                to.bwds[a] = entries[e.mirror].along;
            }
        }
    }

    // After the price of node v changed by d: its entries' values gain d, their mirrors
    // receive the negated results, in entry order, so that the roundings are those of the
    // separate arrays (out-arcs shifted first, then in-arcs; a self-loop's in-entry takes its
    // out-entry's new value before it is shifted). With wantFirst, returns the offset of v's
    // first out-arc whose value is now below 0, or its out-degree when there is none;
    // otherwise 0.
    int32_t shiftNode(int32_t v, Price d, bool wantFirst) const {
        const EntryRange r = ranges[v];
        for (int32_t i = r.first; i < r.end; ++i) {
            Entry& e = entries[i];
            e.seen = Price(e.seen + d);
            entries[e.mirror].seen = Price(-e.seen);
        }
        if (!wantFirst) return 0;
        // Four values per branch; entries past the out-arcs (at most kPadding) only end it.
        const auto negative = [this](int32_t i) { return unsigned(entries[i].seen < Price(0)); };
        for (int32_t i = r.first; i < r.inFirst; i += 4) {
            const unsigned mask = negative(i) | negative(i + 1) << 1 | negative(i + 2) << 2 | negative(i + 3) << 3;
            if (mask != 0) return std::min(i + int32_t(__builtin_ctz(mask)), r.inFirst) - r.first;
        }
        return r.inFirst - r.first;
    }

    // prices[i] += delta[i] for every node; every arc's value gains delta[tail] - delta[head],
    // the difference formed in single precision (as FlowNetwork::applyPriceChangeBy).
    void applyPriceChange(const std::vector<float>& delta, Price* prices) const {
        const int32_t n = int32_t(delta.size());
        for (int32_t v = 0; v < n; ++v) prices[v] += Price(delta[size_t(v)]);
        for (int32_t v = 0; v < n; ++v) {
            const EntryRange r = ranges[v];
            for (int32_t i = r.first; i < r.inFirst; ++i) {
                Entry& e = entries[i];
                const float change = delta[size_t(v)] - delta[size_t(e.other)];
                e.seen += Price(change);
                entries[e.mirror].seen = Price(-e.seen);
            }
        }
    }

    // The entries seen as forward directions, for the searches of AdmissibleScan.h.
    struct Directions {
        const Entry* e;
        Residual fwd(int32_t i) const { return e[i].along; }
        Price rc(int32_t i) const { return e[i].seen; }
    };
    Directions directions() const { return {entries}; }
};

}  // namespace Tarvo

#pragma once
// The per-arc values a refine phase of the cost-scaling solver works on (reduced cost,
// forward and backward residual, head and tail), seen through one of two layouts with the
// same accessors: separate arrays, as the solver keeps them between phases, or one record
// per arc, which a phase packs for its scans (an in-arc's test and push then read one cache
// line instead of three or four).
#include <cstdint>
#include <vector>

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

template <class Node, class Residual, class Price>
struct ArcRecord {
    Price rc;
    Residual fwd;
    Residual bwd;
    Node head;
    Node tail;
};

template <class Node, class Residual, class Price>
struct PackedArcs {
    ArcRecord<Node, Residual, Price>* records;

    Price& rc(int32_t a) const { return records[a].rc; }
    Residual& fwd(int32_t a) const { return records[a].fwd; }
    Residual& bwd(int32_t a) const { return records[a].bwd; }
    int32_t head(int32_t a) const { return int32_t(records[a].head); }
    int32_t tail(int32_t a) const { return int32_t(records[a].tail); }

    // Records behind the last arc, so that four-wide steps over a node's out-arcs may run
    // past the last one (shiftIncidentReducedCostsFourWide).
    static constexpr int32_t kPadding = 3;

    // Fills `storage` (m records and the padding, its capacity reused) from the separate
    // arrays, each record passed through prepare(a, record) before it is stored (a pass
    // over the arcs that a phase would otherwise make on its own).
    template <class Prepare>
    static PackedArcs pack(std::vector<ArcRecord<Node, Residual, Price>>& storage, int32_t m,
                           const SeparateArcs<Node, Residual, Price>& from, Prepare&& prepare) {
        storage.resize(size_t(m) + size_t(kPadding));
        ArcRecord<Node, Residual, Price>* out = storage.data();
        for (int32_t a = 0; a < m; ++a) {
            ArcRecord<Node, Residual, Price> record{from.rcs[a], from.fwds[a], from.bwds[a], from.heads[a],
                                                    from.tails[a]};
            prepare(a, record);
            out[a] = record;
        }
        return PackedArcs{out};
    }
    // Writes the reduced costs and residuals of the first m records back.
    void unpack(int32_t m, const SeparateArcs<Node, Residual, Price>& to) const {
        for (int32_t a = 0; a < m; ++a) {
            to.rcs[a] = records[a].rc;
            to.fwds[a] = records[a].fwd;
            to.bwds[a] = records[a].bwd;
        }
    }
};

}  // namespace Tarvo

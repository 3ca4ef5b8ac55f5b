#pragma once
// Recovery of a simplex basis from an optimal flow: a spanning forest of the problem's
// network whose arcs all have (near) zero reduced cost. Its arcs are the basic columns and
// each tree's root stands for one basic row. Three stages: price linking (the marked set
// grows over residual arcs, its prices lowered Dijkstra-like so that it is joined by
// residual arcs of zero reduced cost), the forest (tight arcs join it; an arc closing a
// cycle pushes flow round it, network-simplex style, until an arc leaves; trees that arcs
// connect are then joined), and potentials that give every tree arc reduced cost 0 and every
// root 0.
#include <cstdint>
#include <vector>

#include "netflow/NodeGroups.h"

namespace Tarvo {

class MinCostFlowProblem;

// The candidate arcs of price linking: at most 300 {key, arc} entries kept in ascending
// key order in a ring of 301 slots.
struct BoundaryArcRing {
    static constexpr int32_t kSlots = 301;
    struct Entry {
        double key;
        int32_t arc;
    };
    Entry slots[kSlots] = {};
    int32_t head = 0;  // first entry
    int32_t tail = 0;  // one past the last

    bool empty() const { return head == tail; }
    bool full() const { return (tail + 1) % kSlots == head; }
    int32_t size() const { return (tail - head + kSlots) % kSlots; }
    const Entry& first() const { return slots[head]; }
    const Entry& last() const { return slots[(tail + kSlots - 1) % kSlots]; }
    void clear() { head = tail = 0; }
    // Inserts in key order; a full ring drops the largest entry (or the new one when it is
    // larger than all).
    void insert(double key, int32_t arc);
    // Removes the first entry; the ring must not be empty.
    void popFirst() { head = (head + 1) % kSlots; }
};

class BasisBuilder {
public:
    // Works on the problem's network with the given per-arc costs, room (capacity - flow,
    // the caller's copy), flows and node potentials; flows, room and potentials change.
    BasisBuilder(MinCostFlowProblem& problem, const std::vector<double>& costs, std::vector<double>& room,
                 std::vector<double>& flows, std::vector<double>& potentials, double primalTolerance,
                 double dualTolerance, double flowBound);

    // Builds the forest and its potentials. Always true.
    bool run();
    // Bits (arcCount + 31) / 32 words: the tree arc of every node that is not a root.
    std::vector<uint32_t> basicArcBits() const;
    // The tree roots, ascending.
    std::vector<int32_t> rootNodes() const;

    // Stages and their parts.
    bool buildTree();
    bool connectByPrices();
    // Certification of the potentials (certifyPrices), then the marked count of
    // markMainComponent. When the certification does not succeed the last potentials are
    // kept (a warning is written) and the main component is marked as it stands.
    int32_t repairPrices();
    // Makes the potentials optimal for the flow to within certificationTolerance: a
    // label-correcting search over the whole residual network gives price corrections, and
    // a negative cycle it proves is cancelled on the flow itself (the flow was not optimal),
    // after which it searches again. False when that does not succeed within its bound.
    bool certifyPrices();
    // The largest amount by which a residual arc's reduced cost lies below 0 (0 when none).
    double worstViolation() const;
    // -1 when some residual arc has reduced cost beyond certificationTolerance the wrong way;
    // otherwise marks the largest component of arcs with |rc| <= 1e-6 and every node no
    // residual arc enters, and returns the number marked.
    int32_t markMainComponent();
    void collectBoundaryArcs(const std::vector<int32_t>& unmarked, BoundaryArcRing& ring,
                             std::vector<int32_t>& zeroArcs);
    void addTightArc(int32_t a, std::vector<uint8_t>& touched);
    // Joins trees that arcs connect: each tree in turn, smallest first, shifts its prices as
    // far as dual feasibility allows towards a neighbour until a joining arc is tight, and
    // hangs below that neighbour. Afterwards every connected part of the network is one tree.
    void joinTrees();
    void cancelCycle(int32_t u, int32_t e, int32_t w);
    void reroot(int32_t v);
    int32_t pathToRoot(int32_t v);
    void recomputePotentials();
    // The basic solution of the forest: every arc outside it is set to the bound it sits at
    // (within the primal tolerance) and the forest's arcs carry what the supplies then leave.
    // True when that is the flow of an optimal basis: every outside arc at a bound with a
    // reduced cost of the right sign (within half the dual tolerance), every forest arc
    // within its bounds and every tree balanced at its root (within the primal tolerance).
    bool settleBasis();

    // Tree link of a node: its parent and the code of the arc to it (a: arc a runs from the
    // node to its parent; ~a: from the parent to the node).
    struct TreeLink {
        int32_t parent;
        int32_t parentArc;
    };

    MinCostFlowProblem& problem;
    const std::vector<double>& costs;
    std::vector<double>& room;
    std::vector<double>& flows;
    std::vector<double>& potentials;
    std::vector<TreeLink> tree;
    std::vector<int32_t> componentRoot;  // root of the tree each group holds
    NodeGroups groups;
    std::vector<int32_t> path;
    std::vector<uint8_t> marked;
    // Price linking lowers every marked price by the same steps: their sum so far, and its
    // value when each node was marked (a marked price is potentials[v] - the difference).
    std::vector<double> shiftWhenMarked;
    double markedShift = 0.0;
    double primalTolerance;
    double dualTolerance;
    double flowBound;
    // False when the price repair gave up: the flow may not be optimal.
    bool pricesRepaired = true;
    // False when the forest's basic solution is not optimal (settleBasis).
    bool basisVerified = true;
    // Accuracy of the certified potentials: 1e-9, or more where the reduced costs of the
    // largest costs and potentials cannot be formed that finely.
    double certificationTolerance = 1e-9;
    // Nodes of the forest from the roots down (set by recomputePotentials).
    std::vector<int32_t> topDownOrder;

private:
    double potentialOf(int32_t v) const;
    double reducedCostOf(int32_t a) const;
    void mark(int32_t v);
    bool hasForwardRoom(int32_t a) const { return room[size_t(a)] > primalTolerance; }
    bool hasBackwardRoom(int32_t a) const { return flows[size_t(a)] > primalTolerance; }
    bool isRoot(int32_t v) const;
    void setCertificationTolerance();
    // The arc of v's tree link (v not a root).
    int32_t treeArc(int32_t v) const {
        const int32_t code = tree[size_t(v)].parentArc;
        return code >= 0 ? code : ~code;
    }
    int32_t markLargestComponent();
    // Marks the group of v (v unmarked) and returns its size.
    int32_t markGroupOf(int32_t v);
};

}  // namespace Tarvo

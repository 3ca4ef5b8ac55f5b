#pragma once
// Shrinks a sub-network before a refine of the cost-scaling solver and carries the refine's
// result back afterwards. Construction takes off, in this order: leaves (nodes with one
// arc), repeatedly the arcs of one-way nodes (whose residual arcs only enter or only leave
// them), and paths through nodes with two arc ends, each replaced by one chain arc. What is
// left, the core network, is refined as a circulation around the current flow (its supplies
// are the net outflows of the core arcs' flows); expandSolution then writes the core's flows
// back, spreads each chain arc's change over its path and prices the removed nodes so that
// their arcs stay epsilon-optimal. Removed arcs keep their flows.
//
// Arc codes: a >= 0 is arc a from tail to head, ~a arc a from head to tail.
#include <cstdint>
#include <vector>

#include "netflow/FlowNetwork.h"
#include "netflow/IndexStructures.h"

namespace Tarvo {

// One arc taken out with the node it leaves from. Kind 0: the node was a leaf; 1: flow
// could only enter it; 2: flow could only leave it. The code's direction leads from the
// removed node to the arc's other end.
struct RemovalEntry {
    int32_t kind;
    int32_t code;
};

// A contracted path from `first` through nodes of two arc ends to `last` (the two may
// coincide), as one arc of the core network.
template <class Residual, class Price>
struct ChainArc {
    int32_t first = 0;
    int32_t last = 0;
    Residual residual{};        // least capacity of the path from first to last
    Residual flow{};            // least capacity the other way
    Price cost{};               // sum of the directions' costs (negated for reverse codes)
    Price reducedCost{};        // the same sum over reduced costs
    std::vector<int32_t> arcs;  // the path's codes in travel order
};

template <class Node, class Residual, class Price>
class LeafPruner {
public:
    using Network = FlowNetwork<Node>;

    // Prunes the sub-network given by its network and per-arc vectors (which must outlive
    // the pruner's use) and builds the core. `prices` is the solver's price vector.
    LeafPruner(const Network& network, std::vector<Residual>& residual, std::vector<Residual>& flow,
               std::vector<Price>& prices, const std::vector<Price>& cost, std::vector<Price>& reducedCost);
    // An empty pruner whose storage prune reuses.
    LeafPruner() = default;

    // The whole pruning of a sub-network, as the constructor does it, in this pruner's
    // storage (all earlier records are dropped).
    void prune(const Network& network, std::vector<Residual>& residual, std::vector<Residual>& flow,
               std::vector<Price>& prices, const std::vector<Price>& cost, std::vector<Price>& reducedCost);

    // Takes leaves off the queue until it is empty.
    void peelDegreeOneNodes();
    // One pass of the one-way removal; true when it removed an arc. The first pass after
    // prune's set-up forms the direction bits of every node from all active arcs; a later
    // pass forms them again only for the nodes that lost arcs in the pass before (no other
    // node's bits can have changed). Either looks only at the arcs of the one-way nodes.
    bool removeOneWayArcs();
    // Drops the inactive arcs from activeArcs, keeping the order.
    void compactActiveArcs();
    // Replaces paths of two or more nodes with two arc ends by chain arcs.
    void contractChains();
    // The core network: active arcs in order, then one arc per chain; its supplies and the
    // cost of the flow it does not carry.
    void buildCoreNetwork();
    // After the core's refine: residuals and flows back, chain changes spread, removed and
    // chain nodes priced, every reduced cost of the sub-network recomputed.
    void expandSolution();

    const Network* network = nullptr;             // the sub-network and its per-arc vectors
    std::vector<Residual>* residual = nullptr;
    std::vector<Residual>* flow = nullptr;
    std::vector<Price>* prices = nullptr;         // the solver's prices
    const std::vector<Price>* cost = nullptr;
    std::vector<Price>* reducedCost = nullptr;
    Network coreNetwork;
    std::vector<Residual> coreResidual, coreFlow;  // core network order
    std::vector<Price> coreCost, coreReducedCost;
    std::vector<double> coreSupplies;  // net outflow of the core arcs' flows, per core node
    int32_t keptArcCount = 0;          // core arcs (input order) that are sub-network arcs
    std::vector<int32_t> degree;       // active arc ends per node (a self-loop counts twice)
    std::vector<RemovalEntry> removalLog;
    std::vector<uint8_t> active;       // per arc: 1 while in the network
    std::vector<int32_t> leafQueue;
    int32_t queueHead = 0;
    int32_t queueLength = 0;
    std::vector<int32_t> activeArcs;   // the first activeCount entries, ascending: the active arcs
                                       // (and, until buildCoreNetwork compacts it, arcs removed since)
    int32_t activeCount = 0;
    double removedCost = 0.0;          // cost of the flow the core does not carry
    std::vector<ChainArc<Residual, Price>> chains;

private:
    // Records that node v lost an arc (for the next one-way pass).
    void touchNode(int32_t v);
    // Adds change to the counts of the directions arc a opens at its two ends.
    [[gnu::always_inline]] inline void countArcWays(int32_t a, int32_t change);

    // A node's active arcs along which flow can leave it and enter it; its direction bits
    // (2: it can leave, 1: it can enter).
    struct Ways {
        int32_t leave = 0;
        int32_t enter = 0;
        uint8_t bits() const { return uint8_t((leave > 0 ? 2 : 0) | (enter > 0 ? 1 : 0)); }
    };

    // Work arrays, kept between prunings.
    std::vector<uint8_t> directions_;  // the bits at the start of the pass
    std::vector<Ways> ways_;           // kept up to date from the first one-way pass on
    bool directionsKept_ = false;      // directions_ hold the bits of the last pass
    std::vector<int32_t> touched_;     // nodes that lost arcs in the last pass
    std::vector<uint8_t> touchedMark_;
    std::vector<int32_t> candidates_;
    std::vector<int32_t> oneWayNodes_;  // the one-way nodes of a pass
    std::vector<uint64_t> candidateBits_;  // a bit per arc, all 0 between passes
    std::vector<uint8_t> candidate_;
    NodeMarkList<int32_t> visited_, component_;
    std::vector<int32_t> neighbours_;
    std::vector<Node> coreTails_, coreHeads_;
    std::vector<int32_t> corePosition_, chainOrder_;
    std::vector<int64_t> wholeSupplies_;  // the core's supplies in whole numbers (16-bit flows)
    std::vector<int32_t> carrying_;       // removed arcs with flow
};

using LeafPrunerN16S = LeafPruner<NodeN16, uint16_t, float>;
using LeafPrunerN32S = LeafPruner<NodeN32, uint16_t, double>;
using LeafPrunerN16D = LeafPruner<NodeN16, int32_t, float>;
using LeafPrunerN16I = LeafPruner<NodeN16, int32_t, double>;
using LeafPrunerN32I = LeafPruner<NodeN32, int32_t, double>;
using LeafPrunerN16R = LeafPruner<NodeN16, double, double>;
using LeafPrunerN32R = LeafPruner<NodeN32, double, double>;

}  // namespace Tarvo

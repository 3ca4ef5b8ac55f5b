#pragma once
// Push-relabel cost scaling (successive approximation): a pseudo-flow on the arcs and a
// price on every node; a flow is epsilon-optimal when no residual arc has a reduced cost
// below -epsilon. A first refine phase at half the largest absolute cost makes the flow
// feasible; every later round halves epsilon and refines again, on the whole network in the
// early rounds and with the arcs of large reduced cost fixed (a sub-network, pruned of
// leaves, one-way arcs and chains when sparse) later on, until epsilon drops below 1/n, an
// explicit optimality test succeeds or the round limit is reached.
//
// One class template over the node index type, the residual type (residual and flow) and
// the price type (prices, costs, reduced costs); the seven instances are the variants of
// CostScalingVariant. Conventions: reduced cost rc[a] = cost[a] + price[tail] - price[head];
// arc a forward is admissible when residual[a] * rc[a] < 0, its reverse when
// flow[a] * rc[a] > 0 (so a reduced cost of exactly 0 never is).
#include <cstdint>
#include <functional>
#include <vector>

#include "netflow/ArcViews.h"
#include "netflow/FlowNetwork.h"
#include "netflow/IndexStructures.h"
#include "netflow/IndexedHeaps.h"
#include "netflow/LeafPruner.h"
#include "netflow/MinCostFlowProblem.h"

namespace Tarvo {

// The steps of the epsilon loop, as an observer sees them.
enum class ScalingStep { Shrink, Refine, SubnetworkRefine, Tighten, OptimalityTest };

// What fixArcs leaves: the counts of its two lists and the cost of the fixed arcs' flows.
struct ArcSplit {
    int32_t freeCount = 0;
    int32_t fixedCount = 0;
    double fixedCost = 0.0;
};

// Copies each double truncated toward zero; returns one past the last integer written.
int32_t* copyDoubleToInt(const double* first, const double* last, int32_t* out);

template <class Node, class Residual, class Price>
class CostScalingSolver {
public:
    using Network = FlowNetwork<Node>;

    // Sized for the analysed problem: supplies (negated), excesses and current arcs per
    // supply entry; prices, price corrections, heap and mark list per node; the two arc
    // lists per arc. The per-arc vectors stay empty until solve.
    explicit CostScalingSolver(MinCostFlowProblem& problem);

    // Fills the per-arc vectors from the problem and runs the epsilon loop. False when the
    // first refine phase fails (no feasible flow) or a node the network does not reach has
    // a supply. After true: `flow` per problem arc, `reducedCost` per problem arc for the
    // final `prices`, `optimalityProven` whether the flow is known to be optimal.
    bool solve(const MinCostFlowOptions& callerOptions);

    // The epsilon loop over the problem's network with the costs in the price type and the
    // starting epsilon.
    bool scalingLoop(const std::vector<Price>& costs, Price startEpsilon);

    // Refine phase of the first round: true when every supply is met (within 1e-6), false
    // when a node was relabelled more than n times. `cost` is not read.
    bool initialRefine(int32_t round, const Network& network, const std::vector<double>& supply,
                       double stepBase, double eps, std::vector<Price>& price,
                       const std::vector<Price>& cost, std::vector<Price>& rc,
                       std::vector<Residual>& fwd, std::vector<Residual>& bwd, bool zeroBand);
    // Refine phase of the later rounds (no relabel limit):
    // returns the cost of the flow on the network.
    double refine(int32_t round, const Network& network, const std::vector<double>& supply,
                  double stepBase, double eps, std::vector<Price>& price, const std::vector<Price>& cost,
                  std::vector<Price>& rc, std::vector<Residual>& fwd, std::vector<Residual>& bwd,
                  bool zeroBand);
    // Refine with the arcs whose |rc| reaches eps * factor fixed at their flow; repeated
    // with a larger factor while a fixed arc violates eps-optimality afterwards. Returns the
    // cost of the flow on the whole network; the supplies are not changed.
    double refineOnSubnetwork(int32_t round, const Network& network, const std::vector<double>& supply,
                              double stepBase, float eps, std::vector<Price>& price,
                              const std::vector<Price>& cost, std::vector<Price>& rc,
                              std::vector<Residual>& fwd, std::vector<Residual>& bwd, float& factor);
    // Changes the prices of a set of nodes by eps: closed-set mode (scanCount mod 5 below 3)
    // lowers the heap nodes whose admissible arcs all stay in the set; deficit-reach mode
    // raises the deficit nodes and every node that reaches one along admissible arcs, and
    // resets every current arc. Flows are not touched.
    void bulkRelabel(const Network& network, double eps, Price* price, Price* rc, const Residual* fwd,
                     const Residual* bwd);

    // The largest absolute cost (the largest cost when none is negative); the largest finite
    // price for no arcs.
    static Price startingEpsilon(const std::vector<Price>& costs);
    // The flow step of a round: stepBase halved once per two rounds, rounded up unless less
    // than 1e-4 above a whole number, at least 1 (formed in double).
    static double flowStep(int32_t round, double stepBase);
    // Arcs with rc < -band receive flow up to the bound derived from B; arcs with rc > band
    // give up their flow.
    static void saturateArcs(const Price* rc, double bound, int32_t arcCount, Residual* fwd, Residual* bwd,
                             double band);
    // Largest eps-violation over the first m arcs (0 without any); the scan stops after the
    // first arc whose violation reaches `bound` (the last arc of an odd count is always seen).
    static Price measureEpsilon(int32_t arcCount, const Price* rc, const Residual* fwd, const Residual* bwd,
                                Price bound);
    // The largest (neighbour price - direction cost) over the usable directions of a node
    // with price p, -1e10 when it has none.
    static Price bestRelabelValue(int32_t first, int32_t end, const Residual* fwd, const Residual* bwd,
                                  int32_t inCount, const int32_t* inList, const Price* rc, Price p);
    // The same over directions 0 .. count-1 (the out-arcs below outCount, then the in-arcs):
    // at(k) gives direction k's residual and its reduced cost seen from the node (rc for an
    // out-arc, -rc for an in-arc).
    template <class DirectionAt>
    static Price bestRelabelValueBy(int32_t outCount, int32_t count, DirectionAt&& at, Price p);
    // Arcs with |rc| below the threshold go to freeArcs, the others to fixedArcs with their
    // flows taken out of the supplies. Given the forward residuals `keepViolating`, an arc
    // whose residual direction has a negative reduced cost stays free whatever its |rc|.
    ArcSplit fixArcs(const Network& network, const Price* cost, const Price* rc, const Residual* flowValues,
                     std::vector<double>& supplyValues, double threshold, const Residual* keepViolating = nullptr);
    // fixArcs in two steps: the two lists and the fixed arcs' cost, then the fixed arcs' flows
    // taken out of the supplies (in list order). A refine that never reads the supplies
    // skips the second.
    ArcSplit splitArcs(const Network& network, const Price* cost, const Price* rc, const Residual* flowValues,
                       double threshold, const Residual* keepViolating = nullptr);
    void takeFixedFlows(const Network& network, const Residual* flowValues, int32_t fixedCount,
                        std::vector<double>& supplyValues) const;
    // Network shrinking: every arc whose |rc| reaches the sum of the largest violations (at
    // most a `reductionFraction` share of n of them; none fixed when that share rounds to no
    // violation while some exist, and never a violating arc) keeps its flow for good: the
    // flow goes to fullFlows and into the supplies, its cost into costOffset, and the
    // network, its per-arc arrays and arcMap (working arc -> problem arc) are compacted to
    // the arcs that stay. Prices are unchanged.
    void shrinkNetwork(Network& network, std::vector<Residual>& fwd, std::vector<Residual>& bwd,
                       std::vector<Residual>& fullFlows, std::vector<Price>& rc, std::vector<Price>& costs,
                       std::vector<double>& supplyValues, std::vector<int32_t>& arcMap, double& costOffset);
    // Epsilon tightening: repairs every node that a residual arc with rc below -eps/2
    // enters by relabels of its reachable set; eps/2 when all were repaired (on dense
    // networks, through a sub-network of the arcs near tightness, within a relabel budget),
    // eps when an admissible cycle or the budget stopped it. Flows never change.
    Price tightenEpsilon(const Network& network, const std::vector<Price>& costs, std::vector<Price>& rc,
                         std::vector<Residual>& fwd, std::vector<Residual>& bwd, std::vector<Price>& price,
                         Price eps);
    // Lowers by delta the price of root and of every node reachable from it along
    // admissible arcs (the set left in `work`, root first), keeping rc consistent: one
    // sweep over all arcs (with delta in single precision) for a set of more than a tenth
    // of the nodes, else the members' own arcs. Residuals are not read beyond the tests.
    static void relabelReachableSet(const Network& network, const Residual* fwd, const Residual* bwd, Price* rc,
                                    Price* price, int32_t root, NodeMarkList<Node>& work, Price delta);
    // A cycle of admissible directions through s as arc codes in travel order, or empty;
    // `marks` is empty on entry and on return.
    static std::vector<int32_t> findAdmissibleCycle(const Network& network, const Residual* fwd,
                                                    const Residual* bwd, const Price* rc, int32_t s,
                                                    NodeMarkList<Node>& marks);

    MinCostFlowProblem& problem;
    std::vector<Node> currentArc;       // per supply entry: offset into out-arcs, then in-arcs
    std::vector<Price> prices;          // per node
    std::vector<double> supplies;       // problem supplies negated: positive at senders
    std::vector<double> excess;
    std::vector<Residual> residual;     // per arc: how much more flow it takes
    std::vector<Residual> flow;         // per arc: its flow
    std::vector<Price> reducedCost;
    double flowBound;
    MinCostFlowOptions options;
    ActiveNodeHeap activeHeap;
    NodeMarkList<Node> nodeMarks;
    std::vector<int32_t> freeArcs;
    std::vector<int32_t> fixedArcs;
    std::vector<Price> priceCorrection;
    int32_t scanCount = 0;
    int32_t logDivisor = 0;
    bool optimalityProven = false;
    // Called for every step the epsilon loop runs, with the round number.
    std::function<void(int32_t, ScalingStep)> stepObserver;

private:
    enum class ScanEnd { Chain, Left, NoArc };
    using View = ResidualView<Node, Residual, Price>;
    // The arrays a refine phase scans, taken once per phase so that the scan loop keeps them
    // in registers; the arcs' values are packed into two entries per arc for the phase.
    struct ScanView {
        double* excess;
        Node* currentArc;
        View residual;
    };
    // A refine phase: saturation, excesses, then the scans on the packed entries (scanPhase),
    // whose values go back into the arrays at the end.
    template <bool Later>
    bool pushRelabel(int32_t round, const Network& network, const std::vector<double>& supply, double stepBase,
                     double eps, Price* price, Price* rc, Residual* fwd, Residual* bwd, bool zeroBand);
    template <bool Later>
    bool scanPhase(const Network& network, double eps, Price* price, const ScanView& view);
    template <bool Later>
    [[gnu::always_inline]] inline ScanEnd scanNode(const ScanView& view, int32_t& o, double& t);
    bool reachesDeficitOn(const Network& network, int32_t o, const View& view) const;
    // True when some node holding excess reaches no deficit along residual arcs: the flow
    // that would still have to leave it has nowhere to go, so the problem is infeasible.
    // One backward search from every deficit (linear in the arcs), on kept scratch storage.
    bool excessStrandedOn(const Network& network, const View& view);
    void bulkRelabelOn(const Network& network, double eps, Price* price, const View& view);
    void observe(int32_t round, ScalingStep step) const {
        if (stepObserver) stepObserver(round, step);
    }

    // Work storage kept between rounds, so that the sub-network steps allocate little.
    std::vector<int32_t> deficits_;
    std::vector<uint8_t> reachedScratch_;  // excessStrandedOn: nodes that reach a deficit
    std::vector<int32_t> openScratch_;     // excessStrandedOn: the search's open nodes
    std::vector<float> priceChange_;
    std::vector<double> workSupply_;
    std::vector<int32_t> carryingArcs_;  // splitArcs: the fixed arcs with flow
    std::vector<int64_t> inflow_;        // a refine phase's net inflows (16-bit flows)
    std::vector<ResidualEntry<Node, Residual, Price>> entries_;
    std::vector<EntryRange> entryRanges_;
    SubNetwork<Node, Price, Residual> workSubnetwork_;
    LeafPruner<Node, Residual, Price> workPruner_;
};

using CostScalingSolverN16S = CostScalingSolver<NodeN16, uint16_t, float>;
using CostScalingSolverN32S = CostScalingSolver<NodeN32, uint16_t, double>;
using CostScalingSolverN16D = CostScalingSolver<NodeN16, int32_t, float>;
using CostScalingSolverN16I = CostScalingSolver<NodeN16, int32_t, double>;
using CostScalingSolverN32I = CostScalingSolver<NodeN32, int32_t, double>;
using CostScalingSolverN16R = CostScalingSolver<NodeN16, double, double>;
using CostScalingSolverN32R = CostScalingSolver<NodeN32, double, double>;

}  // namespace Tarvo

// Explicit instantiation of a class template or function for the seven variants, in the
// source files of the solver: NETFLOW_FOR_EACH_COST_SCALING_VARIANT(MACRO) calls
// MACRO(Node, Residual, Price) once per variant.
#define NETFLOW_FOR_EACH_COST_SCALING_VARIANT(MACRO) \
    MACRO(::Tarvo::NodeN16, uint16_t, float)         \
    MACRO(::Tarvo::NodeN32, uint16_t, double)        \
    MACRO(::Tarvo::NodeN16, int32_t, float)          \
    MACRO(::Tarvo::NodeN16, int32_t, double)         \
    MACRO(::Tarvo::NodeN32, int32_t, double)         \
    MACRO(::Tarvo::NodeN16, double, double)          \
    MACRO(::Tarvo::NodeN32, double, double)

#pragma once
// Contraction scaling: epsilon scaling with network-simplex pivots on a spanning tree.
// The solver's network is the problem's plus an artificial root node n with the arcs n->i
// and i->n for every node i (expensive, wide); the starting tree hangs every node from
// the root by the artificial arc that carries its supply. Each pass halves epsilon and
// makes the flow epsilon-optimal again: the nodes joined to the tree root by tight tree
// arcs form the root group; an admissible arc at a root-group node closes a cycle with
// the tree and is pivoted in (the tree re-rooted at that node, the root moved to the child
// end of the leaving arc, the root group split), and when the root group has no
// admissible arc its prices rise together until a tree arc to a neighbouring group turns
// tight (the groups merge) or an arc to another node turns admissible. Once most arcs are
// far from tight, a pass works on the sub-network of the near-tight arcs only and is
// undone when a left-out arc turns out violated.
//
// Conventions differ from the rest of the engine: reduced cost = cost - price(tail) +
// price(head); the exported potentials are -price. Arc references with a direction are a
// (tail to head) or ~a (head to tail). Node groups carry the number of their smallest
// member. One class template over the node type (NodeN16, NodeN32) and the flow type
// (int32_t for integral data, double); the four instances are N16I, N32I, N16R, N32R.
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "netflow/FlowNetwork.h"
#include "netflow/IndexStructures.h"
#include "netflow/IndexedHeaps.h"
#include "netflow/MinCostFlowProblem.h"
#include "netflow/NodeGroups.h"

namespace Tarvo {

// Largest node count of the 16-bit variants (the root makes one more node).
constexpr int32_t kMaxContractionN16Nodes = 65514;
// From this node count on, boundary nodes are kept by clusters of groups.
constexpr int32_t kContractionClusterNodes = 65535;

// One capacity perturbation: the directed arc and the amount added.
struct PerturbationRecord {
    int32_t arc;
    double amount;
};

// Arc status codes: residual exhausted, both directions open, no flow.
namespace ContractionArcStatus {
enum : uint8_t { AtCapacity = 0, Open = 2, Empty = 3 };
}

template <class Node, class Flow>
class ContractionScalingSolver {
public:
    using Network = FlowNetwork<Node>;

    // The augmented network, flows, tree and prices for the analysed problem (costs not
    // negative). Reads the problem's costs, capacities and supplies in network order.
    explicit ContractionScalingSolver(MinCostFlowProblem& problem);

    // Runs the epsilon loop. True when no artificial arc carries flow at the end (else the
    // supplies cannot be met). Stops leave by the run's exceptions.
    bool solve(const MinCostFlowOptions& callerOptions);
    // The state before the first pass: options, counters and per-arc arrays set, arc status
    // of the full network, the root group contracted. Returns the starting epsilon.
    double prepare(const MinCostFlowOptions& callerOptions);

    // Results: -price x costScale per node (the root last); reduced costs of the problem's
    // arcs in cost units (problem's arc order, after solve).
    std::vector<double> exportPotentials() const;
    std::vector<double> exportReducedCosts() const;

    // Boundary nodes by clusters of groups, as networks from kContractionClusterNodes on do
    // (for smaller ones only to exercise that bookkeeping).
    void useGroupClusters();

    // --- passes ---
    // Largest |reduced cost| of the tree arcs, and of the violations of the arcs (residual
    // left on a negative, flow on a positive reduced cost); stops at the first running
    // maximum that reaches the bound.
    double measureEpsilon(const Network& net, const double* costs, double bound) const;
    // One pass at epsilon x: on the full network, or on the near-tight arcs when enough
    // arcs are far from tight (rejected, with prices and tree restored, when a left-out
    // arc is violated afterwards).
    void refine(double x);
    // Status of every arc of the network from its residual and flow.
    void setArcStatus(const Network& net, const Flow* residualValues, const Flow* flowValues);
    // Adds a small random amount to the capacity of a directed arc of the active network.
    void perturbArc(int32_t arc);
    // One pass of pivots and price raises on the active network at epsilon.
    void refinePass(double eps);
    // (node, directed arc) of the next admissible arc, node -1 when there is none.
    std::pair<int32_t, int32_t> findEnteringArc(double x);

    // --- tree ---
    // Pivots the directed arc at root-group node v into the tree.
    void pivot(int32_t v, int32_t arc);
    // Path from u to the tree root into pathNodes/pathArcs; returns its node count.
    int32_t pathToRoot(int32_t u);
    void pushOnArc(int32_t arc, int32_t farEnd, Flow amount);
    // Groups and marks after a pivot moved the root from oldRoot; p is the parent end and
    // j the path position of the leaving arc, length the path's node count.
    void splitRootGroup(int32_t oldRoot, int32_t v, int32_t p, int32_t j, int32_t length);
    // Child counts, arc status, marks and boundary log from a restored tree.
    void rebuildTreeState();

    // --- groups ---
    void contractRootComponent(double unused);
    void collectBoundaryNodes();
    void refreshBoundaryList();
    // Splits group g (members M) into the path segment S and the rest; detach keeps the
    // rest as the root group, retain makes S the root group.
    void detachPathSegment(int32_t g, const std::vector<int32_t>& members, const std::vector<Node>& segment);
    void retainPathSegment(int32_t g, const std::vector<int32_t>& members, const std::vector<Node>& segment);
    // Merges the groups of the candidates into the root group.
    void mergeCandidateGroups(const std::vector<int32_t>& candidates);
    // Joins group u to the cluster of group t.
    void moveToGroupOf(int32_t t, int32_t u);

    // --- price raise ---
    void raiseRootGroupPrices(double x);
    // (inside, outside): smallest reduced costs of v's usable arcs towards root-group nodes
    // and towards other nodes; stored in slackPairs.
    std::pair<double, double> computeNodeSlack(int32_t v);
    // Smallest rise making a tree arc to a child outside the root group tight (at most
    // 10x); the children that reach it in `candidates`.
    double childRiseBound(const int32_t* members, int32_t count, double x, std::vector<int32_t>& candidates);
    double scanChildRises(const int32_t* members, int32_t count, double x, std::vector<int32_t>& candidates);
    double scanBoundaryLogSparse(double x, int32_t wanted, std::vector<int32_t>& candidates);
    // Largest marked boundary-log entry at or below p, -1 when none.
    int32_t lastMarkedEntry16(int32_t p) const;
    int32_t lastMarkedEntry4(int32_t p) const;
    void fillRiseHeap(const int32_t* members, int32_t count, double bound, double x);
    // Smallest grid rise at which a root-group node gets an admissible arc, up to bound;
    // `popped` nodes (in scratchList) were found without one.
    double searchRise(const int32_t* members, int32_t count, double x, double bound, int32_t& popped);

    // (flow delivered inside the network, cost of the flow in scaled units).
    std::pair<double, double> flowSummary() const;
    void computeReducedCosts(const Network& net, const double* costs, std::vector<double>& out) const;

    MinCostFlowProblem& problem;
    int64_t startTicks = 0;
    double costScale = 1.0;
    MinCostFlowOptions options;
    const Network* activeNetwork = nullptr;
    const double* activeCost = nullptr;
    Flow* activeResidual = nullptr;
    Flow* activeFlow = nullptr;
    std::vector<double> cost;
    std::vector<Flow> residual;
    std::vector<Flow> flow;
    std::vector<double> reducedCost;
    Network network;
    std::vector<Flow> supplies;
    int32_t problemArcs = 0;
    int32_t problemNodes = 0;
    int32_t root = 0;
    std::vector<double> prices;
    std::vector<int32_t> currentArc;
    std::vector<int16_t> nodeState;  // 4 unsettled, 0 settled, | 2 price on the step grid
    std::vector<Node> parentNode;
    std::vector<int32_t> parentArc;
    std::vector<Node> childCount;
    NodeMarkList<Node> groupMarks;   // members of the root group
    NodeFlags outsideMarks;          // nodes known outside the root group
    NodeMarkList<Node> scanList;
    int32_t unsettledCount = 0;
    double averageDegree = 0.0;
    double flowBound = 0.0;
    IndexedMinHeap<double, Node> riseHeap;
    NodeGroups groups;
    std::vector<Node> pathNodes;
    std::vector<int32_t> pathArcs;
    std::vector<int32_t> candidateChildren;
    int32_t candidateCount = 0;
    NodeMarkList<Node> boundaryLog;  // nodes whose tree parent lies in another group
    std::vector<Node> boundaryParents;
    std::vector<Node> boundaryPosition;
    NodeGroups boundaryGroups;       // clusters only: logged nodes by their parent's cluster
    NodeGroups groupClusters;        // clusters only: groups split from or merged with each other
    bool largeNetwork = false;
    int32_t dualStepMode = 1;        // 1 after a pivot; a raise: 0, + 2 tree bound, + 4 slack bound
    std::vector<double> slackPairs;  // 2 per node: inside, outside
    NodeFlags slackKnown;
    std::vector<uint8_t> outScanStart;
    std::vector<uint8_t> inScanStart;
    int32_t degenerateCount = 0;
    double roundingStep = 0.001;
    double perturbationSize = 1e-8;
    std::vector<PerturbationRecord> perturbationLog;
    std::mt19937 random{5489u};
    std::uniform_real_distribution<double> unitUniform{0.0, 1.0};
    int32_t iterationCount = 0;
    int32_t passCount = 0;
    int32_t nextNormalisation = 0;
    int32_t nextRebuild = 0;
    double lastLogTime = 0.0;
    double passFactor = 2.0;
    Flow deliveredFlow = Flow(0);
    double objective = 0.0;
    std::vector<std::pair<double, double>> poppedRises;
    std::vector<int32_t> scratchList;
    std::vector<int32_t> pathStack;
    std::vector<int32_t> trailingZeros;
    std::vector<uint8_t> arcStatus;
    std::vector<int32_t> keptArcs;
    std::vector<int32_t> fixedArcs;
    std::vector<int32_t> keptIndex;
    double contractionFactor = 8.0;
    bool contracted = false;
    double bigCost = 1.0;

private:
    void resizeNodeArrays(int32_t k);
    void buildInitialTree();
    // Reduced cost of a directed arc of the active network.
    double directedReducedCost(int32_t arc) const;
    // Members of group g as a list (into `into`).
    void copyMembers(int32_t g, std::vector<int32_t>& into) const;
    void offerChild(int32_t c, double x, double& best, std::vector<int32_t>& candidates);
    bool logEntryMarked(int32_t i) const { return groupMarks.contains(int32_t(boundaryParents[size_t(i)])); }
    void logBoundaryNode(int32_t v, int32_t parent);
    void setOwnerAll(const std::vector<int32_t>& nodes, int32_t g);
    void splitWithWalks(int32_t g, int32_t v, int32_t p);

    std::vector<int32_t> memberBuffer;
    std::vector<int32_t> restBuffer;
    std::vector<Node> segmentBuffer;
    std::vector<int32_t> candidateBuffer;
    std::vector<int32_t> mergeList;
};

using ContractionScalingSolverN16I = ContractionScalingSolver<NodeN16, int32_t>;
using ContractionScalingSolverN32I = ContractionScalingSolver<NodeN32, int32_t>;
using ContractionScalingSolverN16R = ContractionScalingSolver<NodeN16, double>;
using ContractionScalingSolverN32R = ContractionScalingSolver<NodeN32, double>;

}  // namespace Tarvo

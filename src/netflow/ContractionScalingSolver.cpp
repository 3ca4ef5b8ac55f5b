// Contraction scaling: the solver record, the epsilon loop, the refine step with arc
// contraction, the refine pass and the spanning-tree pivot, for the four variants. The
// node groups and the root-group price raise are in ContractionScalingGroups.h.
#include "netflow/ContractionScalingSolver.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "netflow/ContractionScalingGroups.h"
#include "netflow/NetFlowKernels.h"

namespace Tarvo {

namespace {

// Flow on an artificial arc beyond which the supplies count as not met.
constexpr double kArtificialFlowLimit = 1e-6;
// Label-correcting steps of the optimality test between passes.
constexpr int32_t kOptimalityTestLimit = 100000;
// Residual or flow above which a direction of an arc is open.
constexpr double kOpenAmount = 1e-8;
// A safety bound of passes; a correct run needs about log2(4 n^2) of them.
constexpr int32_t kPassLimit = 2000;

template <class Flow>
Flow toFlow(double value) {
    return Flow(value);  // truncation toward zero in the integral variants
}

}  // namespace

template <class Node, class Flow>
ContractionScalingSolver<Node, Flow>::ContractionScalingSolver(MinCostFlowProblem& problemRef)
    : problem(problemRef) {
    const int32_t n = problem.nodeCount;
    const int32_t m = problem.arcCount;
    const int32_t k = n + 1;
    cost.assign(problem.cost.begin(), problem.cost.begin() + m);
    residual.resize(size_t(m));
    for (int32_t a = 0; a < m; ++a) residual[size_t(a)] = toFlow<Flow>(problem.capacity[size_t(a)]);
    supplies.resize(size_t(n));
    for (int32_t i = 0; i < n && size_t(i) < problem.supplies.size(); ++i)
        supplies[size_t(i)] = toFlow<Flow>(problem.supplies[size_t(i)]);
    riseHeap = IndexedMinHeap<double, Node>(k + 1);
    groups = NodeGroups(k);
    boundaryGroups = NodeGroups(1);
    groupClusters = NodeGroups(1);
    poppedRises.assign(size_t(k), {0.0, 0.0});
    scratchList.assign(size_t(k), 0);
    startTicks = platform::tickCount();

    costScale = problem.costStats.max;
    if (m > 0 && std::fabs(costScale) > 1e-6) scaleVector(1.0 / costScale, cost);
    else costScale = 1.0;
    if (n >= kContractionClusterNodes) useGroupClusters();
    problemArcs = m;
    problemNodes = n;
    resizeNodeArrays(k);

    // With no arcs the artificial cost only has to be positive.
    const double largest = m > 0 ? *std::max_element(cost.begin(), cost.end()) : 0.0;
    bigCost = double(n) * largest + 1.0;
    supplies.push_back(Flow(0));
    const Flow bigCapacity = toFlow<Flow>(flowBound + 1.0);
    std::vector<Node> tails(size_t(m) + 2 * size_t(n)), heads(tails.size());
    for (int32_t a = 0; a < m; ++a) {
        tails[size_t(a)] = Node(problem.network.tails[size_t(a)]);
        heads[size_t(a)] = Node(problem.network.heads[size_t(a)]);
    }
    cost.resize(tails.size(), bigCost);
    residual.resize(tails.size(), bigCapacity);
    for (int32_t i = 0; i < n; ++i) {
        const size_t out = size_t(m) + 2 * size_t(i);
        tails[out] = Node(n);
        heads[out] = Node(i);
        tails[out + 1] = Node(i);
        heads[out + 1] = Node(n);
    }
    buildInitialTree();
    network.build(tails, heads);
    network.scatterArcArrays(residual.data(), flow.data(), cost.data());
    for (int32_t i = 0; i < n; ++i) {
        const int32_t a = parentArc[size_t(i)];
        parentArc[size_t(i)] = a >= 0 ? network.arcPosition[size_t(a)] : ~network.arcPosition[size_t(~a)];
    }
    activeNetwork = &network;
    activeCost = cost.data();
    activeResidual = residual.data();
    activeFlow = flow.data();
}

template <class Node, class Flow>
void ContractionScalingSolver<Node, Flow>::useGroupClusters() {
    const int32_t k = problem.nodeCount + 1;
    largeNetwork = true;
    boundaryGroups = NodeGroups(k);
    boundaryGroups.resetOffsets();  // no node logged yet
    std::fill(boundaryGroups.owner.begin(), boundaryGroups.owner.end(), -1);
    groupClusters = NodeGroups(k);
}

template <class Node, class Flow>
void ContractionScalingSolver<Node, Flow>::resizeNodeArrays(int32_t k) {
    const double largestCost = problem.costStats.max;
    const double n = double(problem.nodeCount);
    if ((largestCost + 1.0) * n > 0.0) perturbationSize = 0.3 / ((largestCost + 1.0) * n);
    if (problem.capacitiesIntegral) {
        roundingStep = 0.2;
    } else {
        roundingStep = 0.3 / std::pow(10.0, double(decimalPlaces(problem.capacity)));
        if (roundingStep <= 0.0) roundingStep = 0.3;
    }
    if (roundingStep < 3.0 * perturbationSize) perturbationSize = 0.3 * roundingStep;

    const size_t nodes = size_t(k);
    pathNodes.assign(nodes + 10, Node(0));
    pathArcs.assign(nodes + 10, 0);
    candidateChildren.assign(nodes, 0);
    candidateCount = 0;
    boundaryLog.resize(k);
    boundaryParents.assign(nodes, Node(0));
    boundaryPosition.assign(nodes, Node(0));
    nodeState.assign(nodes, int16_t(4));
    slackPairs.assign(2 * nodes, 0.0);
    slackKnown.resize(k);
    parentNode.assign(nodes, Node(0));
    parentArc.assign(nodes, 0);
    childCount.assign(nodes, Node(0));
    prices.assign(nodes, 0.0);
    flowBound = problem.flowBound;
    groupMarks.resize(k);
    outsideMarks.resize(k);
    scanList.resize(k);
    currentArc.assign(nodes, 0);
    outScanStart.assign(nodes, 0);
    inScanStart.assign(nodes, 0);
    trailingZeros.assign(256, 0);
    for (int32_t i = 1; i < 256; ++i) trailingZeros[size_t(i)] = __builtin_ctz(unsigned(i));
    pathStack.assign(nodes, 0);
}

template <class Node, class Flow>
void ContractionScalingSolver<Node, Flow>::buildInitialTree() {
    const int32_t n = problemNodes;
    const int32_t m = problemArcs;
    flow.assign(size_t(m) + 2 * size_t(n), Flow(0));
    root = n;
    for (int32_t i = 0; i < n; ++i) {
        const Flow s = supplies[size_t(i)];
        if (s > Flow(0)) {
            const int32_t a = m + 2 * i;
            flow[size_t(a)] += s;
            residual[size_t(a)] -= s;
            parentArc[size_t(i)] = ~a;
            prices[size_t(i)] = -cost[size_t(a)];
        } else {
            const int32_t a = m + 2 * i + 1;
            flow[size_t(a)] += Flow(-s);
            residual[size_t(a)] -= Flow(-s);
            parentArc[size_t(i)] = a;
            prices[size_t(i)] = cost[size_t(a)];
        }
        parentNode[size_t(i)] = Node(n);
        childCount[size_t(n)] = Node(childCount[size_t(n)] + 1);
    }
}

template <class Node, class Flow>
std::vector<double> ContractionScalingSolver<Node, Flow>::exportPotentials() const {
    std::vector<double> out(prices.size());
    const bool unit = std::fabs(costScale - 1.0) < 1e-8;
    for (size_t i = 0; i < prices.size(); ++i) out[i] = unit ? -prices[i] : -prices[i] * costScale;
    return out;
}

template <class Node, class Flow>
std::vector<double> ContractionScalingSolver<Node, Flow>::exportReducedCosts() const {
    const size_t m = size_t(problemArcs);
    std::vector<double> out(reducedCost.begin(), reducedCost.begin() + std::min(m, reducedCost.size()));
    if (std::fabs(costScale - 1.0) >= 1e-8)
        for (double& value : out) value *= costScale;
    return out;
}

template <class Node, class Flow>
double ContractionScalingSolver<Node, Flow>::directedReducedCost(int32_t arc) const {
    const Network& net = *activeNetwork;
    const int32_t a = arc >= 0 ? arc : ~arc;
    const double rc = activeCost[a] - prices[size_t(net.tails[size_t(a)])] + prices[size_t(net.heads[size_t(a)])];
    return arc >= 0 ? rc : -rc;
}

// ---------------------------------------------------------------------------------------
// Passes

template <class Node, class Flow>
double ContractionScalingSolver<Node, Flow>::measureEpsilon(const Network& net, const double* costs,
                                                             double bound) const {
    const auto reduced = [&](int32_t a) {
        return costs[a] - prices[size_t(net.tails[size_t(a)])] + prices[size_t(net.heads[size_t(a)])];
    };
    double worst = 0.0;
    for (int32_t i = 0; i < int32_t(parentArc.size()); ++i) {
        if (i == root) continue;
        const int32_t arc = parentArc[size_t(i)];
        worst = std::max(worst, std::fabs(reduced(arc >= 0 ? arc : ~arc)));
    }
    if (worst >= bound) return worst;
    for (int32_t j = 0; j < net.arcCount; ++j) {
        const double d = reduced(j);
        // Residual and flow count as the arc status does: rounding dust of real flows at
        // or below 1e-8 opens no direction (it would hold epsilon up for good).
        if (d < 0.0 && double(residual[size_t(j)]) > kOpenAmount) worst = std::max(worst, -d);
        if (d > 0.0 && double(flow[size_t(j)]) > kOpenAmount) worst = std::max(worst, d);
        if (worst >= bound) return worst;
    }
    return worst;
}

template <class Node, class Flow>
void ContractionScalingSolver<Node, Flow>::setArcStatus(const Network& net, const Flow* residualValues,
                                                         const Flow* flowValues) {
    std::fill(arcStatus.begin(), arcStatus.begin() + net.arcCount, ContractionArcStatus::Open);
    for (int32_t j = 0; j < net.arcCount; ++j) {
        if (double(residualValues[j]) <= kOpenAmount) arcStatus[size_t(j)] = ContractionArcStatus::AtCapacity;
        if (double(flowValues[j]) <= kOpenAmount) arcStatus[size_t(j)] = ContractionArcStatus::Empty;
    }
}

template <class Node, class Flow>
void ContractionScalingSolver<Node, Flow>::perturbArc(int32_t arc) {
    degenerateCount = 0;
    perturbationSize = perturbationSize / 2.001;
    const double amount = unitUniform(random) * perturbationSize;
    if (arc < 0) {
        const int32_t a = ~arc;
        activeFlow[a] = toFlow<Flow>(double(activeFlow[a]) + amount);
        arcStatus[size_t(a)] = activeFlow[a] > Flow(0) ? ContractionArcStatus::Open : ContractionArcStatus::Empty;
        if (double(activeResidual[a]) <= 1e-8) arcStatus[size_t(a)] = ContractionArcStatus::AtCapacity;
    } else {
        activeResidual[arc] = toFlow<Flow>(double(activeResidual[arc]) + amount);
        arcStatus[size_t(arc)] =
            activeResidual[arc] > Flow(0) ? ContractionArcStatus::Open : ContractionArcStatus::AtCapacity;
        if (double(activeFlow[arc]) <= 1e-8) arcStatus[size_t(arc)] = ContractionArcStatus::Empty;
    }
    perturbationLog.push_back({arc, amount});
}

template <class Node, class Flow>
void ContractionScalingSolver<Node, Flow>::refine(double x) {
    const int32_t arcs = network.arcCount;
    int32_t kept = 0, fixed = 0;
    if (passCount > options.contractionStartPass) {
        const double limit = x * contractionFactor;
        for (int32_t i = 0; i < arcs; ++i) {
            const double d = cost[size_t(i)] - prices[size_t(network.tails[size_t(i)])] +
                             prices[size_t(network.heads[size_t(i)])];
            if (limit > std::fabs(d)) {
                keptIndex[size_t(i)] = kept;
                keptArcs[size_t(kept++)] = i;
            } else {
                keptIndex[size_t(i)] = -1;
                fixedArcs[size_t(fixed++)] = i;
            }
        }
    }
    std::fill(outScanStart.begin(), outScanStart.end(), uint8_t(0));
    std::fill(inScanStart.begin(), inScanStart.end(), uint8_t(0));
    const auto useFullNetwork = [this] {
        activeNetwork = &network;
        activeResidual = residual.data();
        activeFlow = flow.data();
        activeCost = cost.data();
    };
    if (passCount <= options.contractionStartPass || kept == 0 ||
        !(double(fixed) > double(problemArcs) * options.contractionFraction)) {
        if (contracted) setArcStatus(network, residual.data(), flow.data());
        useFullNetwork();
        refinePass(x);
        return;
    }

    // A pass on the near-tight arcs; the tree arcs are among them (|rc| <= 2x < 4x).
    contracted = true;
    SubNetwork<Node, double, Flow> sub(keptArcs.data(), kept, network, cost.data(), residual.data(), flow.data());
    activeNetwork = &sub.network;
    activeResidual = sub.residual.data();
    activeFlow = sub.flow.data();
    activeCost = sub.cost.data();
    const std::vector<double> savedPrices = prices;
    const std::vector<Node> savedParents = parentNode;
    const std::vector<int32_t> savedParentArcs = parentArc;
    const int32_t savedRoot = root;
    const NodeGroups savedGroups = groups;
    for (int32_t i = 0; i < int32_t(parentArc.size()); ++i) {
        if (i == root) continue;
        const int32_t a = parentArc[size_t(i)];
        const int32_t mapped = keptIndex[size_t(a >= 0 ? a : ~a)];
        NETFLOW_CHECK(mapped >= 0);
        parentArc[size_t(i)] = a >= 0 ? mapped : ~mapped;
    }
    setArcStatus(sub.network, sub.residual.data(), sub.flow.data());
    refinePass(x);

    bool violated = false;
    for (int32_t f = 0; f < fixed && !violated; ++f) {
        const int32_t j = fixedArcs[size_t(f)];
        const double d = cost[size_t(j)] - prices[size_t(network.tails[size_t(j)])] +
                         prices[size_t(network.heads[size_t(j)])];
        violated = (double(residual[size_t(j)]) > kOpenAmount && d < -x) ||
                   (double(flow[size_t(j)]) > kOpenAmount && d > x);
    }
    useFullNetwork();
    if (violated) {
        contractionFactor *= 2.0;
        prices = savedPrices;
        parentNode = savedParents;
        parentArc = savedParentArcs;
        root = savedRoot;
        groups = savedGroups;
        rebuildTreeState();
        return;
    }
    sub.scatterInto(residual.data(), sub.residual.data());
    sub.scatterInto(flow.data(), sub.flow.data());
    for (int32_t i = 0; i < int32_t(parentArc.size()); ++i) {
        if (i == root) continue;
        const int32_t a = parentArc[size_t(i)];
        parentArc[size_t(i)] = a >= 0 ? keptArcs[size_t(a)] : ~keptArcs[size_t(~a)];
    }
    contractionFactor = std::max(4.0, contractionFactor / 1.5);
}

template <class Node, class Flow>
void ContractionScalingSolver<Node, Flow>::refinePass(double eps) {
    passFactor = passCount < options.earlyPasses ? 8.0 : 2.0;
    const double x = eps / passFactor;
    const Network& net = *activeNetwork;
    std::fill(nodeState.begin(), nodeState.end(), int16_t(4));
    std::fill(slackPairs.begin(), slackPairs.end(), -2.0 * x);
    unsettledCount = net.nodeCount;
    std::fill(currentArc.begin(), currentArc.end(), 0);
    dualStepMode = 1;
    averageDegree = 2.0 * double(net.arcCount) / (double(net.nodeCount) + 0.1);
    while (unsettledCount > 0) {
        ++iterationCount;
        if (iterationCount > nextNormalisation) {
            nextNormalisation += options.normalisationInterval;
            const double shift = prices[0];
            for (double& price : prices) price -= shift;
        }
        const auto [v, arc] = findEnteringArc(x);
        if (v >= 0) {
            pivot(v, arc);
            continue;
        }
        if (iterationCount >= nextRebuild) {
            if (boundaryLog.count > problemNodes / 20) {
                nextRebuild = iterationCount + problemNodes / 15;
                refreshBoundaryList();
            } else {
                nextRebuild = iterationCount + 100;
            }
        }
        raiseRootGroupPrices(x);
    }
}

template <class Node, class Flow>
std::pair<int32_t, int32_t> ContractionScalingSolver<Node, Flow>::findEnteringArc(double x) {
    const Network& net = *activeNetwork;
    const double* costs = activeCost;
    // First admissible arc of v from its scan position: its position, -1 when none.
    const auto firstAdmissible = [&](int32_t v, bool strictIn, int32_t& arc, double& value) {
        const int32_t outDeg = net.outDegree[size_t(v)];
        const int32_t first = net.outOffsets[size_t(v)];
        const int32_t inFirst = net.inOffsets[size_t(v)];
        const int32_t end = outDeg + net.inOffsets[size_t(v) + 1] - inFirst;
        const double pv = prices[size_t(v)];
        int32_t pos = std::max(currentArc[size_t(v)], 0);
        for (; pos < outDeg; ++pos) {
            const int32_t a = first + pos;
            if (arcStatus[size_t(a)] == ContractionArcStatus::AtCapacity) continue;
            const double rc = costs[a] - pv + prices[size_t(net.heads[size_t(a)])];
            if (rc <= -x) {
                arc = a;
                value = rc;
                return pos;
            }
        }
        for (; pos < end; ++pos) {
            const int32_t a = net.inArcs[size_t(inFirst + pos - outDeg)];
            if (arcStatus[size_t(a)] >= ContractionArcStatus::Empty) continue;
            const double back = pv + costs[a] - prices[size_t(net.tails[size_t(a)])];
            if (strictIn ? back > x : back >= x) {
                arc = ~a;
                value = -back;
                return pos;
            }
        }
        currentArc[size_t(v)] = end;
        return -1;
    };
    int32_t arc = 0;
    double value = 0.0;
    if (dualStepMode <= 1) {
        const int32_t g = groups.owner[size_t(root)];
        for (int32_t s = groups.starts[size_t(g)]; s < groups.ends[size_t(g)]; ++s) {
            const int32_t v = groups.members[size_t(s)];
            if (nodeState[size_t(v)] <= 1 || v >= net.nodeCount) continue;
            const int32_t pos = firstAdmissible(v, false, arc, value);
            if (pos >= 0) {
                currentArc[size_t(v)] = pos;
                return {v, arc};
            }
        }
        return {-1, 0};
    }
    double best = 0.0;
    int32_t bestNode = -1, bestArc = 0, bestPos = 0;
    for (int32_t i = 0; i < scanList.count; ++i) {
        const int32_t v = int32_t(scanList.members[size_t(i)]);
        if (v >= net.nodeCount) continue;
        const int32_t pos = firstAdmissible(v, true, arc, value);
        if (pos >= 0 && value < best) {
            best = value;
            bestNode = v;
            bestArc = arc;
            bestPos = pos;
        }
    }
    if (bestNode >= 0) currentArc[size_t(bestNode)] = bestPos;
    return {bestNode, bestArc};
}

// ---------------------------------------------------------------------------------------
// Tree

template <class Node, class Flow>
int32_t ContractionScalingSolver<Node, Flow>::pathToRoot(int32_t u) {
    parentNode[size_t(root)] = Node(root);
    int32_t length = 0;
    for (;;) {
        pathNodes[size_t(length)] = Node(u);
        pathArcs[size_t(length)] = parentArc[size_t(u)];
        ++length;
        if (u == root) return length;
        u = int32_t(parentNode[size_t(u)]);
    }
}

template <class Node, class Flow>
void ContractionScalingSolver<Node, Flow>::pushOnArc(int32_t arc, int32_t farEnd, Flow amount) {
    if (arc >= 0) {
        activeFlow[arc] += amount;
        activeResidual[arc] -= amount;
        inScanStart[size_t(farEnd)] = 0;
        arcStatus[size_t(arc)] = ContractionArcStatus::Open;
    } else {
        const int32_t a = ~arc;
        activeFlow[a] -= amount;
        activeResidual[a] += amount;
        outScanStart[size_t(farEnd)] = 0;
        arcStatus[size_t(a)] = ContractionArcStatus::Open;
    }
}

template <class Node, class Flow>
void ContractionScalingSolver<Node, Flow>::pivot(int32_t v, int32_t e) {
    dualStepMode = 1;
    const Network& net = *activeNetwork;
    const int32_t w = e >= 0 ? int32_t(net.heads[size_t(e)]) : int32_t(net.tails[size_t(~e)]);
    const auto capacityOf = [this](int32_t arc) { return arc >= 0 ? activeResidual[arc] : activeFlow[~arc]; };

    // Re-root the tree at v.
    const int32_t oldRoot = root;
    const int32_t toRoot = pathToRoot(v);
    if (toRoot > 1) {
        childCount[size_t(oldRoot)] = Node(childCount[size_t(oldRoot)] - 1);
        childCount[size_t(v)] = Node(childCount[size_t(v)] + 1);
        for (int32_t i = toRoot - 1; i >= 1; --i) {
            const size_t node = size_t(pathNodes[size_t(i)]);
            parentNode[node] = pathNodes[size_t(i) - 1];
            parentArc[node] = ~pathArcs[size_t(i) - 1];
        }
        root = v;
    }
    const int32_t length = pathToRoot(w);

    // Bottleneck of the cycle: e, then the tree path from w up to v.
    int32_t leave = -1;
    int32_t ties = 0;
    Flow bottleneck;
    for (;;) {
        bottleneck = capacityOf(e);
        ties = 0;
        scratchList[size_t(ties++)] = e;
        leave = -1;
        for (int32_t i = 0; i + 1 < length; ++i) {
            const int32_t arc = pathArcs[size_t(i)];
            const Flow q = capacityOf(arc);
            if (q > bottleneck) continue;
            if (q == bottleneck) {
                scratchList[size_t(ties++)] = arc;
                continue;
            }
            ties = 0;
            scratchList[size_t(ties++)] = arc;
            bottleneck = q;
            leave = i;
            if (double(bottleneck) <= problem.zeroTolerance) break;
        }
        if (double(bottleneck) > problem.zeroTolerance) {
            degenerateCount = 0;
            pushOnArc(e, w, bottleneck);
            for (int32_t i = 0; i + 1 < length; ++i)
                pushOnArc(pathArcs[size_t(i)], int32_t(pathNodes[size_t(i) + 1]), bottleneck);
            break;
        }
        ++degenerateCount;
        if (degenerateCount <= options.degeneratePivotLimit && degenerateCount <= net.nodeCount) break;
        perturbArc(leave >= 0 ? pathArcs[size_t(leave)] : e);
    }
    for (int32_t t = 0; t < ties; ++t) {
        const int32_t arc = scratchList[size_t(t)];
        arcStatus[size_t(arc >= 0 ? arc : ~arc)] =
            arc >= 0 ? ContractionArcStatus::AtCapacity : ContractionArcStatus::Empty;
    }
    if (leave < 0) return;

    logBoundaryNode(v, w);
    const int32_t p = int32_t(pathNodes[size_t(leave) + 1]);
    parentNode[size_t(v)] = Node(w);
    parentArc[size_t(v)] = e;
    childCount[size_t(w)] = Node(childCount[size_t(w)] + 1);
    childCount[size_t(p)] = Node(childCount[size_t(p)] - 1);
    root = int32_t(pathNodes[size_t(leave)]);
    splitRootGroup(oldRoot, v, p, leave, length);
}

template <class Node, class Flow>
void ContractionScalingSolver<Node, Flow>::logBoundaryNode(int32_t v, int32_t parent) {
    const bool listed = boundaryLog.contains(v);
    if (largeNetwork) {
        const int32_t cluster = groupClusters.owner[size_t(groups.owner[size_t(parent)])];
        if (listed) boundaryGroups.detachNode(v);
        else boundaryLog.add(v);
        boundaryGroups.owner[size_t(v)] = cluster;
        boundaryGroups.addMember(cluster, v);
        return;
    }
    if (listed) {
        boundaryParents[size_t(boundaryPosition[size_t(v)])] = Node(parent);
        return;
    }
    boundaryLog.add(v);
    const int32_t slot = boundaryLog.count - 1;
    boundaryPosition[size_t(v)] = Node(slot);
    boundaryParents[size_t(slot)] = Node(parent);
}

template <class Node, class Flow>
void ContractionScalingSolver<Node, Flow>::rebuildTreeState() {
    const int32_t k = int32_t(parentNode.size());
    parentNode[size_t(root)] = Node(root);
    std::fill(childCount.begin(), childCount.end(), Node(0));
    for (int32_t i = 0; i < k; ++i) {
        const size_t parent = size_t(parentNode[size_t(i)]);
        childCount[parent] = Node(childCount[parent] + 1);
    }
    childCount[size_t(root)] = Node(childCount[size_t(root)] - 1);
    setArcStatus(network, residual.data(), flow.data());
    groupMarks.clear();
    outsideMarks.clearAll();
    const int32_t g = groups.owner[size_t(root)];
    for (int32_t s = groups.starts[size_t(g)]; s < groups.ends[size_t(g)]; ++s)
        groupMarks.add(groups.members[size_t(s)]);
    for (int32_t i = 0; i < k; ++i)
        if (!groupMarks.contains(i)) outsideMarks.set(i);
    collectBoundaryNodes();
}

// ---------------------------------------------------------------------------------------
// The epsilon loop

template <class Node, class Flow>
std::pair<double, double> ContractionScalingSolver<Node, Flow>::flowSummary() const {
    const int32_t n = problemNodes;
    double undelivered = 0.0;
    for (int32_t a = network.outOffsets[size_t(n)]; a < network.outOffsets[size_t(n) + 1]; ++a)
        undelivered += double(flow[size_t(a)]);
    return {flowBound - undelivered, flowCost(flow, cost.data())};
}

template <class Node, class Flow>
void ContractionScalingSolver<Node, Flow>::computeReducedCosts(const Network& net, const double* costs,
                                                                std::vector<double>& out) const {
    out.resize(size_t(net.arcCount));
    for (int32_t a = 0; a < net.arcCount; ++a)
        out[size_t(a)] = costs[a] - prices[size_t(net.tails[size_t(a)])] + prices[size_t(net.heads[size_t(a)])];
}

template <class Node, class Flow>
double ContractionScalingSolver<Node, Flow>::prepare(const MinCostFlowOptions& callerOptions) {
    options = callerOptions;
    iterationCount = 0;
    passCount = 0;
    degenerateCount = 0;
    nextNormalisation = options.normalisationInterval;
    nextRebuild = 0;
    const int32_t arcs = network.arcCount;
    reducedCost.assign(size_t(arcs), 0.0);
    arcStatus.assign(size_t(arcs), ContractionArcStatus::Open);
    keptArcs.assign(size_t(arcs), 0);
    fixedArcs.assign(size_t(arcs), 0);
    keptIndex.assign(size_t(arcs), -1);
    setArcStatus(network, residual.data(), flow.data());
    const double eps = measureEpsilon(network, cost.data(), 1e101);
    contractRootComponent(0.0);
    return eps;
}

template <class Node, class Flow>
bool ContractionScalingSolver<Node, Flow>::solve(const MinCostFlowOptions& callerOptions) {
    // A supply at a node beyond the problem's nodes cannot be met.
    for (size_t v = size_t(problemNodes); v < problem.supplies.size(); ++v)
        if (std::fabs(problem.supplies[v]) > kArtificialFlowLimit) return false;
    double eps = prepare(callerOptions);
    // A quarter of the problem's stopping epsilon (1/(4n) for whole costs), in the units of
    // the scaled costs for the optimality test's margin.
    const double finalEpsilon = 0.25 * problem.stoppingEpsilon(problemNodes);
    const double testMargin = problem.costGrid == 1.0 ? -1.0 : 0.5 * finalEpsilon / costScale;
    double previousObjective = 0.0;
    bool settled = false;
    while (eps * costScale >= finalEpsilon && passCount < kPassLimit) {
        ++passCount;
        problem.run.checkStop();
        eps *= 0.5;
        refine(eps);
        const double seconds = platform::secondsSince(startTicks);
        if (passCount > options.quietPasses || seconds > options.quietSeconds) {
            const auto [routed, flowCostValue] = flowSummary();
            const double now = platform::secondsSince(startTicks);
            if (now - lastLogTime >= 0.5) {
                lastLogTime = now;
                problem.logIteration(iterationCount / 10, flowCostValue * costScale,
                                     double(network.arcCount) * costScale * eps, 0.0, now);
            }
            deliveredFlow = toFlow<Flow>(routed);
            objective = flowCostValue;
        }
        eps = measureEpsilon(network, cost.data(), eps);
        if (double(deliveredFlow) >= flowBound - 1e-6 && std::fabs(previousObjective - objective) <= 1e-6) {
            computeReducedCosts(network, cost.data(), reducedCost);
            std::vector<double> labels;
            if (!network.findFeasiblePrices(reducedCost.data(), labels, residual.data(), flow.data(), eps,
                                            kOptimalityTestLimit, testMargin)) {
                for (size_t v = 0; v < labels.size(); ++v) prices[v] -= labels[v];
                settled = true;
                break;
            }
            setArcStatus(network, residual.data(), flow.data());
        }
        previousObjective = objective;
    }
    if (!settled) computeReducedCosts(network, cost.data(), reducedCost);

    network.gatherArcValues(flow.data());
    network.gatherArcValues(reducedCost.data());
    if (!perturbationLog.empty()) {
        for (int32_t a = 0; a < problemArcs; ++a) {
            const double value = double(flow[size_t(a)]);
            const double whole = std::trunc(value);
            flow[size_t(a)] = toFlow<Flow>(whole + std::round((value - whole) / roundingStep) * roundingStep);
        }
    }
    for (size_t a = size_t(problemArcs); a < flow.size(); ++a)
        if (double(flow[a]) > kArtificialFlowLimit) return false;
    return true;
}

template class ContractionScalingSolver<NodeN16, int32_t>;
template class ContractionScalingSolver<NodeN32, int32_t>;
template class ContractionScalingSolver<NodeN16, double>;
template class ContractionScalingSolver<NodeN32, double>;

}  // namespace Tarvo

#include "netflow/BasisBuilder.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "netflow/MinCostFlowProblem.h"
#include "netflow/NetFlowKernels.h"

namespace Tarvo {

namespace {

// Tolerances of the tight components and of zero keys.
constexpr double kTightTolerance = 1e-6;
constexpr double kZeroKey = 1e-10;
// Smallest tolerance of the price certification, and its margin over the rounding of reduced
// costs formed from costs and potentials of the largest magnitude (in units of the last place).
constexpr double kCertificationFloor = 1e-9;
constexpr double kCertificationUlps = 64.0;
// Searches of the price certification (each either settles the prices or cancels one
// negative cycle on the flow) before the flow is given up as not proven, and the label
// corrections one search may make.
constexpr int32_t kMaxRepairs = 2000;
constexpr int32_t kRepairBudget = 100000000;
// Share of the dual tolerance a nonbasic arc's reduced cost may lie on the wrong side of 0 in
// the final check of the basis.
constexpr double kBasisDualShare = 0.5;

}  // namespace

void BoundaryArcRing::insert(double key, int32_t arc) {
    // Slot of the i-th entry (i < kSlots), without a division.
    const auto slot = [this](int32_t i) {
        const int32_t s = head + i;
        return s >= kSlots ? s - kSlots : s;
    };
    const int32_t count = size();
    if (count == 0 || key > last().key) {
        if (full()) return;
        slots[tail] = {key, arc};
        tail = tail + 1 == kSlots ? 0 : tail + 1;
        return;
    }
    // The new entry goes after the last one whose key is not larger.
    int32_t place = 0;
    for (int32_t i = count - 2, s = slot(i); i >= 0; --i, s = s == 0 ? kSlots - 1 : s - 1)
        if (!(slots[s].key > key)) {
            place = i + 1;
            break;
        }
    const int32_t newCount = full() ? count : count + 1;  // a full ring loses its last entry
    for (int32_t i = newCount - 1, s = slot(i); i > place; --i) {
        const int32_t before = s == 0 ? kSlots - 1 : s - 1;
        slots[s] = slots[before];
        s = before;
    }
    slots[slot(place)] = {key, arc};
    tail = slot(newCount);
}

BasisBuilder::BasisBuilder(MinCostFlowProblem& problemRef, const std::vector<double>& arcCosts,
                           std::vector<double>& arcRoom, std::vector<double>& arcFlows,
                           std::vector<double>& nodePotentials, double primalTol, double dualTol,
                           double totalSupply)
    : problem(problemRef),
      costs(arcCosts),
      room(arcRoom),
      flows(arcFlows),
      potentials(nodePotentials),
      tree(size_t(problemRef.network.nodeCount),
           TreeLink{problemRef.network.noneCode(), problemRef.network.noneCode()}),
      componentRoot(size_t(problemRef.network.nodeCount), 0),
      groups(problemRef.network.nodeCount),
      path(size_t(problemRef.network.nodeCount), 0),
      marked(size_t(problemRef.network.nodeCount), 0),
      shiftWhenMarked(size_t(problemRef.network.nodeCount), 0.0),
      primalTolerance(primalTol),
      dualTolerance(dualTol),
      flowBound(totalSupply) {}

double BasisBuilder::potentialOf(int32_t v) const {
    const double p = potentials[size_t(v)];
    return marked[size_t(v)] != 0 ? p - (markedShift - shiftWhenMarked[size_t(v)]) : p;
}

double BasisBuilder::reducedCostOf(int32_t a) const {
    const FlowNetworkN32& net = problem.network;
    return costs[size_t(a)] + potentialOf(net.tails[size_t(a)]) - potentialOf(net.heads[size_t(a)]);
}

void BasisBuilder::mark(int32_t v) {
    if (marked[size_t(v)] != 0) return;
    marked[size_t(v)] = 1;
    shiftWhenMarked[size_t(v)] = markedShift;
}

bool BasisBuilder::isRoot(int32_t v) const {
    return componentRoot[size_t(groups.owner[size_t(v)])] == v;
}

bool BasisBuilder::run() {
    const int32_t n = problem.network.nodeCount;
    resizeIota(componentRoot, n);
    for (int32_t v = 0; v < n; ++v) tree[size_t(v)].parent = v;
    buildTree();
    recomputePotentials();
    basisVerified = settleBasis();
    return true;
}

std::vector<uint32_t> BasisBuilder::basicArcBits() const {
    const FlowNetworkN32& net = problem.network;
    std::vector<uint32_t> bits((size_t(net.arcCount) + 31) / 32, 0u);
    for (int32_t v = 0; v < net.nodeCount; ++v) {
        if (isRoot(v)) continue;
        const int32_t code = tree[size_t(v)].parentArc;
        const int32_t a = code >= 0 ? code : ~code;
        bits[size_t(a) / 32] |= 1u << (a % 32);
    }
    return bits;
}

std::vector<int32_t> BasisBuilder::rootNodes() const {
    std::vector<int32_t> roots;
    for (int32_t v = 0; v < problem.network.nodeCount; ++v)
        if (isRoot(v)) roots.push_back(v);
    return roots;
}

double BasisBuilder::worstViolation() const {
    double worst = 0.0;
    for (int32_t a = 0; a < problem.network.arcCount; ++a) {
        const double rc = reducedCostOf(a);
        if (hasForwardRoom(a)) worst = std::max(worst, -rc);
        if (hasBackwardRoom(a)) worst = std::max(worst, rc);
    }
    return worst;
}

int32_t BasisBuilder::markMainComponent() {
    if (worstViolation() > certificationTolerance) return -1;
    return markLargestComponent();
}

int32_t BasisBuilder::markLargestComponent() {
    const FlowNetworkN32& net = problem.network;
    groups.resetToSingletons();
    int32_t best = -1;
    for (int32_t a = 0; a < net.arcCount; ++a) {
        if (!(std::fabs(reducedCostOf(a)) <= kTightTolerance)) continue;
        const int32_t t = net.tails[size_t(a)];
        groups.uniteGroupsOf(t, net.heads[size_t(a)]);
        if (best < 0 || groups.groupSize(groups.owner[size_t(t)]) > groups.groupSize(groups.owner[size_t(best)]))
            best = t;
    }
    std::fill(marked.begin(), marked.end(), uint8_t(0));
    int32_t count = 0;
    if (best >= 0) count = markGroupOf(best);
    for (int32_t v = 0; v < net.nodeCount; ++v) {
        if (marked[size_t(v)] != 0) continue;
        bool entered = false;
        for (int32_t a = net.outOffsets[size_t(v)]; !entered && a < net.outOffsets[size_t(v) + 1]; ++a)
            entered = hasBackwardRoom(a);
        for (int32_t k = net.inOffsets[size_t(v)]; !entered && k < net.inOffsets[size_t(v) + 1]; ++k)
            entered = hasForwardRoom(net.inArcs[size_t(k)]);
        if (!entered) {
            mark(v);
            ++count;
        }
    }
    return count;
}

int32_t BasisBuilder::markGroupOf(int32_t v) {
    const int32_t g = groups.owner[size_t(v)];
    int32_t added = 0;
    for (int32_t k = groups.starts[size_t(g)]; k < groups.ends[size_t(g)]; ++k) {
        const int32_t member = groups.members[size_t(k)];
        if (marked[size_t(member)] == 0) ++added;
        mark(member);
    }
    return added;
}

void BasisBuilder::setCertificationTolerance() {
    double largest = 0.0;
    for (double c : costs) largest = std::max(largest, std::fabs(c));
    for (int32_t v = 0; v < problem.network.nodeCount; ++v) largest = std::max(largest, std::fabs(potentials[size_t(v)]));
    certificationTolerance = std::max(kCertificationFloor, kCertificationUlps * DBL_EPSILON * largest);
}

bool BasisBuilder::certifyPrices() {
    return problem.network.certifyPrices(costs.data(), potentials.data(), room.data(), flows.data(), primalTolerance,
                                         certificationTolerance, kMaxRepairs, kRepairBudget);
}

int32_t BasisBuilder::repairPrices() {
    setCertificationTolerance();
    if (!certifyPrices()) {
        pricesRepaired = false;
        problem.run.warn("Basis recovery could not make the reduced costs optimal; the last potentials are kept.");
    }
    return markLargestComponent();
}

void BasisBuilder::collectBoundaryArcs(const std::vector<int32_t>& unmarked, BoundaryArcRing& ring,
                                       std::vector<int32_t>& zeroArcs) {
    const FlowNetworkN32& net = problem.network;
    ring.clear();
    zeroArcs.clear();
    const auto consider = [&](int32_t a) {
        const bool tailMarked = marked[size_t(net.tails[size_t(a)])] != 0;
        const bool headMarked = marked[size_t(net.heads[size_t(a)])] != 0;
        if (tailMarked == headMarked) return;
        const double rc = reducedCostOf(a);
        double key;
        if (headMarked && hasBackwardRoom(a)) key = -rc;
        else if (tailMarked && hasForwardRoom(a)) key = rc;
        else return;
        if (std::fabs(rc) <= kZeroKey) zeroArcs.push_back(a);
        else ring.insert(key, a);
    };
    if (size_t(net.nodeCount / 10) < unmarked.size()) {
        for (int32_t a = 0; a < net.arcCount; ++a) consider(a);
        return;
    }
    for (int32_t v : unmarked) {
        const int32_t first = net.outOffsets[size_t(v)];
        for (int32_t a = first; a < first + net.outDegree[size_t(v)]; ++a) consider(a);
        for (int32_t k = net.inOffsets[size_t(v)]; k < net.inOffsets[size_t(v) + 1]; ++k)
            consider(net.inArcs[size_t(k)]);
    }
}

bool BasisBuilder::connectByPrices() {
    const FlowNetworkN32& net = problem.network;
    const int32_t n = net.nodeCount;
    // Prices are certified whatever the supply: a flow of no supply may still hold cycles.
    int32_t count = repairPrices();
    if (flowBound <= primalTolerance) {
        std::fill(marked.begin(), marked.end(), uint8_t(1));
        groups.resetToSingletons();
        return true;
    }
    std::vector<int32_t> unmarked;
    for (int32_t v = 0; v < n; ++v)
        if (marked[size_t(v)] == 0) unmarked.push_back(v);
    BoundaryArcRing ring;
    std::vector<int32_t> zeroArcs;
    const auto oneEndMarked = [&](int32_t a) {
        return (marked[size_t(net.tails[size_t(a)])] != 0) != (marked[size_t(net.heads[size_t(a)])] != 0);
    };
    // Marks both ends of a; the end that was unmarked brings its whole group.
    const auto join = [&](int32_t a) -> int32_t {
        const int32_t t = net.tails[size_t(a)], h = net.heads[size_t(a)];
        const int32_t fresh = marked[size_t(t)] == 0 ? t : h;
        count += markGroupOf(fresh);
        return fresh;
    };
    while (count < n) {
        collectBoundaryArcs(unmarked, ring, zeroArcs);
        if (ring.empty() && zeroArcs.empty()) {
            mark(unmarked.back());
            unmarked.pop_back();
            ++count;
            continue;
        }
        // Every boundary arc whose key lies below d is in the ring.
        double d = ring.empty() ? 0.0 : ring.last().key;
        // The residual arcs that leave the group a node brought in join the ring when their
        // keys lie below d (the others wait for the next collection).
        const auto addBoundaryOf = [&](int32_t fresh) {
            const int32_t g = groups.owner[size_t(fresh)];
            for (int32_t k = groups.starts[size_t(g)]; k < groups.ends[size_t(g)]; ++k) {
                const int32_t v = groups.members[size_t(k)];
                for (int32_t a = net.outOffsets[size_t(v)]; a < net.outOffsets[size_t(v) + 1]; ++a) {
                    if (marked[size_t(net.heads[size_t(a)])] != 0 || !hasForwardRoom(a)) continue;
                    const double rc = reducedCostOf(a);
                    if (rc < d) ring.insert(rc, a);
                }
                for (int32_t s = net.inOffsets[size_t(v)]; s < net.inOffsets[size_t(v) + 1]; ++s) {
                    const int32_t a = net.inArcs[size_t(s)];
                    if (marked[size_t(net.tails[size_t(a)])] != 0 || !hasBackwardRoom(a)) continue;
                    const double rc = reducedCostOf(a);
                    if (-rc < d) ring.insert(-rc, a);
                }
            }
        };
        // Groups joined by arcs of key 0 bring boundary arcs the collection did not see.
        for (int32_t a : zeroArcs)
            if (oneEndMarked(a)) addBoundaryOf(join(a));
        if (count >= n) break;
        while (!ring.empty()) {
            d = std::min(d, ring.last().key);
            const BoundaryArcRing::Entry taken = ring.first();
            ring.popFirst();
            if (!oneEndMarked(taken.arc)) continue;
            // Every marked price falls by e (kept as a shift and applied at the end).
            const double e = taken.key;
            markedShift += e;
            d -= e;
            if (d <= 0.0 && e > 0.0) break;  // entries the full ring dropped may now be smallest
            std::vector<BoundaryArcRing::Entry> rest;
            for (int32_t i = 0, k = ring.size(); i < k; ++i) {
                BoundaryArcRing::Entry entry = ring.slots[(ring.head + i) % BoundaryArcRing::kSlots];
                if (e != 0.0 && oneEndMarked(entry.arc)) entry.key -= e;
                rest.push_back(entry);
            }
            ring.clear();
            for (const BoundaryArcRing::Entry& entry : rest) ring.insert(entry.key, entry.arc);
            const int32_t fresh = join(taken.arc);
            if (count >= n) break;
            addBoundaryOf(fresh);
        }
        std::erase_if(unmarked, [&](int32_t v) { return marked[size_t(v)] != 0; });
    }
    for (int32_t v = 0; v < n; ++v) {
        if (marked[size_t(v)] != 0) potentials[size_t(v)] -= markedShift - shiftWhenMarked[size_t(v)];
        shiftWhenMarked[size_t(v)] = 0.0;
    }
    markedShift = 0.0;
    groups.resetToSingletons();
    return true;
}

bool BasisBuilder::buildTree() {
    connectByPrices();
    // Arcs count as tight within the certification's accuracy, not the whole dual tolerance:
    // the potentials of stage 3 carry every tree arc's reduced cost into the nodes below it.
    const double tight = std::min(dualTolerance, 4.0 * certificationTolerance);
    std::vector<uint8_t> touched(size_t(problem.network.nodeCount), 0);
    for (int32_t a = 0; a < problem.network.arcCount; ++a)
        if (std::fabs(reducedCostOf(a)) <= tight) addTightArc(a, touched);
    joinTrees();
    return true;
}

void BasisBuilder::joinTrees() {
    const FlowNetworkN32& net = problem.network;
    const int32_t n = net.nodeCount;
    std::vector<int32_t> roots;
    for (int32_t v = 0; v < n; ++v)
        if (isRoot(v)) roots.push_back(v);
    if (roots.size() < 2) return;
    std::stable_sort(roots.begin(), roots.end(), [this](int32_t a, int32_t b) {
        return groups.groupSize(groups.owner[size_t(a)]) < groups.groupSize(groups.owner[size_t(b)]);
    });
    const double inf = std::numeric_limits<double>::infinity();
    for (int32_t root : roots) {
        if (!isRoot(root)) continue;  // joined another tree meanwhile
        const int32_t g = groups.owner[size_t(root)];
        // Raising the tree's prices by d lowers the reduced costs of arcs into it and raises
        // those out of it; residual arcs bound d both ways (arcs with no room do not).
        double up = inf, down = inf;
        int32_t upArc = -1, downArc = -1, anyArc = -1;
        for (int32_t k = groups.starts[size_t(g)]; k < groups.ends[size_t(g)]; ++k) {
            const int32_t v = groups.members[size_t(k)];
            const auto consider = [&](int32_t a, bool outOfTree) {
                const int32_t other = outOfTree ? net.heads[size_t(a)] : net.tails[size_t(a)];
                if (groups.owner[size_t(other)] == g) return;
                anyArc = a;
                const double rc = reducedCostOf(a);
                // Arc into the tree with forward room or out of it with backward room limits
                // a rise; the other two limit a fall.
                const bool limitsRise = outOfTree ? hasBackwardRoom(a) : hasForwardRoom(a);
                const bool limitsFall = outOfTree ? hasForwardRoom(a) : hasBackwardRoom(a);
                const double riseRoom = std::max(0.0, outOfTree ? -rc : rc);
                const double fallRoom = std::max(0.0, outOfTree ? rc : -rc);
                if (limitsRise && riseRoom < up) {
                    up = riseRoom;
                    upArc = a;
                }
                if (limitsFall && fallRoom < down) {
                    down = fallRoom;
                    downArc = a;
                }
            };
            for (int32_t a = net.outOffsets[size_t(v)]; a < net.outOffsets[size_t(v) + 1]; ++a) consider(a, true);
            for (int32_t s = net.inOffsets[size_t(v)]; s < net.inOffsets[size_t(v) + 1]; ++s)
                consider(net.inArcs[size_t(s)], false);
        }
        if (anyArc < 0) continue;  // a part of its own
        int32_t joining = anyArc;
        if (upArc >= 0 && (downArc < 0 || up <= down)) joining = upArc;
        else if (downArc >= 0) joining = downArc;
        // The shift that makes the joining arc tight; it stays within the bounds above.
        const bool outOfTree = groups.owner[size_t(net.tails[size_t(joining)])] == g;
        const double rc = reducedCostOf(joining);
        const double shift = outOfTree ? -rc : rc;
        for (int32_t k = groups.starts[size_t(g)]; k < groups.ends[size_t(g)]; ++k)
            potentials[size_t(groups.members[size_t(k)])] += shift;
        const int32_t inside = outOfTree ? net.tails[size_t(joining)] : net.heads[size_t(joining)];
        const int32_t outside = outOfTree ? net.heads[size_t(joining)] : net.tails[size_t(joining)];
        reroot(inside);
        const int32_t newRoot = componentRoot[size_t(groups.owner[size_t(outside)])];
        tree[size_t(inside)] = {outside, outOfTree ? joining : ~joining};
        groups.uniteGroupsOf(inside, outside);
        componentRoot[size_t(groups.owner[size_t(inside)])] = newRoot;
    }
}

void BasisBuilder::addTightArc(int32_t a, std::vector<uint8_t>& touched) {
    const int32_t t = problem.network.tails[size_t(a)];
    const int32_t h = problem.network.heads[size_t(a)];
    if (!isRoot(t) && tree[size_t(t)].parentArc == a) return;
    if (!isRoot(h) && tree[size_t(h)].parentArc == ~a) return;
    // Hangs `child` below `parent` through the arc code and unites their trees.
    const auto attach = [&](int32_t child, int32_t parent, int32_t code) {
        const int32_t root = componentRoot[size_t(groups.owner[size_t(parent)])];
        tree[size_t(child)] = {parent, code};
        groups.uniteGroupsOf(child, parent);
        componentRoot[size_t(groups.owner[size_t(child)])] = root;
    };
    if (touched[size_t(t)] == 0) {
        attach(t, h, a);
    } else if (touched[size_t(h)] == 0) {
        attach(h, t, ~a);
    } else if (groups.owner[size_t(t)] != groups.owner[size_t(h)]) {
        reroot(t);
        attach(t, h, a);
    } else {
        if (hasForwardRoom(a)) cancelCycle(t, a, h);
        if (tree[size_t(t)].parentArc != a && hasBackwardRoom(a)) cancelCycle(h, ~a, t);
    }
    touched[size_t(t)] = touched[size_t(h)] = 1;
}

int32_t BasisBuilder::pathToRoot(int32_t v) {
    const int32_t root = componentRoot[size_t(groups.owner[size_t(v)])];
    tree[size_t(root)].parent = root;
    int32_t length = 0;
    for (int32_t x = v;; x = tree[size_t(x)].parent) {
        path[size_t(length++)] = x;
        if (x == root) break;
    }
    return length;
}

void BasisBuilder::reroot(int32_t v) {
    const int32_t k = pathToRoot(v) - 1;
    for (int32_t i = k; i >= 1; --i) {
        const int32_t below = path[size_t(i - 1)];
        tree[size_t(path[size_t(i)])] = {below, ~tree[size_t(below)].parentArc};
    }
    componentRoot[size_t(groups.owner[size_t(v)])] = v;
}

void BasisBuilder::cancelCycle(int32_t u, int32_t e, int32_t w) {
    const int32_t ea = e >= 0 ? e : ~e;
    // The leaving arc is the first strictly smaller capacity from w upwards, the entering arc
    // winning ties; capacities within the primal tolerance of each other count as tied (so
    // that 1 - 0.7 and 0.3 do), and the exact smallest capacity is what moves.
    double bottleneck = e >= 0 ? room[size_t(ea)] : flows[size_t(ea)];
    double amount = bottleneck;
    const double enteringCost = e >= 0 ? costs[size_t(ea)] : -costs[size_t(ea)];
    reroot(u);
    const int32_t k = pathToRoot(w) - 1;  // path: w = p0 ... pk = u
    double cycleCost = 0.0;
    int32_t leaving = -1;
    for (int32_t i = 0; i < k; ++i) {
        const int32_t f = tree[size_t(path[size_t(i)])].parentArc;
        double capacityLeft;
        if (f >= 0) {
            cycleCost += costs[size_t(f)];
            capacityLeft = room[size_t(f)];
        } else {
            cycleCost -= costs[size_t(~f)];
            capacityLeft = flows[size_t(~f)];
        }
        amount = std::min(amount, capacityLeft);
        if (capacityLeft < bottleneck - primalTolerance) {
            bottleneck = capacityLeft;
            leaving = i;
        }
    }
    // A cycle of tight arcs costs 0 up to rounding; only one that clearly costs more stays.
    if (cycleCost + enteringCost > certificationTolerance * double(k + 1)) return;
    if (amount > dualTolerance) {
        const auto push = [&](int32_t code) {
            const int32_t a = code >= 0 ? code : ~code;
            const double change = code >= 0 ? amount : -amount;
            flows[size_t(a)] += change;
            room[size_t(a)] -= change;
        };
        push(e);
        for (int32_t i = 0; i < k; ++i) push(tree[size_t(path[size_t(i)])].parentArc);
    }
    if (leaving >= 0) {
        const int32_t v = path[size_t(leaving)];
        tree[size_t(u)] = {w, e};
        componentRoot[size_t(groups.owner[size_t(u)])] = v;
    }
}

void BasisBuilder::recomputePotentials() {
    const FlowNetworkN32& net = problem.network;
    const int32_t n = net.nodeCount;
    std::vector<int32_t> children, parents;
    for (int32_t i = 0; i < n; ++i) {
        if (isRoot(i)) continue;
        children.push_back(i);
        parents.push_back(tree[size_t(i)].parent);
    }
    FlowNetworkN32 forest;
    forest.build(children, parents);
    std::vector<int32_t>& queue = topDownOrder;
    queue.clear();
    for (int32_t j = 0; j < n; ++j) {
        if (j >= forest.nodeCount) {
            potentials[size_t(j)] = 0.0;
        } else if (forest.outDegree[size_t(j)] == 0) {
            potentials[size_t(j)] = 0.0;
            queue.push_back(j);
        }
    }
    for (size_t next = 0; next < queue.size(); ++next) {
        const int32_t q = queue[next];
        for (int32_t s = forest.inOffsets[size_t(q)]; s < forest.inOffsets[size_t(q) + 1]; ++s) {
            const int32_t c = forest.tails[size_t(forest.inArcs[size_t(s)])];
            const int32_t f = tree[size_t(c)].parentArc;
            potentials[size_t(c)] = f < 0 ? potentials[size_t(q)] + costs[size_t(~f)]
                                          : potentials[size_t(q)] - costs[size_t(f)];
            queue.push_back(c);
        }
    }
}

bool BasisBuilder::settleBasis() {
    const FlowNetworkN32& net = problem.network;
    const int32_t n = net.nodeCount, m = net.arcCount;
    std::vector<uint8_t> inTree(static_cast<size_t>(m), 0);
    for (int32_t v = 0; v < n; ++v)
        if (!isRoot(v)) inTree[size_t(treeArc(v))] = 1;
    // need[v]: the net inflow v still has to receive once the arcs outside the forest sit at
    // their bounds.
    std::vector<double> need(problem.supplies.begin(), problem.supplies.begin() + n);
    bool settled = true;
    for (int32_t a = 0; a < m; ++a) {
        if (inTree[size_t(a)] != 0) continue;
        const double capacity = room[size_t(a)] + flows[size_t(a)];
        double x;
        if (flows[size_t(a)] <= primalTolerance) x = 0.0;
        else if (room[size_t(a)] <= primalTolerance) x = capacity;
        else {
            settled = false;  // strictly between its bounds yet not basic
            x = flows[size_t(a)];
        }
        flows[size_t(a)] = x;
        room[size_t(a)] = capacity - x;
        need[size_t(net.heads[size_t(a)])] -= x;
        need[size_t(net.tails[size_t(a)])] += x;
        // Dual feasibility of a nonbasic arc: at its lower bound no negative reduced cost, at
        // its upper bound no positive one (a fixed arc may have either).
        const double rc = reducedCostOf(a);
        const bool atLower = x <= primalTolerance, atUpper = capacity - x <= primalTolerance;
        if ((atLower && !atUpper && rc < -kBasisDualShare * dualTolerance) ||
            (atUpper && !atLower && rc > kBasisDualShare * dualTolerance))
            settled = false;
    }
    // The forest's arcs carry what is left, from the leaves up; every root is left balanced.
    for (auto it = topDownOrder.rbegin(); it != topDownOrder.rend(); ++it) {
        const int32_t v = *it;
        if (isRoot(v)) {
            if (!(std::fabs(need[size_t(v)]) <= primalTolerance)) settled = false;
            continue;
        }
        const int32_t code = tree[size_t(v)].parentArc, parent = tree[size_t(v)].parent;
        const int32_t a = treeArc(v);
        const double capacity = room[size_t(a)] + flows[size_t(a)];
        // An arc into v brings it inflow; an arc out of v takes it away.
        const double x = code < 0 ? need[size_t(v)] : -need[size_t(v)];
        if (code < 0) need[size_t(parent)] += x;
        else need[size_t(parent)] -= x;
        if (!(x >= -primalTolerance && x <= capacity + primalTolerance)) settled = false;
        flows[size_t(a)] = x;
        room[size_t(a)] = capacity - x;
    }
    // Roots beyond the forest's nodes have no arcs; they must need nothing either.
    for (int32_t v = 0; v < n; ++v)
        if (isRoot(v) && !(std::fabs(need[size_t(v)]) <= primalTolerance)) settled = false;
    return settled;
}

}  // namespace Tarvo

#pragma once
// Internal to ContractionScalingSolver.cpp: the node groups of the contraction solver (the
// root component, the boundary log, the splits after a pivot and the merges after a price
// raise) and the root-group price raise with its two bounds (tree children becoming tight,
// arcs to other nodes becoming admissible on the epsilon grid).
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

#include "netflow/ContractionScalingSolver.h"

namespace Tarvo {

// ---------------------------------------------------------------------------------------
// Groups

template <class Node, class Flow>
void ContractionScalingSolver<Node, Flow>::copyMembers(int32_t g, std::vector<int32_t>& into) const {
    into.assign(groups.members.begin() + groups.starts[size_t(g)], groups.members.begin() + groups.ends[size_t(g)]);
}

template <class Node, class Flow>
void ContractionScalingSolver<Node, Flow>::setOwnerAll(const std::vector<int32_t>& nodes, int32_t g) {
    for (int32_t v : nodes) groups.owner[size_t(v)] = g;
}

template <class Node, class Flow>
void ContractionScalingSolver<Node, Flow>::contractRootComponent(double) {
    groupMarks.clear();
    outsideMarks.clearAll();
    groupMarks.add(root);
    const int32_t k = int32_t(parentNode.size());
    for (int32_t v = 0; v < k; ++v) {
        if (groupMarks.contains(v) || outsideMarks.test(v)) continue;
        int32_t depth = 0;
        int32_t u = v;
        for (;;) {
            pathStack[size_t(depth++)] = u;
            const int32_t arc = parentArc[size_t(u)];
            const int32_t a = arc >= 0 ? arc : ~arc;
            const double rc = cost[size_t(a)] - prices[size_t(network.tails[size_t(a)])] +
                              prices[size_t(network.heads[size_t(a)])];
            const int32_t w = int32_t(parentNode[size_t(u)]);
            if (std::fabs(rc) > 1e-6 || outsideMarks.test(w)) {
                for (int32_t i = 0; i < depth; ++i) outsideMarks.set(pathStack[size_t(i)]);
                break;
            }
            if (groupMarks.contains(w)) {
                for (int32_t i = 0; i < depth; ++i) groupMarks.add(pathStack[size_t(i)]);
                break;
            }
            u = w;
        }
    }
    int32_t smallest = k;
    for (int32_t i = 0; i < k; ++i) {
        if (!groupMarks.contains(i)) continue;
        const int32_t g = groups.owner[size_t(i)];
        if (g >= 0) {
            if (groups.groupSize(g) > 1) groups.removeMember(g, i);
            else groups.ends[size_t(g)] = groups.starts[size_t(g)];
        }
        groups.owner[size_t(i)] = -1;
        smallest = std::min(smallest, i);
    }
    for (int32_t i = 0; i < k; ++i) {
        if (!groupMarks.contains(i)) continue;
        groups.owner[size_t(i)] = smallest;
        groups.addMember(smallest, i);
    }
}

template <class Node, class Flow>
void ContractionScalingSolver<Node, Flow>::collectBoundaryNodes() {
    boundaryLog.clear();
    if (largeNetwork) {
        boundaryGroups.resetOffsets();
        std::fill(boundaryGroups.owner.begin(), boundaryGroups.owner.end(), -1);
        // Boundary nodes are filed by their parent's group, so every group is its own cluster.
        groupClusters.resetToSingletons();
    }
    int32_t slot = 0;
    const int32_t k = int32_t(parentNode.size());
    for (int32_t v = 0; v < k; ++v) {
        if (v == root) continue;
        const int32_t parentGroup = groups.owner[size_t(parentNode[size_t(v)])];
        if (parentGroup == groups.owner[size_t(v)]) continue;
        boundaryLog.add(v);
        if (largeNetwork) {
            boundaryGroups.owner[size_t(v)] = parentGroup;
            boundaryGroups.addMember(parentGroup, v);
        } else {
            boundaryPosition[size_t(v)] = Node(slot);
            boundaryParents[size_t(slot)] = parentNode[size_t(v)];
            ++slot;
        }
    }
}

template <class Node, class Flow>
void ContractionScalingSolver<Node, Flow>::refreshBoundaryList() {
    parentNode[size_t(root)] = Node(root);
    const std::vector<Node> listed = boundaryLog.copyList();
    boundaryLog.clear();
    if (largeNetwork) {
        boundaryGroups.resetOffsets();
        std::fill(boundaryGroups.owner.begin(), boundaryGroups.owner.end(), -1);
        groupClusters.resetToSingletons();
    }
    int32_t slot = 0;
    for (Node node : listed) {
        const int32_t v = int32_t(node);
        const int32_t p = int32_t(parentNode[size_t(v)]);
        const int32_t parentGroup = groups.owner[size_t(p)];
        if (parentGroup == groups.owner[size_t(v)]) continue;
        boundaryLog.add(v);
        if (largeNetwork) {
            boundaryGroups.owner[size_t(v)] = parentGroup;
            boundaryGroups.addMember(parentGroup, v);
        } else {
            boundaryPosition[size_t(v)] = Node(slot);
            boundaryParents[size_t(slot)] = Node(p);
            ++slot;
        }
    }
}

template <class Node, class Flow>
void ContractionScalingSolver<Node, Flow>::moveToGroupOf(int32_t t, int32_t u) {
    const int32_t target = groupClusters.owner[size_t(t)];
    if (groupClusters.owner[size_t(u)] == target) return;
    groupClusters.detachNode(u);
    groupClusters.owner[size_t(u)] = target;
    groupClusters.addMember(target, u);
}

template <class Node, class Flow>
void ContractionScalingSolver<Node, Flow>::detachPathSegment(int32_t g, const std::vector<int32_t>& members,
                                                              const std::vector<Node>& segment) {
    // The members of a root group carry no outside flag: flagging S first leaves R = M
    // minus S as the unflagged members, marked in their order.
    groupMarks.clear();
    for (Node v : segment) outsideMarks.set(int32_t(v));
    for (int32_t v : members)
        if (!outsideMarks.test(v)) groupMarks.add(v);
    const int32_t a = int32_t(*std::min_element(segment.begin(), segment.end()));
    groups.ends[size_t(g)] = groups.starts[size_t(g)];
    restBuffer.assign(groupMarks.members.begin(), groupMarks.members.begin() + groupMarks.count);
    int32_t kept = g, other = a;
    if (g >= a) {
        kept = *std::min_element(restBuffer.begin(), restBuffer.end());
        other = kept;
    }
    setOwnerAll(restBuffer, kept);
    groups.appendList(kept, restBuffer);
    if (largeNetwork) moveToGroupOf(g, other);
    for (Node v : segment) groups.owner[size_t(v)] = a;
    groups.appendList(a, segment);
}

template <class Node, class Flow>
void ContractionScalingSolver<Node, Flow>::retainPathSegment(int32_t g, const std::vector<int32_t>& members,
                                                              const std::vector<Node>& segment) {
    for (int32_t v : members) outsideMarks.set(v);
    for (Node v : segment) {
        outsideMarks.unset(int32_t(v));
        groupMarks.add(int32_t(v));
    }
    restBuffer.clear();
    for (int32_t v : members)
        if (outsideMarks.test(v)) restBuffer.push_back(v);
    groups.ends[size_t(g)] = groups.starts[size_t(g)];
    int32_t d = int32_t(*std::min_element(segment.begin(), segment.end()));
    if (g < d) {
        setOwnerAll(restBuffer, g);
        groups.appendList(g, restBuffer);
        for (Node v : segment) groups.owner[size_t(v)] = d;
        groups.appendList(d, segment);
    } else {
        d = *std::min_element(restBuffer.begin(), restBuffer.end());
        for (Node v : segment) groups.owner[size_t(v)] = g;
        groups.appendList(g, segment);
        setOwnerAll(restBuffer, d);
        groups.appendList(d, restBuffer);
    }
    if (largeNetwork) moveToGroupOf(g, d);
}

template <class Node, class Flow>
void ContractionScalingSolver<Node, Flow>::splitRootGroup(int32_t oldRoot, int32_t v, int32_t p, int32_t j,
                                                           int32_t length) {
    const int32_t newRoot = root;
    const int32_t g = groups.owner[size_t(newRoot)];
    const int32_t g0 = groups.owner[size_t(oldRoot)];
    groupMarks.clear();
    if (g0 != g) {
        for (int32_t s = groups.starts[size_t(g0)]; s < groups.ends[size_t(g0)]; ++s)
            outsideMarks.set(groups.members[size_t(s)]);
        for (int32_t s = groups.starts[size_t(g)]; s < groups.ends[size_t(g)]; ++s)
            outsideMarks.unset(groups.members[size_t(s)]);
    }
    const int32_t size = groups.groupSize(g);
    if (groups.owner[size_t(p)] != g || size == 1) {
        for (int32_t s = groups.starts[size_t(g)]; s < groups.ends[size_t(g)]; ++s)
            groupMarks.add(groups.members[size_t(s)]);
        return;
    }
    if (size > 2) {
        // The part of g above the leaving arc is a chain of path nodes without side branches.
        if (childCount[size_t(p)] == 0) {
            segmentBuffer.clear();
            bool chain = true;
            for (int32_t pos = j + 1; pos < length && chain; ++pos) {
                const int32_t u = int32_t(pathNodes[size_t(pos)]);
                if (groups.owner[size_t(u)] != g) break;
                if (childCount[size_t(u)] > 1) chain = false;
                else segmentBuffer.push_back(Node(u));
            }
            if (chain && !segmentBuffer.empty()) {
                copyMembers(g, memberBuffer);
                detachPathSegment(g, memberBuffer, segmentBuffer);
                return;
            }
        }
        // The new root's part is a chain of path nodes below it.
        if (childCount[size_t(newRoot)] == 1) {
            int32_t d = 1;
            bool chain = true;
            for (int32_t pos = j - 1; pos >= 0; --pos) {
                const int32_t u = int32_t(pathNodes[size_t(pos)]);
                if (groups.owner[size_t(u)] != g) break;
                if (childCount[size_t(u)] != 1) {
                    chain = false;
                    break;
                }
                ++d;
            }
            if (chain) {
                segmentBuffer.assign(pathNodes.begin() + (j - d + 1), pathNodes.begin() + (j + 1));
                copyMembers(g, memberBuffer);
                retainPathSegment(g, memberBuffer, segmentBuffer);
                return;
            }
        }
    }
    splitWithWalks(g, v, p);
}

// The general split: every member of g walks up the tree to the first node known inside
// (the new root's part) or outside (the part of v and p).
template <class Node, class Flow>
void ContractionScalingSolver<Node, Flow>::splitWithWalks(int32_t g, int32_t v, int32_t p) {
    outsideMarks.set(v);
    outsideMarks.set(p);
    groupMarks.add(root);
    if (groups.groupSize(g) > 2) {
        for (int32_t s = groups.ends[size_t(g)] - 1; s >= groups.starts[size_t(g)]; --s) {
            const int32_t start = groups.members[size_t(s)];
            int32_t depth = 0;
            int32_t u = start;
            while (!groupMarks.contains(u) && !outsideMarks.test(u)) {
                pathStack[size_t(depth++)] = u;
                u = int32_t(parentNode[size_t(u)]);
            }
            if (outsideMarks.test(u))
                for (int32_t i = 0; i < depth; ++i) outsideMarks.set(pathStack[size_t(i)]);
            else
                for (int32_t i = 0; i < depth; ++i) groupMarks.add(pathStack[size_t(i)]);
        }
    }
    restBuffer.clear();
    for (int32_t s = groups.starts[size_t(g)]; s < groups.ends[size_t(g)]; ++s) {
        const int32_t u = groups.members[size_t(s)];
        if (outsideMarks.test(u)) restBuffer.push_back(u);
    }
    memberBuffer.assign(groupMarks.members.begin(), groupMarks.members.begin() + groupMarks.count);
    const int32_t minInside = *std::min_element(memberBuffer.begin(), memberBuffer.end());
    groups.ends[size_t(g)] = groups.starts[size_t(g)];
    int32_t partner;
    if (g < minInside) {
        setOwnerAll(memberBuffer, minInside);
        groups.appendList(minInside, memberBuffer);
        setOwnerAll(restBuffer, g);
        groups.appendList(g, restBuffer);
        partner = minInside;
    } else {
        setOwnerAll(memberBuffer, g);
        groups.appendList(g, memberBuffer);
        partner = restBuffer.empty() ? g : *std::min_element(restBuffer.begin(), restBuffer.end());
        setOwnerAll(restBuffer, partner);
        groups.appendList(partner, restBuffer);
    }
    if (largeNetwork) moveToGroupOf(g, partner);
}

template <class Node, class Flow>
void ContractionScalingSolver<Node, Flow>::mergeCandidateGroups(const std::vector<int32_t>& candidates) {
    mergeList.assign(1, groups.owner[size_t(root)]);
    for (int32_t c : candidates) {
        const int32_t G = groups.owner[size_t(c)];
        if (groups.groupSize(G) == 0 || groupMarks.contains(groups.members[size_t(groups.starts[size_t(G)])]))
            continue;
        for (int32_t s = groups.starts[size_t(G)]; s < groups.ends[size_t(G)]; ++s) {
            const int32_t u = groups.members[size_t(s)];
            if (nodeState[size_t(u)] > 1) scanList.add(u);
            outsideMarks.unset(u);
            groupMarks.add(u);
        }
        mergeList.push_back(G);
    }
    groups.mergeIntoSmallest(mergeList);
    if (!largeNetwork || mergeList.size() < 2) return;
    std::vector<int32_t> clusters;
    for (int32_t G : mergeList) clusters.push_back(groupClusters.owner[size_t(G)]);
    std::sort(clusters.begin(), clusters.end());
    clusters.erase(std::unique(clusters.begin(), clusters.end()), clusters.end());
    if (clusters.size() < 2) return;
    boundaryGroups.mergeIntoSmallest(clusters);
    groupClusters.mergeIntoSmallest(clusters);
}

// ---------------------------------------------------------------------------------------
// Price raise

template <class Node, class Flow>
std::pair<double, double> ContractionScalingSolver<Node, Flow>::computeNodeSlack(int32_t v) {
    const Network& net = *activeNetwork;
    const double* costs = activeCost;
    double inside = DBL_MAX, outside = DBL_MAX;
    const int32_t outDeg = net.outDegree[size_t(v)];
    const int32_t first = net.outOffsets[size_t(v)];
    int32_t lowest = outDeg;
    for (int32_t pos = outDeg - 1; pos >= int32_t(outScanStart[size_t(v)]); --pos) {
        const int32_t a = first + pos;
        if (arcStatus[size_t(a)] == ContractionArcStatus::AtCapacity) continue;
        const int32_t w = int32_t(net.heads[size_t(a)]);
        const double value = costs[a] + prices[size_t(w)];
        if (groupMarks.contains(w)) inside = std::min(inside, value);
        else outside = std::min(outside, value);
        lowest = pos;
    }
    outScanStart[size_t(v)] = uint8_t(lowest & 255);
    inside = -inside;
    outside = -outside;
    const int32_t inFirst = net.inOffsets[size_t(v)];
    const int32_t inDeg = net.inOffsets[size_t(v) + 1] - inFirst;
    lowest = inDeg;
    for (int32_t pos = inDeg - 1; pos >= int32_t(inScanStart[size_t(v)]); --pos) {
        const int32_t a = net.inArcs[size_t(inFirst + pos)];
        if (arcStatus[size_t(a)] >= ContractionArcStatus::Empty) continue;
        const int32_t t = int32_t(net.tails[size_t(a)]);
        const double value = costs[a] - prices[size_t(t)];
        if (groupMarks.contains(t)) inside = std::max(inside, value);
        else outside = std::max(outside, value);
        lowest = pos;
    }
    inScanStart[size_t(v)] = uint8_t(lowest & 255);
    slackKnown.set(v);
    const double pv = prices[size_t(v)];
    slackPairs[2 * size_t(v)] = -(pv + inside);
    slackPairs[2 * size_t(v) + 1] = -(pv + outside);
    return {slackPairs[2 * size_t(v)], slackPairs[2 * size_t(v) + 1]};
}

template <class Node, class Flow>
void ContractionScalingSolver<Node, Flow>::offerChild(int32_t c, double, double& best,
                                                      std::vector<int32_t>& candidates) {
    const double value = -directedReducedCost(parentArc[size_t(c)]);
    if (value < best) {
        best = value;
        candidates.assign(1, c);
    } else if (value == best) {
        candidates.push_back(c);
    }
}

template <class Node, class Flow>
double ContractionScalingSolver<Node, Flow>::childRiseBound(const int32_t* members, int32_t count, double x,
                                                            std::vector<int32_t>& candidates) {
    if (dualStepMode < 2) return scanChildRises(members, count, x, candidates);
    if (scanList.count > 0) {
        int64_t children = 0;
        for (int32_t i = 0; i < scanList.count; ++i) children += childCount[size_t(scanList.members[size_t(i)])];
        if (children != 0) return scanChildRises(members, count, x, candidates);
    }
    double best = 10.0 * x;
    candidates.clear();
    int32_t kept = 0;
    for (int32_t i = 0; i < candidateCount; ++i) {
        const int32_t c = candidateChildren[size_t(i)];
        if (groupMarks.contains(c)) continue;
        candidateChildren[size_t(kept++)] = c;
        offerChild(c, x, best, candidates);
    }
    candidateCount = kept;
    return best;
}

template <class Node, class Flow>
double ContractionScalingSolver<Node, Flow>::scanChildRises(const int32_t* members, int32_t count, double x,
                                                            std::vector<int32_t>& candidates) {
    int64_t children = 0;
    for (int32_t i = 0; i < count; ++i) children += childCount[size_t(members[i])];
    const int64_t wanted = children - count + 1;
    candidateCount = 0;
    candidates.clear();
    double best = 10.0 * x;
    if (wanted <= 0) return best;
    const int32_t room = int32_t(candidateChildren.size());
    if (largeNetwork) {
        const int32_t cluster = groupClusters.owner[size_t(groups.owner[size_t(root)])];
        for (int32_t s = boundaryGroups.starts[size_t(cluster)]; s < boundaryGroups.ends[size_t(cluster)]; ++s) {
            const int32_t c = boundaryGroups.members[size_t(s)];
            if (c == root || groupMarks.contains(c) || !groupMarks.contains(int32_t(parentNode[size_t(c)])))
                continue;
            candidateChildren[size_t(candidateCount++)] = c;
            offerChild(c, x, best, candidates);
            if (candidateCount == wanted || candidateCount == room) break;
        }
        return best;
    }
    const int32_t logLength = boundaryLog.count;
    if (options.childScanRatio > double(wanted) / (double(logLength) + 1e-5))
        return scanBoundaryLogSparse(x, int32_t(wanted), candidates);
    for (int32_t i = logLength - 1; i >= 0; --i) {
        if (!logEntryMarked(i)) continue;
        const int32_t c = int32_t(boundaryLog.members[size_t(i)]);
        if (boundaryParents[size_t(i)] != parentNode[size_t(c)] || groupMarks.contains(c)) continue;
        candidateChildren[size_t(candidateCount++)] = c;
        offerChild(c, x, best, candidates);
        if (candidateCount == wanted || candidateCount == room) break;
    }
    return best;
}

template <class Node, class Flow>
double ContractionScalingSolver<Node, Flow>::scanBoundaryLogSparse(double x, int32_t wanted,
                                                                   std::vector<int32_t>& candidates) {
    const int32_t logLength = boundaryLog.count;
    const bool wide = logLength >= 1001;
    const auto previous = [&](int32_t p) { return wide ? lastMarkedEntry16(p) : lastMarkedEntry4(p); };
    double best = 10.0 * x;
    const int32_t room = int32_t(candidateChildren.size());
    for (int32_t i = previous(logLength - 1); i >= 0; i = previous(i - 1)) {
        const int32_t c = int32_t(boundaryLog.members[size_t(i)]);
        if (boundaryParents[size_t(i)] != parentNode[size_t(c)] || groupMarks.contains(c)) continue;
        candidateChildren[size_t(candidateCount++)] = c;
        offerChild(c, x, best, candidates);
        if (candidateCount == wanted || candidateCount == room) break;
    }
    return best;
}

template <class Node, class Flow>
int32_t ContractionScalingSolver<Node, Flow>::lastMarkedEntry16(int32_t p) const {
    for (; p >= 15; p -= 16) {
        int32_t sum = 0;
        for (int32_t q = p - 15; q <= p; ++q) sum += logEntryMarked(q) ? 1 : 0;
        if (sum == 0) continue;
        for (int32_t q = p; q > p - 16; --q)
            if (logEntryMarked(q)) return q;
    }
    for (; p >= 0; --p)
        if (logEntryMarked(p)) return p;
    return -1;
}

template <class Node, class Flow>
int32_t ContractionScalingSolver<Node, Flow>::lastMarkedEntry4(int32_t p) const {
    for (; p >= 7; p -= 8) {
        int32_t high = 0, low = 0;
        for (int32_t j = 0; j < 4; ++j) {
            high |= (logEntryMarked(p - j) ? 1 : 0) << j;
            low |= (logEntryMarked(p - 4 - j) ? 1 : 0) << j;
        }
        if (high != 0) return p - trailingZeros[size_t(high)];
        if (low != 0) return p - 4 - trailingZeros[size_t(low)];
    }
    for (; p >= 0; --p)
        if (logEntryMarked(p)) return p;
    return -1;
}

template <class Node, class Flow>
void ContractionScalingSolver<Node, Flow>::fillRiseHeap(const int32_t* members, int32_t count, double bound,
                                                        double x) {
    riseHeap.clear();
    for (int32_t i = 0; i < count; ++i) {
        const int32_t v = members[i];
        const double price = prices[size_t(v)];
        const double toGrid = std::ceil((price + 1e-6) / x) * x - price;
        const double inside = slackPairs[2 * size_t(v)], outside = slackPairs[2 * size_t(v) + 1];
        const double s = std::min(inside, outside);
        if (dualStepMode < 2) {
            if (s - bound > -x) continue;
        } else if (slackKnown.test(v) && outside - bound > -x) {
            continue;
        }
        if (bound < toGrid) continue;
        if (s - (std::floor((bound - toGrid) / x) * x + toGrid) > -x) continue;
        const double steps = std::ceil((s - toGrid) / x) + 1.0;
        const double j = steps > 0.0 ? std::min(steps, double(INT32_MAX)) : 0.0;
        riseHeap.pushOrUpdate({double(int32_t(j)) * x + toGrid, Node(v)});
    }
}

template <class Node, class Flow>
double ContractionScalingSolver<Node, Flow>::searchRise(const int32_t* members, int32_t count, double x,
                                                        double bound, int32_t& out) {
    fillRiseHeap(members, count, bound, x);
    double result = 10.0 * x;
    int32_t popped = 0;
    out = 0;
    bool found = false;
    while (!riseHeap.empty()) {
        const double rise = riseHeap.top().key;
        const int32_t v = int32_t(riseHeap.top().node);
        const auto [inside, outside] = computeNodeSlack(v);
        result = rise;
        if (inside > -x && outside - rise > -x) {
            scratchList[size_t(popped)] = v;
            poppedRises[size_t(popped)] = {rise, outside - rise};
            riseHeap.popTop();
            ++popped;
            continue;
        }
        out = popped;
        found = true;
        break;
    }
    if (!found) {
        out = popped;
        bool ended = false;
        int32_t active = result != bound ? popped : 0;
        while (active > 0 && !ended) {
            for (int32_t j = 0; j < active; ++j) {
                auto& entry = poppedRises[size_t(j)];
                entry.first += x;
                result = entry.first;
                if (entry.first > bound) {
                    active = j;
                    break;
                }
                entry.second -= x;
                if (entry.second <= -x) {
                    out = j;
                    ended = true;
                    break;
                }
            }
        }
    }
    if (bound < result) out = popped;
    return result;
}

template <class Node, class Flow>
void ContractionScalingSolver<Node, Flow>::raiseRootGroupPrices(double x) {
    const Network& net = *activeNetwork;
    if (dualStepMode == 1) slackKnown.clearAll();
    int32_t g = groups.owner[size_t(root)];
    const int32_t* members = groups.members.data() + groups.starts[size_t(g)];
    const int32_t count = groups.groupSize(g);
    if ((dualStepMode & 3) != 0) {
        const auto settle = [this](int32_t v) {
            if (nodeState[size_t(v)] >= 4) --unsettledCount;
            nodeState[size_t(v)] = 0;
        };
        if (dualStepMode == 2)
            for (int32_t i = 0; i < scanList.count; ++i) settle(int32_t(scanList.members[size_t(i)]));
        else
            for (int32_t i = 0; i < count; ++i) settle(members[i]);
        if (unsettledCount == 0) return;
    }
    const double e = childRiseBound(members, count, x, candidateBuffer);
    int32_t popped = 0;
    const double d = searchRise(members, count, x, e, popped);
    const double delta = std::min(e, d);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t v = members[i];
        prices[size_t(v)] += delta;
        if (!slackKnown.test(v)) slackPairs[2 * size_t(v)] -= delta;
        slackPairs[2 * size_t(v) + 1] -= delta;
        if (std::min(slackPairs[2 * size_t(v)], slackPairs[2 * size_t(v) + 1]) <= -x) {
            const int32_t outDeg = net.outDegree[size_t(v)];
            currentArc[size_t(v)] = outScanStart[size_t(v)] < outDeg ? int32_t(outScanStart[size_t(v)])
                                                                      : outDeg + int32_t(inScanStart[size_t(v)]);
        } else {
            currentArc[size_t(v)] = net.arcCount;
        }
    }
    for (int32_t i = 0; i < popped; ++i) currentArc[size_t(scratchList[size_t(i)])] = net.arcCount;
    scanList.clear();
    dualStepMode = 0;
    if (delta == e) {
        dualStepMode = 2;
        mergeCandidateGroups(candidateBuffer);
    }
    if (delta == d) {
        dualStepMode += 4;
        g = groups.owner[size_t(root)];
        for (int32_t s = groups.starts[size_t(g)]; s < groups.ends[size_t(g)]; ++s) {
            const int32_t v = groups.members[size_t(s)];
            const double price = prices[size_t(v)];
            if (std::ceil((price - 1e-6) / x) * x - price <= 1e-6) {
                nodeState[size_t(v)] = int16_t(nodeState[size_t(v)] | 2);
                scanList.add(v);
            }
        }
    }
}

}  // namespace Tarvo

#pragma once
// A partition of node indices into numbered groups with the member list of every group.
// All member lists live in one array with free slots between neighbouring groups, so an
// add usually writes one slot, and room is made by shifting a run of neighbouring groups.
// Group 0 starts with `firstRoom` slots, every further group with `gap` (4).
//
// The member lists and `owner` stay in step only through the node-level operations
// (detachNode, resetToSingletons, initSingletons, mergeGroup, mergeIntoSmallest,
// uniteGroupsOf); addMember, the appends and removeMember change the lists alone and
// their callers set `owner` themselves. Callers read starts, ends, members and owner.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "netflow/NetFlowCheck.h"

namespace Tarvo {

struct NodeGroups {
    int32_t firstRoom = 0;         // slots resetOffsets reserves for group 0
    int32_t groupCount = 0;
    int32_t gap = 4;               // slots reserved for each further group
    std::vector<int32_t> scratch;  // work copy for laying the groups out again
    std::vector<int32_t> members;  // members of group g: members[starts[g] .. ends[g]-1]
    std::vector<int32_t> starts;   // groupCount + 1 entries; the last is the length of members
    std::vector<int32_t> ends;     // groupCount entries
    int32_t highestGroup = -1;     // highest group that received a member
    std::vector<int32_t> owner;    // group of each node, -1 = none

    NodeGroups() = default;
    // Room for group 0 and the group count; every group empty, `owner` empty.
    NodeGroups(int32_t firstRoomSlots, int32_t groups);
    // For n nodes: n slots for group 0, n groups, node i alone in group i and owning it.
    explicit NodeGroups(int32_t n);

    // Sets both counts, resizes the arrays for them (kept entries keep their values) and
    // empties every group; `highestGroup` and `owner` unchanged.
    void reshape(int32_t firstRoomSlots, int32_t groups);
    // Every group empty at its initial place; `owner` unchanged.
    void resetOffsets();
    // resetOffsets, then every node i of `owner` alone in group i and owning it.
    void resetToSingletons();
    // n groups over n nodes, each node alone in its own group and owning it.
    void initSingletons(int32_t n);

    int32_t groupSize(int32_t g) const { return ends[size_t(g)] - starts[size_t(g)]; }

    // Appends v to group g, shifting neighbouring groups when g is full.
    void addMember(int32_t g, int32_t v);
    // Appends k nodes (widened to int32) to group g in their order.
    template <class Node>
    void appendArray(int32_t g, const Node* nodes, int32_t k);
    template <class Node>
    void appendList(int32_t g, const std::vector<Node>& nodes) {
        appendArray(g, nodes.data(), int32_t(nodes.size()));
    }
    // Removes the first occurrence of v from group g, keeping the order of the others;
    // nothing when v is absent.
    void removeMember(int32_t g, int32_t v);

    // Takes v out of its group (emptying a group of one without a search) and sets its
    // owner to -1.
    void detachNode(int32_t v);
    // Moves the members of `from` behind those of `to` and makes `to` their owner.
    void mergeGroup(int32_t from, int32_t to);
    // Merges every listed group, in list order, into the smallest listed one.
    void mergeIntoSmallest(const std::vector<int32_t>& groups);
    // Merges the groups of u and v into the smaller-numbered one.
    void uniteGroupsOf(int32_t u, int32_t v);

private:
    void sizeArrays(int64_t length);
    void makeRoomForOne(int32_t g);
    void makeRoomFor(int32_t g, int32_t k);
    void moveGroups(int32_t first, int32_t last, int32_t by);
    void layOutAgain(int32_t g, int32_t k);
    void raiseHighest(int32_t g) { highestGroup = std::max(highestGroup, g); }
};

template <class Node>
void NodeGroups::appendArray(int32_t g, const Node* nodes, int32_t k) {
    NETFLOW_CHECK(g >= 0 && g < groupCount && k >= 0);
    raiseHighest(g);
    if (k <= 0) return;
    if (ends[size_t(g)] + k > starts[size_t(g) + 1]) makeRoomFor(g, k);
    int32_t* out = members.data() + ends[size_t(g)];
    for (int32_t j = 0; j < k; ++j) out[j] = int32_t(nodes[j]);
    ends[size_t(g)] += k;
}

}  // namespace Tarvo
